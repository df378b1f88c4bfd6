/*
 * Catches exceptions thrown while an event is handled and hands them to vlApp for display, since
 * they must not travel through Qt's event loop.
 */
#include "app/ui/vlapplication.h"

#include "app/vlappbase.h"

namespace wdorn {

VlApplication::VlApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool VlApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (vlApp)
            vlApp->ShowAppException(e);
        else
            qWarning("Prompt: %s", e.what());
    } catch (...) {
        if (vlApp)
            vlApp->ShowAppException(QStringLiteral("Unknown exception."));
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

} // namespace wdorn
