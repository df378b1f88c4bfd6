/*
 * Drives the program from start to exit as a fixed sequence of replaceable hooks.
 * MakeDefaultStartupHooks binds the hooks to the real modules and services, and RunMainRoutine
 * calls them in order. An outer handler covers the start-up lock, the run options and the
 * single-instance check; an inner one covers everything from the first hook after those checks to
 * the event loop. Once the inner part has been entered, the shutdown hook follows whether it
 * succeeded or threw.
 */
#include "start/startup.h"

#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/hotelservices.h"
#include "app/shellservices.h"
#include "app/traceinfo.h"
#include "billing/dmodule.h"
#include "db/dbaccount.h"
#include "db/dbintegrity.h"
#include "db/dmconnect.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"
#include "start/vlqorvappmgr.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace wdorn {

namespace {

// An unset hook is skipped and yields the default value of its return type: false for a bool hook,
// an empty string for a QString hook. An unset showLoginDialog therefore counts as not logged in,
// and an unset checkRunAsAdmin lets the start go on.
template <class Fn, class... Args>
auto callIf(const Fn &fn, Args &&...args)
{
    using R = decltype(fn(std::forward<Args>(args)...));
    if constexpr (std::is_void_v<R>) {
        if (fn)
            fn(std::forward<Args>(args)...);
    } else {
        return fn ? fn(std::forward<Args>(args)...) : R();
    }
}

} // namespace

// The offer is made only when the application reports the need; its answer then decides whether
// RunMainRoutine skips the whole inner part.
bool CheckRunAsAdmin(TvlApp &app)
{
    if (!app.NeedsRunAsAdmin())
        return false;
    return app.OfferRunAsAdmin();
}

void AddConfiguredRunOptions(TvlApp &app)
{
    QString text;
    try {
        text = SettingsStore::hklm().readString(kRunOptionsKey, kRunOptionsValue, QString());
    } catch (const SettingsError &e) {
        // An unreadable setting does not stop the start; the program goes on with the options
        // added so far.
        qWarning("Run options not readable: %s", qPrintable(e.message()));
        return;
    }
    // A run of separators counts as one, and empty parts at either end are dropped: "8, 5;x" gives
    // 8, 5 and x, of which the first two are added and x is logged as ignored.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    for (const QString &token : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int opt = token.toInt(&ok);
        if (ok)
            app.AddRunOpt(opt);
        else
            qWarning("Run option ignored: %s", qPrintable(token));
    }
}

StartupHooks MakeDefaultStartupHooks()
{
    StartupHooks h;
    h.checkRunAsAdmin = [] { return vlApp && CheckRunAsAdmin(*vlApp); };
    // The application title is TvlApp::GetTitle, read where it is shown. It is not made Qt's
    // display name: the X11 platform would append that to every window's caption.
    h.initApplication = [] {};
    h.createAppTraceInfo = [] {
        // The trace object is handed the application instance, so without one this step does
        // nothing.
        if (QCoreApplication *app = QCoreApplication::instance())
            CreateTraceInfo(app);
    };
    h.showStartWindow = [] { shellServices().ShowStartWindow(); };
    h.createConnectionModule = [] {
        // The marker is set before the connection is made and removed as the last act of the
        // shutdown hook. A run that dies in between leaves it behind, and the next start sees that
        // here.
        const bool unclean = BeginRunMarker();
        // The pointer is not kept here; the shutdown hook reaches the module through the global
        // dmConnect.
        new TdmConnect(QCoreApplication::instance());
        // After a run that did not end cleanly the database file gets a quick check before use.
        if (unclean)
            CheckDatabaseIntegrity();
    };
    h.createImageListModule = [] { shellServices().CreateImageListModule(); };
    h.createBillingModule = [] { CreateBillingModule(); };
    h.createGuestRoomModule = [] { hotelServices().CreateGuestRoomModule(); };
    h.createMainWindow = [] { shellServices().CreateMainWindow(); };
    h.currentDatabaseName = [] { return CurrentDbAccount.DataBaseName; };
    h.setupDbObjects = [](const QString &database, bool create) { vlAppMgr.SetupDbObjects(database, create); };
    h.showLoginDialog = [] { return adminServices().ShowLoginDialog(); };
    h.showControlPanel = [] { shellServices().ShowControlPanel(); };
    h.showHuaDanLiuShui = [] { shellServices().ShowHuaDanLiuShui(true); };
    h.startAllThreads = [] { acquisitionServices().StartAllThreads(); };
    h.freeStartWindow = [] { shellServices().FreeStartWindow(); };
    h.showMainWindow = [] { shellServices().ShowMainWindow(); };
    h.runEventLoop = [] { return QCoreApplication::exec(); };
    // Tears down in the reverse order of creation, window first and connection last, so the
    // modules go while the connection still exists. If a step throws, EndRunMarker is not reached
    // and the next start checks the database.
    h.shutdown = [] {
        shellServices().DestroyMainWindow();
        hotelServices().DestroyGuestRoomModule();
        DestroyBillingModule();
        shellServices().DestroyImageListModule();
        // Deleting a null pointer does nothing, so this also suits a start that failed before the
        // connection module existed.
        delete dmConnect;
        EndRunMarker();
    };
    h.showConnectionWarning = [](const QString &text) {
        // Without a message box provider the text goes to the log instead of being lost.
        if (MessageBoxes *boxes = MessageBoxes::instance())
            boxes->show(MessageBoxes::Warning, QCoreApplication::translate("Startup", "提示"), text, MessageBoxes::Ok, MessageBoxes::Ok);
        else
            qWarning("%s", qPrintable(text));
    };
    h.openConnectionSettings = [] { RunSysAdmin(); };
    h.showException = [](const std::exception &e) {
        const QString text = WithDatabaseAdvice(ExceptionMessage(e));
        QString caption = vlApp ? vlApp->GetTitle() : QString();
        if (caption.isEmpty())  // before the edition is set
            caption = QCoreApplication::translate("Startup", "提示");
        if (MessageBoxes *boxes = MessageBoxes::instance())
            boxes->show(MessageBoxes::Warning, caption, text, MessageBoxes::Ok, MessageBoxes::Ok);
        else
            qWarning("%s", qPrintable(text));
    };
    return h;
}

// Only exceptions set the failure flag. A second start, an accepted administrator offer and a
// refused login all return 0.
int RunMainRoutine(TvlApp &app, const StartupHooks &hooks)
{
    bool failed = false;
    app.ReloadFolders();
    try {
        // Taken before the single-instance check, so that two starts at the same moment pass
        // through the check one after the other.
        app.WaitStartupLock();                                        // 1
        app.AddRunOpt(0);                                             // 2
        AddConfiguredRunOptions(app);
        // The && stops at the first reason to end: a second start never reaches the administrator
        // check. In both cases no later hook runs, shutdown included, because nothing has been
        // created yet.
        if (!app.CheckSingleInstance(TvlQORVAppMgr::kMainWindowClass) // 3
            && !callIf(hooks.checkRunAsAdmin)) {                      // 4
            app.SetEditionCode(2);                                    // 5
            SetAppLocaleFormats();                                    // 6
            try {
                callIf(hooks.initApplication);                        // 7
                callIf(hooks.createAppTraceInfo);
                callIf(hooks.showStartWindow);
                callIf(hooks.createConnectionModule);                 // 8
                callIf(hooks.createImageListModule);
                callIf(hooks.createBillingModule);
                callIf(hooks.createGuestRoomModule);
                callIf(hooks.createMainWindow);
                // The name is asked for only now, after the connection module hook has run; true
                // requests the creation of missing tables.
                callIf(hooks.setupDbObjects, callIf(hooks.currentDatabaseName), true);  // 9
                // A refused login is no failure: the splash is still freed, the lock released and
                // shutdown run, but workers, main window and event loop are left out.
                const bool loggedIn = callIf(hooks.showLoginDialog); // 10
                if (loggedIn) {
                    callIf(hooks.showControlPanel);
                    callIf(hooks.showHuaDanLiuShui);
                    callIf(hooks.startAllThreads);
                }
                callIf(hooks.freeStartWindow);                        // 11
                // Released before the event loop, which lasts as long as the program is in use; a
                // later start would otherwise wait on the lock instead of reaching its own
                // single-instance check.
                app.ReleaseStartupLock();                             // 12
                if (loggedIn) {
                    callIf(hooks.showMainWindow);
                    callIf(hooks.runEventLoop);
                }
            } catch (const EConnSqlServer &e) {
                // No outside administration tool: the warning, then the program's own connection
                // settings; the next start reads them again.
                failed = true;
                callIf(hooks.showConnectionWarning, e.message());
                // The handlers beside this one do not catch what is thrown inside it. Without this
                // inner try, an error from the settings window would go to the outer handler and
                // shutdown would be skipped.
                try {
                    callIf(hooks.openConnectionSettings);
                } catch (const std::exception &e2) {
                    callIf(hooks.showException, e2);
                }
            } catch (const std::exception &e) {
                failed = true;
                callIf(hooks.showException, e);
            }
            // Shutdown has its own handler so that its errors are only logged and leave the exit
            // status as the earlier steps set it.
            try {
                callIf(hooks.shutdown);
            } catch (const std::exception &e) {
                qWarning("Shut-down: %s", e.what());
            }
        }
    } catch (const std::exception &e) {
        // Steps 1 to 3: the program folder's lock files.
        failed = true;
        callIf(hooks.showException, e);
    }
    // Covers the paths that never reached step 12, such as a second start or an exception during
    // preparation.
    app.ReleaseStartupLock();                                         // 13
    return failed ? 1 : 0;
}

} // namespace wdorn
