// The main routine of wdorn.
//
// Before the start-up: the Qt application object, the language (its translation is installed
// before any window exists), the message boxes, and the services and start-up hooks of the
// subsystems. Each subsystem installs its services here as it is built in.
#include "app/adminservices.h"
#include "app/startup.h"
#include "app/traceinfo.h"
#include "app/ui/connectionsettingsdialog.h"
#include "app/ui/placeholdershell.h"
#include "app/ui/vlapplication.h"
#include "app/vllanguage.h"
#include "app/vlqorvappmgr.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "platform/ui/messageboxwidgets.h"

namespace {

using namespace wdorn;

// The connection data module and the database preparation.
void installDatabase(StartupHooks &hooks)
{
    TdmConnectServices &dm = dmConnectServices();
    dm.hasRunOpt = [](int opt) { return vlApp && vlApp->HasRunOpt(opt); };
    dm.startBackupService = [](TdmConnect *) { adminServices().StartBackupService(); };
    dm.stopBackupService = [] { adminServices().StopBackupService(); };
    dm.setupDbObjects = [](const QString &database) { vlAppMgr.SetupDbObjects(database, false); };
    dm.createTraceInfo = [](QObject *module) {
        module->setProperty(kTraceKindProperty, QStringLiteral("dataModule"));
        CreateTraceInfo(module);
    };

    DbPreparationHooks prep;
    prep.connectionModuleExists = [] { return dmConnect != nullptr; };
    prep.createMissingTables = [](const QString &database) { dmConnect->CreateMissingTables(database); };
    prep.triggerExists = [](const QString &database, const QString &trigger) {
        return TriggerExists(database, trigger);
    };
    prep.runTriggerScript = [](const QString &table) { dmConnect->RunTriggerScript(table); };
    prep.createStoredProcIfMissing = [](const QString &database, const QString &proc) {
        dmConnect->CreateStoredProcIfMissing(database, proc);
    };
    SetDbPreparationHooks(prep);

    // The operator column of the log names an operator only while the connection module exists.
    TTraceInfo::SetOperatorSource([] { return dmConnect ? adminServices().LoginUserName() : QString(); });

    hooks.createConnectionModule = [] { new TdmConnect(QCoreApplication::instance()); };
    hooks.currentDatabaseName = [] { return CurrentDbAccount.DataBaseName; };
    hooks.shutdown = [previous = hooks.shutdown] {
        if (previous)
            previous();
        delete dmConnect;
    };
}

} // namespace

int main(int argc, char *argv[])
{
    VlApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("wdorn"));
    InitLanguageModule();
    QtMessageBoxes::installDefault();

    // Until the user-interface shell is built in: a plain main window.
    PlaceholderShellServices placeholderShell;
    installShellServices(&placeholderShell);

    vlAppMgr.SetShowWindowHandler([] { shellServices().RaiseMainWindow(); });
    SetConnectionSettingsOpener([] { return ShowConnectionSettings(shellServices().MainWindow()); });

    StartupHooks hooks = MakeDefaultStartupHooks();
    installDatabase(hooks);
    const int result = RunMainRoutine(vlAppMgr, hooks);

    vlAppMgr.SetShowWindowHandler({});
    SetConnectionSettingsOpener({});
    vlAppMgr.ReleaseSingleInstance();
    installShellServices(nullptr);
    return result;
}
