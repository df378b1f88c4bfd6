#pragma once
// Connection settings and account sets. The embedded edition is one SQLite file (rusk.db in the
// program folder). The network edition is PostgreSQL: one database per account set, listed in the
// table VlDBAccount of the maintenance database; the current set is remembered in DBAccount.ini.
#include "db/connectionprovider.h"
#include "platform/vldatetime.h"
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <memory>

namespace wdorn {

class TvlSqlParams;

// Login settings of the network edition, read from HKLM \software\VelmoraSoft\DSN. The password is
// never kept in the settings: it lives in an owner-only credentials file (or libpq's password file
// when none is set) and is never logged.
class TLoginParam {
public:
    TLoginParam();
    void SetDefaults();
    // Any error while reading (a missing integer, a wrong type) resets every value to its default.
    void LoadFromRegistry();

    QString ServerName;      // host, "host:port" or "host,port"; may begin with "tcp:"
    QString DatabaseName;    // replaced by the current set's database before each use
    QString UserName;        // PostgreSQL role, default "sa"
    QString Password;
    int ConnProtocol = 0;    // 0 TCP, other values the Unix-domain socket
    int LoginStyle = 0;      // 0 password, 1 peer/GSS without password, other values the fallback login
    QString FallbackUserName;  // value FallbackUserName of the DSN key, default "sa"
    QString FallbackPassword;

    QString RegistryKey() const { return m_key; }

    // The owner-only (0600) credentials file and its writers (the connection-settings dialog).
    static QString CredentialsFileName();
    static bool SavePasswords(const QString &password, const QString &fallbackPassword);

private:
    QString m_key;
};
extern TLoginParam LoginParam;

// Builders of the connection descriptor, chosen before every opening.
class TDBConnMgr {
public:
    virtual ~TDBConnMgr() = default;
    // The text form for logs (password masked).
    QString GetConnectionString() const { return m_desc.toLogText(); }
    db::ConnectionDescriptor GetDescriptor() const { return m_desc; }

protected:
    db::ConnectionDescriptor m_desc;
};

class TAccessConnMgr : public TDBConnMgr {
public:
    TAccessConnMgr();
};

// The COM mode builds exactly the embedded connection.
class TDornComConnMgr : public TAccessConnMgr {
public:
    TDornComConnMgr() = default;
};

class TMsSqlServerConnMgr : public TDBConnMgr {
public:
    // database: the account set's database; with run option 13 the maintenance database is used.
    explicit TMsSqlServerConnMgr(const QString &database);
};

// The builder the run options choose (network: 8 or 13; else the embedded file).
std::unique_ptr<TDBConnMgr> CreateConnMgr(const QString &database);

class TvlDbAccount {
public:
    TvlDbAccount();
    virtual ~TvlDbAccount() = default;

    int AccountId = 0;
    QString AccountName;
    QString DataBaseName;
    VlDateTime CreateTime;
    QString strMemo;

    void Assign(const TvlDbAccount &other);
    void LoadFromDataSet(const QSqlRecord &record);  // the five columns, texts trimmed
    void WriteToDataSet(TvlSqlParams &params) const; // :AccountId .. :strMemo, texts trimmed
    void LoadFromIni();
    void SaveToIni() const;
    QString GetIniFileName() const;

    void AddToAccountTable();
    // Registers the default database when it exists unregistered and removes rows whose database
    // is gone. The saved current set (DBAccount.ini) is kept.
    void RefreshAccountList();
    void CreateAccountDatabase();
    void CreateDefault();
    // Asks, drops the database, then removes its row; errors are shown, never raised. Returns
    // whether the set was deleted.
    bool DeleteAccount();
    bool NameExists() const;
    bool DatabaseRegistered() const;
    QString GetInfoHtml() const;
    // The account-set dialog's switch: use the database, become the current set, save the INI,
    // reconnect every thread, tell the main window.
    void SwitchTo() const;
};
extern TvlDbAccount CurrentDbAccount;

void CreateDbAccountTable();
bool HasDbAccounts();
int NextAccountId();
// Rows of VlDBAccount ordered by AccountId.
QList<TvlDbAccount> ListDbAccounts();
// The before-post check of an account-set row: "帐套名称不能为空。", "数据库名称不能为空。"; an
// inserted row gets NextAccountId and the server time.
void CheckDbAccountBeforePost(TvlDbAccount &row, bool inserting);

struct DbAccountFieldLabel {
    QString field;
    QString label;
    int width;      // 0: not set
    bool visible;
};
QList<DbAccountFieldLabel> DbAccountFieldLabels();

// Compacts the embedded database: asks, then VACUUM INTO a new file beside it and an atomic rename
// over the original. Every connection to the file must be closed (workers stopped); returns false
// and keeps the file when anything fails or the operator cancels.
bool CompactAccessDatabase(const QString &path, const QString &password = {});

} // namespace wdorn
