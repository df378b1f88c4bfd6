#pragma once
// Every difference between the two databases lives here: SQLite (the embedded edition, one file) and
// PostgreSQL (the network edition, one database per account set). The rest of the code never asks
// which database it is on.
#include "platform/vldatetime.h"
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace wdorn::db {

enum class DialectKind { Sqlite, Postgres };

// Schema name of the SQLite results file attached to every connection.
inline constexpr char kResultsSchema[] = "wdorn_results";
// The results file of a SQLite database file (empty for an in-memory database).
QString resultsFilePath(const QString &databaseFile);
// Where the rows of a table on db are kept, for a message to the operator: "文件 <path>" on SQLite
// (the results file for a table the database file does not hold), "数据库 <name>@<host>" on
// PostgreSQL.
QString TableLocation(const QSqlDatabase &db, const QString &table);

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    virtual DialectKind kind() const = 0;
    // Folder of the compiled-in scripts: "sqlite" or "postgresql".
    virtual QString name() const = 0;
    virtual QString driverName() const = 0;

    // "select * from <table> limit 1" (the original's "select Top 1 * from <table>").
    QString selectFirstRow(const QString &table) const;
    // Appends the first-row limit to a select statement.
    QString limitOne(const QString &select) const;
    // The first n characters of a text column (n written as a decimal number).
    QString leftChars(const QString &column, int n) const;
    // "Contains": the condition that a text column holds the bound pattern of ContainsPattern,
    // with the same rule on both databases: ASCII letters match without case, "%" and "_" typed
    // in the value stay wildcards, every other character (Chinese, "\") matches only itself.
    QString containsCondition(const QString &column, const QString &param) const;
    // The pattern of a typed value for containsCondition: "%" + value + "%", its ASCII letters in
    // lower case and "\" escaped.
    static QString ContainsPattern(const QString &value);

    // User tables of the connection (system tables excluded), as the catalogue spells them.
    virtual QStringList tables(const QSqlDatabase &db) const = 0;
    // Table and field existence, names compared without case.
    virtual bool tableExists(const QSqlDatabase &db, const QString &table) const = 0;
    virtual QStringList fieldNames(const QSqlDatabase &db, const QString &table) const = 0;
    bool fieldExists(const QSqlDatabase &db, const QString &table, const QString &field) const;
    // Auto-increment columns (SQLite INTEGER PRIMARY KEY, PostgreSQL serial or identity).
    virtual QStringList autoIncrementFields(const QSqlDatabase &db, const QString &table) const = 0;

    virtual bool triggerExists(const QSqlDatabase &db, const QString &trigger) const = 0;
    virtual bool storedProcExists(const QSqlDatabase &db, const QString &name) const = 0;
    // Database clock (PostgreSQL) in whole seconds, local time.
    virtual VlDateTime serverTime(const QSqlDatabase &db) const = 0;

    // " alter table <t> add <f> <definition> "; identifiers come from fixed lists.
    QString addColumnSql(const QString &table, const QString &field, const QString &definition) const;
    // "alter table <t> enable|disable trigger <name|all>", empty when the dialect has none.
    virtual QString enableTriggerSql(const QString &table, const QString &trigger, bool enable) const = 0;
    // After explicit ids were inserted: moves the table's identity sequences past the highest id.
    virtual void resetIdentity(const QSqlDatabase &db, const QString &table) const = 0;
    // The clause that makes an insert return its generated key as a row (empty where the driver
    // reports the last inserted id instead).
    virtual QString insertReturningClause(const QString &keyField) const = 0;

    // A select of the rows held in one bound JSON text (an array of arrays, in order), column i
    // cast to types[i]: "text", "integer", "real" (money) or "timestamp". Lets any number of rows
    // go in by one insert-select.
    virtual QString jsonRowsSelect(const QString &param, const QStringList &types) const = 0;

    // One batch of a script as the statements the driver runs one by one.
    virtual QStringList splitBatch(const QString &batch) const = 0;
    // Account sets are databases of the server (PostgreSQL only).
    virtual bool hasDatabases() const = 0;
    virtual QString createDatabaseSql(const QString &name) const = 0;
    virtual QString dropDatabaseSql(const QString &name) const = 0;
    virtual bool databaseExists(const QSqlDatabase &maintenance, const QString &name) const = 0;

    // Runs once after a connection has been opened (journal mode, time zone).
    virtual void prepareConnection(QSqlDatabase &db) const = 0;
    // Runs once after a thread's account-set connection has been opened: the results file below.
    // Returns the results-file generation the connection is attached under (0 when none).
    virtual quint64 attachResults(QSqlDatabase &db) const = 0;
    // The creation script of a query's result table as this database runs it. SQLite puts result
    // tables in a file of their own, attached to every connection under kResultsSchema: filling
    // one never holds the call tables' write lock, so reception goes on during a long copy. The
    // tables keep their plain names there.
    virtual QString resultTableScript(const QString &script) const = 0;
};

const SqlDialect &sqliteDialect();
const SqlDialect &postgresDialect();
const SqlDialect &dialectFor(DialectKind kind);

// Validates a database name typed by an operator and returns it as a quoted identifier
// ('"' doubled). Refuses an empty name, more than 63 bytes, NUL and the maintenance database.
QString quotedDatabaseName(const QString &name, const QString &maintenanceDatabase);

// Splits SQLite text into complete statements (quotes, comments and trigger bodies respected).
QStringList splitSqliteStatements(const QString &text);

// The one bound form of a value in both dialects: date-times as "yyyy-MM-dd HH:mm:ss" text
// (PostgreSQL casts it to timestamp(0)), dates "yyyy-MM-dd"; other values unchanged.
QVariant canonicalBindValue(const QVariant &value);

// Reads a date-time column of either driver (text "yyyy-MM-dd HH:mm:ss", QDateTime, QDate).
VlDateTime variantToDateTime(const QVariant &value);

} // namespace wdorn::db
