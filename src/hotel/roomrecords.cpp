/*
 * Checks and formats the rows that operators edit for sales members, rooms and group
 * registrations, and reads the option lists offered for such entries. HookGuestRoomRecords ties
 * the functions to the data sets: opening a set applies captions and display formats, and posting
 * runs a validator that stops the post by throwing ERecordCheck with the column concerned.
 * Duplicate checks query the database only for a new row or a changed value, since an unchanged
 * row would find itself. The room check also compares the chosen state with the registration that
 * occupies the room.
 */
#include "hotel/roomrecords.h"

#include "db/connectionprovider.h"
#include "db/dataset.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "hotel/hotelrecords.h"
#include "hotel/reservations.h"
#include "platform/messagebox.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace wdorn {

namespace {

TvlSqlFunc &sql()
{
    return *SqlFunc;
}

bool inserting(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsInsert;
}

// Trimming makes a value of blanks count as empty in the checks; the row itself is not altered.
QString text(const TDataSet &ds, const char *column)
{
    return ds.FieldByName(QLatin1String(column))->AsString().trimmed();
}

// Whether an edited row's value of column differs from the stored one (trimmed; the name columns
// compare as the database does: without case when caseless).
bool changed(const TDataSet &ds, const char *column, Qt::CaseSensitivity cs)
{
    // Answers false in the insert state too, which is why the validators test inserting
    // separately.
    return ds.State() == TDataSetState::dsEdit &&
           text(ds, column).compare(records::oldText(ds, QLatin1String(column)), cs) != 0;
}

// Asks the dialect through the calling thread's connection, so the answer follows the database in
// use and not a fixed setting.
bool isAutoIncrement(const QString &table, const QString &column)
{
    return db::ConnectionProvider::dialect()
        .autoIncrementFields(db::ConnectionProvider::threadConnection(), table)
        .contains(column, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Option lists and sales members

TCommonOption::TCommonOption()
{
    // Only one row is read; when the table has none, the lists stay empty.
    QSqlQuery q = sql().OpenQuery(db::ConnectionProvider::dialect().selectFirstRow(QStringLiteral("CommonOption")));
    if (!q.next())
        return;
    const QSqlRecord r = q.record();
    const std::pair<const char *, QString *> lists[] = {
        {"Kefangdengji", &Kefangdengji}, {"Lvkejibie", &Lvkejibie},
        {"Zhengjianmingcheng", &Zhengjianmingcheng}, {"Rujingdidian", &Rujingdidian},
        {"Wenhuachengdu", &Wenhuachengdu}, {"jzDanWei", &jzDanWei},
        {"Qianzhengzhonglei", &Qianzhengzhonglei}, {"LvkeNotice", &LvkeNotice},
        {"Nation", &Nation}, {"Occupation", &Occupation},
        {"ObjectStay", &ObjectStay},
    };
    for (const auto &[column, list] : lists)
        *list = r.value(QLatin1String(column)).toString();
}

QStringList TCommonOption::Lines(const QString &list)
{
    QStringList lines;
    // Accepts both line endings and drops empty lines: "A\r\n\r\nB" gives A and B. A line of
    // blanks is kept.
    for (const QString &l : list.split(QRegularExpression(QStringLiteral("\r?\n"))))
        if (!l.isEmpty())
            lines << l;
    return lines;
}

void SetSalesMemberCaptions(TDataSet &ds)
{
    static const records::Caption captions[] = {{"SalesMan", "销售员"}, {"Department", "部门"}, {"strMemo", "备注"}};
    DataSetControlsOff off(ds);
    // Hidden but still needed: reopenOnSameMember finds the member again by it.
    ds.FieldByName(QStringLiteral("Id"))->SetVisible(false);
    records::setCaptions(ds, captions);
    ds.NotifyDressingChanged();
}

void ValidateSalesMember(TDataSet &ds)
{
    const QString name = text(ds, "SalesMan");
    if (name.isEmpty())
        throw ERecordCheck(QStringLiteral("销售员不能为空."), QStringLiteral("SalesMan"));
    // Without this exit, saving a change of the department alone would count the member's own row
    // and be refused as a duplicate. A change of case only also counts as unchanged.
    if (!inserting(ds) && !changed(ds, "SalesMan", Qt::CaseInsensitive))
        return;
    const int count = sql().GetScalarInt(QStringLiteral(" select count(*) from SalesMember where SalesMan = :SalesMan "),
                                         TvlSqlParams().add(QStringLiteral("SalesMan"), name));
    if (count > 0)
        throw ERecordCheck(QStringLiteral("销售员 %1 已经存在.").arg(name), QStringLiteral("SalesMan"));
}

// Settles a pending edit before a set closes. It answers false for a missing or closed set, true
// when nothing was pending, and otherwise the result of the post.
bool PostOrCancel(TDataSet *ds)
{
    if (!ds || !ds->Active())
        return false;
    if (ds->State() != TDataSetState::dsEdit && ds->State() != TDataSetState::dsInsert)
        return true;
    try {
        return ds->Post();
    } catch (const std::exception &e) {
        // The operator is told why the post failed, then the edit is dropped. The exception goes
        // no further, so the caller's close can go on.
        showWarning(ExceptionMessage(e));
        ds->Cancel();
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Rooms

void SetRoomCaptions(TDataSet &ds)
{
    static const records::Caption captions[] = {
        {"RoomNum", "房间号"},
        {"RoomState", "房态"},
        {"kfDengJi", "客房等级"},
        {"RoomPrice", "标准房价/天"},
        {"BedCnt", "床位数"},
        {"HourLimit", "钟点房价设置|时长限制（小时）"},
        {"sdHour", "钟点房价设置|首段时长（小时）"},
        {"sdPrice", "钟点房价设置|首段价格"},
        {"PricePerHour", "钟点房价设置|首段后房价/小时"},
    };
    DataSetControlsOff off(ds);
    records::setCaptions(ds, captions);
    for (const char *money : {"RoomPrice", "sdPrice", "PricePerHour"})
        ds.FieldByName(QLatin1String(money))->SetDisplayKind(TField::dkCurrency);
    // These two columns get a date format here but no caption.
    for (const char *date : {"CurLeaveDate", "ydArriveDate"})
        ds.FieldByName(QLatin1String(date))->SetDisplayKind(TField::dkDate);
    TField *state = ds.FieldByName(QStringLiteral("RoomState"));
    // The column stores a number; this pair of handlers shows its description and keeps typed text
    // from changing it.
    state->SetOnGetText(RoomStateGetText);
    state->SetOnSetText(RoomStateSetText);
    ds.NotifyDressingChanged();
}

// The values fit ValidateRoom, since state 0 needs no guest and the grade is filled, so the
// operator only has to add the room number. By the captions above, the hourly price starts as 50
// for the first 3 hours and 15 for each later one, with a limit of 5 hours.
void SetNewRoomDefaults(TDataSet &ds)
{
    const std::pair<const char *, QVariant> defaults[] = {
        {"RoomState", 0}, {"kfDengJi", QStringLiteral("标准间")}, {"RoomPrice", 0.0}, {"BedCnt", 2},
        {"HourLimit", 5}, {"sdHour", 3},  {"sdPrice", 50.0},                          {"PricePerHour", 15.0},
    };
    for (const auto &[column, value] : defaults)
        ds.FieldByName(QLatin1String(column))->SetValue(value);
}

bool RoomExists(const QString &room)
{
    return sql().GetScalarInt(QStringLiteral(" select Count(RoomNum) As RoomCnt From FangJianSheZhi "
                                             " Where RoomNum = :strRoom "),
                              TvlSqlParams().add(QStringLiteral("strRoom"), room)) > 0;
}

void ValidateRoom(TDataSet &ds)
{
    const QString room = text(ds, "RoomNum");
    const QString roomField = QStringLiteral("RoomNum");
    if (room.isEmpty())
        throw ERecordCheck(QStringLiteral("房间号不能为空值。"), roomField);
    // An edited room that keeps its number skips the search, which would find the room itself.
    if ((inserting(ds) || changed(ds, "RoomNum", Qt::CaseInsensitive)) && RoomExists(room))
        throw ERecordCheck(QStringLiteral("房间号 %1 已经存在。").arg(room), roomField);
    if (text(ds, "kfDengJi").isEmpty())
        throw ERecordCheck(QStringLiteral("客房等级不能为空值。"), QStringLiteral("kfDengJi"));
    const TField *stateField = ds.FieldByName(QStringLiteral("RoomState"));
    const int state = int(stateField->AsInteger());
    // The state is an index into g_RoomStateDesc, so the valid range is 0 to its size minus 1;
    // RoomStateText below relies on it.
    if (state < 0 || state >= g_RoomStateDesc.size())
        throw ERecordCheck(QStringLiteral("房态只能选为: %1").arg(g_RoomStateDesc.join(QStringLiteral("、"))),
                           QStringLiteral("RoomState"));
    const QString stateText = RoomStateText(state);
    TRoomOption guest;
    // A room without a check-in, or whose registration cannot be loaded, counts as empty. States 1
    // and 2 mean an occupied room and are refused for it; the others pass.
    if (!RoomHasCheckIn(room) || !LoadRoomOptionByRoom(guest, room, QStringLiteral("RuZhuDengJi"))) {
        if (state == 1 || state == 2)
            throw ERecordCheck(QStringLiteral("%1 房间尚未安排旅客，不能设置为 \"%2\" 房。").arg(room, stateText));
        return;
    }
    // An occupied room has one allowed state: 1 for a guest without a group (Tuandui_id 0), 2 for
    // a group member, for example Tuandui_id 7. This holds for each post of the room, even if only
    // its price was edited.
    if (guest.Tuandui_id == 0 && state != 1)
        throw ERecordCheck(QStringLiteral("%1 房间为在住散客，不能设置为 \"%2\" 房。").arg(room, stateText));
    if (guest.Tuandui_id > 0 && state != 2)
        throw ERecordCheck(QStringLiteral("%1 房间为在住团队，不能设置为 \"%2\" 房。 ").arg(room, stateText));
}

QString RoomStateGetText(const TField &field, const QVariant &value, bool displayText)
{
    // Text for editing is the plain number; the description is for display only.
    if (!displayText)
        return value.isNull() ? QString() : QString::number(value.toInt());
    return IsDataSetEmpty(field.DataSet()) || value.isNull() ? QString() : RoomStateText(value.toInt());
}

QVariant RoomStateSetText(const TField &field, const QString &)
{
    // The typed text is ignored and the present value handed back, so typing into the column
    // leaves the state as it was.
    return field.Value();
}

// ---------------------------------------------------------------------------------------------
// Group registrations

void SetGroupCaptions(TDataSet &ds)
{
    static const records::Caption captions[] = {
        {"Tuandui_id", "团队编号"},
        {"AgreementCode", "会员.协议"},
        {"SalesMan", "销售员"},
        {"JDDX", "接待对象"},
        {"djTime", "登记时间"},
        {"ydNumber", "预订编号"},
        {"jddxPhone", "接待对象电话"},
        {"jddxEmail", "接待对象Email"},
        {"lxDanWei", "联系单位"},
        {"lxRen", "联系人"},
        {"lxPhone", "联系电话"},
        {"lxEmail", "联系Email"},
        {"LeaveDate", "预计离店"},
        {"RenShu", "人数"},
        {"zsStandard", "住宿标准"},
        {"strMemo", "备注"},
        {"FromWhere", "何处来"},
        {"ToWhere", "前往地点"},
        {"zsFei", "住宿费合计"},
        {"dhFei", "电话费合计"},
        {"qtFei", "其它消费合计"},
        {"hfFei", "换房费合计"},
        {"YaJin", "押金合计"},
        {"AgreeReward", "已审核返点金额"},
        {"jzMoney", "结帐金额合计"},
        {"YingBu", "应补金额合计"},
        {"JieDaiRen", "总台接待人"},
        {"jzDanWei", "结帐单位"},
        {"jzStyle", "结帐方式"},
        {"jzFuZeRen", "团队负责人或结帐人"},
    };
    DataSetControlsOff off(ds);
    records::setCaptions(ds, captions);
    // Walks the same caption table, so a column added there also gets the width.
    for (const records::Caption &c : captions)
        ds.FieldByName(QLatin1String(c.column))->SetDisplayWidth(15);
    ds.FieldByName(QStringLiteral("Tuandui_id"))->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ds.FieldByName(QStringLiteral("ydNumber"))->SetVisible(false);
    ds.FieldByName(QStringLiteral("zsStandard"))->SetVisible(false);
    TField *persons = ds.FieldByName(QStringLiteral("RenShu"));
    persons->SetDisplayKind(TField::dkInteger);
    persons->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const char *money : {"zsFei", "dhFei", "qtFei", "hfFei", "YaJin", "AgreeReward", "jzMoney", "YingBu"})
        ds.FieldByName(QLatin1String(money))->SetDisplayKind(TField::dkCurrency);
    TField *reward = ds.FieldByName(QStringLiteral("AgreeReward"));
    // Judged once at opening, from the row the set then stands on: the column appears only if that
    // row's reward is above 0.
    reward->SetVisible(reward->AsFloat() > 0);
    // This function serves both the open and the settled groups, so the Id column is looked up in
    // a way that accepts its absence.
    if (TField *id = ds.FindField(QStringLiteral("Id")))
        id->SetVisible(false);
    ds.NotifyDressingChanged();
}

// A number counts as used when either an open or a settled registration has it, so a new group
// cannot take the number of an old one. The second table is queried only if the first has no
// match.
bool TeamIdUsed(int teamId)
{
    for (const char *table : {"TuanDuiHuiYiDengJi", "TuanDuiHuiYiJieZhangJiLu"})
        if (sql().GetScalarInt(QStringLiteral(" select count(Tuandui_id) as cnt from %1  where  Tuandui_id = %2 ")
                                   .arg(QLatin1String(table))
                                   .arg(teamId)) > 0)
            return true;
    return false;
}

// Looks at the open registrations only, unlike TeamIdUsed.
bool TeamIdRegistered(int teamId)
{
    return sql().GetScalarInt(QStringLiteral(" select count(Tuandui_id) as cnt from TuanDuiHuiYiDengJi "
                                             " where  Tuandui_id = %1 ")
                                  .arg(teamId)) > 0;
}

bool GroupNameExists(const QString &name)
{
    // Both sides are trimmed, so a stored name with blanks around it still matches. Settled groups
    // are not searched, so their names may be used again.
    return sql().GetScalarInt(QStringLiteral(" select count(Tuandui_id) as Cnt   "
                                             " from  TuanDuiHuiYiDengJi          "
                                             " where LTrim(RTrim(JDDX)) = :JDDX  "),
                              TvlSqlParams().add(QStringLiteral("JDDX"), name.trimmed())) > 0;
}

void ValidateGroup(TDataSet &ds)
{
    // When the database assigns the number itself, a new row has none yet at this point, and the
    // checks below would refuse it.
    if (!isAutoIncrement(QStringLiteral("TuanDuiHuiYiDengJi"), QStringLiteral("Tuandui_id"))) {
        const int team = int(ds.FieldByName(QStringLiteral("Tuandui_id"))->AsInteger());
        if (team == 0)
            throw ERecordCheck(QStringLiteral("团队编号没有被赋值."), QStringLiteral("Tuandui_id"));
        if (inserting(ds) && TeamIdUsed(team))
            throw ERecordCheck(QStringLiteral("团队编号已经存在，请再确认一次。"), QStringLiteral("Tuandui_id"));
        if (changed(ds, "Tuandui_id", Qt::CaseSensitive) && TeamIdRegistered(team))
            throw ERecordCheck(QStringLiteral("团队编号不允许被修改."), QStringLiteral("Tuandui_id"));
    }
    const QString name = text(ds, "JDDX");
    if (name.isEmpty())
        throw ERecordCheck(QStringLiteral("接待对象的名称没有被赋值."), QStringLiteral("JDDX"));
    // ValidateReservation refuses the same name, so it cannot come in through a reservation
    // either.
    if (name.compare(QStringLiteral("散客"), Qt::CaseInsensitive) == 0)
        throw ERecordCheck(QStringLiteral("名称 \"散客\" 由酒店管理系统保留使用, 请在名称上稍作区分。"), QStringLiteral("JDDX"));
    if ((inserting(ds) || changed(ds, "JDDX", Qt::CaseSensitive)) && GroupNameExists(name))
        throw ERecordCheck(QStringLiteral("接待对象 %1 已经存在，如果确有相同名称的多个团队入住，").arg(name) +
                               QStringLiteral("请在名称上稍作区分，比如加入团队负责人或领队的名字") +
                               QStringLiteral("等便于随队旅客识别的名称。 "),
                           QStringLiteral("JDDX"));
}

// ---------------------------------------------------------------------------------------------
// Hooks

namespace {

// After a post or delete the sales members are read again, on the same member.
void reopenOnSameMember(TDataSet &ds)
{
    // The Id must be taken before Close. After the last member was deleted there is no row to
    // read, so the value stays null and the search is skipped.
    const QVariant id = ds.IsEmpty() ? QVariant() : ds.FieldByName(QStringLiteral("Id"))->Value();
    ds.Close();
    ds.Open();
    if (!id.isNull())
        ds.Locate(QStringLiteral("Id"), id);
}

} // namespace

void HookGuestRoomRecords(Tdmtolm &module)
{
    TDataSet *members = module.FindDataSet(QStringLiteral("tbSalesMember"));
    members->AfterOpen = SetSalesMemberCaptions;
    // Close inside reopenOnSameMember also comes through here; after a finished post or delete no
    // edit is pending, so PostOrCancel does nothing then.
    members->BeforeClose = [](TDataSet &ds) { PostOrCancel(&ds); };
    members->BeforePost = ValidateSalesMember;
    members->AfterPost = reopenOnSameMember;
    members->AfterDelete = reopenOnSameMember;

    TDataSet *rooms = module.FindDataSet(QStringLiteral("tbfangjianshezhi"));
    rooms->AfterOpen = SetRoomCaptions;
    rooms->OnNewRecord = SetNewRoomDefaults;
    rooms->BeforePost = ValidateRoom;

    TDataSet *groups = module.FindDataSet(QStringLiteral("tbtuanduihuiyidengji"));
    groups->AfterOpen = SetGroupCaptions;
    groups->BeforePost = ValidateGroup;
    groups->BeforeClose = [](TDataSet &ds) { ds.CheckBrowseMode(); };  // closing never drops an edit
    // The settled groups share the captions of the open ones, but no check is installed here for
    // posting them.
    module.FindDataSet(QStringLiteral("tbtuanduijiezhangjilu"))->AfterOpen = SetGroupCaptions;

    // Installs the reservation handlers as well, so a caller needs only this one function.
    HookReservations(module);
}

} // namespace wdorn
