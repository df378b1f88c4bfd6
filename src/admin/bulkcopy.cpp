/*
 * Loads table rows in bulk through the client library underneath a Qt connection.
 * TableBulkCopy::open picks a prepared insert for SQLite or COPY for PostgreSQL and returns null
 * when neither can be used. The caller then passes rows to row and ends with finish, which
 * PostgreSQL needs for the copy to take effect. In row, sources holds for each target column the
 * index of its value in values. DeferredIndexes drops a table's separate indexes on construction
 * and builds them again in restore. Failures raise EvlDbError, mostly with the SQL text in front.
 */
#include "admin/bulkcopy.h"

#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/sqldialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace wdorn {

namespace {

// The client library's connection behind a Qt connection, when it is of that kind (its type is
// named by the typedef or by the structure behind it).
template <typename Handle>
Handle driverHandle(const QSqlDatabase &db, const char *typeName, const char *structName)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // The type name must be checked before the cast below, which trusts it blindly.
    if (!h.isValid() || (qstrcmp(h.typeName(), typeName) != 0 && qstrcmp(h.typeName(), structName) != 0))
        return nullptr;
    // The variant stores the pointer itself, so its data is read as a pointer to a Handle.
    return *static_cast<Handle const *>(h.constData());
}

// SQLite: one prepared insert, bound and stepped per row inside the open transaction.
class SqliteBulkCopy final : public TableBulkCopy {
public:
    SqliteBulkCopy(sqlite3 *db, const QString &sql) : m_db(db), m_sql(sql)
    {
        // When this throws, the destructor does not run; nothing leaks, because a failed prepare
        // leaves m_stmt null.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~SqliteBulkCopy() override { sqlite3_finalize(m_stmt); }

    void row(const QList<TableFileValue> &values, const QList<int> &sources) override
    {
        // One buffer per column, kept from row to row so that its memory can be reused.
        if (m_narrow.size() < size_t(sources.size()))
            m_narrow.resize(size_t(sources.size()));
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const TableFileValue &v = values.at(sources.at(i));
            // SQLite counts parameters from 1, so sources[0] fills the first mark.
            const int at = int(i) + 1;
            int rc = SQLITE_OK;
            switch (v.kind) {
            case TableFileValue::Null:
                rc = sqlite3_bind_null(m_stmt, at);
                break;
            case TableFileValue::Integer:
                rc = sqlite3_bind_int64(m_stmt, at, v.integer);
                break;
            case TableFileValue::Float:
                rc = sqlite3_bind_double(m_stmt, at, v.real);
                break;
            case TableFileValue::Text: {
                // ASCII goes in as UTF-8 (the database's own encoding), without the library's
                // conversion; the rest as UTF-16.
                const char16_t *text = reinterpret_cast<const char16_t *>(v.text.utf16());
                const qsizetype n = v.text.size();
                QByteArray &narrow = m_narrow[size_t(i)];
                narrow.resize(n);
                char *to = narrow.data();
                qsizetype k = 0;
                for (; k < n && text[k] < 0x80; ++k)
                    to[k] = char(text[k]);
                // An empty text also takes this branch and stays an empty string, as data() is not
                // null. For "Aé" the loop stops at k = 1 and the whole text is bound as 4 bytes of
                // UTF-16.
                if (k == n)
                    rc = sqlite3_bind_text(m_stmt, at, to, int(n), SQLITE_STATIC);
                else
                    rc = sqlite3_bind_text16(m_stmt, at, text, int(n * 2), SQLITE_STATIC);
                break;
            }
            case TableFileValue::Blob:
                // SQLITE_STATIC makes no copy: the bytes must stay unchanged until the step, which
                // holds because they belong to the caller's values. The next row binds its values
                // anew before it steps.
                rc = sqlite3_bind_blob(m_stmt, at, v.blob.constData(), int(v.blob.size()), SQLITE_STATIC);
                break;
            }
            if (rc != SQLITE_OK)
                fail();
        }
        const int rc = sqlite3_step(m_stmt);
        // The statement must be reset before the next row can bind to it; the step's result is
        // kept in rc for the test below.
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            fail();
    }
    // Nothing is left to send, since each row was written by its own step.
    void finish() override {}

private:
    [[noreturn]] void fail()
    {
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_sql, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    std::vector<QByteArray> m_narrow;  // the ASCII texts bound, alive until the step
};

// PostgreSQL: COPY ... FROM STDIN in the text format, sent in large blocks.
class PgBulkCopy final : public TableBulkCopy {
public:
    PgBulkCopy(PGconn *conn, const QString &sql) : m_conn(conn), m_sql(sql)
    {
        PGresult *res = PQexec(m_conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(res) == PGRES_COPY_IN;
        // The message belongs to the result, so it is copied before PQclear frees it.
        const QString error = ok ? QString() : QString::fromUtf8(PQresultErrorMessage(res));
        PQclear(res);
        if (!ok) {
            // The destructor does not run after a throw from here, so the remaining results are
            // fetched at once to leave the connection usable.
            drain();
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_sql, error));
        }
        m_copying = true;
        // The extra room is for the row that carries the buffer past kBlock, as the size is tested
        // only after a full row.
        m_buffer.reserve(kBlock + 4096);
    }
    ~PgBulkCopy() override
    {
        // An error text in PQputCopyEnd makes the server fail the COPY, so rows already sent are
        // not kept and the surrounding transaction can only be rolled back.
        if (m_copying) {
            PQputCopyEnd(m_conn, "restore ended");
            drain();
        }
    }

    // Builds one line of fields separated by tabs: 7, null and "ab" become 7, \N and ab. The
    // server checks the data later, so a bad value may not raise until a later row or finish.
    void row(const QList<TableFileValue> &values, const QList<int> &sources) override
    {
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (i > 0)
                m_buffer.append('\t');
            append(values.at(sources.at(i)));
        }
        m_buffer.append('\n');
        if (m_buffer.size() >= kBlock)
            send();
    }

    void finish() override
    {
        send();
        // Cleared after send, whose failure must still end the copy, and before PQputCopyEnd, so
        // that neither failConnection nor the destructor ends it twice.
        m_copying = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            failConnection();
        QString error;
        // Results are read until null even after an error, otherwise the connection would not take
        // another command. The first error is the one reported.
        while (PGresult *res = PQgetResult(m_conn)) {
            if (PQresultStatus(res) != PGRES_COMMAND_OK && error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(res));
            PQclear(res);
        }
        if (!error.isEmpty())
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_sql, error));
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;

    void drain()
    {
        while (PGresult *res = PQgetResult(m_conn))
            PQclear(res);
    }
    [[noreturn]] void failConnection()
    {
        // Read first, because the calls below can replace the connection's message.
        const QString error = QString::fromUtf8(PQerrorMessage(m_conn));
        if (m_copying) {
            m_copying = false;
            PQputCopyEnd(m_conn, "restore ended");
        }
        drain();
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_sql, error));
    }
    void send()
    {
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            failConnection();
        // Unlike clear, resize(0) keeps the allocated block for the next rows.
        m_buffer.resize(0);
    }

    // A byte of text, escaped as the text format wants it.
    void appendEscaped(char c)
    {
        // A bare tab would start the next field, a line feed the next row and a backslash an
        // escape. A text of \N is sent as \\N and so arrives as text, not as null.
        switch (c) {
        case '\\': m_buffer.append("\\\\", 2); break;
        case '\n': m_buffer.append("\\n", 2); break;
        case '\r': m_buffer.append("\\r", 2); break;
        case '\t': m_buffer.append("\\t", 2); break;
        default: m_buffer.append(c); break;
        }
    }

    void append(const TableFileValue &v)
    {
        switch (v.kind) {
        case TableFileValue::Null:
            m_buffer.append("\\N", 2);
            return;
        case TableFileValue::Integer: {
            // The longest value, -9223372036854775808, takes 20 characters and the closing zero.
            char digits[24];
            const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v.integer));
            m_buffer.append(digits, n);
            return;
        }
        case TableFileValue::Float:
            // The text Qt's driver sends for a double.
            if (std::isinf(v.real))
                m_buffer.append(v.real < 0 ? "-Infinity" : "Infinity");
            else if (std::isnan(v.real))
                m_buffer.append("NaN");
            else
                m_buffer.append(QString::number(v.real, 'g', QLocale::FloatingPointShortest).toLatin1());
            return;
        case TableFileValue::Text: {
            const char16_t *p = reinterpret_cast<const char16_t *>(v.text.utf16());
            const qsizetype n = v.text.size();
            qsizetype i = 0;
            for (; i < n && p[i] < 0x80; ++i)
                appendEscaped(char(p[i]));
            // The rest starts at the first non-ASCII unit, so no surrogate pair is split. Bytes of
            // a multi-byte UTF-8 character are 0x80 or above and cannot be mistaken for a tab or a
            // backslash.
            if (i < n) {
                const QByteArray rest = QStringView(p + i, n - i).toUtf8();
                for (const char c : rest)
                    appendEscaped(c);
            }
            return;
        }
        case TableFileValue::Blob: {
            static const char hex[] = "0123456789abcdef";
            // Sends two backslashes and an x; COPY undoes one escape, which leaves \x, the mark of
            // bytea's hex form. The bytes 0A FF go out as \\x0aff.
            m_buffer.append("\\\\x", 3);
            for (const char c : v.blob) {
                // A plain char may be negative, which would give an index outside hex.
                const unsigned char b = static_cast<unsigned char>(c);
                m_buffer.append(hex[b >> 4]);
                m_buffer.append(hex[b & 15]);
            }
            return;
        }
        }
    }

    PGconn *m_conn;
    QString m_sql;
    QByteArray m_buffer;
    bool m_copying = false;
};

} // namespace

TableBulkCopy::~TableBulkCopy() = default;

// The names go into the SQL as they are, so the caller must have quoted them. Later calls of row
// need one source per column, in the order given here.
std::unique_ptr<TableBulkCopy> TableBulkCopy::open(const QSqlDatabase &db, const QString &quotedTable,
                                                   const QStringList &quotedColumns)
{
    const QString columns = quotedColumns.join(QLatin1Char(','));
    if (sqlite3 *lite = driverHandle<sqlite3 *>(db, "sqlite3*", "sqlite3*")) {
        QStringList marks;
        for (qsizetype i = 0; i < quotedColumns.size(); ++i)
            marks << QStringLiteral("?");
        return std::make_unique<SqliteBulkCopy>(
            lite, QStringLiteral("insert into %1 (%2) values (%3)").arg(quotedTable, columns, marks.join(QLatin1Char(','))));
    }
    if (PGconn *pg = driverHandle<PGconn *>(db, "PGconn*", "pg_conn*")) {
        // Only on a connection idle inside its transaction: nothing of Qt's may be under way.
        if (PQtransactionStatus(pg) != PQTRANS_INTRANS)
            return nullptr;
        return std::make_unique<PgBulkCopy>(pg, QStringLiteral("copy %1 (%2) from stdin").arg(quotedTable, columns));
    }
    return nullptr;
}

DeferredIndexes::DeferredIndexes(const QSqlDatabase &db, const QString &table) : m_db(db)
{
    // The dialect comes from the provider, not from db, so db must be a connection to the same
    // kind of database.
    const bool pg = db::ConnectionProvider::dialect().kind() == db::DialectKind::Postgres;
    QSqlQuery q(m_db);
    // Indexes made by a statement of their own, not those of a key or unique constraint.
    q.prepare(pg ? QStringLiteral("select quote_ident(i.relname), pg_catalog.pg_get_indexdef(i.oid) "
                                  "from pg_catalog.pg_index x join pg_catalog.pg_class i on i.oid = x.indexrelid "
                                  "join pg_catalog.pg_class t on t.oid = x.indrelid "
                                  "join pg_catalog.pg_namespace n on n.oid = t.relnamespace "
                                  "where n.nspname = current_schema() and lower(t.relname) = lower(?) "
                                  "and not exists (select 1 from pg_catalog.pg_constraint c where c.conindid = x.indexrelid)")
                 : QStringLiteral("select '\"' || replace(name, '\"', '\"\"') || '\"', sql from sqlite_master "
                                  "where type = 'index' and sql is not null and lower(tbl_name) = lower(?)"));
    q.addBindValue(table);
    if (!q.exec())
        throw EvlDbError(q.lastError().text());
    QStringList drops;
    while (q.next()) {
        drops << QStringLiteral("drop index ") + q.value(0).toString();
        m_create << q.value(1).toString();
    }
    // Closes the query before the drops run: SQLite refuses to drop an index while a select is
    // still open. This is why the statements are collected first.
    q = QSqlQuery();
    for (const QString &sql : std::as_const(drops)) {
        QSqlQuery d(m_db);
        if (!d.exec(sql))
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(sql, d.lastError().text()));
    }
}

// Call it once the rows are in. The list is cleared only when all indexes exist again, so a second
// call after success does nothing, while a failure raises with the list still whole.
void DeferredIndexes::restore()
{
    for (const QString &sql : std::as_const(m_create)) {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(sql, q.lastError().text()));
    }
    m_create.clear();
}

} // namespace wdorn
