#pragma once
// The per-table file of a backup folder: a versioned little-endian binary with the table name, the
// fields (name, type, declared size, auto-increment flag), one null flag and typed value per field
// per row, and the row count. Rows are written and read one at a time, so no table is ever held in
// memory whole.
#include "platform/vlexception.h"
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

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

class TableFileWriter {
public:
    // Creates the file; raises EvlTableFileError when it cannot.
    TableFileWriter(const QString &path, const QString &tableName, const QList<TableFileField> &fields);
    ~TableFileWriter();
    // One value per field, in field order; an invalid or null QVariant is written as NULL.
    void writeRow(const QList<QVariant> &values);
    // Writes the row count and closes; raises when the file could not be written.
    void finish();
    quint64 rowCount() const { return m_rows; }

private:
    QFile m_file;
    QDataStream m_out;
    QList<TableFileField> m_fields;
    qint64 m_countPos = 0;
    quint64 m_rows = 0;
    bool m_finished = false;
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

private:
    QFile m_file;
    QDataStream m_in;
    QString m_table;
    QList<TableFileField> m_fields;
    quint64 m_rows = 0;
    quint64 m_read = 0;
};

// The type code of a column read through Qt, by its value type (and, for PostgreSQL numerics read
// as text, decimal).
quint8 TableFileTypeOf(const QMetaType &type, bool numericText);

} // namespace wdorn
