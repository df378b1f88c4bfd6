#pragma once
// The Qt application object of wdorn: an exception that escapes an event handler is shown in the
// application's exception box ("Prompt", top-most warning) instead of ending the program.
#include <QApplication>

namespace wdorn {

class VlApplication : public QApplication {
public:
    VlApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace wdorn
