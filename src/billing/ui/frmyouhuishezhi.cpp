/*
 * Edits three charge-coefficient tables in one dialog, with a tab page and a grid for each. The
 * constructor builds the pages from a local description table and reopens the shared data sets
 * sorted by area code. Button steps act on the visible page and run guarded, so that an error
 * keeps the window usable. Time cells are filled by a picker, reached through the cell button or
 * through a typed character that the event filter catches. The dialog ends through done() only
 * after FormClose has posted the pending rows, closed the tables and asked for the billing data to
 * be reloaded.
 */
#include "billing/ui/frmyouhuishezhi.h"

#include "app/acquisitionservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcontrolsfunc.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/frmseltime.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace wdorn {

TfrmYouHuiSheZhi *frmYouHuiSheZhi = nullptr;

namespace {

// Column setup, the picker and the key filter all ask here, so a further time column has to be
// named in this one place.
bool isTimeField(const QString &name)
{
    return name.compare(QLatin1String("QSSJ"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("ZZSJ"), Qt::CaseInsensitive) == 0;
}

// The order must match the tab pages: FormClose uses the index into this array as the page index
// when it shows a row that is about to be posted.
const char *const kTables[] = {"tbxinqiyouhui", "tbriqiyouhui", "tbsjdyouhui"};

} // namespace

TfrmYouHuiSheZhi::TfrmYouHuiSheZhi(QWidget *owner) : QDialog(owner)
{
    frmYouHuiSheZhi = this;
    setObjectName(QStringLiteral("frmYouHuiSheZhi"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("话单收费系数"));
    resize(620, 420);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    struct Page {
        const char *name;
        QString caption;
        QString note;
        // Address of the member that receives the new grid, so that one loop can fill all three
        // grid pointers.
        TDBGridEh **grid;
        const char *gridName;
        const char *source;
        QStringList columns;
    };
    // The order of the rows becomes the tab order, on which ActiveGrid and kTables depend.
    const Page pages[] = {
        {"TabSheetXinQiYouHui", QStringLiteral("星期优惠"), QStringLiteral("星期收费系数（星期 0 表示星期天）"), &DBGridXinQi,
         "DBGridXinQi", "dsxinqiyouhui",
         {QStringLiteral("AreaCode"), QStringLiteral("Week"), QStringLiteral("QSSJ"), QStringLiteral("ZZSJ"), QStringLiteral("XiShu")}},
        {"TabSheetRiQiYouHui", QStringLiteral("日期优惠"), QStringLiteral("日期收费系数"), &DBGridRiQi, "DBGridRiQi", "dsriqiyouhui",
         {QStringLiteral("AreaCode"), QStringLiteral("Yue"), QStringLiteral("Ri"), QStringLiteral("QSSJ"), QStringLiteral("ZZSJ"),
          QStringLiteral("XiShu")}},
        {"TabSheetShiJianDuanYouHui", QStringLiteral("时间段优惠"), QStringLiteral("时间段收费系数"), &DBGridSjd, "DBGridSjd",
         "dssjdyouhui", {QStringLiteral("AreaCode"), QStringLiteral("QSSJ"), QStringLiteral("ZZSJ"), QStringLiteral("XiShu")}},
    };
    for (const Page &p : pages) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(p.name));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *note = new QLabel(p.note, page);
        note->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(note);
        auto *grid = new TDBGridEh(page);
        grid->setObjectName(QString::fromLatin1(p.gridName));
        grid->SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgConfirmDelete);
        grid->SetDataSource(BillingDataSource(QString::fromLatin1(p.source)));
        QList<TColumnEh> columns;
        for (const QString &f : p.columns) {
            TColumnEh c;
            c.FieldName = f;
            columns << c;
        }
        grid->SetColumns(columns);
        layout->addWidget(grid, 1);
        *p.grid = grid;
        PageControl1->addTab(page, p.caption);
    }

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    auto *buttons = new QHBoxLayout(bottom);
    auto button = [&](QPushButton *&b, const char *name, const QString &text, void (TfrmYouHuiSheZhi::*step)()) {
        b = new QPushButton(text, bottom);
        b->setObjectName(QString::fromLatin1(name));
        // QDialog makes its push buttons auto-default; without this line Enter could press a
        // button while the user is working in a grid.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [this, step] { RunGuardedAt(ActiveGrid(), [this, step] { (this->*step)(); }); });
    };
    buttons->addStretch(1);
    button(BtnAdd, "BtnAdd", QStringLiteral("增加"), &TfrmYouHuiSheZhi::BtnAddClick);
    button(BtnDelete, "BtnDelete", QStringLiteral("删除"), &TfrmYouHuiSheZhi::BtnDeleteClick);
    button(BtnClose, "BtnClose", QStringLiteral("存盘退出"), &TfrmYouHuiSheZhi::BtnCloseClick);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(PageControl1, 1);
    outer->addWidget(bottom);

    // The data sets are looked up by name and not created here, so they are closed first, whatever
    // state they were left in, and get their sort field before they are opened.
    for (const char *name : kTables) {
        TDataSet *ds = BillingDataSet(QString::fromLatin1(name));
        ds->Close();
        ds->SetIndexFieldNames(QStringLiteral("AreaCode"));
    }
    for (const char *name : kTables)
        BillingDataSet(QString::fromLatin1(name))->Open();
    for (TDBGridEh *grid : {DBGridXinQi, DBGridRiQi, DBGridSjd}) {
        SetupTimeColumns(grid);
        connect(grid, &TDBGridEh::editButtonClick, this, [this, grid] { RunGuarded([this, grid] { PickTimeOfDay(grid); }); });
        grid->View()->installEventFilter(this);
    }
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { SetupTimeColumns(ActiveGrid()); });
    CreateTraceInfo(this);
}

TfrmYouHuiSheZhi::~TfrmYouHuiSheZhi()
{
    // Still false when the dialog is destroyed without a successful done(). FormClose is then
    // handed over together with the three data sets, because the tables have to be closed on this
    // path too.
    if (!m_closed) {
        DiscardPendingEdits("TfrmYouHuiSheZhi",
                            {BillingDataSet(QString::fromLatin1(kTables[0])), BillingDataSet(QString::fromLatin1(kTables[1])),
                             BillingDataSet(QString::fromLatin1(kTables[2]))},
                            [this] { FormClose(); });
    }
    // A dialog created later would have put its own address here, and that one must not be
    // cleared.
    if (frmYouHuiSheZhi == this)
        frmYouHuiSheZhi = nullptr;
}

TDBGridEh *TfrmYouHuiSheZhi::ActiveGrid() const
{
    // Index 2 shares the default branch with -1, which QTabWidget gives when it has no page, so a
    // grid is returned in each case.
    switch (PageControl1->currentIndex()) {
    case 0:
        return DBGridXinQi;
    case 1:
        return DBGridRiQi;
    default:
        return DBGridSjd;
    }
}

TDataSet *TfrmYouHuiSheZhi::ActiveTable() const
{
    return ActiveGrid()->DataSet();
}

void TfrmYouHuiSheZhi::SetupTimeColumns(TDBGridEh *grid)
{
    // Times are picked, never typed: the cells have no editor of their own, so neither a key nor a
    // Tab into them can open one; the weekday is chosen from "0" to "6".
    for (TColumnEh &c : grid->Columns()) {
        if (isTimeField(c.FieldName)) {
            c.ButtonStyle = TButtonStyle::cbsEllipsis;
            c.ReadOnly = true;
        } else if (c.FieldName.compare(QLatin1String("Week"), Qt::CaseInsensitive) == 0) {
            c.PickList = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
        }
    }
    // The loop changes the grid's own column objects, and this call comes after the last change. A
    // repeated run sets the same values again, as happens on each page change.
    grid->ApplyColumns();
}

void TfrmYouHuiSheZhi::PickTimeOfDay(TDBGridEh *grid)
{
    TField *field = grid->SelectedField();
    // Both the cell button and the key filter lead here, so the conditions are tested in this
    // place: without a selected time field or an open data set no picker appears.
    if (!field || !isTimeField(field->FieldName()) || !grid->DataSet() || !grid->DataSet()->Active())
        return;
    const QRect cell = grid->CellRect(grid->SelectedIndex(), -1);
    QPoint at = grid->mapToGlobal(cell.bottomLeft());
    TfrmSelTime picker(this, field);
    // The picker gets its final size before it is placed at the lower left corner of the cell.
    picker.adjustSize();
    PlaceFormInWorkArea(&picker, at, QRect(grid->mapToGlobal(cell.topLeft()), cell.size()));
    picker.exec();
}

bool TfrmYouHuiSheZhi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        for (TDBGridEh *grid : {DBGridXinQi, DBGridRiQi, DBGridSjd}) {
            // Only printable text opens the picker. Arrow keys carry no text, and Tab and Enter
            // carry control characters, so they go on to the grid. A typed 8 opens the picker in
            // QSSJ but reaches the cell as usual in XiShu.
            if (watched != grid->View() || key->text().isEmpty() || !key->text().at(0).isPrint())
                continue;
            TField *f = grid->SelectedField();
            if (f && isTimeField(f->FieldName())) {
                RunGuarded([this, grid] { PickTimeOfDay(grid); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmYouHuiSheZhi::BtnAddClick()
{
    TDataSet *ds = ActiveTable();
    if (ds && ds->Active())
        ds->Append();
}

void TfrmYouHuiSheZhi::BtnDeleteClick()
{
    if (AskBox(MessageBoxes::Question, QStringLiteral("确认删除该记录吗？"), MessageBoxes::Ok | MessageBoxes::Cancel,
               MessageBoxes::Cancel)
        != MessageBoxes::Ok)
        return;
    TDataSet *ds = ActiveTable();
    if (!IsDataSetEmpty(ds))
        ds->Delete();
}

void TfrmYouHuiSheZhi::BtnCloseClick()
{
    done(QDialog::Accepted);
}

// The close box and Escape arrive here through QDialog::reject, so they meet the same check as the
// close button. If FormClose raises, closed stays false and the window remains open.
void TfrmYouHuiSheZhi::done(int result)
{
    bool closed = false;
    // The grid is passed as a function and not as a pointer, because FormClose may switch pages
    // before a row is refused; evaluated afterwards, it gives the grid with that row.
    RunGuardedAt([this] { return ActiveGrid(); }, [this, &closed] { closed = FormClose(); });
    if (closed)
        QDialog::done(result);
}

bool TfrmYouHuiSheZhi::FormClose()
{
    if (m_closed)
        return true;
    // A refused row raises here and the dialog stays open on it.
    for (int i = 0; i < 3; ++i) {
        TDataSet *ds = BillingDataSet(QString::fromLatin1(kTables[i]));
        if (IsEditing(ds)) {
            // The page is switched before Post, since an exception leaves the loop at once. If the
            // row in tbriqiyouhui is refused, i is 1, the date page is showing, tbsjdyouhui has
            // not been posted and no table has been closed yet.
            PageControl1->setCurrentIndex(i);
            ds->Post();
        }
    }
    for (const char *name : kTables)
        BillingDataSet(QString::fromLatin1(name))->Close();
    // Set once the tables are closed and before the reload, so that a later call, also the one
    // from the destructor, returns at the top and does not repeat the work.
    m_closed = true;
    acquisitionServices().ReloadBillingData();
    return true;
}

void ShowYouHuiSheZhiDialog(QWidget *owner)
{
    TfrmYouHuiSheZhi form(owner);
    form.exec();
}

} // namespace wdorn
