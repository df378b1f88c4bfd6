/*
 * Lists, copies and deletes call records across eight call tables, whose position 0..7 is the
 * record's kind. The list's text and its parameters come from separate functions, so a caller has
 * to build both from the same condition, as FillHuaDanList does when it copies the list into a
 * work table. HuaDanKeysOfList turns list keys of that table back into kind and id pairs, the form
 * DeleteHuaDanByIds takes. Every statement runs on the global SqlFunc, and each delete function
 * wraps its statements in one transaction there.
 */
#include "reports/huadanguanli.h"

#include "reports/dhcxoption.h"

#include <QSqlQuery>
#include <algorithm>

namespace wdorn {

namespace {

// Row t names the range parameters of table t. HuaDanListSql writes these names and
// HuaDanListParams binds them, so the row order must match HuaDanTableOfType.
const char *const kDateParams[8][2] = {{"gjt1", "gjt2"}, {"gnt1", "gnt2"}, {"tst1", "tst2"}, {"ipt1", "ipt2"},
                                       {"ptt1", "ptt2"}, {"nxt1", "nxt2"}, {"Co1", "Co2"},   {"Wk1", "Wk2"}};

// Gives back a fixed literal, so the caller's own text never enters the SQL.
QString conditionColumn(const THuaDanGuanLiCondition &c)
{
    if (c.field.compare(QLatin1String("PhoneNum"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PhoneNum");
    if (c.field.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("UserName");
    throw ReportsError(QStringLiteral("'%1' is not a field of the call-record manager").arg(c.field));
}

QString valueCondition(const THuaDanGuanLiCondition &c)
{
    // The field is checked even when hasValue is false, so the "all" condition must name a valid
    // field too.
    const QString column = conditionColumn(c);
    return c.hasValue ? QStringLiteral(" and ") + column + QStringLiteral(" = :CxValue") : QString();
}

// Runs a delete statement and gives the number of rows it removed.
int deleteRows(const QString &sql, const TvlSqlParams &params)
{
    // Qt reports -1 when the number of rows cannot be determined; counting that as 0 keeps the
    // totals right.
    return qMax(0, SqlFunc->OpenQuery(sql, params).numRowsAffected());
}

} // namespace

QString HuaDanTableOfType(int hdType)
{
    // The order is a contract: the index is stored as hdType in the list and later picks the table
    // to delete from.
    static const QString tables[] = {QStringLiteral("gjhd"), QStringLiteral("gnhd"), QStringLiteral("teshuhuadan"),
                                     QStringLiteral("iphd"), QStringLiteral("pthd"), QStringLiteral("nxhd"),
                                     QStringLiteral("Cominghd"), QStringLiteral("Wakehd")};
    return hdType >= 0 && hdType < 8 ? tables[hdType] : QString();
}

QString HuaDanListSql(const THuaDanGuanLiCondition &c)
{
    const QString extra = valueCondition(c);
    QStringList selects;
    // For t = 2 the branch reads "2 as hdType from teshuhuadan where startDateTime between :tst1
    // and :tst2", followed by the optional value condition.
    for (int t = 0; t < 8; ++t)
        selects << QStringLiteral("select id, PhoneNum, Account, UserName, Dept, AgreeNum, Trk, callNum, callPlace, "
                                  "startDateTime, Duration, coefficient, callMoney, %1 as hdType from %2 "
                                  "where startDateTime between :%3 and :%4%5")
                       .arg(t)
                       .arg(HuaDanTableOfType(t), QLatin1String(kDateParams[t][0]), QLatin1String(kDateParams[t][1]),
                            extra);
    // The closing order by sorts the whole union, not just its last select.
    return selects.join(QStringLiteral(" union all ")) + QStringLiteral(" order by startDateTime");
}

int FillHuaDanList(const QString &table, const THuaDanGuanLiCondition &c)
{
    // Insert and select pair their columns by position, so this list must keep the order of the
    // select in HuaDanListSql.
    const QString sql = QStringLiteral("insert into %1 (id, PhoneNum, Account, UserName, Dept, AgreeNum, Trk, callNum, "
                                       "callPlace, startDateTime, Duration, coefficient, callMoney, hdType) ")
                            .arg(table)
        + HuaDanListSql(c);
    return qMax(0, SqlFunc->OpenQuery(sql, HuaDanListParams(c)).numRowsAffected());
}

QList<THuaDanKey> HuaDanKeysOfList(const QString &table, QList<qint64> listKeys)
{
    // The keys as runs of consecutive numbers: a selected range of the list is one statement.
    std::sort(listKeys.begin(), listKeys.end());
    // A repeated key would break a run, since the next key must be exactly one higher. Keys 5, 3,
    // 4, 4, 9 become 3, 4, 5, 9 and are read as 3..5 and 9..9.
    listKeys.erase(std::unique(listKeys.begin(), listKeys.end()), listKeys.end());
    QList<THuaDanKey> keys;
    keys.reserve(listKeys.size());
    const QString sql = QStringLiteral("select hdType, id from %1 where ListKey between :first and :last order by ListKey")
                            .arg(table);
    for (qsizetype i = 0; i < listKeys.size();) {
        qsizetype j = i + 1;
        // Leaves j one past the end of the run, so its last key is at j - 1 and the next run
        // starts at j.
        while (j < listKeys.size() && listKeys.at(j) == listKeys.at(j - 1) + 1)
            ++j;
        QSqlQuery q = SqlFunc->OpenQuery(
            sql, TvlSqlParams().add(QStringLiteral("first"), listKeys.at(i)).add(QStringLiteral("last"), listKeys.at(j - 1)));
        while (q.next())
            keys.append({q.value(0).toInt(), q.value(1).toLongLong()});
        i = j;
    }
    return keys;
}

TvlSqlParams HuaDanListParams(const THuaDanGuanLiCondition &c)
{
    TvlSqlParams p;
    for (const auto &names : kDateParams) {
        p.add(QLatin1String(names[0]), c.from);
        p.add(QLatin1String(names[1]), c.to);
    }
    if (c.hasValue)
        p.add(QStringLiteral("CxValue"), c.value);
    return p;
}

int DeleteHuaDanByTimeRange(const THuaDanGuanLiCondition &c, const std::function<void(int)> &step)
{
    const QString extra = valueCondition(c);
    TvlSqlParams p;
    p.add(QStringLiteral("fromtime"), c.from).add(QStringLiteral("totime"), c.to);
    if (c.hasValue)
        p.add(QStringLiteral("CxValue"), c.value);
    // The commit comes after the last table, so an exception from step or from a delete leaves
    // before it.
    SqlTransaction trans(*SqlFunc);
    int deleted = 0;
    for (int t = 0; t < 8; ++t) {
        if (step)
            step(t + 1);
        deleted += deleteRows(QStringLiteral(" delete from %1 where startDateTime between :fromtime and :totime%2")
                                  .arg(HuaDanTableOfType(t), extra),
                              p);
    }
    trans.commit();
    return deleted;
}

int DeleteHuaDanByIds(const QList<THuaDanKey> &keys, const std::function<void(int)> &step)
{
    SqlTransaction trans(*SqlFunc);
    int deleted = 0;
    for (int i = 0; i < keys.size(); ++i) {
        // Called before the delete and also for a key that is then skipped, so n keys count 1 to
        // n.
        if (step)
            step(i + 1);
        const QString table = HuaDanTableOfType(keys[i].hdType);
        if (table.isEmpty())
            continue;
        deleted += deleteRows(QStringLiteral(" delete from %1 where id=:id").arg(table),
                              TvlSqlParams().add(QStringLiteral("id"), keys[i].id));
    }
    trans.commit();
    return deleted;
}

} // namespace wdorn
