#pragma once
// The per-table file of a backup folder: a versioned little-endian binary with the table name, the
// fields (name, type, declared size, auto-increment flag), one null flag and typed value per field
// per row, and the row count. Rows are written and read one at a time, so no table is ever held in
// memory whole.
#include "platform/vlexception.h"
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wdorn {

class EvlTableFileError : public Exception {
public:
    using Exception::Exception;
};

struct TableFileField {
    enum Type : quint8 {
        String = 1,
        Integer = 2,
        Boolean = 3,
        Float = 4,
        Currency = 5,   // qint64 scaled by 10,000
        Decimal = 6,    // decimal text with '.'
        DateTime = 7,   // "yyyy-MM-ddTHH:mm:ss.zzz", wall clock
        AutoInc = 8,
        WideString = 9,
        Blob = 10,
    };
    QString name;
    quint8 type = String;
    quint32 size = 0;
    bool autoInc = false;
};

// A row value as a restore binds it: NULL, an integer (flags 0/1), a double, a text (money as its
// exact four-decimal text, date-times in the stored form "yyyy-MM-dd HH:mm:ss" or, when the file's
// text is no date-time, that text) or bytes.
struct TableFileValue {
    enum Kind : quint8 { Null, Integer, Float, Text, Blob };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray blob;
};

class TableFileWriter {
public:
    // Creates the file; raises EvlTableFileError when it cannot.
    TableFileWriter(const QString &path, const QString &tableName, const QList<TableFileField> &fields);
    ~TableFileWriter();
    // One value per field, in field order; an invalid or null QVariant is written as NULL.
    void writeRow(const QList<QVariant> &values);
    // The same, value by value: each field in order gets one write, then endRow(). writeValue
    // converts by the field's type as writeRow does; the others write a value of the field's own
    // type as it stands (text for the text types, a 64-bit integer for the integer types, ...).
    void writeValue(qsizetype field, const QVariant &value);
    void writeNull();
    void writeInteger(qint64 value);
    void writeFloat(double value);
    void writeText(const char16_t *text, qsizetype size);
    // A text of ASCII characters only.
    void writeAscii(const char *text, qsizetype size);
    void endRow();
    const QList<TableFileField> &fields() const { return m_fields; }
    // Writes the row count and closes; raises when the file could not be written.
    void finish();
    quint64 rowCount() const { return m_rows; }

private:
    // n bytes of the block to fill in (n no more than a block); a full block is written first.
    char *room(qsizetype n);
    template <typename T> void put(T value);
    void append(const char *data, qsizetype n);
    void appendWidened(const char *ascii, qsizetype n);
    void putUtf16(const char16_t *text, qsizetype size);
    void putString(const QString &text);
    void putBytes(const QByteArray &bytes);
    void writeBuffered();

    QFile m_file;
    QDataStream m_out;  // the header and the row count
    // Rows serialised as the stream would, written to the file a block at a time.
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    QList<TableFileField> m_fields;
    qint64 m_countPos = 0;
    quint64 m_rows = 0;
    bool m_finished = false;
    bool m_failed = false;
};

class TableFileReader {
public:
    // Opens the file and reads its header; raises EvlTableFileError on anything but a table file of
    // a version this program reads.
    explicit TableFileReader(const QString &path);
    QString tableName() const { return m_table; }
    const QList<TableFileField> &fields() const { return m_fields; }
    int indexOf(const QString &field) const;  // without case; -1 when missing
    quint64 rowCount() const { return m_rows; }
    // The next row's values (NULL as an invalid QVariant); false after the last row. A file that
    // ends early or holds a broken value raises EvlTableFileError.
    bool next(QList<QVariant> &values);
    // The next row as the restore binds it (the same values next() gives after the binding's
    // conversion); the values keep their buffers from row to row.
    bool next(QList<TableFileValue> &values);

private:
    // Makes n bytes readable at m_at; false at the end of the file.
    bool need(qsizetype n);
    bool readString(QString &out);
    bool readBytes(QByteArray &out);
    template <typename T> bool readRaw(T &out);
    bool beginRow();
    void endRow(bool ok);

    QFile m_file;
    QDataStream m_in;
    QString m_table;
    QList<TableFileField> m_fields;
    quint64 m_rows = 0;
    quint64 m_read = 0;
    QByteArray m_buffer;  // bytes read ahead from the file
    qsizetype m_at = 0;
    QString m_scratch;
};

// Reads a table file's rows as the restore binds them on a thread of its own, a few blocks of rows
// ahead of the caller (a bounded number of blocks, reused, so memory stays the same whatever the
// table's size). The reader belongs to the prefetcher's thread until the prefetcher is gone.
class TableFilePrefetch {
public:
    explicit TableFilePrefetch(TableFileReader &reader);
    ~TableFilePrefetch();
    TableFilePrefetch(const TableFilePrefetch &) = delete;
    TableFilePrefetch &operator=(const TableFilePrefetch &) = delete;
    // The next row, valid until the following call; null after the last row. Raises what reading
    // the file raised, at the row where it happened.
    const QList<TableFileValue> *next();

private:
    struct Block {
        std::vector<QList<TableFileValue>> rows;
        size_t count = 0;
        bool last = false;
        std::exception_ptr error;
    };
    void run();

    TableFileReader &m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block *> m_full;
    std::deque<Block *> m_free;
    std::vector<std::unique_ptr<Block>> m_blocks;
    Block *m_current = nullptr;
    size_t m_at = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// Whether a local wall-clock time exists (is not skipped by a change of the zone's offset), as
// reading it back as a local date-time requires. Safe on any thread.
bool TableFileLocalTimeExists(const QDate &date, const QTime &time);

// The type code of a column read through Qt, by its value type (and, for PostgreSQL numerics read
// as text, decimal).
quint8 TableFileTypeOf(const QMetaType &type, bool numericText);

} // namespace wdorn
