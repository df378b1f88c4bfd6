#pragma once
// The connection module: server time, existence tests, schema changes built from the compiled-in
// scripts, and the display handlers of money, counts, flags and dates. Every statement runs on the
// calling thread's own connection (SqlFunc).
#include "platform/vldatetime.h"
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace wdorn {

class TdmConnect;

class TdmConnect : public QObject {
    Q_OBJECT
public:
    // Creation in the original's order; a failure to reach the network-edition server raises
    // EConnSqlServer with the text the main routine shows.
    explicit TdmConnect(QObject *owner = nullptr);
    ~TdmConnect() override;

    // The database clock in the network edition (run option 8), else the local clock.
    VlDateTime GetServerDateTime();
    QString GetSystemDir() const;
    QString GetTempDir() const;
    QString MakeTempFileName(const QString &prefix) const;

    bool TableExists(const QString &table);
    bool FieldExists(const QString &table, const QString &field);
    void AddFieldIfMissing(const QString &table, const QString &field, const QString &definition);
    void DropTableIfExists(const QString &table);
    // Drops the table and runs its script (network editions: also its trigger script); false, with
    // the table dropped, when no script exists. Runs in one transaction.
    bool RecreateTable(const QString &table);
    bool RunTriggerScript(const QString &table);
    bool CreateStoredProcIfMissing(const QString &database, const QString &name);
    // Drops every table but USER and builds the account set as a first start leaves it: every table
    // script with its first rows, the index scripts, then (network edition) the database objects.
    // The tables are rebuilt in one transaction. Refuses unless the connection is on the account
    // set's database (never the maintenance database).
    bool RebuildAllTables(const QString &database);
    // Creates the tables of the scripts that the database lacks, each with its first rows, then
    // runs the index scripts.
    void CreateMissingTables(const QString &database);
    // Runs the repeatable index scripts of the tables that exist (of one table when named).
    void RunIndexScripts(const QString &onlyTable = QString());
    QString BuildUpdateSetClause(const QString &table);
    QString GetFieldList(const QString &table);
    QStringList GetFieldNames(const QString &table);  // the columns of GetFieldList
    // Copies distinct rows out and back in one transaction; the source is never lost.
    void RemoveDuplicateRows(const QString &table);

    // Display handlers (display text or edit text of a field value). alignment, when given, is set
    // as the original set the field's alignment.
    static QString CurrencyGetText(const QVariant &value, bool displayText, Qt::Alignment *alignment = nullptr);
    static QString IntegerGetText(const QVariant &value, bool displayText);
    static QString BooleanGetText(const QVariant &value, bool displayText, Qt::Alignment *alignment = nullptr);
    static QString DateGetText(const QVariant &value, bool displayText);
    // Names the other subsystems use for the same handlers.
    static QString MoneyGetText(const QVariant &v, bool d, Qt::Alignment *a = nullptr) { return CurrencyGetText(v, d, a); }
    static QString CountGetText(const QVariant &v, bool d) { return IntegerGetText(v, d); }
    static QString FlagGetText(const QVariant &v, bool d, Qt::Alignment *a = nullptr) { return BooleanGetText(v, d, a); }
    static QString DateTimeGetText(const QVariant &v, bool d) { return DateGetText(v, d); }

private:
    QMutex m_lock;  // guards the server-time query only
};

extern TdmConnect *dmConnect;

// Existence tests on their own connections: databases on the maintenance database; triggers and
// procedures on the named database (the current one when empty).
bool DatabaseExists(const QString &name);
bool TriggerExists(const QString &database, const QString &trigger);
bool StoredProcExists(const QString &database, const QString &name);
// Explicit ids need nothing in either dialect; switching off moves PostgreSQL's sequences on.
void SetIdentityInsert(const QString &table, bool on);

} // namespace wdorn
