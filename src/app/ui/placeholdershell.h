#pragma once
// Shell services used until the real shell is built in: a plain main window with the edition's
// title, shown when the event loop starts and raised when a second start asks for it.
#include "app/shellservices.h"

#include <QPointer>

class QMainWindow;

namespace wdorn {

class PlaceholderShellServices : public ShellServices {
public:
    ~PlaceholderShellServices() override;
    void CreateMainWindow() override;
    QWidget *MainWindow() const override;
    void ShowMainWindow() override;
    void RaiseMainWindow() override;
    void DestroyMainWindow() override;

private:
    QPointer<QMainWindow> m_window;
};

} // namespace wdorn
