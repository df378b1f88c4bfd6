/*
 * Holds the billing records that are filled from database rows: tariff codes, rate areas, charge
 * coefficients, the monthly rule, accounts and extensions. Loading goes mostly through helpers
 * that raise a BillingError for a missing column, while saving skips columns the row does not
 * have. The ValidateBeforePost methods check a pending row before it is stored and may raise,
 * adjust values or ask for the edit to be cancelled. TPhoneUser also fills the exchange's command
 * templates from its own data and queues them, using a format snapshot that is shared under a
 * mutex.
 */
#include "billing/vljfclasses.h"

#include "platform/settingsstore.h"

#include "app/acquisitionservices.h"
#include "app/vldatetimefunc.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/cmdopt.h"
#include "formats/reusetext.h"
#include "formats/vlhdgsclasses.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlField>
#include <atomic>

namespace wdorn {

// The column name travels beside the message, so that a handler can tell which field was refused.
BillingError::BillingError(const QString &message, QString field) : Exception(message), m_field(std::move(field)) {}

// The position in this list serves as the table number: TArea::ValidateBeforePost takes row.tag as
// the index, so tag 2 means TeShuFeiLv. Reordering the names would send the checks to the wrong
// table.
const QStringList &RateTableNames()
{
    static const QStringList names{QStringLiteral("GjFeiLv"), QStringLiteral("GnFeiLv"), QStringLiteral("TeShuFeiLv"),
                                   QStringLiteral("IpFeiLv"), QStringLiteral("mrFeiLv")};
    return names;
}

const QStringList &YytPrintStyleCaptions()
{
    static const QStringList c{QStringLiteral("×"), QStringLiteral("√打印话单"), QStringLiteral("√打印收据")};
    return c;
}

const QStringList &JfStyleCaptions()
{
    static const QStringList c{QStringLiteral("延时计费"), QStringLiteral("延时+反极"), QStringLiteral("反极计费")};
    return c;
}

const QStringList &LineTypeCaptions()
{
    static const QStringList c{QStringLiteral("直拨电话"), QStringLiteral("虚拟网电话")};
    return c;
}

// ---- row access --------------------------------------------------------------------------------

bool RowHasField(const QSqlRecord &record, const QString &field)
{
    return record.indexOf(field) >= 0;
}

// A missing column is an error here, unlike in RowText and RowMoney. NULL is not: it is returned
// as it is, and the req helpers turn it into 0 or empty text.
static QVariant requiredValue(const QSqlRecord &record, const QString &field)
{
    const int i = record.indexOf(field);
    if (i < 0)
        throw BillingError(QStringLiteral("Field '%1' not found").arg(field), field);
    return record.value(i);
}

// A missing column and a NULL both give empty text; where the difference matters, RowHasField has
// to be asked first.
QString RowText(const QSqlRecord &record, const QString &field)
{
    const int i = record.indexOf(field);
    if (i < 0)
        return {};
    const QVariant v = record.value(i);
    return v.isNull() ? QString() : TrimControls(v.toString());
}

// A missing column, a NULL and text that is empty after TrimControls all count as empty. The
// number 0 does not, since its text is "0", so the callers test for zero separately.
static bool isEmptyValue(const QSqlRecord &record, const QString &field)
{
    const int i = record.indexOf(field);
    if (i < 0)
        return true;
    const QVariant v = record.value(i);
    return v.isNull() || TrimControls(v.toString()).isEmpty();
}

// Text that is not a number also gives 0, because QVariant::toInt returns 0 when the conversion
// fails.
static int intValue(const QVariant &v)
{
    return v.isNull() ? 0 : v.toInt();
}

static int reqInt(const QSqlRecord &r, const QString &f) { return intValue(requiredValue(r, f)); }
static bool reqBool(const QSqlRecord &r, const QString &f) { return intValue(requiredValue(r, f)) != 0; }
static QString reqText(const QSqlRecord &r, const QString &f)
{
    const QVariant v = requiredValue(r, f);
    return v.isNull() ? QString() : TrimControls(v.toString());
}
static double reqDouble(const QSqlRecord &r, const QString &f)
{
    const QVariant v = requiredValue(r, f);
    return v.isNull() ? 0.0 : v.toDouble();
}

double RowMoney(const QSqlRecord &record, const QString &field)
{
    const int i = record.indexOf(field);
    return i < 0 || record.value(i).isNull() ? 0.0 : record.value(i).toDouble();
}

// A date may arrive as a real date-time value or as stored text, so the type of the variant
// decides how it is read. NULL gives an empty date.
static VlDateTime variantDateTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return VlDateTime::fromQDateTime(v.toDateTime());
    return VlDateTime::fromStoredText(v.toString());
}

VlDateTime RowDateTime(const QSqlRecord &record, const QString &field)
{
    const int i = record.indexOf(field);
    return i < 0 ? VlDateTime() : variantDateTime(record.value(i));
}

// Columns absent from the record are skipped without an error, so the same save method can serve
// records with different sets of columns.
static void setValue(QSqlRecord &record, const QString &field, const QVariant &value)
{
    const int i = record.indexOf(field);
    if (i >= 0)
        record.setValue(i, value);
}

// An empty date is written as NULL, which variantDateTime reads back as an empty date.
static QVariant dateTimeValue(const VlDateTime &dt)
{
    return dt.isEmpty() ? QVariant() : QVariant(dt.toQDateTime());
}

// Table and column names cannot be bound as parameters, so they are put into the SQL text and must
// come from fixed names in the code; the value is bound. For FeiLvDaiMa and strDaiMa the condition
// becomes "where strDaiMa = :strDaiMa", with the parameter named after the column.
static int countRows(TvlSqlFunc &sql, const QString &table, const QString &column, const QString &value)
{
    TvlSqlParams p;
    p.add(column, value);
    return sql.GetScalarInt(QStringLiteral(" select count(*) from %1 where %2 = :%2 ").arg(table, column), p);
}

// ---- tariff records ------------------------------------------------------------------------------

void TFeiLvDaiMa::LoadFromDataSet(const QSqlRecord &r)
{
    strDaiMa = reqText(r, QStringLiteral("strDaiMa"));
    sdSeconds = reqInt(r, QStringLiteral("sdSeconds"));
    sdJCMS = reqInt(r, QStringLiteral("sdJCMS"));
    JCMS = reqInt(r, QStringLiteral("JCMS"));
    sdFeiLv = reqDouble(r, QStringLiteral("sdFeiLv"));
    FeiLv = reqDouble(r, QStringLiteral("FeiLv"));
    hdFJ = reqDouble(r, QStringLiteral("hdFJ"));
    fwFJ = reqDouble(r, QStringLiteral("fwFJ"));
    qtFJ = reqDouble(r, QStringLiteral("qtFJ"));
    // The id is optional, and 0 stands for a row that was read without one. QSqlRecord ignores
    // case in column names, so Id here and id in the other records find the same column.
    id = r.indexOf(QStringLiteral("Id")) >= 0 ? r.value(QStringLiteral("Id")).toLongLong() : 0;
}

QList<TFieldCaption> TFeiLvDaiMa::FieldCaptions()
{
    TFieldCaption idCol{QStringLiteral("Id")};
    idCol.hidden = true;
    auto money = [](const QString &f, const QString &l, int w) {
        TFieldCaption c{f, l, w};
        c.kind = TFieldCaption::Currency;
        return c;
    };
    auto percent = [](const QString &f, const QString &l) {
        TFieldCaption c{f, l, 8};
        c.displayFormat = QStringLiteral("##0%");
        c.editFormat = QStringLiteral("##0");
        return c;
    };
    return {idCol,
            {QStringLiteral("strDaiMa"), QStringLiteral("费率代码"), 10},
            {QStringLiteral("sdSeconds"), QStringLiteral("首段|时长（秒）"), 10},
            {QStringLiteral("sdJCMS"), QStringLiteral("首段|秒数/每次"), 10},
            money(QStringLiteral("sdFeiLv"), QStringLiteral("首段|费率（元/次）"), 13),
            {QStringLiteral("JCMS"), QStringLiteral("首段后|秒数/次"), 10},
            money(QStringLiteral("FeiLv"), QStringLiteral("首段后|费率（元/次）"), 13),
            money(QStringLiteral("hdFJ"), QStringLiteral("附加费/话单"), 12),
            percent(QStringLiteral("fwFJ"), QStringLiteral("服务费（%）")),
            percent(QStringLiteral("qtFJ"), QStringLiteral("其它附加（%）"))};
}

// Steps shared by the rate-code and rate-area checks: key present, unique on insert, a rename to
// an existing key cancelled with a warning. Returns true when the check goes on.
static bool checkUniqueKey(TRowEdit &row, TvlSqlFunc &sql, const QString &table, const QString &column,
                           const QString &emptyMessage, const QString &existsMessage, TRowCheckResult &result)
{
    const QString code = RowText(row.values, column);
    if (code.isEmpty())
        throw BillingError(emptyMessage, column);
    // In an edit the count includes the stored row itself, so a match alone proves no duplicate;
    // the key must also differ from the stored one. With 010 and 020 in the table, saving 010
    // unchanged passes, renaming 010 to 020 is cancelled with a warning, and inserting another 020
    // raises.
    const int n = countRows(sql, table, column, code);
    if (row.state == TRowEdit::Insert && n > 0)
        throw BillingError(existsMessage.arg(code), column);
    if (row.state == TRowEdit::Edit && n > 0 && code != RowText(row.stored, column)) {
        result.cancelEdit = true;
        result.warning = existsMessage.arg(code);
        return false;
    }
    return true;
}

TRowCheckResult TFeiLvDaiMa::ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql)
{
    TRowCheckResult result;
    // On false the result already carries the cancel flag and the warning, so it is returned as it
    // stands and the number checks are left out.
    if (!checkUniqueKey(row, sql, QStringLiteral("FeiLvDaiMa"), QStringLiteral("strDaiMa"),
                        QStringLiteral("\"费率代码\"不能为空."), QStringLiteral("费率代码 '%1' 已经存在."), result))
        return result;
    // An empty cell counts as not positive, so both seconds-per-charge values must be filled in
    // and above 0. The length of the first segment is treated more loosely below: it may be empty
    // or 0, and only a negative number is refused.
    auto positive = [&](const QString &f) { return !isEmptyValue(row.values, f) && row.values.value(f).toLongLong() > 0; };
    if (!positive(QStringLiteral("sdJCMS")))
        throw BillingError(QStringLiteral("\"首段 秒数/次\" 不能为 0"), QStringLiteral("sdJCMS"));
    if (!positive(QStringLiteral("JCMS")))
        throw BillingError(QStringLiteral("\" 秒数/次 \"不能为 0"), QStringLiteral("JCMS"));
    if (!isEmptyValue(row.values, QStringLiteral("sdSeconds")) && row.values.value(QStringLiteral("sdSeconds")).toLongLong() < 0)
        throw BillingError(QStringLiteral("\"首段 时长（秒）\" 不能为负数"), QStringLiteral("sdSeconds"));
    return result;
}

void TArea::LoadFromDataSet(const QSqlRecord &r)
{
    AreaCode = reqText(r, QStringLiteral("AreaCode"));
    AreaName = reqText(r, QStringLiteral("AreaName"));
    strDaiMa = reqText(r, QStringLiteral("strDaiMa"));
    strDaiMa2 = reqText(r, QStringLiteral("strDaiMa2"));
    Delay = reqInt(r, QStringLiteral("Delay"));
    id = r.indexOf(QStringLiteral("id")) >= 0 ? r.value(QStringLiteral("id")).toLongLong() : 0;
}

QList<TFieldCaption> TArea::FieldCaptions()
{
    return {{QStringLiteral("AreaCode"), QStringLiteral("区号")},
            {QStringLiteral("AreaName"), QStringLiteral("地名")},
            {QStringLiteral("strDaiMa"), QStringLiteral("费率代码")},
            {QStringLiteral("strDaiMa2"), QStringLiteral("费率代码2")},
            {QStringLiteral("Delay"), QStringLiteral("延时计费")}};
}

TRowCheckResult TArea::ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql)
{
    // Checked before the tag is used as an index, because QList::at requires a valid one. With the
    // five names in the list, tags 0 to 4 are accepted.
    if (row.tag < 0 || row.tag >= RateTableNames().size())
        throw BillingError(QStringLiteral("费率表编号 %1 无效.").arg(row.tag));
    const QString table = RateTableNames().at(row.tag);
    TRowCheckResult result;
    if (!checkUniqueKey(row, sql, table, QStringLiteral("AreaCode"), QStringLiteral("区号不能为空,表名:%1").arg(table),
                        QStringLiteral("区号 %1 已经存在."), result))
        return result;
    if (!isEmptyValue(row.values, QStringLiteral("Delay")) && row.values.value(QStringLiteral("Delay")).toLongLong() < 0)
        throw BillingError(QStringLiteral("\"延时计费\" 不能为负数"), QStringLiteral("Delay"));
    return result;
}

// ---- coefficients --------------------------------------------------------------------------------

static qint64 secondsOfDay(const QString &hms)
{
    return HmsToTime(hms).msecs() / 1000;
}

void TSjdYouHui::LoadFromDataSet(const QSqlRecord &r)
{
    AreaCode = reqText(r, QStringLiteral("AreaCode"));
    QSSJ = reqText(r, QStringLiteral("QSSJ"));
    ZZSJ = reqText(r, QStringLiteral("ZZSJ"));
    XiShu = reqDouble(r, QStringLiteral("XiShu"));
    // The seconds are derived from the two texts while loading. Code that changes QSSJ or ZZSJ
    // afterwards has to set them again; SaveToDataSet writes the texts and not the seconds.
    secQSSJ = secondsOfDay(QSSJ);
    secZZSJ = secondsOfDay(ZZSJ);
    id = r.indexOf(QStringLiteral("id")) >= 0 ? r.value(QStringLiteral("id")).toLongLong() : 0;
}

void TSjdYouHui::SaveToDataSet(QSqlRecord &r) const
{
    setValue(r, QStringLiteral("AreaCode"), AreaCode);
    setValue(r, QStringLiteral("QSSJ"), QSSJ);
    setValue(r, QStringLiteral("ZZSJ"), ZZSJ);
    setValue(r, QStringLiteral("XiShu"), XiShu);
}

QList<TFieldCaption> TSjdYouHui::FieldCaptions() const
{
    return {{QStringLiteral("AreaCode"), QStringLiteral("区号"), 20},
            {QStringLiteral("QSSJ"), QStringLiteral("起始时间"), 12},
            {QStringLiteral("ZZSJ"), QStringLiteral("终止时间"), 12},
            {QStringLiteral("XiShu"), QStringLiteral("收费系数")}};
}

static void requireNotEmpty(const TRowEdit &row, const QString &field, const QString &message)
{
    if (isEmptyValue(row.values, field))
        throw BillingError(message, field);
}

// Shared last step of the three coefficient checks. The text in kind starts each message, so the
// user learns which sort of coefficient is meant, and the first empty field in this order is the
// one reported.
static void requireBandAndXiShu(const TRowEdit &row, const QString &kind)
{
    requireNotEmpty(row, QStringLiteral("QSSJ"), kind + QStringLiteral("的起始时间不能为空."));
    requireNotEmpty(row, QStringLiteral("ZZSJ"), kind + QStringLiteral("的终止时间不能为空."));
    requireNotEmpty(row, QStringLiteral("XiShu"), kind + QStringLiteral("的收费系数不能为空."));
}

TRowCheckResult TSjdYouHui::ValidateBeforePost(TRowEdit &row)
{
    requireNotEmpty(row, QStringLiteral("AreaCode"), QStringLiteral("时间段优惠的区号不能为空."));
    requireBandAndXiShu(row, QStringLiteral("时间段优惠"));
    return {};
}

void TRiQiYouHui::LoadFromDataSet(const QSqlRecord &r)
{
    // The base class fills the area, the time band, the coefficient and the derived seconds; only
    // the month and the day are added here.
    TSjdYouHui::LoadFromDataSet(r);
    Yue = reqInt(r, QStringLiteral("Yue"));
    Ri = reqInt(r, QStringLiteral("Ri"));
}

void TRiQiYouHui::SaveToDataSet(QSqlRecord &r) const
{
    TSjdYouHui::SaveToDataSet(r);
    setValue(r, QStringLiteral("Yue"), Yue);
    setValue(r, QStringLiteral("Ri"), Ri);
}

QList<TFieldCaption> TRiQiYouHui::FieldCaptions() const
{
    auto list = TSjdYouHui::FieldCaptions();
    list.append({QStringLiteral("Yue"), QStringLiteral("月"), 5});
    list.append({QStringLiteral("Ri"), QStringLiteral("日"), 5});
    return list;
}

TRowCheckResult TRiQiYouHui::ValidateBeforePost(TRowEdit &row)
{
    requireNotEmpty(row, QStringLiteral("AreaCode"), QStringLiteral("日期段优惠的区号不能为空."));
    requireNotEmpty(row, QStringLiteral("Yue"), QStringLiteral("日期段优惠的月份不能为空."));
    requireNotEmpty(row, QStringLiteral("Ri"), QStringLiteral("日期段优惠的日期不能为空."));
    // Text that is not a number becomes 0, and a month or day of 0 fails the date check below.
    // Month 2 with day 29 passes, while month 2 with day 30 is refused.
    const int month = row.values.value(QStringLiteral("Yue")).toInt();
    const int day = row.values.value(QStringLiteral("Ri")).toInt();
    // Checked against a leap year: a 29 February row holds in every year that has the day.
    if (!QDate(2000, month, day).isValid())
        throw BillingError(QStringLiteral("%1月%2日可能是无效日期.\r\n%3").arg(month).arg(day).arg(QStringLiteral("没有这个日期。")),
                           QStringLiteral("Ri"));
    requireBandAndXiShu(row, QStringLiteral("日期段优惠"));
    return {};
}

void TXinQiYouHui::LoadFromDataSet(const QSqlRecord &r)
{
    TSjdYouHui::LoadFromDataSet(r);
    Week = reqInt(r, QStringLiteral("Week"));
}

void TXinQiYouHui::SaveToDataSet(QSqlRecord &r) const
{
    TSjdYouHui::SaveToDataSet(r);
    setValue(r, QStringLiteral("Week"), Week);
}

QList<TFieldCaption> TXinQiYouHui::FieldCaptions() const
{
    auto list = TSjdYouHui::FieldCaptions();
    list.append({QStringLiteral("Week"), QStringLiteral("星期"), 5});
    return list;
}

TRowCheckResult TXinQiYouHui::ValidateBeforePost(TRowEdit &row)
{
    requireNotEmpty(row, QStringLiteral("AreaCode"), QStringLiteral("星期优惠的区号不能为空."));
    requireNotEmpty(row, QStringLiteral("Week"), QStringLiteral("星期优惠的星期不能为空."));
    // A weekday outside 0 to 6 is moved to the nearest end and not refused: 9 is stored as 6 and
    // -1 as 0. The change is made in the pending row itself, so it is the corrected value that
    // gets posted.
    const int week = row.values.value(QStringLiteral("Week")).toInt();
    if (week > 6)
        row.values.setValue(QStringLiteral("Week"), 6);
    else if (week < 0)
        row.values.setValue(QStringLiteral("Week"), 0);
    requireBandAndXiShu(row, QStringLiteral("星期优惠"));
    return {};
}

// ---- monthly rule, account -------------------------------------------------------------------------

void TYueTongJiRule::LoadFromDataSet(const QSqlRecord &r)
{
    // The three money columns are required. The flags, the day and the start time below are
    // optional: where the query left a column out, the member keeps the value it had before.
    YueZuJin = reqDouble(r, QStringLiteral("YueZuJin"));
    YueBuZhu = reqDouble(r, QStringLiteral("YueBuZhu"));
    YaJin = reqDouble(r, QStringLiteral("YaJin"));
    auto flag = [&r](const QString &f, bool &member) {
        if (r.indexOf(f) >= 0)
            member = intValue(r.value(f)) != 0;
    };
    flag(QStringLiteral("BYaJinControl"), BYaJinControl);
    flag(QStringLiteral("BLeftBuZhuToZero"), BLeftBuZhuToZero);
    flag(QStringLiteral("BGuoLvJuXiang"), BGuoLvJuXiang);
    flag(QStringLiteral("BShiHua"), BShiHua);
    flag(QStringLiteral("BAutoYueTongJi"), BAutoYueTongJi);
    if (r.indexOf(QStringLiteral("Ri")) >= 0)
        Ri = intValue(r.value(QStringLiteral("Ri")));
    if (r.indexOf(QStringLiteral("InitDateTime")) >= 0)
        InitDateTime = RowDateTime(r, QStringLiteral("InitDateTime"));
}

void TYueTongJiRule::SaveToDataSet(QSqlRecord &r) const
{
    setValue(r, QStringLiteral("YueZuJin"), YueZuJin);
    setValue(r, QStringLiteral("YueBuZhu"), YueBuZhu);
    setValue(r, QStringLiteral("YaJin"), YaJin);
    setValue(r, QStringLiteral("BYaJinControl"), int(BYaJinControl));
    setValue(r, QStringLiteral("BLeftBuZhuToZero"), int(BLeftBuZhuToZero));
    setValue(r, QStringLiteral("BGuoLvJuXiang"), int(BGuoLvJuXiang));
    setValue(r, QStringLiteral("BShiHua"), int(BShiHua));
    setValue(r, QStringLiteral("BAutoYueTongJi"), int(BAutoYueTongJi));
    setValue(r, QStringLiteral("Ri"), Ri);
    setValue(r, QStringLiteral("InitDateTime"), dateTimeValue(InitDateTime));
}

void TPhoneAccount::ReadFromDataSet(const QSqlRecord &r)
{
    Account = reqText(r, QStringLiteral("Account")).trimmed();
    AccountUser = reqText(r, QStringLiteral("AccountUser")).trimmed();
}

// ---- shared format -----------------------------------------------------------------------------------

namespace {
// Guards the three format variables that follow; the extension counter is atomic and needs no
// lock.
QMutex g_formatLock;
// The format is const and reference counted, so replacing it leaves those who still hold the
// earlier one undisturbed.
std::shared_ptr<const ThdgsBase> g_format;
QString g_formatError;
// The settings text that belonged to g_format when it was stored; a difference from the present
// text marks the snapshot as stale.
QByteArray g_formatSource;
std::atomic<int> g_phoneUserCount{0};
} // namespace

// The stored text of the current format, to tell when the snapshot is stale.
static QByteArray currentFormatText()
{
    try {
        return SettingsStore::hklm().exportKey(HdgsRegPath());
    } catch (const std::exception &) {
        // A failed read counts as empty text and takes part in the comparison like any other
        // content, so SharedFormatSnapshot does not raise because of it.
        return {};
    }
}

std::shared_ptr<const ThdgsBase> SharedFormatSnapshot()
{
    // Read before the mutex is taken, so that other threads are not held up by this access to the
    // settings.
    const QByteArray source = currentFormatText();
    QMutexLocker lock(&g_formatLock);
    // Made again once the current format was changed or another one made current.
    if (g_format && source != g_formatSource)
        g_format.reset();
    // The load itself runs under the lock, so two callers that find the snapshot stale at the same
    // time do not both load it.
    if (!g_format) {
        // Noted before the load is tried. If the load fails, the default format made below stays
        // in use until the stored text changes, and the load is not repeated on each call.
        g_formatSource = source;
        g_formatError.clear();
        try {
            std::unique_ptr<ThdgsBase> f = LoadCurrentHdgs();
            if (f)
                g_format = std::shared_ptr<const ThdgsBase>(std::move(f));
            else
                g_formatError = QStringLiteral("当前话单格式的类型无效。");
        } catch (const std::exception &e) {
            g_formatError = QStringLiteral("读取当前话单格式时出错：") + ExceptionMessage(e);
        }
        // The result is therefore never null. After a failed load a default format is handed out,
        // and the reason can be read through SharedFormatSnapshotError.
        if (!g_format)
            g_format = std::make_shared<const ThdgsBase>();
    }
    return g_format;
}

QString SharedFormatSnapshotError()
{
    QMutexLocker lock(&g_formatLock);
    return g_formatError;
}

// Puts a given format in place of the loaded one. It is filed under the present settings text, so
// SharedFormatSnapshot goes on returning it until that text changes. A null format makes the next
// call load again.
void SetSharedFormatSnapshot(std::shared_ptr<const ThdgsBase> format)
{
    const QByteArray source = currentFormatText();
    QMutexLocker lock(&g_formatLock);
    g_formatSource = source;
    g_format = std::move(format);
    g_formatError.clear();
}

// ---- TPhoneUser -----------------------------------------------------------------------------------------

TPhoneUser::TPhoneUser()
{
    ++g_phoneUserCount;
}

TPhoneUser::TPhoneUser(const TPhoneUser &other)
{
    Assign(other);
    // The destructor lowers the count for a copy as well, so a copy has to raise it. It is raised
    // after Assign: if that throws, no destructor runs for the unfinished object and the count is
    // still right.
    ++g_phoneUserCount;
}

TPhoneUser::~TPhoneUser()
{
    --g_phoneUserCount;
}

int TPhoneUser::LivingCount()
{
    return g_phoneUserCount.load();
}

// Copies member by member, and the copy constructor relies on it, so a member added to the class
// has to be added here too. A format already fetched is taken over, and the copy then works with
// the same snapshot.
TPhoneUser &TPhoneUser::Assign(const TPhoneUser &o)
{
    if (&o == this)
        return *this;
    // Rating copies an extension for each record of a new caller: texts and the format that the
    // two already share are left alone.
    jxhao = o.jxhao;
    kahao = o.kahao;
    lnum = o.lnum;
    AssignShared(PhoneNum, o.PhoneNum);
    AssignShared(UserName, o.UserName);
    AssignShared(Dept, o.Dept);
    AssignShared(AgreeNum, o.AgreeNum);
    BeAddFee = o.BeAddFee;
    PortNum = o.PortNum;
    jfStyle = o.jfStyle;
    CallRight = o.CallRight;
    AssignShared(strKTState, o.strKTState);
    WakeTime = o.WakeTime;
    BLockPhone = o.BLockPhone;
    BFreeDisturb = o.BFreeDisturb;
    bYingYeTing = o.bYingYeTing;
    bContinueDial = o.bContinueDial;
    yytPrintStyle = o.yytPrintStyle;
    LineType = o.LineType;
    PickPhoneDelay = o.PickPhoneDelay;
    RingDetect = o.RingDetect;
    Delay = o.Delay;
    AssignShared(strXianXu, o.strXianXu);
    Rule = o.Rule;
    id = o.id;
    if (m_format != o.m_format)
        m_format = o.m_format;
    return *this;
}

// The snapshot is fetched on first use and kept in the object. An extension therefore goes on with
// the same format even when the shared one is replaced; a new object picks up the new one.
std::shared_ptr<const ThdgsBase> TPhoneUser::Format() const
{
    if (!m_format)
        m_format = SharedFormatSnapshot();
    return m_format;
}

// Most columns must be present, and a missing one raises. Dept, BLockPhone, BFreeDisturb and id
// may be left out of the query, and then keep the values the object already has, which matters
// when one object is reused for several rows.
void TPhoneUser::ReadFromDataSet(const QSqlRecord &r)
{
    jxhao = reqInt(r, QStringLiteral("jxhao"));
    kahao = reqInt(r, QStringLiteral("kahao"));
    lnum = reqInt(r, QStringLiteral("lnum"));
    LineType = reqInt(r, QStringLiteral("LineType"));
    PickPhoneDelay = reqInt(r, QStringLiteral("PickPhoneDelay"));
    RingDetect = reqInt(r, QStringLiteral("RingDetect"));
    strXianXu = reqText(r, QStringLiteral("strXianXu")).trimmed();
    PhoneNum = reqText(r, QStringLiteral("PhoneNum")).trimmed();
    UserName = reqText(r, QStringLiteral("UserName")).trimmed();
    if (RowHasField(r, QStringLiteral("Dept")))
        Dept = reqText(r, QStringLiteral("Dept")).trimmed();
    AgreeNum = reqText(r, QStringLiteral("AgreeNum")).trimmed();
    BeAddFee = reqBool(r, QStringLiteral("BeAddFee"));
    PortNum = reqInt(r, QStringLiteral("PortNum"));
    CallRight = reqInt(r, QStringLiteral("CallRight"));
    WakeTime = variantDateTime(requiredValue(r, QStringLiteral("WakeTime")));
    if (RowHasField(r, QStringLiteral("BLockPhone")))
        BLockPhone = reqBool(r, QStringLiteral("BLockPhone"));
    if (RowHasField(r, QStringLiteral("BFreeDisturb")))
        BFreeDisturb = reqBool(r, QStringLiteral("BFreeDisturb"));
    jfStyle = reqInt(r, QStringLiteral("jfStyle"));
    strKTState = reqText(r, QStringLiteral("strKTState")).trimmed();
    Delay = reqInt(r, QStringLiteral("Delay"));
    bYingYeTing = reqBool(r, QStringLiteral("bYingYeTing"));
    bContinueDial = reqBool(r, QStringLiteral("bContinueDial"));
    yytPrintStyle = reqInt(r, QStringLiteral("yytPrintStyle"));
    Rule.LoadFromDataSet(r);
    if (RowHasField(r, QStringLiteral("id")))
        id = r.value(QStringLiteral("id")).toLongLong();
}

void TPhoneUser::WriteToDataSet(QSqlRecord &r) const
{
    // Both checks come before the first assignment, so a refused extension leaves the record as it
    // was.
    if (PhoneNum.isEmpty())
        throw BillingError(QStringLiteral("电话号码不能为空。"), QStringLiteral("PhoneNum"));
    if (UserName.isEmpty())
        throw BillingError(QStringLiteral("电话用户名称不能为空。"), QStringLiteral("UserName"));
    setValue(r, QStringLiteral("jxhao"), jxhao);
    setValue(r, QStringLiteral("kahao"), kahao);
    setValue(r, QStringLiteral("lnum"), lnum);
    setValue(r, QStringLiteral("LineType"), LineType);
    setValue(r, QStringLiteral("PickPhoneDelay"), PickPhoneDelay);
    setValue(r, QStringLiteral("RingDetect"), RingDetect);
    setValue(r, QStringLiteral("strXianXu"), strXianXu);
    setValue(r, QStringLiteral("PhoneNum"), PhoneNum);
    setValue(r, QStringLiteral("UserName"), UserName);
    setValue(r, QStringLiteral("Dept"), Dept);
    setValue(r, QStringLiteral("AgreeNum"), AgreeNum);
    // Flags are written as 0 or 1, while reqBool accepts any nonzero number as true when they are
    // read back.
    setValue(r, QStringLiteral("BeAddFee"), int(BeAddFee));
    setValue(r, QStringLiteral("PortNum"), PortNum);
    setValue(r, QStringLiteral("CallRight"), CallRight);
    setValue(r, QStringLiteral("WakeTime"), dateTimeValue(WakeTime));
    setValue(r, QStringLiteral("BLockPhone"), int(BLockPhone));
    setValue(r, QStringLiteral("BFreeDisturb"), int(BFreeDisturb));
    setValue(r, QStringLiteral("jfStyle"), jfStyle);
    setValue(r, QStringLiteral("Delay"), Delay);
    setValue(r, QStringLiteral("strKTState"), strKTState);
    setValue(r, QStringLiteral("bYingYeTing"), int(bYingYeTing));
    setValue(r, QStringLiteral("bContinueDial"), int(bContinueDial));
    setValue(r, QStringLiteral("yytPrintStyle"), yytPrintStyle);
    Rule.SaveToDataSet(r);
}

// Gives an extension without a row in JiXiangPeiZhi values that can be worked with. Only the
// members listed here are set; in a reused object the others keep what they held. The styles 2 and
// 0 show as "反极计费" and "直拨电话" in the caption methods.
void TPhoneUser::setUnregisteredDefaults()
{
    UserName = QStringLiteral("没有登记");
    Dept = QStringLiteral("没有登记");
    AgreeNum.clear();
    jfStyle = 2;
    LineType = 0;
    bContinueDial = true;
    bYingYeTing = false;
    yytPrintStyle = 0;
    Rule.BYaJinControl = false;
    Rule.BLeftBuZhuToZero = false;
    Rule.BGuoLvJuXiang = false;
    Rule.BShiHua = true;
    Rule.BAutoYueTongJi = false;
}

// Reads the first row only. The callers sort by id, so the lowest id wins when several rows match.
// Without a match the object is left untouched and the caller fills in the unregistered defaults.
void TPhoneUser::loadFrom(const QString &sql, const TvlSqlParams *params, TvlSqlFunc &exec, bool *found)
{
    QSqlQuery q = exec.OpenQuery(sql, params);
    *found = q.next();
    if (*found)
        ReadFromDataSet(q.record());
}

void TPhoneUser::LoadByLine(int jx, int ka, int ln, TvlSqlFunc &sql)
{
    TvlSqlParams p;
    p.add(QStringLiteral("jxhao"), jx).add(QStringLiteral("kahao"), ka).add(QStringLiteral("lnum"), ln);
    bool found = false;
    loadFrom(QStringLiteral(" select * from JiXiangPeiZhi  where jxhao = :jxhao   and  kahao = :kahao "
                            "  and  lnum  = :lnum  order by id "),
             &p, sql, &found);
    if (!found) {
        // An unregistered line still gets a number text of its own, built from its position: 1, 2
        // and 3 give <1-2-3>.
        PhoneNum = QStringLiteral("<%1-%2-%3>").arg(jx).arg(ka).arg(ln);
        setUnregisteredDefaults();
    }
}

void TPhoneUser::LoadByPhoneNum(const QString &phoneNum, TvlSqlFunc &sql)
{
    TvlSqlParams p;
    p.add(QStringLiteral("PhoneNum"), phoneNum);
    bool found = false;
    loadFrom(QStringLiteral(" select * from JiXiangPeiZhi where PhoneNum = :PhoneNum  order by id "), &p, sql, &found);
    if (!found) {
        // The number asked for is kept, so the result can still be traced to it although the user
        // and department say "没有登记".
        PhoneNum = phoneNum;
        setUnregisteredDefaults();
    }
}

void TPhoneUser::LoadByLine(int jx, int ka, int ln)
{
    // Works on the global SqlFunc, which is dereferenced here and so has to be set before the
    // first call.
    LoadByLine(jx, ka, ln, *SqlFunc);
}

void TPhoneUser::LoadByPhoneNum(const QString &phoneNum)
{
    LoadByPhoneNum(phoneNum, *SqlFunc);
}

// Besides the extension's own columns the list names those of the monthly rule, from YaJin to
// InitDateTime, since both are stored in the same table row.
QList<TFieldCaption> TPhoneUser::FieldCaptions()
{
    auto c = [](const QString &f, const QString &l, int w = 0, TFieldCaption::Kind k = TFieldCaption::Plain) {
        TFieldCaption x{f, l, w};
        x.kind = k;
        return x;
    };
    const auto check = TFieldCaption::CheckMark;
    const auto money = TFieldCaption::Currency;
    TFieldCaption port = c(QStringLiteral("PortNum"), QStringLiteral("端口号或线路编号"));
    port.leftAligned = true;
    TFieldCaption right = c(QStringLiteral("CallRight"), QStringLiteral("分机服务|分机等级"));
    right.leftAligned = true;
    TFieldCaption wake = c(QStringLiteral("WakeTime"), QStringLiteral("分机服务|叫醒时间"));
    wake.editMask = QStringLiteral("99:99;_");  // typed into "__:__"
    return {port,
            c(QStringLiteral("PhoneNum"), QStringLiteral("电话号码")),
            c(QStringLiteral("UserName"), QStringLiteral("用户名称")),
            c(QStringLiteral("Dept"), QStringLiteral("部门名称")),
            c(QStringLiteral("AgreeNum"), QStringLiteral("合同号")),
            c(QStringLiteral("BeAddFee"), QStringLiteral("话费含附加"), 0, check),
            c(QStringLiteral("jfStyle"), QStringLiteral("计费方式")),
            c(QStringLiteral("strXianXu"), QStringLiteral("局向线序")),
            right,
            c(QStringLiteral("strKTState"), QStringLiteral("分机服务|开通状态")),
            wake,
            c(QStringLiteral("BLockPhone"), QStringLiteral("分机服务|锁分机"), 0, check),
            c(QStringLiteral("BFreeDisturb"), QStringLiteral("分机服务|免打扰"), 0, check),
            c(QStringLiteral("YaJin"), QStringLiteral("押金累计"), 0, money),
            c(QStringLiteral("YueZuJin"), QStringLiteral("月统计规则|月租金"), 0, money),
            c(QStringLiteral("YueBuZhu"), QStringLiteral("月统计规则|月补助"), 0, money),
            c(QStringLiteral("BYaJinControl"), QStringLiteral("月统计规则|余额不够锁分机"), 4, check),
            c(QStringLiteral("BLeftBuZhuToZero"), QStringLiteral("月统计规则|剩余补助归零"), 4, check),
            c(QStringLiteral("BGuoLvJuXiang"), QStringLiteral("月统计规则|过滤自定义局向"), 4, check),
            c(QStringLiteral("BShiHua"), QStringLiteral("月统计规则|月统计含市话"), 4, check),
            c(QStringLiteral("Ri"), QStringLiteral("月统计规则|月结算日"), 4),
            c(QStringLiteral("BAutoYueTongJi"), QStringLiteral("自动月统计"), 6, check),
            c(QStringLiteral("InitDateTime"), QStringLiteral("月统计规则|月统计初始时间"), 20),
            c(QStringLiteral("LineType"), QString())};
}

static bool hasRunOpt(int opt)
{
    return dbServices().HasRunOpt(opt);
}

QList<QPair<QString, bool>> TPhoneUser::ServiceColumnVisibility() const
{
    // An empty list means that nothing is said about the columns, which is different from a list
    // that hides them all.
    if (!hasRunOpt(0) && !hasRunOpt(1))
        return {};
    const TPbxServices s = Format()->PbxServices;
    return {{QStringLiteral("CallRight"), s.contains(svCallRight)},
            {QStringLiteral("strKTState"), s.contains(svCallRight)},
            {QStringLiteral("WakeTime"), s.contains(svWakeCall)},
            {QStringLiteral("BFreeDisturb"), s.contains(svFreeDisturb)},
            {QStringLiteral("BLockPhone"), s.contains(svLockPhone)}};
}

QString TPhoneUser::WakeTimeGetText(const VlDateTime &wakeTime)
{
    if (wakeTime.isEmpty())
        return {};
    // Both parts are padded to two digits and seconds are dropped: 7:05:30 shows as 07:05, the
    // same shape as the edit mask of the WakeTime column.
    return QStringLiteral("%1:%2").arg(wakeTime.hour(), 2, 10, QLatin1Char('0')).arg(wakeTime.minute(), 2, 10, QLatin1Char('0'));
}

// Only style 2 has a caption of its own; every other number, 1 included, shows as "延时计费".
// JfStyleSetText follows the same rule backwards and returns 2 or 0.
QString TPhoneUser::JfStyleGetText(int style)
{
    return JfStyleCaptions().at(style == 2 ? 2 : 0);
}

int TPhoneUser::JfStyleSetText(const QString &text)
{
    return text.compare(JfStyleCaptions().at(2), Qt::CaseInsensitive) == 0 ? 2 : 0;
}

// Every type other than 0 takes the second caption, and LineTypeSetText turns that caption into 1.
// A type of 3 would thus show as "虚拟网电话" and come back as 1.
QString TPhoneUser::LineTypeGetText(int type)
{
    return LineTypeCaptions().at(type == 0 ? 0 : 1);
}

int TPhoneUser::LineTypeSetText(const QString &text)
{
    return text.compare(LineTypeCaptions().at(1), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

void TPhoneUser::ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql, const VlDateTime &serverTime)
{
    const QString phone = RowText(row.values, QStringLiteral("PhoneNum")).trimmed();
    if (phone.isEmpty())
        throw BillingError(QStringLiteral("电话号码不能为空值。"), QStringLiteral("PhoneNum"));
    TvlSqlParams p;
    p.add(QStringLiteral("PhoneNum"), phone);
    const int n = sql.GetScalarInt(
        QStringLiteral(" select Count(PhoneNum) As Cnt From JiXiangPeiZhi  Where PhoneNum = :PhoneNum "), p);
    // In an edit the count above includes the stored row itself, so a match is a duplicate only
    // when the number was changed. Both sides are trimmed, and added blanks alone do not count as
    // a rename.
    const bool renamed = phone != RowText(row.stored, QStringLiteral("PhoneNum")).trimmed();
    if (n > 0 && (row.state == TRowEdit::Insert || renamed))
        throw BillingError(QStringLiteral("电话号码 %1 已经存在。").arg(phone), QStringLiteral("PhoneNum"));
    // A record without the column passes, so an edit that does not include the name or the
    // department can still be posted. Where the column is present, it must not be blank.
    if (RowHasField(row.values, QStringLiteral("UserName")) && RowText(row.values, QStringLiteral("UserName")).trimmed().isEmpty())
        throw BillingError(QStringLiteral("用户名称不能为空。"), QStringLiteral("UserName"));
    if (RowHasField(row.values, QStringLiteral("Dept")) && RowText(row.values, QStringLiteral("Dept")).trimmed().isEmpty())
        throw BillingError(QStringLiteral("部门名称不能为空。"), QStringLiteral("Dept"));
    // Starting values for a new row. They replace whatever the pending row holds in these columns,
    // and columns it does not have are skipped. The start of the monthly statistics is the server
    // time passed in, not the clock of this computer.
    if (row.state == TRowEdit::Insert) {
        for (const char *f : {"bYingYeTing", "BFreeDisturb", "BLockPhone", "BYaJinControl", "BLeftBuZhuToZero",
                              "BGuoLvJuXiang", "BShiHua"})
            setValue(row.values, QString::fromLatin1(f), 0);
        setValue(row.values, QStringLiteral("Ri"), 21);
        setValue(row.values, QStringLiteral("InitDateTime"), dateTimeValue(serverTime));
    }
}

void TPhoneUser::UpdateMonthRule(int scope, TvlSqlFunc &sql) const
{
    TvlSqlParams p;
    // The accumulated deposit YaJin is not among the values, so each extension keeps its own when
    // a rule is spread over many rows.
    p.add(QStringLiteral("YueZuJin"), Rule.YueZuJin).add(QStringLiteral("YueBuZhu"), Rule.YueBuZhu)
        .add(QStringLiteral("Ri"), Rule.Ri).add(QStringLiteral("BYaJinControl"), int(Rule.BYaJinControl))
        .add(QStringLiteral("BLeftBuZhuToZero"), int(Rule.BLeftBuZhuToZero))
        .add(QStringLiteral("BGuoLvJuXiang"), int(Rule.BGuoLvJuXiang)).add(QStringLiteral("BShiHua"), int(Rule.BShiHua))
        .add(QStringLiteral("BAutoYueTongJi"), int(Rule.BAutoYueTongJi))
        .add(QStringLiteral("InitDateTime"), Rule.InitDateTime);
    // Scope 0 means the rows with this phone number and scope 1 those with this user name. Any
    // other value leaves the condition empty, and the update then reaches every extension. Key is
    // added together with its condition, so the parameters fit the placeholders in the statement.
    QString where;
    if (scope == 0) {
        where = QStringLiteral(" where PhoneNum = :Key");
        p.add(QStringLiteral("Key"), PhoneNum.trimmed());
    } else if (scope == 1) {
        where = QStringLiteral(" where UserName = :Key");
        p.add(QStringLiteral("Key"), UserName.trimmed());
    }
    sql.ExecSql(QStringLiteral("update JiXiangPeiZhi set YueZuJin = :YueZuJin, YueBuZhu = :YueBuZhu, Ri = :Ri, "
                               "BYaJinControl = :BYaJinControl, BLeftBuZhuToZero = :BLeftBuZhuToZero, "
                               "BGuoLvJuXiang = :BGuoLvJuXiang, BShiHua = :BShiHua, BAutoYueTongJi = :BAutoYueTongJi, "
                               "InitDateTime = :InitDateTime") +
                    where,
                p);
}

void TPhoneUser::InitMonthRule(int scope, TvlSqlFunc &sql) const
{
    // The rule is written first; if that raises, no settlement rows are deleted. The scopes are
    // not read alike in both steps: the update treats any value besides 0 and 1 as all extensions,
    // while the delete below clears the whole of YueJieSuan only for 2 exactly.
    UpdateMonthRule(scope, sql);
    TvlSqlParams p;
    if (scope == 0) {
        p.add(QStringLiteral("Key"), PhoneNum.trimmed());
        sql.ExecSql(QStringLiteral("delete from YueJieSuan where PhoneNum = :Key"), p);
    } else if (scope == 1) {
        p.add(QStringLiteral("Key"), UserName.trimmed());
        sql.ExecSql(QStringLiteral("delete from YueJieSuan where UserName = :Key"), p);
    } else if (scope == 2) {
        sql.ExecSql(QStringLiteral("delete from YueJieSuan"));
    }
}

void TPhoneUser::UpdateBusinessHallFlags(TvlSqlFunc &sql) const
{
    TvlSqlParams p;
    p.add(QStringLiteral("bYingYeTing"), int(bYingYeTing))
        .add(QStringLiteral("yytPrintStyle"), yytPrintStyle)
        .add(QStringLiteral("PhoneNum"), PhoneNum);
    // Names only the two business-hall columns, so the rest of the stored row stays as it is,
    // whatever this object holds in its other members.
    sql.ExecSql(QStringLiteral("  update JiXiangPeiZhi set    bYingYeTing=:bYingYeTing,   yytPrintStyle = :yytPrintStyle "
                               "   where PhoneNum=:PhoneNum  "),
                p);
}

void TPhoneUser::ListJiXiangFieldValues(const QString &column, QStringList &list, TvlSqlFunc &sql)
{
    // A column name cannot be bound as a parameter, so only names from this list reach the SQL
    // text, and in the spelling of the list. The search ignores case: "phonenum" is used as
    // PhoneNum, while an unknown name raises. A new table column has to be added here before its
    // values can be listed.
    static const QStringList columns{
        "jxhao", "kahao", "lnum", "PhoneNum", "UserName", "Dept", "AgreeNum", "BeAddFee", "PortNum", "jfStyle",
        "CallRight", "strKTState", "WakeTime", "BLockPhone", "BFreeDisturb", "bYingYeTing", "bContinueDial",
        "yytPrintStyle", "LineType", "PickPhoneDelay", "RingDetect", "Delay", "strXianXu", "YueZuJin", "YueBuZhu",
        "YaJin", "BYaJinControl", "BLeftBuZhuToZero", "BGuoLvJuXiang", "BShiHua", "BAutoYueTongJi", "Ri",
        "InitDateTime"};
    int found = -1;
    for (int k = 0; k < columns.size(); ++k)
        if (columns.at(k).compare(column, Qt::CaseInsensitive) == 0)
            found = k;
    if (found < 0)
        throw BillingError(QStringLiteral("JiXiangPeiZhi 没有列 %1。").arg(column));
    const QString name = columns.at(found);
    sql.FillStrings(QStringLiteral(" select distinct %1 From JiXiangPeiZhi  where %1 is Not NUll order By %1").arg(name),
                    name, list);
}

// ---- service commands -----------------------------------------------------------------------------------

static QString cHexAlt(int v)  // C "%#02x"
{
    // Zero has no prefix and other values are not padded: 0 gives 00, 5 gives 0x5 and 255 gives
    // 0xff.
    return v == 0 ? QStringLiteral("00") : QStringLiteral("0x") + QString::number(v, 16);
}

static QString upperHex2(quint32 v)  // "0x%02X"
{
    // Only the digits are put in upper case, the prefix is added afterwards. The width of 2 is a
    // minimum: 10 gives 0x0A and 300 gives 0x12C.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// There are three outcomes: no value for a send style other than 0 or 1, a result marked as
// refused with its reason, or the filled text. Style 0 writes numbers as hexadecimal bytes and
// style 1 in decimal. Nothing is sent here.
std::optional<TServiceCommand> TPhoneUser::FillServiceCommand(const QString &templ, int sendStyle) const
{
    if (sendStyle != 0 && sendStyle != 1)
        return std::nullopt;
    const bool bytes = sendStyle == 0;
    // HH, MM and SS are replaced only when a wake time above zero is set. Otherwise they are not
    // treated as placeholders and stay in the command as ordinary letters.
    const bool timeParts = !WakeTime.isEmpty() && WakeTime.msecs() > 0
        && (templ.contains(QLatin1String("HH")) || templ.contains(QLatin1String("MM")) || templ.contains(QLatin1String("SS")));
    const QTime t = WakeTime.time();
    auto num = [bytes](int v) { return bytes ? upperHex2(quint32(v)) : QString::number(v); };
    QString portText;
    if (bytes) {
        // The port is written as one or two bytes, the low one first, and the high one is left out
        // when it is 0. Port 5 gives 0x5, port 258 gives 0x2 0x1 and port 256 gives 00 0x1. Bits
        // above the lower sixteen are dropped.
        const int lo = PortNum & 0xFF;
        const int hi = (PortNum >> 8) & 0xFF;
        portText = hi != 0 ? cHexAlt(lo) + QLatin1Char(' ') + cHexAlt(hi) : cHexAlt(lo);
    } else {
        portText = QString::number(PortNum);
    }
    struct Slot {
        QLatin1String name;
        QString value;
        bool text;
        bool enabled;
    };
    // No name is the start of another, so the order of the entries does not affect what matches. A
    // new placeholder that breaks this rule would have to stand before its shorter form, because
    // the first match wins.
    const Slot placeholders[] = {
        {QLatin1String("PortNum"), portText, false, true},
        {QLatin1String("PhoneNum"), PhoneNum, true, true},
        {QLatin1String("UserName"), UserName, true, true},
        {QLatin1String("CallRight"), bytes ? upperHex2(quint32(CallRight)) : QString::number(CallRight), false, true},
        {QLatin1String("HH"), num(t.hour()), false, timeParts},
        {QLatin1String("MM"), num(t.minute()), false, timeParts},
        {QLatin1String("SS"), num(t.second()), false, timeParts},
    };
    TServiceCommand out;
    QString &result = out.text;
    result.reserve(templ.size() + 16);
    // Walks through the template once and appends to a separate text, so inserted values are not
    // searched again: a user name containing HH stays intact. In style 1, with number 8001 and
    // right 3, "SET PhoneNum CallRight" becomes "SET 8001 3".
    for (qsizetype pos = 0; pos < templ.size();) {
        bool matched = false;
        for (const Slot &s : placeholders) {
            if (!s.enabled || !QStringView(templ).mid(pos).startsWith(s.name))
                continue;
            // A byte command has no form for a number or name given as text, so the whole command
            // is refused and not filled in part. The text collected so far remains in the result,
            // so refused must be checked before the text is used.
            if (bytes && s.text) {
                out.refused = true;
                out.error = QStringLiteral("字节指令模板不能含有 %1：%2").arg(s.name, templ);
                return out;
            }
            result += s.value;
            pos += s.name.size();
            matched = true;
            break;
        }
        if (!matched)
            result += templ.at(pos++);
    }
    return out;
}

bool TPhoneUser::QueueServiceCommand(const QString &templ, QString *error) const
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const auto format = Format();
    // The template is filled before the run mode is tested, so a wrong send style or a refused
    // template is reported first, even where commands could not be sent anyway.
    const auto cmd = FillServiceCommand(templ, format->CmdOpt.cmdSendStyle);
    if (!cmd)
        return fail(QStringLiteral("指令发送方式 %1 无效，分机 %2 的指令没有发送。").arg(format->CmdOpt.cmdSendStyle).arg(PhoneNum));
    if (cmd->refused)
        return fail(cmd->error);
    if (!hasRunOpt(0) && !hasRunOpt(1))
        return fail(QStringLiteral("系统不在接收交换机话单的运行方式下，分机 %1 的指令没有发送。").arg(PhoneNum));
    if (cmd->text.isEmpty())
        return fail(QStringLiteral("指令模板为空，分机 %1 的指令没有发送。").arg(PhoneNum));
    // True from here on means that the command was accepted for sending; it does not tell whether
    // the exchange has carried it out.
    if (!acquisitionServices().AddCommand(cmd->text))
        return fail(QStringLiteral("指令发送线程没有运行，分机 %1 的指令没有发送。").arg(PhoneNum));
    return true;
}

// Queues the commands for the services that the format lists. A failure does not stop the
// remaining ones: its reason is appended to notSent, if given, and the final result becomes false.
// When there is nothing to queue the result is true.
bool TPhoneUser::SendServiceCommands(QStringList *notSent) const
{
    const auto format = Format();
    const TPbxServices s = format->PbxServices;
    const TCmdOpt &o = format->CmdOpt;
    bool all = true;
    auto queue = [&](const QString &templ) {
        QString err;
        if (!QueueServiceCommand(templ, &err)) {
            all = false;
            if (notSent)
                notSent->append(err);
        }
    };
    if (s.contains(svCallRight))
        queue(o.cmdCallRightFormat);
    // Without a wake time no command goes out, since FillServiceCommand would leave the time
    // placeholders in it unfilled.
    if (s.contains(svWakeCall) && !WakeTime.isEmpty() && WakeTime.msecs() > 0)
        queue(o.cmdWakeCallFormat);
    // An exchange without an "off" command has an empty template for it: nothing to queue.
    auto queueOff = [&](const QString &templ) {
        if (!templ.trimmed().isEmpty())
            queue(templ);
    };
    if (s.contains(svFreeDisturb)) {
        if (BFreeDisturb)
            queue(o.cmdFreeDisturbFormat);
        else
            queueOff(o.cmdCloseFreeDisturbFmt);
    }
    if (s.contains(svLockPhone)) {
        if (BLockPhone) {
            queue(o.cmdLockPhoneFormat);
        } else {
            queueOff(o.cmdUnlockPhoneFormat);
            // The call right is queued again so that it follows the unlock command. An unlocked
            // extension whose exchange has both services therefore gets this command twice, once
            // at the top and once here, and also when the unlock template is empty.
            if (s.contains(svCallRight))
                queue(o.cmdCallRightFormat);
        }
    }
    return all;
}

} // namespace wdorn
