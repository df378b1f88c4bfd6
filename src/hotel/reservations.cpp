/*
 * Loads, checks, displays and saves hotel reservations held in data sets. One column table maps a
 * row to a TYuDingInfo in both directions, so the check and the recovery work on a plain record
 * instead of single fields. HookReservations must run before the sets are opened or posted:
 * opening then sets the captions, a post first passes ValidateReservation, and a failed post goes
 * to RecoverReservationPost. That recovery may post again, which runs the check again, and
 * g_recoveryDepth counts these nested posts so that they end.
 */
#include "hotel/reservations.h"

#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "hotel/hotelrecords.h"

#include <QStringList>

namespace wdorn {

namespace {

TvlSqlFunc &sql()
{
    // The pointer is read at each call, so SqlFunc must be set before a function here reaches the
    // database.
    return *SqlFunc;
}

using Y = TYuDingInfo;
using T = TvlSqlParam;

// The load and the save both walk this table, so a column added here is read and written without
// further code. zsStandard is listed too: a load replaces its text by the room summary, and a
// later save writes that summary into the row.
const records::ColumnDef<Y> kColumns[] = {
    {"ydNumber", T::ftInteger, &Y::ydNumber},
    {"ydTime", T::ftDateTime, &Y::ydTime},
    {"AgreementCode", T::ftString, &Y::AgreementCode},
    {"SalesMan", T::ftString, &Y::SalesMan},
    {"JDDX", T::ftString, &Y::JDDX},
    {"jddxPhone", T::ftString, &Y::jddxPhone},
    {"jddxEmail", T::ftString, &Y::jddxEmail},
    {"ArrivedDate", T::ftDateTime, &Y::ArrivedDate},
    {"LeaveDate", T::ftDateTime, &Y::LeaveDate},
    {"BeLockRoom", T::ftBoolean, &Y::BeLockRoom},
    {"lxDanWei", T::ftString, &Y::lxDanWei},
    {"lxRen", T::ftString, &Y::lxRen},
    {"lxPhone", T::ftString, &Y::lxPhone},
    {"lxEmail", T::ftString, &Y::lxEmail},
    {"RenShu", T::ftInteger, &Y::RenShu},
    {"ManCount", T::ftInteger, &Y::ManCount},
    {"WomenCount", T::ftInteger, &Y::WomenCount},
    {"zsStandard", T::ftString, &Y::zsStandard},
    {"RoomList", T::ftString, &Y::RoomList},
    {"ydStyle", T::ftString, &Y::ydStyle},
    {"FromWhere", T::ftString, &Y::FromWhere},
    {"ToWhere", T::ftString, &Y::ToWhere},
    {"JieDaiRen", T::ftString, &Y::JieDaiRen},
    {"jzDanWei", T::ftString, &Y::jzDanWei},
    {"JieZhangRen", T::ftString, &Y::JieZhangRen},
    {"DengJiYuan", T::ftString, &Y::DengJiYuan},
    {"jzStyle", T::ftString, &Y::jzStyle},
    {"PrePay", T::ftCurrency, &Y::PrePay},
    {"PrePayStyle", T::ftString, &Y::PrePayStyle},
    {"strMemo", T::ftString, &Y::strMemo},
};

// Nested recovery: the number of posts a recovery has started and not yet finished.
int g_recoveryDepth = 0;
// Limits the renumbering of one insert. The first recovery runs at depth 0 and the last permitted
// one at depth 99, so at most 100 repeated posts follow the original.
constexpr int kInsertAttempts = 100;

// Counts by scope, so the depth also returns to its old value when the nested Post throws.
struct RecoveryLevel {
    RecoveryLevel() { ++g_recoveryDepth; }
    ~RecoveryLevel() { --g_recoveryDepth; }
};

} // namespace

void TYuDingInfo::LoadFromDataSet(const TDataSet *ds)
{
    if (IsDataSetEmpty(ds))
        return;
    // The columns come first: the summary below needs the ydNumber just read and must overwrite
    // the stored zsStandard.
    records::readColumns(*this, kColumns, ds->CurrentRecord());
    zsStandard = ReservedRoomSummary(ydNumber);
}

bool TYuDingInfo::SaveToDataSet(TDataSet *ds) const
{
    if (!ds || !ds->Active())
        return false;
    records::writeFields(*this, kColumns, *ds);
    return true;
}

QString ReservedRoomSummary(int ydNumber)
{
    // One query finds the grades and one more per grade counts its rooms. Two rooms of 标准间 and one
    // of 单人间 give "标准间(2);单人间(1);" in the order the query returns; a reservation without rooms
    // gives an empty text.
    QStringList grades;
    sql().FillStrings(QStringLiteral(" select distinct kfDengJi from YuDingRoom  where ydNumber = %1 ").arg(ydNumber),
                      QStringLiteral("kfDengJi"), grades);
    QString summary;
    for (const QString &grade : grades) {
        const int count = sql().GetScalarInt(QStringLiteral(" select Count(kfDengJi) as RoomCnt from YuDingRoom "
                                                            " where kfDengJi = :kfDengJi  and ydNumber = %1 ")
                                                 .arg(ydNumber),
                                             TvlSqlParams().add(QStringLiteral("kfDengJi"), grade));
        summary += QStringLiteral("%1(%2);").arg(grade).arg(count);
    }
    return summary;
}

void SetReservationCaptions(TDataSet &ds)
{
    if (!ds.Active())
        return;
    static const records::Caption captions[] = {
        {"ydNumber", "预定号"},
        {"ydTime", "预定时间"},
        {"AgreementCode", "协议编号"},
        {"SalesMan", "销售员"},
        {"JDDX", "接待对象"},
        {"jddxPhone", "接待对象电话"},
        {"jddxEmail", "接待对象Email"},
        {"ArrivedDate", "预计到达日期"},
        {"LeaveDate", "预计离店日期"},
        {"BeLockRoom", "是否锁定"},
        {"lxDanWei", "联系单位"},
        {"lxRen", "联系人"},
        {"lxPhone", "联系电话"},
        {"lxEmail", "联系Emial"},
        {"RenShu", "人数"},
        {"ManCount", "男性人数"},
        {"WomenCount", "女性人数"},
        {"zsStandard", "住宿标准"},
        {"RoomList", "房间列表"},
        {"ydStyle", "预定方式"},
        {"FromWhere", "何处来"},
        {"ToWhere", "何处去"},
        {"JieDaiRen", "总台接待人"},
        {"jzDanWei", "结帐单位"},
        {"JieZhangRen", "团队负责人或结帐人"},
        {"DengJiYuan", "登记员"},
        {"jzStyle", "结帐方式"},
        {"PrePay", "预付款"},
        {"PrePayStyle", "预付款方式"},
        {"strMemo", "备注"},
    };
    DataSetControlsOff off(ds);
    records::setCaptions(ds, captions);
    ds.FieldByName(QStringLiteral("PrePay"))->SetDisplayKind(TField::dkCurrency);
    ds.NotifyDressingChanged();
}

void SetReservedRoomCaptions(TDataSet &ds)
{
    if (!ds.Active())
        return;
    // Each caption joins a group and a column name with a bar: four columns share 预定信息 and three
    // share 当前状态.
    static const records::Caption captions[] = {
        {"RoomNum", "预定信息|房间号"},      {"kfDengJi", "预定信息|客房等级"}, {"ArrivedDate", "预定信息|抵达日期"},
        {"BookStyle", "预定信息|锁定"},      {"CurState", "当前状态|房态"},     {"CurJDDX", "当前状态|接待对象"},
        {"CurLeaveDate", "当前状态|预计离店"},
    };
    DataSetControlsOff off(ds);
    records::setCaptions(ds, captions);
    // Hidden columns stay in the set, so code can still read them.
    for (const char *hidden : {"Id", "ydNumber", "JDDX", "LeaveDate"})
        ds.FieldByName(QLatin1String(hidden))->SetVisible(false);
    ds.FieldByName(QStringLiteral("RoomNum"))->SetDisplayWidth(20);
    ds.FieldByName(QStringLiteral("kfDengJi"))->SetDisplayWidth(20);
    ds.FieldByName(QStringLiteral("ArrivedDate"))->SetDisplayKind(TField::dkDate);
    ds.FieldByName(QStringLiteral("CurLeaveDate"))->SetDisplayKind(TField::dkDate);
    TField *mark = ds.FieldByName(QStringLiteral("BookStyle"));
    mark->SetAlignment(Qt::AlignCenter);
    mark->SetOnGetText(BookStyleGetText);
    ds.FieldByName(QStringLiteral("CurState"))->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ds.NotifyDressingChanged();
}

QString BookStyleGetText(const TField &, const QVariant &value, bool)
{
    // A null or any number other than 1 and 2 shows nothing. The display flag is ignored, so the
    // mark is also the text given for editing.
    if (value.isNull())
        return QString();
    const int style = value.toInt();
    return style == 2 ? QStringLiteral("√") : style == 1 ? QStringLiteral("×") : QString();
}

void ValidateReservation(TDataSet &ds)
{
    // A post repeated by RecoverReservationPost is still in the insert state, so it passes here
    // again and draws a fresh number and time. An edited row keeps both.
    if (ds.State() == TDataSetState::dsInsert) {
        ds.FieldByName(QStringLiteral("ydNumber"))->SetValue(NextReservationNumber(sql()));
        ds.FieldByName(QStringLiteral("ydTime"))->SetValue(dmConnect->GetServerDateTime().toStoredText());
    }
    TYuDingInfo rec;
    // The record is loaded after the numbering, so it carries the new ydNumber. Each check below
    // throws, so the operator sees only the first problem.
    rec.LoadFromDataSet(&ds);
    if (rec.JDDX.isEmpty())
        throw EDataSetError(QStringLiteral("请输入接待对象."));
    if (rec.JDDX.compare(QStringLiteral("散客"), Qt::CaseInsensitive) == 0)
        throw EDataSetError(QStringLiteral("名称 ‘散客 ’由酒店管理系统保留使用，请在名称上稍作区分。"));
    if (rec.jzDanWei.isEmpty())
        throw ERecordCheck(QStringLiteral("请输入结帐单位（由谁付款）。"), QStringLiteral("jzDanWei"));
    if (rec.jzStyle.isEmpty())
        throw ERecordCheck(QStringLiteral("请输入结帐方式。  "), QStringLiteral("jzStyle"));
    if (rec.ArrivedDate.isEmpty())
        throw ERecordCheck(QStringLiteral("请选择预计抵达时间。 "), QStringLiteral("ArrivedDate"));
    if (rec.LeaveDate.isEmpty())
        throw ERecordCheck(QStringLiteral("请选择预计离店日期。 "), QStringLiteral("LeaveDate"));
    if (rec.PrePay < 0)
        throw ERecordCheck(QStringLiteral("预付金额不能小于 0 "), QStringLiteral("PrePay"));
    // A payment style is needed only with money: PrePay 0 passes without one, 200 does not.
    if (rec.PrePay > 0 && rec.PrePayStyle.isEmpty())
        throw ERecordCheck(QStringLiteral("请指定预定付款方式."), QStringLiteral("PrePayStyle"));
}

bool RecoverReservationPost(TDataSet &ds, const std::exception &error)
{
    if (ds.State() == TDataSetState::dsInsert) {
        // Another station took the number: the next post numbers the row again.
        const int number = int(ds.FieldByName(QStringLiteral("ydNumber"))->AsInteger());
        // An insert that failed while its number is still free has another cause, so it is left
        // unhandled instead of being repeated.
        if (g_recoveryDepth >= kInsertAttempts || !ReservationNumberTaken(sql(), number))
            return false;
        // Raised before the Post, so that a failure inside it sees the greater depth.
        RecoveryLevel level;
        ds.Post();
        return true;
    }
    if (ds.State() != TDataSetState::dsEdit || g_recoveryDepth > 0)
        return false;  // a failure of the repeated post stands
    // The operator's values are copied out first, because Cancel below discards them.
    TYuDingInfo rec;
    rec.LoadFromDataSet(&ds);
    // The row is found again by its stored number: an edited number may belong to another row.
    const QVariant stored = ds.OldValue(ds.FieldByName(QStringLiteral("ydNumber"))->Index());
    ds.Cancel();
    // Closing and opening reads the rows anew; the Locate then tells whether the reservation still
    // exists.
    ds.Close();
    ds.Open();
    if (!ds.Locate(QStringLiteral("ydNumber"), stored))
        throw Exception(ExceptionMessage(error) + QStringLiteral("\r\n\r\n") + QStringLiteral("预定对象") +
                        QLatin1Char('"') + rec.JDDX + QLatin1Char('"') +
                        QStringLiteral("已经不存在,可能已经被其他操作员转为在住对象，或者已经被取消."));
    ds.Edit();
    // Every column of the table is written over the fresh row, so the operator's values replace
    // what another station stored in the meantime.
    rec.SaveToDataSet(&ds);
    RecoveryLevel level;
    ds.Post();
    return true;
}

void HookReservations(Tdmtolm &module)
{
    // The results are used directly, so both data sets must already exist in the module.
    TDataSet *reservations = module.FindDataSet(QStringLiteral("adoYuDingInfo"));
    reservations->AfterOpen = SetReservationCaptions;
    reservations->BeforePost = ValidateReservation;
    reservations->OnPostError = RecoverReservationPost;
    module.FindDataSet(QStringLiteral("tbYuDingRoom"))->AfterOpen = SetReservedRoomCaptions;
}

} // namespace wdorn
