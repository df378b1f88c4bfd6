/*
 * Provides the program's single application object and brings the database of an account set up to
 * the state the program needs. SetupDbObjects works through the global dmConnect, so the
 * connection module has to be created first. Apart from that, the file keeps one mutex-guarded
 * callback, through which RunSysAdmin opens the connection settings without knowing who implements
 * them.
 */
#include "start/vlqorvappmgr.h"

#include "app/hotelservices.h"
#include "billing/huadan.h"
#include "db/dmconnect.h"
#include "db/sqlscripts.h"
#include "platform/folders.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <stdexcept>

namespace wdorn {

TvlQORVAppMgr vlAppMgr;

namespace {

QMutex g_hookLock;
ConnectionSettingsOpener g_settingsOpener;

QString makeFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    QDir().mkpath(path);
    return path;
}

} // namespace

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
    // Called from a constructor, this virtual call runs the version of this class, even if a class
    // derived from it overrides it.
    InitAppId();
    // The start-up lock is a lock file made when it is first waited for; folders are made on first
    // use (a test points them at a temporary place before that).
    ClearRunOpts();
}

TvlQORVAppMgr::~TvlQORVAppMgr() = default;

QString TvlQORVAppMgr::GetStartupLockName() const
{
    return kStartupLockName;
}

void TvlQORVAppMgr::InitAppId()
{
    SetAppId(kAppId);
}

void TvlQORVAppMgr::InitFolders()
{
    const QString userData = makeFolder(folders::userDataFolder());
    // An empty base must stay empty: appending to it would give "/ControlResData", a folder at the
    // root of the file system.
    const QString controlRes =
        userData.isEmpty() ? QString() : makeFolder(userData + QStringLiteral("/ControlResData"));
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SetFolders(userData, controlRes, docs);
}

void TvlQORVAppMgr::SetupDbObjects(const QString &database, bool createMissingTables)
{
    if (!dmConnect)
        throw std::runtime_error("TdmConnect instance does not exist.");
    if (createMissingTables)
        dmConnect->CreateMissingTables(database);
    hotelServices().UpgradeHotelTables();
    AddAccountUserColumns();
    // Triggers and stored procedures belong to run option 8 alone; the table and column steps
    // above run without it too.
    if (!HasRunOpt(8))
        return;
    for (const auto &[trigger, table] : ScriptStore::triggerMap()) {
        // Looked up by trigger name but created by table name. The check lets the preparation run
        // at each start without creating existing triggers again.
        if (!TriggerExists(database, trigger))
            dmConnect->RunTriggerScript(table);
    }
    for (const QString &proc : StoredProcNames())
        dmConnect->CreateStoredProcIfMissing(database, proc);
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
        // Copied under the lock and called after it is released, so a settings window left open
        // does not hold the mutex, and the opener may itself call SetConnectionSettingsOpener
        // without a deadlock.
        opener = g_settingsOpener;
    }
    return opener ? opener() : false;
}

} // namespace wdorn
