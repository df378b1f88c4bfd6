#pragma once
// What the framework, the record formats and the billing code use of the user-interface shell: the
// splash window, the main window, the control panel, the live call-record screen and the feedback
// windows. The shell installs its implementation at start-up; until then nothing is shown (the
// start-up installs a plain placeholder main window, see app/ui/placeholdershell.h).
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace wdorn {

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Splash window: created once, shown and painted at once; freed (no-op without one).
    virtual void ShowStartWindow() {}
    virtual void FreeStartWindow() {}

    // The shared image lists (TdmImageList), a data module of the start-up; destroyed after the loop.
    virtual void CreateImageListModule() {}
    virtual void DestroyImageListModule() {}
    // Image index of the shared 16-pixel menu images (64 a ticked box, 65 an empty one); null
    // without a shell.
    virtual QPixmap MenuImage16(int index) const { Q_UNUSED(index); return {}; }

    // The main window (TfrmDornMain): made by the start-up after the data modules, shown when the
    // event loop starts, raised when a second start asks, destroyed after the loop.
    virtual void CreateMainWindow() {}
    virtual QWidget *MainWindow() const { return nullptr; }
    virtual void ShowMainWindow() {}
    virtual void RaiseMainWindow() {}
    virtual void DestroyMainWindow() {}

    // The control panel and the live call-record screen (as an MDI child or a maximised window).
    virtual void ShowControlPanel() {}
    virtual void ShowHuaDanLiuShui(bool asMdiChild) { Q_UNUSED(asMdiChild); }
    // Makes a work window a maximised MDI child of the main window; false when there is none (or
    // a modal window is up), the window then stays a window of its own.
    virtual bool SetAsMdiChild(QWidget *form) { Q_UNUSED(form); return false; }
    // The message window "通讯状态" floating below a control (280 x 300, on top, not activated).
    virtual bool ShowCommInfoBelow(QWidget *control) { Q_UNUSED(control); return false; }
    // Refresh of menus, tool bar and status bar after MDI children or the account set changed.
    virtual void MdiChildChanged() {}

    // Pop-up notice at the bottom right for ms milliseconds, from any thread; an empty title shows
    // "消息窗口提示".
    virtual void ShowTrayMsgHint(const QString &title, const QString &text, int ms)
    {
        Q_UNUSED(title); Q_UNUSED(text); Q_UNUSED(ms);
    }
    // The shared balloon hint pointing at a control (the work area's centre for null).
    virtual void ShowBalloonHint(QWidget *control, const QString &title, const QString &text, bool beep)
    {
        Q_UNUSED(control); Q_UNUSED(title); Q_UNUSED(text); Q_UNUSED(beep);
    }
    // The shared on-demand hint (a rounded markup hint) at a screen point until HideManualHint;
    // false when the shell has none.
    virtual bool ShowManualHint(const QString &text, const QPoint &point)
    {
        Q_UNUSED(text); Q_UNUSED(point);
        return false;
    }
    virtual void HideManualHint() {}
    // The program's hint for a widget at a screen point, as its tool tip would show; false when the
    // shell has none.
    virtual bool ShowHint(QWidget *widget, const QPoint &point, const QString &text)
    {
        Q_UNUSED(widget); Q_UNUSED(point); Q_UNUSED(text);
        return false;
    }
};

ShellServices &shellServices();
void installShellServices(ShellServices *services);  // not owned; null restores the default

} // namespace wdorn
