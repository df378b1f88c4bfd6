/*
 * Computes the monthly phone settlement and stores one row per number, year and month in
 * YueJieSuan. A settlement takes the user's rule and period in beginMonth, has the call sums
 * filled into the row's option, and then derives the amount due and the carried subsidy in
 * finishMonth. SettlePhoneMonth does this for one user, SettleUsersMonth for a list with grouped
 * sums and bulk writes. Each month reads the stored LeftBuZhu of the month before, so months have
 * to be settled in ascending order. The remaining code queries, labels and describes the stored
 * rows.
 */
#include "reports/yuejiesuan.h"

#include "admin/loginuser.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/connectionprovider.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "platform/money.h"
#include "reports/callrecordquery.h"
#include "reports/mianfeijuxiang.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <memory>
#include <QSqlError>
#include <QSqlQuery>

namespace wdorn {

namespace {

// An absent column raises, whereas a null in a present column is passed on; the helpers below turn
// that null into an empty text or zero.
QVariant required(const QSqlRecord &r, const QString &field)
{
    const int i = r.indexOf(field);
    if (i < 0)
        throw ReportsError(QStringLiteral("Field '%1' not found").arg(field));
    return r.value(i);
}
QString reqText(const QSqlRecord &r, const QString &f)
{
    const QVariant v = required(r, f);
    return v.isNull() ? QString() : v.toString().trimmed();
}
int reqInt(const QSqlRecord &r, const QString &f)
{
    const QVariant v = required(r, f);
    return v.isNull() ? 0 : v.toInt();
}
double reqMoney(const QSqlRecord &r, const QString &f)
{
    const QVariant v = required(r, f);
    return v.isNull() ? 0.0 : v.toDouble();
}
VlDateTime reqDateTime(const QSqlRecord &r, const QString &f)
{
    // Called only for its exception when the column is absent; the conversion itself is left to
    // RowDateTime.
    required(r, f);
    return RowDateTime(r, f);
}

// Money as both dialects store it: exact decimal of four places, halves away from zero.
double money(double v)
{
    return RoundMoney(v, 4);
}

// The order of this list is a contract: writeRows sends values by position, so rowParams with the
// key must add them in this same order, and columnTypes yields one type per entry. A column added
// here also needs its value in rowParams, and a type rule if it is not text.
const QString kColumns[] = {
    QStringLiteral("PhoneNum"), QStringLiteral("UserName"), QStringLiteral("Dept"), QStringLiteral("AgreeNum"),
    QStringLiteral("Account"), QStringLiteral("AccountUser"), QStringLiteral("Nian"), QStringLiteral("Yue"),
    QStringLiteral("Ri"), QStringLiteral("QSSJ"), QStringLiteral("ZZSJ"), QStringLiteral("gjCS"),
    QStringLiteral("gnCS"), QStringLiteral("bdCS"), QStringLiteral("ipCS"), QStringLiteral("ptCS"),
    QStringLiteral("gjMoney"), QStringLiteral("gnMoney"), QStringLiteral("bdMoney"), QStringLiteral("ipMoney"),
    QStringLiteral("ptMoney"), QStringLiteral("sumMoney"), QStringLiteral("YueZuJin"), QStringLiteral("YueBuZhu"),
    QStringLiteral("LeftBuZhu"), QStringLiteral("LastLeftBuZhu"), QStringLiteral("YingJiaoHuaFei"),
    QStringLiteral("BLeftBuZhuToZero"), QStringLiteral("BGuoLvJuXiang"), QStringLiteral("BShiHua"),
    QStringLiteral("Operator")};

// With the key, the parameter names equal the column names and follow the order of kColumns, as
// the inserts need. Without it, the three key values are left out of that run and appended under
// k-prefixed names, which the where clause of UpdateRow binds.
TvlSqlParams rowParams(const TYueJieSuan &s, bool withKey)
{
    TvlSqlParams p;
    if (withKey)
        p.add(QStringLiteral("PhoneNum"), s.PhoneNum.trimmed());
    p.add(QStringLiteral("UserName"), s.UserName).add(QStringLiteral("Dept"), s.Dept)
        .add(QStringLiteral("AgreeNum"), s.AgreeNum).add(QStringLiteral("Account"), s.Account)
        .add(QStringLiteral("AccountUser"), s.AccountUser);
    if (withKey)
        p.add(QStringLiteral("Nian"), s.Nian).add(QStringLiteral("Yue"), s.Yue);
    p.add(QStringLiteral("Ri"), s.Ri).add(QStringLiteral("QSSJ"), s.QSSJ).add(QStringLiteral("ZZSJ"), s.ZZSJ);
    p.add(QStringLiteral("gjCS"), s.gjCS).add(QStringLiteral("gnCS"), s.gnCS).add(QStringLiteral("bdCS"), s.bdCS)
        .add(QStringLiteral("ipCS"), s.ipCS).add(QStringLiteral("ptCS"), s.ptCS);
    p.add(QStringLiteral("gjMoney"), s.gjMoney).add(QStringLiteral("gnMoney"), s.gnMoney)
        .add(QStringLiteral("bdMoney"), s.bdMoney).add(QStringLiteral("ipMoney"), s.ipMoney)
        .add(QStringLiteral("ptMoney"), s.ptMoney).add(QStringLiteral("sumMoney"), s.sumMoney)
        .add(QStringLiteral("YueZuJin"), s.YueZuJin).add(QStringLiteral("YueBuZhu"), s.YueBuZhu)
        .add(QStringLiteral("LeftBuZhu"), s.LeftBuZhu).add(QStringLiteral("LastLeftBuZhu"), s.LastLeftBuZhu)
        .add(QStringLiteral("YingJiaoHuaFei"), s.YingJiaoHuaFei);
    p.add(QStringLiteral("BLeftBuZhuToZero"), int(s.BLeftBuZhuToZero))
        .add(QStringLiteral("BGuoLvJuXiang"), int(s.BGuoLvJuXiang)).add(QStringLiteral("BShiHua"), int(s.BShiHua))
        .add(QStringLiteral("Operator"), s.Operator);
    if (!withKey)
        p.add(QStringLiteral("kPhoneNum"), s.PhoneNum.trimmed()).add(QStringLiteral("kNian"), s.Nian)
            .add(QStringLiteral("kYue"), s.Yue);
    return p;
}

// The rule, the period and the kinds of a user's month; the sums and the carry-over follow in
// finishMonth. Raises for a rule without settlement day or start time.
void beginMonth(TYueJieSuan &s, int year, int month, const TPhoneUser &user)
{
    s.Nian = year;
    s.Yue = month;
    s.PhoneNum = user.PhoneNum;
    s.UserName = user.UserName;
    s.Dept = user.Dept;
    s.AgreeNum = user.AgreeNum;
    const TYueTongJiRule &rule = user.Rule;
    // Rent and subsidy are rounded before they enter the sums, so the later arithmetic works on
    // the same four-place values that are stored.
    s.YueZuJin = money(rule.YueZuJin);
    s.YueBuZhu = money(rule.YueBuZhu);
    s.Ri = rule.Ri;
    s.BLeftBuZhuToZero = rule.BLeftBuZhuToZero;
    s.BGuoLvJuXiang = rule.BGuoLvJuXiang;
    s.BShiHua = rule.BShiHua;
    // Zero means that no settlement day was set. The test comes before SettlementPeriod, so the
    // operator sees the phone number in the message and not just an invalid date.
    if (s.Ri == 0)
        throw ReportsError(QStringLiteral("没有设置电话: %1 的月统计结算日。").arg(s.PhoneNum));
    TYueJieSuan::SettlementPeriod(year, month, s.Ri, s.QSSJ, s.ZZSJ);
    if (rule.InitDateTime.isEmpty())
        throw ReportsError(QStringLiteral("没有设置电话: %1 的月统计初始时间。").arg(s.PhoneNum));
    // The period may not begin before the rule's start time. With day 5, March 2024 runs from
    // 2024-02-05 to 2024-03-05; a start of 2024-02-20 moves the beginning to that day. A start of
    // 2024-04-01 lies past the end and moves both ends there, which leaves a period of zero
    // length.
    if (rule.InitDateTime > s.ZZSJ)
        s.ZZSJ = rule.InitDateTime;
    if (s.QSSJ < rule.InitDateTime)
        s.QSSJ = rule.InitDateTime;

    TDHCXOption &o = s.option;
    // The filter and its parameters are cleared because SettlePhoneMonth reuses one object: those
    // of the user settled before would otherwise narrow this user's sums. The filter for free
    // destinations is added later by the callers.
    o.WhereText.clear();
    o.WhereParams.Clear();
    o.PhoneNum = s.PhoneNum;
    o.Account.clear();
    o.time1 = s.QSSJ;
    o.time2 = s.ZZSJ;
    o.bguoji = o.bguonei = o.bbendi = o.bip = true;
    o.bshihua = s.BShiHua;
    o.bNeiXian = o.bComing = o.bWake = o.bZhangHao = false;
}

// The month's figures from the option's kind sums and the subsidy left over from the month before.
void finishMonth(TYueJieSuan &s, double lastLeftBuZhu, const QString &operatorName)
{
    const TDHCXOption &o = s.option;
    // The index fixes the kind: 0 to 4 are gj, gn, bd, ip and pt, for the counts as well as for
    // the money.
    s.gjCS = o.KindSums[0].Count;
    s.gnCS = o.KindSums[1].Count;
    s.bdCS = o.KindSums[2].Count;
    s.ipCS = o.KindSums[3].Count;
    s.ptCS = o.KindSums[4].Count;
    s.gjMoney = money(o.KindSums[0].Money);
    s.gnMoney = money(o.KindSums[1].Money);
    s.bdMoney = money(o.KindSums[2].Money);
    s.ipMoney = money(o.KindSums[3].Money);
    s.ptMoney = money(o.KindSums[4].Money);
    s.sumMoney = money(o.TotalSum.Money);
    s.LastLeftBuZhu = money(lastLeftBuZhu);
    // The charges less both subsidies, not below zero. Calls of 80 and rent of 20 against a
    // carried 30 and a monthly 50 leave 20 to pay.
    s.YingJiaoHuaFei = money(money::sumOf({s.sumMoney, s.YueZuJin, -s.LastLeftBuZhu, -s.YueBuZhu}));
    if (s.YingJiaoHuaFei < 0)
        s.YingJiaoHuaFei = 0;
    // The same four amounts with the signs reversed, so at most one of the two results is above
    // zero. Calls of 40 and rent of 20 against subsidies of 30 and 50 give nothing to pay and 20
    // left over.
    s.LeftBuZhu = money(money::sumOf({s.LastLeftBuZhu, s.YueBuZhu, -s.sumMoney, -s.YueZuJin}));
    // With BLeftBuZhuToZero the remainder is dropped after it has reduced this month's bill, so
    // the next month starts with no carried subsidy.
    if (s.LeftBuZhu < 0 || s.BLeftBuZhuToZero)
        s.LeftBuZhu = 0;
    s.Operator = operatorName;
}

// The column types of kColumns for a JSON row select.
QStringList columnTypes()
{
    // Types are derived from the column names by case-sensitive tests: the two period ends, then
    // money, then counts and flags. A name that matches none of them becomes text, so a new
    // numeric column has to fit a pattern or be listed here.
    QStringList types;
    for (const QString &c : kColumns) {
        if (c == QLatin1String("QSSJ") || c == QLatin1String("ZZSJ"))
            types << QStringLiteral("timestamp");
        else if (c.endsWith(QLatin1String("Money")) || c == QLatin1String("YueZuJin") || c == QLatin1String("YueBuZhu") ||
                 c == QLatin1String("LeftBuZhu") || c == QLatin1String("LastLeftBuZhu") ||
                 c == QLatin1String("YingJiaoHuaFei"))
            types << QStringLiteral("real");
        else if (c == QLatin1String("Nian") || c == QLatin1String("Yue") || c == QLatin1String("Ri") ||
                 c.endsWith(QLatin1String("CS")) || c.startsWith(QLatin1Char('B')))
            types << QStringLiteral("integer");
        else
            types << QStringLiteral("text");
    }
    return types;
}

// A bound value as JSON: null where the driver would bind NULL (a null text included).
QJsonValue jsonValue(const QVariant &bound)
{
    const QVariant v = db::canonicalBindValue(bound);
    // In Qt 6 a QVariant holding a null QString does not report itself as null, hence the separate
    // test of the text.
    if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull()))
        return QJsonValue();
    return QJsonValue::fromVariant(v);
}

// Writes the rows, new or replacing the stored row of their number and month, by one statement of
// many rows (their values in one bound JSON text).
void writeRows(const QList<const TYueJieSuan *> &rows)
{
    constexpr qsizetype kRowsPerStatement = 1000;
    static const QStringList types = columnTypes();
    QStringList names, updates;
    // The three key columns are inserted but left out of the update list, since they are what
    // identifies the row in conflict.
    for (const QString &c : kColumns) {
        names << c;
        if (c != QLatin1String("PhoneNum") && c != QLatin1String("Nian") && c != QLatin1String("Yue"))
            updates << c + QStringLiteral(" = excluded.") + c;
    }
    // The conflict clause needs a unique key on PhoneNum, Nian and Yue, which EnsureYueJieSuanKey
    // has to have made beforehand. The condition that is always true matters in SQLite: after a
    // select without a where clause, its parser takes the "on" of "on conflict" for a join
    // condition.
    const QString sql = QStringLiteral("insert into YueJieSuan (%1) select * from (%2) as j where 1 = 1 "
                                       "on conflict (PhoneNum, Nian, Yue) do update set %3")
                            .arg(names.join(u','),
                                 db::ConnectionProvider::dialect().jsonRowsSelect(QStringLiteral("Rows"), types),
                                 updates.join(u','));
    // 2500 rows go out as statements of 1000, 1000 and 500, and an empty list sends none. The
    // function opens no transaction, so the caller must hold one if the blocks are to succeed or
    // fail together.
    for (qsizetype from = 0; from < rows.size(); from += kRowsPerStatement) {
        const qsizetype to = std::min(rows.size(), from + kRowsPerStatement);
        QJsonArray all;
        for (qsizetype i = from; i < to; ++i) {
            QJsonArray row;
            const TvlSqlParams values = rowParams(*rows.at(i), true);
            // Values are appended without names, so their position alone ties them to the column
            // list of the statement.
            for (const TvlSqlParam &p : values.items())
                row.append(jsonValue(p.value()));
            all.append(row);
        }
        SqlFunc->ExecSql(sql, TvlSqlParams().add(QStringLiteral("Rows"),
                                                 QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))));
    }
}

// Serialises settlements within the process. It protects the shared object of SettlePhoneMonth,
// and in SettleUsersMonth the stretch from reading the previous subsidies to the commit.
QMutex g_settleLock;
// Guards g_keyedDatabases, the set of databases whose key was already made by this process.
QMutex g_keyLock;
QSet<QString> g_keyedDatabases;

} // namespace

TYueJieSuan::TYueJieSuan() = default;

// Loads a stored row and raises ReportsError at the first required column that is absent. Fields
// assigned before that point keep their new values, so after an exception the object may hold a
// mixture.
void TYueJieSuan::ReadFromDataSet(const QSqlRecord &r)
{
    PhoneNum = reqText(r, QStringLiteral("PhoneNum"));
    UserName = reqText(r, QStringLiteral("UserName"));
    Dept = reqText(r, QStringLiteral("Dept"));
    AgreeNum = reqText(r, QStringLiteral("AgreeNum"));
    Account = reqText(r, QStringLiteral("Account"));
    AccountUser = reqText(r, QStringLiteral("AccountUser"));
    Nian = reqInt(r, QStringLiteral("Nian"));
    Yue = reqInt(r, QStringLiteral("Yue"));
    Ri = reqInt(r, QStringLiteral("Ri"));
    QSSJ = reqDateTime(r, QStringLiteral("QSSJ"));
    ZZSJ = reqDateTime(r, QStringLiteral("ZZSJ"));
    gjCS = reqInt(r, QStringLiteral("gjCS"));
    gnCS = reqInt(r, QStringLiteral("gnCS"));
    bdCS = reqInt(r, QStringLiteral("bdCS"));
    ipCS = reqInt(r, QStringLiteral("ipCS"));
    ptCS = reqInt(r, QStringLiteral("ptCS"));
    gjMoney = reqMoney(r, QStringLiteral("gjMoney"));
    gnMoney = reqMoney(r, QStringLiteral("gnMoney"));
    bdMoney = reqMoney(r, QStringLiteral("bdMoney"));
    ipMoney = reqMoney(r, QStringLiteral("ipMoney"));
    ptMoney = reqMoney(r, QStringLiteral("ptMoney"));
    sumMoney = reqMoney(r, QStringLiteral("sumMoney"));
    YueZuJin = reqMoney(r, QStringLiteral("YueZuJin"));
    YueBuZhu = reqMoney(r, QStringLiteral("YueBuZhu"));
    LeftBuZhu = reqMoney(r, QStringLiteral("LeftBuZhu"));
    LastLeftBuZhu = reqMoney(r, QStringLiteral("LastLeftBuZhu"));
    YingJiaoHuaFei = reqMoney(r, QStringLiteral("YingJiaoHuaFei"));
    BLeftBuZhuToZero = reqInt(r, QStringLiteral("BLeftBuZhuToZero")) != 0;
    BGuoLvJuXiang = reqInt(r, QStringLiteral("BGuoLvJuXiang")) != 0;
    // This column alone is optional: a result without it leaves BShiHua as it was.
    if (r.indexOf(QStringLiteral("BShiHua")) >= 0)
        BShiHua = reqInt(r, QStringLiteral("BShiHua")) != 0;
    Operator = reqText(r, QStringLiteral("Operator"));
}

// The period runs from day ri of the month before to day ri of the given month. Day 10 gives
// 2024-02-10 to 2024-03-10 for March 2024, and 2023-12-10 to 2024-01-10 for January 2024.
void TYueJieSuan::SettlementPeriod(int year, int month, int ri, VlDateTime &from, VlDateTime &to)
{
    auto date = [ri](int y, int m) {
        const QString text = QStringLiteral("%1-%2-%3 00:00:00").arg(y).arg(m).arg(ri);
        const VlDateTime dt = VlDateTime::fromDate(y, m, ri);
        // A day that one of the two months lacks raises and is not moved to the month's end: day
        // 30 fails for March, because the period would begin on 30 February.
        if (dt.isEmpty())
            throw ReportsError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return dt;
    };
    if (month == 1) {
        from = date(year - 1, 12);
        to = date(year, 1);
    } else {
        from = date(year, month - 1);
        to = date(year, month);
    }
}

// Settles one user from start to stored row. The order matters: beginMonth resets the option, the
// filter is then added to it, SumAllKinds fills its sums, and finishMonth reads them. The result
// is true whenever it returns; failures come as exceptions.
bool TYueJieSuan::SettleMonth(int year, int month, const TPhoneUser &user)
{
    beginMonth(*this, year, month, user);
    if (BGuoLvJuXiang)
        option.WhereText = BuildFreeJuXiangFilter(option.WhereParams);
    option.SumAllKinds(shfPhoneNum);

    // The key of the month before: January 2024 looks up year 2023, month 12.
    TvlSqlParams prev;
    prev.add(QStringLiteral("PhoneNum"), PhoneNum.trimmed())
        .add(QStringLiteral("Nian"), month == 1 ? year - 1 : year)
        .add(QStringLiteral("Yue"), month == 1 ? 12 : month - 1);
    double last = 0;
    {
        // Without a row for that month, or with a null in it, the carried subsidy stays 0. The
        // inner scope ends the query object before SaveRow opens its transaction.
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select LeftBuZhu from yuejiesuan  where PhoneNum = :PhoneNum and "
                                                        " Nian = :Nian and Yue=:Yue"),
                                         prev);
        if (q.next() && !q.value(0).isNull())
            last = q.value(0).toDouble();
    }
    finishMonth(*this, last, LoginUser().GetName());
    SaveRow();
    return true;
}

// Asks whether the month holds rows for any number at all; PhoneNum of this object plays no part.
bool TYueJieSuan::HasMonthRows()
{
    return SqlFunc->GetScalarInt(QStringLiteral(" select Count(*) as  Cnt from YueJieSuan  Where Nian = %1  And    Yue = %2 ")
                                     .arg(Nian)
                                     .arg(Yue)) > 0;
}

bool TYueJieSuan::IsTableEmpty()
{
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(*)  as Cnt from YueJieSuan  ")) == 0;
}

// Max over an empty table yields one row holding null, not an absence of rows. IsTableEmpty tells
// that case apart.
int TYueJieSuan::GetMaxNian()
{
    return SqlFunc->GetScalarInt(QStringLiteral(" Select Max(Nian) as Nian from YueJieSuan "));
}

int TYueJieSuan::GetMaxYue(int year)
{
    return SqlFunc->GetScalarInt(QStringLiteral(" Select Max(Yue) as Yue from YueJieSuan  Where Nian = %1 ").arg(year));
}

void TYueJieSuan::SaveRow()
{
    try {
        // Must come before the transaction below, because on its first run for a database it opens
        // and commits one of its own.
        EnsureYueJieSuanKey();
        SqlTransaction trans(*SqlFunc);
        TvlSqlParams key;
        key.add(QStringLiteral("Nian"), Nian).add(QStringLiteral("Yue"), Yue).add(QStringLiteral("PhoneNum"), PhoneNum.trimmed());
        // The count chooses between update and insert, and runs in the same transaction as the
        // write that follows from it.
        const int n = SqlFunc->GetScalarInt(
            QStringLiteral("select count(*) from YueJieSuan where Nian = :Nian and Yue = :Yue and PhoneNum = :PhoneNum"), key);
        if (n > 0)
            UpdateRow();
        else
            InsertRow();
        trans.commit();
    } catch (const std::exception &e) {
        // Failures of the key creation, the count and the write all reach the caller as one
        // ReportsError, with the underlying message appended.
        throw ReportsError(QStringLiteral("追加或修改月结算记录. \r\n") + ExceptionMessage(e));
    }
}

void TYueJieSuan::InsertRow()
{
    QStringList names, values;
    for (const QString &c : kColumns) {
        names << c;
        // The placeholder is the column name with a colon, so the values are bound by name here
        // and not by position as in writeRows.
        values << u':' + c;
    }
    SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (%1) values (%2)").arg(names.join(u','), values.join(u',')),
                     rowParams(*this, true));
}

void TYueJieSuan::UpdateRow()
{
    QStringList sets;
    // The key columns stay out of the set list and occur only in the where clause, under names of
    // their own, so each placeholder stands for one value in one place.
    for (const QString &c : kColumns)
        if (c != QLatin1String("PhoneNum") && c != QLatin1String("Nian") && c != QLatin1String("Yue"))
            sets << c + QStringLiteral(" = :") + c;
    SqlFunc->ExecSql(QStringLiteral("update YueJieSuan set %1 where PhoneNum = :kPhoneNum and Nian = :kNian and Yue = :kYue")
                         .arg(sets.join(u',')),
                     rowParams(*this, false));
}

void SettlePhoneMonth(const TPhoneUser &user, int year, int month)
{
    static TYueJieSuan shared;
    // The lock is taken before the shared object is touched and is held until the row is saved, so
    // a second caller cannot overwrite its fields halfway.
    QMutexLocker lock(&g_settleLock);
    shared.SettleMonth(year, month, user);
}

void SettleUsersMonth(const QList<TPhoneUser> &users, int year, int month, const TSettleProgress &progress)
{
    // A run costs a fixed number of statements besides one write per thousand users: the sums of
    // every kind for all users sharing a period, by grouped statements, and the subsidies left from
    // the month before. Every row is figured before the first is written, and all are written in
    // one transaction: a run settles every user or none.
    EnsureYueJieSuanKey();
    // Read once, so that the rows of a run carry the same operator.
    const QString operatorName = LoginUser().GetName();
    // Above this many users the sums of every number of a period are read, and every number's
    // subsidy left from the month before.
    constexpr int kAllNumbersThreshold = 20;
    // With 20 users the queries name the listed numbers; from 21 on they read the whole period or
    // month, which keeps the number of bound values small.
    const bool everyNumber = users.size() > kAllNumbersThreshold;
    const int total = int(users.size());
    // A user whose rule cannot be applied (a settlement day the month before lacks) is left out and
    // named afterwards; the others are settled all the same.
    QStringList failures;
    auto failed = [&failures](const QString &phone, const std::exception &e) {
        failures << QStringLiteral("电话号码为:%1 的月统计没有生成：%2").arg(phone, ExceptionMessage(e));
    };
    std::vector<TYueJieSuan> rows;
    // The groups below keep pointers into this vector, so it must neither grow nor lose elements
    // until their sums have been filled in.
    rows.reserve(size_t(users.size()));
    for (qsizetype i = 0; i < users.size(); ++i) {
        TYueJieSuan r;
        try {
            beginMonth(r, year, month, users.at(i));
        } catch (const std::exception &e) {
            failed(users.at(i).PhoneNum, e);
            continue;
        }
        rows.push_back(std::move(r));
    }

    // The sums, per group of users with the same period and the same kinds: for a long list every
    // number's sums of the period at once, else the group's numbers only.
    QMap<QString, QList<TYueJieSuan *>> groups;
    for (TYueJieSuan &r : rows) {
        if (r.PhoneNum.isEmpty())
            continue;  // summed by itself below, which says that the number is missing
        // The key joins what makes one grouped query usable for several users: both ends of the
        // period, the free-destination filter and the BShiHua flag. Two users with the same
        // settlement day still fall into different groups if the start time of one rule cuts the
        // period short.
        groups[r.QSSJ.toStoredText() + u'|' + r.ZZSJ.toStoredText() + u'|' + QString::number(r.BGuoLvJuXiang) +
               QString::number(r.BShiHua)]
            .append(&r);
    }
    QString freeFilter;
    TvlSqlParams freeParams;
    bool freeRead = false;
    int figured = 0;  // users whose sums are read, told to progress after each group
    for (const QList<TYueJieSuan *> &group : std::as_const(groups)) {
        // A copy, so the filter added below does not end up in the option of the first row. That
        // row can stand for the group because the key makes the period and both flags equal.
        TDHCXOption o = group.first()->option;
        if (group.first()->BGuoLvJuXiang) {
            // Built at most once per run for the groups, and only when one of them asks for it;
            // later groups reuse the text and its parameters.
            if (!freeRead) {
                freeFilter = BuildFreeJuXiangFilter(freeParams);
                freeRead = true;
            }
            o.WhereText = freeFilter;
            o.WhereParams = freeParams;
        }
        std::unique_ptr<const KindSumsByPhone> sums;
        if (everyNumber) {
            sums = std::make_unique<const KindSumsByPhone>(o);
        } else {
            TvlSqlParams phoneParams;
            QStringList names;
            QSet<QString> seen;
            // A number listed twice gets a single placeholder. Names count up from :SumPhone0, and
            // the parameter is added without the colon.
            for (const TYueJieSuan *r : group)
                if (!seen.contains(r->PhoneNum)) {
                    seen.insert(r->PhoneNum);
                    names << QStringLiteral(":SumPhone%1").arg(names.size());
                    phoneParams.add(names.last().mid(1), r->PhoneNum);
                }
            sums = std::make_unique<const KindSumsByPhone>(
                o, QStringLiteral(" and PhoneNum in (") + names.join(u',') + QStringLiteral(") "), phoneParams);
        }
        // Duplicates of a number each get their own copy of the sums, since the loop runs over the
        // rows and not over the distinct numbers.
        for (TYueJieSuan *r : group)
            sums->fill(r->option);
        // Users left out earlier are not counted here. Of 50 users with 2 failures and no empty
        // number, the groups report up to 48, and the last call after the commit reports 50 of 50.
        figured += int(group.size());
        if (progress)
            progress(figured, total);
    }
    // The iterator advances only where a row is kept, because erase already returns the next one.
    // Erasing moves the later elements and so invalidates the pointers in groups, which are no
    // longer used from here on.
    for (auto r = rows.begin(); r != rows.end();) {
        if (!r->PhoneNum.isEmpty()) {
            ++r;
            continue;
        }
        try {
            if (r->BGuoLvJuXiang)
                r->option.WhereText = BuildFreeJuXiangFilter(r->option.WhereParams);
            r->option.SumAllKinds(shfPhoneNum);
            ++r;
        } catch (const std::exception &e) {
            failed(r->PhoneNum, e);
            r = rows.erase(r);
        }
    }

    // From here to the commit nothing else settles; the progress is told again after it.
    QMutexLocker lock(&g_settleLock);

    // The subsidies left from the month before, by trimmed number: every number's for a long list,
    // else the listed numbers' (bound values of one " in (...)" list).
    QHash<QString, double> lastLeft;
    {
        TvlSqlParams p;
        QStringList names;
        if (!everyNumber) {
            QSet<QString> seen;
            for (const TYueJieSuan &r : rows) {
                const QString phone = r.PhoneNum.trimmed();
                // Empty numbers are skipped, and a number listed twice is bound once.
                if (phone.isEmpty() || seen.contains(phone))
                    continue;
                seen.insert(phone);
                names << QStringLiteral(":Phone%1").arg(names.size());
                p.add(names.last().mid(1), phone);
            }
        }
        // A short list without a usable number skips the query. The map then stays empty and the
        // later lookups yield 0, the same as for a number with no row in the month before.
        if (everyNumber || !names.isEmpty()) {
            p.add(QStringLiteral("Nian"), month == 1 ? year - 1 : year).add(QStringLiteral("Yue"), month == 1 ? 12 : month - 1);
            QSqlQuery q = SqlFunc->OpenQuery(
                QStringLiteral("select PhoneNum, LeftBuZhu from yuejiesuan where Nian = :Nian and Yue = :Yue") +
                    (names.isEmpty() ? QString() : QStringLiteral(" and PhoneNum in (") + names.join(u',') + u')'),
                p);
            // The first row read for a number wins, and a null subsidy counts as 0.
            while (q.next())
                if (!lastLeft.contains(q.value(0).toString()))
                    lastLeft.insert(q.value(0).toString(), q.value(1).isNull() ? 0.0 : q.value(1).toDouble());
        }
    }

    // A number settled twice keeps its last figures, as writing the rows one after the other does.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        TYueJieSuan &r = rows[size_t(i)];
        finishMonth(r, lastLeft.value(r.PhoneNum.trimmed()), operatorName);
        // Insert overwrites, so the map ends with the highest index of each number: one listed at
        // positions 0 and 4 maps to 4.
        last.insert(r.PhoneNum.trimmed(), i);
    }
    QList<const TYueJieSuan *> written;
    // Only the row at the remembered index is kept. This also keeps a key from occurring twice in
    // one upsert, which PostgreSQL rejects.
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i)
        if (last.value(rows[size_t(i)].PhoneNum.trimmed()) == i)
            written.append(&rows[size_t(i)]);
    try {
        // One transaction spans the blocks of writeRows, so a failure in the third block also
        // keeps the first two from being committed.
        SqlTransaction trans(*SqlFunc);
        writeRows(written);
        trans.commit();
    } catch (const std::exception &e) {
        throw ReportsError(QStringLiteral("追加或修改月结算记录. \r\n") + ExceptionMessage(e));
    }
    // Released before the callback, so the progress code does not run while other settlements wait
    // for the lock.
    lock.unlock();
    if (progress)
        progress(total, total);
    // Raised after the commit: this exception names the users left out, while the rows of the
    // others are already stored. A caller must not take it as a sign that nothing was written.
    if (!failures.isEmpty())
        throw ReportsError(failures.join(QStringLiteral("\r\n")));
}

// Makes the table's unique key once per database and process. The lock is held while the script
// runs, so a second thread waits for the key and does not start the script as well.
void EnsureYueJieSuanKey()
{
    // The connection name is part of the entry, so another connection to the same database runs
    // the script again.
    const QString database = SqlFunc->Database().connectionName() + u'|' + SqlFunc->Database().databaseName();
    QMutexLocker lock(&g_keyLock);
    if (g_keyedDatabases.contains(database))
        return;
    // The table's index script folds the duplicates and makes the key; start-up runs it too.
    SqlTransaction trans(*SqlFunc);
    dmConnect->RunIndexScripts(QStringLiteral("YueJieSuan"));
    trans.commit();
    // Recorded only after the commit, so a failed attempt is repeated at the next call.
    g_keyedDatabases.insert(database);
}

// Dresses a result set for display. Each field is looked up first and passed over when absent, so
// the function also serves selects that fetch only part of the columns. The changes lie between
// DisableControls and EnableControls, and the notification follows once the controls are active
// again.
void SetYueJieSuanFields(TDataSet &ds)
{
    static const std::pair<const char *, const char16_t *> labels[] = {
        {"PhoneNum", u"电话号码"},         {"UserName", u"用户名称"},       {"Dept", u"部门名称"},
        {"Account", u"帐号"},              {"AccountUser", u"帐号用户"},    {"AgreeNum", u"合同号"},
        {"Nian", u"年"},                   {"Yue", u"月"},                  {"QSSJ", u"起始日期"},
        {"ZZSJ", u"终止日期"},             {"gjCS", u"国际次数"},           {"gnCS", u"国内次数"},
        {"bdCS", u"本地次数"},             {"ipCS", u"IP次数"},             {"ptCS", u"市话次数"},
        {"gjMoney", u"国际长途"},          {"gnMoney", u"国内长途"},        {"bdMoney", u"本地网"},
        {"ipMoney", u"IP电话"},            {"ptMoney", u"普通市话"},        {"sumMoney", u"话费合计"},
        {"YueZuJin", u"月租金"},           {"YueBuZhu", u"月补助"},         {"LeftBuZhu", u"本月剩余补助"},
        {"LastLeftBuZhu", u"上月剩余补助"}, {"YingJiaoHuaFei", u"应缴话费"}, {"Ri", u"计算规则|结算日"},
        {"BLeftBuZhuToZero", u"计算规则|剩余补助归零"}, {"BGuoLvJuXiang", u"计算规则|过滤自定义免费局向"},
        {"BShiHua", u"计算规则|话费包含市话"}, {"Operator", u"操作员"}};
    static const char *const moneyFields[] = {"gjMoney", "gnMoney", "bdMoney", "ipMoney", "ptMoney", "sumMoney",
                                              "YueZuJin", "YueBuZhu", "LeftBuZhu", "LastLeftBuZhu", "YingJiaoHuaFei"};
    ds.DisableControls();
    if (TField *f = ds.FindField(QStringLiteral("id")))
        f->SetVisible(false);
    for (const auto &[name, label] : labels)
        if (TField *f = ds.FindField(QLatin1String(name)))
            f->SetDisplayLabel(QString::fromUtf16(label));
    // The type is set to float along with the currency display, whatever type the data set had
    // given the column.
    for (const char *name : moneyFields)
        if (TField *f = ds.FindField(QLatin1String(name))) {
            f->SetDataType(TFieldType::ftFloat);
            f->SetDisplayKind(TField::dkCurrency);
        }
    for (const char *name : {"gjCS", "gnCS", "bdCS", "ipCS", "ptCS"})
        if (TField *f = ds.FindField(QLatin1String(name))) {
            f->SetDisplayKind(TField::dkInteger);
            f->SetDisplayWidth(38);
        }
    if (TField *f = ds.FindField(QStringLiteral("BShiHua")))
        f->SetDisplayWidth(4);
    for (const char *name : {"BLeftBuZhuToZero", "BGuoLvJuXiang", "BShiHua"})
        if (TField *f = ds.FindField(QLatin1String(name)))
            f->SetDisplayKind(TField::dkBoolean);
    ds.EnableControls();
    ds.NotifyDressingChanged();
}

// Copies the matching rows of a settled month into a new temporary table and leaves its name in
// the option. False means that the month has no rows for any number. True says only that the month
// is settled; the condition may still have matched nothing.
bool RunYueJieSuanQuery(TDHCXOption &option, TTmpTableMgr &tables, int year, int month, const TQueryCondition &c)
{
    if (option.SortField.isEmpty())
        option.SortField = QStringLiteral("PhoneNum");
    TYueJieSuan probe;
    probe.Nian = year;
    probe.Yue = month;
    // Tested before the temporary tables are touched, so asking for an unsettled month leaves the
    // previous result and its table name in place.
    if (!probe.HasMonthRows())
        return false;
    TvlSqlParams params;
    const QString condition = BuildFieldCondition(c, params, QStringLiteral("\"的含义是不需要查询。"));
    // The tables of the previous query are dropped before the new one is made, so repeated queries
    // do not pile them up.
    if (tables.Count() > 0)
        tables.DropAll();
    option.TmpTableName = tables.CreateTmpTable(QStringLiteral("YueJieSuan"));
    // A column name cannot be bound as a parameter, so the sort field goes through
    // CheckedColumnName before it is put into the SQL text.
    const QString sort = CheckedColumnName(QStringLiteral("YueJieSuan"), option.SortField, *SqlFunc);
    const QString columns = dmConnect->GetFieldList(QStringLiteral("YueJieSuan"));
    params.add(QStringLiteral("Nian"), year).add(QStringLiteral("Yue"), month);
    // The column and the operator come from the window's own lists; the value is bound.
    SqlFunc->ExecSql(QStringLiteral("insert into %1 (%2) select %2 from YueJieSuan where Nian = :Nian and Yue = :Yue and %3 "
                                    "order by %4")
                         .arg(option.TmpTableName, columns, condition, sort),
                     params);
    return true;
}

// Builds the heading from the query's captions and texts; the row supplies the settlement day and
// the two dates. The dates are formatted without a time, and midnight is appended as fixed text.
QString YueJieSuanDescription(const TQueryCondition &c, const QString &yearText, const QString &monthText,
                              const TYueJieSuan &row)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    return c.fieldCaption + c.symbolCaption + c.value + QStringLiteral("   ") + QStringLiteral("查询月份:") + yearText +
           QStringLiteral("年") + monthText + QStringLiteral("月    ") + QStringLiteral("结算日:") + QString::number(row.Ri) +
           QStringLiteral("\r\n\r\n起止时间: 从 ") + row.QSSJ.toString(dateFormat) + QStringLiteral(" 00:00:00 至 ") +
           row.ZZSJ.toString(dateFormat) + QStringLiteral(" 00:00:00");
}

// A new deposit record starts with the logged-in operator and the time of its construction. The
// server's clock is preferred, so workstations with differing clocks agree; the local clock serves
// while there is no dmConnect.
TPhoneYaJinJiLu::TPhoneYaJinJiLu()
    : djYuan(LoginUser().GetName()), djTime(dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime())
{
}

// A list of pairs and not a map, so the captions keep this order when a caller walks through them.
QList<QPair<QString, QString>> TPhoneYaJinJiLu::FieldCaptions()
{
    return {{QStringLiteral("PhoneNum"), QStringLiteral("电话号码")}, {QStringLiteral("UserName"), QStringLiteral("用户名称")},
            {QStringLiteral("YaJin"), QStringLiteral("押金")},        {QStringLiteral("PayStyle"), QStringLiteral("支付方式")},
            {QStringLiteral("djYuan"), QStringLiteral("登记员")},     {QStringLiteral("djTime"), QStringLiteral("登记时间")}};
}

} // namespace wdorn
