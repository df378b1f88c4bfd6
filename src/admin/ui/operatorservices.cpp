/*
 * Answers the admin services interface by passing each call on to the login, backup and restore
 * code. Name, administrator flag and login time are given only while an operator is logged in;
 * otherwise they are empty, false and an invalid time.
 */
#include "admin/ui/operatorservices.h"

#include "admin/backuppolicy.h"
#include "admin/loginuser.h"
#include "admin/restoremgr.h"
#include "admin/ui/frmlogin.h"

namespace wdorn {

bool OperatorServices::ShowLoginDialog()
{
    // The qualifier picks the free function; without it the method would call itself.
    return wdorn::ShowLoginDialog();
}

QString OperatorServices::LoginUserName() const
{
    return LoginUser().IsLoggedIn() ? LoginUser().GetName() : QString();
}

QStringList OperatorServices::OperatorNames() const
{
    QStringList names;
    ListOperatorNames(names);
    return names;
}

bool OperatorServices::IsAdmin() const
{
    return LoginUser().IsLoggedIn() && LoginUser().IsAdmin();
}

QDateTime OperatorServices::LoginTime() const
{
    return LoginUser().IsLoggedIn() ? LoginUser().GetLoginTime().toQDateTime() : QDateTime();
}

bool OperatorServices::CheckRight(const QString &name, const QString &caption)
{
    return LoginUser().CheckRight(name, caption);
}

void OperatorServices::StartBackupService()
{
    CreateBackUpPolicy();
}

void OperatorServices::StopBackupService()
{
    DestroyBackUpPolicy();
}

bool OperatorServices::RestoreAllTables(const QString &folder)
{
    // True means only that the restore returned without throwing.
    TvlRestoreMgr mgr;
    mgr.RestoreAllTables(folder);
    return true;
}

} // namespace wdorn
