#include "hotel/frontdesk.h"

#include "admin/loginuser.h"
#include "app/traceinfo.h"
#include "app/vlappbase.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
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
    return *SqlFunc;
}

[[noreturn]] void refuse(const QString &message)
{
    throw Exception(message);
}

QString operatorName()
{
    return LoginUser().GetName();
}

TRoomTile tileOf(const QSqlRecord &r)
{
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
    TvlSqlParams params;
    rec.FillParams(params);
    sql().ExecSql(BuildRoomUpdateSql(rec.djlsh), params);
}

// Writes the room's phones' dial right into their boxes (and the register); a room without phones
// is left alone.
void setPhones(const QString &room, int right)
{
    const int phones = sql().GetScalarInt(QStringLiteral(" select count(*) from JiXiangPeiZhi where UserName = :room "),
                                          TvlSqlParams().add(QStringLiteral("room"), room.trimmed()));
    if (phones > 0)
        SetRoomDialRight(right, room.trimmed(), sql());
}

VlDateTime wholeSeconds(const VlDateTime &t)
{
    return VlDateTime::fromMSecs(t.msecs() - t.msecs() % 1000);
}

int styleIdOf(const QString &style)
{
    EnsureJzStyleTable();
    return sql().GetScalarInt(QStringLiteral(" select Id from JzStyle where JzStyle = :style "),
                              TvlSqlParams().add(QStringLiteral("style"), style.trimmed()));
}

void insertDeposit(const TRoomOption &rec, double amount, const QString &style, const VlDateTime &now)
{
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

void requirePositive(double amount, const QString &what)
{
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
    if (!q.next())
        return false;
    tile = tileOf(q.record());
    return true;
}

int NextRegSerial()
{
    const int a = sql().GetScalarInt(QStringLiteral(" select max(djlsh) from RuZhuDengJi "));
    const int b = sql().GetScalarInt(QStringLiteral(" select max(djlsh) from LvKeJieZhangJiLu "));
    return std::max(a, b) + 1;
}

int CheckInGuest(TRoomOption &rec, double deposit, const QString &depositStyle, const VlDateTime &now)
{
    if (deposit < 0)
        refuse(QStringLiteral("押金不能小于 0。"));
    if (rec.FangJia < 0)
        refuse(QStringLiteral("房价不能小于 0。"));
    {
        SqlTransaction trans(sql());
        rec.RoomNum = rec.RoomNum.trimmed();
        rec.djlsh = NextRegSerial();
        rec.Guest.djlsh = rec.djlsh;
        rec.djTime = wholeSeconds(now);
        rec.jzTime = VlDateTime();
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
        rec.kfDengJi = tile.kfDengJi;
        rec.stdFangJia = tile.RoomPrice;
        rec.djYuan = operatorName();
        if (rec.JDDX.trimmed().isEmpty())
            rec.JDDX = rec.Tuandui_id > 0 ? rec.JDDX : QStringLiteral("散客");

        TvlSqlParams params;
        rec.FillParams(params);
        QStringList columns, values;
        for (const TvlSqlParam &p : params.items()) {
            columns << p.name();
            values << QLatin1Char(':') + p.name();
        }
        sql().ExecSql(QStringLiteral(" insert into RuZhuDengJi (%1) values (%2) ")
                          .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
                      params);
        setRoomStateRow(rec.RoomNum, rec.Tuandui_id > 0 ? rsTuanDui : rsSanKe);
        if (deposit > 0)
            insertDeposit(rec, deposit, depositStyle, rec.djTime);
        trans.commit();
    }
    LogFrontDeskAction(QStringLiteral("入住登记, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
    setPhones(rec.RoomNum, rec.DialRight);
    return rec.djlsh;
}

void AddDeposit(const QString &room, double amount, const QString &style, const VlDateTime &now)
{
    requirePositive(amount, QStringLiteral("押金"));
    SqlTransaction trans(sql());
    const TRoomOption rec = letRoom(room);
    insertDeposit(rec, amount, style, wholeSeconds(now));
    trans.commit();
    LogFrontDeskAction(QStringLiteral("登记旅客押金, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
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
    sql().ExecSql(QStringLiteral(" insert into QiTaShouFei (djlsh, RoomNum, Tuandui_id, JDDX, LvKeName, xfMingCheng, "
                                 "UnitPrice, UnitCount, xfDate, RegTime, xfMoney, djYuan) values (:djlsh, :room, :team, "
                                 ":jddx, :guest, :name, :price, 1, :at, :at, :money, :czy) "),
                  p);
    trans.commit();
    LogFrontDeskAction(QStringLiteral("登记旅客消费, 房间 %1, 流水号 %2.").arg(rec.RoomNum).arg(rec.djlsh));
}

double RoomChangeStayDays(const TRoomOption &rec, const VlDateTime &changeTime)
{
    TRoomOption seg = rec;
    seg.jzTime = changeTime;
    if (seg.RentStyle == 1) {
        ComputeStayDays(seg);
        return seg.zsDays;
    }
    if (changeTime < rec.djTime)
        refuse(QStringLiteral("结帐时间不能小于登记时间。   "));
    const TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
    double days = double(rec.djTime.date().daysTo(changeTime.date()));
    const int changes = sql().GetScalarInt(
        QStringLiteral(" select Count(RegNumber) as hfCiShu from HuanFangJiLu  where RegNumber = %1 ").arg(rec.djlsh));
    auto tod = [](const VlDateTime &t) { return t.msecs() - t.datePart().msecs(); };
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
        if (RoomHasCheckIn(target))
            refuse(QStringLiteral(" %1 房间已经被出租，请重新选择房间。").arg(target));
        if (tile.RoomState != rsEmpty)
            refuse(QStringLiteral("%1 房间的房态为 \"%2\"，不能入住。").arg(target, RoomStateText(tile.RoomState)));

        TvlJzPolicy &policy = TvlJzPolicyMgr::GetPolicy();
        policy.LoadFromDB();
        const VlDateTime at = wholeSeconds(now);
        change.RegNumber = rec.djlsh;
        change.Tuandui_id = rec.Tuandui_id;
        change.OldRoom = rec.RoomNum;
        change.OldRentStyle = rec.RentStyle;
        change.OldRegTime = rec.djTime;
        change.OldFangJia = rec.FangJia;
        change.ZhuSuTS = RoomChangeStayDays(rec, at);
        if (rec.RentStyle == 1) {
            TRoomOption seg = rec;
            seg.jzTime = at;
            change.ZhuSuFei = policy.RoundMoney(ComputeStayDays(seg));
        } else {
            change.ZhuSuFei = policy.RoundMoney(change.ZhuSuTS * rec.FangJia);
        }
        change.DianHuaFei = policy.RoundMoney(SumGuestCallCharges(rec.RoomNum, rec.djTime, at));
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
        rec.RoomNum = tile.RoomNum;
        rec.kfDengJi = tile.kfDengJi;
        rec.stdFangJia = tile.RoomPrice;
        rec.FangJia = newPrice;
        rec.djTime = at;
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
        sql().ExecSql(QStringLiteral(" update YaJinJiLu set RoomNum = :room where djlsh = :djlsh "),
                      TvlSqlParams().add(QStringLiteral("room"), rec.RoomNum).add(QStringLiteral("djlsh"), rec.djlsh));
        trans.commit();
    }
    LogFrontDeskAction(
        QStringLiteral("换房, 房间 %1 换到 %2, 流水号 %3.").arg(change.OldRoom, change.NewRoom).arg(change.RegNumber));
    setPhones(change.OldRoom, kVacantRoomDialRight);
    setPhones(change.NewRoom, rec.DialRight);
    return change;
}

bool RunningBill(const QString &room, const VlDateTime &now, TRoomOption &bill)
{
    SqlTransaction trans(sql());
    if (!LoadRoomOptionByRoom(bill, room, QStringLiteral("RuZhuDengJi")))
        return false;
    ComputeRoomBill(bill, false, wholeSeconds(now));
    trans.commit();
    return true;
}

TRoomOption CheckOutGuest(const QString &room, const QString &jzStyle, const VlDateTime &now)
{
    if (jzStyle.trimmed().isEmpty())
        refuse(QStringLiteral("请选择结帐方式。"));
    TRoomOption bill;
    {
        SqlTransaction trans(sql());
        bill = letRoom(room);
        bill.jzStyle = jzStyle.trimmed();
        bill.jzYuan = operatorName();
        bill.DialRight = kVacantRoomDialRight;
        bill.bYaJinControl = false;
        ComputeRoomBill(bill, true, wholeSeconds(now));
        const QString list = dmConnect->GetFieldList(QStringLiteral("RuZhuDengJi"));
        sql().ExecSql(QStringLiteral(" insert into LvKeJieZhangJiLu (%1) select %1 from RuZhuDengJi where djlsh = %2 ")
                          .arg(list)
                          .arg(bill.djlsh));
        sql().ExecSql(QStringLiteral(" delete from RuZhuDengJi where djlsh = %1 ").arg(bill.djlsh));
        setRoomStateRow(bill.RoomNum, rsWaitClean);
        trans.commit();
    }
    LogFrontDeskAction(QStringLiteral("结帐, 房间 %1, 流水号 %2, 结帐金额 %3.")
                           .arg(bill.RoomNum)
                           .arg(bill.djlsh)
                           .arg(bill.jzMoney, 0, 'f', 2));
    setPhones(bill.RoomNum, kVacantRoomDialRight);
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
    calls += ListGuestCalls(bill.RoomNum, bill.djTime, bill.jzTime);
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
    if (names.isEmpty())
        names << QStringLiteral("现金");
    return names;
}

void LogFrontDeskAction(const QString &text)
{
    AppendTraceLine(TTraceInfo::DefaultLogPath(),
                    AppDateTimeToText(QDateTime::currentDateTime()) + QStringLiteral(", ") + TTraceInfo::OperatorColumn()
                        + text);
}

} // namespace wdorn
