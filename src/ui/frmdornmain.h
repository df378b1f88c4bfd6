#pragma once
// The program's main window: the MDI frame with the main menu (built from the static menu table),
// the main tool bar, the status bar and the tray icon. Every command goes through the rights-checked
// dispatch. Closing the frame by its close box minimises it (to the tray when there is one); the
// program ends only through "退出系统", which stops the worker threads before the window closes.
#include "acquisition/commnotify.h"
#include "ui/commanddispatcher.h"
#include "ui/frmhuadanliushui.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class QToolButton;

namespace wdorn {

class TvlRuskStatusBarMgr;
class TToolBarMgr;
class TvlMenuHint;
class TvlPopupMenuHint;
class TvlTrayIcon;

// Windows of later subsystems register how their command opens them (main window as owner).
using CommandWindowOpener = std::function<void(QWidget *mainWindow)>;
void RegisterCommandWindow(const QString &itemName, CommandWindowOpener opener);
CommandWindowOpener FindCommandWindow(const QString &itemName);

class TfrmDornMain : public QMainWindow, public MainNoticeWindow {
    Q_OBJECT
public:
    explicit TfrmDornMain(QWidget *parent = nullptr);
    ~TfrmDornMain() override;

    static TfrmDornMain *instance();

    CommandDispatcher &Dispatcher() { return m_dispatcher; }
    QMdiArea *MdiArea() const { return m_mdi; }
    QAction *MenuAction(const QString &itemName) const;
    QMenu *SubMenu(const QString &itemName) const;
    QToolBar *ToolBarMain() const { return m_toolBar; }
    QToolButton *ToolButton(const QString &name) const;
    TvlRuskStatusBarMgr *StatusBarMain() const { return m_status; }
    TvlTrayIcon *TrayIcon() const { return m_tray; }
    QMenu *TrayMenu() const;
    TToolBarMgr *ToolBarMgr() const { return m_toolBarMgr; }
    TvlMenuHint *MenuHint() const { return m_menuHint.get(); }
    TvlPopupMenuHint *PopupMenuHint() const { return m_popupMenuHint.get(); }

    // The refresh after the active work window changed (or the operator, or the account set).
    void MdiChildChanged() override;
    // Status panel 5: the record-format text of the workers (any thread through a queued call).
    Q_INVOKABLE void SetHdgsStatus(const QString &text) override;
    // The live screen's posted requests, as the pipeline's notices deliver them.
    void OpenChaXunHuaDan() override { HandleLiveScreenRequest(LiveScreenRequest::ChaXunHuaDan); }
    void OpenHuaFeiTongJi() override { HandleLiveScreenRequest(LiveScreenRequest::HuaFeiTongJi); }
    void OpenYongHuSheZhi() override { HandleLiveScreenRequest(LiveScreenRequest::YongHuSheZhi); }
    void OpenCtrlPanel() override { HandleLiveScreenRequest(LiveScreenRequest::CtrlPanel); }
    // The live screen's buttons.
    void HandleLiveScreenRequest(LiveScreenRequest request);
    // Restores the window from the tray or a minimised state and raises it.
    void RestoreFromTray();
    // Ends the program: stops the workers (FormClose) and closes the window; while a print preview
    // is open it only brings the preview to the front.
    void CloseSystem();
    // Brings an open print preview to the front; false when none is open.
    bool RaiseOpenPreview();

    // Whether a window is registered for the command.
    bool CommandAvailable(const QString &itemName) const;
    // Whether the window is hidden in the tray.
    bool IsInTray() const { return m_inTray; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenu();
    void buildToolBar();
    void buildTrayMenu();
    void installHandlers();
    // The registered window of a command, else what the service shows (false: nothing), else the
    // "not available" message.
    void openCommandWindow(const QString &itemName, const std::function<bool()> &service = {});
    void showMissing(const QString &itemName);
    QPoint workAreaCentre() const;
    void minimiseToTray();
    void FormClose();

    void cmdCloseSystem();
    void cmdSetConnect();
    void cmdAccountManage();
    void cmdRestoreData();
    void cmdWindowStyle();
    void cmdCheckNewVersion();
    void cmdChangeCZY();

    CommandDispatcher m_dispatcher;
    QMdiArea *m_mdi;
    QMenuBar *m_menuBar;
    QToolBar *m_toolBar;
    TvlRuskStatusBarMgr *m_status;
    TvlTrayIcon *m_tray;
    TToolBarMgr *m_toolBarMgr = nullptr;
    std::unique_ptr<TvlMenuHint> m_menuHint;
    std::unique_ptr<TvlPopupMenuHint> m_popupMenuHint;
    QHash<QString, QAction *> m_actions;     // lower-case names
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QToolButton *> m_toolButtons;
    bool m_closing = false;
    bool m_closed = false;
    bool m_inTray = false;
};

} // namespace wdorn
