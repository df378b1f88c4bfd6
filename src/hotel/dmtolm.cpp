/*
 * Keeps a hotel guest's account: it counts the stay, adds up calls, room moves, other charges and
 * deposits, and writes the resulting bill to the check-in row. ComputeRoomBill is the centre; it
 * reloads the checkout policy, corrects the calls of rooms already left, fills a TRoomOption step
 * by step and saves it. RoomToBarAfterCall runs it when a call record arrives, after matching the
 * call to a stay. The rest checks new check-ins, numbers reservations, upgrades tables and sets up
 * the data module with its named data sets. The SQL goes through the global SqlFunc or dmConnect,
 * which must be set up first.
 */
#include "hotel/dmtolm.h"

#include "acquisition/commnotify.h"
#include "db/connectionprovider.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "platform/money.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "hotel/fangtaicolor.h"
#include "hotel/hotelrecords.h"
#include "hotel/roomrecords.h"
#include "hotel/hoteldisplay.h"
#include "hotel/hotelmoney.h"
#include "platform/vlexception.h"
#include "reports/dhcxoption.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <variant>

namespace wdorn {

// In these lists the position of a text is its numeric value, so the order must not change.
// RentStyle 1, for example, is the hourly rental that ComputeStayDays tests for.
const QStringList g_RentStyleDesc = {QStringLiteral("全日租"), QStringLiteral("钟点房")};
const QStringList g_RoomRentMeasure = {QStringLiteral("天"), QStringLiteral("小时")};
const QStringList g_GuestKindDesc = {QStringLiteral("国内旅客"), QStringLiteral("华侨"), QStringLiteral("外国旅客")};
const QStringList g_SalesRewardStatDesc = {QStringLiteral("等待审核"), QStringLiteral("需修改申请"),
                                           QStringLiteral("审核已通过"), QStringLiteral("提成已兑现")};
const QStringList g_RebateStateDesc = {QStringLiteral("等待审核"), QStringLiteral("需修改申请"),
                                       QStringLiteral("审核已通过"), QStringLiteral("返点已兑现")};
const QStringList g_RebateStyleDesc = {QStringLiteral("结帐时抵扣团队消费"), QStringLiteral("另行处理")};
// UpgradeHotelTables writes these positions into RoomState, so a reordered list would give stored
// rooms another state.
const QStringList g_RoomStateDesc = {QStringLiteral("空"),   QStringLiteral("散客"), QStringLiteral("团队"),
                                     QStringLiteral("维修"), QStringLiteral("自用"), QStringLiteral("待清洁")};
// The positions match the type argument of RoundMoneyByType: 0 keeps two decimals, 1 keeps one and
// 2 keeps none.
const QStringList g_MoneyAccuracyDesc = {QStringLiteral("精确到'分'"), QStringLiteral("精确到'角'"),
                                         QStringLiteral("精确到'元'")};
const QString g_RiBaoBiaoTable = QStringLiteral("RiBaoBiao");

// A value outside the list gives an empty text instead of failing, so a column holding an unknown
// number shows as blank.
QString EnumText(const QStringList &texts, int value)
{
    return value >= 0 && value < texts.size() ? texts.at(value) : QString();
}

QString RoomStateText(int state)
{
    return state >= 0 && state < g_RoomStateDesc.size() ? g_RoomStateDesc.at(state) : QStringLiteral("未知的房态值");
}

// Rounds by way of whole millionths, so that the binary error of a double does not decide the
// result. A type other than 1 or 2 counts as two decimals: 12.34 stays 12.34 with type 0, becomes
// 12.3 with type 1 and 12 with type 2.
double RoundMoneyByType(double amount, int type)
{
    const int decimals = type == 1 ? 1 : type == 2 ? 0 : 2;
    // Beyond the millionths' range a double holds no fens anyway; it is rounded as it is.
    const std::optional<qint64> micros = money::toMicros(amount);
    if (!micros) {
        const double scale = decimals == 2 ? 100.0 : decimals == 1 ? 10.0 : 1.0;
        // Infinity and NaN pass through unchanged.
        return std::isfinite(amount) ? std::round(amount * scale) / scale : amount;
    }
    return money::roundedValue(*micros, decimals);
}

namespace {

TvlSqlFunc &sql()
{
    return *SqlFunc;
}

bool hasField(const QSqlRecord &r, const char *name)
{
    return r.indexOf(QLatin1String(name)) >= 0;
}

using records::toBool;
using records::toMoney;

// Milliseconds since midnight, which lets times of different days be compared: 12:00:00 gives
// 43200000.
qint64 timeOfDayMs(const VlDateTime &t)
{
    return t.msecs() - t.datePart().msecs();
}

constexpr qint64 kDayMs = 86400000LL;

} // namespace

// ---------------------------------------------------------------------------------------------
// Checkout policy

TvlJzPolicy::TvlJzPolicy()
    : Morning_reg_time(VlDateTime::fromTime(6, 0, 0)),
      Jiesuan_time1(VlDateTime::fromTime(12, 0, 0)),
      Jiesuan_time2(VlDateTime::fromTime(18, 0, 0))
{
}

// Starts from the defaults and then lays the first row of djjzshezhi over them; with an empty
// table the defaults stand. The object is changed in place, so references obtained from GetPolicy
// see the new values.
void TvlJzPolicy::LoadFromDB()
{
    *this = TvlJzPolicy();  // a removed row or column brings the default back
    QSqlQuery q = sql().OpenQuery(db::ConnectionProvider::dialect().selectFirstRow(QStringLiteral("djjzshezhi")));
    if (q.next())
        LoadFromRecord(q.record());
}

// A column that is missing or null leaves its field as it was. On an object that was not reset
// first, the earlier value therefore stays.
void TvlJzPolicy::LoadFromRecord(const QSqlRecord &r)
{
    auto time = [&](const char *name, VlDateTime &field) {
        // The date part is dropped because the policy compares times of day, whatever date the
        // column was stored with.
        if (hasField(r, name) && !r.value(QLatin1String(name)).isNull())
            field = db::variantToDateTime(r.value(QLatin1String(name))).timePart();
    };
    auto number = [&](const char *name, double &field) {
        if (hasField(r, name) && !r.value(QLatin1String(name)).isNull())
            field = r.value(QLatin1String(name)).toDouble();
    };
    auto flag = [&](const char *name, bool &field) {
        if (hasField(r, name) && !r.value(QLatin1String(name)).isNull())
            field = toBool(r.value(QLatin1String(name)));
    };
    auto integer = [&](const char *name, int &field) {
        if (hasField(r, name) && !r.value(QLatin1String(name)).isNull())
            field = r.value(QLatin1String(name)).toInt();
    };
    time("Morning_reg_time", Morning_reg_time);
    number("Morning_day", Morning_day);
    time("Jiesuan_time1", Jiesuan_time1);
    number("Add_day1", Add_day1);
    time("Jiesuan_time2", Jiesuan_time2);
    number("Add_day2", Add_day2);
    flag("BDanRiJieZhangAdd", BDanRiJieZhangAdd);
    integer("FangTaiAfterJieZhang", FangTaiAfterJieZhang);
    flag("BLockPhoneAfterLeave", BLockPhoneAfterLeave);
    integer("MoneyAccuracyType", MoneyAccuracyType);
    flag("BGuoLvJuXiang", BGuoLvJuXiang);
}

// The policy is read from the database at the first call and kept for the rest of the run. A
// change in the table shows up after someone calls LoadFromDB on the object, as ComputeRoomBill
// does for each bill.
TvlJzPolicy &TvlJzPolicyMgr::GetPolicy()
{
    static std::unique_ptr<TvlJzPolicy> policy;
    if (!policy) {
        policy = std::make_unique<TvlJzPolicy>();
        policy->LoadFromDB();
    }
    return *policy;
}

// ---------------------------------------------------------------------------------------------
// Check-in record

namespace {

using records::ColumnDef;

using T = TvlSqlParam;
using R = TRoomOption;

// One table serves both directions: LoadFromRecord reads through it and FillParams writes through
// it, so a new column needs a single row here. HourCount and HourFee have no row and are therefore
// not carried by it. The type given must suit both the database column and the member.
const ColumnDef<R> kRoomColumns[] = {
    {"djlsh", T::ftInteger, &R::djlsh},
    {"Tuandui_id", T::ftInteger, &R::Tuandui_id},
    {"JDDX", T::ftString, &R::JDDX},
    {"AgreementCode", T::ftString, &R::AgreementCode},
    {"SalesMan", T::ftString, &R::SalesMan},
    {"ydNumber", T::ftInteger, &R::ydNumber},
    {"RoomNum", T::ftString, &R::RoomNum},
    {"kfDengJi", T::ftString, &R::kfDengJi},
    {"djTime", T::ftDateTime, &R::djTime},
    {"LeaveDate", T::ftDateTime, &R::LeaveDate},
    {"jzTime", T::ftDateTime, &R::jzTime},
    {"RentStyle", T::ftInteger, &R::RentStyle},
    {"bYaJinControl", T::ftBoolean, &R::bYaJinControl},
    {"DialRight", T::ftInteger, &R::DialRight},
    {"DialRightBeforeBar", T::ftInteger, &R::DialRightBeforeBar},
    {"jzDanWei", T::ftString, &R::jzDanWei},
    {"jzStyle", T::ftString, &R::jzStyle},
    {"djYuan", T::ftString, &R::djYuan},
    {"jzYuan", T::ftString, &R::jzYuan},
    {"stdFangJia", T::ftCurrency, &R::stdFangJia},
    {"FangJia", T::ftCurrency, &R::FangJia},
    {"zsRenShu", T::ftInteger, &R::zsRenShu},
    {"zsDays", T::ftFloat, &R::zsDays},
    {"zsFei", T::ftCurrency, &R::zsFei},
    {"dhFei", T::ftCurrency, &R::dhFei},
    {"hfCiShu", T::ftInteger, &R::hfCiShu},
    {"hfFei", T::ftCurrency, &R::hfFei},
    {"qtFei", T::ftCurrency, &R::qtFei},
    {"jzMoney", T::ftCurrency, &R::jzMoney},
    {"YaJin", T::ftCurrency, &R::YaJin},
    {"LeftYaJin", T::ftCurrency, &R::LeftYaJin},
    {"YingBu", T::ftCurrency, &R::YingBu},
    {"drXiaoFei", T::ftCurrency, &R::drXiaoFei},
    {"drzsFei", T::ftCurrency, &R::drzsFei},
    {"drdhFei", T::ftCurrency, &R::drdhFei},
    {"drhfFei", T::ftCurrency, &R::drhfFei},
    {"drqtFei", T::ftCurrency, &R::drqtFei},
    {"HourLimit", T::ftInteger, &R::HourLimit},
    {"sdHour", T::ftInteger, &R::sdHour},
    {"sdPrice", T::ftCurrency, &R::sdPrice},
    {"PricePerHour", T::ftCurrency, &R::PricePerHour},
};


// The name is spliced into the SQL text, where a parameter cannot stand, so nothing but the two
// registers may pass.
bool isCheckInTable(const QString &table)
{
    return table.compare(QLatin1String("RuZhuDengJi"), Qt::CaseInsensitive) == 0 ||
           table.compare(QLatin1String("LvKeJieZhangJiLu"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The stay and the guest's personal data share one database row, so both parts read from the same
// record.
void TRoomOption::LoadFromRecord(const QSqlRecord &record)
{
    records::readColumns(*this, kRoomColumns, record);
    Guest.LoadFromRecord(record);
}

void TRoomOption::FillParams(TvlSqlParams &params) const
{
    records::writeColumns(*this, kRoomColumns, params);
    Guest.FillParams(params);
}

// Returns false and leaves rec untouched when the room has no row; otherwise it loads the first
// row found. A table other than the two registers raises invalid_argument before any query runs.
bool LoadRoomOptionByRoom(TRoomOption &rec, const QString &room, const QString &table)
{
    if (!isCheckInTable(table))
        throw std::invalid_argument("LoadRoomOptionByRoom: unknown table");
    QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from %1 where RoomNum = :strRoom ").arg(table),
                                  TvlSqlParams().add(QStringLiteral("strRoom"), room.trimmed()));
    if (!q.next())
        return false;
    rec.LoadFromRecord(q.record());
    return true;
}

// The set clause expects its values as parameters, so the statement is run with what
// TRoomOption::FillParams supplies. The serial itself is written into the text as a number.
QString BuildRoomUpdateSql(int djlsh)
{
    return dmConnect->BuildUpdateSetClause(QStringLiteral("RuZhuDengJi")) + QStringLiteral(" where djlsh = %1 ").arg(djlsh);
}

// Looks in both registers, because a guest who has checked out keeps the serial in
// LvKeJieZhangJiLu and a new stay must not reuse it.
bool RegSerialExists(int djlsh)
{
    return sql().GetScalarInt(QStringLiteral(" select count(djlsh) as cnt from RuZhuDengJi  where  djlsh = %1 ").arg(djlsh)) > 0 ||
           sql().GetScalarInt(QStringLiteral(" select count(djlsh) as cnt from LvKeJieZhangJiLu  where  djlsh = %1 ").arg(djlsh)) > 0;
}

bool RoomHasCheckIn(const QString &room)
{
    return sql().GetScalarInt(QStringLiteral(" select count(RoomNum) as cnt from RuZhuDengJi  where  RoomNum = :RoomNum "),
                              TvlSqlParams().add(QStringLiteral("RoomNum"), room.trimmed())) > 0;
}

// ---------------------------------------------------------------------------------------------
// Checkout bill

double ComputeStayDays(TRoomOption &rec)
{
    // A departure before the arrival would give negative days, so it ends the calculation with an
    // exception that callers must expect.
    if (rec.jzTime < rec.djTime)
        throw std::runtime_error(QStringLiteral("结帐时间不能小于登记时间。   ").toStdString());
    const TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
    // Counts calendar dates, not periods of 24 hours: arriving at 23:00 and leaving at 01:00 the
    // next day gives 1.
    double days = double(rec.djTime.date().daysTo(rec.jzTime.date()));
    // The early-arrival surcharge applies when the guest has not changed rooms, because after a
    // move djTime may hold the time of the move instead of the arrival. CountRoomChanges also
    // stores its count in rec.hfCiShu.
    if (CountRoomChanges(rec) == 0 && timeOfDayMs(rec.djTime) <= timeOfDayMs(policy.Morning_reg_time))
        days += policy.Morning_day;
    const qint64 t = timeOfDayMs(rec.jzTime);
    const qint64 t1 = timeOfDayMs(policy.Jiesuan_time1);
    const qint64 t2 = timeOfDayMs(policy.Jiesuan_time2);
    const qint64 lastSecond = kDayMs - 1000;
    // With the default times, leaving at 11:59 adds nothing, 14:00 adds Add_day1 and 20:00 adds
    // Add_day2. At exactly 18:00 both ranges match and the first branch wins. The two surcharges
    // are never added together.
    if (t1 <= t && t <= t2)
        days += policy.Add_day1;
    else if (t2 <= t && t <= lastSecond)
        days += policy.Add_day2;
    // A stay of less than one day counts as one day: the whole stay, so the days already billed in
    // the rooms left count towards it.
    if (policy.BDanRiJieZhangAdd) {
        // With 0.4 days billed in earlier rooms, the current room is charged at least 0.6; with
        // 1.5 billed, the minimum is 0 and the counted days stand.
        const double minimum = std::max(0.0, 1.0 - DaysBilledInRoomsLeft(rec.djlsh));
        if (days < minimum)
            days = minimum;
    }
    // The daily fee has to be in rec.zsFei before the hourly branch runs, because
    // ComputeHourRoomFee reads it as its upper limit.
    rec.zsDays = days;
    rec.zsFei = days * rec.FangJia;
    if (rec.RentStyle == 1) {
        const double fee = ComputeHourRoomFee(rec);
        // For an hourly room zsDays carries hours, not days, so code that adds up days has to tell
        // the rent styles apart.
        rec.zsDays = rec.HourCount;
        rec.zsFei = fee;
    }
    return rec.zsFei;
}

// Needs rec.zsFei to hold the fee by the day already. It returns the hourly fee and also leaves
// it, with the hours, in HourFee and HourCount, but does not change zsFei itself.
double ComputeHourRoomFee(TRoomOption &rec)
{
    // The division drops incomplete minutes, so 2 h 0 min 59 s is still 2 hours, while 2 h 1 min
    // is charged as 3. A stay under one minute is raised to 1 hour below.
    const qint64 minutes = rec.djTime.msecsTo(rec.jzTime) / 60000;
    qint64 hours = minutes / 60 + (minutes % 60 > 0 ? 1 : 0);
    if (hours == 0)
        hours = 1;
    // Say sdHour is 3, sdPrice 60, PricePerHour 15 and HourLimit 6. Two hours cost the flat 60,
    // five hours cost (5 - 3) * 15 + 60 = 90, and seven hours are past the limit and cost the
    // daily fee.
    double fee;
    if (hours < rec.sdHour)
        fee = rec.sdPrice;
    else if (hours <= rec.HourLimit)
        fee = double(hours - rec.sdHour) * rec.PricePerHour + rec.sdPrice;
    else
        fee = rec.zsFei;
    // The hourly fee never exceeds the daily one, even inside the hour limit.
    if (fee > rec.zsFei)
        fee = rec.zsFei;
    rec.HourCount = int(hours);
    rec.HourFee = fee;
    return fee;
}

namespace {

// The call tables a guest pays for and the conditions of one of them: the user name, no account
// records, the period; ordinary calls only above the free limit unless they all count. The option
// is set up as the guest's charges need it.
struct GuestCallSource {
    const char *table;
    bool ordinary;
};
// Only pthd is marked ordinary, so the free limit is applied to that table alone. The names are
// fixed literals and can go straight into the SQL text.
constexpr GuestCallSource kGuestCallTables[] = {
    {"gjhd", false}, {"gnhd", false}, {"teshuhuadan", false}, {"IPhd", false}, {"pthd", true}};

// Builds the condition shared by the sum and the list, so both pick the same calls. The period
// includes both of its ends. It may add a parameter to p, so it has to run before the query that
// uses p.
QString guestCallCondition(const GuestCallSource &source, const TDHCXOption &option, TvlSqlParams &p)
{
    QString where = QStringLiteral(" where UserName = :UserName "
                                   " and   BAccount = :BAccount "
                                   " and   startDateTime between :fromtime and :totime ");
    if (source.ordinary && !option.bshihua) {
        where += QStringLiteral(" and callMoney > :xiane ");
        // The callers use one parameter set for all five tables, so the limit is added at most
        // once.
        if (!p.find(QStringLiteral("xiane")))
            p.add(QStringLiteral("xiane"), option.ShiHuaFreeLimit);
    }
    return where;
}

// Returns the four parameters common to the call tables and hands the option back through the last
// argument. The settings are changed in the object GetOption returns, not in a copy. bZhangHao is
// cleared before it is bound, which is what keeps account records out.
TvlSqlParams guestCallParams(const QString &userName, const VlDateTime &from, const VlDateTime &to, TDHCXOption *&option)
{
    option = DhcxOptMgr.GetOption();
    option->bZhangHao = false;
    option->bguoji = option->bguonei = option->bbendi = option->bip = true;
    TvlSqlParams p;
    p.add(QStringLiteral("UserName"), userName.trimmed())
        .add(QStringLiteral("BAccount"), option->bZhangHao)
        .add(QStringLiteral("fromtime"), from)
        .add(QStringLiteral("totime"), to);
    return p;
}

} // namespace

// The bill passes a room number as userName, since the call tables are matched by their UserName
// column. The five tables are added in a money::Sum, not in a double, so that the total gathers no
// binary error.
double SumGuestCallCharges(const QString &userName, const VlDateTime &from, const VlDateTime &to)
{
    TDHCXOption *option = nullptr;
    TvlSqlParams p = guestCallParams(userName, from, to, option);
    money::Sum total;
    for (const GuestCallSource &source : kGuestCallTables) {
        const QString where = guestCallCondition(source, *option, p);
        total += db::GetMoneySum(sql(),
                                 QStringLiteral(" select %1 as sumhuafei from %2 ")
                                         .arg(db::ExactMoneySumSql(QStringLiteral("callMoney")), QLatin1String(source.table)) +
                                     where,
                                 &p);
    }
    return total.value();
}

// Lists the calls that SumGuestCallCharges adds up for the same arguments, in order of their
// start.
QList<TGuestCall> ListGuestCalls(const QString &userName, const VlDateTime &from, const VlDateTime &to)
{
    TDHCXOption *option = nullptr;
    TvlSqlParams p = guestCallParams(userName, from, to, option);
    QList<TGuestCall> calls;
    for (const GuestCallSource &source : kGuestCallTables) {
        const QString where = guestCallCondition(source, *option, p);
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select PhoneNum, UserName, callNum, callPlace, startDateTime, "
                                                     "Duration, callMoney from %1 ")
                                              .arg(QLatin1String(source.table)) +
                                          where,
                                      p);
        // The columns are read by position, so this order must follow the select list above.
        while (q.next()) {
            TGuestCall c;
            c.PhoneNum = q.value(0).toString().trimmed();
            c.UserName = q.value(1).toString().trimmed();
            c.callNum = q.value(2).toString().trimmed();
            c.callPlace = q.value(3).toString().trimmed();
            c.startDateTime = db::variantToDateTime(q.value(4));
            c.Duration = q.value(5).toString().trimmed();
            c.callMoney = toMoney(q.value(6));
            calls.append(c);
        }
    }
    // The rows come table by table. The stable sort mixes them by start time and keeps calls with
    // an equal start in table order.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const TGuestCall &a, const TGuestCall &b) { return a.startDateTime < b.startDateTime; });
    return calls;
}

// Works out what today's room moves add to the day's spending: for each room left today, the part
// of its lodging beyond whole days plus its calls of today.
double TodayRoomChangeCharges(int djlsh, const VlDateTime &now)
{
    const VlDateTime dayStart = now.datePart();
    const VlDateTime dayEnd = dayStart.addSecs(86399);
    // Calls count from midnight unless the guest entered the room later today; the loop then moves
    // this start forward.
    VlDateTime start = dayStart;
    struct Change {
        double days, price;
        VlDateTime oldReg, newReg;
        QString oldRoom;
    };
    // The moves are copied into a list and their query ends with the block, before the charge
    // queries of the loop begin.
    QList<Change> changes;
    {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from HuanFangJiLu  where RegNumber = %1 "
                                                     " and NewRegTime between :fromtime and :totime order by NewRegTime ")
                                          .arg(djlsh),
                                      TvlSqlParams().add(QStringLiteral("fromtime"), dayStart).add(QStringLiteral("totime"), dayEnd));
        while (q.next()) {
            const QSqlRecord r = q.record();
            changes.append({r.value(QStringLiteral("ZhuSuTS")).toDouble(), toMoney(r.value(QStringLiteral("OldFangJia"))),
                            db::variantToDateTime(r.value(QStringLiteral("OldRegTime"))),
                            db::variantToDateTime(r.value(QStringLiteral("NewRegTime"))),
                            r.value(QStringLiteral("OldRoom")).toString().trimmed()});
        }
    }
    money::Sum total;
    for (const Change &c : changes) {
        // For a room held 53 hours this gives 2 whole days. If 2.5 days were billed at 200, the
        // remaining 0.5 puts 100 on today; the whole days are left out.
        const qint64 wholeDays = c.oldReg.msecsTo(c.newReg) / kDayMs;
        total += (c.days - double(wholeDays)) * c.price;
        // With two moves on one day, the second room was entered today, so its calls count from
        // that entry and not from midnight.
        if (c.oldReg.date() == start.date())
            start = c.oldReg;
        total += SumGuestCallCharges(c.oldRoom, start, c.newReg);
    }
    return total.value();
}

// The deposits are summed from YaJinJiLu by registration serial. A member of a group gets 0
// without a query.
double GetRoomDeposit(const TRoomOption &rec)
{
    TYaJinOption deposit;
    deposit.AssignFromRoom(rec);
    if (deposit.Tuandui_id != 0)
        return 0;
    return db::GetMoneySum(sql(), QStringLiteral(" select %1 as sumYaJin from YaJinJiLu  where djlsh = %2 ")
                                      .arg(db::ExactMoneySumSql(QStringLiteral("YaJin")))
                                      .arg(deposit.djlsh))
        .value();
}

// Besides returning the count it stores it in rec.hfCiShu, which FillParams later writes to the
// row.
int CountRoomChanges(TRoomOption &rec)
{
    rec.hfCiShu = sql().GetScalarInt(
        QStringLiteral(" select Count(RegNumber) as hfCiShu from HuanFangJiLu  where RegNumber = %1 ").arg(rec.djlsh));
    return rec.hfCiShu;
}

// Adds up the calls of each room left once more, so that a call recorded after the move still
// reaches the bill. It must run before SumRoomChangeFees, which reads the totals corrected here.
void RepriceRoomChangeCalls(int djlsh)
{
    const TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
    struct Change {
        QVariant id;
        QString oldRoom;
        VlDateTime from, to;
        double calls, total;
    };
    QList<Change> changes;
    {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select Id, OldRoom, OldRegTime, NewRegTime, DianHuaFei, HuanFangFei "
                                                     "from HuanFangJiLu where RegNumber = %1 ")
                                          .arg(djlsh));
        while (q.next())
            changes.append({q.value(0), q.value(1).toString().trimmed(), db::variantToDateTime(q.value(2)),
                            db::variantToDateTime(q.value(3)), toMoney(q.value(4)), toMoney(q.value(5))});
    }
    for (const Change &c : changes) {
        // Rounded with the policy currently in memory, so ComputeRoomBill reloads the policy
        // before it calls this.
        const double calls = policy.RoundMoney(SumGuestCallCharges(c.oldRoom, c.from, c.to));
        // Rows whose charge has not changed are not written again.
        if (calls == c.calls)
            continue;
        // The old calls are taken out of the total and the new ones put in, which leaves the
        // lodging part alone: a total of 180 with calls of 30 becomes 192.5 when the calls are now
        // 42.5.
        sql().ExecSql(QStringLiteral(" update HuanFangJiLu set DianHuaFei = :calls, HuanFangFei = :total where Id = :id "),
                      TvlSqlParams()
                          .add(QStringLiteral("calls"), calls)
                          .add(QStringLiteral("total"), policy.RoundMoney(money::sumOf({c.total, -c.calls, calls})))
                          .add(QStringLiteral("id"), c.id));
    }
}

// Fills both hfCiShu and hfFei in rec, so a caller needs no separate count.
double SumRoomChangeFees(TRoomOption &rec)
{
    CountRoomChanges(rec);
    rec.hfFei = db::GetMoneySum(sql(), QStringLiteral(" select %1 as sumhfFei from HuanFangJiLu  where RegNumber = %2 ")
                                           .arg(db::ExactMoneySumSql(QStringLiteral("HuanFangFei")))
                                           .arg(rec.djlsh))
                    .value();
    return rec.hfFei;
}

// Counts from midnight, or from rec.djTime if that is today. Inside ComputeRoomBill djTime is the
// entry into the current room, so calls made today in an earlier room are left to
// TodayRoomChangeCharges.
double TodayCallCharges(const TRoomOption &rec, const QString &userName, const VlDateTime &now)
{
    const VlDateTime from = rec.djTime.date() == now.date() ? rec.djTime : now.datePart();
    return SumGuestCallCharges(userName, from, now);
}

double SumOtherCharges(int djlsh)
{
    return db::GetMoneySum(sql(), QStringLiteral(" select %1 as qtFei from QiTaShouFei  where djlsh = %2 ")
                                      .arg(db::ExactMoneySumSql(QStringLiteral("xfMoney")))
                                      .arg(djlsh))
        .value();
}

// Both ends of the period belong to it; a caller that wants one day passes 00:00:00 and 23:59:59.
double SumOtherChargesBetween(int djlsh, const VlDateTime &from, const VlDateTime &to)
{
    const TvlSqlParams p = TvlSqlParams().add(QStringLiteral("fromtime"), from).add(QStringLiteral("totime"), to);
    return db::GetMoneySum(sql(),
                           QStringLiteral(" select %1 as qtf from qitashoufei  where djlsh = %2 "
                                          " and RegTime between :fromtime  and  :totime ")
                               .arg(db::ExactMoneySumSql(QStringLiteral("xfMoney")))
                               .arg(djlsh),
                           &p)
        .value();
}

// Gives the time of the last move, or the arrival when there was none. A move dated before the
// arrival is ignored too, so the result is never earlier than rec.djTime.
VlDateTime CurrentRoomSince(const TRoomOption &rec)
{
    QSqlQuery q = sql().OpenQuery(
        QStringLiteral(" select max(NewRegTime) from HuanFangJiLu where RegNumber = %1 ").arg(rec.djlsh));
    // max() over no rows still returns one row, holding null, so the test that matters is the one
    // for an empty time below.
    const VlDateTime moved = q.next() ? db::variantToDateTime(q.value(0)) : VlDateTime();
    return moved.isEmpty() || moved < rec.djTime ? rec.djTime : moved;
}

// Fills every amount of the bill as of now and, with save, writes the row. The order matters:
// moves are repriced before they are summed, the stay is computed before the totals, and the
// arrival time is put back before the row is stored.
void ComputeRoomBill(TRoomOption &rec, bool save, const VlDateTime &now)
{
    TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
    // Reloaded for each bill so that changed checkout rules apply at once. The reference stays
    // valid because the object is refilled in place.
    policy.LoadFromDB();
    auto R = [&](double v) { return policy.RoundMoney(v); };
    SqlTransaction trans(sql());
    RepriceRoomChangeCalls(rec.djlsh);
    // The lodging and the calls of the current room count from the guest's move into it; the row
    // keeps the arrival.
    struct Arrival {
        // Holds the arrival by value and rec by reference; the destructor puts the time back even
        // when a step below throws, such as ComputeStayDays for a time before the move.
        TRoomOption &rec;
        VlDateTime time;
        ~Arrival() { rec.djTime = time; }
    } arrival{rec, rec.djTime};
    // From here to the restoring line, djTime means the entry into the current room. The day
    // count, the calls and the day's calls all rely on that.
    rec.djTime = CurrentRoomSince(rec);

    // Set before ComputeStayDays, which reads it as the end of the stay.
    rec.jzTime = now;
    rec.zsFei = R(ComputeStayDays(rec));
    rec.YaJin = R(GetRoomDeposit(rec));
    rec.hfFei = R(SumRoomChangeFees(rec));
    rec.dhFei = R(SumGuestCallCharges(rec.RoomNum, rec.djTime, rec.jzTime));
    rec.qtFei = R(SumOtherCharges(rec.djlsh));
    // The bill's lines are the charges as the policy rounds them; their totals are added exactly.
    rec.jzMoney = R(money::sumOf({rec.zsFei, rec.hfFei, rec.dhFei, rec.qtFei}));
    // Charges of 350 against a deposit of 500 give YingBu -150 and LeftYaJin 150: a positive
    // YingBu is still owed, a positive LeftYaJin is still in hand.
    rec.YingBu = R(money::sumOf({rec.jzMoney, -rec.YaJin}));
    rec.LeftYaJin = -rec.YingBu;

    const VlDateTime dayStart = now.datePart();
    const VlDateTime dayEnd = dayStart.addSecs(86399);
    // A full-day room puts one day's price on today, however long the stay. An hourly room puts
    // its whole fee on today, and any other style puts nothing.
    rec.drzsFei = R(rec.RentStyle == 0 ? rec.FangJia : rec.RentStyle == 1 ? rec.zsFei : 0.0);
    rec.drdhFei = R(TodayCallCharges(rec, rec.RoomNum, now));
    rec.drhfFei = R(TodayRoomChangeCharges(rec.djlsh, now));
    rec.drqtFei = R(SumOtherChargesBetween(rec.djlsh, dayStart, dayEnd));
    rec.drXiaoFei = R(money::sumOf({rec.drzsFei, rec.drdhFei, rec.drqtFei, rec.drhfFei}));
    // Runs after YingBu is computed, so a group member's row keeps the full amount due there while
    // showing no deposit of its own.
    if (rec.Tuandui_id > 0) {
        rec.YaJin = 0;
        rec.LeftYaJin = 0;
    }
    // The destructor would come too late here, since FillParams below would store the move time as
    // the arrival.
    rec.djTime = arrival.time;
    // Without save, rec is filled but its row is not written; corrected room moves are still
    // committed below.
    if (save) {
        TvlSqlParams params;
        rec.FillParams(params);
        sql().ExecSql(BuildRoomUpdateSql(rec.djlsh), params);
    }
    trans.commit();
}

// Full-day rooms alone are summed, because an hourly stay is measured in hours and would distort
// the one-day minimum in ComputeStayDays.
double DaysBilledInRoomsLeft(int djlsh)
{
    return sql().GetScalarFloat(QStringLiteral(" select sum(ZhuSuTS) from HuanFangJiLu where RegNumber = %1 "
                                               " and OldRentStyle = 0 ")
                                    .arg(djlsh));
}

namespace {

// The registration in table (RuZhuDengJi or LvKeJieZhangJiLu) whose stay in room covers start: the
// current room from CurrentRoomSince, a room left between its times in HuanFangJiLu.
bool stayOfCall(const QString &table, const QString &room, const VlDateTime &start, TRoomOption &rec)
{
    const bool inHouse = table.compare(QLatin1String("RuZhuDengJi"), Qt::CaseInsensitive) == 0;
    // Two kinds of candidates: stays whose present or last room this is, and registrations that
    // moved out of it. Both are gathered as serials first and loaded afterwards.
    QList<int> current, left;
    {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select djlsh from %1 where RoomNum = :room ").arg(table),
                                      TvlSqlParams().add(QStringLiteral("room"), room.trimmed()));
        while (q.next())
            current << q.value(0).toInt();
        // Picks the moves whose time in the old room includes the start of the call. Both
        // parameters carry that same moment.
        QSqlQuery c = sql().OpenQuery(QStringLiteral(" select RegNumber from HuanFangJiLu where OldRoom = :room "
                                                     " and OldRegTime <= :t1 and NewRegTime >= :t2 "),
                                      TvlSqlParams()
                                          .add(QStringLiteral("room"), room.trimmed())
                                          .add(QStringLiteral("t1"), start)
                                          .add(QStringLiteral("t2"), start));
        while (c.next())
            left << c.value(0).toInt();
    }
    // HuanFangJiLu does not tell which register a serial belongs to, so a serial that is not in
    // the wanted table gives false here and is passed over.
    const auto load = [&](int djlsh, TRoomOption &r) {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from %1 where djlsh = %2 ").arg(table).arg(djlsh));
        if (!q.next())
            return false;
        r.LoadFromRecord(q.record());
        return true;
    };
    for (int djlsh : current) {
        TRoomOption r;
        // The call must not start before the guest entered this room. For a stay already checked
        // out it must not start after jzTime either; a guest still in the house has no end to
        // test.
        if (load(djlsh, r) && !(start < CurrentRoomSince(r)) && (inHouse || !(r.jzTime < start))) {
            rec = r;
            return true;
        }
    }
    // Suppose a guest moves from 301 to 305 at 15:00 and a call made in 301 at 14:50 arrives
    // later. A new guest in 301 entered after the call and fails the test above, so the move
    // record leads to the first guest.
    for (int djlsh : left) {
        TRoomOption r;
        if (load(djlsh, r)) {
            rec = r;
            return true;
        }
    }
    return false;
}

// A call of a stay already checked out: its bill is closed, so the desk is told to collect it.
bool tellCallAfterCheckOut(const TRoomCallInfo &call)
{
    // A match here means the call began during the stay and its record arrived after the guest had
    // left the in-house register.
    TRoomOption rec;
    if (!stayOfCall(QStringLiteral("LvKeJieZhangJiLu"), call.room, call.start, rec))
        return false;
    // Without a guest name the message falls back to JDDX.
    const QString guest = rec.Guest.LvKeName.isEmpty() ? rec.JDDX : rec.Guest.LvKeName;
    PostCommInfo(QStringLiteral("房间 %1 的旅客 %2 已于 %3 结帐，其后收到该房间 %4 开始的话单（被叫 %5），"
                                "话费 %6 元，未计入任何帐单，请向旅客收取。")
                     .arg(call.room.trimmed(), guest, rec.jzTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          call.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), call.calledNum)
                     .arg(call.charge, 0, 'f', 2),
                 0x00FFFF);
    return true;
}

} // namespace

// Returns the room whose phone is to be barred, or an empty text. A guest without deposit control
// is not billed here at all. If no guest in the house fits the call, the desk may get a message
// and nothing is barred.
QString RoomToBarAfterCall(const TRoomCallInfo &call, const VlDateTime &now)
{
    SqlTransaction trans(sql());
    TRoomOption rec;
    // The guest in the room, or the guest who made the call there and has moved on.
    if (stayOfCall(QStringLiteral("RuZhuDengJi"), call.room, call.start, rec)) {
        if (!rec.bYaJinControl)
            return QString();
        // Billed with save, so the stored row already includes this call when the deposit is
        // judged.
        ComputeRoomBill(rec, true, now);
        trans.commit();
        // A deposit that is exactly used up bars as well. The room returned is the guest's present
        // one, which can differ from call.room after a move.
        return rec.LeftYaJin <= 0 ? rec.RoomNum : QString();
    }
    tellCallAfterCheckOut(call);
    return QString();
}

// Returns true only when a message was posted. A blank or unknown room gives false, and so does a
// call that belongs to a guest still in the house, because that guest's bill is open and can take
// it.
bool TellCallAfterCheckOut(const TRoomCallInfo &call)
{
    if (call.room.trimmed().isEmpty() || !RoomExists(call.room.trimmed()))
        return false;
    TRoomOption rec;
    if (stayOfCall(QStringLiteral("RuZhuDengJi"), call.room, call.start, rec))
        return false;
    return tellCallAfterCheckOut(call);
}

// Returns the message of the first check that fails, or an empty text when the row may be stored.
// It can change the row: a missing leave date becomes the day after the check-in time.
QString ValidateCheckIn(TCheckInCheck &row, bool inserting, bool serialIsAutoIncrement)
{
    // A serial the database assigns itself is not known before the insert, so neither serial check
    // applies to it.
    if (!serialIsAutoIncrement && row.djlsh == 0)
        return QStringLiteral("登记流水号不能为0.");
    if (!serialIsAutoIncrement && inserting && RegSerialExists(row.djlsh))
        return QStringLiteral("流水号已经存在，请重新点击确认按钮。");
    if (row.RoomNum.trimmed().isEmpty())
        return QStringLiteral("房间号不能为空.");
    // Tested on inserts only; when an existing check-in is edited, its own row would make the room
    // look taken.
    if (inserting && RoomHasCheckIn(row.RoomNum))
        return QStringLiteral(" %1 房间已经被出租，请重新选择房间。").arg(row.RoomNum.trimmed());
    if (row.djTime.isEmpty())
        return QStringLiteral("请选择登记时间。");
    if (row.LeaveDate.isEmpty())
        row.LeaveDate = row.djTime.addDays(1);
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Reservation numbers

int NextReservationNumber(TvlSqlFunc &func)
{
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    // The stored function is used where the Postgres database has it, otherwise the table is asked
    // directly. In both cases a highest number of 41 gives 42. Nothing is reserved, so two callers
    // can get the same number; InsertReservation deals with that.
    if (dialect.kind() == db::DialectKind::Postgres &&
        dialect.storedProcExists(func.Database(), QStringLiteral("vlGetMaxYuDingNumber")))
        return func.GetScalarInt(QStringLiteral(" select nMaxYdNumber from vlGetMaxYuDingNumber() ")) + 1;
    return func.GetScalarInt(QStringLiteral(" select max(ydNumber) as maxNumber from YuDingInfo ")) + 1;
}

bool ReservationNumberTaken(TvlSqlFunc &func, int number)
{
    return func.GetScalarInt(QStringLiteral(" select count(*) from YuDingInfo where ydNumber = :n "),
                             TvlSqlParams().add(QStringLiteral("n"), number)) > 0;
}

// Stores a reservation under the next free number and returns that number. The values must not
// contain ydNumber, since it is added here.
int InsertReservation(TvlSqlFunc &func, const TvlSqlParams &values)
{
    QString columns = QStringLiteral("ydNumber");
    QString placeholders = QStringLiteral(":ydNumber");
    // The parameter names double as column names, so they must be columns of YuDingInfo. A
    // parameter A yields the columns "ydNumber,A" and the placeholders ":ydNumber,:A".
    for (const TvlSqlParam &p : values.items()) {
        columns += QLatin1Char(',') + p.name();
        placeholders += QStringLiteral(",:") + p.name();
    }
    const QString insert = QStringLiteral(" insert into YuDingInfo (%1) values (%2) ").arg(columns, placeholders);
    // The loop ends by returning a number or by rethrowing; the failure of the hundredth attempt
    // is passed on even if the number was taken.
    constexpr int attempts = 100;
    for (int attempt = 1;; ++attempt) {
        const int number = NextReservationNumber(func);
        // Copied afresh for each attempt, so ydNumber is added once and not once per retry.
        TvlSqlParams params = values;
        params.add(QStringLiteral("ydNumber"), number);
        try {
            func.ExecSql(insert, params);
            return number;
        } catch (const std::exception &) {
            // Only a number taken meanwhile is tried again; any other error stands.
            if (!ReservationNumberTaken(func, number) || attempt == attempts)
                throw;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Table upgrades

void UpgradeHotelTables()
{
    // Each step first looks whether its column exists, so the upgrade can run again on a table
    // already brought up to date.
    const QString rooms = QStringLiteral("FangJianSheZhi");
    if (!dmConnect->FieldExists(rooms, QStringLiteral("RoomState"))) {
        // Adding, converting and dropping belong in one transaction. The presence of RoomState
        // marks the step as done, so a column left behind without its conversion would keep the
        // old texts from being converted later.
        SqlTransaction trans(sql());
        sql().ExecSql(QStringLiteral(" alter table %1 add RoomState Int Default 0 not null ").arg(rooms));
        if (dmConnect->FieldExists(rooms, QStringLiteral("StrRoomState"))) {
            // Each text is replaced by its position in g_RoomStateDesc, so "维修" becomes 3. A row
            // whose text is not in the list keeps the default 0.
            for (int state = 0; state < g_RoomStateDesc.size(); ++state)
                sql().ExecSql(QStringLiteral("update FangJianSheZhi set RoomState = :n where StrRoomState = :text"),
                              TvlSqlParams().add(QStringLiteral("n"), state).add(QStringLiteral("text"), g_RoomStateDesc.at(state)));
            // Dropped last, since the conversion above still reads it.
            sql().ExecSql(QStringLiteral("alter table FangJianSheZhi drop column StrRoomState"));
        }
        trans.commit();
    }
    // The register rows move to the leavers' register column by column: both tables get it.
    for (const QString &stays : {QStringLiteral("RuZhuDengJi"), QStringLiteral("LvKeJieZhangJiLu")})
        dmConnect->AddFieldIfMissing(stays, QStringLiteral("DialRightBeforeBar"), QStringLiteral(" int default -1 "));
    dmConnect->AddFieldIfMissing(QStringLiteral("YaJinJiLu"), QStringLiteral("StyleId"), QStringLiteral(" int null "));
    const QString other = QStringLiteral("QiTaShouFei");
    dmConnect->AddFieldIfMissing(other, QStringLiteral("KindId"), QStringLiteral(" int null "));
    dmConnect->AddFieldIfMissing(other, QStringLiteral("WareKind"), QStringLiteral(" varchar(100) "));
    dmConnect->AddFieldIfMissing(other, QStringLiteral("WareId"), QStringLiteral(" int null "));
    dmConnect->AddFieldIfMissing(other, QStringLiteral("WareCode"), QStringLiteral(" varchar(100) "));
    dmConnect->AddFieldIfMissing(g_RiBaoBiaoTable, QStringLiteral("yyDataSrcType"), QStringLiteral(" int null "));
    dmConnect->AddFieldIfMissing(g_RiBaoBiaoTable, QStringLiteral("KindId"), QStringLiteral(" int null "));
    dmConnect->AddFieldIfMissing(g_RiBaoBiaoTable, QStringLiteral("WareKind"), QStringLiteral(" varchar(100) "));
    dmConnect->AddFieldIfMissing(g_RiBaoBiaoTable, QStringLiteral("WareId"), QStringLiteral(" int null "));
    const QString reward = QStringLiteral("AgreeReward");
    if (!dmConnect->FieldExists(reward, QStringLiteral("RewardStyle")))
        sql().ExecSql(QStringLiteral(" Alter table %1 add %2 %3 ").arg(reward, QStringLiteral("RewardStyle"),
                                                                        QStringLiteral(" int default 0 not null ")));
}

// ---------------------------------------------------------------------------------------------
// Data module

Tdmtolm *dmtolm = nullptr;

namespace {

struct SetDef {
    const char *name;
    const char *table;  // table data sets
    const char *sql;    // query data sets (empty: set by users)
    const char *index;
};

// The constructor builds a data set and a data source from each row. It also looks up
// tbRewardJiLu, tbYuDingRoom and tbzhusudengji without a null check, so these names must stay.
const SetDef kSets[] = {
    {"adoYuDingInfo", "", "select * from YuDingInfo order by ydNumber", ""},
    {"query", "", "", ""},
    {"adoRoomStateTongJi", "", "select * from RoomStateTongJi order by  KeFangDengJi", ""},
    {"adoMoneyHandOver", "", "", ""},
    {"tbfangjianshezhi", "fangjianshezhi", "", "RoomNum"},
    {"tbtuanduihuiyidengji", "", "select * from TuanDuiHuiYiDengJi", ""},
    {"tbtuanduijiezhangjilu", "", "", ""},
    {"tbzhusudengji", "", "select * from RuZhuDengJi", ""},
    {"tblvkejiezhangjilu", "", "select * from LvKeJieZhangJiLu", ""},
    {"tbqitashoufei", "", "select * from QiTaShouFei", ""},
    {"tbYaJin", "", "select * from YaJinJiLu order by RegTime", ""},
    {"tbCommonOpt", "CommonOption", "", "Id"},
    {"tbFuKuanJiLu", "", "select * from FuKuanJilu order by FuKuantime", ""},
    {"AdoQuery", "", "", ""},
    {"tbAgreementCustomer", "", "select * from AgreementCustomer order by AgreementCode", ""},
    {"tbAgreeRoomPrice", "", "", ""},
    {"tbRewardJiLu", "", "select * from RewardJiLu  where SalesMan=:SalesMan order by SalesMan", ""},
    {"tbSalesMember", "", "select * from SalesMember order by SalesMan", ""},
    {"tbYuDingRoom", "", "select * from YuDingRoom where ydNumber=:ydNumber order by  Id", ""},
    {"tbOfnMemo", "OfnMemo", "", "Id"},
    {"adoDanWeiZhiChu", "", "", ""},
    {"tbDhcxOption", "", "", ""},
    {"adoAgreeReward", "", "", ""},
};

// Gives "dsYaJin" for "tbYaJin" and "dsYuDingInfo" for "adoYuDingInfo". The prefix test minds the
// case, so "AdoQuery" becomes "dsAdoQuery"; cut to "dsQuery" it would share its lower-case key
// with the source of "query".
QString sourceName(const QString &set)
{
    if (set.startsWith(QLatin1String("tb")) || set.startsWith(QLatin1String("ado")))
        return QStringLiteral("ds") + set.mid(set.startsWith(QLatin1String("tb")) ? 2 : 3);
    return QStringLiteral("ds") + set;
}

// Before a check-in row is posted: the first failing check refuses it, the row stays in edit.
void checkInBeforePost(TDataSet &ds)
{
    const QSqlRecord r = ds.CurrentRecord();
    TCheckInCheck row{r.value(QStringLiteral("djlsh")).toInt(), r.value(QStringLiteral("RoomNum")).toString(),
                      db::variantToDateTime(r.value(QStringLiteral("djTime"))),
                      db::variantToDateTime(r.value(QStringLiteral("LeaveDate")))};
    // Asks the database whether it numbers djlsh itself, because ValidateCheckIn skips its serial
    // checks in that case.
    const bool autoInc = db::ConnectionProvider::dialect()
                             .autoIncrementFields(db::ConnectionProvider::threadConnection(), QStringLiteral("RuZhuDengJi"))
                             .contains(QStringLiteral("djlsh"), Qt::CaseInsensitive);
    // Noted before the validation, which may fill the date in; afterwards one could not tell
    // whether the user had entered it.
    const bool hadLeaveDate = !row.LeaveDate.isEmpty();
    const QString message = ValidateCheckIn(row, ds.State() == TDataSetState::dsInsert, autoInc);
    if (!message.isEmpty())
        throw Exception(message);
    // ValidateCheckIn changes a local copy, so the default leave date has to be carried back into
    // the data set to be stored.
    if (!hadLeaveDate)
        ds.FieldByName(QStringLiteral("LeaveDate"))->SetValue(row.LeaveDate.toStoredText());
}

} // namespace

Tdmtolm::Tdmtolm(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmtolm"));
    for (const SetDef &d : kSets) {
        auto *set = new TDataSet(this);
        const QString name = QLatin1String(d.name);
        set->setObjectName(name);
        if (*d.table)
            set->SetTableName(QLatin1String(d.table));
        if (*d.sql) {
            // A query over one table writes its rows back to that table.
            const QString sql = QLatin1String(d.sql);
            set->SetSql(sql);
            // For "select * from YuDingInfo order by ydNumber" the part after " from " is
            // "YuDingInfo order by ydNumber", and its first word is the table. The search minds
            // the case, so the queries in kSets must write "from" in lower case with blanks around
            // it.
            set->SetUpdateTableName(sql.section(QLatin1String(" from "), 1).trimmed().section(QLatin1Char(' '), 0, 0));
        }
        if (*d.index)
            set->SetIndexFieldNames(QLatin1String(d.index));
        auto *source = new TDataSource(this, set);
        source->setObjectName(sourceName(name));
        // Stored under lower-case names, which is what makes FindDataSet and FindDataSource
        // independent of case.
        m_sets.insert(name.toLower(), set);
        m_sources.insert(source->objectName().toLower(), source);
    }
    // The queries of these two sets contain :SalesMan and :ydNumber, so the parameters are created
    // here with their types for callers to fill.
    FindDataSet(QStringLiteral("tbRewardJiLu"))->Params().CreateParam(TvlSqlParam::ftString, QStringLiteral("SalesMan"));
    FindDataSet(QStringLiteral("tbYuDingRoom"))->Params().CreateParam(TvlSqlParam::ftInteger, QStringLiteral("ydNumber"));
    FindDataSet(QStringLiteral("tbzhusudengji"))->BeforePost = checkInBeforePost;
    // The hooks receive the whole module, so they come after the loop that creates its data sets.
    HookGuestRoomRecords(*this);
    m_roomColors = std::make_unique<TFangTaiColor>();
    InstallDisplayEvents(*this);
    InstallMoneyEvents(*this);
    // The first module becomes the global one; a further instance leaves the pointer alone.
    if (!dmtolm)
        dmtolm = this;
}

Tdmtolm::~Tdmtolm()
{
    // Cleared only by the module it points to, so destroying a second instance does not disconnect
    // the first.
    if (dmtolm == this)
        dmtolm = nullptr;
}

// The name may be in any case; an unknown one gives null, which callers must expect.
TDataSet *Tdmtolm::FindDataSet(const QString &name) const
{
    return m_sets.value(name.toLower());
}

TDataSource *Tdmtolm::FindDataSource(const QString &name) const
{
    return m_sources.value(name.toLower());
}

void CreateGuestRoomModule()
{
    // The constructor stores the new object in dmtolm, so the result of new needs no keeping. A
    // second call does nothing.
    if (!dmtolm)
        new Tdmtolm();
}

void DestroyGuestRoomModule()
{
    // Deleting null does nothing and the destructor clears the pointer, so repeated calls do no
    // harm.
    delete dmtolm;
}

} // namespace wdorn

namespace wdorn {

// For callers that know just the room: the call is taken to start now, with no charge and no
// called number, so the search is for whoever occupies the room at this moment.
QString RoomToBarAfterCall(const QString &room, const VlDateTime &now)
{
    return RoomToBarAfterCall(TRoomCallInfo{room, now, 0, QString()}, now);
}

} // namespace wdorn
