/*
 * Manages one plain main window on behalf of the shell. The window is held through a QPointer that
 * turns null when it is deleted, so the methods can tell whether it exists, and it may be created
 * again after being destroyed.
 */
#include "app/ui/placeholdershell.h"

#include "app/traceinfo.h"
#include "app/vlappbase.h"

#include <QLabel>
#include <QMainWindow>

namespace wdorn {

PlaceholderShellServices::~PlaceholderShellServices()
{
    DestroyMainWindow();
}

void PlaceholderShellServices::CreateMainWindow()
{
    if (m_window)
        return;
    m_window = new QMainWindow();
    m_window->setObjectName(QStringLiteral("TfrmDornMain"));
    m_window->setWindowTitle(vlApp ? vlApp->GetTitle() : QString());
    auto *label = new QLabel(m_window->windowTitle(), m_window);
    label->setAlignment(Qt::AlignCenter);
    m_window->setCentralWidget(label);
    m_window->setMinimumSize(750, 480);
    m_window->resize(1024, 700);
    // Comes after the caption is set, because the trace object reads it at once. As a child it
    // writes the leaving line when the window is deleted.
    CreateTraceInfo(m_window);
}

QWidget *PlaceholderShellServices::MainWindow() const
{
    return m_window;
}

void PlaceholderShellServices::ShowMainWindow()
{
    if (m_window)
        m_window->show();
}

void PlaceholderShellServices::RaiseMainWindow()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();  // a compositor may refuse the focus
}

void PlaceholderShellServices::DestroyMainWindow()
{
    delete m_window.data();
}

} // namespace wdorn
