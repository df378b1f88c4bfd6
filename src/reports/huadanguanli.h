#pragma once
// The call-record manager's statements: the list of the records of all eight call tables in a time
// range (optionally one calling number or one user), and the deletes, by time range and condition
// in every table or record by record, each run in one transaction.
#include "db/vlsqlfunction.h"
#include "platform/vldatetime.h"

#include <QList>
#include <QString>
#include <functional>

namespace wdorn {

// The range and the optional condition of a list and of a range delete.
struct THuaDanGuanLiCondition {
    QString field;            // "PhoneNum" or "UserName"; anything else raises
    bool hasValue = false;    // false for the "all" entry
    QString value;
    VlDateTime from, to;
};

// The call table of a kind number (0..7), empty outside.
QString HuaDanTableOfType(int hdType);

// The list statement (union of the eight tables with hdType 0..7, ordered by startDateTime) and its
// sixteen date parameters (and CxValue).
QString HuaDanListSql(const THuaDanGuanLiCondition &condition);
TvlSqlParams HuaDanListParams(const THuaDanGuanLiCondition &condition);

// The list copied into a table made from the base "HDGuanLi" (the listed columns, hdType and a key
// ListKey of the list's own, in the list's order). Returns the rows copied.
int FillHuaDanList(const QString &table, const THuaDanGuanLiCondition &condition);

// Deletes every record of the range and condition from each call table in the fixed order; step is
// called before each table with 1..8. One transaction: a failure deletes nothing. Returns the number
// of records deleted.
int DeleteHuaDanByTimeRange(const THuaDanGuanLiCondition &condition, const std::function<void(int)> &step = {});

// One selected record: its kind and key.
struct THuaDanKey {
    int hdType = -1;
    qint64 id = 0;
};
// Deletes the records by their keys (a kind outside 0..7 deletes nothing); step after each record.
// One transaction. Returns the number of records deleted.
int DeleteHuaDanByIds(const QList<THuaDanKey> &keys, const std::function<void(int)> &step = {});
// The kinds and keys of the rows of a list table (FillHuaDanList) with these list keys, in key order.
QList<THuaDanKey> HuaDanKeysOfList(const QString &table, QList<qint64> listKeys);

} // namespace wdorn
