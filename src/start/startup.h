#pragma once
// The main routine's steps in their order:
//   1 wait for the start-up lock; 2 run option 0 (and the installation's configured options);
//   3 single instance (a second start asks the first to show itself and ends); 4 run-as-administrator
//   check; 5 edition code 2; 6 the program's date and time formats; 7 application title, operation
//   log of the application, splash window; 8 data modules TdmConnect, TdmImageList, Tdmodule,
//   Tdmtolm, then the main window; 9 database preparation; 10 login, then control panel, live
//   screen and workers; 11 free the splash; 12 release the lock and run the event loop; 13 release
//   the lock (again, harmlessly) and return 0.
// Steps 1 to 12 run inside one handler: EConnSqlServer (db/dberror.h, raised while the connection
// data module is made when the network database cannot be reached) shows its text in a warning box
// captioned "提示" and opens the program's own connection settings; any other exception (a lock file
// that cannot be made, a database that cannot be prepared) is shown by the application's exception
// display. Either way the program then ends with status 1.
//
// Each step is a hook; the defaults are the program's own steps: the data modules of the database
// and billing layers directly, the shell, operators and workers through the neighbour services
// (app/*services.h) that the composition root installs.
#include "app/vlappbase.h"
#include "db/dberror.h"

#include <QString>
#include <exception>
#include <functional>

namespace wdorn {

class TvlApp;

struct StartupHooks {
    // Step 4: true when the program must end now.
    std::function<bool()> checkRunAsAdmin;
    // Step 7.
    std::function<void()> initApplication;
    std::function<void()> createAppTraceInfo;
    std::function<void()> showStartWindow;
    // Step 8, in this order; createConnectionModule may raise EConnSqlServer. Each data module
    // writes its operation-log lines.
    std::function<void()> createConnectionModule;
    std::function<void()> createImageListModule;
    std::function<void()> createBillingModule;
    std::function<void()> createGuestRoomModule;
    std::function<void()> createMainWindow;
    // Step 9.
    std::function<QString()> currentDatabaseName;
    std::function<void(const QString &database, bool createMissingTables)> setupDbObjects;
    // Step 10.
    std::function<bool()> showLoginDialog;
    std::function<void()> showControlPanel;
    std::function<void()> showHuaDanLiuShui;
    std::function<void()> startAllThreads;
    // Step 11.
    std::function<void()> freeStartWindow;
    // Step 12.
    std::function<void()> showMainWindow;
    std::function<int()> runEventLoop;
    // After the event loop, a failed login or a failure: the main window and the data modules are
    // destroyed (each step copes with what was never made).
    std::function<void()> shutdown;
    // Failures.
    std::function<void(const QString &text)> showConnectionWarning;
    std::function<void()> openConnectionSettings;
    std::function<void(const std::exception &e)> showException;
};

// The program's steps: data modules, neighbour services, TvlQORVAppMgr::SetupDbObjects, Qt's event
// loop, message boxes through platform/messagebox.h.
StartupHooks MakeDefaultStartupHooks();

// The main routine; returns 0, or 1 when the start-up failed (the failure has been shown).
int RunMainRoutine(TvlApp &app, const StartupHooks &hooks);

// Step 4: true when the program must end (the run-as-administrator offer was made and accepted;
// never on this system).
bool CheckRunAsAdmin(TvlApp &app);

// The run options an installation selects besides option 0: HKLM SoftWare\VelmoraSoft\Wdorn, text
// value RunOptions, numbers separated by blanks or commas (for example "8" for the network
// edition). Numbers outside 0..13 and other words are ignored. The key and value are in
// app/vlappbase.h.
void AddConfiguredRunOptions(TvlApp &app);

} // namespace wdorn
