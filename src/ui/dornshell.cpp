/*
 * Connects the service interface used by the rest of the program to the concrete windows, mostly
 * by forwarding to free functions. The main window is held by a guarded pointer, so calls that
 * need it do nothing before it is created or after it is gone. ShellInstallation registers the
 * service object together with the hint and help-key hooks, and its destructor takes them down in
 * reverse.
 */
#include "ui/dornshell.h"

#include "app/vlappbase.h"
#include "platform/mainthread.h"
#include "reports/ui/pfrmpreview.h"
#include "ui/dmimagelist.h"
#include "ui/frmcontrolpanel.h"
#include "ui/frmcomminfo.h"
#include "app/ui/vlcontrolsfunc.h"
#include "ui/frmdornmain.h"
#include "ui/frmhuadanliushui.h"
#include "ui/frmstartwindow.h"
#include "ui/frmtraymsghint.h"
#include "ui/vlballoonhint.h"
#include "ui/vlhintwindow.h"
#include "ui/vltimedhint.h"
#include "ui/windowhelp.h"
#include "ui/vlmdichildmgr.h"

#include <QApplication>
#include <QMdiArea>

namespace wdorn {

DornShellServices::DornShellServices()
{
    setPreviewMdiHost([](QWidget *preview) {
        // False tells the preview code that the window was not taken as an MDI child, either
        // because there is no host or because a modal form is open.
        if (!MdiHost() || IsAnyFormModal())
            return false;
        SetAsMDIChildForm(preview);
        return true;
    });
}

DornShellServices::~DornShellServices()
{
    // Withdrawn before the main window goes, so no preview is handed to a host that is being
    // destroyed.
    setPreviewMdiHost({});
    DestroyMainWindow();
}

void DornShellServices::ShowStartWindow()
{
    // The namespace qualifier picks the free function; without it the method would call itself
    // without end. The other same-named wrappers rely on this too.
    wdorn::ShowStartWindow();
}

void DornShellServices::FreeStartWindow()
{
    wdorn::FreeStartWindow();
}

void DornShellServices::CreateImageListModule()
{
    wdorn::CreateImageListModule();
}

void DornShellServices::DestroyImageListModule()
{
    wdorn::DestroyImageListModule();
}

QPixmap DornShellServices::MenuImage16(int index) const
{
    return dmImageList().ImageListMenu16().pixmap(index);
}

void DornShellServices::CreateMainWindow()
{
    if (m_main)
        return;
    // Makes the pictures ready before the main window's constructor runs; does nothing if the
    // start-up has already made them.
    wdorn::CreateImageListModule();
    m_main = new TfrmDornMain();
}

QWidget *DornShellServices::MainWindow() const
{
    return m_main;
}

void DornShellServices::ShowMainWindow()
{
    if (m_main)
        m_main->showMaximized();
}

void DornShellServices::RaiseMainWindow()
{
    if (m_main)
        m_main->RestoreFromTray();
}

void DornShellServices::DestroyMainWindow()
{
    // The guarded pointer turns null here, so a second call does nothing and CreateMainWindow()
    // can build a new window.
    delete m_main.data();
}

void DornShellServices::ShowControlPanel()
{
    if (!m_main)
        return;
    // An opener registered under this command name takes precedence over the direct call.
    if (CommandWindowOpener open = FindCommandWindow(QStringLiteral("NCtrlPanel")))
        open(m_main);
    else
        wdorn::ShowControlPanel(m_main);
}

void DornShellServices::ShowHuaDanLiuShui(bool asMdiChild)
{
    wdorn::ShowHuaDanLiuShui(m_main, asMdiChild);
}

bool DornShellServices::SetAsMdiChild(QWidget *form)
{
    if (!MdiHost() || IsAnyFormModal())
        return false;
    SetAsMDIChildForm(form);
    return true;
}

bool DornShellServices::ShowCommInfoBelow(QWidget *control)
{
    TfrmCommInfo *info = EnsureCommInfoForm();
    info->hide();
    info->PanelTitle()->hide();
    // The form may be sitting inside another window, so it is detached and turned into a floating
    // tool window. It is shown without activation to leave the keyboard focus where it was.
    info->setParent(nullptr);
    info->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    info->setAttribute(Qt::WA_ShowWithoutActivating);
    info->resize(280, 300);
    if (control) {
        const QRect anchor(control->mapToGlobal(QPoint(0, 0)), control->size());
        // bottomLeft() is still inside the control: for one at y 100 with height 20 it gives 119,
        // and the added pixel puts the form at 120. Without a control the form is not positioned
        // here.
        QPoint at = anchor.bottomLeft() + QPoint(0, 1);
        PlaceFormInWorkArea(info, at, anchor);
    }
    info->show();
    info->ScrollToBottom();
    return true;
}

void DornShellServices::MdiChildChanged()
{
    if (m_main)
        m_main->MdiChildChanged();
}

void DornShellServices::ShowTrayMsgHint(const QString &title, const QString &text, int ms)
{
    wdorn::ShowTrayMsgHint(title, text, ms);
}

void DornShellServices::ShowBalloonHint(QWidget *control, const QString &title, const QString &text, bool beep)
{
    TvlBalloonHint::instance().ShowAtControl(control, title, text, beep);
}

bool DornShellServices::ShowManualHint(const QString &text, const QPoint &point)
{
    if (!qApp)
        return false;
    // Made at the first hint and then reused, so the shape is set only once.
    if (!m_manualHint) {
        m_manualHint = std::make_unique<TvlManualHintWnd>();
        m_manualHint->SetHintShape(2);
    }
    m_manualHint->ShowHintAt(text, point.x(), point.y());
    return true;
}

void DornShellServices::HideManualHint()
{
    if (m_manualHint)
        m_manualHint->HideHint();
}

bool DornShellServices::ShowHint(QWidget *widget, const QPoint &point, const QString &text)
{
    // False tells the caller that no hint window exists and nothing was shown.
    if (!ApplicationHintWindow())
        return false;
    ShowApplicationHint(widget, point, text);
    return true;
}

void DornShellServices::PostHdgsStatus(const QString &text)
{
    // The text is copied into the task, and the window is looked up only when the task runs on the
    // main thread; if it is gone by then, the status is dropped.
    postToMain([text] {
        if (TfrmDornMain *m = TfrmDornMain::instance())
            m->SetHdgsStatus(text);
    });
}

ShellInstallation::ShellInstallation()
{
    installShellServices(&m_services);
    InstallApplicationHints();
    InstallHelpKey();
}

ShellInstallation::~ShellInstallation()
{
    RemoveHelpKey();
    RemoveApplicationHints();
    // The registration is cleared while m_services is still alive; that member is destroyed after
    // this body and takes the main window with it. The application object must therefore outlive
    // this one.
    installShellServices(nullptr);
}

} // namespace wdorn
