/*
 * Sets up and tears down the application's database state, tests what exists, rebuilds tables from
 * scripts, and turns field values into text. A TdmConnect must be constructed first: it fixes the
 * edition, activates the connection provider and publishes dmConnect, and the destructor undoes
 * the last two. Questions about the schema go through the dialect on the calling thread's
 * connection, while changes go mostly through SqlFunc and RunSqlScript. Table scripts are matched
 * to tables by file name, and index scripts run after the tables they need. Replacements that drop
 * a table first sit inside an SqlTransaction whose commit is the last step.
 */
#include "db/dmconnect.h"

#include "platform/money.h"

#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dbservices.h"
#include "db/recvmark.h"
#include "db/sqlscripts.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <QLibraryInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <cmath>

namespace wdorn {

// Set while a TdmConnect is being constructed or alive; null again after a failed construction.
TdmConnect *dmConnect = nullptr;

namespace {

const db::SqlDialect &dialect()
{
    return db::ConnectionProvider::dialect();
}

// Runs fn on a connection to database: the thread's own when it is the current one (or empty),
// else a short-lived dedicated connection.
template <typename Fn>
auto onDatabase(const QString &database, Fn fn)
{
    const QString db = database.trimmed();
    // Outside the network edition the name is ignored. The comparison is case-sensitive, so a name
    // differing only in case gets a dedicated connection.
    if (!db::ConnectionProvider::isNetworkEdition() || db.isEmpty() || db == db::ConnectionProvider::currentDatabase())
        return fn(db::ConnectionProvider::threadConnection());
    db::quotedDatabaseName(db, db::ConnectionProvider::maintenanceDatabase());
    db::ConnectionDescriptor d = TMsSqlServerConnMgr(db).GetDescriptor();
    d.database = db;
    // Qt connection names are shared by the whole process, and reusing one replaces the earlier
    // connection. The atomic counter gives simultaneous probes different names, such as
    // wdorn-probe-1 and wdorn-probe-2.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("wdorn-probe-%1").arg(++counter);
    // Runs after fn has returned or thrown. The inner block in the destructor ends the
    // QSqlDatabase copy before removeDatabase, which must not be called while a copy is still in
    // use.
    struct Remover {
        QString name;
        ~Remover()
        {
            { QSqlDatabase::database(name, false).close(); }
            QSqlDatabase::removeDatabase(name);
        }
    } remover{name};
    return fn(db::ConnectionProvider::openDedicated(d, name));
}

// The table a script file creates: its name before ".sql", in lower case.
QString scriptTableName(const QString &file)
{
    QString table = file.trimmed().toLower();
    // Cuts at the first ".sql": "Orders.SQL" gives "orders", and a name without the suffix comes
    // back whole.
    const qsizetype dot = table.indexOf(QLatin1String(".sql"));
    return dot >= 0 ? table.left(dot) : table;
}

// Runs a table script and the first rows of its table.
void createTableFromScript(const QString &file)
{
    RunSqlScript(ScriptStore::folderPath(ScriptFolder::ScriptData) + QLatin1Char('/') + file);
    // The first rows sit under the same file name in the InitData folder; an empty result means
    // the table starts without rows.
    const QString init = ScriptStore::find(ScriptFolder::InitData, file);
    if (!init.isEmpty())
        RunSqlScript(init);
}

// Drops the sign, which the caller puts in front. With grouping, 123456789 cents become "1234567",
// then commas go in at 4 and 1, giving "1,234,567.89".
QString formatGrouped(qint64 cents, bool grouping)
{
    const bool negative = cents < 0;
    const quint64 abs = negative ? quint64(-cents) : quint64(cents);
    QString whole = QString::number(abs / 100);
    if (grouping) {
        // Going from right to left keeps the remaining positions valid, and stopping above 0
        // avoids a leading comma on "123".
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, QLatin1Char(','));
    }
    // Padding to two digits makes 5 cents ".05" and not ".5".
    const QString frac = QStringLiteral("%1").arg(abs % 100, 2, 10, QLatin1Char('0'));
    return whole + QLatin1Char('.') + frac;
}

// The currency value (4 decimals) rounded half away from zero to cents.
// Fens of a value, rounded once from its millionths, half away from zero.
qint64 toCents(double value)
{
    // An amount that toMicros cannot convert counts as 0.
    return money::roundMicros(money::toMicros(value).value_or(0), 2);
}

} // namespace

// The order matters: the run options are handed over before the provider is asked for them, and
// the account's database name is set before the first connection is opened here.
TdmConnect::TdmConnect(QObject *owner) : QObject(owner)
{
    DbServices &svc = dbServices();
    if (dbServicesInstalled())  // the application's run options choose the edition
        db::ConnectionProvider::setRunOptions(svc.HasRunOpt(8), svc.HasRunOpt(13));
    const bool opt8 = db::ConnectionProvider::hasOption8();
    const bool opt13 = db::ConnectionProvider::hasOption13();
    const bool opt1 = svc.HasRunOpt(1);

    db::ConnectionProvider::setActive(true);
    dmConnect = this;
    try {
        // With either option the account comes from the stored settings; otherwise a fixed local
        // account on rusk.db is used.
        if (opt8 || opt13) {
            CurrentDbAccount.LoadFromIni();
            LoginParam.LoadFromRegistry();
            db::ConnectionProvider::setCurrentDatabase(CurrentDbAccount.DataBaseName);
        } else {
            CurrentDbAccount.AccountName = QStringLiteral("默认帐套");
            CurrentDbAccount.DataBaseName = QStringLiteral("rusk.db");
        }
        // Connecting already here makes an unreachable server fail the construction and not some
        // later query.
        if (opt8 && !opt13) {
            try {
                db::ConnectionProvider::threadConnection();
            } catch (const EvlDbError &e) {
                // Why the server was not reached comes first, the driver's own text last.
                const QString failure = e.message();
                // Splits the message at its first line break: "A\r\nB" gives A as the reason and B
                // as the driver's text. Without a break the whole message is the reason.
                const qsizetype lineEnd = failure.indexOf(QStringLiteral("\r\n"));
                const QString why = lineEnd < 0 ? failure : failure.left(lineEnd);
                const QString driverText = lineEnd < 0 ? QString() : failure.mid(lineEnd + 2).trimmed();
                QString text = why + QStringLiteral("\r\n\r\n")
                    + QStringLiteral("系统需要设置与 PostgreSQL 数据库服务器的连接，你可以使用\r\n")
                    + QStringLiteral("PostgreSQL 15 或更新的版本\r\n")
                    + QStringLiteral("作为数据库服务器。\r\n\r\n") + QStringLiteral("单击确定按钮进入连接设置.");
                if (!driverText.isEmpty())
                    text += QStringLiteral("\r\n\r\n(") + driverText + QLatin1Char(')');
                // Leaves through the outer handler, which resets the global state before the
                // caller sees it.
                throw EConnSqlServer(text);
            }
        }
        if (!opt1 && !opt13)
            svc.StartBackupService();
    } catch (...) {
        // C++ runs no destructor for an object whose constructor throws, so the global pointer and
        // the provider are reset by hand.
        dmConnect = nullptr;
        db::ConnectionProvider::setActive(false);
        db::ConnectionProvider::closeThreadConnections();
        throw;
    }
    svc.CreateTraceInfo(this);
}

TdmConnect::~TdmConnect()
{
    // The backup service is stopped before the provider is deactivated and the connections are
    // closed.
    dbServices().StopBackupService();
    db::ConnectionProvider::setActive(false);
    db::ConnectionProvider::closeThreadConnections();
    // Leaves the pointer alone when another instance has taken it over.
    if (dmConnect == this)
        dmConnect = nullptr;
}

VlDateTime TdmConnect::GetServerDateTime()
{
    QMutexLocker lock(&m_lock);
    if (db::ConnectionProvider::hasOption8())
        return dialect().serverTime(db::ConnectionProvider::threadConnection());
    return VlDateTime::currentDateTime();
}

QString TdmConnect::GetSystemDir() const
{
    return QLibraryInfo::path(QLibraryInfo::LibrariesPath);
}

QString TdmConnect::GetTempDir() const
{
    return QDir::tempPath();
}

QString TdmConnect::MakeTempFileName(const QString &prefix) const
{
    // QTemporaryFile replaces the X's with a unique part and creates the file. With automatic
    // removal off it outlives this object, so the caller has to delete it.
    QTemporaryFile f(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    f.setAutoRemove(false);
    if (!f.open())
        throw EvlDbError(QStringLiteral("Failed to create a temporary file: %1").arg(f.errorString()));
    return f.fileName();
}

bool TdmConnect::TableExists(const QString &table)
{
    return dialect().tableExists(db::ConnectionProvider::threadConnection(), table.trimmed());
}

bool TdmConnect::FieldExists(const QString &table, const QString &field)
{
    return dialect().fieldExists(db::ConnectionProvider::threadConnection(), table.trimmed(), field);
}

void TdmConnect::AddFieldIfMissing(const QString &table, const QString &field, const QString &definition)
{
    // A column that exists stays as it is, even when its definition differs.
    if (FieldExists(table, field))
        return;
    SqlFunc->ExecSql(dialect().addColumnSql(table, field, definition));
}

void TdmConnect::DropTableIfExists(const QString &table)
{
    if (TableExists(table))
        SqlFunc->ExecSql(QStringLiteral("Drop Table %1 ").arg(table));
}

bool TdmConnect::RecreateTable(const QString &table)
{
    const QString script = ScriptStore::find(ScriptFolder::ScriptData, table.trimmed() + QStringLiteral(".sql"));
    SqlTransaction trans(*SqlFunc);
    if (TableExists(table))
        SqlFunc->ExecSql(QStringLiteral(" drop table %1 ").arg(table));
    // The drop is committed even without a script, and false is how the caller learns of it.
    // RemoveDuplicateRows turns that into an exception before its own commit.
    if (script.isEmpty()) {
        trans.commit();
        return false;
    }
    RunSqlScript(script);
    // Indexes and triggers come after the table script, because both helpers skip a table that
    // does not exist yet.
    RunIndexScripts(table);
    if (db::ConnectionProvider::isNetworkEdition())
        RunTriggerScript(table);
    trans.commit();
    return true;
}

// Returns false both when the table is missing and when it has no script. The script for Orders is
// Trigger_Orders.sql.
bool TdmConnect::RunTriggerScript(const QString &table)
{
    if (!TableExists(table))
        return false;
    const QString script = ScriptStore::find(ScriptFolder::TriggerScript,
                                             QStringLiteral("Trigger_%1.sql").arg(table.trimmed()));
    if (script.isEmpty())
        return false;
    RunSqlScript(script);
    return true;
}

// True means the procedure was there already or its script has just run; false means no script was
// found.
bool TdmConnect::CreateStoredProcIfMissing(const QString &database, const QString &name)
{
    if (StoredProcExists(database, name))
        return true;
    const QString script = ScriptStore::find(ScriptFolder::StoredProcScript, name.trimmed() + QStringLiteral(".sql"));
    if (script.isEmpty())
        return false;
    RunSqlScript(script);
    return true;
}

bool TdmConnect::RebuildAllTables(const QString &database)
{
    if (db::ConnectionProvider::hasOption8())
        SqlFunc->UseDatabase(database);
    // Fetched after UseDatabase, so that the check below sees the database the thread is on now.
    QSqlDatabase conn = db::ConnectionProvider::threadConnection();
    if (db::ConnectionProvider::isNetworkEdition()) {
        const QString target = database.trimmed();
        // An empty target passes the second test, and the current database is rebuilt. With target
        // "b" and a connection on "a", the exception comes before the transaction starts.
        if (conn.databaseName().compare(db::ConnectionProvider::maintenanceDatabase(), Qt::CaseInsensitive) == 0
            || (!target.isEmpty() && conn.databaseName() != target))
            throw EvlDbError(QStringLiteral("RebuildAllTables: the connection is on database %1, not on the account set %2; "
                                            "nothing was dropped.").arg(conn.databaseName(), target));
    }
    {
        DbWaitCursor wait;
        SqlTransaction trans(*SqlFunc);
        // The received-call journal's mark and the billing box's handled call-file lines survive
        // the rebuild: the journal's calls and the call files' lines stay handled.
        const QStringList before = dialect().tables(conn);
        // The mark and the box lines must be read before the drops. The table list is checked
        // first, since selecting from a missing table would fail.
        const bool hadMark = before.contains(QLatin1String("HdRecvMark"), Qt::CaseInsensitive);
        const qint64 mark = hadMark ? ReadStoredMark(*SqlFunc) : 0;
        QList<std::pair<QVariant, QVariant>> boxLines;  // the values as stored
        if (before.contains(QLatin1String("BoxCallHandled"), Qt::CaseInsensitive)) {
            QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select LineKey, CallFile from BoxCallHandled"));
            while (q.next())
                boxLines.append({q.value(0), q.value(1)});
        }
        for (const QString &t : before) {
            if (t.compare(QLatin1String("USER"), Qt::CaseInsensitive) != 0)
                SqlFunc->ExecSql(QStringLiteral(" Drop Table %1 ").arg(t));
        }
        for (const QString &f : ScriptStore::list(ScriptFolder::ScriptData))
            createTableFromScript(f);
        RunIndexScripts();
        // A mark of 0 needs no row, because ReadStoredMark also gives 0 when there is none.
        if (hadMark && mark > 0)
            WriteStoredMark(*SqlFunc, mark);
        if (!boxLines.isEmpty()) {
            QSqlQuery q(conn);
            // One prepared insert serves all saved lines; a failure throws before the commit is
            // reached.
            if (!q.prepare(QStringLiteral("insert into BoxCallHandled (LineKey, CallFile) values (?, ?)")))
                throw EvlDbError(q.lastError().text());
            for (const auto &[key, file] : std::as_const(boxLines)) {
                q.bindValue(0, key);
                q.bindValue(1, file);
                if (!q.exec())
                    throw EvlDbError(q.lastError().text());
            }
        }
        trans.commit();
    }
    // Runs after the block above has closed, so the table transaction has ended by then.
    if (db::ConnectionProvider::hasOption8())
        dbServices().SetupDbObjects(database, false);
    return true;
}

// Tables that exist are neither altered nor given first rows. Names are compared in lower case on
// both sides.
void TdmConnect::CreateMissingTables(const QString &database)
{
    if (db::ConnectionProvider::hasOption8())
        SqlFunc->UseDatabase(database);
    QStringList existing;
    for (const QString &t : dialect().tables(db::ConnectionProvider::threadConnection()))
        existing << t.toLower();
    DbWaitCursor wait;
    for (const QString &file : ScriptStore::list(ScriptFolder::ScriptData)) {
        if (!existing.contains(scriptTableName(file)))
            createTableFromScript(file);
    }
    // Covers every existing table, not just the new ones, so index scripts have to tolerate being
    // run again.
    RunIndexScripts();
}

void TdmConnect::RunIndexScripts(const QString &onlyTable)
{
    QStringList existing;
    for (const QString &t : dialect().tables(db::ConnectionProvider::threadConnection()))
        existing << t.toLower();
    for (const QString &file : ScriptStore::list(ScriptFolder::IndexScript)) {
        const QString table = scriptTableName(file);
        if (!onlyTable.isEmpty() && table != onlyTable.toLower())
            continue;
        // A script whose table is missing is skipped silently, as it would have nothing to index.
        if (existing.contains(table))
            RunSqlScript(ScriptStore::folderPath(ScriptFolder::IndexScript) + QLatin1Char('/') + file);
    }
}

QStringList TdmConnect::GetFieldNames(const QString &table)
{
    const QSqlDatabase conn = db::ConnectionProvider::threadConnection();
    const QStringList autos = dialect().autoIncrementFields(conn, table);
    QStringList kept;
    for (const QString &f : dialect().fieldNames(conn, table)) {
        // The column "id" is left out by name, even if the dialect does not list it as
        // auto-increment. Statements built from this list therefore never carry these keys.
        if (f.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 || autos.contains(f, Qt::CaseInsensitive))
            continue;
        kept << f;
    }
    return kept;
}

// Columns Name and Phone give " Update T set Name = :Name , Phone = :Phone ". There is no where
// clause: the caller must append one, or every row is changed.
QString TdmConnect::BuildUpdateSetClause(const QString &table)
{
    const QStringList fields = GetFieldNames(table);
    QString sql = QStringLiteral(" Update %1 set ").arg(table);
    for (int i = 0; i < fields.size(); ++i) {
        if (i + 1 < fields.size())
            sql += QStringLiteral("%1 = :%1 , ").arg(fields.at(i));
        else
            sql += QStringLiteral("%1 = :%1 ").arg(fields.at(i));
    }
    return sql;
}

QString TdmConnect::GetFieldList(const QString &table)
{
    return GetFieldNames(table).join(QLatin1Char(','));
}

// Rows that differ only in the columns GetFieldNames leaves out count as duplicates: (1, 'a') and
// (2, 'a') become one row, and the old ids are not carried over.
void TdmConnect::RemoveDuplicateRows(const QString &table)
{
    // Read before the table is dropped; the table script must create all these columns again for
    // the copy back to work.
    const QString fields = GetFieldList(table);
    TTmpTableMgr tmp;  // declared first: its tables are dropped after the transaction has ended
    SqlTransaction trans(*SqlFunc);
    const QString tmpName = tmp.CreateTmpTable(table);
    SqlFunc->ExecSql(QStringLiteral(" Insert into %1(%2) ").arg(tmpName, fields)
                     + QStringLiteral(" select distinct %1 from %2 ").arg(fields, table));
    if (!RecreateTable(table))
        throw EvlDbError(ScriptStore::pathFor(ScriptFolder::ScriptData, table + QStringLiteral(".sql"))
                         + QStringLiteral(" does not exist."));
    SqlFunc->ExecSql(QStringLiteral(" insert into %1(%2) ").arg(table, fields)
                     + QStringLiteral(" select distinct %1 from %2 ").arg(fields, tmpName));
    trans.commit();
}

QString TdmConnect::CurrencyGetText(const QVariant &value, bool displayText, Qt::Alignment *alignment)
{
    const double v = value.isNull() ? 0.0 : value.toDouble();
    const qint64 cents = toCents(v);
    if (displayText) {
        // Zero is judged at four decimals, not at cents: 0.00004 is blank, while 0.004 shows as
        // ￥0.00. A blank leaves the alignment untouched.
        if (money::roundMicros(money::toMicros(v).value_or(0), 4) == 0)
            return {};
        if (alignment)
            *alignment = Qt::AlignRight | Qt::AlignVCenter;
        const QString body = formatGrouped(cents < 0 ? -cents : cents, true);
        // The minus goes before the currency sign: -1234.5 shows as -￥1,234.50, and its edit text
        // is -1234.50.
        return (cents < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("￥") + body;
    }
    return (cents < 0 ? QStringLiteral("-") : QString()) + formatGrouped(cents < 0 ? -cents : cents, false);
}

QString TdmConnect::IntegerGetText(const QVariant &value, bool displayText)
{
    const qint64 v = value.isNull() ? 0 : value.toLongLong();
    // Zero and null are blank for display but "0" as edit text.
    if (displayText && v == 0)
        return {};
    return QString::number(v);
}

QString TdmConnect::BooleanGetText(const QVariant &value, bool displayText, Qt::Alignment *alignment)
{
    // Set for edit text too, although that text is empty; a null value displays as the cross.
    if (alignment)
        *alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    if (!displayText)
        return {};
    return value.toBool() ? QStringLiteral("√") : QStringLiteral("×");
}

// The display flag is ignored, so display and edit text are the same.
QString TdmConnect::DateGetText(const QVariant &value, bool)
{
    VlDateTime t;
    if (value.typeId() == QMetaType::QTime) {
        const QTime tm = value.toTime();
        t = tm.isValid() ? VlDateTime::fromTime(tm.hour(), tm.minute(), tm.second(), tm.msec()) : VlDateTime();
    } else {
        t = db::variantToDateTime(value);
    }
    // 1 January 1900 at midnight stands for no date and is shown blank.
    if (t.isEmpty() || t == VlDateTime::fromDate(1900, 1, 1))
        return {};
    const qint64 day = 86400000LL;
    // Less than one day means a time without a date: 09:30 is 34200000 milliseconds and shows as
    // 09:30:00.
    if (t.msecs() > 0 && t.msecs() < day)
        return t.toString(QStringLiteral("HH:mm:ss"));
    // A whole number of days has no time part, so a timestamp at exactly midnight shows the date
    // alone.
    if (t.msecs() % day == 0)
        return t.toString(QStringLiteral("yyyy-MM-dd"));
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool DatabaseExists(const QString &name)
{
    if (!db::ConnectionProvider::isNetworkEdition()) {
        // Only the configured file can match, with its extension: for rusk.db, "RUSK.DB" is found
        // but "rusk" is not.
        const QFileInfo fi(db::ConnectionProvider::sqliteFile());
        return fi.exists() && fi.fileName().compare(name.trimmed(), Qt::CaseInsensitive) == 0;
    }
    return dialect().databaseExists(db::ConnectionProvider::threadMaintenanceConnection(), name.trimmed());
}

bool TriggerExists(const QString &database, const QString &trigger)
{
    return onDatabase(database, [&](const QSqlDatabase &conn) { return dialect().triggerExists(conn, trigger.trimmed()); });
}

bool StoredProcExists(const QString &database, const QString &name)
{
    return onDatabase(database, [&](const QSqlDatabase &conn) { return dialect().storedProcExists(conn, name.trimmed()); });
}

void SetIdentityInsert(const QString &table, bool on)
{
    // Call with false after inserting explicit ids; otherwise a sequence could hand out an id
    // already taken.
    if (!on)
        dialect().resetIdentity(db::ConnectionProvider::threadConnection(), table);
}

} // namespace wdorn
