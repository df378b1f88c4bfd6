/*
 * Runs the window in which telephone users are edited singly or in bulk. Opening it takes over a
 * data source of the billing module; closing hands the source back with its former state handler
 * and has the billing data reloaded. In between, the grid's data set is the shared state: buttons,
 * pickers and menu items work on its current row or on the selected rows, and its state changes
 * switch the buttons. Handlers are started through a guard that shows the error, so their code may
 * simply raise. The format snapshot taken at creation decides which service columns and functions
 * are offered.
 */
#include "billing/ui/frmjixiangpeizhi.h"

#include "app/acquisitionservices.h"
#include "app/reportservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/frmphoneservice.h"
#include "billing/ui/frmselectdept.h"
#include "billing/ui/frmselectjfstyle.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "formats/vlhdgsclasses.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

// Set by the constructor and cleared by the destructor, so a non-null value means the window still
// exists; ShowJiXiangPeiZhi() relies on this to raise it instead of building a second one.
TfrmJiXiangPeiZhi *frmJiXiangPeiZhi = nullptr;

namespace {

bool isField(const QString &name, const char *wanted)
{
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

bool hasRunOpt(int opt)
{
    return dbServices().HasRunOpt(opt);
}

} // namespace

// Builds the widgets, then binds the grid, then opens the table, and connects the search box and
// grid signals last. The snapshot is held for the window's whole life, so the columns, both user
// buffers and the service dialog work with the same format.
TfrmJiXiangPeiZhi::TfrmJiXiangPeiZhi(QWidget *owner) : QWidget(owner), m_format(SharedFormatSnapshot())
{
    frmJiXiangPeiZhi = this;
    setObjectName(QStringLiteral("frmJiXiangPeiZhi"));
    setWindowTitle(QStringLiteral("电话用户设置"));
    m_dialogUser.SetFormat(m_format);
    m_rowUser.SetFormat(m_format);

    // Top: title, search box, search column.
    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 2, 4, 2);
    auto *title = new QToolButton(top);
    title->setText(QStringLiteral("电话用户列表"));
    title->setCheckable(true);
    title->setChecked(true);
    title->setEnabled(false);
    topLayout->addWidget(title);
    Edit1 = new QLineEdit(top);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    ComboBoxFindField = new QComboBox(top);
    ComboBoxFindField->setObjectName(QStringLiteral("ComboBoxFindField"));
    ComboBoxFindField->addItems({QStringLiteral("电话号码"), QStringLiteral("用户名称")});
    topLayout->addWidget(Edit1);
    topLayout->addWidget(ComboBoxFindField);
    topLayout->addStretch(1);

    DBGridJxUsers = new TDBGridEh(this);
    DBGridJxUsers->setObjectName(QStringLiteral("DBGridJxUsers"));
    DBGridJxUsers->SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgMultiSelect | TDBGridEh::dgAutoSortMarking);

    // Right: the buttons.
    auto *panel = new QWidget(this);
    auto *buttons = new QVBoxLayout(panel);
    // Creates one button in the right-hand panel and stores it in the member passed by reference.
    // A null step leaves the click unconnected, which sbtnBatset needs because its click opens a
    // menu instead.
    auto button = [&](QToolButton *&b, const char *name, const QString &text, void (TfrmJiXiangPeiZhi::*step)()) {
        b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
        if (step)
            connect(b, &QToolButton::clicked, this, [this, step] {
                RunGuardedAt(DBGridJxUsers, [this, step] { (this->*step)(); });
                // The guard swallows an exception, so this also runs after a failed step and the
                // buttons again match the state the data set was left in.
                JxUsersStateChange(DBGridJxUsers->DataSource());
            });
    };
    button(sbtnApply, "sbtnApply", QStringLiteral("应    用"), &TfrmJiXiangPeiZhi::sbtnApplyClick);
    button(sbtnDelete, "sbtnDelete", QStringLiteral("删除用户"), &TfrmJiXiangPeiZhi::sbtnDeleteClick);
    button(sbtnCancel, "sbtnCancel", QStringLiteral("取    消"), &TfrmJiXiangPeiZhi::sbtnCancelClick);
    button(sbtnNew, "sbtnNew", QStringLiteral("增加用户"), &TfrmJiXiangPeiZhi::sbtnNewClick);
    button(sbtnYueTongJiManage, "sbtnYueTongJiManage", QStringLiteral("月统计管理"), &TfrmJiXiangPeiZhi::sbtnYueTongJiManageClick);
    button(sbtnClose, "sbtnClose", QStringLiteral("退出设置"), &TfrmJiXiangPeiZhi::sbtnCloseClick);
    button(sbtnBatset, "sbtnBatset", QStringLiteral("批量设置"), nullptr);
    button(sbtnPhoneService, "sbtnPhoneService", QStringLiteral("分机服务"), &TfrmJiXiangPeiZhi::sbtnPhoneServiceClick);
    button(sbtnPrintPreview, "sbtnPrintPreview", QStringLiteral("打印列表"), &TfrmJiXiangPeiZhi::sbtnPrintPreviewClick);
    button(sbtnRefresh, "sbtnRefresh", QStringLiteral("刷    新"), &TfrmJiXiangPeiZhi::sbtnRefreshClick);
    button(sbtnSelectAll, "sbtnSelectAll", QStringLiteral("全选记录"), &TfrmJiXiangPeiZhi::sbtnSelectAllClick);
    button(sbtnHelp, "sbtnHelp", QStringLiteral("系统帮助"), &TfrmJiXiangPeiZhi::sbtnHelpClick);
    buttons->addStretch(1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_menuMgr = new TvlMenuMgr(this);
    // The menu is filled just before it appears, so the batch button and the grid's context menu
    // can share it without filling it themselves.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { PopupMenu1Popup(); }); });
    connect(sbtnBatset, &QToolButton::clicked, this, [this] { PopupMenu1->popup(sbtnBatset->mapToGlobal(QPoint(0, 0))); });
    DBGridJxUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridJxUsers, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGridJxUsers->mapToGlobal(p)); });
    if (hasRunOpt(1))
        sbtnYueTongJiManage->hide();

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("用户数:"), status);
    StatusPanel1 = new QLabel(status);
    status->addWidget(StatusPanel0);
    status->addWidget(StatusPanel1, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(DBGridJxUsers, 1);
    middle->addWidget(panel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(top);
    outer->addLayout(middle, 1);
    outer->addWidget(status);

    TDataSource *src = BillingDataSource(QStringLiteral("dsjixiangpeizhi"));
    DBGridJxUsers->SetDataSource(src);
    QList<TColumnEh> columns;
    for (const char *f : {"PhoneNum", "UserName", "Dept", "AgreeNum", "BeAddFee", "jfStyle", "PortNum", "CallRight",
                          "strKTState", "WakeTime", "BLockPhone", "BFreeDisturb"}) {
        TColumnEh c;
        c.FieldName = QLatin1String(f);
        // These columns take no typed text. BeAddFee is switched by a double click, jfStyle comes
        // from its picker, and the service columns are written by sbtnPhoneServiceClick() after
        // the commands were sent.
        c.ReadOnly = isField(c.FieldName, "BeAddFee") || isField(c.FieldName, "jfStyle") || isField(c.FieldName, "CallRight")
            || isField(c.FieldName, "strKTState") || isField(c.FieldName, "WakeTime") || isField(c.FieldName, "BLockPhone")
            || isField(c.FieldName, "BFreeDisturb");
        c.TitleButton = true;
        columns << c;
    }
    // Column 0 is PhoneNum, the field the data set is indexed by when it is opened below; the
    // marker and the index have to name the same field.
    columns[0].SortMarker = TSortMarker::smUp;
    columns[0].SortIndex = 1;
    DBGridJxUsers->SetColumns(columns);
    DBGridJxUsers->SetFrozenCols(1);
    // Must follow SetColumns(), because it adjusts the columns the grid already holds.
    SetupGridColumns();
    // The source is not created here, so its previous handler is kept and put back on closing. The
    // replacement captures this window and must not stay on the source after the window is gone.
    m_savedStateChange = src->OnStateChange;
    src->OnStateChange = [this](TDataSource *s) { JxUsersStateChange(s); };

    TDataSet *ds = src->DataSet();
    // The set may still be open on something else, so it is closed before its table and index are
    // changed.
    ds->Close();
    ds->SetTableName(QStringLiteral("JiXiangPeiZhi"));
    ds->SetIndexFieldNames(QStringLiteral("PhoneNum"));
    ds->Open();

    connect(Edit1, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { Edit1Change(); }); });
    connect(DBGridJxUsers, &TDBGridEh::editButtonClick, this, [this](const QString &field) {
        RunGuarded([this, field] {
            if (isField(field, "Dept"))
                DeptButtonClick();
            else if (isField(field, "jfStyle"))
                JfStyleButtonClick();
        });
    });
    connect(DBGridJxUsers, &TDBGridEh::cellDoubleClick, this, [this] { RunGuarded([this] { DBGridJxUsersDblClick(); }); });
    connect(DBGridJxUsers, &TDBGridEh::titleClick, this, [this](int c) { RunGuarded([this, c] { DBGridJxUsersTitleClick(c); }); });
    // Key presses arrive at the inner table view that has the focus, not at the grid around it, so
    // the filter has to sit on the view.
    DBGridJxUsers->View()->installEventFilter(this);
    DBGridJxUsers->View()->setFocus();
    CreateTraceInfo(this);
    JxUsersStateChange(src);
}

// After a normal close FormClose() has set m_closed and only the global pointer is left to clear.
// Otherwise pending edits are cancelled rather than posted, the set is closed and the former state
// handler returns. The grid can still be used here because Qt deletes child widgets after this
// body has run.
TfrmJiXiangPeiZhi::~TfrmJiXiangPeiZhi()
{
    if (!m_closed) {
        if (TDataSource *src = DBGridJxUsers->DataSource()) {
            DiscardPendingEdits("TfrmJiXiangPeiZhi", {src->DataSet()}, [this, src] {
                src->DataSet()->Close();
                src->OnStateChange = m_savedStateChange;
            });
        }
    }
    if (frmJiXiangPeiZhi == this)
        frmJiXiangPeiZhi = nullptr;
}

// Shows a service column only when the format offers that service, and gives Dept and jfStyle the
// button that leads to their pickers. With a format that contains only svWakeCall, WakeTime is
// visible while CallRight, strKTState, BLockPhone and BFreeDisturb are hidden.
void TfrmJiXiangPeiZhi::SetupGridColumns()
{
    const TPbxServices &s = m_format->PbxServices;
    for (TColumnEh &c : DBGridJxUsers->Columns()) {
        if (isField(c.FieldName, "CallRight") || isField(c.FieldName, "strKTState"))
            c.Visible = s.contains(svCallRight);
        else if (isField(c.FieldName, "WakeTime"))
            c.Visible = s.contains(svWakeCall);
        else if (isField(c.FieldName, "BLockPhone"))
            c.Visible = s.contains(svLockPhone);
        else if (isField(c.FieldName, "BFreeDisturb"))
            c.Visible = s.contains(svFreeDisturb);
        else if (isField(c.FieldName, "Dept") || isField(c.FieldName, "jfStyle"))
            c.ButtonStyle = TButtonStyle::cbsEllipsis;
    }
    DBGridJxUsers->ApplyColumns();
}

void TfrmJiXiangPeiZhi::JxUsersStateChange(TDataSource *source)
{
    if (!source || !source->DataSet())
        return;
    ShowEditState(source, StatusPanel1, {sbtnNew, sbtnDelete}, {sbtnApply, sbtnCancel});
    // Depends on the format alone, not on the edit state, and is therefore kept out of the two
    // button lists above.
    sbtnPhoneService->setEnabled(!m_format->PbxServices.isEmpty());
}

// Moves to a row while the user types. The first entry of the search box means PhoneNum and the
// second UserName; with partial matching, typing 80 can find 8001. Empty text leaves the current
// row alone.
void TfrmJiXiangPeiZhi::Edit1Change()
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!ds || !ds->Active() || Edit1->text().isEmpty())
        return;
    const QString field = ComboBoxFindField->currentIndex() == 1 ? QStringLiteral("UserName") : QStringLiteral("PhoneNum");
    ds->Locate(field, Edit1->text(), loPartialKey);
}

// Sorts by the clicked column. An index outside the column list is ignored, since it is used to
// look up the field name.
void TfrmJiXiangPeiZhi::DBGridJxUsersTitleClick(int column)
{
    if (column < 0 || column >= DBGridJxUsers->Columns().size())
        return;
    MarkSortColumn(DBGridJxUsers, column);
    // A grid field name, never typed text.
    DBGridJxUsers->DataSet()->SetIndexFieldNames(DBGridJxUsers->Columns().at(column).FieldName);
}

// Common path of the two pickers: the current row is read into m_rowUser, pick changes that
// buffer, and the result is written back. When pick returns false nothing has touched the data
// set, not even its state. m_rowUser is also the buffer of the service run, so its contents last
// only for one operation.
bool TfrmJiXiangPeiZhi::editRowWith(const std::function<bool(TPhoneUser &)> &pick)
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!ds || !ds->Active())
        return false;
    m_rowUser.ReadFromDataSet(ds->CurrentRecord());
    if (!pick(m_rowUser))
        return false;
    // A row that is already being edited or inserted keeps its state, as only a browsing set needs
    // to be switched to editing.
    if (ds->State() == TDataSetState::dsBrowse)
        ds->Edit();
    QSqlRecord record = ds->CurrentRecord();
    m_rowUser.WriteToDataSet(record);
    ds->SetEditValues(record);
    // An edited row is posted at once, together with changes made to it before the picker opened.
    // A new row stays pending, so the user can fill in its other columns before applying it.
    if (ds->State() == TDataSetState::dsEdit)
        ds->Post();
    return true;
}

void TfrmJiXiangPeiZhi::DeptButtonClick()
{
    editRowWith([this](TPhoneUser &user) {
        QString dept = user.Dept;
        const QPoint at = GetFieldCellScreenPos(DBGridJxUsers, DBGridJxUsers->DataSet()->FindField(QStringLiteral("Dept")));
        if (!SelectDeptAt(this, dept, at))
            return false;
        // An empty choice keeps the old department. With Sales in the row and an empty result,
        // Sales is written again; if the row had none either, the lambda returns false and nothing
        // is written.
        if (!dept.isEmpty())
            user.Dept = dept;
        return !user.Dept.isEmpty();
    });
}

// Hands the picker the cell's lower left corner and its top edge in screen coordinates. The picker
// changes the user buffer directly, and its return value decides whether editRowWith() stores it.
void TfrmJiXiangPeiZhi::JfStyleButtonClick()
{
    editRowWith([this](TPhoneUser &user) {
        const QRect cell = DBGridJxUsers->CellRect(DBGridJxUsers->SelectedIndex(), -1);
        const QPoint bottom = DBGridJxUsers->mapToGlobal(cell.bottomLeft());
        const int top = DBGridJxUsers->mapToGlobal(cell.topLeft()).y();
        return SelectJfStyleAt(DBGridJxUsers, user, bottom.x(), bottom.y(), top);
    });
}

// What a double click does depends on the selected column: a picker for Dept and jfStyle, a switch
// for BeAddFee, and the service dialog for the others while its button is enabled.
void TfrmJiXiangPeiZhi::DBGridJxUsersDblClick()
{
    const TField *f = DBGridJxUsers->SelectedField();
    if (!f)
        return;
    if (isField(f->FieldName(), "Dept")) {
        DeptButtonClick();
    } else if (isField(f->FieldName(), "jfStyle")) {
        JfStyleButtonClick();
    } else if (isField(f->FieldName(), "BeAddFee")) {
        TDataSet *ds = DBGridJxUsers->DataSet();
        if (ds->State() == TDataSetState::dsBrowse)
            ds->Edit();
        TField *fee = ds->FieldByName(QStringLiteral("BeAddFee"));
        // Turns true into 0 and false into 1. The row is left in editing state, so the change
        // still has to be applied or cancelled.
        fee->SetValue(fee->AsBoolean() ? 0 : 1);
    } else if (sbtnPhoneService->isEnabled()) {
        sbtnPhoneServiceClick();
    }
}

// Typing in a Dept or jfStyle cell opens the picker instead of an editor. Only printable text
// counts: a letter or a space opens it, while arrow keys (no text) and Enter (a control character)
// go on to the normal handling. Returning true swallows the key, so it does not end up in the
// cell.
bool TfrmJiXiangPeiZhi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == DBGridJxUsers->View()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const TField *f = DBGridJxUsers->SelectedField();
        if (f && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            if (isField(f->FieldName(), "Dept")) {
                RunGuarded([this] { DeptButtonClick(); });
                return true;
            }
            if (isField(f->FieldName(), "jfStyle")) {
                RunGuarded([this] { JfStyleButtonClick(); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the menu at each opening: first the fields that can be set in bulk, then the panel's
// buttons as menu items. With a closed data set it returns before clearing, because the batch
// items need the set's fields.
void TfrmJiXiangPeiZhi::PopupMenu1Popup()
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!ds || !ds->Active())
        return;
    m_menuMgr->SetMenu(PopupMenu1);
    PopupMenu1->clear();
    m_menuMgr->AddMenuItemTitle(QStringLiteral("批量设置↓"));
    m_menuMgr->NewBottomLine(PopupMenu1);
    for (const TColumnEh &c : DBGridJxUsers->Columns()) {
        if (!isField(c.FieldName, "Dept") && !isField(c.FieldName, "YueZuJin") && !isField(c.FieldName, "YueBuZhu"))
            continue;
        TField *f = ds->FieldByName(c.FieldName);
        QAction *a = PopupMenu1->addAction(f->DisplayLabel());
        a->setObjectName(QStringLiteral("batch_") + f->FieldName());
        connect(a, &QAction::triggered, this, [this, f] { RunGuarded([this, f] { BatchMenuItemClick(f); }); });
    }
    m_menuMgr->NewBottomLine(PopupMenu1);
    m_menuMgr->AddMenuItemTitle(QStringLiteral("功能菜单↓"));
    m_menuMgr->NewBottomLine(PopupMenu1);
    for (QToolButton *b : {sbtnRefresh, sbtnPrintPreview, sbtnYueTongJiManage, sbtnNew, sbtnDelete, sbtnCancel, sbtnApply,
                           sbtnPhoneService, sbtnSelectAll, sbtnClose})
        m_menuMgr->AddSpeedButtonToMenu(PopupMenu1, b);
}

// Sets one field in all selected rows. The dialog comes first and the copying only follows when it
// was not cancelled; without an installed dialog nothing is changed.
void TfrmJiXiangPeiZhi::BatchMenuItemClick(TField *field)
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!ds || !ds->Active() || !field)
        return;
    // Adds the current row to the selection, so the operation includes the row whose cell the
    // dialog is placed at, even if the user had selected nothing.
    DBGridJxUsers->SetCurrentRowSelected(true);
    const auto &batch = billingFormServices().batchSetFieldValue;
    if (batch && batch(this, DBGridJxUsers, field))
        SetFieldForSelectedRowsAtOnce(DBGridJxUsers, field);
}

void TfrmJiXiangPeiZhi::sbtnNewClick()
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!ds || !ds->Active())
        return;
    // Rows selected earlier would otherwise stay marked beside the new one and be included in the
    // next bulk action.
    DBGridJxUsers->ClearSelection();
    ds->Append();
    DBGridJxUsers->SetSelectedField(QStringLiteral("PhoneNum"));
}

// Works on the selection, not on the current row. Cancel is the default button and also what
// AskBox() returns when no boxes are installed, so nothing is deleted without an explicit OK.
void TfrmJiXiangPeiZhi::sbtnDeleteClick()
{
    if (DBGridJxUsers->SelectedRows().isEmpty()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请选择要删除的记录，Ctrl键+鼠标左键可选多项。"), MessageBoxes::Ok,
               MessageBoxes::Ok);
        return;
    }
    if (AskBox(MessageBoxes::Question, QStringLiteral("确认删除所选记录吗?"), MessageBoxes::Ok | MessageBoxes::Cancel,
               MessageBoxes::Cancel)
        != MessageBoxes::Ok)
        return;
    DeleteSelectedRowsAtOnce(DBGridJxUsers);
}

void TfrmJiXiangPeiZhi::sbtnCancelClick()
{
    CancelIfEditing(DBGridJxUsers->DataSet());
}

// A refused post raises; the guard around the button then shows the message and brings the
// offending column to the front, with the row still unposted.
void TfrmJiXiangPeiZhi::sbtnApplyClick()
{
    PostIfEditing(DBGridJxUsers->DataSet());
}

void TfrmJiXiangPeiZhi::sbtnRefreshClick()
{
    RefreshDataSet(DBGridJxUsers->DataSet());
}

void TfrmJiXiangPeiZhi::sbtnSelectAllClick()
{
    if (IsDataSetEmpty(DBGridJxUsers->DataSet()))
        return;
    DBGridJxUsers->SelectAllRows();
}

void TfrmJiXiangPeiZhi::sbtnPrintPreviewClick()
{
    reportServices().ShowYongHuLieBiaoReport();
}

void TfrmJiXiangPeiZhi::sbtnYueTongJiManageClick()
{
    reportServices().ShowYueTongJiManageForm();
}

void TfrmJiXiangPeiZhi::sbtnHelpClick()
{
    ShowHtmlHelp(QStringLiteral("dazudoza.rov::/instdoc.htm#PhoneUserSet"));
}

void TfrmJiXiangPeiZhi::sbtnCloseClick()
{
    close();
}

// Lets the user choose services once and applies them to the selected extensions. The dialog fills
// m_dialogUser, and the loop then copies its five service fields into each row, sends the commands
// and stores the row only if they went out.
void TfrmJiXiangPeiZhi::sbtnPhoneServiceClick()
{
    TDataSet *ds = DBGridJxUsers->DataSet();
    if (!sbtnPhoneService->isEnabled() || IsDataSetEmpty(ds))
        return;
    if (m_format->PbxServices.isEmpty()) {
        AskBox(MessageBoxes::Warning, QStringLiteral("%1的话单格式中没有设置分机服务(交换机指令)选项。").arg(m_format->MachineName),
               MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    // Taken before the dialog opens; the loop works from this list, so moving the current row does
    // not disturb it.
    const QList<TBookmark> rows = DBGridJxUsers->SelectedRows();
    if (rows.isEmpty()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请选择要设置的记录，Ctrl键+鼠标左键可选多项。"), MessageBoxes::Ok,
               MessageBoxes::Ok);
        return;
    }
    // The dialog starts from the current row's values, which then stand for the whole selection,
    // whatever the other rows held before.
    m_dialogUser.ReadFromDataSet(ds->CurrentRecord());
    {
        TfrmPhoneService dialog(this, &m_dialogUser, m_format.get());
        if (parentWidget())
            dialog.move(window()->geometry().center() - dialog.rect().center());
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Each extension's commands go to the command sender; only an extension whose commands were all
    // sent has its new services stored.
    m_serviceReport.clear();
    QStringList notSentPhones;
    WaitCursor wait;
    // Keeps the bound controls from following the loop from row to row. Both ways out of the try
    // block must call EnableControls(), or the grid would stay frozen.
    ds->DisableControls();
    try {
        for (const TBookmark &b : rows) {
            // A bookmark that can no longer be reached is skipped and appears neither in the
            // report nor among the unsent numbers.
            if (!ds->GotoBookmark(b))
                continue;
            // Reading the row afresh keeps its own number, name, department and billing mode; only
            // the five fields assigned below are replaced.
            m_rowUser.ReadFromDataSet(ds->CurrentRecord());
            m_rowUser.CallRight = m_dialogUser.CallRight;
            m_rowUser.strKTState = m_dialogUser.strKTState;
            m_rowUser.WakeTime = m_dialogUser.WakeTime;
            m_rowUser.BFreeDisturb = m_dialogUser.BFreeDisturb;
            m_rowUser.BLockPhone = m_dialogUser.BLockPhone;
            QStringList notSent;
            // Sending comes before storing, so the table does not claim a service whose commands
            // failed. If 8001 fails with messages A and B, the report gets 8001: A; B, the row
            // stays as it was and the loop goes on with the next extension.
            if (!m_rowUser.SendServiceCommands(&notSent)) {
                m_serviceReport << m_rowUser.PhoneNum + QStringLiteral(": ") + notSent.join(QStringLiteral("; "));
                notSentPhones << m_rowUser.PhoneNum;
                continue;
            }
            m_serviceReport << m_rowUser.PhoneNum + QStringLiteral(": 指令已发送");
            ds->Edit();
            QSqlRecord record = ds->CurrentRecord();
            m_rowUser.WriteToDataSet(record);
            ds->SetEditValues(record);
            ds->Post();
        }
    } catch (...) {
        ds->EnableControls();
        // Ends the run and leaves the message to the caller's guard. Rows posted earlier in the
        // loop are not undone here.
        throw;
    }
    ds->EnableControls();
    // Ends the wait cursor before the result box opens, as the user has to answer it.
    wait.stop();
    if (notSentPhones.isEmpty())
        AskBox(MessageBoxes::Information, QStringLiteral("分机服务设置完毕。"), MessageBoxes::Ok, MessageBoxes::Ok);
    else
        AskBox(MessageBoxes::Warning,
               QStringLiteral("以下分机的交换机指令没有发送，分机服务没有保存：%1").arg(notSentPhones.join(QStringLiteral(", "))),
               MessageBoxes::Ok, MessageBoxes::Ok);
}

// Releases the data in a fixed order. m_closed is set only after the set was closed and the
// handler restored, so a refused post leaves the window fully working and a later attempt starts
// again from the top. Once it is set, a repeated close returns true at once, even if the reload
// below raised, and the destructor discards nothing.
bool TfrmJiXiangPeiZhi::FormClose()
{
    if (m_closed)
        return true;
    TDataSource *src = DBGridJxUsers->DataSource();
    src->DataSet()->Close();  // posts a pending row first; a refusal raises and the window stays open
    src->OnStateChange = m_savedStateChange;
    m_closed = true;
    acquisitionServices().ReloadBillingData();
    return true;
}

void TfrmJiXiangPeiZhi::closeEvent(QCloseEvent *event)
{
    GuardedClose(event, [this] { return FormClose(); });
}

// The owner is not used: the window is created without a parent and gets its place from
// ShowAsWorkWindow().
TfrmJiXiangPeiZhi *ShowJiXiangPeiZhi(QWidget *owner)
{
    Q_UNUSED(owner);
    return ShowOneWorkWindow<TfrmJiXiangPeiZhi>(frmJiXiangPeiZhi);
}

} // namespace wdorn
