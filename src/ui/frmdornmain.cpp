/*
 * Runs the program's main window: it builds the menu, tool bar, status bar and tray icon and turns
 * their clicks into commands. Menu items, tool buttons and tray copies lead by item name to the
 * dispatcher, whose handlers open a registered window, fall back to a service, or say that the
 * command is missing. MdiChildChanged refreshes bars, buttons and status whenever another work
 * window becomes active. The flags m_closing and m_closed steer shutdown: the close box only
 * minimises, while CloseSystem lets closeEvent pass and FormClose stops the workers once.
 */
#include "ui/frmdornmain.h"

#include "admin/usergroup.h"
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/reportservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "platform/mainthread.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "reports/ui/pfrmpreview.h"
#include "start/vlqorvappmgr.h"
#include "ui/components/syscolors.h"
#include "ui/components/vlmenumgr.h"
#include "ui/dmimagelist.h"
#include "ui/frmabout.h"
#include "ui/frmcontrolpanel.h"
#include "ui/frmmachinelog.h"
#include "ui/frmoemset.h"
#include "ui/mainmenutable.h"
#include "ui/maintenancecmds.h"
#include "ui/vlballoonhint.h"
#include "ui/vlhotelstatusbarmgr.h"
#include "ui/vlmdichildmgr.h"
#include "ui/vlmenuhint.h"
#include "ui/components/vltoolbarmgr.h"
#include "ui/vltrayicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace wdorn {

namespace {

QPointer<TfrmDornMain> g_main;
// The map is created on first use, so a registration made during static initialisation of another
// unit still finds it ready.
QHash<QString, CommandWindowOpener> &openers()
{
    static QHash<QString, CommandWindowOpener> map;
    return map;
}

// Without vlApp every option counts as off.
bool hasOpt(int opt)
{
    return vlApp && vlApp->HasRunOpt(opt);
}

QString title()
{
    return vlApp ? vlApp->GetTitle() : QString();
}

// Without a message box service the default button is returned as the answer. The default
// therefore decides what happens unattended: closing the system goes ahead with Ok, while changing
// the connection stops at No.
int ask(MessageBoxes::Icon icon, const QString &caption, const QString &text, int buttons, int def)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    return boxes ? boxes->show(icon, caption, text, buttons, def) : def;
}

} // namespace

// Binds a window opener to a menu item; a later one replaces the earlier, and an empty one removes
// it. Names are stored in lower case, so lookups ignore case.
void RegisterCommandWindow(const QString &itemName, CommandWindowOpener opener)
{
    if (opener)
        openers().insert(itemName.toLower(), std::move(opener));
    else
        openers().remove(itemName.toLower());
}

CommandWindowOpener FindCommandWindow(const QString &itemName)
{
    // Returns a copy, empty when nothing is registered; callers test it before calling.
    return openers().value(itemName.toLower());
}

TfrmDornMain *TfrmDornMain::instance()
{
    return g_main;
}

TfrmDornMain::TfrmDornMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TfrmDornMain"));
    setMinimumSize(750, 480);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    // The first main window stays the one instance() returns; the destructor clears it only for
    // that window.
    if (!g_main)
        g_main = this;

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    m_mdi->setBackground(tcolorToQColor(clAppWorkSpace));
    setCentralWidget(m_mdi);
    SetMdiHost(m_mdi);
    // Every change of the active work window, including to none, refreshes the bars and the
    // status.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *) { MdiChildChanged(); });
    // A closing child hands over to the one that was active before it (a preview to its query).
    m_mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    // Ctrl+F4 closes the active work window; the form decides as with its own close button.
    auto *closeChild = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
    closeChild->setObjectName(QStringLiteral("CloseActiveChild"));
    connect(closeChild, &QShortcut::activated, this, [this] {
        if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
            sub->close();
    });

    // 1-2: the menu, with the edition's visibility.
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(m_menuBar);
    buildMenu();
    new TvlMenuMgr(this, m_menuBar);
    // 3: the tool bar starts hidden; the refresh shows it. Its buttons always have the own look.
    buildToolBar();
    m_toolBarMgr = new TToolBarMgr(this, m_toolBar);
    m_toolBarMgr->SetOnlyWithRunOpt1(false);
    m_toolBar->hide();
    // 5: the caption.
    setWindowTitle(title());

    m_status = new TvlRuskStatusBarMgr(this);
    setStatusBar(nullptr);
    auto *sb = new QStatusBar(this);
    sb->setSizeGripEnabled(false);
    sb->addWidget(m_status, 1);
    setStatusBar(sb);
    // A double click on panel 1 changes the operator, the same as the menu command.
    connect(m_status, &TvlRuskStatusBarMgr::panelDoubleClicked, this, [this](int index) {
        if (index == 1)
            cmdChangeCZY();
    });

    // 7: the tray icon with its menu and the start balloon.
    m_tray = new TvlTrayIcon(this);
    m_tray->SetImages(&dmImageList().ImageListMenu16());
    m_tray->SetMenuImages(&dmImageList().ImageListMenu16());
    m_tray->SetIconIndex(0);
    setWindowIcon(dmImageList().ImageListMenu16().icon(0));
    // Owned by the tray icon, which is where buildTrayMenu looks for it. buildTrayMenu also needs
    // buildMenu to have run, since it copies that menu's actions.
    new TvlMenuMgr(m_tray, m_tray->PopupMenu());
    buildTrayMenu();
    m_tray->ShowIcon(title(), QStringLiteral("系统启动运行."));
    connect(m_tray, &TvlTrayIcon::restoreRequested, this, &TfrmDornMain::RestoreFromTray);

    // The long hints of the menu items, next to the item.
    m_menuHint = std::make_unique<TvlMenuHint>();
    m_menuHint->Attach(this);
    m_popupMenuHint = std::make_unique<TvlPopupMenuHint>();
    // 10: the balloon hint's icon.
    TvlBalloonHint::instance().SetIcon(dmImageList().ImageListMenu16().pixmap(98));
    // May follow buildMenu and buildToolBar, because their items pass only a name and the handler
    // is looked up when one is triggered.
    installHandlers();
    // Reads g_main on each request instead of capturing this, so a request without a main window
    // is dropped.
    SetLiveScreenRequestSink([](LiveScreenRequest r) {
        if (TfrmDornMain *m = g_main)
            m->HandleLiveScreenRequest(r);
    });
    SetMainNoticeWindow(this);
    // 11: the operation log.
    CreateTraceInfo(this);
    // The first refresh, as no work window has been activated yet: it shows the tool bar hidden
    // above and fills the status panels.
    MdiChildChanged();
}

TfrmDornMain::~TfrmDornMain()
{
    // The work windows go after this part of the window: no refresh from their last activations.
    disconnect(m_mdi, nullptr, this, nullptr);
    // An empty sink, so requests no longer come here. The MDI host and the notice window are
    // likewise withdrawn only where this window still holds the role.
    SetLiveScreenRequestSink({});
    if (MdiHost() == m_mdi)
        SetMdiHost(nullptr);
    if (g_main == this) {
        g_main = nullptr;
        SetMainNoticeWindow(nullptr);
    }
}

// Builds the menu bar from the menu table and records menus and actions under their lower-case
// names. MenuAction, SubMenu, the control panel and the tray menu depend on those two maps.
void TfrmDornMain::buildMenu()
{
    const ImageList &images = dmImageList().ImageListMenu16();
    // A std::function, because a lambda cannot call itself by name. It captures by reference and
    // is used only during this call.
    std::function<void(QMenu *, const QString &)> fill = [&](QMenu *menu, const QString &parent) {
        for (const MainMenuItem *m : MainMenuChildren(parent)) {
            QAction *a = nullptr;
            if (m->separator) {
                a = menu->addSeparator();
            } else if (MainMenuHasChildren(m->name)) {
                QMenu *sub = menu->addMenu(images.icon(m->image), m->caption);
                sub->setObjectName(m->name);
                m_menus.insert(m->name.toLower(), sub);
                // The action that stands for the sub-menu goes through the same steps below as a
                // command, so it gets name, hint and visibility too.
                a = sub->menuAction();
                fill(sub, m->name);
            } else {
                a = menu->addAction(images.icon(m->image), m->caption);
                // The handler outlives the loop, so it keeps a copy of the name rather than the
                // table pointer.
                const QString name = m->name;
                connect(a, &QAction::triggered, this, [this, name] { m_dispatcher.run(name); });
            }
            a->setObjectName(m->name);
            a->setStatusTip(m->hint);
            a->setProperty("MenuIndex", MainMenuIndex(m->name));
            a->setProperty("ImageIndex", m->image);
            if (!m->shortcut.isEmpty()) {
                a->setShortcut(QKeySequence(m->shortcut));
                // The default context ties a shortcut to its own window; this one works whichever
                // window of the program is active.
                a->setShortcutContext(Qt::ApplicationShortcut);
            }
            // Visibility is decided once, while the menu is built. Option 8 makes an opposite
            // pair: exactly one of the two network kinds is shown.
            if (m->visibility == MenuVisibility::OnlyWithNetworkEdition)
                a->setVisible(hasOpt(8));
            else if (m->visibility == MenuVisibility::OnlyWithoutNetworkEdition)
                a->setVisible(!hasOpt(8));
            else if (m->visibility == MenuVisibility::OnlyWithGuestRoomEdition)
                a->setVisible(hasOpt(2));
            else if (m->visibility == MenuVisibility::OnlyWithDirectDial)
                a->setVisible(hasOpt(3));
            m_actions.insert(m->name.toLower(), a);
        }
    };
    // Top-level menus are added to the bar and then filled recursively. They have no triggered
    // handler, since they only open.
    for (const MainMenuItem *top : MainMenuChildren(QString())) {
        QMenu *menu = m_menuBar->addMenu(top->caption);
        menu->setObjectName(top->name);
        menu->menuAction()->setObjectName(top->name);
        menu->menuAction()->setProperty("MenuIndex", MainMenuIndex(top->name));
        menu->menuAction()->setProperty("ImageIndex", top->image);
        m_menus.insert(top->name.toLower(), menu);
        m_actions.insert(top->name.toLower(), menu->menuAction());
        if (top->visibility == MenuVisibility::OnlyWithGuestRoomEdition)
            menu->menuAction()->setVisible(hasOpt(2));
        fill(menu, top->name);
    }
}

// Creates the tool bar from its button table. Each button carries the name of a menu item and
// leads to the same command.
void TfrmDornMain::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBarMain"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Takes the bar out of the main window's context menu, where a user could otherwise hide it.
    m_toolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    const ImageList &images = dmImageList().ImageListToolBar32();
    for (const ToolBarButtonDef &b : MainToolBarButtons()) {
        auto *btn = new QToolButton(m_toolBar);
        btn->setObjectName(b.name);
        btn->setText(b.caption);
        btn->setIcon(images.icon(b.image));
        btn->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        btn->setIconSize(m_toolBar->iconSize());  // a button added as a widget keeps 16 px otherwise
        btn->setAutoRaise(true);
        btn->setFixedSize(85, 52);
        btn->setToolTip(b.hint);
        const QString item = b.item;
        // Posted like the original's WM_COMMAND, so the same rights check applies.
        connect(btn, &QToolButton::clicked, this, [this, item] { m_dispatcher.post(item); });
        m_toolBar->addWidget(btn);
        // The key is the button's own name, such as tbnCtrlPanel, not the name of the menu item it
        // runs.
        m_toolButtons.insert(b.name.toLower(), btn);
    }
}

void TfrmDornMain::buildTrayMenu()
{
    // Copies of the main menu's items (sub-menus included) by the tray menu's own manager; a copy
    // runs its command after the menu has closed, through the rights-checked dispatch.
    QMenu *menu = m_tray->PopupMenu();
    // Normally finds the manager made in the constructor; only without one is a new one created,
    // so the menu does not get two.
    TvlMenuMgr *mgr = m_tray->findChild<TvlMenuMgr *>(QString(), Qt::FindDirectChildrenOnly);
    if (!mgr)
        mgr = new TvlMenuMgr(m_tray, menu);
    // "-" stands for a dividing line. A name with no action in the main menu is skipped without a
    // message.
    for (const QString &name : TrayMenuLayout()) {
        if (name == QLatin1String("-"))
            mgr->NewBottomLine(menu);
        else if (QAction *source = MenuAction(name))
            mgr->AssignItemToMenu(menu, source);
    }
}

QMenu *TfrmDornMain::TrayMenu() const
{
    return m_tray->PopupMenu();
}

// Null for an unknown name, as with SubMenu and ToolButton, so callers have to check.
QAction *TfrmDornMain::MenuAction(const QString &itemName) const
{
    return m_actions.value(itemName.toLower());
}

QMenu *TfrmDornMain::SubMenu(const QString &itemName) const
{
    return m_menus.value(itemName.toLower());
}

QToolButton *TfrmDornMain::ToolButton(const QString &name) const
{
    return m_toolButtons.value(name.toLower());
}

// Sets a handler for each command in three passes: the general one, then the commands with a
// procedure of their own, then those with a fallback service. Later passes name items the first
// has already covered, so the order has to stay: put the general loop last and it would take the
// place of the special handlers.
void TfrmDornMain::installHandlers()
{
    // Every command opens the window a later subsystem registered; these do more.
    for (const MainMenuItem &m : MainMenuItems()) {
        // Separators and sub-menus run nothing and get no handler.
        if (m.separator || MainMenuHasChildren(m.name))
            continue;
        const QString name = m.name;
        m_dispatcher.setHandler(name, [this, name] { openCommandWindow(name); });
    }
    m_dispatcher.setHandler(QStringLiteral("NCloseSystem"), [this] { cmdCloseSystem(); });
    m_dispatcher.setHandler(QStringLiteral("NSetConnect"), [this] { cmdSetConnect(); });
    m_dispatcher.setHandler(QStringLiteral("NAccountManage"), [this] { cmdAccountManage(); });
    m_dispatcher.setHandler(QStringLiteral("NRestoreData"), [this] { cmdRestoreData(); });
    m_dispatcher.setHandler(QStringLiteral("NWindowStyle"), [this] { cmdWindowStyle(); });
    m_dispatcher.setHandler(QStringLiteral("NCheckNewVersion"), [this] { cmdCheckNewVersion(); });
    m_dispatcher.setHandler(QStringLiteral("NChangeCZY"), [this] { cmdChangeCZY(); });

    // Commands whose window a neighbour service may show when no window is registered.
    const std::pair<const char *, std::function<bool()>> services[] = {
        {"NHuaDanLiuShui", [this] { return ShowHuaDanLiuShui(this, true) != nullptr; }},
        {"NDataRecvStyle", [this] { return acquisitionServices().ShowDataRecvAndForwardOpt(this); }},
        {"NFreeJuXiangSet", [this] { return reportServices().ShowFreeJuXiangDialog(this, workAreaCentre()); }},
        {"NCtrlPanel", [this] { return wdorn::ShowControlPanel(this) != nullptr; }},
        {"NFilterHuaDan", [] { FilterDuplicateRecords(); return true; }},
        {"N43", [] { ResetYinYeTingSerials(); return true; }},
        {"NCompactMDB", [] { CompactDatabase(); return true; }},
        {"NAbout", [this] { ShowAbout(this); return true; }},
        {"NOemSet", [this] { TfrmOemSet(this).exec(); return true; }},
        {"NMachineLog", [this] { TfrmMachineLog(this).exec(); return true; }},
        {"NSysHelp", [] { return ShowHtmlHelp(QStringLiteral("help.chm::/index.htm")); }},
        {"NUpgrade", [] { return ShowHtmlHelp(QStringLiteral("AboutUpdate.chm::/index.htm")); }},
    };
    // The table is local, so each handler keeps its own copy of name and service. A service
    // returns true when it has dealt with the command; false leads to the "not available" message.
    for (const auto &[item, service] : services) {
        const QString name = QString::fromLatin1(item);
        m_dispatcher.setHandler(name, [this, name, service] { openCommandWindow(name, service); });
    }
}

// True only for a registered window. A command served by a fallback service alone counts as not
// available here.
bool TfrmDornMain::CommandAvailable(const QString &itemName) const
{
    return bool(FindCommandWindow(itemName));
}

// Tries the registered window first, then the service, and reports the command as missing when
// neither serves. The opener's own outcome is not examined, so a registered window rules out both
// the service and the message.
void TfrmDornMain::openCommandWindow(const QString &itemName, const std::function<bool()> &service)
{
    if (CommandWindowOpener open = FindCommandWindow(itemName))
        open(this);
    else if (!service || !service())
        showMissing(itemName);
}

// Half the width and height of the available screen area. Without a screen it assumes 1024 by 768,
// which gives (512, 384).
QPoint TfrmDornMain::workAreaCentre() const
{
    QRect area(0, 0, 1024, 768);
    if (QScreen *s = screen())
        area = s->availableGeometry();
    return QPoint(area.width() / 2, area.height() / 2);
}

// Names the command by its menu caption, or by the raw item name when the table does not know it.
void TfrmDornMain::showMissing(const QString &itemName)
{
    const MainMenuItem *m = FindMainMenuItem(itemName);
    const QString caption = m ? CaptionBeforeParen(m->caption) : itemName;
    ask(MessageBoxes::Information, QStringLiteral("提示"),
        QStringLiteral("“%1”在本版本中尚不可用。").arg(caption), MessageBoxes::Ok, MessageBoxes::Ok);
}

// Brings bars, buttons and status in line with the active work window. The control panel keeps
// both bars, TfrmHuaDanLiuShui keeps the menu only, and every other window hides both. Also called
// after a change of operator or account, because the status panels are filled here.
void TfrmDornMain::MdiChildChanged()
{
    // Tries the name as a menu action and as a tool button; a name that is only one of them has no
    // effect on the other.
    auto enable = [this](const QString &name, bool on) {
        if (QAction *a = MenuAction(name))
            a->setEnabled(on);
        if (QToolButton *b = ToolButton(name))
            b->setEnabled(on);
    };
    // Both commands are enabled first and the active window's own is disabled afterwards, so the
    // one disabled for the previous window comes back.
    enable(QStringLiteral("NCtrlPanel"), true);
    enable(QStringLiteral("NHuaDanLiuShui"), true);
    enable(QStringLiteral("tbnCtrlPanel"), true);
    enable(QStringLiteral("tbnHuaDanLiuShui"), true);

    QMdiSubWindow *active = m_mdi->activeSubWindow();
    if (!m_mdi->subWindowList().isEmpty() && active) {
        // The choice goes by form class name, so renaming one of these two classes changes which
        // bars are shown.
        const QString cls = FormClassName(active->widget());
        if (cls == QLatin1String("TfrmControlPanel")) {
            m_menuBar->setVisible(true);
            m_toolBar->setVisible(true);
            enable(QStringLiteral("NCtrlPanel"), false);
            enable(QStringLiteral("tbnCtrlPanel"), false);
        } else if (cls == QLatin1String("TfrmHuaDanLiuShui")) {
            m_menuBar->setVisible(true);
            m_toolBar->setVisible(false);
            enable(QStringLiteral("NHuaDanLiuShui"), false);
            enable(QStringLiteral("tbnHuaDanLiuShui"), false);
        } else {
            m_menuBar->setVisible(false);
            m_toolBar->setVisible(false);
        }
    } else {
        m_menuBar->setVisible(true);
        m_toolBar->setVisible(true);
    }

    // Status: operator, login time, account set; each rewritten only when it differs.
    m_status->StretchLastPanel();
    const QString user = adminServices().LoginUserName().trimmed();
    // Without an operator the login time is left invalid, so no time from an earlier login is
    // shown.
    const QDateTime loginTime = user.isEmpty() ? QDateTime() : adminServices().LoginTime();
    m_status->SetOperator(user);
    m_status->SetLoginTime(loginTime);
    m_status->SetAccountSet(CurrentDbAccount.AccountName);
}

void TfrmDornMain::SetHdgsStatus(const QString &text)
{
    m_status->SetPanelText(5, text);
}

void TfrmDornMain::HandleLiveScreenRequest(LiveScreenRequest request)
{
    // Requests are ignored while the window is hidden, for example in the tray.
    if (!isVisible())
        return;
    switch (request) {
    // The first three go through run like a menu click; the control panel goes through
    // runUnchecked.
    case LiveScreenRequest::ChaXunHuaDan: m_dispatcher.run(QStringLiteral("NChaXunHuaDan")); break;
    case LiveScreenRequest::HuaFeiTongJi: m_dispatcher.run(QStringLiteral("NHuaFeiTongJi")); break;
    case LiveScreenRequest::YongHuSheZhi: m_dispatcher.run(QStringLiteral("NYongHuSheZhi")); break;
    case LiveScreenRequest::CtrlPanel: m_dispatcher.runUnchecked(QStringLiteral("NCtrlPanel")); break;
    }
}

void TfrmDornMain::RestoreFromTray()
{
    m_inTray = false;
    // Maximises only a minimised or hidden window; one already on screen keeps its size and just
    // comes to the front.
    if (isMinimized() || !isVisible())
        showMaximized();
    show();
    raise();
    activateWindow();
}

// Hides the window only when a tray icon is there to bring it back; otherwise it is minimised in
// the usual way and stays reachable.
void TfrmDornMain::minimiseToTray()
{
    if (TvlTrayIcon::IsAvailable() && m_tray->IsShown()) {
        m_inTray = true;
        hide();
    } else {
        showMinimized();
    }
}

void TfrmDornMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Covers minimising by any other route, such as the title bar button, so that it ends in the
    // tray as well.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TvlTrayIcon::IsAvailable()
        && m_tray->IsShown()) {
        m_inTray = true;
        // Queued, so the window is hidden after the state change has been fully handled and not in
        // the middle of it.
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    }
}

void TfrmDornMain::closeEvent(QCloseEvent *event)
{
    // m_closing is set only by CloseSystem and by the forced end in cmdAccountManage. Any other
    // close request, such as the close box, ends in the tray or minimised.
    if (!m_closing) {
        // The close box minimises; the workers keep running.
        event->ignore();
        minimiseToTray();
        return;
    }
    FormClose();
    event->accept();
}

// Stops the workers once; m_closed makes a second call return at once. It is set before the work,
// so a failed stop is not tried again here.
void TfrmDornMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    WaitCursor hourglass;
    try {
        acquisitionServices().StopAllThreads();
    } catch (const std::exception &e) {
        // A failure is shown and not passed on, so the window still closes.
        if (vlApp)
            vlApp->ShowAppException(e);
    }
}

// Brings the first visible preview to the front and returns true, or returns false when none is
// open. Callers treat true as "do not close now".
bool TfrmDornMain::RaiseOpenPreview()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *preview = qobject_cast<Tpfrmpreview *>(w); preview && preview->isVisible()) {
            // A preview inside the work area also has to become the active sub-window, or another
            // child would stay on top of it.
            if (QMdiSubWindow *sub = MdiSubWindowOf(preview))
                m_mdi->setActiveSubWindow(sub);
            preview->window()->raise();
            preview->activateWindow();
            return true;
        }
    }
    return false;
}

void TfrmDornMain::CloseSystem()
{
    // A preview runs an event loop of its own inside a command: the window stays until it closes.
    if (RaiseOpenPreview())
        return;
    // Must come before close(), or closeEvent would take the call for the close box and only
    // minimise.
    m_closing = true;
    close();
}

void TfrmDornMain::cmdCloseSystem()
{
    // Checked before the question, so the user does not confirm a closing that an open preview
    // would then prevent.
    if (RaiseOpenPreview())
        return;
    const QString text = QStringLiteral("确定关闭") + QLatin1Char('"') + QLatin1Char(' ') + title()
        + QLatin1Char('"') + QLatin1Char(' ') + QStringLiteral("吗？");
    // Everything except Cancel closes the system.
    if (ask(MessageBoxes::Question, QStringLiteral("提示"), text, MessageBoxes::Ok | MessageBoxes::Cancel,
            MessageBoxes::Ok) != MessageBoxes::Cancel)
        CloseSystem();
}

void TfrmDornMain::cmdSetConnect()
{
    // In every edition: the network edition is chosen in the connection settings.
    if (ask(MessageBoxes::Question, QStringLiteral("Prompt"),
            QStringLiteral("设置与数据库服务器的连接需要退出本系统，是否继续？"),
            MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
        return;
    // When RunSysAdmin returns false, the program carries on with its workers untouched.
    if (!RunSysAdmin())
        return;
    {
        // The inner block ends the wait cursor before the window closes. FormClose calls
        // StopAllThreads again on this path.
        WaitCursor hourglass;
        acquisitionServices().StopAllThreads();
    }
    CloseSystem();
}

// Opens account management with reception stopped where needed, then continues on the account that
// is current afterwards. If that account's database is gone, the program ends.
void TfrmDornMain::cmdAccountManage()
{
    // A command without its window says so before it touches reception.
    if (!CommandAvailable(QStringLiteral("NAccountManage"))) {
        showMissing(QStringLiteral("NAccountManage"));
        return;
    }
    bool stopped = false;
    // Without option 0 or 3 there is no question and no stop, and stopped remembers not to start
    // the workers later.
    if (hasOpt(0) || hasOpt(3)) {
        if (ask(MessageBoxes::Question, QStringLiteral("提示"),
                QStringLiteral("进入帐套管理前 ，系统会停止计费相关的数据接收和处理，完成后重新启动，确认继续吗？"),
                MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) == MessageBoxes::Cancel)
            return;
        acquisitionServices().StopAllThreads();
        stopped = true;
    }
    openCommandWindow(QStringLiteral("NAccountManage"));
    // Read after the window has returned, as the current account may have been changed or deleted
    // in it.
    if (CurrentDbAccount.DatabaseRegistered() && DatabaseExists(CurrentDbAccount.DataBaseName)) {
        // The database objects are set up before the workers start again, so these do not run
        // against an unprepared database. The login follows, and then the status shows the new
        // operator and account.
        vlAppMgr.SetupDbObjects(CurrentDbAccount.DataBaseName, true);
        if (stopped)
            acquisitionServices().StartAllThreads();
        adminServices().ShowLoginDialog();
        MdiChildChanged();
        return;
    }
    ask(MessageBoxes::Information, QStringLiteral("提示"),
        QStringLiteral("帐套名称：%1 \r\n数据库名称：%2 ").arg(CurrentDbAccount.AccountName, CurrentDbAccount.DataBaseName)
            + QStringLiteral("\r\n\r\n当前帐套已经不存在，必须强制关闭系统。"),
        MessageBoxes::Ok, MessageBoxes::Ok);
    // Both flags are needed: m_closing lets closeEvent accept, and m_closed makes FormClose return
    // without doing anything.
    m_closing = true;
    m_closed = true;  // the workers stay stopped
    close();
    // Ends the event loop explicitly instead of relying on the last window being closed.
    QCoreApplication::exit(0);
}

void TfrmDornMain::cmdRestoreData()
{
    // Checked first, so a command without a window neither asks nor interrupts reception.
    if (!CommandAvailable(QStringLiteral("NRestoreData"))) {
        showMissing(QStringLiteral("NRestoreData"));
        return;
    }
    if (ask(MessageBoxes::Question, QStringLiteral("提示"),
            QStringLiteral("恢复数据前 ，系统会停止数据接收线程的处理，完成后重新启动线程，确认继续吗？"),
            MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) == MessageBoxes::Cancel)
        return;
    acquisitionServices().StopAllThreads();
    // The destructor starts the workers again when the function is left, even if the restore
    // window throws. It is created after the stop, so declining the question restarts nothing.
    struct Restart {
        ~Restart() { acquisitionServices().StartAllThreads(); }
    } restart;
    openCommandWindow(QStringLiteral("NRestoreData"));
}

void TfrmDornMain::cmdWindowStyle()
{
    // Only informs the user; no setting is opened or changed.
    ask(MessageBoxes::Information, QStringLiteral("提示"),
        QStringLiteral("Windows显示属性在本系统中不可用：请使用桌面环境自带的显示设置。"),
        MessageBoxes::Ok, MessageBoxes::Ok);
}

void TfrmDornMain::cmdCheckNewVersion()
{
    const QString site = vlApp ? vlApp->GetWebSite() : QString();
    // Shows the "not available" message when no web site is known or the desktop could not open
    // it.
    if (site.isEmpty() || !QDesktopServices::openUrl(QUrl::fromUserInput(site)))
        showMissing(QStringLiteral("NCheckNewVersion"));
}

void TfrmDornMain::cmdChangeCZY()
{
    // A registered window takes precedence; without one the login dialog serves. It always reports
    // success, so cancelling the login does not bring up the "not available" message.
    openCommandWindow(QStringLiteral("NChangeCZY"), [] {
        adminServices().ShowLoginDialog();
        return true;
    });
    // Refreshes the operator and login time, since no work window needs to have changed.
    MdiChildChanged();
}

} // namespace wdorn
