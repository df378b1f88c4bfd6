#pragma once
// The program's one application object: identifier, start-up lock name, per-user folders, and the
// preparation of the database objects of an account set.
#include "app/vlappbase.h"

#include <functional>

namespace wdorn {

class TvlQORVAppMgr : public TvlApp {
public:
    static inline const QString kAppId = QStringLiteral("{005C85E1-E8F1-4D07-BB94-526A1462D4FA}");
    static inline const QString kStartupLockName = QStringLiteral("{28C7F7B3-F4D2-46A2-B096-F4E218EF2820}");
    static inline const QString kMainWindowClass = QStringLiteral("TfrmDornMain");
    // The six stored procedures of the network edition, in the order they are checked.
    static const QStringList &StoredProcNames();

    TvlQORVAppMgr();
    ~TvlQORVAppMgr() override;

    QString GetStartupLockName() const override;

    // Prepares the database objects of an account set: missing tables with their first rows and
    // indexes (with createMissingTables), the guest-room upgrades, the account-user columns, and in
    // the network edition (run option 8) the missing triggers of the compiled-in trigger map and
    // the six stored procedures. Throws "TdmConnect instance does not exist." without a connection
    // data module.
    void SetupDbObjects(const QString &database, bool createMissingTables);

protected:
    void InitAppId() override;
    void InitFolders() override;
};

// The static application object.
extern TvlQORVAppMgr vlAppMgr;

// The administration tool of the original is not part of this system (no outside program, no
// built-in access argument): RunSysAdmin opens the program's own database-connection settings
// through the installed opener and returns whether they were saved; false without an opener.
using ConnectionSettingsOpener = std::function<bool()>;
void SetConnectionSettingsOpener(ConnectionSettingsOpener opener);
bool RunSysAdmin();

} // namespace wdorn
