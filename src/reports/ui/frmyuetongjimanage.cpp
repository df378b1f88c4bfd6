/*
 * Manages the monthly statistics rules of telephone extensions, user by user. A click on a user
 * opens that user's extensions in adoJxUser; moving to an extension calls phoneChanged, which
 * copies the row into m_user, and the month rows and deposits are then queried by m_user.PhoneNum.
 * ChangeRule writes an edited m_user back and AddTongJi opens the statistics dialog for the
 * current month row; both reload the affected data afterwards. The open window is known through a
 * global pointer that its constructor sets and its destructor clears.
 */
#include "reports/ui/frmyuetongjimanage.h"

#include "acquisition/hdprocess.h"
#include "acquisition/jfthread.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "billing/dmodulesets.h"
#include "billing/ui/billingforms.h"
#include "db/dataset.h"
#include "db/dbservices.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmaddyuetongji.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmyuejiesuan.h"
#include "reports/ui/frmyuetongjirule.h"

#include <QApplication>
#include <QSqlQuery>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wdorn {

// Not an owner: the window deletes itself on closing, and its destructor resets this pointer so
// that it does not dangle.
TfrmYueTongJiManage *frmYueTongJiManage = nullptr;

namespace {

// The grid's columns; a column whose field has a caption in captions is titled with it, so the
// titles are there before any row is read (no extension yet).
void setColumns(TDBGridEh *grid, std::initializer_list<const char *> fields, const QList<TFieldCaption> &captions = {})
{
    QList<TColumnEh> cols;
    for (const char *f : fields) {
        TColumnEh c;
        c.FieldName = QLatin1String(f);
        // Names are matched without regard to case. A field without a caption keeps the column's
        // default title, and if two captions matched, the later one would win.
        for (const TFieldCaption &caption : captions)
            if (caption.field.compare(c.FieldName, Qt::CaseInsensitive) == 0)
                c.Title = caption.label;
        cols.append(c);
    }
    grid->SetColumns(cols);
    // These grids only display: rules and month rows are changed through dialogs, so whole rows
    // are selected and cells cannot be edited.
    grid->SetOptions(TDBGridEh::dgRowSelect);
    grid->SetReadOnly(true);
}

QToolButton *titleButton(QWidget *owner, const char *name)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

QToolButton *toolButton(QToolBar *bar, const char *name, const QString &caption)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

} // namespace

TfrmYueTongJiManage::TfrmYueTongJiManage(QWidget *owner) : QWidget(owner)
{
    frmYueTongJiManage = this;
    setObjectName(QStringLiteral("frmYueTongJiManage"));
    setWindowTitle(QStringLiteral("电话月统计管理"));
    setAttribute(Qt::WA_DeleteOnClose);

    adoJxUser = new TDataSet(this);
    adoJxUser->setObjectName(QStringLiteral("adoJxUser"));
    dsJxUser = new TDataSource(this, adoJxUser);
    adoYueTongJi = new TDataSet(this);
    adoYueTongJi->setObjectName(QStringLiteral("adoYueTongJi"));
    // The text stays fixed and only the :PhoneNum value changes with each opening. Months come
    // oldest first, by year and then by month.
    adoYueTongJi->SetSql(QStringLiteral(" select * from YueJieSuan where PhoneNum = :PhoneNum") +
                         QStringLiteral(" Order by Nian,Yue ASC "));
    dsYueTongJi = new TDataSource(this, adoYueTongJi);
    adoYaJinJiLu = new TDataSet(this);
    adoYaJinJiLu->setObjectName(QStringLiteral("adoYaJinJiLu"));
    adoYaJinJiLu->SetSql(QStringLiteral(" select * from PhoneYaJinJiLu where PhoneNum = :PhoneNum ") +
                         QStringLiteral(" Order by djTime "));
    dsYaJinJiLu = new TDataSource(this, adoYaJinJiLu);

    // Left: the users and the name search.
    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("名称索引"), left));
    EditFindUser = new QLineEdit(left);
    EditFindUser->setObjectName(QStringLiteral("EditFindUser"));
    findRow->addWidget(EditFindUser);
    leftLayout->addLayout(findRow);
    ListViewPhoneUser = new QTreeWidget(left);
    ListViewPhoneUser->setObjectName(QStringLiteral("ListViewPhoneUser"));
    ListViewPhoneUser->setHeaderLabels({QStringLiteral("用户名称")});
    ListViewPhoneUser->setColumnWidth(0, 200);
    ListViewPhoneUser->setRootIsDecorated(false);
    ListViewPhoneUser->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewPhoneUser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    leftLayout->addWidget(ListViewPhoneUser, 1);

    // Right: the rules of the user's extensions above, the month rows below.
    auto *right = new QSplitter(Qt::Vertical, split);
    auto *rules = new QWidget(right);
    auto *rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    tbnPhoneListTitle = titleButton(rules, "tbnPhoneListTitle");
    rulesLayout->addWidget(tbnPhoneListTitle);
    auto *ruleButtons = new QHBoxLayout;
    ruleButtons->addWidget(new QLabel(QStringLiteral("月统计规则"), rules));
    // Takes the member pointer by reference and fills it, so each button must go through here
    // before it is connected below. The order of the calls is the order on screen.
    auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = new QPushButton(caption, rules);
        b->setObjectName(QLatin1String(name));
        ruleButtons->addWidget(b);
    };
    button(btnInitDateTime, "btnInitDateTime", QStringLiteral("重新初始化"));
    button(btnEdit, "btnEdit", QStringLiteral("修改统计规则"));
    button(btnRefresh, "btnRefresh", QStringLiteral("刷新"));
    button(btnHelp, "btnHelp", QStringLiteral("帮助"));
    button(btnClose, "btnClose", QStringLiteral("关闭"));
    ruleButtons->addStretch();
    rulesLayout->addLayout(ruleButtons);
    DBGridEhRule = new TDBGridEh(rules);
    DBGridEhRule->setObjectName(QStringLiteral("DBGridEhRule"));
    DBGridEhRule->SetDataSource(dsJxUser);
    setColumns(DBGridEhRule, {"PhoneNum", "YueZuJin", "YueBuZhu", "BYaJinControl", "BLeftBuZhuToZero", "BGuoLvJuXiang",
                              "BShiHua", "Ri", "InitDateTime", "BAutoYueTongJi"},
               TPhoneUser::FieldCaptions());
    rulesLayout->addWidget(DBGridEhRule, 1);

    PageControl1 = new QTabWidget(right);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *monthTab = new QWidget;
    monthTab->setObjectName(QStringLiteral("TabYueTongJiJiLu"));
    auto *monthLayout = new QVBoxLayout(monthTab);
    auto *monthBar = new QToolBar(monthTab);
    tbnAddTongJi = toolButton(monthBar, "tbnAddTongJi", QStringLiteral("月统计"));
    tbnChaXun = toolButton(monthBar, "tbnChaXun", QStringLiteral("查询"));
    monthLayout->addWidget(monthBar);
    tbnTitle = titleButton(monthTab, "tbnTitle");
    monthLayout->addWidget(tbnTitle);
    DBGridEhYueTongJiJiLu = new TDBGridEh(monthTab);
    DBGridEhYueTongJiJiLu->setObjectName(QStringLiteral("DBGridEhYueTongJiJiLu"));
    DBGridEhYueTongJiJiLu->SetDataSource(dsYueTongJi);
    setColumns(DBGridEhYueTongJiJiLu, {"Nian", "Yue", "Ri", "BGuoLvJuXiang", "BLeftBuZhuToZero", "BShiHua", "gjCS", "gnCS",
                                       "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney", "bdMoney", "ipMoney", "ptMoney",
                                       "sumMoney", "YueZuJin", "YueBuZhu", "LastLeftBuZhu", "LeftBuZhu", "YingJiaoHuaFei"});
    monthLayout->addWidget(DBGridEhYueTongJiJiLu, 1);
    PageControl1->addTab(monthTab, QStringLiteral("话费月统计记录"));
    auto *depositTab = new QWidget;
    depositTab->setObjectName(QStringLiteral("TabYaJinJilu"));
    auto *depositLayout = new QVBoxLayout(depositTab);
    auto *depositBar = new QToolBar(depositTab);
    tbAddYaJin = toolButton(depositBar, "tbAddYaJin", QStringLiteral("追加押金"));
    tbnClose = toolButton(depositBar, "tbnClose", QStringLiteral("退出"));
    depositLayout->addWidget(depositBar);
    DBGridEhYaJinJiLu = new TDBGridEh(depositTab);
    DBGridEhYaJinJiLu->setObjectName(QStringLiteral("DBGridEhYaJinJiLu"));
    DBGridEhYaJinJiLu->SetDataSource(dsYaJinJiLu);
    // The deposit captions come as pairs and are turned into the list type that setColumns
    // expects.
    QList<TFieldCaption> depositCaptions;
    for (const auto &[field, caption] : TPhoneYaJinJiLu::FieldCaptions())
        depositCaptions.append(TFieldCaption(field, caption));
    setColumns(DBGridEhYaJinJiLu, {"PhoneNum", "UserName", "YaJin", "PayStyle", "djYuan", "djTime"}, depositCaptions);
    depositLayout->addWidget(DBGridEhYaJinJiLu, 1);
    PageControl1->addTab(depositTab, QStringLiteral("电话押金记录"));
    // The order of these calls fixes the layout: rules above the pages, the user list to the left
    // of both. The stretch factor gives additional width to the right side.
    right->addWidget(rules);
    right->addWidget(PageControl1);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    auto *main = new QVBoxLayout(this);
    main->addWidget(split);

    // The hooks must be in place before the first LoadUserPhones below, or the first rows would be
    // opened without captions and without the month rows following them.
    adoJxUser->AfterOpen = [](TDataSet &d) { ApplyFieldCaptions(d, TPhoneUser::FieldCaptions()); };
    // Keeps m_user, the title and the month rows in step with the extension row on which the data
    // set stands.
    adoJxUser->AfterScroll = [this](TDataSet &) { phoneChanged(); };
    // Reads the data again after a stored change, so that the grid shows what the database now
    // holds.
    adoJxUser->AfterPost = [](TDataSet &d) { RefreshDataSet(&d); };
    adoYueTongJi->AfterOpen = [](TDataSet &d) { SetYueJieSuanFields(d); };
    // A caption whose field is absent from the result is skipped. The notification comes after the
    // loop, when all labels are set, so the grid is told once.
    adoYaJinJiLu->AfterOpen = [](TDataSet &d) {
        for (const auto &[field, caption] : TPhoneYaJinJiLu::FieldCaptions())
            if (TField *f = d.FindField(field))
                f->SetDisplayLabel(caption);
        d.NotifyDressingChanged();
    };

    connect(ListViewPhoneUser, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // The name is copied into the lambda, so loading does not depend on the list item any
        // more.
        if (item)
            RunGuarded([this, name = item->text(0).trimmed()] { LoadUserPhones(name); });
    });
    connect(EditFindUser, &QLineEdit::textChanged, this, &TfrmYueTongJiManage::findUser);
    connect(btnInitDateTime, &QPushButton::clicked, this, [this] { RunGuarded([this] { ChangeRule(true); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { RunGuarded([this] { ChangeRule(false); }); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { RunGuarded([this] { RefreshDataSet(adoJxUser); }); });
    connect(btnHelp, &QPushButton::clicked, this, [] {
        if (reportHasRunOpt(0))
            ShowHtmlHelp(QStringLiteral("dorn.chm::/dorn.htm#YueTongJiManage"));
    });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(tbnClose, &QToolButton::clicked, this, &QWidget::close);
    connect(tbnAddTongJi, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddTongJi(); }); });
    connect(tbnChaXun, &QToolButton::clicked, this, [this] { ShowYueJieSuanForm(parentWidget()); });
    // Page 0 holds the month rows and the other page the deposits. A page is read afresh for the
    // current extension when it is turned to; phoneChanged itself reopens only the month rows.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        RunGuarded([this, index] { index == 0 ? openMonthRows() : openDeposits(); });
    });

    // Construction: the users once, the first one's extensions, the month tab.
    {
        // Read once per window: a user added later appears in the list when the window is opened
        // again. The braces end the query before the next data sets are opened.
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select distinct UserName from JiXiangPeiZhi Order By UserName Asc "));
        while (q.next())
            m_userNames << q.value(0).toString().trimmed();
    }
    for (const QString &name : m_userNames)
        ListViewPhoneUser->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    if (!m_userNames.isEmpty()) {
        // Setting the current item does not emit itemClicked, so the first user's extensions have
        // to be loaded explicitly.
        ListViewPhoneUser->setCurrentItem(ListViewPhoneUser->topLevelItem(0));
        LoadUserPhones(m_userNames.first());
    }
    // Hidden and not removed, so the month page keeps index 0 and the deposit page index 1, as the
    // page handler expects.
    PageControl1->setTabVisible(1, false);
    PageControl1->setCurrentIndex(0);
    // This first opening is needed because phoneChanged reopens the month rows only when they are
    // already active; without it they would stay closed for every extension.
    openMonthRows();
    SetupTongJiGrid(DBGridEhYueTongJiJiLu, 6);
    CreateTraceInfo(this);
}

TfrmYueTongJiManage::~TfrmYueTongJiManage()
{
    // The data sets are children of the form and are destroyed after this body, when m_user is
    // already gone. Dropping the hook keeps a late scroll event from calling phoneChanged on a
    // half-destroyed form.
    adoJxUser->AfterScroll = nullptr;
    // Clears the pointer only if it still means this window, so a newer one is not forgotten.
    if (frmYueTongJiManage == this)
        frmYueTongJiManage = nullptr;
}

// Replaces the extension list by that of one user. The name is bound as a parameter, so a quote
// character in it cannot break the statement. The last call to phoneChanged brings title, m_user
// and month rows into line even if opening the set caused no scroll event, as with a user who has
// no rows.
void TfrmYueTongJiManage::LoadUserPhones(const QString &userName)
{
    adoJxUser->Close();
    adoJxUser->SetSql(QStringLiteral(" select * from JiXiangPeiZhi where UserName = :UserName Order By PhoneNum "));
    adoJxUser->Params() = TvlSqlParams().add(QStringLiteral("UserName"), userName);
    adoJxUser->Open();
    tbnPhoneListTitle->setText(QStringLiteral("用户名称：") + userName);
    phoneChanged();
}

// The current extension row: its record, the title and the month rows that follow it.
void TfrmYueTongJiManage::phoneChanged()
{
    DbWaitCursor wait;
    // Reset first, so an empty or closed list leaves a blank record instead of the extension shown
    // before.
    m_user = TPhoneUser();
    if (adoJxUser->Active() && !adoJxUser->IsEmpty())
        m_user.ReadFromDataSet(adoJxUser->CurrentRecord());
    tbnTitle->setText(QStringLiteral("电话号码：") + m_user.PhoneNum + QStringLiteral(" 的月统计记录"));
    if (adoYueTongJi->Active())
        openMonthRows();
    QApplication::processEvents();
}

// Closes, binds the extension in m_user and opens again. m_user must therefore be up to date
// before the call, as phoneChanged takes care of.
void TfrmYueTongJiManage::openMonthRows()
{
    adoYueTongJi->Close();
    adoYueTongJi->Params() = TvlSqlParams().add(QStringLiteral("PhoneNum"), m_user.PhoneNum);
    adoYueTongJi->Open();
}

void TfrmYueTongJiManage::openDeposits()
{
    adoYaJinJiLu->Close();
    adoYaJinJiLu->Params() = TvlSqlParams().add(QStringLiteral("PhoneNum"), m_user.PhoneNum);
    adoYaJinJiLu->Open();
}

void TfrmYueTongJiManage::findUser(const QString &text)
{
    // Both sides are put into upper case and compared as substrings, so "an" finds "Wang". The
    // first match in list order wins; blank text leaves the selection alone.
    const QString wanted = text.trimmed().toUpper();
    if (wanted.isEmpty())
        return;
    for (int i = 0; i < ListViewPhoneUser->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListViewPhoneUser->topLevelItem(i);
        if (item->text(0).toUpper().contains(wanted)) {
            ListViewPhoneUser->scrollToItem(item);
            // Marks the user without loading the extensions, since loading hangs on itemClicked.
            ListViewPhoneUser->setCurrentItem(item);
            ListViewPhoneUser->setFocus();
            return;
        }
    }
}

// One path for both rule buttons: the dialog works on m_user and returns the scope, and the scope
// tells the update which extensions to cover. If the dialog returns false, nothing is written,
// reloaded or restarted.
void TfrmYueTongJiManage::ChangeRule(bool initialise)
{
    int scope = 0;
    if (!ShowYueTongJiRuleDialog(this, &m_user, initialise ? TfrmYueTongJiRule::Initialise : TfrmYueTongJiRule::Modify,
                                 &scope))
        return;
    if (initialise)
        m_user.InitMonthRule(scope, *SqlFunc);
    else
        m_user.UpdateMonthRule(scope, *SqlFunc);
    // Comes after the write, so the grid shows the stored rule and not the edited copy.
    RefreshDataSet(adoJxUser);
    if (initialise)
        openMonthRows();
    // The two run options are tested independently, so both reactions can follow one change. Under
    // option 3 the threads are all stopped before they are started again, so that they begin anew
    // after the rule has been stored.
    if (reportHasRunOpt(0))
        SignalRatingReload();
    if (reportHasRunOpt(3)) {
        StopAllThreads();
        StartAllThreads();
    }
}

// Starts from the selected month row, or from a default record when there is none. Reopening the
// rows loses the position, so the year and month in the local record are used to find the row
// again: with Nian 2024 and Yue 3 the cursor returns to March 2024 if that row exists.
void TfrmYueTongJiManage::AddTongJi()
{
    TYueJieSuan month;
    if (adoYueTongJi->Active() && !adoYueTongJi->IsEmpty())
        month.ReadFromDataSet(adoYueTongJi->CurrentRecord());
    ShowAddYueTongJiDialog(this, &month);
    openMonthRows();
    QApplication::processEvents();
    adoYueTongJi->Locate(QStringLiteral("Nian;Yue"), QVariantList{month.Nian, month.Yue});
}

// The owner is ignored. ShowOneWorkWindow receives the global pointer, through which a window that
// is already open can be recognised. Pending events are handled before returning, so the window
// gets a chance to paint.
TfrmYueTongJiManage *ShowYueTongJiManageForm(QWidget *owner)
{
    Q_UNUSED(owner);
    TfrmYueTongJiManage *form = ShowOneWorkWindow<TfrmYueTongJiManage>(frmYueTongJiManage);
    QApplication::processEvents();
    return form;
}

} // namespace wdorn
