/*
 * Turns a report option (the call kinds switched on, a search key, a period and an extra filter)
 * into sums and copied rows from the call tables, one table per kind. The kind's index ties the
 * parts together: the same number picks the table, the flag and the sum. For a statistics row the
 * key, period and filter are set first, then the kinds are summed, the sums copied into a row and
 * the row saved; a row filled before summing would carry the sums of the previous key. WhereText
 * and WhereParams belong together, since the text holds the placeholders and the list their
 * values.
 */
#include "reports/dhcxoption.h"

#include "billing/huadan.h"
#include "db/dataset.h"
#include "db/connectionprovider.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "platform/messagebox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace wdorn {

TvlDhcxOptMgr DhcxOptMgr;

namespace {
bool g_dhcxOptionLoaded = false;

// Shows nothing when no message box service is installed, so callers must not rely on the user
// having seen the text.
void warnTopMost(const QString &text)
{
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("提示"), text, MessageBoxes::Ok, MessageBoxes::Ok);
}
} // namespace

// An entry's position must equal its number and match the order in KindFlag, because loops here
// use one index for the entry, the flag and KindSums. The second text is also the flag's column
// name in DHCXOption, and the third the call table that is queried. The array is built once, on
// the first call.
const std::array<TCallKind, kCallKindCount> &CallKinds()
{
    static const std::array<TCallKind, kCallKindCount> kinds{{
        {0, QStringLiteral("bguoji"), QStringLiteral("gjhd"), QStringLiteral("国际长途电话"),
         QStringLiteral("正在查询国际长途，请稍后..."), QStringLiteral("国际长途√ ")},
        {1, QStringLiteral("bguonei"), QStringLiteral("gnhd"), QStringLiteral("国内长途电话"),
         QStringLiteral("正在查询国内长途，请稍后..."), QStringLiteral("国内长途√ ")},
        {2, QStringLiteral("bbendi"), QStringLiteral("teshuhuadan"), QStringLiteral("本地网电话（信息台、郊话等）"),
         QStringLiteral("正在查询本地网，请稍后..."), QStringLiteral("本地网电话√ ")},
        {3, QStringLiteral("bip"), QStringLiteral("iphd"), QStringLiteral("IP电话（双重收费电话）"),
         QStringLiteral("正在查询IP电话，请稍后..."), QStringLiteral("IP电话√ ")},
        {4, QStringLiteral("bshihua"), QStringLiteral("pthd"), QStringLiteral("普通市话"),
         QStringLiteral("正在查询普通市话，请稍后..."), QStringLiteral("普通市话√ ")},
        {5, QStringLiteral("bNeiXian"), QStringLiteral("nxhd"), QStringLiteral("内线话单"),
         QStringLiteral("正在查询内线话单，请稍后..."), QStringLiteral("内线话单√ ")},
        {6, QStringLiteral("bComing"), QStringLiteral("Cominghd"), QStringLiteral("外部来话"),
         QStringLiteral("正在查询外部来话话单，请稍后..."), QStringLiteral("外部来话√ ")},
        {7, QStringLiteral("bWake"), QStringLiteral("Wakehd"), QStringLiteral("叫醒记录"),
         QStringLiteral("正在查询叫醒话单，请稍后..."), QStringLiteral("叫醒话单√ ")},
    }};
    return kinds;
}

TDHCXOption::TDHCXOption()
{
    SetDefaults();
}

// Gives a reference, so callers can switch a kind as well as test it: KindFlag(3) is bip. The
// order of the pointers must follow CallKinds. An index outside 0 to kCallKindCount - 1 raises
// ReportsError before the array is touched.
bool &TDHCXOption::KindFlag(int index)
{
    bool *flags[] = {&bguoji, &bguonei, &bbendi, &bip, &bshihua, &bNeiXian, &bComing, &bWake};
    if (index < 0 || index >= kCallKindCount)
        throw ReportsError(QStringLiteral("call kind %1 out of range").arg(index));
    return *flags[index];
}

bool TDHCXOption::KindFlag(int index) const
{
    // The cast only reuses the range check and the table above; the flag is returned by value, so
    // a const option can't be changed through it.
    return const_cast<TDHCXOption *>(this)->KindFlag(index);
}

// Switches on kinds 0 to 4 and switches off 5 to 7. The period, the filter text with its values
// and the other keys (UserName, Dept, AgreeNum, AccountUser) are left as they are, so someone
// reusing an option has to reset those separately.
void TDHCXOption::SetDefaults()
{
    bZhangHao = false;
    bguoji = bguonei = bbendi = bip = bshihua = true;
    bNeiXian = bComing = bWake = false;
    bJuXiangFilter = false;
    ShiHuaFreeLimit = 0;
    PhoneNum.clear();
    Account.clear();
}

void TDHCXOption::ReadFromDataSet(const QSqlRecord &record)
{
    // A missing column and a null both read as off, so a table that lacks one of the flag columns
    // still loads.
    auto flag = [&](const QString &name) {
        const int i = record.indexOf(name);
        return i >= 0 && !record.isNull(i) && record.value(i).toInt() != 0;
    };
    for (int k = 0; k < kCallKindCount; ++k)
        KindFlag(k) = flag(CallKinds()[k].flag);
    bJuXiangFilter = flag(QStringLiteral("bJuXiangFilter"));
    bZhangHao = flag(QStringLiteral("bZhangHao"));
    const int l = record.indexOf(QStringLiteral("ShiHuaFreeLimit"));
    ShiHuaFreeLimit = l >= 0 && !record.isNull(l) ? record.value(l).toDouble() : 0;
}

// Only the first row counts. With no row an empty record is read, which finds no column and so
// turns every kind off and sets the free limit to 0; the values from SetDefaults don't survive the
// load.
void TDHCXOption::LoadFromDB()
{
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from DHCXOption "));
    if (q.next())
        ReadFromDataSet(q.record());
    else
        ReadFromDataSet(QSqlRecord());
}

// Builds the sum statement for one call table; style is the index into the conditions below. Style
// 4 on gjhd gives "... from gjhd where Dept = :Dept and startDateTime between ...". WhereText is
// appended after a finished condition, so it must be empty or go on with " and".
QString TDHCXOption::SumByKeySql(const QString &table, int style) const
{
    static const QString conditions[] = {
        QStringLiteral(" where PhoneNum = :PhoneNum and startDateTime between :time1 and :time2  and BAccount = :BAccount "),
        QStringLiteral(" where Account=:Account And BAccount=:BAccount  And startDateTime between :time1 and :time2 "),
        QStringLiteral(" where AccountUser=:AccountUser And BAccount=:BAccount  and startDateTime between :time1 and :time2 "),
        QStringLiteral(" where UserName=:UserName and startDateTime between :time1 and :time2  and BAccount=:BAccount "),
        QStringLiteral(" where Dept = :Dept and startDateTime between :time1 and :time2  and BAccount = :BAccount "),
        QStringLiteral(" where AgreeNum=:AgreeNum and startDateTime between :time1 and :time2  and BAccount=:BAccount "),
    };
    // Checked before the array is indexed; a new style needs a new condition and a higher limit
    // here.
    if (style < 0 || style > 5)
        throw ReportsError(QStringLiteral(" SumHuaFeiStyle in TDHCXOption is not assigned."));
    // There is no grouping, so the aggregates give a single row even when no call matches; the
    // count is then 0.
    return QStringLiteral("select distinct ") + db::ExactMoneySumSql(QStringLiteral("callMoney")) +
           QStringLiteral(" as sumhf,count(*) as  cs from ") + table + conditions[style] +
           WhereText;
}

// Sums one call table for the key that style selects. An empty table name, or an empty PhoneNum or
// Account where that is the key, warns and returns a zero sum without a query; the other keys are
// not checked and are searched for even when empty.
TKindSum TDHCXOption::SumByKey(const QString &table, int style)
{
    TKindSum result;
    if (table.isEmpty()) {
        warnTopMost(QStringLiteral("话单表名不能为空"));
        return result;
    }
    if (style == shfPhoneNum && PhoneNum.isEmpty()) {
        warnTopMost(QStringLiteral("电话号码不能为空"));
        return result;
    }
    if (style == shfAccount && Account.isEmpty()) {
        warnTopMost(QStringLiteral("电话帐号不能为空"));
        return result;
    }
    const QString sql = SumByKeySql(table, style);
    // The names are taken from the finished statement, WhereText included, so that just the keys
    // it mentions are bound. Style 1 names Account, BAccount, time1 and time2, so PhoneNum and
    // Dept are not added unless the filter mentions them.
    const QStringList names = ParseSqlParams(sql).names;
    TvlSqlParams params;
    const std::pair<const char *, const QString *> keys[] = {{"PhoneNum", &PhoneNum}, {"UserName", &UserName},
                                                             {"Dept", &Dept},         {"AgreeNum", &AgreeNum},
                                                             {"Account", &Account},   {"AccountUser", &AccountUser}};
    for (const auto &[name, value] : keys)
        if (names.contains(QLatin1String(name), Qt::CaseInsensitive))
            params.add(QLatin1String(name), *value);
    if (names.contains(QLatin1String("BAccount"), Qt::CaseInsensitive))
        params.add(QStringLiteral("BAccount"), bZhangHao);
    // The period needs no such test, as all six conditions use time1 and time2.
    params.add(QStringLiteral("time1"), time1);
    params.add(QStringLiteral("time2"), time2);
    for (const TvlSqlParam &p : WhereParams.items())
        params.add(p.name(), p.value());
    QSqlQuery q = SqlFunc->OpenQuery(sql, params);
    if (q.next()) {
        result.Count = q.value(QStringLiteral("cs")).toInt();
        // The amount is passed on in micros, unrounded; rounding waits until a statistics row is
        // saved, so that adding the kinds doesn't add up rounding differences.
        result.SetMicros(db::MoneySumValue(q.value(QStringLiteral("sumhf"))).micros());
    }
    return result;
}

TKindSum TDHCXOption::SumAllKinds(int style)
{
    // All sums are cleared first, so a kind that is off reads as zero afterwards and not as the
    // result of an earlier key.
    for (TKindSum &k : KindSums)
        k.Clear();
    TotalSum.Clear();
    for (int k = 0; k < kCallKindCount; ++k) {
        if (!KindFlag(k))
            continue;
        KindSums[k] = SumByKey(CallKinds()[k].table, style);
        TotalSum.Add(KindSums[k]);
    }
    return TotalSum;
}

void TDHCXOption::InsertKindRecords(const QString &callTable, const QString &tmpTable)
{
    InsertKindRecords(callTable, tmpTable, time1, time2, false);
}

// Copies the matching calls into the result table and returns the number of rows the database
// reports. WhereText follows the table name directly here, so unlike in SumByKeySql it must bring
// its own "where".
int TDHCXOption::InsertKindRecords(const QString &callTable, const QString &tmpTable, const VlDateTime &from,
                                   const VlDateTime &before, bool bounded)
{
    // The same column list serves the insert and the select, so the call table must have every
    // column of the result table. Because of the distinct, calls equal in all these columns arrive
    // as one row.
    const QString columns = dmConnect->GetFieldList(tmpTable);
    QString sql = QStringLiteral(" insert into %1 ( %2 )").arg(tmpTable, columns) +
                  QStringLiteral(" select distinct %1 from %2 ").arg(columns, callTable) +
                  QStringLiteral(" %1 ").arg(WhereText);
    TvlSqlParams params;
    params.add(QStringLiteral("time1"), from);
    params.add(QStringLiteral("time2"), time2);
    // The upper limit is exclusive: a call starting exactly at before is left out, so a following
    // run that starts there can take it without copying it twice. The text is joined with "and",
    // so an "or" in WhereText needs brackets around it to be limited as a whole.
    if (bounded) {
        sql += QStringLiteral(" and startDateTime < :ChunkEnd ");
        params.add(QStringLiteral("ChunkEnd"), before);
    }
    if (sql.contains(QLatin1String(":BAccount"), Qt::CaseInsensitive))
        params.add(QStringLiteral("BAccount"), bZhangHao);
    for (const TvlSqlParam &p : WhereParams.items())
        params.add(p.name(), p.value());
    return SqlFunc->OpenQuery(sql, params).numRowsAffected();
}

// The manager keeps ownership and hands out the same object on each call until Release; callers
// must not delete the pointer or hold it beyond that.
TDHCXOption *TvlDhcxOptMgr::GetOption()
{
    if (!m_option)
        m_option = std::make_unique<TDHCXOption>();
    if (!g_dhcxOptionLoaded) {
        m_option->LoadFromDB();
        g_dhcxOptionLoaded = true;
    }
    return m_option.get();
}

void TvlDhcxOptMgr::Release()
{
    m_option.reset();
}

// Takes the sums as SumAllKinds left them. The row has columns for kinds 0 to 4 only, while
// TotalSum covers every kind that was on, so sumMoney equals the five amounts only if kinds 5 to 7
// were off or cost nothing.
void FillHdTongJi(THdTongJi &row, const TDHCXOption &o)
{
    row.PhoneNum = o.PhoneNum;
    row.UserName = o.UserName;
    row.Dept = o.Dept;
    row.Account = o.Account;
    row.AccountUser = o.AccountUser;
    row.AgreeNum = o.AgreeNum;
    row.QSSJ = o.time1;
    row.ZZSJ = o.time2;
    row.gjCS = o.KindSums[0].Count;
    row.gnCS = o.KindSums[1].Count;
    row.bdCS = o.KindSums[2].Count;
    row.ipCS = o.KindSums[3].Count;
    row.ptCS = o.KindSums[4].Count;
    row.gjMoney = o.KindSums[0].Money;
    row.gnMoney = o.KindSums[1].Money;
    row.bdMoney = o.KindSums[2].Money;
    row.ipMoney = o.KindSums[3].Money;
    row.ptMoney = o.KindSums[4].Money;
    row.sumMoney = o.TotalSum.Money;
}

// Texts except PhoneNum are trimmed and amounts rounded here, so the row itself keeps the raw
// values.
void SaveHdTongJi(const THdTongJi &r, const QString &table, TvlSqlFunc &sql)
{
    TvlSqlParams p;
    p.add(QStringLiteral("PhoneNum"), r.PhoneNum)
        .add(QStringLiteral("UserName"), r.UserName.trimmed())
        .add(QStringLiteral("Dept"), r.Dept.trimmed())
        .add(QStringLiteral("Account"), r.Account.trimmed())
        .add(QStringLiteral("AccountUser"), r.AccountUser.trimmed())
        .add(QStringLiteral("AgreeNum"), r.AgreeNum.trimmed())
        .add(QStringLiteral("QSSJ"), r.QSSJ)
        .add(QStringLiteral("ZZSJ"), r.ZZSJ)
        .add(QStringLiteral("gjCS"), r.gjCS)
        .add(QStringLiteral("gnCS"), r.gnCS)
        .add(QStringLiteral("bdCS"), r.bdCS)
        .add(QStringLiteral("ipCS"), r.ipCS)
        .add(QStringLiteral("ptCS"), r.ptCS)
        .add(QStringLiteral("gjMoney"), RoundMoney(r.gjMoney))
        .add(QStringLiteral("gnMoney"), RoundMoney(r.gnMoney))
        .add(QStringLiteral("bdMoney"), RoundMoney(r.bdMoney))
        .add(QStringLiteral("ipMoney"), RoundMoney(r.ipMoney))
        .add(QStringLiteral("ptMoney"), RoundMoney(r.ptMoney))
        .add(QStringLiteral("sumMoney"), RoundMoney(r.sumMoney));
    // Columns and placeholders come from the same list and can't drift apart: PhoneNum and
    // UserName would give "(PhoneNum,UserName) values (:PhoneNum,:UserName)".
    QStringList names;
    for (const TvlSqlParam &x : p.items())
        names.append(x.name());
    sql.ExecSql(QStringLiteral("insert into %1 (%2) values (:%3)")
                    .arg(table, names.join(QLatin1Char(',')), names.join(QStringLiteral(",:"))),
                p);
}

namespace {
// A date-time as a JSON value: its stored text, null when empty (as a bound empty date-time).
QJsonValue storedOrNull(const VlDateTime &t)
{
    return t.isEmpty() ? QJsonValue() : QJsonValue(t.toStoredText());
}
} // namespace

// Writes all rows with one statement and one bound value instead of one insert per row; an empty
// list runs no statement.
void SaveHdTongJiRows(const QList<THdTongJi> &rows, const QString &table, TvlSqlFunc &sql)
{
    if (rows.isEmpty())
        return;
    // The names, the types and the values of each row below are matched by position, 19 of each. A
    // new column must go into all three at the same place, and into SaveHdTongJi too.
    static const QStringList names{"PhoneNum", "UserName", "Dept", "Account", "AccountUser", "AgreeNum", "QSSJ",
                                   "ZZSJ", "gjCS", "gnCS", "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney",
                                   "bdMoney", "ipMoney", "ptMoney", "sumMoney"};
    static const QStringList types{"text", "text", "text", "text", "text", "text", "timestamp",
                                   "timestamp", "integer", "integer", "integer", "integer", "integer", "real",
                                   "real", "real", "real", "real", "real"};
    // The same values SaveHdTongJi binds, as one JSON array of rows.
    QJsonArray all;
    for (const THdTongJi &r : rows) {
        const QJsonArray row{r.PhoneNum, r.UserName.trimmed(), r.Dept.trimmed(), r.Account.trimmed(),
                             r.AccountUser.trimmed(), r.AgreeNum.trimmed(), storedOrNull(r.QSSJ),
                             storedOrNull(r.ZZSJ), r.gjCS, r.gnCS, r.bdCS, r.ipCS, r.ptCS,
                             RoundMoney(r.gjMoney), RoundMoney(r.gnMoney), RoundMoney(r.bdMoney),
                             RoundMoney(r.ipMoney), RoundMoney(r.ptMoney), RoundMoney(r.sumMoney)};
        all.append(row);
    }
    const QString json = QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
    sql.ExecSql(QStringLiteral("insert into %1 (%2) ").arg(table, names.join(QLatin1Char(','))) +
                    db::ConnectionProvider::dialect().jsonRowsSelect(QStringLiteral("HdRows"), types),
                TvlSqlParams().add(QStringLiteral("HdRows"), json));
}

// Columns the data set doesn't have are skipped. The format follows from the end of the name, with
// case: gjMoney is shown as currency, gjCS as a narrow whole number, and Dept gets just its label.
void SetHdTongJiFields(TDataSet &ds)
{
    static const std::pair<const char *, const char16_t *> labels[] = {
        {"PhoneNum", u"电话号码"}, {"UserName", u"用户名称"}, {"Dept", u"部门名称"},   {"Account", u"帐号"},
        {"AccountUser", u"帐号用户"}, {"AgreeNum", u"合同号"}, {"QSSJ", u"起始时间"},   {"ZZSJ", u"终止时间"},
        {"gjCS", u"国际次数"},     {"gnCS", u"国内次数"},     {"bdCS", u"本地次数"},     {"ipCS", u"IP次数"},
        {"ptCS", u"市话次数"},     {"gjMoney", u"国际话费"}, {"gnMoney", u"国内话费"}, {"bdMoney", u"本地话费"},
        {"ipMoney", u"IP话费"},    {"ptMoney", u"市话费"},   {"sumMoney", u"合计话费"}};
    for (const auto &[name, label] : labels) {
        TField *f = ds.FindField(QLatin1String(name));
        if (!f)
            continue;
        f->SetDisplayLabel(QString::fromUtf16(label));
        const QString n = QLatin1String(name);
        if (n.endsWith(QLatin1String("Money"))) {
            f->SetDataType(TFieldType::ftFloat);
            f->SetDisplayKind(TField::dkCurrency);
        } else if (n.endsWith(QLatin1String("CS"))) {
            f->SetDisplayKind(TField::dkInteger);
            f->SetDisplayWidth(38);
        }
    }
    // Sent once after the loop, when all fields have their new settings.
    ds.NotifyDressingChanged();
}

// Offers the four range comparisons, without equality or "like"; the ids must stay those that
// TQueryCondition lists for the same operators.
void FillRangeCmpSymbols(TvlStrItems<TvlCmpSymbol> &list)
{
    const std::tuple<int, const char *, const char16_t *> symbols[] = {
        {6, ">=", u"大于或等于"}, {5, ">", u"大于"}, {4, "<=", u"小于或等于"}, {3, "<", u"小于"}};
    for (const auto &[id, sql, caption] : symbols) {
        TvlCmpSymbol s;
        s.Id = id;
        s.SqlText = QLatin1String(sql);
        s.Caption = QString::fromUtf16(caption);
        list.AddCopy(s.Caption, s);
    }
}

// Midnight is taken to mean a whole day: a period's start at 00:00:00 prints as the date alone,
// its end at 23:59:59 with the time.
QString DescriptionDateTimeText(const VlDateTime &value)
{
    const QDateTime dt = value.toQDateTime();
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A column name can't be bound as a parameter, so it is compared with the table's real columns
// before it goes into a statement. The result is the trimmed name in the caller's spelling; an
// unknown or empty name raises ReportsError.
QString CheckedColumnName(const QString &table, const QString &field, TvlSqlFunc &sql)
{
    const QString wanted = field.trimmed();
    // The condition is never true, so the query brings the column names without reading any rows.
    QSqlQuery q = sql.OpenQuery(QStringLiteral("select * from %1 where 1=0").arg(table));
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        if (r.fieldName(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return wanted;
    throw ReportsError(QStringLiteral("'%1' is not a column of %2").arg(wanted, table));
}

QString AllEntryRefusalText(const QString &fieldCaption, const QString &symbolCaption, const QString &value,
                            const QString &ending)
{
    // Only the opening quote is added here; ending has to bring the closing one along with the
    // rest of the sentence.
    return QLatin1Char('"') + fieldCaption + QLatin1Char(' ') + symbolCaption + QLatin1Char(' ') + value + ending;
}

} // namespace wdorn
