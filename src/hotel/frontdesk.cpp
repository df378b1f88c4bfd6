/*
 * Carries out the front desk's actions on a room: check-in, deposits, extra charges, room changes,
 * running bills, checkout and room state. An action typically checks its input, opens a
 * transaction, loads the register row, changes the tables and commits; a refusal is an exception
 * thrown before the commit. Log lines and dial rights follow only after the commit, since a
 * command sent to a phone system cannot be taken back with the transaction. The registration
 * number djlsh ties together the register row, deposits, charges and room changes, and at checkout
 * the row moves from the register to the closed bills.
 */
#include "hotel/frontdesk.h"

#include "acquisition/commnotify.h"
#include "admin/loginuser.h"
#include "app/traceinfo.h"
#include "app/vlappbase.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/vlhdgsclasses.h"
#include "hotel/hotelrecords.h"
#include "hotel/quonthread.h"
#include "platform/vlexception.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace wdorn {

namespace {

TvlSqlFunc &sql()
{
    // Dereferenced without a test, so SqlFunc must exist before any action here is called.
    return *SqlFunc;
}

const QString kTeamDepositRefusal =
    QStringLiteral("%1 房间属于团队：客房帐单不计团队押金，不能在此登记押金。");

[[noreturn]] void refuse(const QString &message)
{
    // Thrown inside a transaction block, this leaves the block before its commit is reached.
    throw Exception(message);
}

QString operatorName()
{
    return LoginUser().GetName();
}

TRoomTile tileOf(const QSqlRecord &r)
{
    // Fills only what the room table knows; let, guest, depositControl and DialRight keep their
    // initial values until ListRoomTiles adds them from the register.
    TRoomTile t;
    t.RoomNum = r.value(QStringLiteral("RoomNum")).toString().trimmed();
    t.kfDengJi = r.value(QStringLiteral("kfDengJi")).toString().trimmed();
    t.RoomState = r.value(QStringLiteral("RoomState")).toInt();
    t.RoomPrice = records::toMoney(r.value(QStringLiteral("RoomPrice")));
    t.HourLimit = r.value(QStringLiteral("HourLimit")).toInt();
    t.sdHour = r.value(QStringLiteral("sdHour")).toInt();
    t.sdPrice = records::toMoney(r.value(QStringLiteral("sdPrice")));
    t.PricePerHour = records::toMoney(r.value(QStringLiteral("PricePerHour")));
    return t;
}

void setRoomStateRow(const QString &room, int state)
{
    sql().ExecSql(QStringLiteral(" update FangJianSheZhi set RoomState = :state where RoomNum = :room "),
                  TvlSqlParams().add(QStringLiteral("state"), state).add(QStringLiteral("room"), room.trimmed()));
}

// The register row of a let room; refused when the room is not let.
TRoomOption letRoom(const QString &room)
{
    TRoomOption rec;
    if (!LoadRoomOptionByRoom(rec, room, QStringLiteral("RuZhuDengJi")))
        refuse(QStringLiteral("%1 房间没有在住旅客。").arg(room.trimmed()));
    return rec;
}

void saveRow(const TRoomOption &rec)
{
    // Writes all the columns FillParams yields, so rec must come from a full load; a partly filled
    // record would overwrite good columns with defaults.
    TvlSqlParams params;
    rec.FillParams(params);
    sql().ExecSql(BuildRoomUpdateSql(rec.djlsh), params);
}

// Without a billing box: each extension of the room keeps the right with the text its exchange
// format gives it, as the extension list does, and the exchange gets the right where its format
// has a dial-right command; commands that could not go are reported in the message window.
void setExchangeRights(const QString &room, int right)
{
    // The extensions are collected first and the query is closed with its block, so the updates
    // below do not run against the table while it is still being read.
    std::vector<TPhoneUser> phones;
    {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from JiXiangPeiZhi where UserName = :room "),
                                      TvlSqlParams().add(QStringLiteral("room"), room));
        while (q.next()) {
            TPhoneUser u;
            u.ReadFromDataSet(q.record());
            phones.push_back(u);
        }
    }
    QStringList notSent;
    for (TPhoneUser &u : phones) {
        const auto format = u.Format();
        u.CallRight = right;
        const TCallRightItem *item = format->CallRights.GetItem(format->CallRights.IndexOfCallRight(right));
        u.strKTState = item ? item->strMemo : DialStateText(right);
        sql().ExecSql(QStringLiteral(" update JiXiangPeiZhi set CallRight = :right, strKTState = :text "
                                     "where PhoneNum = :phone and UserName = :room "),
                      TvlSqlParams()
                          .add(QStringLiteral("right"), right)
                          .add(QStringLiteral("text"), u.strKTState)
                          .add(QStringLiteral("phone"), u.PhoneNum)
                          .add(QStringLiteral("room"), room));
        const QString command = format->CmdOpt.cmdCallRightFormat;
        QString error;
        // An exchange without the dial-right service or without a command text is passed over
        // silently; only a command that was due and could not be queued is reported.
        if (format->PbxServices.contains(svCallRight) && !command.trimmed().isEmpty()
            && !u.QueueServiceCommand(command, &error))
            notSent << error;
    }
    // The register follows even when a command could not be sent. For a room just vacated no
    // register row carries its number any more, so this changes nothing.
    sql().ExecSql(QStringLiteral(" update RuZhuDengJi set DialRight = :right where RoomNum = :room "),
                  TvlSqlParams().add(QStringLiteral("right"), right).add(QStringLiteral("room"), room));
    if (!notSent.isEmpty())
        PostCommInfo(QStringLiteral("房间 %1 的拨号权限已记录，但未能发往交换机：%2").arg(room, notSent.join(QStringLiteral("；"))),
                     0x00FFFF);
}

// Sets the dial right of the room's phones: through their billing boxes in the direct-dial edition,
// else on the extensions and to the exchange. A room without phones is left alone.
void setPhones(const QString &room, int right)
{
    const int phones = sql().GetScalarInt(QStringLiteral(" select count(*) from JiXiangPeiZhi where UserName = :room "),
                                          TvlSqlParams().add(QStringLiteral("room"), room.trimmed()));
    // Leaving here also leaves DialRight in the register row untouched.
    if (phones == 0)
        return;
    if (dbServices().HasRunOpt(3))
        SetRoomDialRight(right, room.trimmed(), sql());
    else
        setExchangeRights(room.trimmed(), right);
}

VlDateTime wholeSeconds(const VlDateTime &t)
{
    // Drops the milliseconds: 10:15:30.750 becomes 10:15:30.000. Callers pass the result both to
    // the calculations and to the tables, so the two work with the same instant.
    return VlDateTime::fromMSecs(t.msecs() - t.msecs() % 1000);
}

int styleIdOf(const QString &style)
{
    // Has to come first, as the query below needs the table to exist.
    EnsureJzStyleTable();
    return sql().GetScalarInt(QStringLiteral(" select Id from JzStyle where JzStyle = :style "),
                              TvlSqlParams().add(QStringLiteral("style"), style.trimmed()));
}

void insertDeposit(const TRoomOption &rec, double amount, const QString &style, const VlDateTime &now)
{
    // Expects the caller to have opened the transaction, checked the amount and ruled out a team
    // room. The record is filled from the room first, then the given values replace its defaults;
    // a blank style keeps the default name, and the id is looked up only once the name is settled.
    TYaJinOption d;
    d.AssignFromRoom(rec);
    d.YaJin = amount;
    d.StyleName = style.trimmed().isEmpty() ? d.StyleName : style.trimmed();
    d.StyleId = styleIdOf(d.StyleName);
    d.RegTime = now;
    TvlSqlParams p;
    p.add(QStringLiteral("djlsh"), d.djlsh)
        .add(QStringLiteral("team"), d.Tuandui_id)
        .add(QStringLiteral("room"), d.RoomNum)
        .add(QStringLiteral("jddx"), d.JDDX)
        .add(QStringLiteral("guest"), d.LvKeName)
        .add(QStringLiteral("amount"), d.YaJin)
        .add(QStringLiteral("styleId"), d.StyleId)
        .add(QStringLiteral("style"), d.StyleName)
        .add(QStringLiteral("regTime"), d.RegTime)
        .add(QStringLiteral("czy"), d.CaoZuoYuan);
    sql().ExecSql(QStringLiteral(" insert into YaJinJiLu (djlsh, Tuandui_id, RoomNum, JDDX, LvKeName, YaJin, StyleId, "
                                 "StyleName, RegTime, CaoZuoYuan) values (:djlsh, :team, :room, :jddx, :guest, :amount, "
                                 ":styleId, :style, :regTime, :czy) "),
                  p);
}

// A check-in from a reservation turns one of its rooms into a resident: the reserved room of this
// room (else one of its grade, else any) goes, and the reservation with its last room.
void takeReservedRoom(const TRoomOption &rec)
{
    const TvlSqlParams number = TvlSqlParams().add(QStringLiteral("n"), rec.ydNumber);
    if (sql().GetScalarInt(QStringLiteral(" select count(*) from YuDingInfo where ydNumber = :n "), number) == 0)
        refuse(QStringLiteral("预定对象\"%1\"已经不存在,可能已经被其他操作员转为在住对象，或者已经被取消.").arg(rec.JDDX));
    // Tried in this order until one matches. With 301 and 302 reserved in one grade and the guest
    // put into 305 of that grade, the first choice finds nothing and the second removes the
    // reserved room with the lower Id.
    const QList<QPair<QString, QString>> choices = {
        {QStringLiteral(" and RoomNum = :v "), rec.RoomNum}, {QStringLiteral(" and kfDengJi = :v "), rec.kfDengJi}, {}};
    for (const auto &[condition, value] : choices) {
        TvlSqlParams p(number);
        if (!condition.isEmpty())
            p.add(QStringLiteral("v"), value);
        const int id =
            sql().GetScalarInt(QStringLiteral(" select min(Id) from YuDingRoom where ydNumber = :n ") + condition, p);
        if (id > 0) {
            sql().ExecSql(QStringLiteral(" delete from YuDingRoom where Id = :id "), TvlSqlParams().add(QStringLiteral("id"), id));
            break;
        }
    }
    // Counted after the deletion, so the check-in that uses up the last room also removes the
    // reservation, as does one on a reservation that had no rooms listed.
    if (sql().GetScalarInt(QStringLiteral(" select count(*) from YuDingRoom where ydNumber = :n "), number) == 0)
        sql().ExecSql(QStringLiteral(" delete from YuDingInfo where ydNumber = :n "), number);
}

void requirePositive(double amount, const QString &what)
{
    // Written as a negation so that NaN is refused too; amount <= 0 would let it through.
    if (!(amount > 0))
        refuse(QStringLiteral("%1必须大于 0。").arg(what));
}

} // namespace

QList<TRoomTile> ListRoomTiles()
{
    QList<TRoomTile> tiles;
    {
        QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from FangJianSheZhi order by RoomNum "));
        while (q.next())
            tiles.append(tileOf(q.record()));
    }
    // The register is matched to the tiles in memory, trimmed and without case. A register row
    // whose room is not in the room table is left out of the result.
    QSqlQuery q = sql().OpenQuery(QStringLiteral(" select RoomNum, JDDX, bYaJinControl, DialRight from RuZhuDengJi "));
    while (q.next()) {
        const QString room = q.value(0).toString().trimmed();
        for (TRoomTile &t : tiles) {
            if (t.RoomNum.compare(room, Qt::CaseInsensitive) == 0) {
                t.let = true;
                t.guest = q.value(1).toString().trimmed();
                t.depositControl = records::toBool(q.value(2));
                t.DialRight = q.value(3).toInt();
            }
        }
    }
    return tiles;
}

bool LoadRoomTile(const QString &room, TRoomTile &tile)
{
    QSqlQuery q = sql().OpenQuery(QStringLiteral(" select * from FangJianSheZhi where RoomNum = :room "),
                                  TvlSqlParams().add(QStringLiteral("room"), room.trimmed()));
    // On false the caller's tile is unchanged. On true the occupancy fields are not filled, so
    // whether the room is let must be asked separately.
    if (!q.next())
        return false;
    tile = tileOf(q.record());
    return true;
}

int NextRegSerial()
{
    // Checkout moves rows from one table to the other, so both maxima count: with 17 as the
    // highest in the register and 20 among the closed bills the next is 21. Nothing is reserved
    // here; call it inside the transaction that inserts the row.
    const int a = sql().GetScalarInt(QStringLiteral(" select max(djlsh) from RuZhuDengJi "));
    const int b = sql().GetScalarInt(QStringLiteral(" select max(djlsh) from LvKeJieZhangJiLu "));
    return std::max(a, b) + 1;
}

int CheckInGuest(TRoomOption &rec, double deposit, const QString &depositStyle, const VlDateTime &now)
{
    if (deposit < 0)
        refuse(QStringLiteral("押金不能小于 0。"));
    if (deposit > 0 && rec.Tuandui_id > 0)
        refuse(kTeamDepositRefusal.arg(rec.RoomNum.trimmed()));
    if (rec.FangJia < 0)
        refuse(QStringLiteral("房价不能小于 0。"));
    {
        SqlTransaction trans(sql());
        // Serial, checks and insert share one transaction, so the number taken and the room found
        // empty belong to the same unit of work as the new row.
        rec.RoomNum = rec.RoomNum.trimmed();
        rec.djlsh = NextRegSerial();
        rec.Guest.djlsh = rec.djlsh;
        rec.djTime = wholeSeconds(now);
        rec.jzTime = VlDateTime();
        // The check works on a copy of four fields. It may fill in an empty LeaveDate with djTime
        // plus one day, which is why that value is copied back once the check has passed.
        TCheckInCheck check{rec.djlsh, rec.RoomNum, rec.djTime, rec.LeaveDate};
        const QString refusal = ValidateCheckIn(check, true, false);
        if (!refusal.isEmpty())
            refuse(refusal);
        rec.LeaveDate = check.LeaveDate;
        TRoomTile tile;
        if (!LoadRoomTile(rec.RoomNum, tile))
            refuse(QStringLiteral("房间号 %1 不存在。").arg(rec.RoomNum));
        if (tile.RoomState != rsEmpty)
            refuse(QStringLiteral("%1 房间的房态为 \"%2\"，不能入住。").arg(rec.RoomNum, RoomStateText(tile.RoomState)));
        // Grade and list price come from the room table, replacing what the caller passed; the
        // agreed price FangJia stays the caller's.
        rec.kfDengJi = tile.kfDengJi;
        rec.stdFangJia = tile.RoomPrice;
        rec.djYuan = operatorName();
        if (rec.JDDX.trimmed().isEmpty())
            rec.JDDX = rec.Tuandui_id > 0 ? rec.JDDX : QStringLiteral("散客");

        TvlSqlParams params;
        rec.FillParams(params);
        // Column list and placeholders are built from the same parameters, djlsh giving "djlsh"
        // and ":djlsh", so a column added to FillParams reaches the insert without a change here.
        QStringList columns, values;
        for (const TvlSqlParam &p : params.items()) {
            columns << p.name();
            values << QLatin1Char(':') + p.name();
        }
        sql().ExecSql(QStringLiteral(" insert into RuZhuDengJi (%1) values (%2) ")
                          .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
                      params);
        setRoomStateRow(rec.RoomNum, rec.Tuandui_id > 0 ? rsTuanDui : rsSanKe);
        if (rec.ydNumber > 0)
            takeReservedRoom(rec);
        if (deposit > 0)
            insertDeposit(rec, deposit, depositStyle, rec.djTime);
        trans.commit();
    }
    LogFrontDeskAction(QStringLiteral("入住登记, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
    // Runs after the commit because a sent command cannot be rolled back, and because the exchange
    // path updates the register row by room number, which must exist by then.
    setPhones(rec.RoomNum, rec.DialRight);
    return rec.djlsh;
}

void AddDeposit(const QString &room, double amount, const QString &style, const VlDateTime &now, int reopenRight)
{
    // Accepts kKeepDialRight and the rights below the barred one; reopening a room with the barred
    // right would be no reopening.
    if (reopenRight < kKeepDialRight || reopenRight >= kBarredDialRight)
        refuse(QStringLiteral("重新开通的拨号权限无效。"));
    requirePositive(amount, QStringLiteral("押金"));
    TRoomOption rec;
    {
        SqlTransaction trans(sql());
        rec = letRoom(room);
        if (rec.Tuandui_id > 0)
            refuse(kTeamDepositRefusal.arg(rec.RoomNum));
        insertDeposit(rec, amount, style, wholeSeconds(now));
        trans.commit();
    }
    LogFrontDeskAction(QStringLiteral("登记旅客押金, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
    // A room barred because its deposit ran out (as its register row says now) opens again once the
    // deposit covers the bill, with the right the operator chose.
    TRoomOption bill;
    // rec still holds the row as read before the deposit, which is enough for the two flags; the
    // bill is computed anew so that it includes the deposit just committed. It comes last in the
    // condition, so it is computed only for a barred room under deposit control. A LeftYaJin of
    // exactly 0 keeps the bar.
    if (reopenRight != kKeepDialRight && rec.bYaJinControl && rec.DialRight == kBarredDialRight
        && RunningBill(rec.RoomNum, now, bill) && bill.LeftYaJin > 0)
        setPhones(rec.RoomNum, reopenRight);
}

int RoomStateAfterCheckOut(const TvlJzPolicy &policy)
{
    const int state = policy.FangTaiAfterJieZhang;
    // A setting out of range, or one that would mark the vacated room as occupied by a guest or a
    // team, falls back to rsEmpty.
    return state >= rsEmpty && state <= rsWaitClean && state != rsSanKe && state != rsTuanDui ? state : rsEmpty;
}

int RightAfterLeave()
{
    // Reads the shared policy as it stands in memory; ChangeRoom and CheckOutGuest have reloaded
    // it from the database before they come here.
    return TvlJzPolicyMgr::GetPolicy().BLockPhoneAfterLeave ? kBarredDialRight : kVacantRoomDialRight;
}

bool DepositControlOffered()
{
    return dbServices().HasRunOpt(3);
}

QStringList DialRightChoices()
{
    QStringList choices;
    // Rights run from 0 without gaps, so the position of a text in the list is the right itself;
    // keep that when changing the loop.
    for (int right = 0; right <= kBarredDialRight; ++right)
        choices << QStringLiteral("%1 级%2  %3")
                       .arg(right)
                       .arg(right == 0 ? QStringLiteral("（全部开放）")
                                       : right == kBarredDialRight ? QStringLiteral("（全部禁止）") : QString())
                       .arg(DialStateText(right));
    return choices;
}

int StayOpenRight(const TRoomOption &stay)
{
    // A barred room answers with the right it had before: DialRight 3 with DialRightBeforeBar 1
    // gives 1. If that earlier right is unknown or itself out of range, the answer is -1.
    const int right = stay.DialRight == kBarredDialRight ? stay.DialRightBeforeBar : stay.DialRight;
    return right >= 0 && right < kBarredDialRight ? right : -1;
}

void AddOtherCharge(const QString &room, const QString &name, double amount, const VlDateTime &now)
{
    requirePositive(amount, QStringLiteral("消费金额"));
    if (name.trimmed().isEmpty())
        refuse(QStringLiteral("请输入消费名称。"));
    SqlTransaction trans(sql());
    const TRoomOption rec = letRoom(room);
    const VlDateTime at = wholeSeconds(now);
    TvlSqlParams p;
    // The charge is tied to the stay by djlsh, which is what SumOtherCharges adds up by, so it
    // stays on the bill when the guest later changes rooms. The room number records only where it
    // arose.
    p.add(QStringLiteral("djlsh"), rec.djlsh)
        .add(QStringLiteral("room"), rec.RoomNum)
        .add(QStringLiteral("team"), rec.Tuandui_id)
        .add(QStringLiteral("jddx"), rec.JDDX)
        .add(QStringLiteral("guest"), rec.Guest.LvKeName)
        .add(QStringLiteral("name"), name.trimmed())
        .add(QStringLiteral("price"), amount)
        .add(QStringLiteral("at"), at)
        .add(QStringLiteral("money"), amount)
        .add(QStringLiteral("czy"), operatorName());
    // The count is fixed at 1, so unit price and total are the same amount, and one time serves as
    // both the charge date and the registration time.
    sql().ExecSql(QStringLiteral(" insert into QiTaShouFei (djlsh, RoomNum, Tuandui_id, JDDX, LvKeName, xfMingCheng, "
                                 "UnitPrice, UnitCount, xfDate, RegTime, xfMoney, djYuan) values (:djlsh, :room, :team, "
                                 ":jddx, :guest, :name, :price, 1, :at, :at, :money, :czy) "),
                  p);
    trans.commit();
    LogFrontDeskAction(QStringLiteral("登记旅客消费, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
}

double RoomChangeStayDays(const TRoomOption &rec, const VlDateTime &changeTime)
{
    // A copy, because ComputeStayDays writes its results into the record it is given.
    TRoomOption seg = rec;
    seg.jzTime = changeTime;
    if (seg.RentStyle == 1) {
        ComputeStayDays(seg);
        return seg.zsDays;
    }
    if (changeTime < rec.djTime)
        refuse(QStringLiteral("结帐时间不能小于登记时间。   "));
    const TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
    // Calendar days, not spans of 24 hours: from the 1st at 22:00 to the 3rd at 09:00 counts 2,
    // and a change on the day of arrival counts 0. The policy's checkout-time surcharges are not
    // applied here.
    double days = double(rec.djTime.date().daysTo(changeTime.date()));
    const int changes = sql().GetScalarInt(
        QStringLiteral(" select Count(RegNumber) as hfCiShu from HuanFangJiLu  where RegNumber = %1 ").arg(rec.djlsh));
    auto tod = [](const VlDateTime &t) { return t.msecs() - t.datePart().msecs(); };
    // The early-arrival surcharge belongs to the first room only. With the limit at 06:00 and
    // Morning_day 1, an arrival at 05:00 adds one day. The test relies on the change being
    // inserted after this call, or the first change would already count itself.
    if (changes == 0 && tod(rec.djTime) <= tod(policy.Morning_reg_time))
        days += policy.Morning_day;
    return days;
}

TvlHfJiLu ChangeRoom(const QString &room, const QString &newRoom, double newPrice, double fee, const QString &memo,
                     const VlDateTime &now)
{
    if (fee < 0)
        refuse(QStringLiteral("换房费不能小于 0。"));
    if (newPrice < 0)
        refuse(QStringLiteral("房价不能小于 0。"));
    const QString target = newRoom.trimmed();
    if (target.isEmpty())
        refuse(QStringLiteral("请选择换入的房间。"));
    TvlHfJiLu change;
    TRoomOption rec;
    {
        SqlTransaction trans(sql());
        rec = letRoom(room);
        if (target.compare(rec.RoomNum, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("换入的房间不能是原房间。"));
        TRoomTile tile;
        if (!LoadRoomTile(target, tile))
            refuse(QStringLiteral("房间号 %1 不存在。").arg(target));
        // Both tests are needed: the register knows who has the room, the state also covers rooms
        // that are empty of guests but being cleaned or repaired.
        if (RoomHasCheckIn(target))
            refuse(QStringLiteral(" %1 房间已经被出租，请重新选择房间。").arg(target));
        if (tile.RoomState != rsEmpty)
            refuse(QStringLiteral("%1 房间的房态为 \"%2\"，不能入住。").arg(target, RoomStateText(tile.RoomState)));

        TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
        // Reloaded so that the rounding here and RightAfterLeave below use the current settings.
        policy.LoadFromDB();
        const VlDateTime at = wholeSeconds(now);
        // djTime is moved forward only in this copy; rec is written back later and must keep the
        // original arrival. CurrentRoomSince has to be asked before the new change is inserted, or
        // it would answer with the time of this very change.
        TRoomOption stay = rec;  // the stay in the room left
        stay.djTime = CurrentRoomSince(rec);
        change.RegNumber = rec.djlsh;
        change.Tuandui_id = rec.Tuandui_id;
        change.OldRoom = rec.RoomNum;
        change.OldRentStyle = rec.RentStyle;
        change.OldRegTime = stay.djTime;
        change.OldFangJia = rec.FangJia;
        change.ZhuSuTS = RoomChangeStayDays(stay, at);
        // Under hour rent the return value of ComputeStayDays is used as the lodging charge, while
        // the day count above comes from zsDays. Otherwise the charge is days times price, 2 days
        // at 188 giving 376.
        if (rec.RentStyle == 1) {
            stay.jzTime = at;
            change.ZhuSuFei = policy.RoundMoney(ComputeStayDays(stay));
        } else {
            change.ZhuSuFei = policy.RoundMoney(change.ZhuSuTS * rec.FangJia);
        }
        change.DianHuaFei = policy.RoundMoney(SumGuestCallCharges(rec.RoomNum, change.OldRegTime, at));
        // The extra fee has no column of its own and is kept only within this total: lodging 376,
        // calls 12.50 and a fee of 20 are stored as 408.50.
        change.HuanFangFei = policy.RoundMoney(change.ZhuSuFei + change.DianHuaFei + fee);
        change.NewRoom = tile.RoomNum;
        change.NewRegTime = at;
        change.HuanFangMemo = memo.trimmed();
        change.CaoZuoYuan = operatorName();
        TvlSqlParams p;
        p.add(QStringLiteral("RegNumber"), change.RegNumber)
            .add(QStringLiteral("Tuandui_id"), change.Tuandui_id)
            .add(QStringLiteral("OldRoom"), change.OldRoom)
            .add(QStringLiteral("OldRentStyle"), change.OldRentStyle)
            .add(QStringLiteral("OldRegTime"), change.OldRegTime)
            .add(QStringLiteral("OldFangJia"), change.OldFangJia)
            .add(QStringLiteral("ZhuSuTS"), change.ZhuSuTS)
            .add(QStringLiteral("ZhuSuFei"), change.ZhuSuFei)
            .add(QStringLiteral("DianHuaFei"), change.DianHuaFei)
            .add(QStringLiteral("HuanFangFei"), change.HuanFangFei)
            .add(QStringLiteral("NewRoom"), change.NewRoom)
            .add(QStringLiteral("NewRegTime"), change.NewRegTime)
            .add(QStringLiteral("HuanFangMemo"), change.HuanFangMemo)
            .add(QStringLiteral("CaoZuoYuan"), change.CaoZuoYuan);
        sql().ExecSql(QStringLiteral(" insert into HuanFangJiLu (RegNumber, Tuandui_id, OldRoom, OldRentStyle, OldRegTime, "
                                     "OldFangJia, ZhuSuTS, ZhuSuFei, DianHuaFei, HuanFangFei, NewRoom, NewRegTime, "
                                     "HuanFangMemo, CaoZuoYuan) values (:RegNumber, :Tuandui_id, :OldRoom, :OldRentStyle, "
                                     ":OldRegTime, :OldFangJia, :ZhuSuTS, :ZhuSuFei, :DianHuaFei, :HuanFangFei, :NewRoom, "
                                     ":NewRegTime, :HuanFangMemo, :CaoZuoYuan) "),
                      p);
        // From here rec describes the new room; the old number survives only in change.OldRoom,
        // which the steps below use. The hour tariff is taken over only for a stay on hour rent.
        rec.RoomNum = tile.RoomNum;
        rec.kfDengJi = tile.kfDengJi;
        rec.stdFangJia = tile.RoomPrice;
        rec.FangJia = newPrice;
        if (rec.RentStyle == 1) {
            rec.HourLimit = tile.HourLimit;
            rec.sdHour = tile.sdHour;
            rec.sdPrice = tile.sdPrice;
            rec.PricePerHour = tile.PricePerHour;
        }
        rec.hfCiShu += 1;
        saveRow(rec);
        setRoomStateRow(change.OldRoom, rsWaitClean);
        setRoomStateRow(rec.RoomNum, rec.Tuandui_id > 0 ? rsTuanDui : rsSanKe);
        // Deposits follow the guest, so those already paid are listed under the new room.
        sql().ExecSql(QStringLiteral(" update YaJinJiLu set RoomNum = :room where djlsh = :djlsh "),
                      TvlSqlParams().add(QStringLiteral("room"), rec.RoomNum).add(QStringLiteral("djlsh"), rec.djlsh));
        trans.commit();
    }
    LogFrontDeskAction(
        QStringLiteral("换房, 房间 %1 换到 %2, 流水号 %3.").arg(change.OldRoom, change.NewRoom).arg(change.RegNumber));
    // The old room is set after the register row has moved; done earlier, the update by room
    // number would give the guest's own row the right meant for the vacated room.
    setPhones(change.OldRoom, RightAfterLeave());
    setPhones(change.NewRoom, rec.DialRight);
    return change;
}

bool RunningBill(const QString &room, const VlDateTime &now, TRoomOption &bill)
{
    SqlTransaction trans(sql());
    if (!LoadRoomOptionByRoom(bill, room, QStringLiteral("RuZhuDengJi")))
        return false;
    // Passing false computes the bill in memory without writing the row back, so it can be asked
    // for at any time during the stay.
    ComputeRoomBill(bill, false, wholeSeconds(now));
    trans.commit();
    return true;
}

TRoomOption CheckOutGuest(const QString &room, const QString &jzStyle, const VlDateTime &now)
{
    if (jzStyle.trimmed().isEmpty())
        refuse(QStringLiteral("请选择结帐方式。"));
    TRoomOption bill;
    int roomState = rsEmpty;
    {
        SqlTransaction trans(sql());
        bill = letRoom(room);
        // Payment style, clerk and the cleared deposit control are set before the bill is
        // computed, because that call saves the row.
        bill.jzStyle = jzStyle.trimmed();
        bill.jzYuan = operatorName();
        bill.bYaJinControl = false;
        ComputeRoomBill(bill, true, wholeSeconds(now));  // reloads the policy
        const TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
        roomState = RoomStateAfterCheckOut(policy);
        // Decided only now, since the policy was reloaded during the computation. The bill's own
        // save came too early for this value, so the row is saved again before it is copied.
        bill.DialRight = RightAfterLeave();
        saveRow(bill);
        // The register's own column list serves both sides of the copy, so a column added to
        // RuZhuDengJi must also exist in LvKeJieZhangJiLu or checkout fails. The copy has to
        // precede the delete.
        const QString list = dmConnect->GetFieldList(QStringLiteral("RuZhuDengJi"));
        sql().ExecSql(QStringLiteral(" insert into LvKeJieZhangJiLu (%1) select %1 from RuZhuDengJi where djlsh = %2 ")
                          .arg(list)
                          .arg(bill.djlsh));
        sql().ExecSql(QStringLiteral(" delete from RuZhuDengJi where djlsh = %1 ").arg(bill.djlsh));
        setRoomStateRow(bill.RoomNum, roomState);
        trans.commit();
    }
    LogFrontDeskAction(QStringLiteral("结帐, 房间 %1, 流水号 %2, 结帐金额 %3.")
                           .arg(bill.RoomNum)
                           .arg(bill.djlsh)
                           .arg(bill.jzMoney, 0, 'f', 2));
    setPhones(bill.RoomNum, bill.DialRight);
    return bill;
}

void SetRoomState(const QString &room, int state)
{
    if (state < 0 || state >= g_RoomStateDesc.size())
        refuse(QStringLiteral("未知的房态值"));
    SqlTransaction trans(sql());
    TRoomTile tile;
    if (!LoadRoomTile(room, tile))
        refuse(QStringLiteral("房间号 %1 不存在。").arg(room.trimmed()));
    TRoomOption rec;
    // The state of a let room must agree with its guest: with Tuandui_id 0 only rsSanKe passes,
    // with a team only rsTuanDui. The reverse holds for a room without a guest, which may take any
    // state but those two.
    if (LoadRoomOptionByRoom(rec, tile.RoomNum, QStringLiteral("RuZhuDengJi"))) {
        if (rec.Tuandui_id == 0 && state != rsSanKe)
            refuse(QStringLiteral("%1 房间为在住散客，不能设置为 \"%2\" 房。").arg(tile.RoomNum, RoomStateText(state)));
        if (rec.Tuandui_id > 0 && state != rsTuanDui)
            refuse(QStringLiteral("%1 房间为在住团队，不能设置为 \"%2\" 房。 ").arg(tile.RoomNum, RoomStateText(state)));
    } else if (state == rsSanKe || state == rsTuanDui) {
        refuse(QStringLiteral("%1 房间尚未安排旅客，不能设置为 \"%2\" 房。").arg(tile.RoomNum, RoomStateText(state)));
    }
    setRoomStateRow(tile.RoomNum, state);
    trans.commit();
    LogFrontDeskAction(QStringLiteral("设置房态, 房间 %1, %2.").arg(tile.RoomNum, RoomStateText(state)));
}

QList<TGuestCall> ListStayCalls(const TRoomOption &bill)
{
    QList<TGuestCall> calls;
    // The changes are read completely before the calls are queried, so no two queries are nested.
    QList<TvlHfJiLu> changes;
    {
        QSqlQuery q = sql().OpenQuery(
            QStringLiteral(" select * from HuanFangJiLu where RegNumber = %1 order by NewRegTime ").arg(bill.djlsh));
        while (q.next()) {
            TvlHfJiLu c;
            c.LoadFromRecord(q.record());
            changes.append(c);
        }
    }
    for (const TvlHfJiLu &c : changes)
        calls += ListGuestCalls(c.OldRoom, c.OldRegTime, c.NewRegTime);
    // The last stretch ends at jzTime, so the bill must have been computed. For a guest who moved
    // from 301 to 302 on the 3rd, the list holds the calls of 301 up to the move, then those of
    // 302 until checkout. Without a change this is the whole list.
    calls += ListGuestCalls(bill.RoomNum, CurrentRoomSince(bill), bill.jzTime);
    return calls;
}

QStringList PaymentStyleNames()
{
    QList<TJzStyle> styles;
    ListJzStyles(styles);
    QStringList names;
    for (const TJzStyle &s : styles)
        if (!s.JzStyle.isEmpty())
            names << s.JzStyle;
    // Falls back to cash, so the caller gets at least one style to offer.
    if (names.isEmpty())
        names << QStringLiteral("现金");
    return names;
}

void LogFrontDeskAction(const QString &text)
{
    // The actions above call this after their commit, so a refused or failed action leaves no line
    // claiming it was done.
    AppendTraceLine(TTraceInfo::DefaultLogPath(),
                    AppDateTimeToText(QDateTime::currentDateTime()) + QStringLiteral(", ") + TTraceInfo::OperatorColumn()
                        + text);
}

} // namespace wdorn
