#pragma once
// What the database layer uses of the layers above it: the run options of the application object,
// the backup service, the preparation of an account set's objects, the operation log, the hourglass,
// the restore of a new account set's first data and the main window's refresh. The program installs
// one implementation at start-up (its composition root); until then each service does nothing and
// answers "no".
#include <QString>
#include <QtGlobal>

class QObject;

namespace wdorn {

class DbServices {
public:
    virtual ~DbServices() = default;

    virtual bool HasRunOpt(int option) const { Q_UNUSED(option); return false; }
    // The scheduled backup of the connection data module.
    virtual void StartBackupService() {}
    virtual void StopBackupService() {}
    // TvlQORVAppMgr::SetupDbObjects: upgrades, triggers and procedures of an account set.
    virtual void SetupDbObjects(const QString &database, bool createMissingTables)
    {
        Q_UNUSED(database); Q_UNUSED(createMissingTables);
    }
    // The operation-log lines of a data module (opening now, closing when the module goes).
    virtual void CreateTraceInfo(QObject *module) { Q_UNUSED(module); }
    virtual void BeginWait() {}
    virtual void EndWait() {}
    // Fills a new account set from the folder "data"; false when the restore cannot be made.
    virtual bool RestoreAllTables(const QString &dataFolder) { Q_UNUSED(dataFolder); return false; }
    // WM_MDI_CHILD_CHANGED to the main window.
    virtual void MdiChildChanged() {}
};

DbServices &dbServices();
void installDbServices(DbServices *services);  // not owned; null restores the default
bool dbServicesInstalled();

// The hourglass for the life of the object.
class DbWaitCursor {
public:
    DbWaitCursor() { dbServices().BeginWait(); }
    ~DbWaitCursor() { dbServices().EndWait(); }
    DbWaitCursor(const DbWaitCursor &) = delete;
    DbWaitCursor &operator=(const DbWaitCursor &) = delete;
};

} // namespace wdorn
