/*
 * Dresses the hotel's data sets for showing: captions, alignment, widths, number kinds, hidden
 * columns and words in place of stored codes. InstallDisplayEvents hooks a set-up function to the
 * AfterOpen event of four data sets, so the dressing is applied when they open. Each set-up
 * function works through a TDisplaySetup, whose calls change the fields at once and whose
 * destructor sends the notification when the function ends. Code columns get a text handler that
 * shows words in the grid but hands the plain number to the editor.
 */
#include "hotel/hoteldisplay.h"

#include "db/dataset.h"
#include "hotel/dmtolm.h"
#include "hotel/guestinfo.h"

namespace wdorn {

namespace {

// Codes outside the list get the fallback text instead of an out-of-range access: with three
// texts, 0 to 2 give a text, while -1 and 3 give the fallback. The fallback is passed as UTF-8.
QString enumOrElse(const QStringList &texts, int value, const char *otherwise)
{
    return value >= 0 && value < texts.size() ? texts.at(value) : QString::fromUtf8(otherwise);
}

// A field that belongs to no data set counts as having no rows, so the text handlers can ask
// without checking first.
bool hasRows(const TField &field)
{
    return field.DataSet() && !field.DataSet()->IsEmpty();
}

// The plain text of a number for the editor.
QString plainNumber(const QVariant &value)
{
    // Fifteen significant digits keep binary rounding noise out of the editor: 0.1 reads 0.1 and
    // 2.50 reads 2.5. A null stays empty rather than turning into 0.
    return value.isNull() ? QString() : QString::number(value.toDouble(), 'g', 15);
}

// A display text made from the integer value when the set has rows; the editor gets the number.
void setEnumText(TField &field, QString (*name)(int), bool leftAligned)
{
    // The handler outlives this call, so it captures the function pointer by value.
    field.SetOnGetText([name](const TField &f, const QVariant &v, bool display) {
        // This test comes first so that the editor never receives a word that would have to be
        // turned back into a number.
        if (!display)
            return plainNumber(v);
        return hasRows(f) && !v.isNull() ? name(v.toInt()) : QString();
    });
    if (leftAligned)
        field.SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Gives EnumText with its list the plain int-to-text signature that setEnumText takes.
QString rentStyleName(int value)
{
    return EnumText(g_RentStyleDesc, value);
}

} // namespace

QString SalesRewardStateName(int value)
{
    return enumOrElse(g_SalesRewardStatDesc, value, "未知状态");
}

QString RebateStateName(int value)
{
    return enumOrElse(g_RebateStateDesc, value, "未知状态");
}

QString RebateStyleName(int value)
{
    return enumOrElse(g_RebateStyleDesc, value, "未知方式");
}

void SetRentStyleText(TField &field)
{
    // No left alignment here: SetCheckInDisplay centres RentStyle before it calls this, and
    // passing true would undo that.
    setEnumText(field, rentStyleName, false);
}

void SetStayLengthText(TField &field)
{
    // The unit behind the number depends on another column of the row, RentStyle, so setEnumText,
    // which sees just the one value, cannot serve here.
    field.SetOnGetText([](const TField &f, const QVariant &v, bool display) {
        if (!display)
            return plainNumber(v);
        const TDataSet *ds = f.DataSet();
        // A length of zero shows as blank, like a null, and so does the column while the data set
        // is being edited or inserted into.
        if (!ds || v.isNull() || v.toDouble() == 0 || ds->State() == TDataSetState::dsEdit
            || ds->State() == TDataSetState::dsInsert)
            return QString();
        // A data set without RentStyle, or a row where it is null, falls back to style 0 and so to
        // the first unit.
        const TField *rent = ds->FindField(QStringLiteral("RentStyle"));
        const int style = rent ? ds->TextRowValue(rent->Index()).toInt() : 0;
        // The explicit QString keeps the lambda's return type the same in each branch, even where
        // string concatenation yields a QStringBuilder expression.
        return QString(QString::number(v.toDouble(), 'g', 15) + EnumText(g_RoomRentMeasure, style));
    });
}

void SetSalesRewardStateText(TField &field)
{
    setEnumText(field, SalesRewardStateName, true);
}

void SetRebateStateText(TField &field)
{
    setEnumText(field, RebateStateName, false);
}

void SetRebateStyleText(TField &field)
{
    setEnumText(field, RebateStyleName, true);
}

// ---------------------------------------------------------------------------------------------
// Display set-ups

TDisplaySetup::TDisplaySetup(TDataSet &dataSet) : m_dataSet(dataSet), m_off(dataSet) {}

// Sends one notification for the whole chain of changes. Members are destroyed after this body, so
// m_off still exists while the notification goes out.
TDisplaySetup::~TDisplaySetup()
{
    m_dataSet.NotifyDressingChanged();
}

// For columns the data set must have: a missing or misspelt name raises in FieldByName instead of
// being passed over. Columns that some tables lack belong in the Optional calls.
TField &TDisplaySetup::Field(const char *name) const
{
    return *m_dataSet.FieldByName(QLatin1String(name));
}

TField *TDisplaySetup::OptionalField(const char *name) const
{
    return m_dataSet.FindField(QLatin1String(name));
}

TDisplaySetup &TDisplaySetup::Captions(std::initializer_list<Caption> captions)
{
    for (const Caption &c : captions)
        Field(c.field).SetDisplayLabel(c.label);
    return *this;
}

TDisplaySetup &TDisplaySetup::OptionalCaptions(std::initializer_list<Caption> captions)
{
    for (const Caption &c : captions)
        if (TField *f = OptionalField(c.field))
            f->SetDisplayLabel(c.label);
    return *this;
}

TDisplaySetup &TDisplaySetup::Hidden(Names names)
{
    for (const char *n : names)
        Field(n).SetVisible(false);
    return *this;
}

TDisplaySetup &TDisplaySetup::OptionalHidden(Names names)
{
    for (const char *n : names)
        if (TField *f = OptionalField(n))
            f->SetVisible(false);
    return *this;
}

// The alignment argument gives the horizontal part alone; vertical centring is added here, so
// callers need not pass it.
TDisplaySetup &TDisplaySetup::Aligned(Names names, int alignment)
{
    for (const char *n : names)
        Field(n).SetAlignment(Qt::Alignment::fromInt(alignment) | Qt::AlignVCenter);
    return *this;
}

TDisplaySetup &TDisplaySetup::Left(Names names)
{
    return Aligned(names, Qt::AlignLeft);
}

TDisplaySetup &TDisplaySetup::Money(Names names)
{
    for (const char *n : names)
        Field(n).SetDisplayKind(TField::dkCurrency);
    return *this;
}

TDisplaySetup &TDisplaySetup::Count(Names names)
{
    for (const char *n : names)
        Field(n).SetDisplayKind(TField::dkInteger);
    return *this;
}

TDisplaySetup &TDisplaySetup::DateTime(Names names)
{
    for (const char *n : names)
        Field(n).SetDisplayKind(TField::dkDate);
    return *this;
}

TDisplaySetup &TDisplaySetup::Width(int chars, Names names)
{
    for (const char *n : names)
        Field(n).SetDisplayWidth(chars);
    return *this;
}

// Overwrites the width of each field in the data set, so it has to come before the Width calls
// that set exceptions.
TDisplaySetup &TDisplaySetup::AllWidths(int chars)
{
    for (int i = 0; i < m_dataSet.FieldCount(); ++i)
        m_dataSet.Field(i)->SetDisplayWidth(chars);
    return *this;
}

// Shared by the guests in the house and those who left, so both data sets need the columns named
// here outside the Optional calls. The setup object stays open across SetGuestCaptions, which
// sends a notification of its own in between.
void SetCheckInDisplay(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Left({"djlsh", "Tuandui_id", "Age"});
    s.Aligned({"stdFangJia", "jzYuan"}, Qt::AlignRight);
    s.Aligned({"RentStyle", "hfCiShu", "zsRenShu"}, Qt::AlignHCenter);
    s.Captions({{"djlsh", QStringLiteral("流水号")},
                {"Tuandui_id", QStringLiteral("团队编号")},
                {"JDDX", QStringLiteral("接待对象")},
                {"AgreementCode", QStringLiteral("会员(协议)编号")},
                {"SalesMan", QStringLiteral("销售员")},
                {"ydNumber", QStringLiteral("预定编号")},
                {"RoomNum", QStringLiteral("房间号")},
                {"kfDengJi", QStringLiteral("客房等级")},
                {"djTime", QStringLiteral("登记时间")},
                {"LeaveDate", QStringLiteral("预计离店")},
                {"jzTime", QStringLiteral("结帐时间")},
                {"RentStyle", QStringLiteral("出租方式")},
                {"bYaJinControl", QStringLiteral("押金控制")},
                {"DialRight", QStringLiteral("拨号权限")},
                {"jzDanWei", QStringLiteral("结帐单位")},
                {"jzStyle", QStringLiteral("结帐方式")},
                {"djYuan", QStringLiteral("登记员")},
                {"jzYuan", QStringLiteral("结帐员")},
                {"stdFangJia", QStringLiteral("标准房价")},
                {"FangJia", QStringLiteral("优惠房价")},
                {"zsRenShu", QStringLiteral("住宿人数")},
                {"zsDays", QStringLiteral("住宿天数或钟点")},
                {"zsFei", QStringLiteral("住宿费")},
                {"dhFei", QStringLiteral("电话费")},
                {"hfCiShu", QStringLiteral("换房次数")},
                {"hfFei", QStringLiteral("换房费")},
                {"qtFei", QStringLiteral("其它消费")},
                {"jzMoney", QStringLiteral("结帐金额")},
                {"YaJin", QStringLiteral("押金")},
                {"LeftYaJin", QStringLiteral("剩余押金")},
                {"YingBu", QStringLiteral("应补金额")},
                {"drZsFei", QStringLiteral("当日住宿费")},
                {"drDhFei", QStringLiteral("当日电话费")},
                {"drHfFei", QStringLiteral("当日换房费")},
                {"drQtFei", QStringLiteral("当日其它费")},
                {"drXiaoFei", QStringLiteral("当日消费")}});
    SetGuestCaptions(dataSet);
    // The four labels share the wording before the bar, so a change to it has to be made in all
    // four.
    s.Captions({{"HourLimit", QStringLiteral("钟点房价设置|时长限制(小时)")},
                {"sdHour", QStringLiteral("钟点房价设置|首段时长(小时)")},
                {"sdPrice", QStringLiteral("钟点房价设置|首段价格")},
                {"PricePerHour", QStringLiteral("钟点房价设置|首段后房价/小时")}});
    // These two handlers belong together: the one for zsDays reads RentStyle of the same data set
    // to choose the unit after the number.
    SetRentStyleText(s.Field("RentStyle"));
    SetStayLengthText(s.Field("zsDays"));
    s.DateTime({"djTime", "jzTime"});
    s.Count({"Tuandui_id", "hfCiShu", "zsRenShu"});
    s.Money({"stdFangJia", "FangJia", "sdPrice", "PricePerHour", "zsFei", "dhFei", "hfFei", "qtFei", "jzMoney", "YaJin",
             "YingBu", "LeftYaJin", "drZsFei", "drDhFei", "drHfFei", "drQtFei", "drXiaoFei"});
    // Hidden would raise where a table lacks one of these columns; this call skips it.
    s.OptionalHidden({"Id", "DialRightBeforeBar"});
    // These columns keep their captions and number kinds, so making one visible later needs no
    // further dressing.
    s.Hidden({"ydNumber", "drXiaoFei", "HourLimit", "sdHour", "sdPrice", "PricePerHour", "bYaJinControl", "DialRight",
              "LeftYaJin"});
    // Sets the base width that the following lines then override: djTime goes from 12 to 20 and
    // FangJia from 12 to 10, while jzYuan stays at 12. Moved further down, it would wipe out those
    // exceptions.
    s.AllWidths(12);
    s.Width(20, {"djTime", "jzTime"});
    s.Width(8, {"LeaveDate", "zsRenShu", "hfCiShu"});
    s.Width(5, {"Sex", "Age"});
    s.Width(10, {"FangJia", "zsFei", "dhFei", "hfFei", "qtFei", "jzMoney", "YaJin", "LeftYaJin", "YingBu", "drXiaoFei"});
}

void SetOtherChargesDisplay(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Captions({{"djlsh", QStringLiteral("流水号")},
                {"RoomNum", QStringLiteral("房间号")},
                {"Tuandui_id", QStringLiteral("团队编号")},
                {"JDDX", QStringLiteral("接待对象")},
                {"LvKeName", QStringLiteral("旅客姓名")}});
    // The ware columns are labelled when the data set has them and skipped when it does not,
    // unlike the captions before and after, whose columns must exist.
    s.OptionalCaptions({{"KindId", QStringLiteral("商品类别Id")},
                        {"WareKind", QStringLiteral("商品类别")},
                        {"WareId", QStringLiteral("商品Id")},
                        {"WareCode", QStringLiteral("商品编码")}});
    s.Captions({{"xfMingCheng", QStringLiteral("消费名称(商品名称)")},
                {"UnitName", QStringLiteral("计量单位")},
                {"UnitPrice", QStringLiteral("单价")},
                {"UnitCost", QStringLiteral("单位成本")},
                {"TaxRate", QStringLiteral("营业税率")},
                {"UnitCount", QStringLiteral("数量")},
                {"strMemo", QStringLiteral("备注")},
                {"xfDate", QStringLiteral("消费日期")},
                {"RegTime", QStringLiteral("登记时间")},
                {"xfMoney", QStringLiteral("消费金额")},
                {"djYuan", QStringLiteral("登记员")},
                {"RemoteIp", QStringLiteral("IP地址")}});
    // The percent sign is part of the shown text only; the edit format leaves it out so that the
    // user edits bare digits.
    s.Field("TaxRate").SetDisplayFormat(QStringLiteral("##0%"));
    s.Field("TaxRate").SetEditFormat(QStringLiteral("##0"));
    s.Money({"UnitPrice", "xfMoney"});
    s.Count({"UnitCount"});
    s.Hidden({"Id"});
    s.Width(4, {"UnitName"});
}

void SetRoomStateCountDisplay(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    // All ten count columns are required; a query that drops or renames one raises when the data
    // set opens.
    s.Count({"RoomCnt", "ZaiZhuCnt", "SanKeCnt", "TuanDuiCnt", "ZiYongCnt", "RepairCnt", "WaitCleanCnt", "EmptyCnt",
             "TodayYdJieZhangCnt", "ToDayYdArrivedCnt"});
}

// ---------------------------------------------------------------------------------------------
// Wiring

void InstallDisplayEvents(Tdmtolm &module)
{
    // The result is used at once without a null test, so the module must already hold all four
    // data sets under these names when the events are installed.
    auto set = [&module](const char *name) { return module.FindDataSet(QLatin1String(name)); };
    // Guests in the house have not checked out: the time of their last running bill is no checkout time.
    set("tbzhusudengji")->AfterOpen = [](TDataSet &dataSet) {
        // The shared set-up leaves jzTime visible, as the other data set using it needs. The extra
        // TDisplaySetup lives for one statement and therefore sends a second notification once the
        // column is hidden.
        SetCheckInDisplay(dataSet);
        TDisplaySetup(dataSet).Hidden({"jzTime"});
    };
    set("tblvkejiezhangjilu")->AfterOpen = SetCheckInDisplay;
    set("tbqitashoufei")->AfterOpen = SetOtherChargesDisplay;
    set("adoRoomStateTongJi")->AfterOpen = SetRoomStateCountDisplay;
}

} // namespace wdorn
