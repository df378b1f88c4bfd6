#pragma once
// The locked SQL executor. Every thread has its own TvlSqlFunc on its own connection (Qt connections
// belong to the thread that made them); reach it through SqlFunc, which hands each thread its own.
// Values are bound parameters, written ":name" in the SQL; date-times are bound in one stored form.
#include "platform/vldatetime.h"
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace wdorn {

// One named parameter. Values are QVariant; date-times are turned into the stored form on binding.
class TvlSqlParam {
public:
    enum FieldType { ftString, ftInteger, ftFloat, ftCurrency, ftBoolean, ftDateTime };
    enum ParamType { ptInput };

    explicit TvlSqlParam(const QString &name, FieldType type = ftString) : m_name(name), m_type(type) {}
    QString name() const { return m_name; }
    FieldType dataType() const { return m_type; }
    QVariant value() const { return m_value; }

    void setValue(const QVariant &v) { m_value = v; }
    void setAsString(const QString &v) { m_value = v; }
    void setAsInteger(qint64 v) { m_value = v; }
    void setAsFloat(double v) { m_value = v; }
    void setAsBoolean(bool v) { m_value = v; }
    void setAsDateTime(const VlDateTime &v);  // the empty date-time binds as NULL
    void clear() { m_value = QVariant(); }

private:
    QString m_name;
    FieldType m_type;
    QVariant m_value;
};

class TvlSqlParams {
public:
    TvlSqlParams() = default;
    TvlSqlParams(const TvlSqlParams &) = default;
    TvlSqlParams &operator=(const TvlSqlParams &) = default;

    TvlSqlParam *CreateParam(TvlSqlParam::FieldType type, const QString &name,
                             TvlSqlParam::ParamType paramType = TvlSqlParam::ptInput);
    // Shortcuts: add a parameter with its value.
    TvlSqlParams &add(const QString &name, const QVariant &value);
    TvlSqlParams &add(const QString &name, const VlDateTime &value);
    void Clear() { m_params.clear(); }

    int count() const { return int(m_params.size()); }
    const TvlSqlParam *find(const QString &name) const;  // without case; null when missing
    const QList<TvlSqlParam> &items() const { return m_params; }

private:
    QList<TvlSqlParam> m_params;
};

// The ":name" placeholders of a statement (quotes, comments, "::" casts and dollar quotes skipped).
struct ParsedSql {
    QString positional;    // the statement with "?" in place of every placeholder
    QStringList names;     // in order of occurrence, repeats included
};
ParsedSql ParseSqlParams(const QString &sql);

// Binds params to the placeholders of an already prepared statement; a placeholder without a
// parameter raises "ParamName: <name> in sql not found.".
void CopySqlParams(QSqlQuery &query, const QStringList &names, const TvlSqlParams *params);

class TvlSqlFunc {
public:
    // source gives the connection to use at each call (a thread's connection that may be reopened).
    explicit TvlSqlFunc(std::function<QSqlDatabase()> source);
    explicit TvlSqlFunc(const QSqlDatabase &db);
    virtual ~TvlSqlFunc();
    TvlSqlFunc(const TvlSqlFunc &) = delete;
    TvlSqlFunc &operator=(const TvlSqlFunc &) = delete;

    QSqlDatabase Database() const;

    // Runs one statement as a prepared statement when params holds values, else the text as it
    // stands (several statements, separated by ";"; table definitions included). A failure raises
    // "Error occured when executing sql sentence:\r\n<sql>\r\n\r\n<message>". Returns true.
    bool ExecSql(const QString &sql, const TvlSqlParams *params = nullptr);
    bool ExecSql(const QString &sql, const TvlSqlParams &params) { return ExecSql(sql, &params); }

    // Sets the shared current account set (database) and reconnects: this thread at once, every
    // other thread before its next statement. Name trimmed, validated, written as a quoted identifier.
    void UseDatabase(const QString &name);

    // First column of the first row; no row or NULL gives 0. Errors are raised unchanged.
    int GetScalarInt(const QString &sql, const TvlSqlParams *params = nullptr);
    int GetScalarInt(const QString &sql, const TvlSqlParams &params) { return GetScalarInt(sql, &params); }
    double GetScalarFloat(const QString &sql, const TvlSqlParams *params = nullptr);
    double GetScalarFloat(const QString &sql, const TvlSqlParams &params) { return GetScalarFloat(sql, &params); }
    int CountRows(const QString &table);
    // Appends the trimmed text of column field of every row; a missing column adds nothing.
    void FillStrings(const QString &sql, const QString &field, QStringList &strings,
                     const TvlSqlParams *params = nullptr);
    void EnableTrigger(const QString &table, const QString &trigger, bool enable);

    // A forward-only query, prepared with params bound and executed; raises as the reads do.
    QSqlQuery OpenQuery(const QString &sql, const TvlSqlParams *params = nullptr);
    QSqlQuery OpenQuery(const QString &sql, const TvlSqlParams &params) { return OpenQuery(sql, &params); }

    // Transactions on this thread's connection. They nest: only the outermost begins and commits;
    // a rollback inside makes the outermost commit roll back and raise.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    // Forgets the prepared statements kept for ExecSql (before the connection closes).
    void ClearStatementCache();

private:
    QSqlQuery prepareAndRun(const QString &sql, const TvlSqlParams *params);
    void execCached(const QString &sql, const TvlSqlParams *params);

    std::function<QSqlDatabase()> m_source;
    QRecursiveMutex m_commandLock;
    QMutex m_queryLock;
    int m_transDepth = 0;
    bool m_rollbackOnly = false;
    // Prepared statements of ExecSql with parameters, for one connection; cleared by any statement
    // without parameters (schema changes go that way) and when the connection changes.
    QString m_cacheConnection;
    QHash<QString, std::pair<QSqlQuery, QStringList>> m_cache;
};

// Commits on commit(), rolls back when destroyed without it.
class SqlTransaction {
public:
    explicit SqlTransaction(TvlSqlFunc &func);
    ~SqlTransaction();
    void commit();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

private:
    TvlSqlFunc &m_func;
    bool m_done = false;
};

// SqlFunc->ExecSql(...) runs on the calling thread's own executor and connection.
// if (SqlFunc) holds while the connection module is active.
class SqlFuncAccessor {
public:
    TvlSqlFunc *operator->() const { return get(); }
    TvlSqlFunc &operator*() const { return *get(); }
    TvlSqlFunc *get() const;
    explicit operator bool() const;
};
extern const SqlFuncAccessor SqlFunc;

// The calling thread's executor on the maintenance database (network edition: where VlDBAccount
// lives); in the embedded edition the same as SqlFunc.
class MasterSqlFuncAccessor {
public:
    TvlSqlFunc *operator->() const { return get(); }
    TvlSqlFunc &operator*() const { return *get(); }
    TvlSqlFunc *get() const;
};
extern const MasterSqlFuncAccessor MasterSqlFunc;

} // namespace wdorn
