/*
 * Builds the SQL conditions for call record queries and charge statistics, runs them and leaves
 * the rows in a temporary table. A record query takes its conditions from BuildCallRecordWhere and
 * is copied by RunCallRecordQuery; statistics take theirs from BuildStatisticsFilter and are
 * summed per extension or per group member. TDHCXOption is the shared state: the builders leave
 * SQL text and bound values in it, the runs read these and overwrite its table name, and the
 * statistics also overwrite its phone, name and sums. Text and values must therefore come from the
 * same builder call.
 */
#include "reports/callrecordquery.h"

#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "db/moneysql.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "reports/mianfeijuxiang.h"

#include <QHash>
#include <algorithm>
#include <QSqlQuery>

namespace wdorn {

namespace {

constexpr int kSymbolLike = 1;  // the id of "包含"

const QString kNotNeeded = QStringLiteral("\"的含义是不需要查询！");

// The entry for all values cannot be combined with these comparisons; both condition builders
// raise an error for them.
bool isRefusedForAll(int symbolId)
{
    return symbolId == 2 || symbolId == 3 || symbolId == 5;  // <>, <, >
}

QString durationText(const QTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// Empty when the duration condition is off, so callers append it without a test.
QString durationDescription(const TDurationCondition &d)
{
    return d.on ? QStringLiteral("，并且通话时长 %1 %2 ").arg(d.symbolCaption, durationText(d.time)) : QString();
}

QString freeDescription(bool freeFilter)
{
    return freeFilter ? QStringLiteral("\r\n\r\n过滤自定义免费局向(%1) ").arg(GetFreeJuXiangList()) : QString();
}

// The statistics rows go in by one statement, whatever their number.
void saveRows(const QList<THdTongJi> &rows, const QString &table)
{
    SaveHdTongJiRows(rows, table, *SqlFunc);
}

// Drops the previous results before creating the new table, and leaves the new name in the option
// as well.
QString freshStatisticsTable(TDHCXOption &option, TTmpTableMgr &tables)
{
    if (tables.Count() > 0)
        tables.DropAll();
    option.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDTongJi"));
    return option.TmpTableName;
}

// Above this many extensions a run totals by grouped statements instead of key by key.
constexpr int kGroupedSumThreshold = 20;

} // namespace

// Runs one grouped statement per selected kind and keeps the sums by phone number. phoneFilter and
// o.WhereText are attached behind fixed conditions, so each must be empty or begin with "and"; the
// text of BuildCallRecordWhere begins with "where" and does not fit here.
KindSumsByPhone::KindSumsByPhone(const TDHCXOption &o, const QString &phoneFilter, const TvlSqlParams &filterParams)
{
    for (int k = 0; k < kCallKindCount; ++k) {
        if (!o.KindFlag(k))
            continue;
        TvlSqlParams p;
        p.add(QStringLiteral("time1"), o.time1).add(QStringLiteral("time2"), o.time2);
        p.add(QStringLiteral("BAccount"), o.bZhangHao);
        // The values for the placeholders in o.WhereText, followed by those for phoneFilter.
        for (const TvlSqlParam &x : o.WhereParams.items())
            p.add(x.name(), x.value());
        for (const TvlSqlParam &x : filterParams.items())
            p.add(x.name(), x.value());
        QSqlQuery q = SqlFunc->OpenQuery(
            QStringLiteral("select PhoneNum, ") + db::ExactMoneySumSql(QStringLiteral("callMoney")) +
                QStringLiteral(" as sumhf, count(*) as cs from ") + CallKinds()[k].table +
                QStringLiteral(" where startDateTime between :time1 and :time2 and BAccount = :BAccount ") + phoneFilter +
                o.WhereText + QStringLiteral(" group by PhoneNum"),
            p);
        while (q.next()) {
            // Calls without a caller belong to no extension (an extension without a number is
            // refused by the key-by-key sums).
            if (q.value(0).isNull() || q.value(0).toString().isEmpty())
                continue;
            // The first kind with calls creates the phone's entry; kinds without calls keep an
            // empty sum in it.
            TKindSum &s = m_sums[q.value(0).toString()][k];
            s.Count = q.value(2).toInt();
            s.SetMicros(db::MoneySumValue(q.value(1)).micros());
        }
    }
}

// Replaces the sums in o by those of o.PhoneNum, which the caller sets first. A phone without
// calls gets empty sums. Kinds not selected when the object was built were never queried, so
// selecting one afterwards finds nothing.
void KindSumsByPhone::fill(TDHCXOption &o) const
{
    const auto it = m_sums.constFind(o.PhoneNum);
    o.TotalSum.Clear();
    for (int k = 0; k < kCallKindCount; ++k) {
        o.KindSums[k] = it == m_sums.constEnd() || !o.KindFlag(k) ? TKindSum() : it.value()[k];
        o.TotalSum.Add(o.KindSums[k]);
    }
}

// Both days count: the same date given twice yields 00:00:00 to 23:59:59 of that day.
void DateSpanPeriod(const QDate &from, const QDate &to, VlDateTime &time1, VlDateTime &time2)
{
    time1 = VlDateTime::fromDateTime(from, QTime(0, 0, 0));
    time2 = VlDateTime::fromDateTime(to, QTime(23, 59, 59));
}

// Turns the chosen conditions into o.WhereText, with the values in o.WhereParams. Without a field
// or symbol it returns Ok and leaves o untouched, so an earlier condition stays in force. The
// other results come after the parameters were cleared but before the text is replaced, so the
// query must not be run on them. Field and symbolSql become part of the SQL itself; only the value
// is bound.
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
        // Matches any value that is not null, and needs no parameter.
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
        // The dialect supplies both the condition and the matching pattern, so the two calls
        // belong together.
        conditions << db::ConnectionProvider::dialect().containsCondition(c.field, QStringLiteral("CxValue"));
        o.WhereParams.add(QStringLiteral("CxValue"), db::SqlDialect::ContainsPattern(c.value));
    } else {
        conditions << c.field + QLatin1Char(' ') + c.symbolSql + QStringLiteral(" :CxValue");
        o.WhereParams.add(QStringLiteral("CxValue"), c.value);
    }
    // Only named here, as the bounds differ from slice to slice. copyCallRecords looks for these
    // two names in the text to decide whether it may slice the period.
    conditions << QStringLiteral("startDateTime between :time1 and :time2");
    conditions << QStringLiteral("BAccount = :BAccount");
    if (d.on) {
        if (!d.hasSymbol)
            return TBuildWhereResult::NoDurationSymbol;
        conditions << QStringLiteral("Duration ") + d.symbolSql + QStringLiteral(" :CxDuration");
        // Two-digit fields make the text sort like the time: "00:09:59" comes before "00:10:00".
        o.WhereParams.add(QStringLiteral("CxDuration"), durationText(d.time));
    }
    o.bJuXiangFilter = freeFilter;
    o.WhereText = QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    if (freeFilter)
        o.WhereText += BuildFreeJuXiangFilter(o.WhereParams);
    return TBuildWhereResult::Ok;
}

namespace {

// Copies the calls of the kinds and period into the result table; the kinds' marks.
QString copyCallRecords(TDHCXOption &o, const TProgressStep &step, const std::atomic<bool> *cancel, int *rowCount)
{
    int kinds = 0;
    for (int k = 0; k < kCallKindCount; ++k)
        kinds += o.KindFlag(k) ? 1 : 0;
    // A text that does not limit the period by both names would copy the same rows again with
    // every slice, so it runs as one statement. So does a period whose end lies before its start.
    const bool chunked = o.WhereText.contains(QLatin1String(":time1")) && o.WhereText.contains(QLatin1String(":time2"))
                         && o.time2.msecs() >= o.time1.msecs();
    // Each kind is copied in slices of the period, one statement each, of about kSliceRows rows: a
    // slice is short, so a cancel is answered soon and other writers are never held up for long.
    // Equal rows share their start time, so the distinct rows of each slice are those of the whole.
    constexpr int kSliceRows = 100000;
    // Both ends count: 00:00:00 to 23:59:59 is 86399 + 1 = 86400 seconds. Here it is also at least
    // 1 whenever slicing is on, which the progress division needs.
    const qint64 spanSecs = (o.time2.msecs() - o.time1.msecs()) / 1000 + 1;
    QString marks;
    int done = 0;
    for (const TCallKind &kind : CallKinds()) {
        if (!o.KindFlag(kind.index))
            continue;
        if (cancel && cancel->load())
            break;
        if (step)
            step(done * kProgressSteps, kinds * kProgressSteps, kind.progressText);
        // Noted before the copy, so a kind cancelled halfway is still among the marks.
        marks += kind.mark;
        if (!chunked) {
            const int rows = o.InsertKindRecords(kind.table, o.TmpTableName, o.time1, o.time2, false);
            if (rowCount)
                *rowCount += std::max(rows, 0);
        } else {
            qint64 offset = 0;  // seconds after time1 where the next slice starts
            // A first guess from the period alone, at least a minute: one day gives 86400 / 64 =
            // 1350 seconds.
            qint64 width = std::max<qint64>(60, spanSecs / 64);
            while (offset < spanSecs) {
                // Leaves only the slice loop; the test at the start of the next kind then ends the
                // copy. Rows already copied stay in the table.
                if (cancel && cancel->load())
                    break;
                const bool last = offset + width >= spanSecs;
                const int rows = o.InsertKindRecords(kind.table, o.TmpTableName, o.time1.addSecs(offset),
                                                     o.time1.addSecs(offset + width), !last);
                if (rowCount)
                    *rowCount += std::max(rows, 0);
                // Moved on by the old width before a new one is set. After a slice of 1350
                // seconds, 200000 rows give a next width of 675; 10000 rows would give 13500, held
                // to 10800. The lower limit of 1 keeps the loop moving.
                offset += width;
                // The next slice is sized by the rows this one held, growing at most eightfold.
                width = rows <= 0 ? width * 8 : std::clamp<qint64>(width * kSliceRows / rows, 1, width * 8);
                // A kind owns kProgressSteps of the total. The offset is held to the span, since
                // the last step may pass its end and would run into the next kind's share.
                if (step)
                    step(done * kProgressSteps + int(std::min(offset, spanSecs) * kProgressSteps / spanSecs),
                         kinds * kProgressSteps, kind.progressText);
            }
        }
        ++done;
    }
    return marks;
}

} // namespace

// Returns the marks of the kinds whose copy was begun. A cancel is no error: the function returns
// normally with the rows copied so far, so the caller has to check its own flag to tell a partial
// result from a full one.
QString RunCallRecordQuery(TDHCXOption &o, TTmpTableMgr &tables, const TProgressStep &step,
                           const std::atomic<bool> *cancel, int *rowCount)
{
    if (rowCount)
        *rowCount = 0;
    if (tables.Count() > 0)
        tables.DropAll();
    o.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDChaXun"));
    try {
        return copyCallRecords(o, step, cancel, rowCount);
    } catch (const std::exception &) {
        tables.RaiseIfGone();  // the results file went during the copy
        throw;
    }
}

// marks is what RunCallRecordQuery returned, so the text names the kinds the copy really reached.
QString CallRecordQueryDescription(const TQueryCondition &c, const TDurationCondition &d, bool freeFilter,
                                   const QString &marks, const TDHCXOption &o)
{
    return c.fieldCaption + c.symbolCaption + c.value + durationDescription(d) +
           QStringLiteral("\r\n\r\n查询话单：") + marks + freeDescription(freeFilter) +
           QStringLiteral("\r\n\r\n起止时间：从") + DescriptionDateTimeText(o.time1) + QStringLiteral("  至  ") +
           DescriptionDateTimeText(o.time2);
}

// Writes only a tail of "and" conditions, because the sums bring their own "where" with period and
// account. False means that the duration condition is on but has no comparison; the text is then
// empty.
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
    // The filter's text may directly follow the fixed conditions of the sums, so it has to bring
    // its own leading "and".
    if (freeFilter)
        o.WhereText += BuildFreeJuXiangFilter(o.WhereParams);
    return true;
}

// The value goes into params, which must be passed along when the statement is opened.
QString BuildExtensionSelection(const TQueryCondition &c, TvlSqlParams &params, const QString &ending)
{
    return QStringLiteral("select * from JiXiangPeiZhi where ") + BuildFieldCondition(c, params, ending) +
           QStringLiteral(" order by PhoneNum");
}

// Returns the bare condition, without "where". Its placeholder is always named v, so two of these
// conditions with different values cannot share one statement.
QString BuildFieldCondition(const TQueryCondition &c, TvlSqlParams &params, const QString &ending)
{
    QString where;
    // Leaves out rows whose field is empty, and null ones too, as a comparison with null is not
    // true.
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

// Writes one row for each extension the selection returns, also for those without calls. Up to 20
// extensions are summed one by one; from 21 on, one grouped statement per kind replaces the many
// single ones.
void DoHuaFeiTongJi(TDHCXOption &o, TTmpTableMgr &tables, const QString &selection, const TvlSqlParams &params,
                    const TProgressStep &step)
{
    const QString table = freshStatisticsTable(o, tables);
    // Set before the grouped sums are built, because their constructor reads the option; bZhangHao
    // becomes the value of :BAccount.
    o.bZhangHao = false;
    o.Account.clear();
    o.bguoji = o.bguonei = o.bbendi = o.bip = o.bshihua = true;

    QList<TPhoneUser> users;
    {
        // Read to the end first, so this query is closed before the sums run their own statements.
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
        // The grouped sums skip calls without a number, so fill would give empty sums here without
        // a word. SumAllKinds handles this case as it does in a small run.
        if (grouped && !u.PhoneNum.isEmpty())
            grouped->fill(o);
        else
            o.SumAllKinds(shfPhoneNum);
        THdTongJi row;
        FillHdTongJi(row, o);
        rows.append(row);
    }
    // Saved only after the loop, so an error in one of the sums leaves the new table empty.
    saveRows(rows, table);
}

QString HuaFeiTongJiDescription(const TQueryCondition &c, const TDurationCondition &d, bool freeFilter,
                                const TDHCXOption &o)
{
    return c.fieldCaption + c.symbolCaption + c.value + QStringLiteral("      ") + durationDescription(d) +
           freeDescription(freeFilter) + QStringLiteral("\r\n\r\n起止时间: 从 ") + DescriptionDateTimeText(o.time1) +
           QStringLiteral(" 至 ") + DescriptionDateTimeText(o.time2);
}

// Ignores case. Only the column is trimmed, so the bound name must already be, as DoFenZuTongJi
// does.
QString GroupNameIs(const QString &param)
{
    return QStringLiteral("lower(trim(groupname)) = lower(:%1)").arg(param);
}

// Writes one row per group member in the order of their ids. A number entered twice in the group
// gives two rows with the same sums.
void DoFenZuTongJi(TDHCXOption &o, TTmpTableMgr &tables, const QString &groupName, const TProgressStep &step)
{
    o.GroupName = groupName.trimmed();
    o.bguoji = o.bguonei = o.bbendi = o.bip = o.bshihua = true;
    o.SortField = QStringLiteral("PhoneNum");
    const QString table = freshStatisticsTable(o, tables);
    // Shared by the member list, the departments and, through memberPhones, the grouped sums.
    const TvlSqlParams group = TvlSqlParams().add(QStringLiteral("GroupName"), o.GroupName);
    // A fixed number of statements, whatever the group's size: its members, their departments,
    // one grouped sum per kind over the members' calls and one insert of every row.
    QList<std::pair<QString, QString>> members;
    {
        QSqlQuery q = SqlFunc->OpenQuery(
            QStringLiteral("select PhoneNum, UserName from groupuser where ") + GroupNameIs(QStringLiteral("GroupName")) +
                QStringLiteral(" order by id"), group);
        while (q.next())
            members.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed()});
    }
    // Begins with "and" to fit behind the conditions of the sums; the department query has "1 = 1"
    // for it to follow.
    const QString memberPhones =
        QStringLiteral(" and PhoneNum in (select trim(PhoneNum) from groupuser where ") +
        GroupNameIs(QStringLiteral("GroupName")) + QStringLiteral(") ");
    QHash<QString, QString> depts;  // a registered phone's department (its first row)
    {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, Dept from JiXiangPeiZhi where 1 = 1 ") +
                                             memberPhones + QStringLiteral(" order by id"),
                                         group);
        // insert replaces an existing value, so without the test the last row would win instead of
        // the first.
        while (q.next())
            if (!depts.contains(q.value(0).toString()))
                depts.insert(q.value(0).toString(), q.value(1).toString());
    }
    o.bZhangHao = false;
    o.Account.clear();
    // Built after the kinds and account fields are set, since the constructor reads them, and
    // given the group parameter that memberPhones needs.
    const KindSumsByPhone sums(o, memberPhones, group);
    const QString unregistered = QStringLiteral("没有登记");  // TPhoneUser's department of an unregistered line
    QList<THdTongJi> rows;
    rows.reserve(members.size());
    for (int i = 0; i < members.size(); ++i) {
        o.PhoneNum = members[i].first;
        o.UserName = members[i].second;
        const auto dept = depts.constFind(o.PhoneNum);
        o.Dept = dept == depts.constEnd() ? unregistered : dept.value();
        if (step)
            step(i + 1, int(members.size()), QStringLiteral("正在计算 %1 的话费，请稍候...").arg(o.UserName));
        if (o.PhoneNum.isEmpty())
            o.SumAllKinds(shfPhoneNum);  // says that the number is missing
        else
            sums.fill(o);
        THdTongJi row;
        FillHdTongJi(row, o);
        rows.append(row);
    }
    saveRows(rows, table);
}

// The five kinds are fixed text because DoFenZuTongJi always switches all of them on; change the
// two together.
QString FenZuTongJiDescription(const QString &groupName, const TDurationCondition &d, bool freeFilter,
                               const TDHCXOption &o)
{
    return QStringLiteral("自定义分组名: ") + groupName + durationDescription(d) +
           QStringLiteral("\r\n\r\n话单包含：国际长途√ 国内长途√ 本地网电话√ IP电话√ 普通市话√") +
           freeDescription(freeFilter) + QStringLiteral("\r\n\r\n起止时间：从") + DescriptionDateTimeText(o.time1) +
           QStringLiteral("  至  ") + DescriptionDateTimeText(o.time2);
}

} // namespace wdorn
