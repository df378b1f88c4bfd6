/*
 * Gives the application-wide manager its fixed identity and its folders, and prepares the database
 * objects needed at start. Much of the database work goes through callbacks registered with
 * SetDbPreparationHooks. SetupDbObjects runs them in a fixed order: tables, account columns, then
 * triggers and stored procedures. RunSysAdmin reaches the connection settings through a registered
 * opener in the same way.
 */
#include "app/vlqorvappmgr.h"

#include "app/hotelservices.h"
#include "platform/folders.h"
#include "platform/inifile.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <stdexcept>

namespace wdorn {

// Defined beside the static object, so that every user of vlApp links the object itself.
TvlApp *vlApp = nullptr;
// Constructed during static initialisation, before main makes an application object, so its
// constructor must not depend on one.
TvlQORVAppMgr vlAppMgr;

namespace {

// Guards both g_hooks and g_settingsOpener. It is not recursive, so callbacks are copied out under
// it and called after its release.
QMutex g_hookLock;
DbPreparationHooks g_hooks;
ConnectionSettingsOpener g_settingsOpener;

QString makeFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    QDir().mkpath(path);
    return path;
}

} // namespace

void SetDbPreparationHooks(const DbPreparationHooks &hooks)
{
    QMutexLocker lock(&g_hookLock);
    g_hooks = hooks;
}

DbPreparationHooks GetDbPreparationHooks()
{
    QMutexLocker lock(&g_hookLock);
    return g_hooks;
}

const QStringList &TvlQORVAppMgr::StoredProcNames()
{
    static const QStringList names = {
        QStringLiteral("vlGetMaxRoomDjlsh"),   QStringLiteral("vlGetMaxTeamId"),
        QStringLiteral("vlGetTuanduiZzCount"), QStringLiteral("vlGetTuanduiJzCount"),
        QStringLiteral("vlGetMaxYuDingNumber"), QStringLiteral("vlGetMaxWareInDjNum"),
    };
    return names;
}

TvlQORVAppMgr::TvlQORVAppMgr()
{
    InitAppId();
    // The start-up lock is a lock file made when it is first waited for; folders are made on first
    // use (a test points them at a temporary place before that).
    ClearRunOpts();
}

TvlQORVAppMgr::~TvlQORVAppMgr() = default;

QString TvlQORVAppMgr::GetStartupLockName() const
{
    return QStringLiteral("{28C7F7B3-F4D2-46A2-B096-F4E218EF2820}");
}

void TvlQORVAppMgr::InitAppId()
{
    SetAppId(QStringLiteral("{005C85E1-E8F1-4D07-BB94-526A1462D4FA}"));
}

void TvlQORVAppMgr::InitFolders()
{
    const QString userData = makeFolder(folders::userDataFolder());
    // Without a user folder this path stays empty too; appending to an empty text would name
    // "/ControlResData" at the root of the file system.
    const QString controlRes =
        userData.isEmpty() ? QString() : makeFolder(userData + QStringLiteral("/ControlResData"));
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SetFolders(userData, controlRes, docs);
}

void TvlQORVAppMgr::SetupDbObjects(const QString &database, bool createMissingTables)
{
    // Works on a copy of the hooks, so registering others while the set-up runs does not change
    // its steps halfway.
    SetupDbObjects(database, createMissingTables, GetDbPreparationHooks());
}

void TvlQORVAppMgr::SetupDbObjects(const QString &database, bool createMissingTables,
                                   const DbPreparationHooks &hooks)
{
    // Checked before anything is changed, so this exception leaves the database as it was.
    if (!hooks.connectionModuleExists || !hooks.connectionModuleExists())
        throw std::runtime_error("TdmConnect instance does not exist.");
    if (createMissingTables && hooks.createMissingTables)
        hooks.createMissingTables(database);
    // Runs whatever createMissingTables says, and after the missing tables have been made.
    hotelServices().UpgradeHotelTables();
    if (hooks.addAccountUserColumns)
        hooks.addAccountUserColumns();
    // Tables and columns are handled on every call that gets this far; triggers and stored
    // procedures need this run option.
    if (!HasRunOpt(8))
        return;

    const IniFile ini(folders::programPath(QStringLiteral("TriggerMap.ini")));
    const QString section = QStringLiteral("TriggerMap");
    for (const auto &line : ini.sectionValues(section)) {
        const QString trigger = line.first.trimmed();
        if (trigger.isEmpty())
            continue;
        // The first line with this name gives the table.
        const QString table = ini.readString(section, trigger).trimmed();
        if (table.isEmpty())
            continue;
        // Existence is tested anew for each line, so a trigger listed twice is not scripted again
        // once the first run has made it. The script is chosen by table, not by trigger, and with
        // either hook unset the line does nothing.
        if (hooks.triggerExists && !hooks.triggerExists(database, trigger) && hooks.runTriggerScript)
            hooks.runTriggerScript(table);
    }
    if (hooks.createStoredProcIfMissing) {
        for (const QString &proc : StoredProcNames())
            hooks.createStoredProcIfMissing(database, proc);
    }
}

QString TvlQORVAppMgr::GetScriptDataFolder() const
{
    // The ":/" prefix addresses Qt resources compiled into the program; the closing slash lets a
    // file name be appended directly.
    return QStringLiteral(":/ScriptData/");
}

QString TvlQORVAppMgr::GetTriggerScriptFolder() const
{
    return QStringLiteral(":/TriggerScript/");
}

QString TvlQORVAppMgr::GetStoredProcScriptFolder() const
{
    return QStringLiteral(":/StoredProcScript/");
}

void SetConnectionSettingsOpener(ConnectionSettingsOpener opener)
{
    QMutexLocker lock(&g_hookLock);
    g_settingsOpener = std::move(opener);
}

bool RunSysAdmin()
{
    ConnectionSettingsOpener opener;
    {
        QMutexLocker lock(&g_hookLock);
        opener = g_settingsOpener;
    }
    // Called outside the lock, so an opener that registers another one does not deadlock. The
    // result is also false when none is registered.
    return opener ? opener() : false;
}

} // namespace wdorn
