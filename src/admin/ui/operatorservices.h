#pragma once
// The operators part of the admin services (app/adminservices.h): the login step of the start-up
// and the logged-in operator's name and administrator flag. Installed by the main routine; the
// backup and restore services extend it.
#include "app/adminservices.h"

namespace wdorn {

class OperatorServices : public AdminServices {
public:
    bool ShowLoginDialog() override;
    QString LoginUserName() const override;
    bool IsAdmin() const override;
    QStringList OperatorNames() const override;
    QDateTime LoginTime() const override;
    bool CheckRight(const QString &name, const QString &caption) override;
    void StartBackupService() override;
    void StopBackupService() override;
    bool RestoreAllTables(const QString &folder) override;
};

} // namespace wdorn
