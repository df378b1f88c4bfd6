// The main routine of wdorn.
//
// Before the start-up: the Qt application object, the language (its translation is installed
// before any window exists), the message boxes and the services of the subsystems. Each subsystem
// installs its services and start-up hooks here as it is built in.
#include "app/startup.h"
#include "app/ui/placeholdershell.h"
#include "app/ui/vlapplication.h"
#include "app/vllanguage.h"
#include "app/vlqorvappmgr.h"
#include "platform/ui/messageboxwidgets.h"


int main(int argc, char *argv[])
{
    using namespace wdorn;

    VlApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("wdorn"));
    InitLanguageModule();
    QtMessageBoxes::installDefault();

    // Until the user-interface shell is built in: a plain main window.
    PlaceholderShellServices placeholderShell;
    installShellServices(&placeholderShell);

    vlAppMgr.SetShowWindowHandler([] { shellServices().RaiseMainWindow(); });

    StartupHooks hooks = MakeDefaultStartupHooks();
    const int result = RunMainRoutine(vlAppMgr, hooks);

    vlAppMgr.SetShowWindowHandler({});
    vlAppMgr.ReleaseSingleInstance();
    installShellServices(nullptr);
    return result;
}
