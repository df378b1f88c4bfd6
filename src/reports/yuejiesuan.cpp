#include "reports/yuejiesuan.h"

#include "admin/loginuser.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "reports/callrecordquery.h"
#include "reports/mianfeijuxiang.h"

#include <QDate>
#include <QMutex>
#include <QSet>

namespace wdorn {

namespace {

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
    required(r, f);
    return RowDateTime(r, f);
}

// Money as both dialects store it: exact decimal of four places, halves away from zero.
double money(double v)
{
    return RoundMoney(v, 4);
}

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

QMutex g_settleLock;
QMutex g_keyLock;
QSet<QString> g_keyedDatabases;

} // namespace

TYueJieSuan::TYueJieSuan() = default;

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
    if (r.indexOf(QStringLiteral("BShiHua")) >= 0)
        BShiHua = reqInt(r, QStringLiteral("BShiHua")) != 0;
    Operator = reqText(r, QStringLiteral("Operator"));
}

void TYueJieSuan::SettlementPeriod(int year, int month, int ri, VlDateTime &from, VlDateTime &to)
{
    auto date = [ri](int y, int m) {
        const QString text = QStringLiteral("%1-%2-%3 00:00:00").arg(y).arg(m).arg(ri);
        const VlDateTime dt = VlDateTime::fromDate(y, m, ri);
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

bool TYueJieSuan::SettleMonth(int year, int month, const TPhoneUser &user)
{
    Nian = year;
    Yue = month;
    PhoneNum = user.PhoneNum;
    UserName = user.UserName;
    Dept = user.Dept;
    AgreeNum = user.AgreeNum;
    const TYueTongJiRule &rule = user.Rule;
    YueZuJin = money(rule.YueZuJin);
    YueBuZhu = money(rule.YueBuZhu);
    Ri = rule.Ri;
    BLeftBuZhuToZero = rule.BLeftBuZhuToZero;
    BGuoLvJuXiang = rule.BGuoLvJuXiang;
    BShiHua = rule.BShiHua;
    if (Ri == 0)
        throw ReportsError(QStringLiteral("没有设置电话: %1 的月统计结算日。").arg(PhoneNum));
    SettlementPeriod(year, month, Ri, QSSJ, ZZSJ);
    if (rule.InitDateTime.isEmpty())
        throw ReportsError(QStringLiteral("没有设置电话: %1 的月统计初始时间。").arg(PhoneNum));
    if (rule.InitDateTime > ZZSJ)
        ZZSJ = rule.InitDateTime;
    if (QSSJ < rule.InitDateTime)
        QSSJ = rule.InitDateTime;

    option.WhereText.clear();
    option.WhereParams.Clear();
    if (BGuoLvJuXiang)
        option.WhereText = BuildFreeJuXiangFilter(option.WhereParams);
    option.PhoneNum = PhoneNum;
    option.Account.clear();
    option.time1 = QSSJ;
    option.time2 = ZZSJ;
    option.bguoji = option.bguonei = option.bbendi = option.bip = true;
    option.bshihua = BShiHua;
    option.bNeiXian = option.bComing = option.bWake = option.bZhangHao = false;
    option.SumAllKinds(shfPhoneNum);
    gjCS = option.KindSums[0].Count;
    gnCS = option.KindSums[1].Count;
    bdCS = option.KindSums[2].Count;
    ipCS = option.KindSums[3].Count;
    ptCS = option.KindSums[4].Count;
    gjMoney = money(option.KindSums[0].Money);
    gnMoney = money(option.KindSums[1].Money);
    bdMoney = money(option.KindSums[2].Money);
    ipMoney = money(option.KindSums[3].Money);
    ptMoney = money(option.KindSums[4].Money);
    sumMoney = money(option.TotalSum.Money);

    TvlSqlParams prev;
    prev.add(QStringLiteral("PhoneNum"), PhoneNum.trimmed())
        .add(QStringLiteral("Nian"), month == 1 ? year - 1 : year)
        .add(QStringLiteral("Yue"), month == 1 ? 12 : month - 1);
    LastLeftBuZhu = 0;
    {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select LeftBuZhu from yuejiesuan  where PhoneNum = :PhoneNum and "
                                                        " Nian = :Nian and Yue=:Yue"),
                                         prev);
        if (q.next() && !q.value(0).isNull())
            LastLeftBuZhu = money(q.value(0).toDouble());
    }
    YingJiaoHuaFei = money(((sumMoney + YueZuJin) - LastLeftBuZhu) - YueBuZhu);
    if (YingJiaoHuaFei < 0)
        YingJiaoHuaFei = 0;
    LeftBuZhu = money(((LastLeftBuZhu + YueBuZhu) - sumMoney) - YueZuJin);
    if (LeftBuZhu < 0 || BLeftBuZhuToZero)
        LeftBuZhu = 0;
    Operator = LoginUser().GetName();
    SaveRow();
    return true;
}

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
        EnsureYueJieSuanKey();
        SqlTransaction trans(*SqlFunc);
        TvlSqlParams key;
        key.add(QStringLiteral("Nian"), Nian).add(QStringLiteral("Yue"), Yue).add(QStringLiteral("PhoneNum"), PhoneNum.trimmed());
        const int n = SqlFunc->GetScalarInt(
            QStringLiteral("select count(*) from YueJieSuan where Nian = :Nian and Yue = :Yue and PhoneNum = :PhoneNum"), key);
        if (n > 0)
            UpdateRow();
        else
            InsertRow();
        trans.commit();
    } catch (const std::exception &e) {
        throw ReportsError(QStringLiteral("追加或修改月结算记录. \r\n") + ExceptionMessage(e));
    }
}

void TYueJieSuan::InsertRow()
{
    QStringList names, values;
    for (const QString &c : kColumns) {
        names << c;
        values << u':' + c;
    }
    SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (%1) values (%2)").arg(names.join(u','), values.join(u',')),
                     rowParams(*this, true));
}

void TYueJieSuan::UpdateRow()
{
    QStringList sets;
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
    QMutexLocker lock(&g_settleLock);
    shared.SettleMonth(year, month, user);
}

void SettleUsersMonth(const QList<TPhoneUser> &users, int year, int month)
{
    // One commit per batch instead of one per user: on a database server each commit waits for
    // its log to reach the disk.
    constexpr int kBatch = 500;
    EnsureYueJieSuanKey();
    for (qsizetype from = 0; from < users.size(); from += kBatch) {
        SqlTransaction trans(*SqlFunc);
        for (qsizetype i = from; i < std::min(users.size(), from + kBatch); ++i)
            SettlePhoneMonth(users.at(i), year, month);
        trans.commit();
    }
}

void EnsureYueJieSuanKey()
{
    const QString database = SqlFunc->Database().connectionName() + u'|' + SqlFunc->Database().databaseName();
    QMutexLocker lock(&g_keyLock);
    if (g_keyedDatabases.contains(database))
        return;
    // The table's index script folds the duplicates and makes the key; start-up runs it too.
    SqlTransaction trans(*SqlFunc);
    dmConnect->RunIndexScripts(QStringLiteral("YueJieSuan"));
    trans.commit();
    g_keyedDatabases.insert(database);
}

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

bool RunYueJieSuanQuery(TDHCXOption &option, TTmpTableMgr &tables, int year, int month, const TQueryCondition &c)
{
    if (option.SortField.isEmpty())
        option.SortField = QStringLiteral("PhoneNum");
    TYueJieSuan probe;
    probe.Nian = year;
    probe.Yue = month;
    if (!probe.HasMonthRows())
        return false;
    TvlSqlParams params;
    const QString condition = BuildFieldCondition(c, params, QStringLiteral("\"的含义是不需要查询。"));
    if (tables.Count() > 0)
        tables.DropAll();
    option.TmpTableName = tables.CreateTmpTable(QStringLiteral("YueJieSuan"));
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

QString YueJieSuanDescription(const TQueryCondition &c, const QString &yearText, const QString &monthText,
                              const TYueJieSuan &row)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    return c.fieldCaption + c.symbolCaption + c.value + QStringLiteral("   ") + QStringLiteral("查询月份:") + yearText +
           QStringLiteral("年") + monthText + QStringLiteral("月    ") + QStringLiteral("结算日:") + QString::number(row.Ri) +
           QStringLiteral("\r\n\r\n起止时间: 从 ") + row.QSSJ.toString(dateFormat) + QStringLiteral(" 00:00:00 至 ") +
           row.ZZSJ.toString(dateFormat) + QStringLiteral(" 00:00:00");
}

TPhoneYaJinJiLu::TPhoneYaJinJiLu()
    : djYuan(LoginUser().GetName()), djTime(dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime())
{
}

QList<QPair<QString, QString>> TPhoneYaJinJiLu::FieldCaptions()
{
    return {{QStringLiteral("PhoneNum"), QStringLiteral("电话号码")}, {QStringLiteral("UserName"), QStringLiteral("用户名称")},
            {QStringLiteral("YaJin"), QStringLiteral("押金")},        {QStringLiteral("PayStyle"), QStringLiteral("支付方式")},
            {QStringLiteral("djYuan"), QStringLiteral("登记员")},     {QStringLiteral("djTime"), QStringLiteral("登记时间")}};
}

} // namespace wdorn
