/*
 * Maintains the call tariffs, the rate code table they refer to and the dialling prefixes that
 * tell long-distance calls apart. Changing a tab runs ShowPage, which reopens the page's table and
 * binds it to a grid; the tool buttons then act on that grid or on m_currentSource. The shared
 * tariff sources report state changes to this window while it is open. FormClose posts pending
 * rows, checks the rate codes in the database, closes the tables, returns the handlers and has the
 * billing data reloaded. The prefix lists are a separate widget with datasets of its own, created
 * on the first visit to their tab.
 */
#include "billing/ui/frmshezhifeilv.h"

#include "app/acquisitionservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/dmodule.h"
#include "billing/dmodulesets.h"
#include "billing/ui/billingforms.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "ui/components/vltoolbarmgr.h"
#include "ui/components/vlmenumgr.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

TfrmSheZhiFeiLv *frmSheZhiFeiLv = nullptr;
TfrmGjGnIdList *frmGjGnIdList = nullptr;

namespace {

// The field name is a plain Latin-1 literal; a hidden column stays in the list with Visible off.
TColumnEh column(const char *field, const QString &title, bool hidden = false)
{
    TColumnEh c;
    c.FieldName = QString::fromLatin1(field);
    c.Title = title;
    c.Visible = !hidden;
    return c;
}

const QString kDelayTitle = QStringLiteral("延时计费（秒）");

// The tariff data sources the window takes over while it is open.
const char *const kRateSources[] = {"dsgjfeilv", "dsgnfeilv", "dsteshufeilv", "dsipfeilv", "dsmrfeilv", "dsfeilvdaima"};

} // namespace

// ---------------------------------------------------------------------------------------------
// Prefix lists

TfrmGjGnIdList::TfrmGjGnIdList(QWidget *owner) : QWidget(owner)
{
    // ShowPage tests this pointer to create the lists once, and the tariff window's FormClose
    // reaches them through it.
    frmGjGnIdList = this;
    setObjectName(QStringLiteral("frmGjGnIdList"));
    setAutoFillBackground(false);
    LabelIdMemo = new QLabel(this);
    LabelIdMemo->setWordWrap(true);
    LabelIdMemo->setText(QStringLiteral("\r\n    注：系统默认的国际长途的拨号前缀为\"00\", 默认的国内长途的拨号前缀为\"0\"。")
                         + QStringLiteral("当你输入自己的判断规则时，系统默认规则不再起作用。")
                         + QStringLiteral("请谨慎设置,错误的设置将导致话单类型计算错误。"));
    // A missing table is created here, because both are opened at the end of this constructor.
    for (const char *table : {"GjIdList", "GnIdList"})
        if (!dmConnect->TableExists(QString::fromLatin1(table)))
            dmConnect->RecreateTable(QString::fromLatin1(table));

    // Builds one complete list and returns its box; the reference parameters receive the objects,
    // so both lists share this code. With table "GnIdList" and prefix "Gn" the dataset is named
    // "adoGnIdList" and the new button "btnNewGnId".
    auto makeList = [this](const QString &title, const char *table, TDataSet *&ds, TDataSource *&src, TDBGridEh *&grid,
                           QPushButton *&btnNew, QPushButton *&btnDel, QPushButton *&btnHelp, const char *prefix) {
        auto *box = new QGroupBox(title, this);
        ds = new TDataSet(this);
        ds->setObjectName(QStringLiteral("ado%1").arg(QString::fromLatin1(table)));
        ds->SetSql(QStringLiteral("select * from %1 order by strId ").arg(QString::fromLatin1(table)));
        ds->SetUpdateTableName(QString::fromLatin1(table));
        // An empty prefix is dropped without a word.
        ds->BeforePost = [](TDataSet &d) {
            // The text is trimmed before the test, so a prefix made only of spaces counts as
            // empty.
            if (d.FieldByName(QStringLiteral("strId"))->AsString().trimmed().isEmpty())
                d.Cancel();
        };
        // Hides the key column whenever the dataset is opened, because the fields are looked up in
        // the opened set. A table without that column is accepted.
        ds->AfterOpen = [](TDataSet &d) {
            if (TField *f = d.FindField(QStringLiteral("id")))
                f->SetVisible(false);
            d.NotifyDressingChanged();
        };
        src = new TDataSource(this, ds);
        grid = new TDBGridEh(box);
        grid->setObjectName(QStringLiteral("DBGridEh%1").arg(QString::fromLatin1(table)));
        grid->SetOptions(TDBGridEh::dgEditing);
        grid->SetDataSource(src);
        grid->SetColumns({column("strId", QStringLiteral("拨号前缀为"))});
        auto *buttons = new QHBoxLayout;
        auto make = [&](QPushButton *&b, const QString &name, const QString &text) {
            b = new QPushButton(text, box);
            b->setObjectName(name);
            buttons->addWidget(b);
        };
        make(btnNew, QStringLiteral("btnNew%1Id").arg(QLatin1String(prefix)), QStringLiteral("新增"));
        make(btnDel, QStringLiteral("btnDel%1Id").arg(QLatin1String(prefix)), QStringLiteral("删除"));
        make(btnHelp, QStringLiteral("btn%1IdHelp").arg(QLatin1String(prefix)), QStringLiteral("帮助"));
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(grid, 1);
        layout->addLayout(buttons);
        return box;
    };
    QGroupBox *gn = makeList(QStringLiteral("国内长途电话的判断规则"), "GnIdList", adoGnIdList, m_gnSource, DBGridEhGnIdList,
                             btnNewGnId, btnDelGnId, btnGnIdHelp, "Gn");
    QGroupBox *gj = makeList(QStringLiteral("国际长途电话的判断规则"), "GjIdList", adoGjIdList, m_gjSource, DBGridEhGjIdList,
                             btnNewGjId, btnDelGjId, btnGjIdHelp, "Gj");
    // Wraps a member step so that an exception from the database is handled inside RunGuarded
    // instead of leaving the Qt slot.
    auto guard = [this](QPushButton *b, void (TfrmGjGnIdList::*step)()) {
        connect(b, &QPushButton::clicked, this, [this, step] { RunGuarded([this, step] { (this->*step)(); }); });
    };
    guard(btnNewGjId, &TfrmGjGnIdList::btnNewGjIdClick);
    guard(btnNewGnId, &TfrmGjGnIdList::btnNewGnIdClick);
    guard(btnDelGjId, &TfrmGjGnIdList::btnDelGjIdClick);
    guard(btnDelGnId, &TfrmGjGnIdList::btnDelGnIdClick);
    guard(btnGjIdHelp, &TfrmGjGnIdList::btnGjIdHelpClick);
    // Both help buttons lead to the same topic, so they share one handler.
    guard(btnGnIdHelp, &TfrmGjGnIdList::btnGjIdHelpClick);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelIdList"));
    panel->setFixedSize(520, 300);
    auto *lists = new QHBoxLayout(panel);
    lists->addWidget(gn);
    lists->addWidget(gj);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(panel);
    centre->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    outer->addWidget(LabelIdMemo);

    // Opened last, when the handlers and grids are in place; otherwise AfterOpen would miss this
    // first opening and the key column would show.
    adoGjIdList->Open();
    adoGnIdList->Open();
}

TfrmGjGnIdList::~TfrmGjGnIdList()
{
    // The closing step is empty because the datasets are children of this widget and go with it.
    DiscardPendingEdits("TfrmGjGnIdList", {adoGjIdList, adoGnIdList}, [] {});
    if (frmGjGnIdList == this)
        frmGjGnIdList = nullptr;
}

void TfrmGjGnIdList::btnNewGjIdClick()
{
    adoGjIdList->Append();
}

void TfrmGjGnIdList::btnNewGnIdClick()
{
    adoGnIdList->Append();
}

// Asks first, with No as the default, and then deletes the current row. The test for an empty set
// comes after the question and keeps Delete from running without a row.
void TfrmGjGnIdList::deleteCurrent(TDataSet *ds)
{
    if (AskBox(MessageBoxes::Question, QStringLiteral("确认删除该记录吗？"), MessageBoxes::Yes | MessageBoxes::No,
               MessageBoxes::No)
        != MessageBoxes::Yes)
        return;
    if (!IsDataSetEmpty(ds))
        ds->Delete();
}

void TfrmGjGnIdList::btnDelGjIdClick()
{
    deleteCurrent(adoGjIdList);
}

void TfrmGjGnIdList::btnDelGnIdClick()
{
    deleteCurrent(adoGnIdList);
}

void TfrmGjGnIdList::btnGjIdHelpClick()
{
    ShowHtmlHelp(QStringLiteral("dazudoza.rov::/instdoc.htm#GjGnIdSet"));
}

// Separate from FormClose so that the tariff window can have these rows posted, and possibly
// refused, before it closes any table.
void TfrmGjGnIdList::PostPending()
{
    PostIfEditing(adoGjIdList);
    PostIfEditing(adoGnIdList);
}

// Posts once more before closing, so it can also be called without PostPending.
void TfrmGjGnIdList::FormClose()
{
    PostPending();
    for (TDataSet *ds : {adoGjIdList, adoGnIdList})
        ds->Close();
}

// ---------------------------------------------------------------------------------------------
// Tariff window

TfrmSheZhiFeiLv::TfrmSheZhiFeiLv(QWidget *owner) : QWidget(owner)
{
    frmSheZhiFeiLv = this;
    setObjectName(QStringLiteral("frmSheZhiFeiLv"));
    setWindowTitle(QStringLiteral("设置费率"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The order matters: tab numbers, m_pages and the source table in ShowPage are all addressed
    // by the same page constants. A new page has to be added in each of these places.
    const QList<QPair<const char *, QString>> pages{
        {"TabGuoJiFeiLv", QStringLiteral(" 国际费率 ")},
        {"TabGuoNeiFeiLv", QStringLiteral(" 国内费率 ")},
        {"TabIPFeiLv", QStringLiteral("IP费率（ 双重计费费率）")},
        {"TabBenDiWangFeiLv", QStringLiteral(" 本地网费率 ")},
        {"TabMoRenFeiLv", QStringLiteral(" 默认费率 ")},
        {"TabFeiLvDaiMa", QStringLiteral(" 费率代码表 ")},
        {"TabGjGnIdList", QStringLiteral("国际长途、国内长途判断规则")}};
    for (const auto &[name, caption] : pages) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pages << page;
        PageControl1->addTab(page, caption);
    }
    // The label goes into the layout before the page's grid and therefore stands above it. The
    // cast holds because each page was given a QVBoxLayout in the loop above.
    auto note = [](QWidget *page, const QString &text) {
        auto *label = new QLabel(text, page);
        label->setContentsMargins(6, 4, 6, 4);
        static_cast<QVBoxLayout *>(page->layout())->addWidget(label);
    };
    note(m_pages[pgBenDiWang], QStringLiteral("注：局向帐号电话的费率代码固定为：zhtm"));
    note(m_pages[pgFeiLvDaiMa], QStringLiteral("注：局向帐号电话的费率代码固定为‘zhtm ’，请不要修改或删除该代码"));

    // Creates a grid with the shared options and wires the two mouse ways into PickRateCode. The
    // event filter sits on the inner view, since that is where the key presses arrive.
    auto grid = [this](TDBGridEh *&g, const char *name, const QList<TColumnEh> &columns, QWidget *page) {
        g = new TDBGridEh(page);
        g->setObjectName(QString::fromLatin1(name));
        g->SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgConfirmDelete | TDBGridEh::dgMultiSelect);
        g->SetColumns(columns);
        static_cast<QVBoxLayout *>(page->layout())->addWidget(g, 1);
        g->View()->installEventFilter(this);
        connect(g, &TDBGridEh::editButtonClick, this, [this] { RunGuarded([this] { PickRateCode(); }); });
        connect(g, &TDBGridEh::cellDoubleClick, this, [this, g] {
            // In the code table itself the column defines the code, so a double click there must
            // not offer a choice of existing codes.
            if (g != DBGridFeiLvDaiMa && isRateCodeField(g->SelectedField()))
                RunGuarded([this] { PickRateCode(); });
        });
    };
    // One grid serves the international, domestic and local pages, which have the same columns;
    // ShowPage moves it to the page being shown.
    grid(DBGridGjGnBd, "DBGridGjGnBd",
         {column("AreaCode", QStringLiteral("区号")), column("AreaName", QStringLiteral("地名")),
          column("strDaiMa", QStringLiteral("费率代码")), column("Delay", kDelayTitle)},
         m_pages[pgGuoJi]);
    grid(DBGridIP, "DBGridIP",
         {column("AreaCode", QStringLiteral("区号(拨号前缀)")), column("AreaName", QStringLiteral("地名")),
          column("strDaiMa", QStringLiteral("费率代码（1）")), column("strDaiMa2", QStringLiteral("费率代码（2）")),
          column("Delay", kDelayTitle)},
         m_pages[pgIP]);
    TColumnEh id = column("id", QString(), true);
    id.ReadOnly = true;
    // The operator cannot type here, because normaliseDefaultPage gives the three rows their fixed
    // labels.
    TColumnEh defaultArea = column("AreaCode", QStringLiteral("默认地区"));
    defaultArea.ReadOnly = true;
    grid(DBGridMoRen, "DBGridMoRen",
         {id, defaultArea, column("AreaName", QStringLiteral("地名")), column("strDaiMa", QStringLiteral("费率代码")),
          column("Delay", kDelayTitle)},
         m_pages[pgMoRen]);
    grid(DBGridFeiLvDaiMa, "DBGridFeiLvDaiMa",
         {column("strDaiMa", QStringLiteral("费率代码")), column("sdSeconds", QStringLiteral("首段|时长（秒）")),
          column("sdJCMS", QStringLiteral("首段|秒数/次")), column("sdFeiLv", QStringLiteral("首段|费率（元/次）")),
          column("JCMS", QStringLiteral("首段后|秒数/次")), column("FeiLv", QStringLiteral("首段后|费率（元/次）")),
          column("hdFJ", QStringLiteral("附加费/话单")), column("fwFJ", QStringLiteral("服务费（%）")),
          column("qtFJ", QStringLiteral("其它附加（%）"))},
         m_pages[pgFeiLvDaiMa]);

    // Bottom panel: search box, search column, tool bar.
    auto *bottom = new QWidget(this);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    EditIndx = new QLineEdit(bottom);
    EditIndx->setObjectName(QStringLiteral("EditIndx"));
    ComboBoxSortName = new QComboBox(bottom);
    ComboBoxSortName->setObjectName(QStringLiteral("ComboBoxSortName"));
    auto *toolBar = new QToolBar(bottom);
    toolBar->setObjectName(QStringLiteral("ToolBarButtons"));
    // Captions beside 16-pixel images.
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setIconSize(QSize(16, 16));
    // Adds one tool button. A null step leaves the click unconnected, as for the batch button,
    // which opens a menu instead. ActiveGrid is evaluated at the click, so the guard gets the grid
    // of the page then shown.
    auto tool = [&](QToolButton *&b, const char *name, const QString &text, QStyle::StandardPixmap image,
                    void (TfrmSheZhiFeiLv::*step)()) {
        b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toolBar->addWidget(b);
        if (step)
            connect(b, &QToolButton::clicked, this,
                    [this, step] { RunGuardedAt(ActiveGrid(), [this, step] { (this->*step)(); }); });
    };
    tool(tbnRefresh, "tbnRefresh", QStringLiteral("刷新"), QStyle::SP_BrowserReload, &TfrmSheZhiFeiLv::tbnRefreshClick);
    toolBar->addSeparator();
    tool(tbnNew, "tbnNew", QStringLiteral("增加"), QStyle::SP_FileIcon, &TfrmSheZhiFeiLv::tbnNewClick);
    tool(tbnApply, "tbnApply", QStringLiteral("应用"), QStyle::SP_DialogApplyButton, &TfrmSheZhiFeiLv::tbnApplyClick);
    tool(tbnCancel, "tbnCancel", QStringLiteral("取消"), QStyle::SP_DialogCancelButton, &TfrmSheZhiFeiLv::tbnCancelClick);
    tool(tbnDelete, "tbnDelete", QStringLiteral("删除"), QStyle::SP_TrashIcon, &TfrmSheZhiFeiLv::tbnDeleteClick);
    toolBar->addSeparator();
    tool(tbnAllSelect, "tbnAllSelect", QStringLiteral("全选"), QStyle::SP_FileDialogListView, &TfrmSheZhiFeiLv::tbnAllSelectClick);
    tool(tbnBat, "tbnBat", QStringLiteral("批量设置"), QStyle::SP_FileDialogDetailedView, nullptr);
    toolBar->addSeparator();
    tool(tbnHelp, "tbnHelp", QStringLiteral("帮助"), QStyle::SP_DialogHelpButton, &TfrmSheZhiFeiLv::tbnHelpClick);
    toolBar->addSeparator();
    tool(tbnQuit, "tbnQuit", QStringLiteral("退出"), QStyle::SP_DialogCloseButton, &TfrmSheZhiFeiLv::tbnQuitClick);
    tbnQuit->setToolTip(QStringLiteral("退出费率设置"));
    new TToolBarMgr(this, toolBar);  // the own button look with run option 1
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_menuMgr = new TvlMenuMgr(this);
    tbnBat->setMenu(PopupMenu1);
    // A plain click opens the menu at once, which is why this button has no step.
    tbnBat->setPopupMode(QToolButton::InstantPopup);
    // The entries depend on the columns of the current page, so the menu is built anew at each
    // opening, whether from the button or from a grid's context menu.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { BuildBatchMenu(); });
    for (TDBGridEh *g : {DBGridGjGnBd, DBGridIP, DBGridMoRen, DBGridFeiLvDaiMa}) {
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint &p) { PopupMenu1->popup(g->mapToGlobal(p)); });
    }
    bottomLayout->addWidget(EditIndx);
    bottomLayout->addWidget(ComboBoxSortName);
    bottomLayout->addWidget(toolBar, 1);
    // Each change of the text searches again, so the cursor follows the typing.
    connect(EditIndx, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { EditIndxChange(); }); });

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("记录数"), status);
    StatusPanel1 = new QLabel(status);
    status->addWidget(StatusPanel0);
    status->addWidget(StatusPanel1, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(PageControl1, 1);
    outer->addWidget(bottom);
    outer->addWidget(status);

    // The sources are shared with other code, so each previous handler is kept with its source.
    // FormClose or the destructor must put them back, or they would go on calling into a destroyed
    // window.
    for (const char *name : kRateSources) {
        TDataSource *src = BillingDataSource(QString::fromLatin1(name));
        m_savedHandlers.append({src, src->OnStateChange});
        src->OnStateChange = [this](TDataSource *s) { RateSourceStateChange(s); };
    }
    CreateTraceInfo(this);
    // Connected only now, because adding the first tab already changes the current index, at a
    // time when the grids did not exist.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) { RunGuarded([this, page] { ShowPage(page); }); });
    PageControl1->setCurrentIndex(pgGuoJi);
    // The first tab is current already, so setCurrentIndex sends no signal and the page has to be
    // shown by hand.
    RunGuarded([this] { ShowPage(pgGuoJi); });
}

TfrmSheZhiFeiLv::~TfrmSheZhiFeiLv()
{
    if (!m_closed) {
        // Destroyed without a successful close (the program ends): nothing pending is kept.
        QList<TDataSet *> sets;
        // Collected up front and captured by value, so the closing step works on its own list.
        for (const char *name : kRateSources)
            sets << BillingDataSource(QString::fromLatin1(name))->DataSet();
        DiscardPendingEdits("TfrmSheZhiFeiLv", sets, [this, sets] {
            for (TDataSet *ds : sets)
                ds->Close();
            // Returned after the closes, so the earlier handlers are not called for them.
            for (const auto &[src, handler] : m_savedHandlers)
                src->OnStateChange = handler;
        });
    }
    if (frmSheZhiFeiLv == this)
        frmSheZhiFeiLv = nullptr;
}

// Help and quit are left out, because they must stay usable on the prefix page, where the other
// tools have no table to work on.
void TfrmSheZhiFeiLv::EnableRateTools(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{tbnAllSelect, tbnApply, tbnBat, tbnCancel, tbnNew, tbnDelete,
                                                      tbnRefresh, ComboBoxSortName, EditIndx})
        w->setEnabled(enabled);
}

// Binds a grid to a tariff source and reads the table afresh. The dataset is closed before the
// index is changed and opened after it, so the rows arrive in the new order. The source also
// becomes the target of apply, cancel and refresh.
void TfrmSheZhiFeiLv::openAreaTable(TDBGridEh *grid, const QString &source, const QString &index)
{
    TDataSource *src = BillingDataSource(source);
    TDataSet *ds = src->DataSet();
    ds->Close();
    grid->SetDataSource(src);
    ds->SetIndexFieldNames(index);
    ds->Open();
    m_currentSource = src;
}

// Prepares the page that has just become current. The prefix page returns early with the tools
// off; the code, default and area pages each open their table and show its record count.
void TfrmSheZhiFeiLv::ShowPage(int page)
{
    // Cleared first and set again only after the table has opened, so the rate code picker stays
    // off on the code and prefix pages and after a failed opening.
    m_rateGrid = nullptr;
    if (page == pgGjGnIdList) {
        EnableRateTools(false);
        // Created on the first visit and kept afterwards; later visits only show it again.
        if (!frmGjGnIdList) {
            auto *lists = new TfrmGjGnIdList(m_pages[pgGjGnIdList]);
            m_pages[pgGjGnIdList]->layout()->addWidget(lists);
        }
        frmGjGnIdList->show();
        return;
    }
    EnableRateTools(true);
    ComboBoxSortName->clear();
    if (page == pgFeiLvDaiMa) {
        ComboBoxSortName->addItem(QStringLiteral("费率代码索引"));
        openAreaTable(DBGridFeiLvDaiMa, QStringLiteral("dsfeilvdaima"), QStringLiteral("strDaiMa"));
        StatusPanel1->setText(QString::number(ActiveTable()->RecordCount()));
        return;
    }
    // The order is used by EditIndxChange, which takes entry 1 as the area name and anything else
    // as the area code.
    ComboBoxSortName->addItems({QStringLiteral("区号索引"), QStringLiteral("地名索引")});
    ComboBoxSortName->setCurrentIndex(0);
    if (page == pgMoRen) {
        TDataSet *mr = BillingDataSet(QStringLiteral("tbmrfeilv"));
        mr->Tag = 4;
        openAreaTable(DBGridMoRen, QStringLiteral("dsmrfeilv"), QStringLiteral("id"));
        m_rateGrid = DBGridMoRen;
        SetupRateCodeColumns(DBGridMoRen);
        // Must follow the opening, because it counts and edits the rows. The record count is read
        // after it, since rows may be added or removed.
        normaliseDefaultPage();
        StatusPanel1->setText(QString::number(mr->RecordCount()));
        return;
    }
    // Indexed by page number, so the entries follow the order of the first four tabs: page 2 gives
    // "dsipfeilv". The default and code pages have returned above and must not get here.
    static const char *const sources[] = {"dsgjfeilv", "dsgnfeilv", "dsipfeilv", "dsteshufeilv"};
    TDBGridEh *grid = page == pgIP ? DBGridIP : DBGridGjGnBd;
    // Adding the shared grid to another page's layout also gives it that page as parent, which
    // takes it off the page it was on.
    if (grid == DBGridGjGnBd)
        static_cast<QVBoxLayout *>(m_pages[page]->layout())->addWidget(DBGridGjGnBd, 1);
    openAreaTable(grid, QString::fromLatin1(sources[page]), QStringLiteral("AreaCode"));
    m_rateGrid = grid;
    SetupRateCodeColumns(grid);
    StatusPanel1->setText(QString::number(ActiveTable()->RecordCount()));
}

// Brings the default tariff table to exactly three rows with fixed labels: international, domestic
// and local calls. It runs at each visit to the page and needs the table open in id order, because
// the labels are given by position.
void TfrmSheZhiFeiLv::normaliseDefaultPage()
{
    TDataSet *mr = BillingDataSet(QStringLiteral("tbmrfeilv"));
    // The field may still be locked from an earlier visit, and the labels below could then not be
    // written.
    if (TField *f = mr->FindField(QStringLiteral("AreaCode")))
        f->SetReadOnly(false);
    int counter = 0;
    // New rows get running numbers as provisional labels, so they differ from each other when
    // posted. With one row present, "0" and "1" are added; the loop further down replaces them
    // with the real labels.
    while (mr->RecordCount() < 3) {
        mr->Append();
        mr->FieldByName(QStringLiteral("AreaCode"))->SetValue(QString::number(counter++));
        mr->Post();
    }
    // Surplus rows are taken from the end, so the first three keep their rates.
    while (mr->RecordCount() > 3) {
        mr->Last();
        mr->Delete();
    }
    // A label that another row already carries is refused by the area check of the post.
    static const QString labels[] = {QStringLiteral("国际默认"), QStringLiteral("国内默认"), QStringLiteral("普通市话")};
    mr->First();
    for (int i = 0; i < 3; ++i) {
        // Record numbers start at 0 here. A row that already has its label is skipped, so a table
        // in order is not written at all.
        mr->SetRecNo(i);
        if (mr->FieldByName(QStringLiteral("AreaCode"))->AsString() == labels[i])
            continue;
        mr->Edit();
        mr->FieldByName(QStringLiteral("AreaCode"))->SetValue(labels[i]);
        mr->Post();
    }
    mr->First();
    // Locked again so that no later edit of the row can change the label.
    mr->FieldByName(QStringLiteral("AreaCode"))->SetReadOnly(true);
}

// A null field gives false, so callers may pass SelectedField without testing it. Case is ignored
// in the names, and the second code exists only in the IP grid.
bool TfrmSheZhiFeiLv::isRateCodeField(const TField *field) const
{
    return field
        && (field->FieldName().compare(QLatin1String("strDaiMa"), Qt::CaseInsensitive) == 0
            || field->FieldName().compare(QLatin1String("strDaiMa2"), Qt::CaseInsensitive) == 0);
}

// Gives the rate code columns an ellipsis button, whose click leads to PickRateCode. The column
// list is changed in place, so ApplyColumns has to follow.
void TfrmSheZhiFeiLv::SetupRateCodeColumns(TDBGridEh *grid)
{
    for (TColumnEh &c : grid->Columns())
        if (c.FieldName.compare(QLatin1String("strDaiMa"), Qt::CaseInsensitive) == 0
            || c.FieldName.compare(QLatin1String("strDaiMa2"), Qt::CaseInsensitive) == 0)
            c.ButtonStyle = TButtonStyle::cbsEllipsis;
    grid->ApplyColumns();
}

// Replaces the rate code in the current cell by one chosen from the code table. It is reached from
// the ellipsis button, a double click and a key press, and returns quietly when the cell holds no
// rate code or the table is closed.
void TfrmSheZhiFeiLv::PickRateCode()
{
    if (!m_rateGrid)
        return;
    TField *field = m_rateGrid->SelectedField();
    TDataSet *ds = m_rateGrid->DataSet();
    if (!isRateCodeField(field) || !ds || !ds->Active())
        return;
    const auto &select = billingFormServices().selectFieldValue;
    // The selection window is supplied from outside through a function object; calling an empty
    // one would fail, so this throws a readable message for the guard around the caller.
    if (!select)
        throw Exception(QStringLiteral("费率代码选择窗口不可用。"));
    // Passed in as the present code and overwritten with the chosen one.
    QVariant value = field->Value();
    const QPoint at = GetFieldCellScreenPos(m_rateGrid, field);
    const TDataSet::Handler dress = [](TDataSet &d) { ApplyFieldCaptions(d, TFeiLvDaiMa::FieldCaptions()); };
    if (!select(this, QStringLiteral("strDaiMa"), QStringLiteral("费率代码"), value, QStringLiteral("FeiLvDaiMa"), at, dress))
        return;
    // The row goes into edit state only after a choice, so a cancelled selection leaves it
    // untouched. The change is not posted here.
    if (!IsEditing(ds))
        ds->Edit();
    field->SetValue(value);
}

// Makes the rate code cells select-only: a printable key such as "z" opens the picker and is
// swallowed, so it never reaches the cell. Arrow keys carry no text and Enter is not printable, so
// both go on to the grid.
bool TfrmSheZhiFeiLv::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_rateGrid && watched == m_rateGrid->View()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->text().at(0).isPrint() && isRateCodeField(m_rateGrid->SelectedField())) {
            RunGuarded([this] { PickRateCode(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Maps the current tab to its grid, with null for the prefix page. Callers either test for null or
// rule that page out first.
TDBGridEh *TfrmSheZhiFeiLv::ActiveGrid() const
{
    switch (PageControl1->currentIndex()) {
    case pgGuoJi:
    case pgGuoNei:
    case pgBenDiWang:
        return DBGridGjGnBd;
    case pgIP:
        return DBGridIP;
    case pgMoRen:
        return DBGridMoRen;
    case pgFeiLvDaiMa:
        return DBGridFeiLvDaiMa;
    default:
        return nullptr;
    }
}

TDataSet *TfrmSheZhiFeiLv::ActiveTable() const
{
    TDBGridEh *g = ActiveGrid();
    return g ? g->DataSet() : nullptr;
}

// Receives the state changes of the tariff sources taken over in the constructor. The source that
// reported last becomes the target of apply and cancel.
void TfrmSheZhiFeiLv::RateSourceStateChange(TDataSource *source)
{
    if (!source || !source->DataSet())
        return;
    m_currentSource = source;
    ShowEditState(source, StatusPanel1, {tbnNew, tbnDelete}, {tbnApply, tbnCancel});
}

void TfrmSheZhiFeiLv::tbnNewClick()
{
    for (TDBGridEh *g : {DBGridGjGnBd, DBGridIP, DBGridMoRen, DBGridFeiLvDaiMa})
        g->ClearSelection();
    const int page = PageControl1->currentIndex();
    // The default page keeps its three fixed rows and the prefix page has its own buttons. The
    // test also protects the next line, as ActiveTable is null on the prefix page.
    if (page == pgMoRen || page == pgGjGnIdList)
        return;
    ActiveTable()->Append();
}

void TfrmSheZhiFeiLv::tbnDeleteClick()
{
    const int page = PageControl1->currentIndex();
    if (page == pgMoRen || page == pgGjGnIdList)
        return;
    TDBGridEh *grid = ActiveGrid();
    // The current row alone is not enough for a deletion: without a marked row the operator is
    // told how to mark some, and nothing is removed.
    if (grid->SelectedRows().isEmpty()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请选择要删除的记录，Ctrl键+鼠标左键可选多项。"), MessageBoxes::Ok,
               MessageBoxes::Ok);
        return;
    }
    if (AskBox(MessageBoxes::Question, QStringLiteral("真的要删除选定的记录吗？"), MessageBoxes::Yes | MessageBoxes::No,
               MessageBoxes::No)
        != MessageBoxes::Yes)
        return;
    DeleteSelectedRowsAtOnce(grid);
    StatusPanel1->setText(QString::number(grid->DataSet()->RecordCount()));
}

void TfrmSheZhiFeiLv::tbnAllSelectClick()
{
    const int page = PageControl1->currentIndex();
    if (page == pgMoRen || page == pgGjGnIdList)
        return;
    TDBGridEh *grid = ActiveGrid();
    if (IsDataSetEmpty(grid->DataSet()))
        return;
    grid->SelectAllRows();
}

void TfrmSheZhiFeiLv::tbnApplyClick()
{
    if (m_currentSource)
        PostIfEditing(m_currentSource->DataSet());
}

void TfrmSheZhiFeiLv::tbnCancelClick()
{
    if (m_currentSource)
        CancelIfEditing(m_currentSource->DataSet());
}

void TfrmSheZhiFeiLv::tbnRefreshClick()
{
    if (m_currentSource && m_currentSource->DataSet() && m_currentSource->DataSet()->Active()) {
        RefreshDataSource(m_currentSource, false);
        // The batch entries hold pointers to the dataset's fields, so they are built again after
        // the data was refreshed.
        BuildBatchMenu();
    }
}

void TfrmSheZhiFeiLv::tbnHelpClick()
{
    // Run option 3 selects another help book; the topic name is the same in both.
    ShowHtmlHelp(dbServices().HasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#FeiLvSet")
                               : QStringLiteral("dazudoza.rov::/instdoc.htm#FeiLvSet"));
}

void TfrmSheZhiFeiLv::tbnQuitClick()
{
    close();
}

// Moves the cursor to the first row whose key begins with the typed text, ignoring case; typing
// "07" finds an area code such as "0755". An empty text leaves the cursor where it is, and the
// three default rows are not searched.
void TfrmSheZhiFeiLv::EditIndxChange()
{
    const int page = PageControl1->currentIndex();
    const QString text = EditIndx->text();
    TDataSet *ds = ActiveTable();
    if (!ds || !ds->Active() || page == pgMoRen || text.isEmpty())
        return;
    QString field = QStringLiteral("strDaiMa");
    // The code page has a single search column and keeps strDaiMa, whatever the combo box holds.
    if (page != pgFeiLvDaiMa)
        field = ComboBoxSortName->currentIndex() == 1 ? QStringLiteral("AreaName") : QStringLiteral("AreaCode");
    ds->Locate(field, text, loCaseInsensitive | loPartialKey);
}

// Fills the menu in two parts: one entry for each column that may be set in bulk, then the tool
// buttons. On the prefix page the first part has only its heading.
void TfrmSheZhiFeiLv::BuildBatchMenu()
{
    m_menuMgr->SetMenu(PopupMenu1);
    PopupMenu1->clear();
    auto title = [this](const QString &text) {
        m_menuMgr->NewBottomLine(PopupMenu1);
        m_menuMgr->AddMenuItemTitle(text);
        m_menuMgr->NewBottomLine(PopupMenu1);
    };
    title(QStringLiteral("批量设置↓"));
    TDBGridEh *grid = ActiveGrid();
    if (grid && grid->DataSet() && grid->DataSet()->Active()) {
        // Guarded on its own, so a failure with one field does not cost the operator the function
        // entries below.
        RunGuarded([&] {
            for (int i = 0; i < grid->Columns().size(); ++i) {
                const TColumnEh &c = grid->Columns().at(i);
                // Hidden columns and those that identify a row are left out, because one value for
                // many rows makes no sense there.
                if (!c.Visible || c.FieldName.compare(QLatin1String("AreaCode"), Qt::CaseInsensitive) == 0
                    || c.FieldName.compare(QLatin1String("AreaName"), Qt::CaseInsensitive) == 0
                    || c.FieldName.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                    continue;
                // In the code table this column is the key the tariffs refer to, whereas in the
                // tariff grids the same name is an ordinary value and may be set in bulk.
                if (grid == DBGridFeiLvDaiMa && c.FieldName.compare(QLatin1String("strDaiMa"), Qt::CaseInsensitive) == 0)
                    continue;
                TField *f = grid->DataSet()->FieldByName(c.FieldName);
                if (!f->Visible())
                    continue;
                const QString caption = c.Title.isEmpty() ? f->DisplayLabel() : c.Title;
                // The field takes over the column title, so code that shows the field's label uses
                // the same words as the menu.
                f->SetDisplayLabel(caption);
                QAction *a = PopupMenu1->addAction(caption);
                a->setObjectName(QStringLiteral("batch_") + f->FieldName());
                connect(a, &QAction::triggered, this, [this, f] { RunGuarded([this, f] { BatchMenuItemClick(f); }); });
            }
        });
    }
    title(QStringLiteral("功能菜单↓"));
    for (QToolButton *b : {tbnRefresh, tbnNew, tbnApply, tbnCancel, tbnDelete, tbnAllSelect, tbnQuit})
        m_menuMgr->AddToolButtonToMenu(PopupMenu1, b);
}

void TfrmSheZhiFeiLv::BatchMenuItemClick(TField *field)
{
    TDBGridEh *grid = ActiveGrid();
    if (!grid || !grid->DataSet() || !field)
        return;
    // With nothing marked, the current row is marked, so the batch step then applies to that one
    // row.
    if (grid->SelectedRows().isEmpty())
        grid->SetCurrentRowSelected(true);
    const auto &batch = billingFormServices().batchSetFieldValue;
    // The rows are written only when the dialog function exists and returns true; a cancelled
    // dialog changes nothing.
    if (batch && batch(this, grid, field))
        SetFieldForSelectedRowsAtOnce(grid, field);
}

// Checks one rate code column in the database and returns true when it is in order. Otherwise it
// reports the first problem, switches to the page of that table and puts the cursor on a faulty
// row. It sees only posted data, so pending edits must be stored before the call.
bool TfrmSheZhiFeiLv::CheckRateCodeColumn(const QString &table, const QString &column)
{
    // Table and column come from the fixed list of FormClose, never from typed input.
    const int nulls = SqlFunc->GetScalarInt(
        QStringLiteral(" select count(id) as Cnt from %1   where %2 is NULL ").arg(table, column));
    // Stays empty when the fault is a missing code; the search further down then looks for NULL
    // instead.
    QString badCode;
    if (nulls > 0) {
        AskBox(MessageBoxes::Information, QStringLiteral("费率代码不能为空，请重新设置。"), MessageBoxes::Ok, MessageBoxes::Ok);
    } else {
        // In SQL a NULL is neither in nor not in a list, so this count would pass over missing
        // codes. That is why they are counted separately first.
        const int unknown = SqlFunc->GetScalarInt(QStringLiteral(" select count(%1) as Cnt from %2   where %1 not in "
                                                                 "( select strDaiMa from FeiLvDaiMa ) ")
                                                      .arg(column, table));
        if (unknown == 0)
            return true;
        QStringList codes;
        SqlFunc->FillStrings(QStringLiteral(" select distinct %1 from %2   where %1 not in  ( select strDaiMa from FeiLvDaiMa ) ")
                                 .arg(column, table),
                             column, codes);
        // Several unknown codes may exist, but only the first is named; the next closing attempt
        // brings up the following one.
        badCode = codes.value(0).trimmed();
        AskBox(MessageBoxes::Information, QStringLiteral("费率代码: %1 在费率代码表中没有被设置，请重新设置。").arg(badCode),
               MessageBoxes::Ok, MessageBoxes::Ok);
    }
    // Names are compared without regard to case, since the caller writes "GJFeiLv" and "mrFeiLv"
    // where this list has "GjFeiLv" and "MrFeiLv".
    static const QList<QPair<QString, int>> pageOf{{QStringLiteral("GjFeiLv"), pgGuoJi},
                                                    {QStringLiteral("GnFeiLv"), pgGuoNei},
                                                    {QStringLiteral("TeShuFeiLv"), pgBenDiWang},
                                                    {QStringLiteral("IpFeiLv"), pgIP},
                                                    {QStringLiteral("MrFeiLv"), pgMoRen}};
    for (const auto &[name, page] : pageOf) {
        if (name.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        // Changing the tab runs ShowPage through its signal, which opens the table; only then do
        // ActiveGrid and the search below work on the right rows.
        PageControl1->setCurrentIndex(page);
        TDBGridEh *grid = ActiveGrid();
        TDataSet *ds = grid->DataSet();
        if (ds && ds->Active() && ds->FindField(column)) {
            if (nulls > 0)
                ds->Locate(column, QVariant(), 0);
            else
                ds->Locate(column, badCode, loCaseInsensitive);
            grid->SetSelectedField(column);
            grid->View()->setFocus();
        }
        break;
    }
    return false;
}

// Returns true when the window may go. The order is post, check, close, give back the handlers,
// reload; a false result comes before the first close, so the operator can correct the row and try
// again.
bool TfrmSheZhiFeiLv::FormClose()
{
    if (m_closed)
        return true;
    // Posted before the checks, because those query the database and would miss rows still being
    // edited, such as a rate code just added.
    for (const char *name : {"tbfeilvdaima", "tbgjfeilv", "tbgnfeilv", "tbteshufeilv", "tbmrfeilv", "tbipfeilv"})
        PostIfEditing(BillingDataSet(QString::fromLatin1(name)));
    // Every refusal comes before anything is closed, so a refused close leaves the window whole.
    if (frmGjGnIdList)
        frmGjGnIdList->PostPending();
    // The IP table appears twice because it has two code columns. The checks stop at the first
    // failure, so the operator gets one message at a time.
    static const QList<QPair<QString, QString>> checks{
        {QStringLiteral("GJFeiLv"), QStringLiteral("strDaiMa")},   {QStringLiteral("GnFeiLv"), QStringLiteral("strDaiMa")},
        {QStringLiteral("TeShuFeiLv"), QStringLiteral("strDaiMa")}, {QStringLiteral("mrFeiLv"), QStringLiteral("strDaiMa")},
        {QStringLiteral("IpFeiLv"), QStringLiteral("strDaiMa")},   {QStringLiteral("IpFeiLv"), QStringLiteral("strDaiMa2")}};
    for (const auto &[table, column] : checks)
        if (!CheckRateCodeColumn(table, column))
            return false;
    for (const char *name : {"tbfeilvdaima", "tbgjfeilv", "tbgnfeilv", "tbteshufeilv", "tbmrfeilv", "tbipfeilv"})
        BillingDataSet(QString::fromLatin1(name))->Close();
    // After the closes, so the earlier handlers do not see them; from here on the sources no
    // longer refer to this window.
    for (const auto &[src, handler] : m_savedHandlers)
        src->OnStateChange = handler;
    if (frmGjGnIdList)
        frmGjGnIdList->FormClose();
    // Set before the reload, so that if the reload throws, the next attempt does not repeat the
    // closing and the destructor does not discard anything.
    m_closed = true;
    // Comes last, when all changes are stored, so the reload can read the new tariffs.
    acquisitionServices().ReloadBillingData();
    return true;
}

void TfrmSheZhiFeiLv::closeEvent(QCloseEvent *event)
{
    // FormClose is handed over as the decision: false stands for a refused close, after which the
    // window has to stay usable.
    GuardedClose(event, [this] { return FormClose(); });
}

TfrmSheZhiFeiLv *ShowSheZhiFeiLv(QWidget *owner)
{
    Q_UNUSED(owner);
    // The global pointer is passed so that a window already open can be recognised by it.
    return ShowOneWorkWindow<TfrmSheZhiFeiLv>(frmSheZhiFeiLv);
}

} // namespace wdorn
