#pragma once
// What the framework, the record formats and the billing code use of the operators, rights, backup
// and restore subsystem. It installs its implementation at start-up. Until then there are no
// operators: the login step lets the start-up go on with nobody logged in, and backup and restore
// report that they are not available.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace wdorn {

class AdminServices {
public:
    virtual ~AdminServices() = default;

    // Shows the login dialog; true when the start-up may go on (an operator is logged in).
    // Default: no operators exist yet, so the start-up goes on without one.
    virtual bool ShowLoginDialog() { return true; }
    // The logged-in operator's name without surrounding blanks; "" when nobody is logged in.
    virtual QString LoginUserName() const { return {}; }
    virtual bool IsAdmin() const { return false; }
    // The operators' names, for pick lists.
    virtual QStringList OperatorNames() const { return {}; }
    // When the logged-in operator logged in (the database's clock); invalid when nobody is.
    virtual QDateTime LoginTime() const { return {}; }
    // The logged-in operator's right to a menu command, with the refusal shown; false without operators.
    virtual bool CheckRight(const QString &name, const QString &caption) { Q_UNUSED(name); Q_UNUSED(caption); return false; }

    // Scheduled-backup service of the connection data module.
    virtual void StartBackupService() {}
    virtual void StopBackupService() {}

    // Fills the tables of the current database from a backup folder; false when not done.
    virtual bool RestoreAllTables(const QString &folder) { Q_UNUSED(folder); return false; }
};

AdminServices &adminServices();
void installAdminServices(AdminServices *services);  // not owned; null restores the default

} // namespace wdorn
