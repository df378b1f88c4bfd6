// The main routine of wdorn.
//
// Before the start-up: the Qt application object, the language (its translation is installed
// before any window exists), the message boxes, and the services and start-up hooks of the
// subsystems. Each subsystem installs its services here as it is built in.
#include "app/adminservices.h"
#include "app/startup.h"
#include "app/traceinfo.h"
#include "app/ui/connectionsettingsdialog.h"
#include "app/ui/vlapplication.h"
#include "app/vllanguage.h"
#include "app/vlqorvappmgr.h"
#include "db/dbaccount.h"
#include "db/dbintegrity.h"
#include "db/dmconnect.h"
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/lptiorecv.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/ui/frmdatarecvandforwardopt.h"
#include "admin/loginuser.h"
#include "admin/ui/frmczyopts.h"
#include "admin/ui/frmmodifypassword.h"
#include "admin/ui/operatorservices.h"
#include "admin/usergroup.h"
#include "billing/dmodulesets.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billing/ui/frmsoftclient.h"
#include "billing/ui/frmyingyetingdianhua.h"
#include "billing/ui/frmyouhuishezhi.h"
#include "billing/ui/frmzhanghao.h"
#include "platform/qttranslations.h"
#include "hotel/ui/frmyythuafeitongji.h"
#include "hotel/ui/frmyytliushuihaochaxun.h"
#include "platform/folders.h"
#include "platform/stopsignals.h"
#include "platform/ui/messageboxwidgets.h"
#include "reports/reportcontext.h"
#include "ui/billingformhooks.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "reports/ui/frmhuadanguanli.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/hdreportservices.h"
#include "reports/ui/frmzhanghaotongji.h"
#include "ui/commanddispatcher.h"
#include "ui/dornshell.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"
#include "ui/vlmdichildmgr.h"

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

    hooks.createConnectionModule = [] {
        const bool unclean = BeginRunMarker();
        new TdmConnect(QCoreApplication::instance());
        // After a run that did not end cleanly the database file gets a quick check before use.
        if (unclean)
            CheckDatabaseIntegrity();
    };
    hooks.currentDatabaseName = [] { return CurrentDbAccount.DataBaseName; };
    hooks.shutdown = [previous = hooks.shutdown] {
        if (previous)
            previous();
        delete dmConnect;
        EndRunMarker();
    };
}

// Operators: the login step and the catalogue of rights.
void installOperators()
{
    static OperatorServices operators;
    installAdminServices(&operators);
    SetMainMenuRightsProvider([] {
        QList<TRightsItem> items;
        for (const RightsCatalogueRow &row : MainMenuRightsCatalogue())
            items.append(TRightsItem{row.name, row.caption, row.group});
        return items;
    });
}

// What the report layouts print of the organisation, the operator and the server clock.
void installReports()
{
    ReportContext context;
    context.footerText = [] {
        TSoftClient client;
        client.Load();
        return client.GetFooterText();
    };
    context.reportOperator = [] { return LoginUser().GetReportOperator(); };
    context.serverDateTime = [] {
        return dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();
    };
    context.hasRunOpt = [](int option) { return vlApp && vlApp->HasRunOpt(option); };
    installReportContext(context);
}

// The main menu's commands whose windows are built: each opens its window with the main window
// as owner.
void installCommandWindows()
{
    RegisterCommandWindow(QStringLiteral("NModifyPassword"), [](QWidget *main) { ShowModifyPassword(main); });
    RegisterCommandWindow(QStringLiteral("NSoftClient"), [](QWidget *main) { ShowSoftClientDialog(main); });
    InstallBillingFormServices();
    RegisterCommandWindow(QStringLiteral("NFeiLvGuanLi"), [](QWidget *main) { ShowSheZhiFeiLv(main); });
    RegisterCommandWindow(QStringLiteral("NHuaDanXiShu"), [](QWidget *main) { ShowYouHuiSheZhiDialog(main); });
    RegisterCommandWindow(QStringLiteral("NPhoneAccount"), [](QWidget *main) { ShowPhoneAccountDialog(main); });
    RegisterCommandWindow(QStringLiteral("NYongHuSheZhi"), [](QWidget *main) { ShowJiXiangPeiZhi(main); });
    RegisterCommandWindow(QStringLiteral("N22"), [](QWidget *main) { ShowYingYeTingDianHua(main); });
    RegisterCommandWindow(QStringLiteral("N41"), [](QWidget *main) { ShowYYTliushuihaochaxun(main); });
    RegisterCommandWindow(QStringLiteral("N48"), [](QWidget *main) { ShowYYTHuaFeiTongJi(main); });
    // Query, statistics and record-manager windows: a new maximised work window per command.
    RegisterCommandWindow(QStringLiteral("NChaXunHuaDan"), [](QWidget *main) { SetAsMDIChildForm(new TfrmChaXunHuaDan(main)); });
    RegisterCommandWindow(QStringLiteral("NHuaFeiTongJi"), [](QWidget *main) { SetAsMDIChildForm(new TfrmHuaFeiTongJi(main)); });
    RegisterCommandWindow(QStringLiteral("NHuaDanGuanLi"), [](QWidget *main) { SetAsMDIChildForm(new TfrmHuaDanGuanLi(main)); });
    RegisterCommandWindow(QStringLiteral("NFenZuChaXun"), [](QWidget *main) { SetAsMDIChildForm(new TfrmFenZuChaXun(main)); });
    RegisterCommandWindow(QStringLiteral("NZhangHaoTongJi"), [](QWidget *main) {
        auto *form = new TfrmZhangHaoTongJi(main);
        form->setAttribute(Qt::WA_DeleteOnClose);
        SetAsMDIChildForm(form);
    });
    static HdReportServices reports;
    installReportServices(&reports);
    RegisterCommandWindow(QStringLiteral("NOperatorSet"), [](QWidget *main) { ShowOperatorSettings(main); });
}

} // namespace

int main(int argc, char *argv[])
{
    VlApplication app(argc, argv);
    folders::RestrictNewFilesToOwner();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("wdorn"));
    // "--set-admin-password": sets the built-in administrator's initial password and ends.
    if (const int rc = HandleAdminPasswordOption(QCoreApplication::arguments()); rc >= 0)
        return rc;
    InitLanguageModule();
    InstallQtTranslations();
    QtMessageBoxes::installDefault();

    ShellInstallation shell;
    installOperators();
    installReports();
    installCommandWindows();
    InstallAcquisitionPipeline();
    RegisterLinkWorkers();
    RegisterPbxHdFileThreadStarter();
    RegisterLptIoRecvStarter();
    InstallDataRecvAndForwardOpt();
    // SIGTERM and SIGINT stop the workers as the exit command does, then end the program.
    InstallStopSignals([] {
        StopAllThreads();
        // exit, not quit: quit asks the windows to close, and the main window's close box only
        // minimises it.
        QCoreApplication::exit(0);
    });

    vlAppMgr.SetShowWindowHandler([] { shellServices().RaiseMainWindow(); });
    SetConnectionSettingsOpener([] { return ShowConnectionSettings(shellServices().MainWindow()); });

    StartupHooks hooks = MakeDefaultStartupHooks();
    installDatabase(hooks);
    const int result = RunMainRoutine(vlAppMgr, hooks);

    vlAppMgr.SetShowWindowHandler({});
    SetConnectionSettingsOpener({});
    vlAppMgr.ReleaseSingleInstance();
    installReportContext({});
    installReportServices(nullptr);
    installAdminServices(nullptr);
    return result;
}
