#include "admin/ui/operatorservices.h"

#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"

namespace wdorn {

bool OperatorServices::ShowLoginDialog()
{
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

} // namespace wdorn
