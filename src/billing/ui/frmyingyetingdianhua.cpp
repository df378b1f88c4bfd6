/*
 * Maintains which phones in JiXiangPeiZhi are flagged bYingYeTing: the flagged ones are listed on
 * the left, and a searchable grid on the right supplies phones to add. Adding, deleting and
 * changing the print style share one path: fill m_user from the stored record, change it, write it
 * with UpdateBusinessHallFlags, then rebuild the list and refresh the grid so both show the
 * result. Adding and deleting first require an administrator. Closing the window closes the grid's
 * table and makes the acquisition services reload the billing data.
 */
#include "billing/ui/frmyingyetingdianhua.h"

#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/frmjkshezhi.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "ui/components/vlmenumgr.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wdorn {

TfrmYingYeTingDianHua *frmYingYeTingDianHua = nullptr;

TfrmYingYeTingDianHua::TfrmYingYeTingDianHua(QWidget *owner) : QWidget(owner)
{
    frmYingYeTingDianHua = this;
    setObjectName(QStringLiteral("frmYingYeTingDianHua"));
    setWindowTitle(QStringLiteral("营业厅电话设置"));
    resize(804, 395);

    // Left: the business-hall phones.
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QLabel(QStringLiteral("营业厅电话"), left);
    header->setAlignment(Qt::AlignCenter);
    leftLayout->addWidget(header);
    ListViewYYT = new QTreeWidget(left);
    ListViewYYT->setObjectName(QStringLiteral("ListViewYYT"));
    ListViewYYT->setRootIsDecorated(false);
    ListViewYYT->setHeaderLabels({QStringLiteral("电话号码"), QStringLiteral("用户名称"), QStringLiteral("立即打印")});
    ListViewYYT->setColumnWidth(0, 100);
    ListViewYYT->setColumnWidth(1, 200);
    ListViewYYT->setColumnWidth(2, 100);
    ListViewYYT->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewYYT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows stay in the PhoneNum order that the query in RefreshYytPhoneList delivers.
    ListViewYYT->setSortingEnabled(false);
    ListViewYYT->setContextMenuPolicy(Qt::CustomContextMenu);
    leftLayout->addWidget(ListViewYYT, 1);
    auto *toolBar = new QToolBar(left);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Creates one tool button and ties it to a member function. The click handler captures step by
    // value because the helper's parameters no longer exist when the button is pressed.
    auto tool = [&](QToolButton *&b, const char *name, const QString &text, void (TfrmYingYeTingDianHua::*step)()) {
        b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        toolBar->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, step] { RunGuarded([this, step] { (this->*step)(); }); });
    };
    tool(tbnMonitorSet, "tbnMonitorSet", QStringLiteral("监控设置"), &TfrmYingYeTingDianHua::tbnMonitorSetClick);
    tool(tbnDelete, "tbnDelete", QStringLiteral("删除"), &TfrmYingYeTingDianHua::tbnDeleteClick);
    tool(tbnClose, "tbnClose", QStringLiteral("退出设置"), &TfrmYingYeTingDianHua::tbnCloseClick);
    leftLayout->addWidget(toolBar);

    // Right: the search box and the extension grid.
    auto *right = new QWidget(this);
    right->setFixedWidth(304);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("电话号码索引"), right));
    Edit1 = new QLineEdit(right);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    search->addWidget(Edit1, 1);
    rightLayout->addLayout(search);
    auto *gridRow = new QHBoxLayout;
    BitBtnAddToYYT = new QToolButton(right);
    BitBtnAddToYYT->setObjectName(QStringLiteral("BitBtnAddToYYT"));
    BitBtnAddToYYT->setText(QStringLiteral("<<"));
    BitBtnAddToYYT->setToolTip(QStringLiteral("加入营业厅"));
    gridRow->addWidget(BitBtnAddToYYT, 0, Qt::AlignVCenter);
    DBGridPhoneUser = new TDBGridEh(right);
    DBGridPhoneUser->setObjectName(QStringLiteral("DBGridPhoneUser"));
    // The grid serves purely for picking: whole rows are selected and cells cannot be edited, so
    // the flags are changed through m_user instead.
    DBGridPhoneUser->SetOptions(TDBGridEh::dgRowSelect);
    DBGridPhoneUser->SetReadOnly(true);
    gridRow->addWidget(DBGridPhoneUser, 1);
    rightLayout->addLayout(gridRow, 1);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(left, 1);
    outer->addWidget(right);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto *menuMgr = new TvlMenuMgr(this, PopupMenu1);
    connect(ListViewYYT, &QWidget::customContextMenuRequested, this, [this, menuMgr](const QPoint &p) {
        // Copies of the three tool buttons with their captions, images and actions.
        PopupMenu1->clear();
        for (QToolButton *b : {tbnMonitorSet, tbnDelete, tbnClose})
            menuMgr->AddToolButtonToMenu(PopupMenu1, b);
        // A scroll area reports this point in viewport coordinates, so it is mapped through the
        // viewport. Mapping through the tree itself would shift the menu up by the height of the
        // header.
        PopupMenu1->popup(ListViewYYT->viewport()->mapToGlobal(p));
    });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { Edit1Change(); }); });
    connect(BitBtnAddToYYT, &QToolButton::clicked, this, [this] { RunGuarded([this] { BitBtnAddToYYTClick(); }); });
    connect(DBGridPhoneUser, &TDBGridEh::cellDoubleClick, this, [this] { RunGuarded([this] { BitBtnAddToYYTClick(); }); });
    connect(ListViewYYT, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { tbnMonitorSetClick(); }); });

    TDataSource *src = BillingDataSource(QStringLiteral("dsjixiangpeizhi"));
    TDataSet *ds = src->DataSet();
    // The dataset is fetched by name and not owned by this window, so it may arrive open with
    // another order. It is closed before the index changes to PhoneNum and opened again once the
    // grid has its source and columns.
    ds->Close();
    ds->SetIndexFieldNames(QStringLiteral("PhoneNum"));
    DBGridPhoneUser->SetDataSource(src);
    TColumnEh phone;
    phone.FieldName = QStringLiteral("PhoneNum");
    phone.Title = QStringLiteral("电话号码");
    phone.Width = 110;
    TColumnEh name;
    name.FieldName = QStringLiteral("UserName");
    name.Title = QStringLiteral("用户名称");
    name.Width = 187;
    DBGridPhoneUser->SetColumns({phone, name});
    ds->Open();
    RefreshYytPhoneList();
    CreateTraceInfo(this);
}

TfrmYingYeTingDianHua::~TfrmYingYeTingDianHua()
{
    // closeEvent has already closed the table if m_closed is set. This covers a window destroyed
    // without a close event, for instance together with its parent.
    if (!m_closed)
        BillingDataSet(QStringLiteral("tbjixiangpeizhi"))->Close();
    // Clears the global just when it still refers to this window, so a newer instance would keep
    // its registration.
    if (frmYingYeTingDianHua == this)
        frmYingYeTingDianHua = nullptr;
}

// Rebuilds the left list from the database. m_user serves as the row buffer, so afterwards it
// holds the last phone listed, not the one the caller was working on; callers must write their
// changes first and fill m_user again before the next use.
void TfrmYingYeTingDianHua::RefreshYytPhoneList()
{
    TvlSqlParams p;
    p.add(QStringLiteral("bYingYeTing"), 1);
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from JiXiangPeiZhi where  bYingYeTing = :bYingYeTing order by PhoneNum "), p);
    QList<QTreeWidgetItem *> items;
    while (q.next()) {
        m_user.ReadFromDataSet(q.record());
        const int style = m_user.yytPrintStyle;
        // A stored style without a caption, such as -1, shows the caption of style 0 instead of
        // indexing outside the list.
        items << new QTreeWidgetItem(QStringList{m_user.PhoneNum, m_user.UserName,
                                                 YytPrintStyleCaptions().value(style, YytPrintStyleCaptions().at(0))});
    }
    // The old rows are dropped only after the whole result has been read. clear() deletes their
    // items, so a QTreeWidgetItem pointer obtained before this call must not be used after it.
    ListViewYYT->clear();
    ListViewYYT->addTopLevelItems(items);
}

void TfrmYingYeTingDianHua::Edit1Change()
{
    TDataSet *ds = DBGridPhoneUser->DataSet();
    // Searches on each keystroke by prefix: typing 80 looks for a number that begins with 80.
    // Empty text is skipped because it names no number to look for, and the grid stays on its
    // current row.
    if (ds && ds->Active() && !Edit1->text().isEmpty())
        ds->Locate(QStringLiteral("PhoneNum"), Edit1->text(), loCaseInsensitive | loPartialKey);
}

void TfrmYingYeTingDianHua::BitBtnAddToYYTClick()
{
    if (!adminServices().IsAdmin()) {
        AskBox(MessageBoxes::Critical, QStringLiteral("对不起,您不是系统管理员，没有权限."), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    TDataSet *ds = DBGridPhoneUser->DataSet();
    if (IsDataSetEmpty(ds))
        return;
    m_user.ReadFromDataSet(ds->CurrentRecord());
    // Stopping here also protects the phone's settings, since going on would set an existing print
    // style back to 0.
    if (m_user.bYingYeTing) {
        AskBox(MessageBoxes::Information, QStringLiteral(" 该电话已经属于营业厅."), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    m_user.bYingYeTing = true;
    m_user.yytPrintStyle = 0;
    m_user.UpdateBusinessHallFlags(*SqlFunc);
    RefreshYytPhoneList();
    RefreshDataSet(ds);
}

void TfrmYingYeTingDianHua::tbnMonitorSetClick()
{
    QTreeWidgetItem *item = ListViewYYT->currentItem();
    // Qt tracks the current item and the selection separately: a row can stay current after it is
    // deselected, and an empty list has no current item. Both are checked so that the action
    // applies to a row the user sees highlighted.
    if (!item || !item->isSelected()) {
        AskBox(MessageBoxes::Warning, QStringLiteral("请先选择营业厅电话，再按 <监控设置> 按扭，或者双击营业厅电话。"),
               MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    m_user.PhoneNum = item->text(0).trimmed();
    // The list shows just three columns, so the record is read again by its number before the
    // dialog opens.
    m_user.LoadByPhoneNum(m_user.PhoneNum);
    // The dialog receives m_user by address, so what it changes there is what gets written below.
    // Without Accepted nothing is written, and leftover changes in m_user do no harm because each
    // action fills it again first.
    Tfrmjkshezhi dialog(this, &m_user);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_user.UpdateBusinessHallFlags(*SqlFunc);
    RefreshYytPhoneList();
    RefreshDataSet(DBGridPhoneUser->DataSet());
}

void TfrmYingYeTingDianHua::tbnDeleteClick()
{
    if (!adminServices().IsAdmin()) {
        AskBox(MessageBoxes::Critical, QStringLiteral("对不起,您不是系统管理员，不能删除营业厅电话."), MessageBoxes::Ok,
               MessageBoxes::Ok);
        return;
    }
    QTreeWidgetItem *item = ListViewYYT->currentItem();
    if (!item || !item->isSelected()) {
        AskBox(MessageBoxes::Warning, QStringLiteral("请选择要删除的营业厅电话。"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    // Copied out of the item because the number is needed for the question and the lookup, and the
    // refresh at the end deletes the item.
    const QString phone = item->text(0).trimmed();
    if (AskBox(MessageBoxes::Question, QStringLiteral("请确认要删除营业厅电话:") + phone + QStringLiteral("吗？"),
               MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Cancel)
        == MessageBoxes::Cancel)
        return;
    // Deleting removes the phone from the business hall, not its record: the flag is cleared and
    // the style returns to 0. The phone then drops out of the list, whose query asks for
    // bYingYeTing = 1, and can be added again from the grid.
    m_user.LoadByPhoneNum(phone);
    m_user.bYingYeTing = false;
    m_user.yytPrintStyle = 0;
    m_user.UpdateBusinessHallFlags(*SqlFunc);
    RefreshYytPhoneList();
    RefreshDataSet(DBGridPhoneUser->DataSet());
}

void TfrmYingYeTingDianHua::tbnCloseClick()
{
    // Goes through closeEvent, so this button and the window's own close button do the same
    // cleanup.
    close();
}

void TfrmYingYeTingDianHua::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        // Set before the work starts, so that a second close event or the destructor does not
        // repeat it.
        m_closed = true;
        RunGuarded([] { BillingDataSet(QStringLiteral("tbjixiangpeizhi"))->Close(); });
        acquisitionServices().ReloadBillingData();
    }
    event->accept();
}

TfrmYingYeTingDianHua *ShowYingYeTingDianHua(QWidget *owner)
{
    Q_UNUSED(owner);
    // The constructor sets this global and the destructor clears it, so it is non-null just while
    // a window exists.
    return ShowOneWorkWindow<TfrmYingYeTingDianHua>(frmYingYeTingDianHua);
}

} // namespace wdorn
