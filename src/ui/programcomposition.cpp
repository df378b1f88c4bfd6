/*
 * Connects the subsystems at run time: lower layers call upwards through service pointers and
 * callbacks that are handed to them here. The constructor creates the service objects in Parts,
 * installs their addresses, then registers callbacks, command windows and worker starters. The
 * destructor takes the pointers and callbacks back before it frees Parts, so nothing keeps an
 * address into it. RunProgram holds one composition on the stack around the whole main routine.
 */
#include "ui/programcomposition.h"

#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/lptiorecv.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/ui/frmdatarecvandforwardopt.h"
#include "admin/loginuser.h"
#include "admin/ui/frmdatabackup.h"
#include "admin/ui/frmdatarestore.h"
#include "admin/ui/frmdbaccountmgr.h"
#include "admin/ui/progresswindowsink.h"
#include "admin/ui/frmczyopts.h"
#include "admin/ui/frmmodifypassword.h"
#include "admin/ui/operatorservices.h"
#include "admin/usergroup.h"
#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "app/ui/connectionsettingsdialog.h"
#include "app/vllanguage.h"
#include "billing/dmodulesets.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billing/ui/frmsoftclient.h"
#include "billing/ui/frmyingyetingdianhua.h"
#include "billing/ui/frmyouhuishezhi.h"
#include "billing/ui/frmzhanghao.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "hotel/fangtaicolor.h"
#include "hotel/hotelservicesimpl.h"
#include "formats/ui/frmhuadangeshi.h"
#include "hotel/ui/frmfangtaitu.h"
#include "hotel/ui/frmyythuafeitongji.h"
#include "hotel/ui/frmjiankong.h"
#include "hotel/ui/frmyytliushuihaochaxun.h"
#include "acquisition/commnotify.h"
#include "platform/busfault.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/qttranslations.h"
#include "platform/stopsignals.h"
#include "platform/ui/messageboxwidgets.h"
#include "reports/reportcontext.h"
#include "reports/yuejiesuan.h"
#include "acquisition/yuetongji.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "reports/ui/frmhuadanguanli.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmyuejiesuan.h"
#include "reports/ui/frmyuetongjimanage.h"
#include "reports/ui/frmzhanghaotongji.h"
#include "reports/ui/hdreportservices.h"
#include "start/startup.h"
#include "start/vlqorvappmgr.h"
#include "ui/billingformhooks.h"
#include "ui/dmimagelist.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"
#include "ui/vlmdichildmgr.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

namespace wdorn {

namespace {

// False when there is no application object or only a plain QCoreApplication, because the cast
// then gives null; the thread is compared only after that.
bool onGuiThread()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the database layer reaches above itself.
class ProgramDbServices final : public DbServices {
public:
    // Also answers before vlApp exists, with false.
    bool HasRunOpt(int option) const override { return vlApp && vlApp->HasRunOpt(option); }
    void StartBackupService() override { adminServices().StartBackupService(); }
    void StopBackupService() override { adminServices().StopBackupService(); }
    void SetupDbObjects(const QString &database, bool createMissingTables) override
    {
        vlAppMgr.SetupDbObjects(database, createMissingTables);
    }
    void CreateTraceInfo(QObject *module) override { CreateDataModuleTraceInfo(module); }
    // Qt keeps override cursors on a stack, so each BeginWait on the GUI thread needs one EndWait
    // on that thread; otherwise the wait cursor stays or another caller's cursor is popped. Calls
    // from other threads do nothing, as the cursor may only be changed on the GUI thread.
    void BeginWait() override
    {
        if (onGuiThread())
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void EndWait() override
    {
        if (onGuiThread())
            QApplication::restoreOverrideCursor();
    }
    bool RestoreAllTables(const QString &dataFolder) override { return adminServices().RestoreAllTables(dataFolder); }
    void MdiChildChanged() override { shellServices().MdiChildChanged(); }
};

// What the report layouts print of the organisation, the operator and the server clock.
ReportContext programReportContext()
{
    ReportContext context;
    context.footerText = [] {
        // A fresh object is loaded for each call, so the footer follows changes to the stored
        // data.
        TSoftClient client;
        client.Load();
        return client.GetFooterText();
    };
    context.reportOperator = [] { return LoginUser().GetReportOperator(); };
    context.serverDateTime = [] {
        // Falls back to this computer's clock while there is no connection module.
        return dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();
    };
    context.hasRunOpt = [](int option) { return vlApp && vlApp->HasRunOpt(option); };
    return context;
}

// The main menu's commands whose windows are built: each opens its window with the main window as
// owner.
const QList<QPair<QString, CommandWindowOpener>> &commandWindows()
{
    static const QList<QPair<QString, CommandWindowOpener>> windows = {
        {QStringLiteral("NModifyPassword"), [](QWidget *main) { ShowModifyPassword(main); }},
        {QStringLiteral("NOperatorSet"), [](QWidget *main) { ShowOperatorSettings(main); }},
        {QStringLiteral("NBackupData"), [](QWidget *main) { ShowDataBackup(main); }},
        {QStringLiteral("NRestoreData"), [](QWidget *main) { ShowDataRestore(main); }},
        {QStringLiteral("NAccountManage"), [](QWidget *main) { ShowDBAccountMgr(main, true); }},
        {QStringLiteral("NSoftClient"), [](QWidget *main) { ShowSoftClientDialog(main); }},
        {QStringLiteral("NHdgsSet"), [](QWidget *main) { ShowHuaDanGeShiForm(main, true); }},
        {QStringLiteral("NFeiLvGuanLi"), [](QWidget *main) { ShowSheZhiFeiLv(main); }},
        {QStringLiteral("NHuaDanXiShu"), [](QWidget *main) { ShowYouHuiSheZhiDialog(main); }},
        {QStringLiteral("NPhoneAccount"), [](QWidget *main) { ShowPhoneAccountDialog(main); }},
        {QStringLiteral("NYongHuSheZhi"), [](QWidget *main) { ShowJiXiangPeiZhi(main); }},
        {QStringLiteral("N22"), [](QWidget *main) { ShowYingYeTingDianHua(main); }},
        {QStringLiteral("N41"), [](QWidget *main) { ShowYYTliushuihaochaxun(main); }},
        {QStringLiteral("N48"), [](QWidget *main) { ShowYYTHuaFeiTongJi(main); }},
        {QStringLiteral("NFangTaiTu"), [](QWidget *main) { ShowFangTaiTu(main); }},
        {QStringLiteral("NDialMonitor"), [](QWidget *main) { ShowDialMonitor(main); }},
        // Query, statistics and record-manager windows: a new maximised work window per command.
        {QStringLiteral("NChaXunHuaDan"), [](QWidget *main) { SetAsMDIChildForm(new TfrmChaXunHuaDan(main)); }},
        {QStringLiteral("NHuaFeiTongJi"), [](QWidget *main) { SetAsMDIChildForm(new TfrmHuaFeiTongJi(main)); }},
        {QStringLiteral("NHuaDanGuanLi"), [](QWidget *main) { SetAsMDIChildForm(new TfrmHuaDanGuanLi(main)); }},
        {QStringLiteral("NFenZuChaXun"), [](QWidget *main) { SetAsMDIChildForm(new TfrmFenZuChaXun(main)); }},
        {QStringLiteral("NYueTongJi"), [](QWidget *main) { ShowYueJieSuanForm(main); }},
        {QStringLiteral("NYueTongJiManage"), [](QWidget *main) { ShowYueTongJiManageForm(main); }},
        {QStringLiteral("NZhangHaoTongJi"),
         [](QWidget *main) {
             auto *form = new TfrmZhangHaoTongJi(main);
             // Closing the form then deletes it; by default Qt only hides a closed widget, and
             // each run of this command creates a new one.
             form->setAttribute(Qt::WA_DeleteOnClose);
             SetAsMDIChildForm(form);
         }},
    };
    return windows;
}

} // namespace

// Owns the service objects for the life of the composition. The install calls pass on plain
// addresses of operators, reports and db, so these must outlive their installation.
struct ProgramComposition::Parts {
    ShellInstallation shell;
    OperatorServices operators;
    HdReportServices reports;
    ProgramDbServices db;
};

ProgramComposition::ProgramComposition()
{
    // The language first: every window made later takes its texts from it.
    InitLanguageModule();
    InstallQtTranslations();
    if (!MessageBoxes::installed())
        QtMessageBoxes::installDefault();

    // Must come before the install calls below, which take addresses of its members.
    m_parts = std::make_unique<Parts>();
    installDbServices(&m_parts->db);
    installAdminServices(&m_parts->operators);
    // The operator column of the log names an operator only while the connection module exists.
    TTraceInfo::SetOperatorSource([] { return dmConnect ? adminServices().LoginUserName() : QString(); });
    // The catalogue is read anew at each request. The order changes on the way: a row declares
    // group, name, caption, while TRightsItem is filled with name, caption, group. Position and
    // default grant are not passed on.
    SetMainMenuRightsProvider([] {
        QList<TRightsItem> items;
        for (const RightsCatalogueRow &row : MainMenuRightsCatalogue())
            items.append(TRightsItem{row.name, row.caption, row.group});
        return items;
    });
    installReportContext(programReportContext());
    installReportServices(&m_parts->reports);
    InstallBillingFormServices();
    SetProgressSinkFactory(CreateProgressWindowSink);
    // Only the openers are stored here; a window is created when its command runs.
    for (const auto &[name, opener] : commandWindows())
        RegisterCommandWindow(name, opener);

    InstallAcquisitionPipeline();
    // The monthly-statistics runner's jobs settle through the one shared settlement.
    SetSettlePhoneMonth([](const TPhoneUser &user, int year, int month) { SettlePhoneMonth(user, year, month); });
    // Statistics jobs reach the settlement through these two callbacks, so the acquisition code
    // needs no direct call into the reports code.
    SetSettleUsersMonth([](const QList<TPhoneUser> &users, int year, int month,
                           const std::function<void(int, int)> &progress) { SettleUsersMonth(users, year, month, progress); });
    InstallHotel();
    // Room glyphs come from the 16-pixel menu image list, looked up at each call, so an index
    // means the same picture in both places.
    SetRoomGlyphSource([](int index) { return dmImageList().ImageListMenu16().pixmap(index).toImage(); });
    RegisterLinkWorkers();
    RegisterPbxHdFileThreadStarter();
    RegisterLptIoRecvStarter();
    InstallDataRecvAndForwardOpt();
    // SIGTERM and SIGINT stop the workers as the exit command does, then end the event loop (exit,
    // not quit: quit asks the windows to close, and the main window's close box only minimises).
    InstallStopSignals([] {
        StopAllThreads();
        QCoreApplication::exit(0);
    });

    // A bus error (a mapped database file that cannot be written) leaves a note for the next start.
    const QString busNote = folders::programPath(QStringLiteral("data/BusFault.txt"));
    // The previous run's note is fetched before InstallBusFaultNote below is given the same path
    // for this run. An empty result means there is nothing to report.
    if (const QString note = TakeBusFaultNote(busNote); !note.isEmpty())
        QTimer::singleShot(0, [note] {
            const QString text = QStringLiteral("上次运行异常终止：") + note;
            PostCommInfo(text, 0x00FFFF);
            // Looked up when the timer fires, not when it is set; without message boxes the text
            // still goes to PostCommInfo.
            if (MessageBoxes *boxes = MessageBoxes::instance())
                boxes->show(MessageBoxes::Warning, QStringLiteral("提示"), text, MessageBoxes::Ok, MessageBoxes::Ok);
        });
    InstallBusFaultNote(busNote);

    // This handler and the next one ask shellServices() at the time of the call, so they hold no
    // window pointer that could go stale.
    vlAppMgr.SetShowWindowHandler([] { shellServices().RaiseMainWindow(); });
    SetConnectionSettingsOpener([] { return ShowConnectionSettings(shellServices().MainWindow()); });
}

// Callbacks and pointers are cleared first and Parts is freed last. A service added to Parts has
// to be uninstalled here before the reset, or its user would keep a dangling pointer.
ProgramComposition::~ProgramComposition()
{
    SetRoomGlyphSource({});
    InstallStopSignals({});
    SetSettlePhoneMonth({});
    SetSettleUsersMonth({});
    SetConnectionSettingsOpener({});
    vlAppMgr.SetShowWindowHandler({});
    vlAppMgr.ReleaseSingleInstance();
    // An empty opener replaces each one the constructor registered.
    for (const auto &entry : commandWindows())
        RegisterCommandWindow(entry.first, {});
    SetProgressSinkFactory({});
    installReportServices(nullptr);
    installReportContext({});
    SetMainMenuRightsProvider({});
    // This callback calls adminServices(), so it goes before the admin services are uninstalled.
    TTraceInfo::SetOperatorSource({});
    installAdminServices(nullptr);
    installDbServices(nullptr);
    // Safe to free only now, after the three installed addresses have been replaced by null.
    m_parts.reset();
}

int RunProgram()
{
    // A local, so its destructor runs after RunMainRoutine has returned or thrown, while the
    // application object of the caller still exists.
    ProgramComposition composition;
    return RunMainRoutine(vlAppMgr, MakeDefaultStartupHooks());
}

} // namespace wdorn
