/*
 * Runs SQL over Qt database connections: commands, scalar reads, string lists, open queries and
 * nested transactions. Text with named parameters goes through ParseSqlParams, is prepared, and
 * gets its values from CopySqlParams in the order the names occurred. Reads go through
 * prepareAndRun under m_queryLock, while ExecSql works under m_commandLock and keeps parameterised
 * statements prepared in m_cache. The connection is asked from m_source for each operation rather
 * than kept. A failed prepare or execution surfaces as EvlDbError. BeginTrans has to be paired
 * with CommitTrans or RollbackTrans, which SqlTransaction does by scope.
 */
#include "db/vlsqlfunction.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/sqldialect.h"
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlRecord>
#include <cmath>

namespace wdorn {

const SqlFuncAccessor SqlFunc;
const MasterSqlFuncAccessor MasterSqlFunc;

namespace {

// A driver other than QPSQL gets the SQLite dialect.
const db::SqlDialect &dialectOf(const QSqlDatabase &db)
{
    return db::dialectFor(db.driverName() == QLatin1String("QPSQL") ? db::DialectKind::Postgres
                                                                    : db::DialectKind::Sqlite);
}

QString wrapExecError(const QString &sql, const QString &inner)
{
    return QStringLiteral("Error occured when executing sql sentence:\r\n%1").arg(sql)
        + QStringLiteral("\r\n\r\n%1").arg(inner);
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A null reads as 0. Text such as "12.7" is no integer, so it is read as a double and cut toward
// zero to 12; text that is no number gives 0.
qint64 variantToInt(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(std::trunc(d)) : 0;
}

} // namespace

void TvlSqlParam::setAsDateTime(const VlDateTime &v)
{
    // An empty date becomes a null of string type, not an empty text.
    m_value = v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toStoredText());
}

TvlSqlParam *TvlSqlParams::CreateParam(TvlSqlParam::FieldType type, const QString &name, TvlSqlParam::ParamType)
{
    m_params.append(TvlSqlParam(name, type));
    // The pointer leads into the list, so use it before another parameter is added, which may move
    // the elements.
    return &m_params.last();
}

TvlSqlParams &TvlSqlParams::add(const QString &name, const QVariant &value)
{
    CreateParam(TvlSqlParam::ftString, name)->setValue(value);
    return *this;
}

TvlSqlParams &TvlSqlParams::add(const QString &name, const VlDateTime &value)
{
    CreateParam(TvlSqlParam::ftDateTime, name)->setAsDateTime(value);
    return *this;
}

const TvlSqlParam *TvlSqlParams::find(const QString &name) const
{
    // Names match without regard to case, and the first of several equal names wins.
    for (const TvlSqlParam &p : m_params) {
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

// Copies the text, replacing a :name outside quotes and comments by ? and noting the names in
// order. "a = :x or b::text = :x" gives "a = ? or b::text = ?" with the names x, x: a repeated
// name is listed once per place, because binding goes by position.
ParsedSql ParseSqlParams(const QString &sql)
{
    ParsedSql out;
    out.positional.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype b = i++;
            while (i < n) {
                if (sql.at(i) == c) {
                    // A doubled quote is an escaped one and does not end the literal: in 'it'':s'
                    // the :s stays text.
                    if (i + 1 < n && sql.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.positional += QStringView(sql).mid(b, i - b);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype b = i;
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            out.positional += QStringView(sql).mid(b, i - b);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype b = i;
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            out.positional += QStringView(sql).mid(b, i - b);
        } else if (c == QLatin1Char('$')) {
            // PostgreSQL dollar quote: $tag$ ... $tag$
            qsizetype j = i + 1;
            // A digit stops the scan, so $1 is not taken for an opening tag and is copied as it
            // stands; $$ counts as an empty tag.
            while (j < n && isNameChar(sql.at(j)) && !sql.at(j).isDigit())
                ++j;
            if (j < n && sql.at(j) == QLatin1Char('$') && (j == i + 1 || !sql.at(i + 1).isDigit())) {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype e = sql.indexOf(tag, j + 1);
                const qsizetype end = e < 0 ? n : e + tag.size();
                out.positional += QStringView(sql).mid(i, end - i);
                i = end;
            } else {
                out.positional += c;
                ++i;
            }
        } else if (c == QLatin1Char(':')) {
            // A cast is copied as a pair, otherwise the second colon of ::int would start a
            // parameter named int.
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
                out.positional += QLatin1String("::");
                i += 2;
            } else if (i + 1 < n && isNameStart(sql.at(i + 1))) {
                qsizetype j = i + 1;
                while (j < n && isNameChar(sql.at(j)))
                    ++j;
                out.names << sql.mid(i + 1, j - i - 1);
                out.positional += QLatin1Char('?');
                i = j;
            } else {
                out.positional += c;
                ++i;
            }
        } else {
            out.positional += c;
            ++i;
        }
    }
    return out;
}

// Binds every position on each call, so a cached query keeps no value from its previous run. A
// name without a parameter throws; parameters that the text does not use are ignored.
void CopySqlParams(QSqlQuery &query, const QStringList &names, const TvlSqlParams *params)
{
    if (!params)
        return;
    for (int i = 0; i < names.size(); ++i) {
        const TvlSqlParam *p = params->find(names.at(i));
        if (!p)
            throw EvlDbError(QStringLiteral("ParamName: ") + names.at(i) + QStringLiteral(" in sql not found."));
        query.bindValue(i, db::canonicalBindValue(p->value()));
    }
}

TvlSqlFunc::TvlSqlFunc(std::function<QSqlDatabase()> source) : m_source(std::move(source)) {}

// Keeps the connection's name and looks it up on each use; the false means that the lookup does
// not open a closed connection.
TvlSqlFunc::TvlSqlFunc(const QSqlDatabase &db)
    : m_source([name = db.connectionName()] { return QSqlDatabase::database(name, false); })
{
}

TvlSqlFunc::~TvlSqlFunc() = default;

QSqlDatabase TvlSqlFunc::Database() const
{
    return m_source();
}

// With null params the text runs as it stands and no :name is replaced. An empty but non-null list
// takes the prepared path, where a name in the text throws.
QSqlQuery TvlSqlFunc::prepareAndRun(const QString &sql, const TvlSqlParams *params)
{
    QSqlDatabase db = m_source();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!params) {
        if (!q.exec(sql))
            throw EvlDbError(q.lastError().text());
        return q;
    }
    const ParsedSql parsed = ParseSqlParams(sql);
    if (!q.prepare(parsed.positional))
        throw EvlDbError(q.lastError().text());
    CopySqlParams(q, parsed.names, params);
    if (!q.exec())
        throw EvlDbError(q.lastError().text());
    return q;
}

void TvlSqlFunc::ClearStatementCache()
{
    QMutexLocker lock(&m_commandLock);
    m_cache.clear();
    m_cacheConnection.clear();
}

// Expects m_commandLock to be held, as it changes the cache that ClearStatementCache empties under
// the same lock.
void TvlSqlFunc::execCached(const QString &sql, const TvlSqlParams *params)
{
    QSqlDatabase db = m_source();
    // Prepared queries belong to the connection they were prepared on, so another connection name
    // voids them all.
    if (db.connectionName() != m_cacheConnection) {
        m_cache.clear();
        m_cacheConnection = db.connectionName();
    }
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        // There is no eviction one by one: with 64 texts cached, a new one empties the cache and
        // becomes its single entry.
        if (m_cache.size() >= 64)
            m_cache.clear();
        const ParsedSql parsed = ParseSqlParams(sql);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(parsed.positional))
            throw EvlDbError(q.lastError().text());
        it = m_cache.insert(sql, {q, parsed.names});
    }
    QSqlQuery &q = it->first;
    try {
        CopySqlParams(q, it->second, params);
    } catch (...) {
        m_cache.erase(it);
        throw;
    }
    if (!q.exec()) {
        // The message is copied first because q refers into the entry being erased. Without the
        // entry, the next use prepares the statement anew.
        const QString err = q.lastError().text();
        m_cache.erase(it);
        throw EvlDbError(err);
    }
    // Releases the result but leaves the statement prepared for the next call.
    q.finish();
}

bool TvlSqlFunc::ExecSql(const QString &sql, const TvlSqlParams *params)
{
    QMutexLocker lock(&m_commandLock);
    try {
        if (!params || params->count() == 0) {
            // A plain batch may change the tables that cached statements were prepared against, so
            // these are dropped before it runs.
            m_cache.clear();
            QSqlDatabase db = m_source();
            const QStringList statements = dialectOf(db).splitBatch(sql);
            // The pieces run in turn with no transaction opened here: if the third fails, the
            // first two stand unless the caller began one.
            for (const QString &stmt : statements) {
                QSqlQuery q(db);
                if (!q.exec(stmt))
                    throw EvlDbError(q.lastError().text());
            }
        } else {
            execCached(sql, params);
        }
    } catch (const EvlDbError &e) {
        throw EvlDbError(wrapExecError(sql, e.message()));
    }
    return true;
}

void TvlSqlFunc::UseDatabase(const QString &name)
{
    if (!db::ConnectionProvider::isNetworkEdition())
        return;
    const QString trimmed = name.trimmed();
    const QString quoted = db::quotedDatabaseName(trimmed, db::ConnectionProvider::maintenanceDatabase());
    const QString previous = db::ConnectionProvider::currentDatabase();
    db::ConnectionProvider::setCurrentDatabase(trimmed);
    try {
        // Asks for a connection at once, so that a failure shows here while the previous name can
        // still be put back.
        m_source();
    } catch (const EvlDbError &e) {
        db::ConnectionProvider::setCurrentDatabase(previous);
        throw EvlDbError(wrapExecError(QStringLiteral(" use ") + quoted, e.message()));
    }
}

int TvlSqlFunc::GetScalarInt(const QString &sql, const TvlSqlParams *params)
{
    QMutexLocker lock(&m_queryLock);
    QSqlQuery q = prepareAndRun(sql, params);
    if (!q.next())
        return 0;
    return int(variantToInt(q.value(0)));
}

double TvlSqlFunc::GetScalarFloat(const QString &sql, const TvlSqlParams *params)
{
    QMutexLocker lock(&m_queryLock);
    QSqlQuery q = prepareAndRun(sql, params);
    // No row and a null value both give 0.0, so a caller cannot tell them from a stored zero.
    if (!q.next() || q.value(0).isNull())
        return 0.0;
    return q.value(0).toDouble();
}

int TvlSqlFunc::CountRows(const QString &table)
{
    return GetScalarInt(QStringLiteral(" select Count(*) as Cnt from %1 ").arg(table));
}

void TvlSqlFunc::FillStrings(const QString &sql, const QString &field, QStringList &strings, const TvlSqlParams *params)
{
    QMutexLocker lock(&m_queryLock);
    QSqlQuery q = prepareAndRun(sql, params);
    // An unknown field leaves strings untouched; otherwise the values are appended to what the
    // list already holds.
    const int col = q.record().indexOf(field);
    if (col < 0)
        return;
    while (q.next())
        strings << q.value(col).toString().trimmed();
}

void TvlSqlFunc::EnableTrigger(const QString &table, const QString &trigger, bool enable)
{
    if (table.isEmpty())
        throw EvlDbError(QStringLiteral("请指定 EnableTrigger()函数的表名称."));
    const QString name = trigger.isEmpty() ? QStringLiteral(" all ") : trigger;
    const QString sql = dialectOf(m_source()).enableTriggerSql(table, name, enable);
    // An empty text from the dialect means there is nothing to run.
    if (!sql.isEmpty())
        ExecSql(sql);
}

QSqlQuery TvlSqlFunc::OpenQuery(const QString &sql, const TvlSqlParams *params)
{
    QMutexLocker lock(&m_queryLock);
    // The lock ends on return, so it covers running the query but not the caller's reading of its
    // rows.
    return prepareAndRun(sql, params ? params : nullptr);
}

void TvlSqlFunc::BeginTrans()
{
    // Only the outermost call opens a transaction; inner ones just raise the depth, which stays as
    // it was if opening fails.
    if (m_transDepth == 0) {
        QSqlDatabase db = m_source();
        if (!db.transaction())
            throw EvlDbError(db.lastError().text());
        m_rollbackOnly = false;
    }
    ++m_transDepth;
}

void TvlSqlFunc::CommitTrans()
{
    if (m_transDepth <= 0)
        return;
    if (--m_transDepth > 0)
        return;
    QSqlDatabase db = m_source();
    // An inner rollback cannot undo its part alone, so it dooms the whole. Begin, Begin, Rollback,
    // Commit takes the depth through 1, 2, 1, 0 and ends here with a real rollback and an
    // exception.
    if (m_rollbackOnly) {
        db.rollback();
        m_rollbackOnly = false;
        throw EvlDbError(QStringLiteral("The transaction was rolled back."));
    }
    if (!db.commit()) {
        const QString err = db.lastError().text();
        db.rollback();
        throw EvlDbError(err);
    }
}

void TvlSqlFunc::RollbackTrans()
{
    if (m_transDepth <= 0)
        return;
    if (--m_transDepth > 0) {
        m_rollbackOnly = true;
        return;
    }
    m_rollbackOnly = false;
    QSqlDatabase db = m_source();
    db.rollback();
}

SqlTransaction::SqlTransaction(TvlSqlFunc &func) : m_func(func)
{
    m_func.BeginTrans();
}

SqlTransaction::~SqlTransaction()
{
    // This also runs when commit() threw. CommitTrans has lowered the depth to 0 by then, so
    // RollbackTrans returns without touching the connection.
    if (!m_done)
        m_func.RollbackTrans();
}

void SqlTransaction::commit()
{
    m_func.CommitTrans();
    m_done = true;
}

TvlSqlFunc *SqlFuncAccessor::get() const
{
    // Fetched from the provider on each call, so the global accessors need no setup before a
    // connection exists.
    return &db::ConnectionProvider::threadSqlFunc();
}

SqlFuncAccessor::operator bool() const
{
    return db::ConnectionProvider::isActive();
}

TvlSqlFunc *MasterSqlFuncAccessor::get() const
{
    return &db::ConnectionProvider::threadMasterSqlFunc();
}

} // namespace wdorn
