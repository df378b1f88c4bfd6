/*
 * Keeps the list of account sets, each a VlDBAccount row that names a database, and turns the
 * login settings into connection descriptors. The list is read and written through MasterSqlFunc,
 * while SqlFunc is pointed at the database of the set in use. The functions that touch the list
 * call CreateDbAccountTable themselves, so no caller has to prepare the table. The set in use
 * lives in CurrentDbAccount and in DBAccount.ini, which SwitchTo and CreateAccountDatabase keep up
 * to date. In the embedded edition the list queries answer empty and the actions on sets raise;
 * its single SQLite file can be compacted at the end of the file instead.
 */
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cstdio>

namespace wdorn {

// TMsSqlServerConnMgr reads this when it is constructed, so a change here reaches only the
// descriptors built afterwards.
TLoginParam LoginParam;
TvlDbAccount CurrentDbAccount;

namespace {

const QString kSection = QStringLiteral("CurDBAccount");
const QString kDefaultName = QStringLiteral("默认帐套");
const QString kDefaultDatabase = QStringLiteral("VelmoraRUSK");
const QString kIniDefaultMemo = QStringLiteral("系统默认使用的帐套");

bool isNetwork()
{
    return db::ConnectionProvider::isNetworkEdition();
}

// For the actions that cannot work without account sets. The queries test isNetwork themselves and
// return false or an empty list instead of raising.
void requireNetwork()
{
    if (!isNetwork())
        throw EvlDbError(QStringLiteral("The embedded edition keeps one database (rusk.db); "
                                        "account sets need the network edition."));
}

// Without a MessageBoxes instance there is nobody to ask and the answer counts as OK, so the
// callers go ahead.
bool askOkCancel(const QString &text)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    if (!boxes)
        return true;
    return boxes->show(MessageBoxes::Question, QStringLiteral("提示"), text,
                       MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) == MessageBoxes::Ok;
}

// Host and port from "host", "host:port" or "host,port".
void splitServer(const QString &server, QString &host, int &port)
{
    // Examples: "db1:5433" and "db1,5433" both give host db1 and port 5433; "db1" gives port -1,
    // meaning none was named.
    host = server.trimmed();
    port = -1;
    qsizetype sep = host.lastIndexOf(QLatin1Char(','));
    // A colon separates a port only when it is the single one, so an IPv6 address such as "::1"
    // stays whole. Such an address can still take a port after a comma.
    if (sep < 0 && host.count(QLatin1Char(':')) == 1)
        sep = host.indexOf(QLatin1Char(':'));
    if (sep >= 0) {
        bool ok = false;
        const int p = host.mid(sep + 1).trimmed().toInt(&ok);
        // When the part after the separator is no number, the text stays whole as the host and the
        // port stays -1.
        if (ok) {
            port = p;
            host = host.left(sep).trimmed();
        }
    }
}

// Both results are cleared first, so a missing, refused or unreadable file gives two empty
// passwords and no error. The format is the one SavePasswords writes: one "Key=base64" line for
// each password.
void readCredentials(QString &password, QString &fallback)
{
    password.clear();
    fallback.clear();
    const QString path = TLoginParam::CredentialsFileName();
    QFileInfo fi(path);
    if (!fi.exists())
        return;
    const QFileDevice::Permissions wide = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    // A single read or write bit for group or others is enough to refuse the file; mode 0640 is
    // refused just as 0644 is.
    if (fi.permissions() & wide) {
        qWarning("The credentials file %s is readable by others and is ignored; make it owner-only (0600).",
                 qPrintable(path));
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The split is at the first '=', because base64 padding may put more of them at the end of
        // the value.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(QByteArray::fromBase64(line.mid(eq + 1).trimmed()));
        if (key == "Password")
            password = value;
        else if (key == "FallbackPassword")
            fallback = value;
    }
}

} // namespace

// ---------------------------------------------------------------- TLoginParam

TLoginParam::TLoginParam() : m_key(QStringLiteral("\\software\\VelmoraSoft\\DSN"))
{
    SetDefaults();
}

void TLoginParam::SetDefaults()
{
    ServerName.clear();
    DatabaseName.clear();
    UserName = QStringLiteral("sa");
    Password.clear();
    ConnProtocol = 0;
    LoginStyle = 0;
    FallbackUserName = QStringLiteral("sa");
    FallbackPassword.clear();
}

// The passwords do not come from the settings store but from the credentials file. Any standard
// exception puts every field back to its default, so no half-read mixture of stored and default
// values remains.
void TLoginParam::LoadFromRegistry()
{
    try {
        SettingsStore &s = SettingsStore::hklm();
        if (!s.keyExists(m_key))
            s.createKey(m_key);
        ServerName = s.readString(m_key, QStringLiteral("ServerName"), QString());
        DatabaseName = s.readString(m_key, QStringLiteral("DatabaseName"), QString());
        UserName = s.readString(m_key, QStringLiteral("UserName"), QString());
        ConnProtocol = int(s.readInteger(m_key, QStringLiteral("ConnProtocol")));
        LoginStyle = int(s.readInteger(m_key, QStringLiteral("LoginStyle")));
        FallbackUserName = s.readString(m_key, QStringLiteral("FallbackUserName"), QStringLiteral("sa"));
        readCredentials(Password, FallbackPassword);
    } catch (const std::exception &) {
        SetDefaults();
    }
}

QString TLoginParam::CredentialsFileName()
{
    return folders::programPath(QStringLiteral("registry/DSN.credentials"));
}

// QSaveFile writes to a temporary file and replaces the old one on commit, so each failure exit
// leaves the earlier credentials as they were.
bool TLoginParam::SavePasswords(const QString &password, const QString &fallbackPassword)
{
    const QString path = CredentialsFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before a byte of the secret is written.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        f.cancelWriting();
        return false;
    }
    // Base64 keeps a line break or '=' inside a password from upsetting the line format that
    // readCredentials splits. It is an encoding, not encryption, hence the owner-only permissions.
    f.write("Password=" + password.toUtf8().toBase64() + "\n");
    f.write("FallbackPassword=" + fallbackPassword.toUtf8().toBase64() + "\n");
    // The results of the writes need no check of their own: QSaveFile remembers a write error and
    // commit then returns false.
    return f.commit();
}

// ---------------------------------------------------------------- builders

TAccessConnMgr::TAccessConnMgr()
{
    m_desc.driver = QStringLiteral("QSQLITE");
    m_desc.database = db::ConnectionProvider::sqliteFile();
    // The timeout is in milliseconds: a statement that meets another connection's lock waits up to
    // five seconds before it fails.
    m_desc.options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
}

TMsSqlServerConnMgr::TMsSqlServerConnMgr(const QString &database)
{
    const TLoginParam &p = LoginParam;
    // With hasOption13 the requested database gives way to the maintenance database. This counts
    // for login styles 0 and 1; the fallback login below names its own database.
    const QString catalog = db::ConnectionProvider::hasOption13() ? db::ConnectionProvider::maintenanceDatabase()
                                                                   : database;
    QString server = p.ServerName;
    // The prefix has to go before splitServer: "tcp:db1:5433" holds two colons, so its port would
    // not be recognised.
    if (server.startsWith(QLatin1String("tcp:")))
        server.remove(0, 4);
    m_desc.driver = QStringLiteral("QPSQL");
    m_desc.options = QStringLiteral("connect_timeout=10");
    splitServer(server, m_desc.host, m_desc.port);
    switch (p.LoginStyle) {
    case 0:
        m_desc.user = p.UserName;
        m_desc.password = p.Password;
        m_desc.database = catalog;
        break;
    case 1:
        // Peer or GSS login: the operating-system user, no password.
        m_desc.database = catalog;
        break;
    // Any style other than 0 and 1 is the fallback login. It overrides the host and port taken
    // from ServerName and ignores the requested database in favour of the default one.
    default:
        m_desc.user = p.FallbackUserName;
        m_desc.password = p.FallbackPassword;
        m_desc.database = kDefaultDatabase;
        m_desc.host = QStringLiteral("localhost");
        m_desc.port = -1;
        break;
    }
    // This follows the switch because it replaces whichever host was chosen there, the fallback's
    // localhost included. A host starting with '/' is already a socket directory to PostgreSQL's
    // client library and is kept; the port is left as it was.
    if (p.ConnProtocol != 0) {
        // The local socket in place of named pipes.
        m_desc.host = m_desc.host.startsWith(QLatin1Char('/')) ? m_desc.host : QStringLiteral("/var/run/postgresql");
    }
}

// The embedded edition ignores the database name, since its descriptor points at the one SQLite
// file.
std::unique_ptr<TDBConnMgr> CreateConnMgr(const QString &database)
{
    if (db::ConnectionProvider::isNetworkEdition())
        return std::make_unique<TMsSqlServerConnMgr>(database);
    return std::make_unique<TAccessConnMgr>();
}

// ---------------------------------------------------------------- TvlDbAccount

TvlDbAccount::TvlDbAccount()
    : AccountName(kDefaultName), DataBaseName(kDefaultDatabase), strMemo(QStringLiteral("系统使用的默认帐套"))
{
}

void TvlDbAccount::Assign(const TvlDbAccount &other)
{
    if (&other == this)
        return;
    AccountId = other.AccountId;
    AccountName = other.AccountName;
    DataBaseName = other.DataBaseName;
    CreateTime = other.CreateTime;
    strMemo = other.strMemo;
}

// A record without fields leaves the object unchanged. PostgreSQL returns the column names in
// lower case, which does no harm here because QSqlRecord looks fields up without regard to case.
void TvlDbAccount::LoadFromDataSet(const QSqlRecord &record)
{
    if (record.isEmpty())
        return;
    AccountId = record.value(QStringLiteral("AccountId")).toInt();
    AccountName = record.value(QStringLiteral("AccountName")).toString().trimmed();
    DataBaseName = record.value(QStringLiteral("DataBaseName")).toString().trimmed();
    CreateTime = db::variantToDateTime(record.value(QStringLiteral("CreateTime")));
    strMemo = record.value(QStringLiteral("strMemo")).toString().trimmed();
}

// The parameter names must match the placeholders of the insert statement in AddToAccountTable.
void TvlDbAccount::WriteToDataSet(TvlSqlParams &params) const
{
    params.add(QStringLiteral("AccountId"), AccountId);
    params.add(QStringLiteral("AccountName"), AccountName.trimmed());
    params.add(QStringLiteral("DataBaseName"), DataBaseName.trimmed());
    params.add(QStringLiteral("CreateTime"), CreateTime);
    params.add(QStringLiteral("strMemo"), strMemo.trimmed());
}

QString TvlDbAccount::GetIniFileName() const
{
    return folders::programPath(QStringLiteral("DBAccount.ini"));
}

// CreateTime is not kept in the ini file, so the object retains the value it had before the call.
void TvlDbAccount::LoadFromIni()
{
    IniFile ini(GetIniFileName());
    AccountId = ini.readInteger(kSection, QStringLiteral("AccountId"), 0);
    AccountName = ini.readString(kSection, QStringLiteral("AccountName"), kDefaultName);
    DataBaseName = ini.readString(kSection, QStringLiteral("DataBaseName"), kDefaultDatabase);
    strMemo = ini.readString(kSection, QStringLiteral("strMemo"), kIniDefaultMemo);
    // One blank name is enough to replace both names and the memo, so that a default name is not
    // paired with some other set's database. The result is written back, and the next load finds
    // it complete.
    if (DataBaseName.trimmed().isEmpty() || AccountName.trimmed().isEmpty()) {
        AccountName = kDefaultName;
        DataBaseName = kDefaultDatabase;
        strMemo = kIniDefaultMemo;
        SaveToIni();
    }
}

void TvlDbAccount::SaveToIni() const
{
    IniFile ini(GetIniFileName());
    ini.writeInteger(kSection, QStringLiteral("AccountId"), AccountId);
    ini.writeString(kSection, QStringLiteral("AccountName"), AccountName);
    ini.writeString(kSection, QStringLiteral("DataBaseName"), DataBaseName);
    ini.writeString(kSection, QStringLiteral("strMemo"), strMemo);
}

void TvlDbAccount::AddToAccountTable()
{
    CreateDbAccountTable();
    // The check fills in a new id and time, and it does so on a copy: this object keeps its own
    // AccountId and CreateTime.
    TvlDbAccount row;
    row.Assign(*this);
    CheckDbAccountBeforePost(row, true);
    TvlSqlParams params;
    row.WriteToDataSet(params);
    MasterSqlFunc->ExecSql(QStringLiteral(" insert into VlDBAccount(AccountId, AccountName, DataBaseName, CreateTime, strMemo) "
                                          " values (:AccountId, :AccountName, :DataBaseName, :CreateTime, :strMemo) "),
                           params);
}

// Brings the list in line with the databases that exist: the default database is registered if it
// is there without a row, and rows whose database is gone are deleted. As a side effect this
// object takes the values of the ini file.
void TvlDbAccount::RefreshAccountList()
{
    if (!isNetwork())
        return;
    // The saved current set stays (DBAccount.ini is not deleted here).
    LoadFromIni();
    CreateDbAccountTable();
    // A newly constructed account carries the default account and database names; only the memo
    // has to be set.
    TvlDbAccount def;
    def.strMemo = kIniDefaultMemo;
    if (DatabaseExists(def.DataBaseName) && !def.DatabaseRegistered())
        def.AddToAccountTable();
    // ListDbAccounts returns finished copies, so deleting rows inside the loop does not disturb an
    // open query.
    for (const TvlDbAccount &row : ListDbAccounts()) {
        if (!DatabaseExists(row.DataBaseName)) {
            TvlSqlParams p;
            p.add(QStringLiteral("AccountId"), row.AccountId);
            MasterSqlFunc->ExecSql(QStringLiteral(" delete from VlDBAccount where AccountId = :AccountId "), p);
        }
    }
}

// The steps build on each other: the database must exist before its row is added, and SqlFunc must
// point at it before the tables are rebuilt and the data restored. A failure at any step is raised
// to the caller.
void TvlDbAccount::CreateAccountDatabase()
{
    requireNetwork();
    if (!dmConnect)
        throw EvlDbError(QStringLiteral("TdmConnect instance does not exist."));
    const QString name = DataBaseName.trimmed();
    const QString quoted = db::quotedDatabaseName(name, db::ConnectionProvider::maintenanceDatabase());
    // Tested before anything is written, so a name already in use changes neither the list, the
    // ini file nor the current set.
    if (DatabaseExists(name))
        throw EvlDbError(QStringLiteral("数据库 %1 已经存在.").arg(name));
    MasterSqlFunc->ExecSql(db::ConnectionProvider::dialect().createDatabaseSql(quoted));
    AddToAccountTable();
    SaveToIni();
    SqlFunc->UseDatabase(name);
    dmConnect->RebuildAllTables(name);
    dbServices().MdiChildChanged();
    SqlFunc->UseDatabase(name);
    CurrentDbAccount.Assign(*this);
    if (!dbServices().RestoreAllTables(folders::programPath(QStringLiteral("data"))))
        throw EvlDbError(QStringLiteral("生成数据恢复对象 TvlRestoreMgr 失败."));
    showInfo(QStringLiteral("帐套 '%1' 创建完毕.").arg(CurrentDbAccount.AccountName));
}

void TvlDbAccount::CreateDefault()
{
    // With the ini file gone, LoadFromIni falls back to the default names, and those are what
    // CreateAccountDatabase then creates.
    QFile::remove(GetIniFileName());
    DbWaitCursor wait;
    LoadFromIni();
    CreateAccountDatabase();
}

// False means either that the user declined or that a database error occurred; the error has
// already been shown here, so callers need not report it. Exceptions of other types pass through.
bool TvlDbAccount::DeleteAccount()
{
    if (!askOkCancel(QStringLiteral("确认删除帐套 %1 吗？").arg(AccountName)))
        return false;
    try {
        requireNetwork();
        const QString name = DataBaseName.trimmed();
        const QString quoted = db::quotedDatabaseName(name, db::ConnectionProvider::maintenanceDatabase());
        // The row goes only after the database is gone, so that a failed drop leaves both in place.
        if (DatabaseExists(name))
            MasterSqlFunc->ExecSql(db::ConnectionProvider::dialect().dropDatabaseSql(quoted));
        TvlSqlParams p;
        p.add(QStringLiteral("AccountId"), AccountId);
        // The drop cannot be taken back at this point, so the message is rewritten to say that the
        // database is gone and its row is not. The outer handler shows it. A second try then skips
        // the drop, as the database no longer exists, and deletes just the row.
        try {
            MasterSqlFunc->ExecSql(QStringLiteral(" delete from VlDBAccount where AccountId = :AccountId "), p);
        } catch (const EvlDbError &e) {
            throw EvlDbError(QStringLiteral("数据库 %1 已删除, 但帐套记录未能删除:\r\n%2").arg(name, e.message()));
        }
    } catch (const EvlDbError &e) {
        showError(e.message());
        return false;
    }
    return true;
}

// Both sides are lowered because the PostgreSQL table has no case-insensitive collation: "Main"
// and "MAIN" count as the same name. The embedded edition has no list, so the answer there is
// false.
bool TvlDbAccount::NameExists() const
{
    if (!isNetwork())
        return false;
    CreateDbAccountTable();
    TvlSqlParams p;
    p.add(QStringLiteral("AccountName"), AccountName);
    return MasterSqlFunc->GetScalarInt(QStringLiteral(" select count(AccountId) as cnt from VlDBAccount ")
                                           + QStringLiteral(" where lower(AccountName) = lower(:AccountName) "),
                                       p) > 0;
}

bool TvlDbAccount::DatabaseRegistered() const
{
    if (!isNetwork())
        return false;
    CreateDbAccountTable();
    TvlSqlParams p;
    p.add(QStringLiteral("DataBaseName"), DataBaseName);
    return MasterSqlFunc->GetScalarInt(QStringLiteral(" select count(AccountId) as cnt from VlDBAccount ")
                                           + QStringLiteral(" where lower(DataBaseName) = lower(:DataBaseName) "),
                                       p) > 0;
}

QString TvlDbAccount::GetInfoHtml() const
{
    return QStringLiteral("<center><h4>帐套信息</h4><br><hr color=red></center><br>")
        + QStringLiteral("帐套名称：<a>%1</a><br>").arg(AccountName) + QStringLiteral("<br>")
        + QStringLiteral("帐套说明：<a>%1</a><br>").arg(strMemo) + QStringLiteral("<center><hr color=red></center>");
}

// UseDatabase comes first: should it raise, CurrentDbAccount and the ini file still name the
// previous set. The ini file is written from CurrentDbAccount, so the two agree.
void TvlDbAccount::SwitchTo() const
{
    requireNetwork();
    SqlFunc->UseDatabase(DataBaseName);
    CurrentDbAccount.Assign(*this);
    CurrentDbAccount.SaveToIni();
    db::ConnectionProvider::reconnectAll();
    dbServices().MdiChildChanged();
}

// ---------------------------------------------------------------- free functions

void CreateDbAccountTable()
{
    const QSqlDatabase master = db::ConnectionProvider::threadMaintenanceConnection();
    const db::SqlDialect &d = db::ConnectionProvider::dialect();
    if (d.tableExists(master, QStringLiteral("VlDBAccount")))
        return;
    // PostgreSQL folds unquoted names to lower case, so the mixed-case names in the other
    // statements find this table. The unique accountid also refuses the second of two inserts that
    // were given the same number by NextAccountId.
    if (d.kind() == db::DialectKind::Postgres) {
        MasterSqlFunc->ExecSql(QStringLiteral(
            "create table vldbaccount (id serial primary key, accountid int not null unique, "
            "accountname varchar(100), databasename varchar(100) not null unique, createtime timestamp(0), "
            "strmemo text)"));
    } else {
        MasterSqlFunc->ExecSql(QStringLiteral(
            "create table VlDBAccount (Id integer primary key, AccountId int not null unique, "
            "AccountName varchar(100) collate nocase, DataBaseName varchar(100) collate nocase not null unique, "
            "CreateTime text, strMemo text)"));
    }
}

bool HasDbAccounts()
{
    if (!isNetwork())
        return false;
    CreateDbAccountTable();
    return MasterSqlFunc->GetScalarInt(QStringLiteral(" select count(AccountId) as cnt from VlDBAccount ")) > 0;
}

// One more than the highest id in the table, so gaps are not filled: ids 1, 2 and 5 give 6. The
// number is not reserved until its row is inserted.
int NextAccountId()
{
    CreateDbAccountTable();
    return MasterSqlFunc->GetScalarInt(QStringLiteral(" select max(AccountId) as maxid from VlDBAccount ")) + 1;
}

// The accounts are copied out in order of AccountId, so the caller holds no open query.
QList<TvlDbAccount> ListDbAccounts()
{
    QList<TvlDbAccount> out;
    if (!isNetwork())
        return out;
    CreateDbAccountTable();
    QSqlQuery q = MasterSqlFunc->OpenQuery(QStringLiteral(" select * from VlDBAccount order By AccountId "));
    while (q.next()) {
        TvlDbAccount a;
        a.LoadFromDataSet(q.record());
        out << a;
    }
    return out;
}

// Raises on a blank name before it changes anything. When inserting it overwrites whatever
// AccountId and CreateTime the row had, so callers need not set them.
void CheckDbAccountBeforePost(TvlDbAccount &row, bool inserting)
{
    if (row.AccountName.trimmed().isEmpty())
        throw EvlDbError(QStringLiteral("帐套名称不能为空。"));
    if (row.DataBaseName.trimmed().isEmpty())
        throw EvlDbError(QStringLiteral("数据库名称不能为空。"));
    if (inserting) {
        row.AccountId = NextAccountId();
        // The server's time is preferred, so that rows created from different machines follow one
        // clock; the local clock serves when there is no dmConnect.
        row.CreateTime = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
    }
}

QList<DbAccountFieldLabel> DbAccountFieldLabels()
{
    return {
        {QStringLiteral("Id"), QString(), 0, false},
        {QStringLiteral("AccountId"), QStringLiteral("帐套ID"), 0, false},
        {QStringLiteral("AccountName"), QStringLiteral("帐套名称"), 18, true},
        {QStringLiteral("DataBaseName"), QStringLiteral("数据库名称"), 18, true},
        {QStringLiteral("CreateTime"), QStringLiteral("创建时间"), 20, true},
        {QStringLiteral("strMemo"), QStringLiteral("说明"), 0, false},
    };
}

// Writes a compacted copy beside the file, checks the copy and only then renames it over the
// original. True means the file was replaced; a refusal, another open connection, a missing file
// or any failed step gives false.
bool CompactAccessDatabase(const QString &path, const QString &password)
{
    Q_UNUSED(password);  // SQLite files have no password
    if (!askOkCancel(QStringLiteral("确认要进行数据库优化吗?")))
        return false;
    // This thread's own connections go first, so whatever the count below still finds belongs to
    // other threads.
    db::ConnectionProvider::closeThreadConnections();
    if (db::ConnectionProvider::openConnectionCount() > 0) {
        qWarning("CompactAccessDatabase: other threads still hold connections; stop the workers first.");
        return false;
    }
    const QFileInfo fi(path);
    if (!fi.exists())
        return false;
    static std::atomic<int> counter{0};
    // The copy lies in the same directory because a rename cannot cross file systems. For rusk.db
    // the second call of a run uses ".rusk.db.compact-2.tmp".
    const QString tmp = fi.absolutePath() + QStringLiteral("/.%1.compact-%2.tmp").arg(fi.fileName()).arg(++counter);
    // The counter starts again with each run, so an earlier run may have left a file of this name,
    // and "vacuum into" refuses a target that already has content.
    QFile::remove(tmp);
    const QString conn = QStringLiteral("wdorn-compact-%1").arg(counter.load());
    bool ok = false;
    try {
        // Driver and options are the usual ones; only the path is exchanged, first for the
        // original and later for the copy.
        db::ConnectionDescriptor d = TAccessConnMgr().GetDescriptor();
        d.database = fi.absoluteFilePath();
        {
            QSqlDatabase dbc = db::ConnectionProvider::openDedicated(d, conn);
            QSqlQuery q(dbc);
            // Moves the pages in the write-ahead log into the main file and cuts the log to zero
            // length. The test for a remaining log further down relies on this.
            q.exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
            q.prepare(QStringLiteral("vacuum into ?"));
            q.addBindValue(tmp);
            ok = q.exec();
            if (!ok)
                qWarning("CompactAccessDatabase: %s", qPrintable(q.lastError().text()));
            q.finish();
            q = QSqlQuery();
            dbc.close();
        }
        // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, hence the
        // inner block and the reset of q. The name is then free for the check of the copy.
        QSqlDatabase::removeDatabase(conn);
        if (ok) {
            d.database = tmp;
            {
                QSqlDatabase check = db::ConnectionProvider::openDedicated(d, conn);
                QSqlQuery q(check);
                // A sound database answers quick_check with the single row "ok"; anything else, or
                // no row at all, rejects the copy.
                ok = q.exec(QStringLiteral("pragma quick_check")) && q.next()
                    && q.value(0).toString() == QLatin1String("ok");
                q = QSqlQuery();
                check.close();
            }
            QSqlDatabase::removeDatabase(conn);
        }
    } catch (const EvlDbError &e) {
        qWarning("CompactAccessDatabase: %s", qPrintable(e.message()));
        if (QSqlDatabase::contains(conn))
            QSqlDatabase::removeDatabase(conn);
        // Needed because ok may already be true from the vacuum when opening the copy for its
        // check raises.
        ok = false;
    }
    // A write-ahead log still present belongs to another process using the file.
    const QFileInfo wal(fi.absoluteFilePath() + QStringLiteral("-wal"));
    // Renaming now would put the new file next to a log written for the old one. An empty log is
    // no obstacle.
    if (ok && wal.exists() && wal.size() > 0)
        ok = false;
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists.
    if (ok)
        ok = std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(fi.absoluteFilePath()).constData()) == 0;
    // The original is still in place on this path; only the copy and its side files are removed.
    if (!ok) {
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-wal"));
        QFile::remove(tmp + QStringLiteral("-shm"));
        return false;
    }
    // Opening the copy for its check may have left side files under the temporary name, which the
    // rename does not carry along.
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    db::ConnectionProvider::reconnectAll();
    return true;
}

} // namespace wdorn
