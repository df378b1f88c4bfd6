#include "reports/callrecordquery.h"

#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "reports/mianfeijuxiang.h"

#include <QHash>
#include <QSqlQuery>

namespace wdorn {

namespace {

constexpr int kSymbolLike = 1;  // the id of "包含"

const QString kNotNeeded = QStringLiteral("\"的含义是不需要查询！");

bool isRefusedForAll(int symbolId)
{
    return symbolId == 2 || symbolId == 3 || symbolId == 5;  // <>, <, >
}

QString durationText(const QTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString durationDescription(const TDurationCondition &d)
{
    return d.on ? QStringLiteral("，并且通话时长 %1 %2 ").arg(d.symbolCaption, durationText(d.time)) : QString();
}

QString freeDescription(bool freeFilter)
{
    return freeFilter ? QStringLiteral("\r\n\r\n过滤自定义免费局向(%1) ").arg(GetFreeJuXiangList()) : QString();
}

// The insert statement of a statistics row is prepared once per run.
void saveRows(const QList<THdTongJi> &rows, const QString &table)
{
    SqlTransaction trans(*SqlFunc);
    for (const THdTongJi &r : rows)
        SaveHdTongJi(r, table, *SqlFunc);
    trans.commit();
}

QString freshStatisticsTable(TDHCXOption &option, TTmpTableMgr &tables)
{
    if (tables.Count() > 0)
        tables.DropAll();
    option.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDTongJi"));
    return option.TmpTableName;
}

// Sums of every kind that takes part, per calling number, in one grouped statement per kind: the
// same totals SumAllKinds gives key by key, for runs over many extensions.
class KindSumsByPhone {
public:
    explicit KindSumsByPhone(const TDHCXOption &o)
    {
        for (int k = 0; k < kCallKindCount; ++k) {
            if (!o.KindFlag(k))
                continue;
            TvlSqlParams p;
            p.add(QStringLiteral("time1"), o.time1).add(QStringLiteral("time2"), o.time2);
            p.add(QStringLiteral("BAccount"), o.bZhangHao);
            for (const TvlSqlParam &x : o.WhereParams.items())
                p.add(x.name(), x.value());
            QSqlQuery q = SqlFunc->OpenQuery(
                QStringLiteral("select PhoneNum, SUM(callMoney) as sumhf, count(*) as cs from ") + CallKinds()[k].table +
                    QStringLiteral(" where startDateTime between :time1 and :time2 and BAccount = :BAccount ") +
                    o.WhereText + QStringLiteral(" group by PhoneNum"),
                p);
            while (q.next()) {
                // Calls without a caller belong to no extension (an extension without a number is
                // refused below, as key by key).
                if (q.value(0).isNull() || q.value(0).toString().isEmpty())
                    continue;
                TKindSum &s = m_sums[q.value(0).toString()][k];
                s.Count = q.value(2).toInt();
                s.Money = q.value(1).toDouble();
            }
        }
    }
    void fill(TDHCXOption &o) const
    {
        const auto it = m_sums.constFind(o.PhoneNum);
        o.TotalSum.Clear();
        for (int k = 0; k < kCallKindCount; ++k) {
            o.KindSums[k] = it == m_sums.constEnd() || !o.KindFlag(k) ? TKindSum() : it.value()[k];
            o.TotalSum.Count += o.KindSums[k].Count;
            o.TotalSum.Money += o.KindSums[k].Money;
        }
    }

private:
    QHash<QString, std::array<TKindSum, kCallKindCount>> m_sums;
};

// Above this many extensions a run totals by grouped statements instead of key by key.
constexpr int kGroupedSumThreshold = 20;

} // namespace

void DateSpanPeriod(const QDate &from, const QDate &to, VlDateTime &time1, VlDateTime &time2)
{
    time1 = VlDateTime::fromDateTime(from, QTime(0, 0, 0));
    time2 = VlDateTime::fromDateTime(to, QTime(23, 59, 59));
}

TBuildWhereResult BuildCallRecordWhere(TDHCXOption &o, const TQueryCondition &c, const TDurationCondition &d,
                                       bool freeFilter)
{
    if (c.field.isEmpty() || !c.hasSymbol)
        return TBuildWhereResult::Ok;
    o.bZhangHao = c.field.compare(QLatin1String("Account"), Qt::CaseInsensitive) == 0;
    o.WhereParams.Clear();
    QStringList conditions;
    const bool allField = c.field.compare(QLatin1String("PhoneNum"), Qt::CaseInsensitive) == 0 ||
                          c.field.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0 ||
                          c.field.compare(QLatin1String("Account"), Qt::CaseInsensitive) == 0;
    if (allField && c.allEntry) {
        if (isRefusedForAll(c.symbolId))
            throw ReportsError(AllEntryRefusalText(c.fieldCaption, c.symbolCaption, c.value, kNotNeeded));
        conditions << c.field + QStringLiteral(" like '%%'");
    } else if (c.field.compare(QLatin1String("callMoney"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const double money = c.value.trimmed().toDouble(&ok);
        if (!ok)
            return TBuildWhereResult::MoneyNotNumber;
        // A money "contains" compares the number itself.
        conditions << QStringLiteral("callMoney ") + (c.symbolId == kSymbolLike ? QStringLiteral("=") : c.symbolSql) +
                          QStringLiteral(" :CxValue");
        o.WhereParams.add(QStringLiteral("CxValue"), money);
    } else if (c.symbolId == kSymbolLike) {
        conditions << db::ConnectionProvider::dialect().containsCondition(c.field, QStringLiteral("CxValue"));
        o.WhereParams.add(QStringLiteral("CxValue"), db::SqlDialect::ContainsPattern(c.value));
    } else {
        conditions << c.field + QLatin1Char(' ') + c.symbolSql + QStringLiteral(" :CxValue");
        o.WhereParams.add(QStringLiteral("CxValue"), c.value);
    }
    conditions << QStringLiteral("startDateTime between :time1 and :time2");
    conditions << QStringLiteral("BAccount = :BAccount");
    if (d.on) {
        if (!d.hasSymbol)
            return TBuildWhereResult::NoDurationSymbol;
        conditions << QStringLiteral("Duration ") + d.symbolSql + QStringLiteral(" :CxDuration");
        o.WhereParams.add(QStringLiteral("CxDuration"), durationText(d.time));
    }
    o.bJuXiangFilter = freeFilter;
    o.WhereText = QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    if (freeFilter)
        o.WhereText += BuildFreeJuXiangFilter(o.WhereParams);
    return TBuildWhereResult::Ok;
}

QString RunCallRecordQuery(TDHCXOption &o, TTmpTableMgr &tables, const TProgressStep &step)
{
    if (tables.Count() > 0)
        tables.DropAll();
    o.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDChaXun"));
    int total = 0;
    for (int k = 0; k < kCallKindCount; ++k)
        total += o.KindFlag(k) ? 1 : 0;
    QString marks;
    int position = 0;
    for (const TCallKind &kind : CallKinds()) {
        if (!o.KindFlag(kind.index))
            continue;
        if (step)
            step(++position, total, kind.progressText);
        marks += kind.mark;
        o.InsertKindRecords(kind.table, o.TmpTableName);
    }
    return marks;
}

QString CallRecordQueryDescription(const TQueryCondition &c, const TDurationCondition &d, bool freeFilter,
                                   const QString &marks, const TDHCXOption &o)
{
    return c.fieldCaption + c.symbolCaption + c.value + durationDescription(d) +
           QStringLiteral("\r\n\r\n查询话单：") + marks + freeDescription(freeFilter) +
           QStringLiteral("\r\n\r\n起止时间：从") + DescriptionDateTimeText(o.time1) + QStringLiteral("  至  ") +
           DescriptionDateTimeText(o.time2);
}

bool BuildStatisticsFilter(TDHCXOption &o, const TDurationCondition &d, bool freeFilter)
{
    o.WhereText.clear();
    o.WhereParams.Clear();
    if (d.on) {
        if (!d.hasSymbol)
            return false;
        o.WhereText += QStringLiteral(" and Duration ") + d.symbolSql + QStringLiteral(" :CxDuration");
        o.WhereParams.add(QStringLiteral("CxDuration"), durationText(d.time));
    }
    o.bJuXiangFilter = freeFilter;
    if (freeFilter)
        o.WhereText += BuildFreeJuXiangFilter(o.WhereParams);
    return true;
}

QString BuildExtensionSelection(const TQueryCondition &c, TvlSqlParams &params, const QString &ending)
{
    return QStringLiteral("select * from JiXiangPeiZhi where ") + BuildFieldCondition(c, params, ending) +
           QStringLiteral(" order by PhoneNum");
}

QString BuildFieldCondition(const TQueryCondition &c, TvlSqlParams &params, const QString &ending)
{
    QString where;
    if (c.allEntry) {
        if (isRefusedForAll(c.symbolId))
            throw ReportsError(AllEntryRefusalText(c.fieldCaption, c.symbolCaption, c.value, ending));
        where = c.field + QStringLiteral(" <> ''");
    } else if (c.symbolId == kSymbolLike) {
        where = db::ConnectionProvider::dialect().containsCondition(c.field, QStringLiteral("v"));
        params.add(QStringLiteral("v"), db::SqlDialect::ContainsPattern(c.value));
    } else {
        where = c.field + QLatin1Char(' ') + c.symbolSql + QStringLiteral(" :v");
        params.add(QStringLiteral("v"), c.value);
    }
    return where;
}

void DoHuaFeiTongJi(TDHCXOption &o, TTmpTableMgr &tables, const QString &selection, const TvlSqlParams &params,
                    const TProgressStep &step)
{
    const QString table = freshStatisticsTable(o, tables);
    o.bZhangHao = false;
    o.Account.clear();
    o.bguoji = o.bguonei = o.bbendi = o.bip = o.bshihua = true;

    QList<TPhoneUser> users;
    {
        QSqlQuery q = SqlFunc->OpenQuery(selection, params);
        while (q.next()) {
            users.append(TPhoneUser());
            users.last().ReadFromDataSet(q.record());
        }
    }
    std::unique_ptr<KindSumsByPhone> grouped;
    if (users.size() > kGroupedSumThreshold)
        grouped = std::make_unique<KindSumsByPhone>(o);
    QList<THdTongJi> rows;
    rows.reserve(users.size());
    for (int i = 0; i < users.size(); ++i) {
        const TPhoneUser &u = users[i];
        o.PhoneNum = u.PhoneNum;
        o.UserName = u.UserName;
        o.Dept = u.Dept;
        o.AgreeNum = u.AgreeNum;
        if (step)
            step(i + 1, int(users.size()), QStringLiteral("正在统计电话 %1 的话费，请稍后...").arg(u.PhoneNum));
        if (grouped && !u.PhoneNum.isEmpty())
            grouped->fill(o);
        else
            o.SumAllKinds(shfPhoneNum);
        THdTongJi row;
        FillHdTongJi(row, o);
        rows.append(row);
    }
    saveRows(rows, table);
}

QString HuaFeiTongJiDescription(const TQueryCondition &c, const TDurationCondition &d, bool freeFilter,
                                const TDHCXOption &o)
{
    return c.fieldCaption + c.symbolCaption + c.value + QStringLiteral("      ") + durationDescription(d) +
           freeDescription(freeFilter) + QStringLiteral("\r\n\r\n起止时间: 从 ") + DescriptionDateTimeText(o.time1) +
           QStringLiteral(" 至 ") + DescriptionDateTimeText(o.time2);
}

void DoFenZuTongJi(TDHCXOption &o, TTmpTableMgr &tables, const QString &groupName, const TProgressStep &step)
{
    o.GroupName = groupName.trimmed();
    o.bguoji = o.bguonei = o.bbendi = o.bip = o.bshihua = true;
    o.SortField = QStringLiteral("PhoneNum");
    const QString table = freshStatisticsTable(o, tables);
    QList<std::pair<QString, QString>> members;
    {
        QSqlQuery q = SqlFunc->OpenQuery(
            QStringLiteral("select PhoneNum, UserName from groupuser where groupname = :g order by id"),
            TvlSqlParams().add(QStringLiteral("g"), o.GroupName));
        while (q.next())
            members.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed()});
    }
    QList<THdTongJi> rows;
    for (int i = 0; i < members.size(); ++i) {
        o.PhoneNum = members[i].first;
        o.UserName = members[i].second;
        TPhoneUser user;
        user.LoadByPhoneNum(o.PhoneNum, *SqlFunc);
        o.Dept = user.Dept;
        if (step)
            step(i + 1, int(members.size()), QStringLiteral("正在计算 %1 的话费，请稍候...").arg(o.UserName));
        o.bZhangHao = false;
        o.Account.clear();
        o.SumAllKinds(shfPhoneNum);
        THdTongJi row;
        FillHdTongJi(row, o);
        rows.append(row);
    }
    saveRows(rows, table);
}

QString FenZuTongJiDescription(const QString &groupName, const TDurationCondition &d, bool freeFilter,
                               const TDHCXOption &o)
{
    return QStringLiteral("自定义分组名: ") + groupName + durationDescription(d) +
           QStringLiteral("\r\n\r\n话单包含：国际长途√ 国内长途√ 本地网电话√ IP电话√ 普通市话√") +
           freeDescription(freeFilter) + QStringLiteral("\r\n\r\n起止时间：从") + DescriptionDateTimeText(o.time1) +
           QStringLiteral("  至  ") + DescriptionDateTimeText(o.time2);
}

} // namespace wdorn
