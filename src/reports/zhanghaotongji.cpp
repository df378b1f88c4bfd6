/*
 * Builds a select over tel_zhanghao from one condition, then sums the calls of each selected
 * account and stores one row per account in a new temporary table. BuildAccountSelection fills
 * both the statement text and its parameters, and the two must reach RunAccountStatistics
 * together. That function reuses the caller's option object for account after account, so its
 * fields change as the run goes on. Reading and summing finish before the transaction opens, which
 * keeps the transaction down to the inserts.
 */
#include "reports/zhanghaotongji.h"

#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "reports/callrecordquery.h"

#include <QSqlQuery>

namespace wdorn {

QString BuildAccountSelection(const TQueryCondition &c, TvlSqlParams &params)
{
    // The column and the operator come from the window's fixed lists.
    const QString column = c.field.compare(QLatin1String("AccountUser"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("AccountUser")
        : QStringLiteral("Account");
    QString sql = QStringLiteral(" select * from tel_zhanghao ");
    // With the "all" entry and any operator that is not refused here, no where clause is added and
    // no value is bound, so the select returns every account.
    if (c.allEntry) {
        if (c.symbolSql == QLatin1String("<>") || c.symbolSql == QLatin1String("<") || c.symbolSql == QLatin1String(">"))
            throw ReportsError(AllEntryRefusalText(c.fieldCaption, c.symbolCaption, c.value,
                                                   QStringLiteral("\"的含义是不需要查询.")));
    } else if (c.symbolSql.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0) {
        sql += QStringLiteral(" where %1 ").arg(db::ConnectionProvider::dialect().containsCondition(column, column));
        params.add(column, db::SqlDialect::ContainsPattern(c.value));
    } else {
        // The column name doubles as the parameter name: for Account, = and 1001 the clause reads
        // "where Account = :Account", and 1001 travels only as a bound value.
        sql += QStringLiteral(" where %1 %2 :%1 ").arg(column, c.symbolSql);
        params.add(column, c.value);
    }
    return sql + QStringLiteral(" order by Account ");
}

void RunAccountStatistics(TDHCXOption &o, TTmpTableMgr &tables, const QString &selection, const TvlSqlParams &params,
                          const TProgressStep &step)
{
    if (tables.Count() > 0)
        tables.DropAll();
    o.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDTongJi"));
    // Whatever phone number and call kinds the caller had set are overwritten: the account alone
    // picks the records, and all five kinds are counted.
    o.PhoneNum.clear();
    o.bZhangHao = true;
    o.bguoji = o.bguonei = o.bbendi = o.bip = o.bshihua = true;
    // The accounts are copied to memory in their own scope, so the query object is gone before the
    // summing starts.
    QList<TPhoneAccount> accounts;
    {
        QSqlQuery q = SqlFunc->OpenQuery(selection, params);
        while (q.next()) {
            accounts.append(TPhoneAccount());
            accounts.last().ReadFromDataSet(q.record());
        }
    }
    QList<THdTongJi> rows;
    for (int i = 0; i < accounts.size(); ++i) {
        o.Account = accounts.at(i).Account;
        o.AccountUser = accounts.at(i).AccountUser;
        // Reported before the account is summed and counted from 1, so three accounts give 1, 2
        // and 3 of 3.
        if (step)
            step(i + 1, int(accounts.size()), QStringLiteral("正在统计帐号 %1 的话费，请稍后...").arg(o.Account));
        o.SumAllKinds(shfAccount);
        THdTongJi row;
        FillHdTongJi(row, o);
        rows.append(row);
    }
    // A SaveHdTongJi that throws skips the commit. The table itself was created earlier, outside
    // this transaction.
    SqlTransaction trans(*SqlFunc);
    for (const THdTongJi &r : rows)
        SaveHdTongJi(r, o.TmpTableName, *SqlFunc);
    trans.commit();
}

QString AccountStatisticsDescription(const TQueryCondition &c, const TDurationCondition &d, bool freeFilter,
                                     const QString &freeList, const TDHCXOption &o)
{
    QString text = c.fieldCaption + c.symbolCaption + c.value + QStringLiteral("    ");
    if (d.on)
        text += QStringLiteral("，并且通话时长 %1 %2 ").arg(d.symbolCaption, d.time.toString(QStringLiteral("HH:mm:ss")));
    if (freeFilter)
        text += QStringLiteral("\r\n\r\n过滤自定义免费局向(%1) ").arg(freeList);
    return text + QStringLiteral("\r\n\r\n起止时间: 从 ") + DescriptionDateTimeText(o.time1) + QStringLiteral(" 至 ")
        + DescriptionDateTimeText(o.time2);
}

} // namespace wdorn
