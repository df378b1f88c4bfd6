/*
 * Builds the printed call-record, charge and business-hall reports as trees of bands whose items
 * name the fields they print. A constructor sets the title, lays out bands, fills in the texts and
 * ends by handing over a row source: a query on the option's result table, a caller's data set or
 * one empty row. The shared base supplies paper setup, header, footer and trace. The filling step
 * writes through label pointers, so header and footer must exist by then. Column names are checked
 * against the result table before they enter a statement.
 */
#include "reports/hdreports.h"

#include "app/traceinfo.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "db/vlsqlfunction.h"
#include "platform/money.h"
#include "reports/datasetrows.h"
#include "reports/dhcxoption.h"
#include "reports/reportcontext.h"

#include <QSqlQuery>

namespace wdorn {

namespace {

// Both masks print two decimals and differ only in their optional digit groups. kSumMask formats
// the Sum expressions of the bands, kTotalMask the totals that TPHuaFeiList queries separately.
const QString kSumMask = QStringLiteral("￥###,###,###,##0.00");
const QString kTotalMask = QStringLiteral("￥###,###,##0.00");

// One table column. The header label and the data field share x and width, in millimetres, so a
// caption stays over its values. The header is UTF-16 text; the field is a Latin-1 data set field
// name.
struct Column {
    const char16_t *header;
    const char *field;
    double x;
    double width;
    bool right;
};

// Text handler for money fields. The second argument of the handler signature is ignored; the text
// depends on the value alone.
QString moneyText(const QVariant &value, const QString &)
{
    return TdmConnect::MoneyGetText(value, true);
}

// A group's value printed right after its caption, as wide as the caption was designed.
void placeAfterCaption(ReportItem &caption, ReportItem &value)
{
    // Measured from the text the caption holds now, so the caption must have its final text before
    // this is called.
    const double width = ReportTextWidthMm(caption, caption.text);
    caption.geometry.setWidth(width);
    // moveLeft shifts the value without changing its width: a caption at 1.0 whose text measures
    // 23.0 puts the value at 24.0.
    value.geometry.moveLeft(caption.geometry.left() + width);
}

// Prepares the statement and hands the query to the row source without running it here. A failed
// prepare raises ReportsError with the statement text. Column names cannot be bound as parameters,
// so callers pass them through CheckedColumnName before they build the text.
std::unique_ptr<ReportRowSource> querySource(const QString &sql)
{
    // Forward-only has to be set before the statement is prepared; rows are then read once from
    // first to last without being cached for moving back.
    QSqlQuery q(SqlFunc->Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ReportsError(QStringLiteral("Error occured when executing sql sentence:\r\n") + sql);
    return std::make_unique<SqlQueryRowSource>(q);
}

// Decides by suffix, without case: callMoney and gjMoney match, while amounts such as YueZuJin or
// LeftBuZhu do not and need their handler set by the caller.
bool isMoneyField(const QString &field)
{
    return field.endsWith(QLatin1String("Money"), Qt::CaseInsensitive);
}

// Adds one header label and one row field per column at the same place. With a null headers band
// only the row fields are made. Money fields get moneyText here, so a column whose field name ends
// in Money needs no further setup.
void addColumns(ReportBand *headers, ReportBand *rows, const std::vector<Column> &columns, int headerPx, int rowPx)
{
    for (const Column &c : columns) {
        const QString field = QString::fromLatin1(c.field);
        const Qt::Alignment align = c.right ? Qt::AlignRight : Qt::AlignLeft;
        if (headers)
            headers->addLabel(QString::fromUtf16(c.header), c.x, 1.0, c.width, 4.5, align, headerPx)->name =
                QStringLiteral("qrlHeader") + field;
        ReportItem *it = rows->addField(field, c.x, 1.0, c.width, 4.5, align, rowPx);
        it->name = QStringLiteral("qrdb") + field;
        if (isMoneyField(field))
            it->textHandler = moneyText;
    }
}

// The call-record columns of the lists; the trunk column only in the billing edition.
std::vector<Column> callRecordColumns(bool account, double placeWidth, double moneyX, double moneyWidth)
{
    // placeWidth has to fit between 73.3 and the next column at 99.7: the widest value in use,
    // 25.1, ends at 98.4. The money column is placed by the caller because the two record reports
    // differ there.
    std::vector<Column> c{{account ? u"主叫帐号" : u"主叫号码", account ? "Account" : "PhoneNum", 0.5, 18.0, false},
                          {u"中继号", "Trk", 20.9, 9.8, false},
                          {u"被叫号码", "callNum", 34.1, 37.6, false},
                          {u"被叫地点", "callPlace", 73.3, placeWidth, false},
                          {u"起始日期时间", "startDateTime", 99.7, 36.0, false},
                          {u"通话时长", "Duration", 137.8, 20.6, false},
                          {u"收费系数", "coefficient", 160.6, 13.5, false},
                          {u"话费（元）", "callMoney", moneyX, moneyWidth, true}};
    // Removes the second entry, so the trunk column must stay at index 1. The other columns keep
    // their x, which leaves the space from 20.9 to 34.1 empty.
    if (!reportHasRunOpt(0))
        c.erase(c.begin() + 1);
    return c;
}

} // namespace

// Stores the class name, which later labels the trace object, and the default paper size that
// SetupPaper passes on. No band is created yet.
TvlOptionReport::TvlOptionReport(QString cls, TvlReportSize defaults) : m_defaults(defaults)
{
    className = std::move(cls);
    // The time source can be replaced. The monthly report reads it in QuickRepPreview and falls
    // back to the local clock when it is empty.
    clock = &reportServerDateTime;
}

TvlOptionReport::~TvlOptionReport() = default;

// The paper is requested under the current title, so the title must be set before this call. It
// may run several times: in the constructor and again before a preview.
void TvlOptionReport::SetupPaper()
{
    ReportMgr().PrepareReportPaper(title, m_defaults);
    ReportMgr().ApplyToReport(*this);
    // When a constructor calls this before its header is built, the label does not exist yet. On
    // later calls the right-aligned label is stretched again, so that its text ends at the edge of
    // the paper just applied.
    if (qrlDanWei)
        qrlDanWei->geometry.setWidth(bandWidth());
}

void TvlOptionReport::QuickRepPreview()
{
    SetupPaper();
}

// Builds the page header, the title band with the page number and, for a positive conditionHeight,
// the condition band. Returns the last band of that chain so that a caller can hang its column
// captions below it. With conditionHeight 0 qrlCondition is not set here, and the caller may
// create it elsewhere, as the charge lists do in their title band.
ReportBand *TvlOptionReport::buildHeader(double headerHeight, double titleHeight, double pageLabelX, double pageX,
                                         double conditionHeight, const QString &conditionCaption, double conditionX,
                                         double conditionWidth)
{
    ReportBand *header = addBand(BandKind::PageHeader, QStringLiteral("PageHeaderBand1"), headerHeight);
    qrlDanWei = header->addLabel(QString(), 0, 0.8, bandWidth(), 4.5, Qt::AlignRight, 12);
    qrlDanWei->name = QStringLiteral("qrlDanWei");
    ReportBand *titleBand = addChild(header, QStringLiteral("ChildBandTitle"), titleHeight);
    titleBand->setFrame(false, false, false, true);
    qrlTitle = titleBand->addLabel(QString(), 0.5, 1.0, 120.0, 5.0, Qt::AlignLeft, 16);
    qrlTitle->name = QStringLiteral("qrlTitle");
    titleBand->addLabel(QStringLiteral("页码:"), pageLabelX, 1.4, 12.0, 4.5, Qt::AlignLeft, 15);
    titleBand->addSysData(SysDataKind::PageNumber, QString(), pageX, 1.4, 15.0, 4.5, Qt::AlignLeft, 15);
    ReportBand *last = titleBand;
    if (conditionHeight > 0) {
        ReportBand *cond = addChild(titleBand, QStringLiteral("ChildBandCxTiaoJian"), conditionHeight);
        // The caption fills the space from 1.3 to the memo: with conditionX 22.0 it is 20.7 wide.
        cond->addLabel(conditionCaption, 1.3, 1.5, conditionX - 1.3, 4.5, Qt::AlignLeft, 13);
        qrlCondition = cond->addMemo(QString(), conditionX, 1.5, conditionWidth, 4.5, 13);
        qrlCondition->name = QStringLiteral("qrlCxTiaoJian");
        // The description has no fixed length, so the memo may grow beyond its one-line height.
        qrlCondition->stretch = true;
        // The condition is printed on the first page only; later pages leave the band out.
        cond->beforePrint = [](const ReportPrintState &s) { return s.pageNumber <= 1; };
        last = cond;
    }
    return last;
}

// Builds the page footer with the print time and the operator label. The label stays empty until
// fillCommon writes the operator into it, so this has to run before fillCommon.
void TvlOptionReport::buildFooter(double height, double timeLabelX, double timeX, const QString &operatorCaption,
                                  double operatorLabelX, double operatorX)
{
    ReportBand *footer = addBand(BandKind::PageFooter, QStringLiteral("PageFooterBand1"), height);
    footer->setFrame(false, true, false, false);
    footer->addLabel(QStringLiteral("制表时间:"), timeLabelX, 1.3, 20.0, 4.5, Qt::AlignLeft, 15);
    footer->addSysData(SysDataKind::DateTime, QString(), timeX, 1.3, 50.0, 4.5, Qt::AlignLeft, 15)->name =
        QStringLiteral("qrlPrintTime");
    footer->addLabel(operatorCaption, operatorLabelX, 1.3, 14.0, 4.5, Qt::AlignLeft, 15);
    qrlOperator = footer->addLabel(QString(), operatorX, 1.3, 40.0, 4.5, Qt::AlignLeft, 15);
    qrlOperator->name = QStringLiteral("qrlCZY");
}

// Writes the texts shared by the reports. qrlDanWei and qrlOperator are used unchecked and must
// exist; only the condition memo is optional. The trace made at the end records the title, so the
// title must be final by now.
void TvlOptionReport::fillCommon(const TDHCXOption &option)
{
    qrlDanWei->text = reportFooterText();
    qrlOperator->text = reportOperator();
    if (qrlCondition)
        qrlCondition->text = option.Description;
    createTrace();
}

// Describes the report on a plain QObject, through its object name and two properties, and passes
// that object to CreateTraceInfo. The properties are set first because the object is all that call
// receives. The report owns the object; a second call replaces and destroys the earlier one.
void TvlOptionReport::createTrace()
{
    m_traceOwner = std::make_unique<QObject>();
    m_traceOwner->setObjectName(className);
    m_traceOwner->setProperty(kTraceKindProperty, QStringLiteral("report"));
    m_traceOwner->setProperty(kReportTitleProperty, title);
    CreateTraceInfo(m_traceOwner.get());
}

// ---- call-record reports ------------------------------------------------------------------------

TpHuaDanLieBiao::TpHuaDanLieBiao(const TDHCXOption &option, bool account)
    : TvlOptionReport(account ? QStringLiteral("TpAccHuaDanList") : QStringLiteral("TpHuaDanLieBiao"),
                      TvlReportSize(210, 297, 6, 6, 6, 12))
{
    title = account ? QStringLiteral("帐号话单列表") : QStringLiteral("话单列表");
    SetupPaper();
    // The returned condition band becomes the parent of the column captions, which puts them below
    // the condition text.
    ReportBand *cond = buildHeader(6.1, 6.6, 165.4, 177.0, 9.3, QStringLiteral("查询条件："), 22.0, 171.4);
    qrlTitle->text = title;
    ReportBand *headers = addChild(cond, QStringLiteral("ChildBand3"), 6.3);
    headers->setFrame(true, false, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 6.3);
    detail->setFrame(true, false, true, true);
    addColumns(headers, detail, callRecordColumns(account, 23.8, 176.7, 18.0), 13, 12);
    ReportBand *summary = addBand(BandKind::Summary, QStringLiteral("SummaryBand1"), 10.6);
    summary->setFrame(true, false, true, true);
    // Sums the whole list, since it is not reset after printing. Its right edge, 172.2 + 22.5 =
    // 194.7, matches that of the money column, 176.7 + 18.0, so the total lines up with the
    // amounts.
    summary->addExpr(QStringLiteral("Sum(callMoney)"), 172.2, 2.0, 22.5, 4.5, Qt::AlignRight, 12, kSumMask)->name =
        QStringLiteral("QRExpr1");
    buildFooter(7.1, 0.5, 20.9, QStringLiteral("制表:"), 144.7, 157.2);
    fillCommon(option);
    // Raises when the sort field is not a column of the result table, which ends the construction
    // before any row source is set.
    const QString sort = CheckedColumnName(option.TmpTableName, option.SortField, *SqlFunc);
    // Distinct merges rows that agree in every column, so such a row is printed once and enters
    // the sum once.
    setRowSource(querySource(QStringLiteral(" select distinct * from %1 ").arg(option.TmpTableName) +
                             QStringLiteral(" order By %1 ").arg(sort)));
}

// Prints the records grouped by the master field, each group with its own captions, rows and sum.
// Grouping is done while printing, over a single ordered row stream.
TPHuaDanMasterDetail::TPHuaDanMasterDetail(const TDHCXOption &option, bool account)
    : TvlOptionReport(account ? QStringLiteral("TPAccountHdMasterDetail") : QStringLiteral("TPHuaDanMasterDetail"),
                      TvlReportSize(210, 297, 6, 6, 6, 12))
{
    title = account ? QStringLiteral("帐号话单明细表") : QStringLiteral("话单明细表");
    SetupPaper();
    buildHeader(6.1, 6.6, 165.4, 177.0, 10.3, QStringLiteral("查询条件："), 22.0, 171.4);
    // The heading starts with the master caption: 部门 gives 部门'话单明细表'. The title itself stays
    // without it.
    qrlTitle->text = option.MasterCaption + QStringLiteral("'话单明细表'");
    const QString master = CheckedColumnName(option.TmpTableName, option.MasterField, *SqlFunc);
    const QString sort = CheckedColumnName(option.TmpTableName, option.SortField, *SqlFunc);
    ReportBand *group = addBand(BandKind::GroupHeader, QStringLiteral("DetailBand1"), 7.7);
    // A group ends where this field's value changes, so the rows must arrive ordered by it first
    // and by the sort field second. With Dept and startDateTime the statement ends in "order By
    // Dept, startDateTime"; without that order one department would break into several groups.
    group->groupField = master;
    group->setFrame(true, true, true, true);
    ReportItem *caption = group->addLabel(option.MasterCaption + QLatin1Char(':'), 1.0, 1.5, 40.0, 5.0, Qt::AlignLeft, 16);
    caption->name = QStringLiteral("qrMasterFieldCaption");
    ReportItem *value = group->addField(master, 41.0, 1.5, 100.0, 5.0, Qt::AlignLeft, 16);
    value->name = QStringLiteral("QRDBTextMaster");
    placeAfterCaption(*caption, *value);
    ReportBand *headers = addChild(group, QStringLiteral("ChildBand4"), 6.6);
    headers->setFrame(true, false, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("QRSubDetail1"), 6.3);
    detail->setFrame(true, false, true, true);
    addColumns(headers, detail, callRecordColumns(account, 25.1, 175.7, 20.9), 13, 12);
    ReportBand *sums = addBand(BandKind::GroupFooter, QStringLiteral("SummaryBand1"), 7.4);
    // Ties the footer to its group header, so that the sum is printed at the end of each group and
    // not once for the report.
    sums->groupHeader = group;
    sums->setFrame(true, false, true, false);
    ReportItem *sum = sums->addExpr(QStringLiteral("Sum(callMoney)"), 158.8, 1.5, 38.4, 4.5, Qt::AlignRight, 12, kSumMask);
    sum->name = QStringLiteral("QRExpr1");
    // Restarts the sum after each group; otherwise every group would also show the charges of the
    // groups before it.
    sum->resetAfterPrint = true;
    addChild(sums, QStringLiteral("ChildBand3"), 9.3)->setFrame(false, true, false, false);
    buildFooter(7.4, 0.5, 20.9, QStringLiteral("制表:"), 144.7, 157.2);
    fillCommon(option);
    // One ordered statement stands for the master list and its details.
    setRowSource(querySource(QStringLiteral(" select distinct * from %1 ").arg(option.TmpTableName) +
                             QStringLiteral(" order By %1, %2 ").arg(master, sort)));
}

// ---- charge statistics reports ------------------------------------------------------------------

TPHuaDanSumList::TPHuaDanSumList(const TDHCXOption &option, bool account)
    : TvlOptionReport(QStringLiteral("TPHuaDanSumList"), TvlReportSize(210, 297, 10, 6, 10, 12))
{
    title = QStringLiteral("用户话费统计列表");
    SetupPaper();
    // The paper was prepared above under the first title. From here on the heading and the trace
    // use this one, and a later QuickRepPreview passes it to SetupPaper.
    title = account ? QStringLiteral("帐号话单统计列表") : QStringLiteral("话单统计列表");
    buildHeader(5.8, 6.6, 155.8, 169.6, 5.6, QStringLiteral("查询条件"), 19.1, 169.6);
    qrlTitle->text = title;
    // Each statistics row prints as a block: this band with the keys, then a chain of child bands
    // for the call kinds, the total and a gap.
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 10.3);
    detail->setFrame(true, true, true, false);
    // An account has no department, so its third entry is empty: the loop below then adds a blank
    // label and no field.
    const struct {
        const char16_t *caption;
        const char *field;
        double labelX, fieldX, width;
    } keys[] = {{account ? u"帐号:" : u"电话号码:", account ? "Account" : "PhoneNum", 1.3, 22.0, 22.8},
                {account ? u"帐号用户:" : u"用户名称:", account ? "AccountUser" : "UserName", 56.4, 79.1, 39.7},
                {account ? u"" : u"部门:", account ? "" : "Dept", 124.1, 136.3, 39.7}};
    for (const auto &k : keys) {
        detail->addLabel(QString::fromUtf16(k.caption), k.labelX, 2.0, k.fieldX - k.labelX, 5.0, Qt::AlignLeft, 16);
        if (*k.field)
            detail->addField(QString::fromLatin1(k.field), k.fieldX, 2.0, k.width, 5.0, Qt::AlignLeft, 16);
    }
    const struct {
        const char16_t *countCaption;
        const char *count;
        const char16_t *moneyCaption;
        const char *money;
    } kinds[] = {{u"国际次数", "gjCS", u"国际话费", "gjMoney"},
                 {u"国内次数", "gnCS", u"国内话费", "gnMoney"},
                 {u"本地次数", "bdCS", u"本地话费", "bdMoney"},
                 {u"IP 次数", "ipCS", u"IP 话 费", "ipMoney"},
                 {u"市话次数", "ptCS", u"市 话 费", "ptMoney"}};
    // Each kind band becomes the child of the one before it, which keeps the printed order equal
    // to the table order. Hanging all of them on the detail band would lose that chain.
    ReportBand *parent = detail;
    // Numbering starts at 3, so the five kinds become ChildBand3 to ChildBand7, and the total and
    // the gap follow as ChildBand8 and ChildBand9.
    int n = 3;
    for (const auto &k : kinds) {
        ReportBand *b = addChild(parent, QStringLiteral("ChildBand%1").arg(n++), 6.6);
        b->setFrame(true, false, true, true);
        for (double x : {39.7, 81.5, 120.4})
            b->addVerticalRule(x);
        b->addLabel(QString::fromUtf16(k.countCaption), 11.9, 1.0, 25.0, 4.5, Qt::AlignLeft, 15);
        b->addField(QString::fromLatin1(k.count), 52.4, 1.0, 25.0, 4.5, Qt::AlignLeft, 16);
        b->addLabel(QString::fromUtf16(k.moneyCaption), 95.2, 1.0, 22.0, 4.5, Qt::AlignLeft, 15);
        ReportItem *money = b->addField(QString::fromLatin1(k.money), 174.9, 1.0, 15.1, 4.5, Qt::AlignRight, 16);
        money->name = QString::fromLatin1(k.money);
        money->textHandler = moneyText;
        parent = b;
    }
    ReportBand *total = addChild(parent, QStringLiteral("ChildBand8"), 6.9);
    total->setFrame(true, false, true, true);
    total->addLabel(QStringLiteral("话费合计:"), 51.1, 1.0, 25.0, 4.5, Qt::AlignLeft, 15);
    // Ends at 172.8 + 17.2 = 190.0, the same right edge as the kind amounts at 174.9 + 15.1, so
    // the total stands in line under them.
    ReportItem *sum = total->addField(QStringLiteral("sumMoney"), 172.8, 1.0, 17.2, 4.5, Qt::AlignRight, 16);
    sum->name = QStringLiteral("sumMoney");
    sum->textHandler = moneyText;
    addChild(total, QStringLiteral("ChildBand9"), 10.6);
    buildFooter(6.6, 2.1, 21.2, QStringLiteral("制表:"), 136.5, 150.0);
    fillCommon(option);
    const QString sort = CheckedColumnName(option.TmpTableName, option.SortField, *SqlFunc);
    // Selected without distinct, unlike the record lists: each statistics row is printed even if
    // another one equals it.
    setRowSource(querySource(QStringLiteral(" select * from %1 ").arg(option.TmpTableName) +
                             QStringLiteral(" Order By %1 ").arg(sort)));
}

void TPHuaDanSumList::QuickRepPreview()
{
    // Must come first, because the width set below is taken from the band width of the paper
    // applied here.
    SetupPaper();
    // Long conditions wrap across the page.
    if (qrlCondition)
        qrlCondition->geometry.setWidth(bandWidth() - qrlCondition->geometry.left());
}

namespace {

// The charge columns: the number and the user, then the money columns from kFirstMoneyColumn on.
constexpr size_t kFirstMoneyColumn = 2;

// Returns the two key columns followed by six money columns in a fixed order. TPHuaFeiList pairs
// its totals with them by position and both charge reports start their sums at kFirstMoneyColumn,
// so a column added or moved here has to be matched there.
std::vector<Column> chargeColumns(bool account, bool grouped)
{
    if (grouped)
        return {{account ? u"帐号" : u"电话号码", account ? "Account" : "PhoneNum", 0.0, 16.9, false},
                {account ? u"帐号用户" : u"用户名称", account ? "AccountUser" : "UserName", 20.4, 30.7, false},
                {u"国际长途", "gjMoney", 54.0, 25.4, true},
                {u"国内长途", "gnMoney", 81.0, 21.7, true},
                {u"本地网", "bdMoney", 104.2, 24.6, true},
                {u"IP电话", "ipMoney", 130.4, 21.4, true},
                {u"普通市话", "ptMoney", 153.5, 20.9, true},
                {u"话费合计", "sumMoney", 176.2, 20.9, true}};
    return {{account ? u"帐号" : u"电话号码", account ? "Account" : "PhoneNum", 1.6, 16.9, false},
            {account ? u"帐号用户" : u"用户名称", account ? "AccountUser" : "UserName", 20.4, 28.6, false},
            {u"国际长途", "gjMoney", 51.1, 25.4, true},
            {u"国内长途", "gnMoney", 78.3, 24.9, true},
            {u"本地网", "bdMoney", 105.3, 20.1, true},
            {u"IP电话", "ipMoney", 127.0, 22.5, true},
            {u"普通市话", "ptMoney", 151.1, 20.4, true},
            {u"话费合计", "sumMoney", 173.3, 23.8, true}};
}

} // namespace

// Prints one line per number or account with the charges per call kind. The totals at the end come
// from a second query over the same table and not from the printed rows.
TPHuaFeiList::TPHuaFeiList(const TDHCXOption &option, bool account)
    : TvlOptionReport(QStringLiteral("TPHuaFeiList"), TvlReportSize(210, 297, 6, 6, 6, 12))
{
    title = QStringLiteral("用户话费列表");
    SetupPaper();
    title = QStringLiteral("话费列表");
    // Height 0 leaves out the condition band of the page header. The condition memo is created in
    // the title band below instead and stored in qrlCondition, where fillCommon finds it.
    buildHeader(6.9, 7.1, 160.6, 172.2, 0, QString(), 0, 0);
    qrlTitle->text = title;
    ReportBand *titleBand = addBand(BandKind::Title, QStringLiteral("TitleBand1"), 7.1);
    titleBand->addLabel(QStringLiteral("查询条件:"), 2.1, 1.5, 17.0, 4.5, Qt::AlignLeft, 13);
    qrlCondition = titleBand->addMemo(QString(), 19.6, 1.5, 177.5, 4.5, 13);
    qrlCondition->name = QStringLiteral("qrCxTiaoJian");
    qrlCondition->stretch = true;
    ReportBand *headers = addBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), 6.3);
    headers->setFrame(true, true, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("QRBand2"), 6.3);
    detail->setFrame(true, false, true, true);
    // Each rule lies in the gap between two columns of chargeColumns: the number column ends at
    // 1.6 + 16.9 = 18.5 and the next starts at 20.4, so the first rule is at 18.8. Moving a column
    // means moving its rule too.
    for (double x : {18.8, 50.0, 77.0, 104.0, 125.9, 150.0, 172.0}) {
        headers->addVerticalRule(x);
        detail->addVerticalRule(x);
    }
    const std::vector<Column> columns = chargeColumns(account, false);
    addColumns(headers, detail, columns, 13, 13);
    ReportBand *summary = addBand(BandKind::Summary, QStringLiteral("SummaryBand1"), 7.7);
    summary->setFrame(true, false, true, true);
    // Label names and result column aliases, in the order of the money columns: entry 0, sumgj and
    // gjhf, belongs to columns[2], gjMoney.
    const struct {
        const char *name;
        const char *column;
    } totals[] = {{"sumgj", "gjhf"}, {"sumgn", "gnhf"}, {"sumbd", "bdhf"},
                  {"sumip", "iphf"}, {"sumpt", "pthf"}, {"sumhf", "hfhj"}};
    // Each total under its money column, with the column's edges: every export keeps it there.
    std::vector<ReportItem *> totalLabels;
    // The labels are created empty and kept in a list, because their values are known only after
    // the totals query below.
    for (size_t i = 0; i < std::size(totals); ++i) {
        const Column &c = columns[kFirstMoneyColumn + i];
        ReportItem *l = summary->addLabel(QString(), c.x, 1.5, c.width, 4.5, Qt::AlignRight, 13);
        l->name = QLatin1String(totals[i].name);
        totalLabels.push_back(l);
    }
    addChild(summary, QStringLiteral("ChildBand2"), 5.6);
    buildFooter(7.1, 1.1, 20.9, QStringLiteral("制 表:"), 129.1, 143.7);
    fillCommon(option);
    const QString sort = CheckedColumnName(option.TmpTableName, option.SortField, *SqlFunc);
    setRowSource(querySource(QStringLiteral(" select * from %1 ").arg(option.TmpTableName) +
                             QStringLiteral(" Order By %1 ").arg(sort)));
    // The totals exact: each column's millionths summed as an integer, rounded once.
    QStringList sums;
    for (size_t i = 0; i < std::size(totals); ++i)
        sums << db::ExactMoneySumSql(QLatin1String(columns[kFirstMoneyColumn + i].field)) + QStringLiteral(" as ")
                    + QLatin1String(totals[i].column);
    // An aggregate without grouping returns one row even for an empty table. Like the list itself
    // it reads all rows without distinct, so totals and lines cover the same rows.
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select %1 from %2 ").arg(sums.join(u','), option.TmpTableName));
    if (q.next())
        for (size_t i = 0; i < totalLabels.size(); ++i) {
            const money::Sum sum = db::MoneySumValue(q.value(QLatin1String(totals[i].column)));
            // A sum that is out of range shows the overflow text instead of a number. A total that
            // is zero or negative leaves its label blank.
            totalLabels[i]->text = !sum.valid()        ? money::overflowText()
                                   : sum.micros() > 0 ? formatMicrosMask(sum.micros(), kTotalMask)
                                                      : QString();
        }
}

// The grouped form of the charge list: one block per master value with its own captions and sums.
// The sums are expressions over the printed rows, so no second query is needed.
TPHuaFeiMasterDetail::TPHuaFeiMasterDetail(const TDHCXOption &option, bool account)
    : TvlOptionReport(QStringLiteral("TPHuaFeiMasterDetail"), TvlReportSize(210, 297, 6, 6, 6, 12))
{
    title = QStringLiteral("用户话费列表");
    SetupPaper();
    title = QStringLiteral("话费明细表");
    buildHeader(6.9, 7.1, 160.6, 172.2, 0, QString(), 0, 0);
    qrlTitle->text = option.MasterCaption + QStringLiteral("'话费明细表'");
    ReportBand *titleBand = addBand(BandKind::Title, QStringLiteral("TitleBand1"), 7.1);
    titleBand->addLabel(QStringLiteral("查询条件:"), 2.1, 1.5, 17.0, 4.5, Qt::AlignLeft, 13);
    qrlCondition = titleBand->addMemo(QString(), 19.6, 1.5, 177.5, 4.5, 13);
    qrlCondition->name = QStringLiteral("qrCxTiaoJian");
    qrlCondition->stretch = true;
    const QString master = CheckedColumnName(option.TmpTableName, option.MasterField, *SqlFunc);
    const QString sort = CheckedColumnName(option.TmpTableName, option.SortField, *SqlFunc);
    ReportBand *group = addBand(BandKind::GroupHeader, QStringLiteral("QRDetailBand"), 9.3);
    group->groupField = master;
    group->setFrame(true, true, true, true);
    ReportItem *caption = group->addLabel(option.MasterCaption + QStringLiteral("："), 1.0, 2.0, 40.0, 5.0, Qt::AlignLeft, 16);
    caption->name = QStringLiteral("qrlMaster");
    ReportItem *value = group->addField(master, 41.0, 2.0, 100.0, 5.0, Qt::AlignLeft, 16);
    value->name = QStringLiteral("QRDBTextMaster");
    placeAfterCaption(*caption, *value);
    ReportBand *headers = addChild(group, QStringLiteral("ChildBand2"), 6.3);
    headers->setFrame(true, false, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("QRSubDetail1"), 6.9);
    detail->setFrame(true, false, true, true);
    // These rules follow the grouped layout of chargeColumns, whose positions differ from the
    // plain one: the first column ends at 16.9 and the second starts at 20.4, with the rule at
    // 18.0 between them.
    for (double x : {18.0, 52.7, 79.6, 103.2, 129.4, 152.7, 175.2}) {
        headers->addVerticalRule(x);
        detail->addVerticalRule(x);
    }
    const std::vector<Column> columns = chargeColumns(account, true);
    addColumns(headers, detail, columns, 13, 13);
    ReportBand *sums = addBand(BandKind::GroupFooter, QStringLiteral("SummaryBand1"), 7.4);
    sums->groupHeader = group;
    sums->setFrame(true, false, true, true);
    // Each group sum under its money column, with the column's edges.
    for (size_t i = kFirstMoneyColumn; i < columns.size(); ++i) {
        const Column &c = columns[i];
        ReportItem *e = sums->addExpr(QStringLiteral("Sum(%1)").arg(QLatin1String(c.field)), c.x, 1.2, c.width, 4.5,
                                      Qt::AlignRight, 13, kSumMask);
        e->name = QStringLiteral("qrSum") + QLatin1String(c.field);
        // Each of the six sums starts again for the next group.
        e->resetAfterPrint = true;
    }
    addChild(sums, QStringLiteral("ChildBand3"), 10.6);
    buildFooter(6.6, 1.1, 20.9, QStringLiteral("制 表:"), 129.1, 143.7);
    fillCommon(option);
    // Ordered by the master field first, because the group header breaks on a change of that
    // field; the sort field orders the rows inside a group.
    setRowSource(querySource(QStringLiteral("select distinct * from %1").arg(option.TmpTableName) +
                             QStringLiteral(" order By %1, %2").arg(master, sort)));
}

// ---- monthly and business-hall reports ----------------------------------------------------------

TpHuaFeiYueTongJiBiao::TpHuaFeiYueTongJiBiao(const TDHCXOption &option, const TDataSet *rows)
    : TvlOptionReport(QStringLiteral("TpHuaFeiYueTongJiBiao"), TvlReportSize(210, 297, 6, 6, 6, 12))
{
    // The rows come from the caller's data set, so no query is built and no column name is
    // checked. The option contributes only its description, through fillCommon.
    title = QStringLiteral("月统计表");
    ReportBand *cond = buildHeader(6.6, 6.3, 160.9, 172.9, 7.1, QStringLiteral("查询条件:"), 18.0, 170.7);
    cond->setFrame(false, false, false, true);
    qrlTitle->text = QStringLiteral("话费月统计表");
    const double rules[] = {22.0, 49.5, 79.6, 99.5, 119.9, 144.2, 166.4};
    ReportBand *headers = addBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), 6.9);
    headers->setFrame(true, false, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 8.5);
    detail->setFrame(true, false, true, true);
    for (double x : rules) {
        headers->addVerticalRule(x);
        detail->addVerticalRule(x);
    }
    addColumns(headers, detail,
               {{u"电话号码", "PhoneNum", 0.0, 21.4, false},
                {u"用户名称", "UserName", 23.0, 25.9, false},
                {u"本月话费", "sumMoney", 50.8, 28.6, true},
                {u"月租金", "YueZuJin", 81.0, 18.3, true},
                {u"月补助", "YueBuZhu", 100.3, 19.3, true},
                {u"上月剩余补助", "LastLeftBuZhu", 121.2, 22.8, true},
                {u"本月剩余补助", "LeftBuZhu", 145.5, 20.6, true},
                {u"本月应缴", "YingJiaoHuafei", 167.7, 22.2, true}},
               13, 13);
    // addColumns has recognised only sumMoney as money by its suffix. The rent, allowance and
    // payable columns are amounts too, so every right-aligned field gets the money text here.
    for (const auto &it : detail->items())
        if (it->kind == ReportItemKind::DBText && it->alignment.testFlag(Qt::AlignRight))
            it->textHandler = moneyText;
    ReportBand *summary = addBand(BandKind::Summary, QStringLiteral("SummaryBand1"), 8.2);
    summary->setFrame(true, false, true, true);
    // The rule at 22.0 of the rows is left out, since the summary has nothing in the number and
    // name columns to separate.
    for (double x : {49.5, 79.6, 99.5, 119.9, 144.2, 166.4})
        summary->addVerticalRule(x);
    const struct {
        const char *field;
        double x, w;
    } sums[] = {{"sumMoney", 50.5, 28.8},      {"YueZuJin", 81.0, 18.0},  {"YueBuZhu", 100.3, 19.6},
                {"LastLeftBuZhu", 121.2, 22.8}, {"LeftBuZhu", 145.8, 20.9}, {"YingJiaoHuaFei", 167.7, 22.2}};
    for (const auto &s : sums)
        summary->addExpr(QStringLiteral("Sum(%1)").arg(QLatin1String(s.field)), s.x, 1.5, s.w, 4.5, Qt::AlignRight, 13,
                         kSumMask)->name = QStringLiteral("qrSum") + QLatin1String(s.field);
    ReportBand *footer = addBand(BandKind::PageFooter, QStringLiteral("PageFooterBand1"), 7.9);
    footer->setFrame(false, true, false, false);
    qrlDate = footer->addSysData(SysDataKind::DateTime, QStringLiteral("制表日期: "), 1.6, 1.5, 80.0, 4.5, Qt::AlignLeft, 15);
    qrlDate->name = QStringLiteral("qrlDate");
    footer->addLabel(QStringLiteral("制表:"), 141.0, 1.5, 11.0, 4.5, Qt::AlignLeft, 15);
    qrlOperator = footer->addLabel(QString(), 152.4, 1.5, 40.0, 4.5, Qt::AlignLeft, 15);
    qrlOperator->name = QStringLiteral("qrlCZY");
    fillCommon(option);
    // Here the paper is applied after the bands exist, so this call also fits the qrlDanWei label
    // to the final band width.
    SetupPaper();
    setRowSource(std::make_unique<TDataSetRowSource>(rows));
}

// Applies the paper again, widens the condition memo to the right edge and chooses how the print
// date is shown.
void TpHuaFeiYueTongJiBiao::QuickRepPreview()
{
    SetupPaper();
    if (qrlCondition)
        qrlCondition->geometry.setWidth(bandWidth() - qrlCondition->geometry.left());
    // The date alone when the print time is exactly midnight.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    // Compares down to the millisecond: 00:00:00.000 prints the date alone, 00:00:01 prints date
    // and time.
    qrlDate->sysData = now.time() == QTime(0, 0) ? SysDataKind::Date : SysDataKind::DateTime;
}

// Prints one block of text on a small sheet. The header is built here without buildHeader and has
// neither a page number nor a condition band.
TpYingYeTingTongJi::TpYingYeTingTongJi(const TDHCXOption &option)
    : TvlOptionReport(QStringLiteral("TpYingYeTingTongJi"), TvlReportSize(210, 120, 10, 10, 10, 12))
{
    title = QStringLiteral("营业厅话费统计");
    SetupPaper();
    ReportBand *header = addBand(BandKind::PageHeader, QStringLiteral("PageHeaderBand1"), 6.6);
    qrlDanWei = header->addLabel(QString(), 0, 0.8, bandWidth(), 4.5, Qt::AlignRight, 12);
    qrlDanWei->name = QStringLiteral("qrlDanWei");
    ReportBand *titleBand = addChild(header, QStringLiteral("ChildBand1"), 6.6);
    titleBand->setFrame(false, false, false, true);
    qrlTitle = titleBand->addLabel(QStringLiteral("营业厅话费统计"), 0.5, 1.0, 120.0, 5.0, Qt::AlignLeft, 16);
    qrlTitle->name = QStringLiteral("qrlTitle");
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 7.9);
    QRMemo1 = detail->addMemo(QString(), 0.0, 1.5, 188.6, 5.0, 15);
    QRMemo1->name = QStringLiteral("QRMemo1");
    QRMemo1->stretch = true;
    buildFooter(6.6, 1.1, 18.8, QStringLiteral("制表:"), 88.4, 101.1);
    fillCommon(option);
    // qrlCondition is not created in this report, so fillCommon does not place the description;
    // the stretching memo of the detail band carries it.
    QRMemo1->text = option.Description;
    // No data set: the one detail band prints once.
    setRowSource(std::make_unique<VectorRowSource>(QStringList(), QVector<QVariantList>{QVariantList()}));
}

// Prints each row of the caller's data set as a slip with two halves side by side, the receipt on
// the left and the stub on the right, both with the same fields.
TpYYTLiuShuiHuaDan::TpYYTLiuShuiHuaDan(const TDataSet *rows)
    : TvlOptionReport(QStringLiteral("TpYYTLiuShuiHuaDan"), TvlReportSize(210, 92, 6, 6, 6, 12))
{
    title = QStringLiteral("营业厅流水话单");
    SetupPaper();
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 66.4);
    // The line is 0.26 wide, so starting 0.13 to the left centres it on 92.6, between the two
    // halves.
    detail->addShape(ShapeKind::VerticalLine, 92.6 - 0.13, 2.1, 0.26, 57.4)->name = QStringLiteral("QRShapeCut");
    // The heights go with the entries of the lines table by index; both hold six, the bound of the
    // loop below, and must grow together.
    const double rowsY[] = {10.6, 18.5, 26.7, 34.7, 42.6, 50.8};
    const struct {
        const char16_t *caption;
        const char *field;
        const char16_t *rightCaption;
        const char *rightField;
    } lines[] = {{u"流 水 号:", "LSH", u"操 作 员:", "CZY"},
                 {u"主叫号码:", "PhoneNum", u"用户名称:", "UserName"},
                 {u"被叫号码:", "callNum", u"被叫地点:", "callPlace"},
                 {u"起始时间:", "startDateTime", u"通话时长:", "Duration"},
                 {u"收费系数:", "coefficient", u"话    费:", "callMoney"},
                 {u"打印时间:", "", u"", ""}};
    const QString kReceiptMask = QStringLiteral("￥##########0.00");
    // The offset is added to every x of the right half: the charge field of the fifth line stands
    // at 70.1 on the receipt and at 70.1 + 98.4 = 168.5 on the stub.
    for (double half : {0.0, 98.4}) {
        detail->addLabel(half == 0 ? QStringLiteral("营业厅话费收据") : QStringLiteral("营业厅话费存根"), half == 0 ? 22.0 : 125.7,
                         1.6, 50.0, 5.0, Qt::AlignLeft, 13);
        for (int i = 0; i < 6; ++i) {
            const auto &l = lines[i];
            const double y = rowsY[i];
            detail->addLabel(QString::fromUtf16(l.caption), 1.1 + half, y, 15.0, 4.5, Qt::AlignLeft, 12);
            // An empty field name marks the print-time line, which takes the system date and time
            // instead of a data field.
            if (*l.field)
                detail->addField(QLatin1String(l.field), 16.1 + half, y, 38.0, 4.5, Qt::AlignLeft, 12);
            else
                detail->addSysData(SysDataKind::DateTime, QString(), 16.1 + half, y, 50.0, 4.5, Qt::AlignLeft, 12);
            // The last line has no right-hand pair, so nothing is added there.
            if (*l.rightField) {
                detail->addLabel(QString::fromUtf16(l.rightCaption), 55.0 + half, y, 15.0, 4.5, Qt::AlignLeft, 12);
                // Only the charge gets the receipt mask; the other fields are added with an empty
                // one.
                detail->addField(QLatin1String(l.rightField), 70.1 + half, y, 21.0, 4.5, Qt::AlignLeft, 12,
                                 QLatin1String(l.rightField) == u"callMoney" ? kReceiptMask : QString());
            }
        }
    }
    // Only the trace is made. fillCommon cannot be used here, because this report creates neither
    // the qrlDanWei nor the operator label it writes to.
    createTrace();
    setRowSource(std::make_unique<TDataSetRowSource>(rows));
}

} // namespace wdorn
