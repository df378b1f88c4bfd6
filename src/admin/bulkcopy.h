#pragma once
// The restore's bulk load of one table through the connection's own client library: SQLite's
// prepared insert stepped once per row, PostgreSQL's COPY. The values bound are those Qt would bind
// for the same row, so a table comes out as a row-by-row insert would leave it.
#include "admin/tablefile.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

namespace wdorn {

class TableBulkCopy {
public:
    virtual ~TableBulkCopy();
    // A copier into table (quoted) and columns (quoted), inside the connection's open transaction;
    // null when the connection is of neither kind or busy (the caller then inserts through Qt).
    static std::unique_ptr<TableBulkCopy> open(const QSqlDatabase &db, const QString &quotedTable,
                                               const QStringList &quotedColumns);
    // One row: column i takes values[sources[i]]. Raises EvlDbError when the database refuses it.
    virtual void row(const QList<TableFileValue> &values, const QList<int> &sources) = 0;
    // Ends the load; raises EvlDbError when the database refused a row.
    virtual void finish() = 0;
};

// The secondary indexes of a table, dropped for a bulk load and made again after it (one index
// build is far cheaper than updating it row by row). Constraint indexes stay.
class DeferredIndexes {
public:
    DeferredIndexes(const QSqlDatabase &db, const QString &table);
    // Makes the indexes again; raises EvlDbError when one cannot be made (a duplicate key).
    void restore();

private:
    QSqlDatabase m_db;
    QStringList m_create;
};

} // namespace wdorn
