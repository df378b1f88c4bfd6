/*
 * Backs up the current database into a time-stamped folder, one file per table, and keeps a list
 * of the backups in the settings store. RunBackup opens one transaction and calls dumpTable for
 * each table, which picks the fastest reading route that fits: COPY or a cursor on PostgreSQL, the
 * raw statement or a Qt query on SQLite. The routes all write through TableFileWriter.
 * TvlBackupThread runs this in the background, and g_runningBackups, shared by threads and direct
 * calls, keeps a second one from starting. TvlBackupItems reads the list back and removes entries.
 */
#include "admin/backupmgr.h"

#include "admin/tablefile.h"
#include "app/acquisitionservices.h"
#include "app/shellservices.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace wdorn {

namespace {

// Counts thread objects as well as RunBackup calls, so a backup on its own thread counts twice
// while it runs. Only zero or not zero has a meaning.
std::atomic<int> g_runningBackups{0};

// Tied to a scope so that the count also falls when RunBackup leaves by an exception.
struct RunningBackup {
    RunningBackup() { ++g_runningBackups; }
    ~RunningBackup() { --g_runningBackups; }
};

// Temporary result tables are a base table's name followed by a GUID.
bool isTemporaryResultTable(const QString &name)
{
    // The underscores are optional and the match is anchored at the end, so a name ending in
    // 0A1B2C3D_1111_2222_3333_0123456789AB matches, and so does one with the 32 digits run
    // together. Hyphens do not match.
    static const QRegularExpression guid(QStringLiteral(
        "[0-9A-Fa-f]{8}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{12}$"));
    return guid.match(name).hasMatch();
}

// The driver's quoting keeps reserved words and mixed-case names usable in the select.
QString quotedTable(const QSqlDatabase &db, const QString &table)
{
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

// Null means that the driver offers no such handle, and dumpTable then reads through Qt. The type
// name is checked before the cast because the variant holds the pointer itself, which constData()
// gives the address of.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

// The value Qt's SQLite driver reads from a column (with high precision), for the few values whose
// storage class is not the one of the field's type.
QVariant sqliteValue(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        // The length is in bytes and QString wants characters: 10 bytes give 5.
        return QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(st, i)),
                       sqlite3_column_bytes16(st, i) / qsizetype(sizeof(QChar)));
    }
}

// SQLite rows straight from the statement: each value is written as the driver's value would be.
quint64 dumpSqliteRows(sqlite3 *lite, const QString &select, const QString &table, const QList<TableFileField> &fields,
                       const QString &file)
{
    sqlite3_stmt *st = nullptr;
    // The message is copied before the statement is finalized, since later calls on the connection
    // may replace it. After a failed prepare st is still null, which sqlite3_finalize accepts.
    const auto fail = [&] {
        const QString error = QString::fromUtf8(sqlite3_errmsg(lite));
        sqlite3_finalize(st);
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(select, error));
    };
    if (sqlite3_prepare_v2(lite, select.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        fail();
    // Values and fields are paired by index, so a different column count stops the dump before a
    // file is created.
    if (sqlite3_column_count(st) != fields.size())
        fail();
    std::unique_ptr<TableFileWriter> writer;
    int rc;
    try {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!writer)
                writer = std::make_unique<TableFileWriter>(file, table, fields);
            for (int i = 0; i < int(fields.size()); ++i) {
                // SQLite types belong to the value, not to the column, so each one is checked. It
                // must be read before a text call below, because a conversion makes the reported
                // type undefined.
                const int storage = sqlite3_column_type(st, i);
                if (storage == SQLITE_NULL) {
                    writer->writeNull();
                    continue;
                }
                switch (fields.at(i).type) {
                case TableFileField::String:
                case TableFileField::WideString:
                case TableFileField::Decimal:
                    // In this switch, continue goes on to the next column once the value is
                    // written, while break leads to the general writeValue below.
                    if (storage == SQLITE_TEXT) {
                        // Mostly ASCII: widened here, without the library's conversion.
                        const char *ascii = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                        const int bytes = sqlite3_column_bytes(st, i);
                        int k = 0;
                        // Bytes from 0x80 up are negative as signed char and stop the scan. "abc"
                        // gives k = 3 = bytes and is written directly; a text starting with a
                        // two-byte UTF-8 letter stops at k = 0 and goes through UTF-16.
                        while (k < bytes && static_cast<signed char>(ascii[k]) >= 0)
                            ++k;
                        if (ascii && k == bytes) {
                            writer->writeAscii(ascii, bytes);
                            continue;
                        }
                        // This may convert the value in place, so ascii must not be used after it.
                        const void *text = sqlite3_column_text16(st, i);
                        writer->writeText(static_cast<const char16_t *>(text), sqlite3_column_bytes16(st, i) / 2);
                        continue;
                    }
                    break;
                case TableFileField::Integer:
                case TableFileField::AutoInc:
                    if (storage == SQLITE_INTEGER) {
                        writer->writeInteger(sqlite3_column_int64(st, i));
                        continue;
                    }
                    break;
                case TableFileField::Float:
                    if (storage == SQLITE_FLOAT) {
                        writer->writeFloat(sqlite3_column_double(st, i));
                        continue;
                    }
                    break;
                default:
                    break;
                }
                // Reached when the storage class does not fit the field, such as an integer stored
                // in a text column, or when the field type has no direct route above.
                writer->writeValue(i, sqliteValue(st, i));
            }
            writer->endRow();
        }
    } catch (...) {
        // An unfinished statement would keep its read open on the connection, so it is released
        // before the error travels on.
        sqlite3_finalize(st);
        throw;
    }
    // Any other code means that reading broke off partway, so the rows written so far must not
    // pass for the whole table.
    if (rc != SQLITE_DONE)
        fail();
    sqlite3_finalize(st);
    if (!writer)
        return 0;  // an empty table gets no file
    writer->finish();
    return writer->rowCount();
}

QList<TableFileField> fieldsOf(const QSqlRecord &rec, const QStringList &autoInc, bool pg)
{
    QList<TableFileField> fields;
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        TableFileField tf;
        tf.name = f.name();
        // The dialect may report the names in another case than the result set does.
        tf.autoInc = autoInc.contains(f.name(), Qt::CaseInsensitive);
        tf.type = tf.autoInc ? quint8(TableFileField::AutoInc)
                             : TableFileTypeOf(f.metaType(), pg && f.metaType().id() == QMetaType::Double);
        // Qt reports an unknown length as a negative number, which must not wrap into a huge
        // unsigned size.
        tf.size = f.length() > 0 ? quint32(f.length()) : 0;
        fields << tf;
    }
    return fields;
}

// Must differ from 0, which stands for a table that was read and found empty.
constexpr quint64 kNoCopy = ~quint64(0);

// PostgreSQL column types the COPY reading below turns into the values Qt's driver reads.
enum class PgKind { Bool, Int, Text, Numeric, Float, Timestamp };

// A single unlisted type, bytea for instance, sends the whole table to the cursor route. The
// output kind is then left unset.
bool pgKindOf(Oid type, PgKind &kind)
{
    switch (type) {
    case 16: kind = PgKind::Bool; return true;                  // bool
    case 20: case 21: case 23: kind = PgKind::Int; return true; // int8, int2, int4
    case 25: case 1042: case 1043: kind = PgKind::Text; return true; // text, bpchar, varchar
    case 1700: kind = PgKind::Numeric; return true;
    case 700: case 701: kind = PgKind::Float; return true;      // float4, float8
    case 1114: kind = PgKind::Timestamp; return true;           // timestamp without time zone
    default: return false;
    }
}

// One field of a COPY text row, its escapes undone, into out (UTF-8); false for \N (NULL).
// at moves past the field and its delimiter.
bool copyField(const char *row, qsizetype size, qsizetype &at, QByteArray &out)
{
    // The caller hands in the same buffer for each field, so the former content has to go first.
    out.resize(0);
    const qsizetype begin = at;
    qsizetype end = begin;
    bool escaped = false;
    // COPY escapes tabs and newlines inside the data, so a raw one always ends the field.
    while (end < size && row[end] != '\t' && row[end] != '\n') {
        escaped = escaped || row[end] == '\\';
        ++end;
    }
    at = end + 1;
    // Tested on the raw characters, before the escapes are undone: a text that really consists of
    // a backslash and N arrives with its backslash doubled, is three characters long and is not
    // taken for NULL.
    if (end - begin == 2 && row[begin] == '\\' && row[begin + 1] == 'N')
        return false;
    if (!escaped) {
        out.append(row + begin, end - begin);
        return true;
    }
    for (qsizetype i = begin; i < end; ++i) {
        const char c = row[i];
        // A backslash with nothing after it is kept as it is.
        if (c != '\\' || i + 1 >= end) {
            out.append(c);
            continue;
        }
        const char e = row[++i];
        switch (e) {
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'v': out.append('\v'); break;
        case 'x': {
            int v = 0, n = 0;
            while (n < 2 && i + 1 < end && std::isxdigit(static_cast<unsigned char>(row[i + 1]))) {
                const char h = row[++i];
                // Setting bit 0x20 turns a capital into a small letter, so B and b both give 11.
                // The escape x41 becomes 4 * 16 + 1 = 65, the letter A.
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            out.append(n ? char(v) : 'x');
            break;
        }
        default:
            // Up to three octal digits: 101 runs through 1, 8 and 65, again the letter A.
            if (e >= '0' && e <= '7') {
                int v = e - '0', n = 1;
                while (n < 3 && i + 1 < end && row[i + 1] >= '0' && row[i + 1] <= '7') {
                    v = v * 8 + (row[++i] - '0');
                    ++n;
                }
                out.append(char(v));
            } else {
                // Any other escaped character stands for itself, which also turns a doubled
                // backslash back into one.
                out.append(e);
            }
            break;
        }
    }
    return true;
}

// PostgreSQL's timestamp text "yyyy-MM-dd HH:mm:ss" as the table file keeps it; false when the
// text has any other form (the driver's own reading then decides).
bool plainTimestampText(const QByteArray &t, QString &out)
{
    const char *p = t.constData();
    // The length is tested first, so the fixed positions below are inside the text. Fractional
    // seconds or the word infinity change the length and go to the driver's reading.
    if (t.size() != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    const auto num = [&](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            // A character below '0' wraps to a large unsigned number, so the one comparison
            // rejects everything that is not a digit.
            const unsigned d = unsigned(p[at + i]) - '0';
            if (d > 9)
                return -1;
            v = v * 10 + int(d);
        }
        return v;
    };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2),
              second = num(17, 2);
    // The -1 that num returns for a bad digit falls outside the ranges tested here.
    if (year < 1 || !VlDateTime::isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return false;
    // The wall-clock time must exist locally, as the driver's reading requires.
    if (!TableFileLocalTimeExists(QDate(year, month, day), QTime(hour, minute, second)))
        return false;
    // "2024-03-05 07:08:09" becomes "2024-03-05T07:08:09.000". The milliseconds are constant
    // because only texts without a fraction get this far.
    out = QString::fromLatin1(p, 10) + QLatin1Char('T') + QLatin1String(p + 11, 8) + QLatin1String(".000");
    return true;
}

// The value Qt's driver reads from a field's text, for the less common cases.
QVariant pgDriverValue(PgKind kind, const QByteArray &t)
{
    switch (kind) {
    case PgKind::Timestamp: {
        QString text = QString::fromLatin1(t);
        // Also covers "infinity" and "-infinity", of 8 and 9 characters, which become a null date,
        // and keeps the index below in range.
        if (text.size() < 10)
            return QDateTime();
        // An offset of hours only is completed for the ISO parser: "+08" at the end becomes
        // "+08:00".
        const QChar sign = text.at(text.size() - 3);
        if (sign == QLatin1Char('-') || sign == QLatin1Char('+'))
            text += QLatin1String(":00");
        return QDateTime::fromString(text, Qt::ISODate);
    }
    case PgKind::Float:
        // PostgreSQL's words for the special values are compared without regard to case and mapped
        // before the ordinary number parsing.
        if (qstricmp(t.constData(), "NaN") == 0)
            return qQNaN();
        if (qstricmp(t.constData(), "Infinity") == 0)
            return qInf();
        if (qstricmp(t.constData(), "-Infinity") == 0)
            return -qInf();
        return QString::fromLatin1(t).toDouble();
    default:
        return QString::fromUtf8(t);
    }
}

// The rows of a PostgreSQL table through COPY, written as the cursor reading would write them.
// kNoCopy when a column is of a type not read here or the connection is busy (nothing written).
quint64 dumpPgRowsByCopy(const QSqlDatabase &db, const QString &select, const QString &table,
                         const QList<TableFileField> &fields, const QString &file)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // The variant's type may carry the name of the typedef or of the struct behind it, so both are
    // accepted.
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return kNoCopy;
    PGconn *conn = *static_cast<PGconn *const *>(h.constData());
    // The connection must be idle inside an open transaction. RunBackup opens it, and COPY then
    // reads from the same snapshot as the other tables.
    if (PQtransactionStatus(conn) != PQTRANS_INTRANS)
        return kNoCopy;
    QList<PgKind> kinds;
    {
        // Returns no rows, only the column types, so an unsuitable table is found before COPY has
        // started and the cursor route can still take over.
        PGresult *res = PQexec(conn, (select + QStringLiteral(" limit 0")).toUtf8().constData());
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQnfields(res) == fields.size();
        for (int i = 0; ok && i < PQnfields(res); ++i) {
            PgKind k;
            if (!pgKindOf(PQftype(res, i), k)) {
                PQclear(res);
                return kNoCopy;
            }
            kinds << k;
        }
        // The text belongs to the result and must be copied before PQclear frees it.
        const QString error = QString::fromUtf8(PQresultErrorMessage(res));
        PQclear(res);
        // A failed statement aborts the PostgreSQL transaction, so the cursor could not go on
        // either; hence an exception and not kNoCopy.
        if (!ok)
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(select, error));
    }
    const QString copy = QStringLiteral("copy (%1) to stdout").arg(select);
    PGresult *res = PQexec(conn, copy.toUtf8().constData());
    const bool started = PQresultStatus(res) == PGRES_COPY_OUT;
    QString error = started ? QString() : QString::fromUtf8(PQresultErrorMessage(res));
    PQclear(res);
    // libpq accepts no new command until PQgetResult has returned null. The first error is kept,
    // since later ones tend to follow from it.
    const auto drain = [&] {
        while (PGresult *r = PQgetResult(conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
        }
    };
    if (!started) {
        drain();
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(copy, error));
    }
    std::unique_ptr<TableFileWriter> writer;
    QByteArray text;
    QString scratch;
    // Not null exactly while a row buffer is owned here, which tells the handler below whether
    // there is one to free.
    char *row = nullptr;
    int size;
    try {
        // With 0 as the last argument the call blocks for a whole row. It returns the row's
        // length, -1 at the regular end and -2 on an error.
        while ((size = PQgetCopyData(conn, &row, 0)) > 0) {
            if (!writer)
                writer = std::make_unique<TableFileWriter>(file, table, fields);
            // copyField moves this on past each delimiter, so the fields must be taken strictly in
            // column order.
            qsizetype at = 0;
            for (qsizetype i = 0; i < fields.size(); ++i) {
                if (!copyField(row, size, at, text)) {
                    writer->writeNull();
                    continue;
                }
                switch (kinds.at(i)) {
                case PgKind::Int:
                    // The integer types read exactly as the driver does for every value they hold.
                    writer->writeValue(i, QVariant(qint64(std::strtoll(text.constData(), nullptr, 10))));
                    break;
                case PgKind::Bool:
                    // COPY writes booleans as t and f.
                    writer->writeValue(i, QVariant(text.startsWith('t')));
                    break;
                case PgKind::Numeric:
                case PgKind::Text: {
                    const char *p = text.constData();
                    const qsizetype n = text.size();
                    qsizetype k = 0;
                    while (k < n && static_cast<unsigned char>(p[k]) < 0x80)
                        ++k;
                    // The direct route needs both pure ASCII and a field type stored as text.
                    // Anything else is left to writeValue, which gets a properly decoded string.
                    const quint8 type = fields.at(i).type;
                    if (k == n && (type == TableFileField::String || type == TableFileField::WideString
                                   || type == TableFileField::Decimal))
                        writer->writeAscii(p, n);
                    else
                        writer->writeValue(i, kinds.at(i) == PgKind::Numeric ? QVariant(QString::fromLatin1(text))
                                                                              : QVariant(QString::fromUtf8(text)));
                    break;
                }
                case PgKind::Timestamp:
                    // scratch is filled only when the function returns true; other forms of the
                    // text go through the driver's way of reading.
                    if (fields.at(i).type == TableFileField::DateTime && plainTimestampText(text, scratch))
                        writer->writeText(reinterpret_cast<const char16_t *>(scratch.utf16()), scratch.size());
                    else
                        writer->writeValue(i, pgDriverValue(PgKind::Timestamp, text));
                    break;
                case PgKind::Float:
                    writer->writeValue(i, pgDriverValue(PgKind::Float, text));
                    break;
                }
            }
            PQfreemem(row);
            // Cleared so that an exception from endRow does not free the same buffer twice.
            row = nullptr;
            writer->endRow();
        }
    } catch (...) {
        if (row)
            PQfreemem(row);
        // End the COPY before the error leaves: the connection must be usable again.
        while ((size = PQgetCopyData(conn, &row, 0)) > 0)
            PQfreemem(row);
        drain();
        throw;
    }
    // Taken before the drain, whose calls can replace the connection's message.
    if (size == -2)
        error = QString::fromUtf8(PQerrorMessage(conn));
    drain();
    // Checked after the drain, because the server's final status for the COPY arrives only with
    // the last result. An error there makes the table fail even though its rows were read.
    if (!error.isEmpty())
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(copy, error));
    if (!writer)
        return 0;  // an empty table gets no file
    writer->finish();
    return writer->rowCount();
}

// Streams the rows of one table into its file. PostgreSQL reads through a cursor (its client keeps
// a whole result in memory); SQLite's forward-only query already reads row by row.
quint64 dumpTable(QSqlDatabase &db, const QString &table, const QString &file)
{
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    const bool pg = dialect.kind() == db::DialectKind::Postgres;
    const QStringList autoInc = dialect.autoIncrementFields(db, table);
    const QString select = QStringLiteral("select * from ") + quotedTable(db, table);
    auto fail = [&](const QSqlQuery &q) {
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(select, q.lastError().text()));
    };
    if (pg) {
        // The rows through COPY when every column is of a type read here as the driver reads it.
        QSqlQuery probe(db);
        probe.setForwardOnly(true);
        if (!probe.exec(select + QStringLiteral(" limit 0")))
            fail(probe);
        const QSqlRecord probed = probe.record();
        // Releases the probe's result first: an open forward-only result can keep the connection
        // busy, and dumpPgRowsByCopy would then decline.
        probe = QSqlQuery();
        const quint64 copied = dumpPgRowsByCopy(db, select, table, fieldsOf(probed, autoInc, true), file);
        // A result of 0 also returns here: the table was read and is empty, so the cursor need not
        // try again.
        if (copied != kNoCopy)
            return copied;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Numerics come back as text instead of doubles, so long decimals keep their digits.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QString fetch;
    if (pg) {
        // A cursor of this kind lives only inside a transaction, which RunBackup has opened.
        if (!q.exec(QStringLiteral("declare wdorn_backup no scroll cursor for ") + select))
            fail(q);
        fetch = QStringLiteral("fetch forward 2000 from wdorn_backup");
        if (!q.exec(fetch))
            fail(q);
    } else if (!q.exec(select)) {
        fail(q);
    }
    // Taken from the first result, so the fields are known even if no row follows.
    const QSqlRecord rec = q.record();
    const QList<TableFileField> fields = fieldsOf(rec, autoInc, pg);
    std::unique_ptr<TableFileWriter> writer;
    if (!pg) {
        // The query was run only to learn its columns. It is reset before the raw statement reads
        // the table, and executed again when there is no raw handle.
        q.finish();
        if (sqlite3 *lite = sqliteHandle(db))
            return dumpSqliteRows(lite, select, table, fields, file);
        if (!q.exec(select))
            fail(q);
    }
    QList<QVariant> row(rec.count());
    for (;;) {
        int inBatch = 0;
        while (q.next()) {
            ++inBatch;
            if (!writer)
                writer = std::make_unique<TableFileWriter>(file, table, fields);
            for (int i = 0; i < rec.count(); ++i)
                row[i] = q.value(i);
            writer->writeRow(row);
        }
        // Only an empty batch ends a cursor. With 4500 rows the fetches bring 2000, 2000, 500 and
        // 0 rows. SQLite delivers everything in one pass.
        if (!pg || inBatch == 0)
            break;
        if (!q.exec(fetch))
            fail(q);
    }
    // The next table declares a cursor of the same name in the same transaction, so this one must
    // be gone.
    if (pg)
        q.exec(QStringLiteral("close wdorn_backup"));
    if (!writer)
        return 0;  // an empty table gets no file
    writer->finish();
    return writer->rowCount();
}

} // namespace

// Writes the day number as an 8-byte little-endian double whatever the machine's own byte order:
// 1.0 gives 00 00 00 00 00 00 F0 3F. OleDateFromBytes is the inverse and relies on this length.
QByteArray OleDateBytes(const VlDateTime &t)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << t.toDayNumber();
    return b;
}

VlDateTime OleDateFromBytes(const QByteArray &b, const VlDateTime &def)
{
    // Covers a missing value as well, which LoadFromRegistry passes as an empty array.
    if (b.size() != 8)
        return def;
    QDataStream s(b);
    s.setByteOrder(QDataStream::LittleEndian);
    double d = 0;
    s >> d;
    return VlDateTime::fromDayNumber(d);
}

int GetRunningBackupCount()
{
    return g_runningBackups.load();
}

// The program's base name ends the key, so programs with different names keep separate lists.
QString GetBackUpListKey()
{
    return QStringLiteral("SoftWare\\VelmoraSoft\\BackUpList\\") + folders::programBaseName();
}

// Names both the folder and the registry key, for example 2024-03-05-07-08-09. It has no colons,
// which Windows forbids in file names, and sorts by time as plain text. Backups within the same
// second share one stamp.
QString BackupStamp(const VlDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

void TvlBackupItem::SaveToRegistry() const
{
    const QString key = GetBackUpListKey() + QLatin1Char('\\') + BackupStamp(BackTime);
    SettingsStore &s = SettingsStore::hklm();
    try {
        // The commit is reached only when all the values were written. A settings error on the way
        // is raised again as an Exception that names the key.
        SettingsBatch batch(s);
        s.createKey(key);
        s.writeString(key, QStringLiteral("BackDir"), BackDir);
        s.writeBinary(key, QStringLiteral("BackTime"), OleDateBytes(BackTime));
        s.writeString(key, QStringLiteral("AccountName"), AccountName);
        s.writeString(key, QStringLiteral("DataBaseName"), DataBaseName);
        s.writeString(key, QStringLiteral("strMemo"), strMemo);
        batch.commit();
    } catch (const SettingsError &) {
        throw Exception(QStringLiteral("Failed to open key ") + key);
    }
}

void TvlBackupItem::LoadFromRegistry(const QString &key)
{
    const SettingsStore &s = SettingsStore::hklm();
    // Only a missing key is an error; a missing value reads as empty, and a missing time as a
    // default VlDateTime.
    if (!s.keyExists(key))
        throw Exception(QStringLiteral("Failed to open key :") + key);
    BackDir = s.readString(key, QStringLiteral("BackDir"), QString());
    BackTime = OleDateFromBytes(s.valueExists(key, QStringLiteral("BackTime")) ? s.readBinary(key, QStringLiteral("BackTime"))
                                                                          : QByteArray(), VlDateTime());
    AccountName = s.readString(key, QStringLiteral("AccountName"), QString());
    DataBaseName = s.readString(key, QStringLiteral("DataBaseName"), QString());
    strMemo = s.readString(key, QStringLiteral("strMemo"), QString());
}

// Copies the account that is current at the moment of the call, so it belongs in the same run as
// the backup itself.
void TvlBackupItem::SetAccount()
{
    AccountName = CurrentDbAccount.AccountName;
    DataBaseName = CurrentDbAccount.DataBaseName;
    strMemo = CurrentDbAccount.strMemo;
}

bool TvlBackupItem::FolderExists() const
{
    // A plain file at this path does not count as a backup folder.
    return !BackDir.isEmpty() && QFileInfo(BackDir).isDir();
}

TvlBackupItems::TvlBackupItems(const QString &backDir) : m_backDir(backDir)
{
}

void TvlBackupItems::Load()
{
    // m_items and m_keys are parallel: index i means the same backup in both, so each change must
    // be made to both.
    m_items.clear();
    m_keys.clear();
    const QString root = GetBackUpListKey();
    SettingsStore &s = SettingsStore::hklm();
    // On first use the root key is created, which gives an empty list instead of an error.
    if (!s.keyExists(root)) {
        try {
            s.createKey(root);
        } catch (const SettingsError &) {
            throw Exception(QStringLiteral("Failed to open key ") + root);
        }
    }
    for (const QString &sub : s.subKeys(root)) {
        TvlBackupItem item;
        // An entry that cannot be read ends the loading with an exception, and the list then holds
        // those before it.
        item.LoadFromRegistry(root + QLatin1Char('\\') + sub);
        m_items << item;
        m_keys << sub;
    }
}

bool TvlBackupItems::DeleteItem(int i, QString *error)
{
    // The index must lie within the list. This is a reference into m_items and is no longer valid
    // after the removal below, so the message is built beforehand.
    const TvlBackupItem &item = m_items.at(i);
    const QString refused = QStringLiteral("failed to delete directory: %1 .").arg(item.BackDir);
    if (item.FolderExists()) {
        // Only a folder strictly inside the backup directory may go; a tampered entry (the root, the
        // home folder) is refused and kept.
        const QString base = QFileInfo(m_backDir).canonicalFilePath();
        // The canonical path has links and ".." resolved, and is empty when the path does not
        // exist.
        const QString target = QFileInfo(item.BackDir).canonicalFilePath();
        // The added slash matters: with the base /data/back, neither /data/back itself nor
        // /data/back2 passes, but /data/back/x does.
        const bool inside = !base.isEmpty() && !target.isEmpty() && target.startsWith(base + QLatin1Char('/'));
        // When something could not be removed, the entry stays in the list, so the deletion can be
        // tried again.
        if (!inside || !QDir(target).removeRecursively() || QFileInfo::exists(target)) {
            if (error)
                *error = refused;
            return false;
        }
    }
    // Reached once the folder is gone or was never there, so no folder is left behind without its
    // entry.
    SettingsStore::hklm().deleteKey(GetBackUpListKey() + QLatin1Char('\\') + m_keys.at(i));
    m_items.removeAt(i);
    m_keys.removeAt(i);
    return true;
}

void TvlBackupItems::DeleteInvalid()
{
    // Runs backwards because a removal shifts the later entries down, and those have already been
    // checked. Only the registry entries go; no folder is touched.
    for (int i = Count() - 1; i >= 0; --i) {
        if (IsItemValid(i))
            continue;
        SettingsStore::hklm().deleteKey(GetBackUpListKey() + QLatin1Char('\\') + m_keys.at(i));
        m_items.removeAt(i);
        m_keys.removeAt(i);
    }
}

namespace {
// Read on the backup thread without a lock, so it has to be installed before a backup starts.
ProgressSinkFactory g_sinkFactory;
}

void SetProgressSinkFactory(ProgressSinkFactory factory)
{
    g_sinkFactory = std::move(factory);
}

std::unique_ptr<TvlProgressSink> CreateProgressSink()
{
    // Null when no factory is installed; RunBackup then works without showing progress.
    return g_sinkFactory ? g_sinkFactory() : nullptr;
}

QString RunBackup(const QString &backDir, TvlProgressSink *sink)
{
    RunningBackup running;
    // With a database connection the server's clock gives the stamp, so backups made from several
    // machines follow one time.
    const VlDateTime t = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
    const QString folder = QDir::cleanPath(backDir + QLatin1Char('/') + BackupStamp(t));
    // The empty result is the only sign of this failure: no exception is raised and no registry
    // entry is written.
    if (!QDir().mkpath(folder))
        return QString();
    QSqlDatabase db = db::ConnectionProvider::threadConnection();
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    // One snapshot of the whole account set.
    const bool pg = dialect.kind() == db::DialectKind::Postgres;
    // dumpTable depends on this open transaction too: both COPY and the cursor need it.
    QSqlQuery(db).exec(pg ? QStringLiteral("begin transaction isolation level repeatable read read only")
                          : QStringLiteral("begin"));
    // Closes the sink on each way out, exceptions included. Being declared before the try block,
    // it closes only after the rollback.
    struct SinkOpen {
        TvlProgressSink *sink;
        ~SinkOpen()
        {
            if (sink)
                sink->Close();
        }
    } open{sink};
    try {
        QStringList tables;
        for (const QString &table : dialect.tables(db)) {
            // The table USER is left out in any spelling, as are leftover temporary results.
            if (table.compare(QLatin1String("USER"), Qt::CaseInsensitive) != 0 && !isTemporaryResultTable(table))
                tables << table;
        }
        if (sink) {
            sink->Open();
            sink->Range(int(tables.size()));
        }
        for (const QString &table : tables) {
            if (sink)
                sink->Step(QStringLiteral("正在备份 %1 ，如果备份表的数据量较大，则需要一定时间，请耐心等候...").arg(table), 1);
            dumpTable(db, table, folder + QStringLiteral("/dbo.") + table);
        }
    } catch (...) {
        // The folder keeps the files written so far but gets no registry entry, so the broken
        // backup does not appear in the list.
        QSqlQuery(db).exec(QStringLiteral("rollback"));
        throw;
    }
    // Nothing was changed, so a rollback is enough to end the snapshot.
    QSqlQuery(db).exec(QStringLiteral("rollback"));
    for (const QString &name : {QStringLiteral("data/hdgeshi"), QStringLiteral("data/pbx.xml"), QStringLiteral("DBAccount.ini")}) {
        const QString src = folders::programPath(name);
        // Only the file name is kept: data/pbx.xml lands directly in the backup folder as pbx.xml.
        const QString dst = folder + QLatin1Char('/') + QFileInfo(src).fileName();
        if (QFileInfo::exists(src)) {
            // QFile::copy does not overwrite an existing file.
            QFile::remove(dst);
            QFile::copy(src, dst);  // a failed copy is ignored
        }
    }
    // Recorded last, so that a listed backup is one whose tables were all dumped.
    TvlBackupItem item;
    item.BackDir = folder;
    item.BackTime = t;
    item.SetAccount();
    item.SaveToRegistry();
    return folder;
}

TvlBackupThread::TvlBackupThread(const QString &backDir) : m_backDir(backDir)
{
    ++g_runningBackups;  // counted from creation, so that a second start is refused at once
    setObjectName(QStringLiteral("vlBackUp{03A85600-2BBC-4300-82EB-3F27F94A0F17}"));
    // The object deletes itself after the thread ends, so nobody else may delete it or keep the
    // pointer beyond that.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TvlBackupThread::~TvlBackupThread()
{
    // Runs with the deferred deletion, a little after done was emitted, so StartBackup may still
    // refuse for a moment in a handler of done.
    --g_runningBackups;
}

// False means that a backup is already under way, on a thread or through a direct RunBackup call.
// True only says that the thread was started; the outcome comes with done.
bool TvlBackupThread::StartBackup(const QString &backDir)
{
    if (GetRunningBackupCount() > 0)
        return false;
    auto *t = new TvlBackupThread(backDir);
    t->start();
    return true;
}

void TvlBackupThread::run()
{
    QString folder;
    QString error;
    try {
        const std::unique_ptr<TvlProgressSink> sink = CreateProgressSink();
        folder = RunBackup(m_backDir, sink.get());
        // An empty folder means that the directory could not be created. No message is posted
        // then, and done carries two empty strings.
        if (!folder.isEmpty())
            acquisitionServices().PostCommInfo(
                QStringLiteral("数据备份完毕，备份目录：%1").arg(QDir::toNativeSeparators(folder)), kCommInfoNormal);
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
        shellServices().ShowTrayMsgHint(QStringLiteral("消息窗口提示"), error, 20000);
    }
    // Qt ties a database connection to the thread that opened it, so it must be closed here,
    // before the thread ends, after success and failure alike.
    db::ConnectionProvider::closeThreadConnections();
    emit done(folder, error);
}

} // namespace wdorn
