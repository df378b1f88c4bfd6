/*
 * Turns rows of the money tables into plain records, checks and stamps rows before they are
 * posted, sums deposits, and dresses the money data sets for display. InstallMoneyEvents ties this
 * together by hanging the free functions on data set events, so captions, checks and stamps run as
 * side effects of opening and posting; it has to run before the data sets are opened. Customers
 * are the master and room prices the detail: moving in the customers reopens the prices with
 * another AgreementCode. A new expense takes the highest stored number plus one, and a collision
 * is answered by posting again.
 */
#include "hotel/hotelmoney.h"

#include "admin/loginuser.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "hotel/hoteldisplay.h"
#include "hotel/hotelrecords.h"
#include "platform/vlexception.h"

#include <QSqlRecord>

#include <memory>
#include <utility>

namespace wdorn {

namespace {

// QSqlRecord::value() by name returns an invalid QVariant for an unknown column, which would read
// as 0 or an empty text. Looking up the index first turns a misspelt or absent column into an
// error instead.
QVariant column(const QSqlRecord &record, const char *name)
{
    const int i = record.indexOf(QLatin1String(name));
    if (i < 0)
        throw EDataSetError(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
    return record.value(i);
}

QString text(const QSqlRecord &record, const char *name)
{
    return column(record, name).toString().trimmed();
}

bool editing(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// Hooked to BeforeClose, so it runs while the data set still holds its rows. For the prices that
// includes the close inside followCustomer, when the user moves to another customer.
void postPending(TDataSet &ds)
{
    ds.CheckBrowseMode();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Agreement customers

void TAgreeCustomer::LoadFromRecord(const QSqlRecord &r)
{
    // The members are replaced one by one, so when a column is missing the error leaves those
    // above it already overwritten. Texts are stored trimmed, which lets the code comparisons
    // further down ignore padding.
    AgreementCode = text(r, "AgreementCode");
    JDDX = text(r, "JDDX");
    SalesMan = text(r, "SalesMan");
    jddxPhone = text(r, "jddxPhone");
    jddxEmail = text(r, "jddxEmail");
    lxDanWei = text(r, "lxDanWei");
    lxRen = text(r, "lxRen");
    lxPhone = text(r, "lxPhone");
    lxEmail = text(r, "lxEmail");
    JieDaiRen = text(r, "JieDaiRen");
    jzDanWei = text(r, "jzDanWei");
    jzFuZeRen = text(r, "jzFuZeRen");
    Address = text(r, "Address");
    strMemo = text(r, "strMemo");
}

void TAgreeCustomer::LoadFromDataSet(const TDataSet *dataSet)
{
    if (dataSet && dataSet->Active())
        LoadFromRecord(dataSet->CurrentRecord());
}

bool AgreeCustomerExists(const TAgreeCustomer &customer)
{
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(AgreementCode) as Cnt from AgreementCustomer ")
                                     + QStringLiteral(" where AgreementCode = :AgreementCode "),
                                 TvlSqlParams().add(QStringLiteral("AgreementCode"), customer.AgreementCode))
        > 0;
}

// Runs as BeforePost, so the row read here holds the values about to be stored, and an exception
// stops the post. The checks go from cheap to costly: the two empty-text checks first, the
// database count last.
void ValidateAgreeCustomer(TDataSet &dataSet)
{
    TAgreeCustomer customer;
    customer.LoadFromDataSet(&dataSet);
    if (customer.AgreementCode.isEmpty())
        throw Exception(QStringLiteral("会员(协议)编号不能为空。"));
    if (customer.JDDX.isEmpty())
        throw Exception(QStringLiteral("会员(协议)客户名称不能为空。"));
    const bool inserting = dataSet.State() == TDataSetState::dsInsert;
    // An edit that keeps its code must skip the count, because the customer's own stored row would
    // be found. Changing only the phone of "A01" compares "A01" with "A01" and asks nothing;
    // changing the code to "A02" counts the "A02" rows and is refused if there is one.
    const bool renamed = dataSet.State() == TDataSetState::dsEdit
        && dataSet.OldRecord().value(QStringLiteral("AgreementCode")).toString().trimmed() != customer.AgreementCode;
    if ((inserting || renamed) && AgreeCustomerExists(customer))
        throw Exception(QStringLiteral("会员(协议)编号 %1 已经存在。").arg(customer.AgreementCode));
}

void DeleteAgreeRoomPrices(const QString &agreementCode)
{
    SqlFunc->ExecSql(QStringLiteral(" delete from AgreementRoomPrice  ") + QStringLiteral(" where AgreementCode = :AgreementCode "),
                     TvlSqlParams().add(QStringLiteral("AgreementCode"), agreementCode.trimmed()));
}

void SetAgreeCustomerCaptions(TDataSet &dataSet)
{
    // Captions raises for a field that does not exist, so a closed data set is left alone rather
    // than reported as an error.
    if (!dataSet.Active())
        return;
    // The temporary lives until the end of this statement, so the controls stay disabled through
    // the whole caption list and are enabled again right after it.
    TDisplaySetup(dataSet).Captions({{"AgreementCode", QStringLiteral("会员(协议)编号")},
                                     {"SalesMan", QStringLiteral("销售员")},
                                     {"JDDX", QStringLiteral("会员名称.协议单位")},
                                     {"jddxPhone", QStringLiteral("会员电话")},
                                     {"jddxEmail", QStringLiteral("会员Email ")},
                                     {"lxDanWei", QStringLiteral("联系单位")},
                                     {"Address", QStringLiteral("会员地址")},
                                     {"jzFuZeRen", QStringLiteral("负责人或结帐人")},
                                     {"jzDanWei", QStringLiteral("结帐单位(由谁付款)")},
                                     {"lxRen", QStringLiteral("联系人")},
                                     {"lxPhone", QStringLiteral("联系电话")},
                                     {"lxEmail", QStringLiteral("联系 Email")},
                                     {"JieDaiRen", QStringLiteral("总台接待人")},
                                     {"strMemo", QStringLiteral("备注")}});
}

void SetAgreeRoomPriceCaptions(TDataSet &dataSet)
{
    // As a named object the set-up lives to the end of the function, so the controls come back on
    // once, after the last step.
    TDisplaySetup s(dataSet);
    s.Hidden({"Id", "AgreementCode"});
    s.Width(30, {"RoomLevel"});
    s.Captions({{"RoomLevel", QStringLiteral("客房等级")}, {"FangJia", QStringLiteral("会员房价")}});
    s.Money({"FangJia"});
}

// ---------------------------------------------------------------------------------------------
// Room changes, payment styles, deposits

void TvlHfJiLu::LoadFromRecord(const QSqlRecord &r)
{
    RegNumber = column(r, "RegNumber").toInt();
    Tuandui_id = column(r, "Tuandui_id").toInt();
    OldRoom = text(r, "OldRoom");
    OldRentStyle = column(r, "OldRentStyle").toInt();
    OldRegTime = db::variantToDateTime(column(r, "OldRegTime"));
    // The old price is rounded to four decimals to drop floating-point noise: 128.00004 becomes
    // 1280000.4, rounds to 1280000 and gives 128.0. The other amounts are taken as the driver
    // delivers them.
    OldFangJia = records::toMoney(column(r, "OldFangJia"));
    ZhuSuTS = column(r, "ZhuSuTS").toDouble();
    ZhuSuFei = column(r, "ZhuSuFei").toDouble();
    DianHuaFei = column(r, "DianHuaFei").toDouble();
    HuanFangFei = column(r, "HuanFangFei").toDouble();
    NewRoom = text(r, "NewRoom");
    NewRegTime = db::variantToDateTime(column(r, "NewRegTime"));
    HuanFangMemo = text(r, "HuanFangMemo");
    CaoZuoYuan = text(r, "CaoZuoYuan");
}

void TvlHfJiLu::LoadFromDataSet(const TDataSet &dataSet)
{
    LoadFromRecord(dataSet.CurrentRecord());
}

void TJzStyle::LoadFromRecord(const QSqlRecord &r)
{
    JzStyle = text(r, "JzStyle");
    const QVariant flag = column(r, "BZeroYingBu");
    // Accepts a driver that returns a real boolean as well as one that returns a number, where any
    // value but 0 means true. NULL gives false, although a TJzStyle that was never loaded starts
    // with true.
    BZeroYingBu = flag.typeId() == QMetaType::Bool ? flag.toBool() : flag.toInt() != 0;
}

void TJzStyle::LoadFromDataSet(const TDataSet &dataSet)
{
    LoadFromRecord(dataSet.CurrentRecord());
}

void EnsureJzStyleTable()
{
    const QString table = QStringLiteral("JzStyle");
    // The test keeps an existing table, with the styles stored in it, away from RecreateTable.
    if (!dmConnect->TableExists(table))
        dmConnect->RecreateTable(table);
}

// Adds to the list without clearing it, so a caller that wants a fresh list passes an empty one.
// The table is ensured first because the select would fail without it.
void ListJzStyles(QList<TJzStyle> &styles)
{
    EnsureJzStyleTable();
    TDataSet local;
    // With a module present its shared "query" data set is borrowed: whatever it had open is
    // closed and its statement replaced, so no caller may still be reading from it. The local one
    // serves when there is no module.
    TDataSet &query = dmtolm ? *dmtolm->FindDataSet(QStringLiteral("query")) : local;
    query.Close();
    query.SetSql(QStringLiteral(" select * from JzStyle order by Id "));
    // Closes the query on the normal way out and when Open or a row's loading raises. It is
    // declared after local and therefore destroyed before it, so the reference is still valid in
    // the destructor.
    struct Closer {
        TDataSet &ds;
        ~Closer() { ds.Close(); }
    } closer{query};
    query.Open();
    // Record numbers count from 0 here: three rows are visited as 0, 1 and 2.
    for (int row = 0; row < query.RecordCount(); ++row) {
        query.SetRecNo(row);
        TJzStyle style;
        style.LoadFromDataSet(query);
        styles.append(style);
    }
}

// Without a database connection object the clock of this computer stands in for the server's, so a
// deposit record can be created before dmConnect exists.
TYaJinOption::TYaJinOption()
    : CaoZuoYuan(LoginUser().GetName()),
      RegTime(dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime())
{
}

// Copies only what identifies the stay and the guest. The amount, payment style, operator and time
// keep their values, so the order of filling those and calling this does not matter.
void TYaJinOption::AssignFromRoom(const TRoomOption &room)
{
    djlsh = room.djlsh;
    RoomNum = room.RoomNum;
    Tuandui_id = room.Tuandui_id;
    JDDX = room.JDDX;
    LvKeName = room.Guest.LvKeName;
}

// The bound number and the where clause are chosen by the same test on Tuandui_id and must stay in
// step. With Tuandui_id 0 and djlsh 57 the rows with djlsh = 57 are summed; with Tuandui_id 12
// those with Tuandui_id = 12, and djlsh plays no part.
double TYaJinOption::SumDeposits() const
{
    const QString sum = QStringLiteral(" select %1 as sumYaJin from YaJinJiLu ").arg(db::ExactMoneySumSql(QStringLiteral("YaJin")));
    const TvlSqlParams p = TvlSqlParams().add(QStringLiteral("n"), Tuandui_id <= 0 ? djlsh : Tuandui_id);
    return db::GetMoneySum(*SqlFunc, sum + (Tuandui_id <= 0 ? QStringLiteral(" where djlsh = :n ") : QStringLiteral(" where Tuandui_id = :n ")), &p)
        .value();
}

// ---------------------------------------------------------------------------------------------
// Expenses

int NextExpenseNumber()
{
    // Stored numbers 1, 2 and 5 give 6, so gaps are not filled. Nothing is reserved by reading the
    // maximum: two stations can get the same number until one of them has posted, which is the
    // case RetryExpenseNumber handles.
    return SqlFunc->GetScalarInt(QStringLiteral(" select max(djNum) from DanWeiZhiChu ")) + 1;
}

// Runs before every post of an expense. An edit therefore replaces operator and time with those of
// the last change but keeps djNum; an insert fetches the number anew each time, which the retry
// depends on.
void StampExpenseRow(TDataSet &dataSet)
{
    dataSet.FieldByName(QStringLiteral("djYuan"))->SetValue(LoginUser().GetName());
    dataSet.FieldByName(QStringLiteral("djTime"))->SetValue(dmConnect->GetServerDateTime().toStoredText());
    if (dataSet.State() == TDataSetState::dsInsert)
        dataSet.FieldByName(QStringLiteral("djNum"))->SetValue(NextExpenseNumber());
}

bool RetryExpenseNumber(TDataSet &dataSet, const std::exception &)
{
    // Static because it counts nesting, not calls: a repeated post that fails and comes back
    // through OnPostError enters this function again inside the first call. The nested calls see
    // 0, 1, 2, 3 and 4 and post again; the next one sees 5 and gives up.
    static int retries = 0;
    constexpr int maxRetries = 5;
    if (dataSet.State() != TDataSetState::dsInsert || retries >= maxRetries)
        return false;
    const QVariant number = dataSet.FieldByName(QStringLiteral("djNum"))->Value();
    // The failed row itself is not stored, so a count above 0 means another row already holds its
    // number. A count of 0 means the post failed for some other reason, which a new number would
    // not cure.
    if (number.isNull()
        || SqlFunc->GetScalarInt(QStringLiteral(" select count(*) from DanWeiZhiChu where djNum = :n "),
                                 TvlSqlParams().add(QStringLiteral("n"), number))
            == 0)
        return false;  // not a number taken meanwhile
    ++retries;
    // The destructor lowers the counter also when Post raises, so the next failing expense has its
    // full set of attempts again.
    struct Reset {
        ~Reset() { --retries; }
    } reset;
    return dataSet.Post();  // the stamping takes the next number
}

// ---------------------------------------------------------------------------------------------
// Display set-ups

void SetSalesRewardCaptions(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Captions({{"djlsh", QStringLiteral("销售记录|流水号")},
                {"RoomNum", QStringLiteral("销售记录|房间号")},
                {"Tuandui_id", QStringLiteral("销售记录|团队编号")},
                {"JDDX", QStringLiteral("销售记录|接待对象")},
                {"Rewarder", QStringLiteral("提成人员")},
                {"Reward", QStringLiteral("提成金额")},
                {"djTime", QStringLiteral("申请时间")},
                {"djYuan", QStringLiteral("登记")},
                {"RewardState", QStringLiteral("审核状态")},
                {"Auditer", QStringLiteral("审核")},
                {"AuditTime", QStringLiteral("审核时间")},
                {"strMemo", QStringLiteral("备注")}});
    s.Hidden({"Id"});
    s.Left({"djlsh", "Tuandui_id", "RewardState"});
    s.Money({"Reward"});
    s.Count({"djlsh", "Tuandui_id"});
    SetSalesRewardStateText(s.Field("RewardState"));
    s.DateTime({"djTime", "AuditTime"});
}

void SetAgreeRewardCaptions(TDataSet &dataSet)
{
    if (!dataSet.Active())
        return;
    TDisplaySetup s(dataSet);
    s.Captions({{"djlsh", QStringLiteral("流水号")},
                {"RoomNum", QStringLiteral("房间号")},
                {"Tuandui_id", QStringLiteral("入住团队编号")},
                {"JDDX", QStringLiteral("会员名称")},
                {"AgreementCode", QStringLiteral("会员编号或协议编号")},
                {"ReturnPoints", QStringLiteral("本次返点数")},
                {"AgreeReward", QStringLiteral("本次返点金额")},
                {"djTime", QStringLiteral("申请时间")},
                {"djYuan", QStringLiteral("申请登记")},
                {"AuditState", QStringLiteral("审核状态")}});
    // RewardStyle may be absent from the table, so both its caption here and its text handler
    // below use the optional variants. The columns in the other lists are required and raise when
    // missing.
    s.OptionalCaptions({{"RewardStyle", QStringLiteral("返点方式")}});
    s.Captions({{"Auditer", QStringLiteral("审核")},
                {"AuditTime", QStringLiteral("审核时间")},
                {"strMemo", QStringLiteral("备注")}});
    s.Left({"Tuandui_id", "AuditState"});
    s.Hidden({"djlsh", "RoomNum", "Tuandui_id", "JDDX"});
    s.Money({"AgreeReward"});
    s.Count({"djlsh", "Tuandui_id", "ReturnPoints"});
    s.DateTime({"djTime", "AuditTime"});
    SetRebateStateText(s.Field("AuditState"));
    if (TField *style = s.OptionalField("RewardStyle"))
        SetRebateStyleText(*style);
}

void SetPaymentCaptions(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Captions({{"djlsh", QStringLiteral("流水号")},
                {"RoomNum", QStringLiteral("房间号")},
                {"LvKeName", QStringLiteral("旅客姓名")},
                {"JDDX", QStringLiteral("接待对象")},
                {"FuKuanTime", QStringLiteral("付款时间")},
                {"FuKuanStyle", QStringLiteral("付款方式")},
                {"FuKuanMoney", QStringLiteral("付款金额")},
                {"FuKuanRen", QStringLiteral("付款人")},
                {"DengJiTime", QStringLiteral("登记时间")},
                {"CaoZuoYuan", QStringLiteral("登记员")}});
    s.Money({"FuKuanMoney"});
    s.Left({"djlsh"});
    // Written without the underscore, unlike Tuandui_id in the reward tables. The name has to
    // match the payment table's column exactly, since Hidden raises for an unknown field.
    s.Hidden({"TuanduiId"});
}

void SetExpenseCaptions(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Captions({{"djNum", QStringLiteral("登记序号")},
                {"BuMenName", QStringLiteral("部门名称")},
                {"Invoicekind", QStringLiteral("凭证种类")},
                {"InvoiceNum", QStringLiteral("凭证号码")},
                {"PayItemName", QStringLiteral("支出项目")},
                {"PayTime", QStringLiteral("支付日期")},
                {"PayOutMoney", QStringLiteral("支付金额")},
                {"Company", QStringLiteral("收款单位")},
                {"Payee", QStringLiteral("收款人")},
                {"ExecuteBy", QStringLiteral("经办人")},
                {"PermitBy", QStringLiteral("批准人")},
                {"djTime", QStringLiteral("登记时间")},
                {"djYuan", QStringLiteral("登记员")},
                {"StrMemo", QStringLiteral("备注")}});
    s.Hidden({"Id", "StrMemo"});
    s.Money({"PayOutMoney"});
    s.Left({"djNum"});
    s.Width(15, {"BuMenName", "Invoicekind", "InvoiceNum", "PayOutMoney"});
    s.Width(20, {"PayItemName", "Company", "djTime"});
    s.Width(10, {"PayTime", "Payee", "ExecuteBy", "PermitBy", "djYuan"});
}

void SetMoneyHandOverCaptions(TDataSet &dataSet)
{
    TDisplaySetup s(dataSet);
    s.Captions({{"HandOverMoney", QStringLiteral("移交金额")},
                {"MoneyKind", QStringLiteral("币种")},
                {"HandOverPerson", QStringLiteral("移交人")},
                {"HandOverTime", QStringLiteral("移交时间")},
                {"TakeOverPerson", QStringLiteral("接管人")},
                {"strMemo", QStringLiteral("备注")}});
    s.Money({"HandOverMoney"});
}

// ---------------------------------------------------------------------------------------------
// Wiring

namespace {

// The prices follow the current customer.
void followCustomer(TDataSet &customers, TDataSet &prices)
{
    // Closed or empty customers have no row to read, so the code becomes empty instead of touching
    // a field.
    const QString code = customers.Active() && !customers.IsEmpty()
        ? customers.FieldByName(QStringLiteral("AgreementCode"))->AsString().trimmed()
        : QString();
    const TvlSqlParam *param = prices.Params().find(QStringLiteral("AgreementCode"));
    // The bound parameter tells which customer the open prices belong to. Posting a changed phone
    // number of "A01" finds "A01" still bound and leaves the price rows and their position alone;
    // scrolling on to "A02" falls through to the reopening.
    if (param && param->value().toString() == code)
        return;
    prices.Close();
    prices.Open();  // BeforeOpen binds the current code
}

} // namespace

// The handlers keep plain pointers to the module's data sets, so those must live as long as the
// events can fire. Every name looked up here must exist in the module, as the results are used
// directly.
void InstallMoneyEvents(Tdmtolm &module)
{
    auto set = [&module](const char *name) { return module.FindDataSet(QLatin1String(name)); };
    TDataSet *customers = set("tbAgreementCustomer");
    TDataSet *prices = set("tbAgreeRoomPrice");
    auto query = [](TDataSet *ds, const char *sql, const char *table) {
        ds->SetSql(QLatin1String(sql));
        ds->SetUpdateTableName(QLatin1String(table));
    };
    query(prices, "select * from AgreementRoomPrice where AgreementCode=:AgreementCode order by Id", "AgreementRoomPrice");
    query(set("adoMoneyHandOver"), "select * from MoneyHandOver order by HandOverTime", "MoneyHandOver");
    query(set("adoDanWeiZhiChu"), "select * from DanWeiZhiChu order by djNum", "DanWeiZhiChu");
    query(set("adoAgreeReward"), "select * from AgreeReward order by djTime", "AgreeReward");

    customers->AfterOpen = SetAgreeCustomerCaptions;
    customers->BeforePost = ValidateAgreeCustomer;
    customers->BeforeClose = postPending;
    // The prices go only once the customer row is gone: a refused delete keeps both.
    auto deleting = std::make_shared<QString>();
    // The code is noted while the row can still be read, because in AfterDelete the current row is
    // already another one. Both handlers share the string through the shared_ptr, which outlives
    // this function.
    customers->BeforeDelete = [deleting](TDataSet &ds) {
        TAgreeCustomer customer;
        customer.LoadFromDataSet(&ds);
        *deleting = customer.AgreementCode;
    };
    // Prices that are not open stay closed, so browsing the customers costs no price query unless
    // the prices are in use.
    auto follow = [customers, prices](TDataSet &) {
        if (prices->Active())
            followCustomer(*customers, *prices);
    };
    customers->AfterScroll = follow;
    customers->AfterPost = follow;
    customers->AfterDelete = [deleting, follow](TDataSet &ds) {
        // Taking the code out also empties the shared string, so one deletion is used once. A code
        // left over from a refused delete does no harm, since the next BeforeDelete overwrites it.
        const QString code = std::exchange(*deleting, QString());
        if (!code.isEmpty())
            DeleteAgreeRoomPrices(code);
        // Comes after the price rows are deleted, so the prices are then loaded for the customer
        // that is now current.
        follow(ds);
    };
    customers->AfterClose = [prices](TDataSet &) { prices->Close(); };

    prices->AfterOpen = SetAgreeRoomPriceCaptions;
    prices->BeforeClose = postPending;
    prices->BeforeOpen = [customers](TDataSet &ds) {
        const bool current = customers->Active() && !customers->IsEmpty();
        // Rebuilt at each opening, so exactly one AgreementCode parameter exists, and it is the
        // one followCustomer later compares with.
        ds.Params().Clear();
        ds.Params().CreateParam(TvlSqlParam::ftString, QStringLiteral("AgreementCode"))
            ->setAsString(current ? customers->FieldByName(QStringLiteral("AgreementCode"))->AsString().trimmed() : QString());
    };
    auto guard = [customers](TDataSet &) {
        // A price row needs a stored customer, so a pending customer row is posted first. If
        // ValidateAgreeCustomer refuses it, the exception also stops the price edit. A successful
        // post fires AfterPost, which moves the prices to a new code before the insert or edit
        // begins.
        if (editing(*customers))
            customers->Post();
        if (IsDataSetEmpty(customers))
            throw Exception(QStringLiteral("请先设置会员.协议客户"));
    };
    prices->BeforeInsert = guard;
    prices->BeforeEdit = guard;
    // The price display hides AgreementCode, so the user cannot fill it in; without this the new
    // row would belong to no customer. The guard on BeforeInsert has already made sure that there
    // is a current customer.
    prices->OnNewRecord = [customers](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("AgreementCode"))
            ->SetValue(customers->FieldByName(QStringLiteral("AgreementCode"))->AsString().trimmed());
    };

    set("tbFuKuanJiLu")->AfterOpen = SetPaymentCaptions;
    set("tbFuKuanJiLu")->BeforeClose = postPending;
    set("tbRewardJiLu")->AfterOpen = SetSalesRewardCaptions;
    set("adoAgreeReward")->AfterOpen = SetAgreeRewardCaptions;
    set("adoMoneyHandOver")->AfterOpen = SetMoneyHandOverCaptions;
    TDataSet *expenses = set("adoDanWeiZhiChu");
    expenses->AfterOpen = SetExpenseCaptions;
    // These two work as a pair: RetryExpenseNumber assigns no number itself but relies on this
    // handler running again within its repeated Post.
    expenses->BeforePost = StampExpenseRow;
    expenses->OnPostError = RetryExpenseNumber;
}

} // namespace wdorn
