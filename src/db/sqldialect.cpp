/*
 * Supplies the SQL text and catalogue queries that differ between SQLite and PostgreSQL behind one
 * SqlDialect interface, so that callers can work with either database. dialectFor hands out one of
 * two shared instances that hold no state; the connection comes in with each call that needs one.
 * The catalogue methods go through small query helpers that turn a failed query into EvlDbError,
 * while the text builders only return SQL for the caller to run. prepareConnection makes the
 * session settings, and attachResults brings the result tables within reach under SQLite.
 * canonicalBindValue turns dates and times into text for binding, and variantToDateTime reads the
 * several forms in which they can come back.
 */
#include "db/sqldialect.h"
#include "db/dberror.h"
#include "db/resultsfile.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

namespace wdorn::db {

namespace {

// Returns the first column of every row as text, in the order of the query. The binds fill the
// question marks by position, so their order must match the SQL. No rows gives an empty list; a
// failed prepare or exec throws.
QStringList stringColumn(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    // Must be set before exec: the rows are read once from front to back, so the driver need not
    // keep them for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EvlDbError(q.lastError().text());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw EvlDbError(q.lastError().text());
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Reads a count(*) through its text form. A query without rows counts as 0, so the callers' "> 0"
// tests read it as "not there".
int countOf(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    const QStringList v = stringColumn(db, sql, binds);
    return v.isEmpty() ? 0 : v.first().toInt();
}

void execOrThrow(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw EvlDbError(q.lastError().text());
}

class SqliteDialect : public SqlDialect {
public:
    DialectKind kind() const override { return DialectKind::Sqlite; }
    QString name() const override { return QStringLiteral("sqlite"); }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    QStringList tables(const QSqlDatabase &db) const override
    {
        // The underscore is escaped because LIKE takes a bare one as any character: only SQLite's
        // own sqlite_ tables are left out, and a table called sqlitex stays in the list.
        return stringColumn(db, QStringLiteral("select name from sqlite_master where type = 'table' "
                                               "and name not like 'sqlite\\_%' escape '\\' order by name"));
    }
    bool tableExists(const QSqlDatabase &db, const QString &table) const override
    {
        // Every schema of the connection: result tables live in the attached results file.
        return countOf(db, QStringLiteral("select count(*) from pragma_table_list where type = 'table' "
                                          "and lower(name) = lower(?)"), {table}) > 0;
    }
    QStringList fieldNames(const QSqlDatabase &db, const QString &table) const override
    {
        return stringColumn(db, QStringLiteral("select name from pragma_table_info(?) order by cid"), {table});
    }
    QStringList autoIncrementFields(const QSqlDatabase &db, const QString &table) const override
    {
        // Only a single-column INTEGER PRIMARY KEY is the rowid alias that numbers itself.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select name, type, pk from pragma_table_info(?)"));
        q.addBindValue(table);
        if (!q.exec())
            throw EvlDbError(q.lastError().text());
        // Collects every column of the primary key; pk is 0 for a column outside the key and
        // otherwise its place within it, counted from 1.
        QStringList pk;
        bool integer = false;
        while (q.next()) {
            if (q.value(2).toInt() > 0) {
                pk << q.value(0).toString();
                // Holds the answer for the last key column read, which is enough because it is
                // used only when there is exactly one. The type must be INTEGER itself: an INT
                // primary key is not a rowid alias.
                integer = q.value(1).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }
        }
        return (pk.size() == 1 && integer) ? pk : QStringList();
    }
    bool triggerExists(const QSqlDatabase &db, const QString &trigger) const override
    {
        return countOf(db, QStringLiteral("select count(*) from sqlite_master where type = 'trigger' "
                                          "and lower(name) = lower(?)"), {trigger}) > 0;
    }
    bool storedProcExists(const QSqlDatabase &, const QString &) const override { return false; }
    VlDateTime serverTime(const QSqlDatabase &) const override
    {
        // SQLite runs inside this process, so the local clock is the server's clock.
        return VlDateTime::currentDateTime();
    }
    // SQLite has no statement that switches a trigger off or on, so the text is empty.
    QString enableTriggerSql(const QString &, const QString &, bool) const override { return {}; }
    void resetIdentity(const QSqlDatabase &, const QString &) const override {}
    QString insertReturningClause(const QString &) const override { return {}; }
    // The parameter carries a JSON array of row arrays, and the select turns each inner array into
    // a row. Only the number of types matters here, as SQLite takes each value with the type it
    // has in the JSON. Two types give json_extract(value, '$[0]') and json_extract(value, '$[1]');
    // key is the index in the outer array, so the rows keep their order.
    QString jsonRowsSelect(const QString &param, const QStringList &types) const override
    {
        QStringList columns;
        for (int i = 0; i < types.size(); ++i)
            columns << QStringLiteral("json_extract(value, '$[%1]')").arg(i);
        return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from json_each(:") +
               param + QStringLiteral(") order by key");
    }
    QStringList splitBatch(const QString &batch) const override { return splitSqliteStatements(batch); }
    // A SQLite database is a file and not an object on a server, so the create and drop texts are
    // empty and databaseExists answers false.
    bool hasDatabases() const override { return false; }
    QString createDatabaseSql(const QString &) const override { return {}; }
    QString dropDatabaseSql(const QString &) const override { return {}; }
    bool databaseExists(const QSqlDatabase &, const QString &) const override { return false; }
    void prepareConnection(QSqlDatabase &db) const override
    {
        // With the write-ahead log, readers go on while another connection writes. The mode is
        // stored in the database file.
        execOrThrow(db, QStringLiteral("pragma journal_mode=WAL"));
        // Unlike the journal mode, this holds for the connection alone and has to be set on each
        // one. In WAL mode a power cut can cost the last commits but does not damage the database.
        execOrThrow(db, QStringLiteral("pragma synchronous=NORMAL"));
    }
    quint64 attachResults(QSqlDatabase &db) const override { return AttachResultsFile(db); }
    QString resultTableScript(const QString &script) const override
    {
        // "create table X" and "create index I on X" name their objects in the results schema.
        static const QRegularExpression create(
            QStringLiteral("\\b(create\\s+(?:unique\\s+)?(?:table|index)\\s+(?:if\\s+not\\s+exists\\s+)?)(?=[A-Za-z_])"),
            QRegularExpression::CaseInsensitiveOption);
        QString text = script;
        return text.replace(create, QStringLiteral("\\1") + QLatin1String(kResultsSchema) + QLatin1Char('.'));
    }
};

class PostgresDialect : public SqlDialect {
public:
    DialectKind kind() const override { return DialectKind::Postgres; }
    QString name() const override { return QStringLiteral("postgresql"); }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    QStringList tables(const QSqlDatabase &db) const override
    {
        // Limited to the current schema, so system tables and those of other schemas stay out.
        return stringColumn(db, QStringLiteral("select tablename from pg_catalog.pg_tables "
                                               "where schemaname = current_schema() order by tablename"));
    }
    bool tableExists(const QSqlDatabase &db, const QString &table) const override
    {
        return countOf(db, QStringLiteral("select count(*) from pg_catalog.pg_tables "
                                          "where schemaname = current_schema() and lower(tablename) = lower(?)"),
                       {table}) > 0;
    }
    QStringList fieldNames(const QSqlDatabase &db, const QString &table) const override
    {
        // Ordinary tables, partitioned tables and views all count. System columns have an attnum
        // below 1, and a dropped column keeps its catalogue row, so both have to be filtered out.
        return stringColumn(db, QStringLiteral(
            "select a.attname from pg_catalog.pg_attribute a "
            "join pg_catalog.pg_class c on c.oid = a.attrelid "
            "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
            "where n.nspname = current_schema() and c.relkind in ('r', 'p', 'v') "
            "and lower(c.relname) = lower(?) and a.attnum > 0 and not a.attisdropped order by a.attnum"),
            {table});
    }
    QStringList autoIncrementFields(const QSqlDatabase &db, const QString &table) const override
    {
        // Finds both kinds of self-numbering column: identity columns, where attidentity is not
        // empty, and serial ones, whose default calls nextval. The join to pg_attrdef must be a
        // left join, because an identity column has no default row there and would otherwise be
        // lost.
        return stringColumn(db, QStringLiteral(
            "select a.attname from pg_catalog.pg_attribute a "
            "join pg_catalog.pg_class c on c.oid = a.attrelid "
            "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
            "left join pg_catalog.pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
            "where n.nspname = current_schema() and lower(c.relname) = lower(?) and a.attnum > 0 "
            "and not a.attisdropped and (a.attidentity <> '' "
            "or pg_catalog.pg_get_expr(d.adbin, d.adrelid) like 'nextval(%') order by a.attnum"),
            {table});
    }
    bool triggerExists(const QSqlDatabase &db, const QString &trigger) const override
    {
        // tgisinternal leaves out the triggers the server makes itself, for example for foreign
        // keys. The name is looked for in all schemas and on any table.
        return countOf(db, QStringLiteral("select count(*) from pg_catalog.pg_trigger "
                                          "where lower(tgname) = lower(?) and not tgisinternal"), {trigger}) > 0;
    }
    bool storedProcExists(const QSqlDatabase &db, const QString &name) const override
    {
        return countOf(db, QStringLiteral("select count(*) from pg_catalog.pg_proc p "
                                          "join pg_catalog.pg_namespace n on n.oid = p.pronamespace "
                                          "where n.nspname = current_schema() and lower(p.proname) = lower(?)"),
                       {name}) > 0;
    }
    VlDateTime serverTime(const QSqlDatabase &db) const override
    {
        QSqlQuery q(db);
        // localtimestamp follows the session's time zone, which prepareConnection sets to this
        // machine's. The (0) rounds to whole seconds, and to_char fixes the text form whatever the
        // date style.
        if (!q.exec(QStringLiteral("select to_char(localtimestamp(0), 'YYYY-MM-DD HH24:MI:SS') as dtime")))
            throw EvlDbError(q.lastError().text());
        if (!q.next())
            return {};
        return VlDateTime::fromStoredText(q.value(0).toString());
    }
    QString enableTriggerSql(const QString &table, const QString &trigger, bool enable) const override
    {
        return enable ? QStringLiteral(" alter table %1  enable  trigger %2 ").arg(table, trigger)
                      : QStringLiteral(" alter table %1  disable trigger %2 ").arg(table, trigger);
    }
    QString insertReturningClause(const QString &keyField) const override
    {
        return QStringLiteral(" returning ") + keyField;
    }
    QString jsonRowsSelect(const QString &param, const QStringList &types) const override
    {
        QStringList columns;
        for (int i = 0; i < types.size(); ++i) {
            // PostgreSQL's real has only about six significant digits, where SQLite's is a double;
            // numeric takes the value over without loss.
            const QString type = types.at(i) == u"real" ? QStringLiteral("numeric") : types.at(i);
            // ->> gives the element as text, which is then cast to the wanted type; a JSON null
            // becomes an SQL null. For the first column with type "real" the result is
            // cast(e.value->>0 as numeric).
            columns << QStringLiteral("cast(e.value->>%1 as %2)").arg(i).arg(type);
        }
        // jsonb: the text is parsed once, where each element of json would be parsed again for
        // every column taken from it.
        return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
               QStringLiteral(" from jsonb_array_elements(cast(:") + param +
               QStringLiteral(" as jsonb)) with ordinality as e(value, n) order by e.n");
    }
    // Sets the sequence behind each self-numbering column to continue after the largest value in
    // the table, as is needed when rows came in with their own keys.
    void resetIdentity(const QSqlDatabase &db, const QString &table) const override
    {
        for (const QString &col : autoIncrementFields(db, table)) {
            QSqlQuery q(db);
            // Gives the name of the sequence the column owns, or null when it owns none; such a
            // column is passed over.
            q.prepare(QStringLiteral("select pg_catalog.pg_get_serial_sequence(?, ?)"));
            q.addBindValue(table.toLower());
            q.addBindValue(col);
            if (!q.exec() || !q.next() || q.value(0).isNull())
                continue;
            const QString seq = q.value(0).toString();
            QSqlQuery s(db);
            // Table and column come from the catalogue; the sequence name is bound.
            s.prepare(QStringLiteral("select pg_catalog.setval(?::regclass, coalesce((select max(%1) from %2), 0) + 1, false)")
                          .arg(col, table));
            // The last argument of setval, false, marks the value as not yet used, so the next
            // insert gets exactly that number: with a maximum of 41 it gets 42, and in an empty
            // table 1.
            s.addBindValue(seq);
            if (!s.exec())
                throw EvlDbError(s.lastError().text());
        }
    }
    // The batch stays whole, since the server itself can take several statements in one text.
    QStringList splitBatch(const QString &batch) const override { return {batch}; }
    bool hasDatabases() const override { return true; }
    QString createDatabaseSql(const QString &quotedName) const override
    {
        // template0 is needed to ask for an encoding of one's own, as copies of template1 must
        // keep its encoding. The name goes in as it is, so it must have been through
        // quotedDatabaseName.
        return QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(quotedName);
    }
    QString dropDatabaseSql(const QString &quotedName) const override
    {
        // FORCE ends the sessions still connected to the database, which would otherwise make the
        // drop fail. IF EXISTS lets a missing database pass without an error.
        return QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quotedName);
    }
    // Needs a connection to some other database of the server, as the one asked about may not
    // exist. The comparison is exact in case, matching names created in quotes.
    bool databaseExists(const QSqlDatabase &maintenance, const QString &name) const override
    {
        return countOf(maintenance, QStringLiteral("select count(*) from pg_catalog.pg_database where datname = ?"),
                       {name}) > 0;
    }
    void prepareConnection(QSqlDatabase &db) const override
    {
        // The session clock follows this machine's zone, so that server time and local time agree.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (!zone.isEmpty()) {
            QSqlQuery q(db);
            // SET takes no bound parameters, so the zone goes through set_config; its last
            // argument, false, makes the setting last for the session and not just the
            // transaction.
            q.prepare(QStringLiteral("select pg_catalog.set_config('TimeZone', ?, false)"));
            q.addBindValue(QString::fromLatin1(zone));
            q.exec();  // an unknown zone name keeps the server's zone
        }
        // Dates then come back as year-month-day text, whatever the server's default style.
        execOrThrow(db, QStringLiteral("set datestyle to ISO, YMD"));
        // Keeps notices, such as those for "if exists" on a missing object, from being sent to the
        // client.
        execOrThrow(db, QStringLiteral("set client_min_messages to warning"));
    }
    // PostgreSQL has no results file: result tables are made among the others, which is why the
    // script below stays unchanged, and the generation is a constant 0.
    quint64 attachResults(QSqlDatabase &) const override { return 0; }
    QString resultTableScript(const QString &script) const override { return script; }
};

} // namespace

QString SqlDialect::selectFirstRow(const QString &table) const
{
    return QStringLiteral("select * from %1 limit 1").arg(table);
}

// Takes off one closing semicolon before adding the limit, as "select a from t; limit 1" would be
// two statements. The select must not have a limit of its own.
QString SqlDialect::limitOne(const QString &select) const
{
    QString s = select.trimmed();
    if (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    return s + QStringLiteral(" limit 1");
}

// Both forms count characters, not bytes, and substr counts from 1. For column c and n = 3 the
// texts are left(c,3) and substr(c,1,3).
QString SqlDialect::leftChars(const QString &column, int n) const
{
    return kind() == DialectKind::Postgres ? QStringLiteral("left(%1,%2)").arg(column).arg(n)
                                           : QStringLiteral("substr(%1,1,%2)").arg(column).arg(n);
}

// The value bound to the parameter must come from ContainsPattern: it lowers the same 26 letters
// as translate does here and doubles backslashes to suit the escape clause. param is the name
// without its colon.
QString SqlDialect::containsCondition(const QString &column, const QString &param) const
{
    // SQLite's LIKE ignores the case of ASCII letters only; PostgreSQL's is exact, so the column's
    // ASCII capitals are lowered there (translate, independent of the server's locale).
    if (kind() == DialectKind::Postgres)
        return QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') like :%2 escape '\\'")
            .arg(column, param);
    return QStringLiteral("%1 like :%2 escape '\\'").arg(column, param);
}

QString resultsFilePath(const QString &databaseFile)
{
    // An empty name, one like ":memory:" and a "file:" URI are not plain paths to which a suffix
    // could be added; they give an empty result. "rusk.db" gives "rusk.db-results".
    if (databaseFile.isEmpty() || databaseFile.startsWith(QLatin1Char(':')) ||
        databaseFile.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    return databaseFile + QStringLiteral("-results");
}

// Text for the user that tells where a table is kept: database and host for a server, the file for
// SQLite.
QString TableLocation(const QSqlDatabase &db, const QString &table)
{
    if (!db.driverName().startsWith(QLatin1String("QSQLITE")))
        return QStringLiteral("数据库 %1@%2").arg(db.databaseName(), db.hostName());
    QString file = db.databaseName();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from main.sqlite_master where lower(name) = lower(?)"));
    q.addBindValue(table);
    // A table not found in the main schema is taken to be a result table. The usual results path
    // is the first answer, and the connection's own list of attached files overrides it below.
    if (!q.exec() || !q.next() || q.value(0).toInt() == 0) {
        file = resultsFilePath(db.databaseName());
        // The file attached now (a results file of the run's own when the folder holds none).
        QSqlQuery list(db);
        // Each row holds a sequence number, the schema name and the file. The file is empty for an
        // in-memory schema, which then does not replace the path found above.
        if (list.exec(QStringLiteral("pragma database_list")))
            while (list.next())
                if (list.value(1).toString() == QLatin1String(kResultsSchema) && !list.value(2).toString().isEmpty())
                    file = list.value(2).toString();
    }
    return QStringLiteral("文件 %1").arg(QDir::toNativeSeparators(file));
}

// Builds the LIKE pattern "value anywhere in the text" for containsCondition. A\B becomes %a\\b%.
QString SqlDialect::ContainsPattern(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('%');
    for (const QChar c : value) {
        if (c == u'\\')
            out += QLatin1Char('\\');
        // Lowers A to Z only, by adding 32 to the code: 'A' (65) becomes 'a' (97). Other capitals,
        // such as Ä, stay as they are, because the column side does not fold them either; lowering
        // them here alone would lose matches.
        out += c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
    }
    out += QLatin1Char('%');
    return out;
}

bool SqlDialect::fieldExists(const QSqlDatabase &db, const QString &table, const QString &field) const
{
    const QStringList names = fieldNames(db, table);
    return names.contains(field.trimmed(), Qt::CaseInsensitive);
}

QString SqlDialect::addColumnSql(const QString &table, const QString &field, const QString &definition) const
{
    QString sql = QStringLiteral(" alter table :tblName add :fdName :fdDefine ");
    sql.replace(QLatin1String(":tblName"), table);
    sql.replace(QLatin1String(":fdName"), field);
    sql.replace(QLatin1String(":fdDefine"), definition);
    return sql;
}

// Brings a value into the form both databases take. Nulls and invalid dates or times become typed
// nulls, not zeros or empty text. Types without a case of their own pass through unchanged.
QVariant canonicalBindValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Flags are integer columns in both dialects.
        return value.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(value.toBool() ? 1 : 0);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return QVariant(QMetaType::fromType<QString>());
        return VlDateTime::fromQDateTime(dt).toStoredText();
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() ? QVariant(t.toString(QStringLiteral("HH:mm:ss"))) : QVariant(QMetaType::fromType<QString>());
    }
    default:
        return value;
    }
}

const SqlDialect &sqliteDialect()
{
    // Made on first use, which C++ guards against several threads arriving at once. One object
    // serves all connections because it has no fields.
    static const SqliteDialect d;
    return d;
}

const SqlDialect &postgresDialect()
{
    static const PostgresDialect d;
    return d;
}

const SqlDialect &dialectFor(DialectKind kind)
{
    return kind == DialectKind::Postgres ? postgresDialect() : sqliteDialect();
}

// Checks a database name and returns it as a quoted identifier, ready for the create and drop
// texts, which cannot take it as a bound value. Quotes also keep its capitals, which PostgreSQL
// would otherwise lower.
QString quotedDatabaseName(const QString &name, const QString &maintenanceDatabase)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        throw EvlDbError(QStringLiteral("数据库名称不能为空。"));
    // The text reaches the server as a C string, so a zero character would cut the statement off
    // there.
    if (n.contains(QChar(0)))
        throw EvlDbError(QStringLiteral("Invalid database name."));
    // PostgreSQL shortens longer identifiers to 63 bytes, so two long names could end up as the
    // same database. Bytes count, not characters: 21 Chinese characters of three bytes each just
    // fit, 22 make 66 and are refused.
    if (n.toUtf8().size() > 63)
        throw EvlDbError(QStringLiteral("Database name %1 is longer than 63 bytes.").arg(n));
    // The maintenance database is the one connected to while others are created and dropped, and
    // new databases are copied from the templates, so none of them may be a target.
    if (n.compare(maintenanceDatabase, Qt::CaseInsensitive) == 0
        || n.compare(QLatin1String("template0"), Qt::CaseInsensitive) == 0
        || n.compare(QLatin1String("template1"), Qt::CaseInsensitive) == 0)
        throw EvlDbError(QStringLiteral("Database %1 is reserved for the server.").arg(n));
    QString quoted = n;
    // A quote inside the name is doubled so that it does not end the identifier: a"b becomes
    // "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The completeness rule of sqlite3_complete(): a statement ends at a semicolon, except inside
// CREATE [TEMP] TRIGGER, which ends at "; END ;".
QStringList splitSqliteStatements(const QString &text)
{
    // The order is that of the columns in trans, so the two must be changed together.
    enum Tok { Semi, Ws, Other, Explain, Create, Temp, Trigger, End };
    // Next state by current state (row) and token (column). State 1 means a statement has just
    // ended. For "create trigger t ... begin select 1; end;" the states run 4, 5, then 6 at the
    // first semicolon, 7 at end and 1 at the last, so only that one splits. An END without a
    // semicolon before it, as in CASE, leaves state 5 unchanged.
    static const int trans[8][8] = {
        /* 0 */ {1, 0, 2, 3, 4, 2, 2, 2},
        /* 1 START */ {1, 1, 2, 3, 4, 2, 2, 2},
        /* 2 NORMAL */ {1, 2, 2, 2, 2, 2, 2, 2},
        /* 3 EXPLAIN */ {1, 3, 3, 2, 4, 2, 2, 2},
        /* 4 CREATE */ {1, 4, 2, 2, 2, 4, 5, 2},
        /* 5 TRIGGER */ {6, 5, 5, 5, 5, 5, 5, 5},
        /* 6 SEMI */ {6, 6, 5, 5, 5, 5, 5, 7},
        /* 7 END */ {1, 7, 5, 5, 5, 5, 5, 5},
    };
    QStringList out;
    int state = 0;
    qsizetype start = 0;
    // Whether anything but blanks, comments and semicolons was seen since the last cut. Pieces
    // without it, such as a second semicolon or a closing comment, are dropped.
    bool content = false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Takes the text from the last cut up to endExclusive, including its semicolon and any
    // comments before the statement, and starts the next piece there even when this one is
    // dropped.
    auto flush = [&](qsizetype endExclusive) {
        const QString stmt = text.mid(start, endExclusive - start).trimmed();
        if (content && !stmt.isEmpty())
            out << stmt;
        start = endExclusive;
        content = false;
    };
    while (i < n) {
        const QChar c = text.at(i);
        Tok tok = Other;
        if (c == QLatin1Char(';')) {
            tok = Semi;
            ++i;
        } else if (c.isSpace()) {
            tok = Ws;
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            // Stops at the line break without taking it; the next round reads it as a blank.
            // Semicolons and quotes in the comment are thus never seen as tokens.
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            tok = Ws;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype e = text.indexOf(QLatin1String("*/"), i + 2);
            // A comment that is never closed runs to the end of the text.
            i = e < 0 ? n : e + 2;
            tok = Ws;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (text.at(i) == close) {
                    // A doubled quote stands for the character itself and does not close the text,
                    // so 'it''s; ok' is one token and its semicolon does not split. Square
                    // brackets have no such doubling.
                    if (close != QLatin1Char(']') && i + 1 < n && text.at(i + 1) == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            const qsizetype b = i;
            // Reads the whole word, so that names like end_date or trigger_log are not taken for
            // keywords.
            while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('_') || text.at(i) == QLatin1Char('$')))
                ++i;
            const QString word = text.mid(b, i - b).toLower();
            if (word == QLatin1String("explain"))
                tok = Explain;
            else if (word == QLatin1String("create"))
                tok = Create;
            else if (word == QLatin1String("temp") || word == QLatin1String("temporary"))
                tok = Temp;
            else if (word == QLatin1String("trigger"))
                tok = Trigger;
            else if (word == QLatin1String("end"))
                tok = End;
        } else {
            ++i;
        }
        if (tok != Ws && tok != Semi)
            content = true;
        state = trans[state][tok];
        // A semicolon inside a trigger body leads to state 6, not 1, and so does not cut. i is
        // already past the semicolon, which therefore stays with its statement.
        if (tok == Semi && state == 1)
            flush(i);
    }
    // The last statement may lack its semicolon; what is left over is added if it has content.
    flush(n);
    return out;
}

// Reads a date and time from whatever type the driver delivers. Null and blank text give an empty
// value, a date alone means midnight, and a double is taken as a day number.
VlDateTime variantToDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return VlDateTime::fromQDateTime(value.toDateTime());
    case QMetaType::QDate:
        return VlDateTime::fromDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::Double:
        return VlDateTime::fromDayNumber(value.toDouble());
    default: {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return {};
        // The first 19 characters are yyyy-MM-dd, a separator and HH:mm:ss, so fractions of a
        // second and zone suffixes fall away. The T of the ISO form becomes the blank that the
        // stored form has.
        VlDateTime t = VlDateTime::fromStoredText(s.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')));
        // Ten characters are the length of a date alone, the form canonicalBindValue gives a
        // QDate; it is tried again with midnight added.
        if (t.isEmpty() && s.size() == 10)
            t = VlDateTime::fromStoredText(s + QStringLiteral(" 00:00:00"));
        return t;
    }
    }
}

} // namespace wdorn::db
