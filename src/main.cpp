// The main routine of wdorn: Qt's application object, then the program's composition and start
// (ui/programcomposition.h).
#include "admin/loginuser.h"
#include "app/ui/vlapplication.h"
#include "platform/folders.h"
#include "ui/programcomposition.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    wdorn::VlApplication app(argc, argv);
    wdorn::folders::RestrictNewFilesToOwner();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("wdorn"));
    // "--set-admin-password": sets the built-in administrator's initial password and ends.
    if (const int rc = wdorn::HandleAdminPasswordOption(QCoreApplication::arguments()); rc >= 0)
        return rc;
    return wdorn::RunProgram();
}
