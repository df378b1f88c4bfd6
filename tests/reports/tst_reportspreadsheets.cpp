// Every report that can be saved as a spreadsheet, saved and read back: each total and group sum
// lies in the column of its money head and of the amounts it sums, and every amount reads back as
// the decimal the report prints (no binary noise such as 0.07000000000000001).
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "hotel/roombillreport.h"
#include "platform/reportexport.h"
#include "reports/callfixture.h"
#include "reports/callrecordquery.h"
#include "reports/hdreports.h"
#include "reports/pyonghuliebiao.h"
#include "reports/reportcontext.h"
#include "reports/reporttesthelpers.h"
#include "reports/yuejiesuan.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QSet>
#include <QtTest>

using namespace wdorn;

// One money column of a report: its head (empty when the report prints none), the items that print
// its amounts and the totals or group sums under it.
struct MoneyColumn {
    // Has to match the text of the head's cell exactly, as the test searches the sheet for it.
    QString head;
    // Item names as the layout gives them, not field names. They are compared with case, so the
    // spelling has to be the layout's own.
    QStringList amounts;
    QStringList totals;
};
using MoneyColumns = QList<MoneyColumn>;
Q_DECLARE_METATYPE(MoneyColumns)

namespace {

struct SheetCell {
    // False by default, so the empty cell returned for a missing position fails a check for a
    // number.
    bool number = false;
    QString value;   // the number as written, or the text
};

// The cells of a worksheet by (row, column), 0-based, with shared strings resolved.
QMap<QPair<int, int>, SheetCell> readSheet(const QString &file)
{
    // Worksheet cells refer to shared strings by position, so the list keeps the order of the
    // file.
    QStringList strings;
    // The shortest match keeps each entry apart, and the option lets an entry contain line breaks.
    static const QRegularExpression si(QStringLiteral("<si>(.*?)</si>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (auto m = si.globalMatch(reporttest::zipEntry(file, QStringLiteral("xl/sharedStrings.xml"))); m.hasNext();) {
        QString s = m.next().captured(1);
        // Tags go before the entities are decoded; otherwise a decoded "<" in the text could be
        // taken for the start of a tag.
        s.remove(tag);
        s.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        // The ampersand is decoded last. Done first, the stored text "&amp;lt;" would turn into
        // "&lt;" and then into "<", one step too far.
        s.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        strings << s;
    }
    QMap<QPair<int, int>, SheetCell> cells;
    // Captures the column letters, the row, the remaining attributes and the raw value. Cells
    // without a value directly inside them do not match and stay out of the map.
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"([^>]*)><v>([^<]*)</v>"));
    for (auto m = cell.globalMatch(reporttest::zipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"))); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        // The letters are digits in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, stored as column
        // 27 after the shift to 0-based.
        int column = 0;
        for (QChar ch : c.captured(1))
            column = column * 26 + (ch.unicode() - 'A' + 1);
        SheetCell s;
        // The attribute t="s" marks a value that is an index into the shared strings. The value of
        // a number is kept as text, because turning it into a double would hide the very digits
        // under test.
        s.number = !c.captured(3).contains(QLatin1String("t=\"s\""));
        s.value = s.number ? c.captured(4) : strings.value(c.captured(4).toInt());
        cells.insert({c.captured(2).toInt() - 1, column - 1}, s);
    }
    return cells;
}

// The decimal a printed amount shows, as a spreadsheet writes it: "￥1,234.50" gives "1234.5".
QString shownDecimal(QString text)
{
    text.remove(u'￥');
    text.remove(u',');
    text = text.trimmed();
    // Zeros are stripped only behind a decimal point, so "100" stays "100" while "3.00" becomes
    // "3." and then "3". A leading minus is kept: "-￥3.50" gives "-3.5".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// Builds the entry for a column whose amounts are printed by an item named "qrdb" plus the field:
// "gjMoney" gives "qrdbgjMoney".
MoneyColumn chargeColumn(const char16_t *head, const char *field, const QStringList &totals)
{
    return {QString::fromUtf16(head), {QStringLiteral("qrdb") + QLatin1String(field)}, totals};
}

// Everything a report needs that outlives its construction.
struct Fixture {
    TDHCXOption option;
    TTmpTableMgr tables;
    // The data set and the model are handed to reports as plain pointers and stay owned here, so
    // the fixture has to outlive the report made from it.
    std::unique_ptr<TDataSet> rows;
    std::unique_ptr<QSqlQueryModel> model;
};

// Prepares the data for one layout in the open test database and returns the report, not yet
// prepared. The early branches each fill their own data and return; the remaining names share the
// call fixture further down. A null result means that a query or filter could not be built.
std::unique_ptr<Report> makeReport(const QString &name, Fixture &f)
{
    TDHCXOption &o = f.option;
    if (name == u"yuetongji") {
        dmConnect->CreateMissingTables(SqlFunc->Database().databaseName());
        // Values such as 0.07, 10.1 and 0.2 have no exact binary form, so both the cells and their
        // sums would show stray digits if written as raw doubles.
        const double amounts[][6] = {{41.45, 10, 25, 0, 0, 26.45}, {0.07, 10.1, 25.2, 13.75, 38.75, 0}, {1234.5, 0, 0, 0.1, 0.2, 1234.5}};
        int phone = 8001;
        for (const auto &a : amounts)
            SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, UserName, Dept, Nian, Yue, Ri, QSSJ, ZZSJ, sumMoney, "
                                            "YueZuJin, YueBuZhu, LastLeftBuZhu, LeftBuZhu, YingJiaoHuaFei) values (:p, '张三', '财务部', "
                                            "2024, 3, 21, :from, :to, :a, :b, :c, :d, :e, :f)"),
                             TvlSqlParams()
                                 .add(QStringLiteral("from"), VlDateTime::fromDate(2024, 2, 21))
                                 .add(QStringLiteral("to"), VlDateTime::fromDate(2024, 3, 21))
                                 .add(QStringLiteral("p"), QString::number(phone++))
                                 .add(QStringLiteral("a"), a[0]).add(QStringLiteral("b"), a[1]).add(QStringLiteral("c"), a[2])
                                 .add(QStringLiteral("d"), a[3]).add(QStringLiteral("e"), a[4]).add(QStringLiteral("f"), a[5]));
        // Has to run before the data set is opened: the table name and the sort field used below
        // are read from o after this call.
        if (!RunYueJieSuanQuery(o, f.tables, 2024, 3, reporttest::allOf(QStringLiteral("Dept"), QStringLiteral("部门名称"), QStringLiteral("所有部门"))))
            return nullptr;
        f.rows = std::make_unique<TDataSet>();
        f.rows->SetSql(QStringLiteral("select * from %1").arg(o.TmpTableName));
        f.rows->SetIndexFieldNames(o.SortField);
        f.rows->Open();
        return std::make_unique<TpHuaFeiYueTongJiBiao>(o, f.rows.get());
    }
    if (name == u"receipts") {
        dmConnect->CreateMissingTables(SqlFunc->Database().databaseName());
        int lsh = 1;
        // Adding and subtracting 0.1 keeps the decimal value but can disturb the last bits of the
        // double, so the stored money is not always the nearest double to 0.07 or 4.35.
        for (const double money : {0.07, 4.35})
            SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD (LSH, CZY, PhoneNum, UserName, callNum, callPlace, Duration, "
                                            "coefficient, callMoney) values (:l, '张三', '8003', '营业厅', '01088886666', '北京', "
                                            "'00:01:00', '100%', :m)"),
                             TvlSqlParams().add(QStringLiteral("l"), lsh++).add(QStringLiteral("m"), money + 0.1 - 0.1));
        f.rows = std::make_unique<TDataSet>();
        f.rows->SetSql(QStringLiteral("select * from YinYeTingHD"));
        f.rows->Open();
        return std::make_unique<TpYYTLiuShuiHuaDan>(f.rows.get());
    }
    // This report prints a ready-made description and has no amount items, which is why the test
    // does not ask for amounts here.
    if (name == u"businesshall") {
        o.Description = QStringLiteral("话 单 数:  2\r\n\r\n话费合计： ￥4.42");
        return std::make_unique<TpYingYeTingTongJi>(o);
    }
    if (name == u"users") {
        f.model = std::make_unique<QSqlQueryModel>();
        // The database itself adds 0.1 + 0.2, which is 0.30000000000000004 as a double; the sheet
        // has to show 0.3. The query names no table and returns one row.
        f.model->setQuery(QStringLiteral("select '8001' as PhoneNum, '张三' as UserName, '财务部' as Dept, '0-0-1' as PortNum, "
                                         "0.1 + 0.2 as YueZuJin, 0.07 as YueBuZhu, 1 as JfStyle"),
                          SqlFunc->Database());
        return std::make_unique<TpYongHuLieBiao>(std::make_unique<ModelRowSource>(f.model.get()));
    }
    if (name == u"roombill") {
        TRoomOption bill;
        // The bill's charge carries the same kind of noise as a sum of doubles, while the calls
        // below hold the plain amounts.
        bill.dhFei = 0.1 + 0.2;
        QList<TGuestCall> calls;
        for (const double money : {0.1, 0.2, 4.35}) {
            TGuestCall c;
            c.PhoneNum = QStringLiteral("8101");
            c.callNum = QStringLiteral("88886666");
            c.startDateTime = VlDateTime::fromStoredText(QStringLiteral("2024-03-15 12:00:00"));
            c.Duration = QStringLiteral("00:01:00");
            c.callMoney = money;
            calls << c;
        }
        return std::make_unique<TpRoomBill>(bill, calls, false);
    }

    // The query and statistics layouts over a day of calls.
    reporttest::loadCallFixture(SqlFunc->Database().databaseName());
    // The same date as start and end limits the period to one day, the day of the query and
    // statistics reports.
    DateSpanPeriod(QDate(2024, 3, 15), QDate(2024, 3, 15), o.time1, o.time2);
    // Matches sumlist, accsumlist, huafeilist and huafeimaster. The other names that reach this
    // point, list, acclist, master and accmaster, print single calls and take the other branch.
    const bool statistics = name.contains(QLatin1String("sumlist")) || name.startsWith(QLatin1String("huafei"));
    if (statistics) {
        const TQueryCondition c = reporttest::allOf(QStringLiteral("Dept"), QStringLiteral("部门名称"), QStringLiteral("所有部门"));
        if (!BuildStatisticsFilter(o, {}, false))
            return nullptr;
        TvlSqlParams p;
        DoHuaFeiTongJi(o, f.tables, BuildExtensionSelection(c, p, QString()), p);
        // Set after the statistics have been run and before a report is made from o. The other
        // branch does the same with the start time.
        o.SortField = QStringLiteral("PhoneNum");
    } else {
        const TQueryCondition c = reporttest::allOf(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), QStringLiteral("全部电话"));
        if (BuildCallRecordWhere(o, c, {}, false) != TBuildWhereResult::Ok)
            return nullptr;
        RunCallRecordQuery(o, f.tables);
        o.SortField = QStringLiteral("startDateTime");
    }
    if (name == u"list")
        return std::make_unique<TpHuaDanLieBiao>(o);
    if (name == u"acclist")
        return std::make_unique<TpAccHuaDanList>(o);
    if (name == u"master" || name == u"accmaster") {
        // The master-detail layouts group by this field, the calling number or the account, and
        // use the caption beside it. Both are set before the report is constructed from o.
        o.MasterField = name == u"master" ? QStringLiteral("PhoneNum") : QStringLiteral("Account");
        o.MasterCaption = name == u"master" ? QStringLiteral("主叫号码") : QStringLiteral("主叫帐号");
        if (name == u"master")
            return std::make_unique<TPHuaDanMasterDetail>(o);
        return std::make_unique<TPAccountHdMasterDetail>(o);
    }
    if (name == u"sumlist" || name == u"accsumlist")
        return std::make_unique<TPHuaDanSumList>(o, name == u"accsumlist");
    if (name == u"huafeilist")
        return std::make_unique<TPHuaFeiList>(o);
    // What is left is huafeimaster, grouped by department. There is no check of the name, so a new
    // report needs a branch of its own above, or it ends up with this layout.
    o.MasterField = QStringLiteral("Dept");
    o.MasterCaption = QStringLiteral("部门名称");
    return std::make_unique<TPHuaFeiMasterDetail>(o);
}

} // namespace

class tst_ReportSpreadsheets : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the data rows and installs the sample context with a fixed time, so that
    // printed dates do not depend on the day of the run. cleanupTestCase replaces it with an empty
    // context at the end.
    void initTestCase() { reporttest::installSampleContext([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)); }); }
    void cleanupTestCase() { installReportContext({}); }
    void totalsUnderTheirHeads_data();
    void totalsUnderTheirHeads();
};

void tst_ReportSpreadsheets::totalsUnderTheirHeads_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<MoneyColumns>("columns");
    // Shared by the four call lists, whose layouts use the same item names for the charge and its
    // total.
    const MoneyColumn callMoney{QStringLiteral("话费（元）"), {QStringLiteral("qrdbcallMoney")}, {QStringLiteral("QRExpr1")}};
    QTest::newRow("话单列表") << QStringLiteral("list") << MoneyColumns{callMoney};
    QTest::newRow("帐号话单列表") << QStringLiteral("acclist") << MoneyColumns{callMoney};
    QTest::newRow("话单明细表") << QStringLiteral("master") << MoneyColumns{callMoney};
    QTest::newRow("帐号话单明细表") << QStringLiteral("accmaster") << MoneyColumns{callMoney};
    // The statistics list prints no heads: each kind's charge, and their sum, one under the other.
    const MoneyColumn kinds{QString(),
                            {QStringLiteral("gjMoney"), QStringLiteral("gnMoney"), QStringLiteral("bdMoney"), QStringLiteral("ipMoney"),
                             QStringLiteral("ptMoney")},
                            {QStringLiteral("sumMoney")}};
    QTest::newRow("话单统计列表") << QStringLiteral("sumlist") << MoneyColumns{kinds};
    QTest::newRow("帐号话单统计列表") << QStringLiteral("accsumlist") << MoneyColumns{kinds};
    // The two layouts name their totals differently. For gjMoney the list prints "sumgj" and the
    // grouped one "qrSumgjMoney", while the amounts are "qrdbgjMoney" in both.
    const struct {
        const char16_t *head;
        const char *field;
        const char *listTotal;
    } charges[] = {{u"国际长途", "gjMoney", "sumgj"}, {u"国内长途", "gnMoney", "sumgn"}, {u"本地网", "bdMoney", "sumbd"},
                   {u"IP电话", "ipMoney", "sumip"},   {u"普通市话", "ptMoney", "sumpt"}, {u"话费合计", "sumMoney", "sumhf"}};
    MoneyColumns list, grouped;
    for (const auto &c : charges) {
        list << chargeColumn(c.head, c.field, {QLatin1String(c.listTotal)});
        grouped << chargeColumn(c.head, c.field, {QStringLiteral("qrSum") + QLatin1String(c.field)});
    }
    QTest::newRow("话费列表") << QStringLiteral("huafeilist") << list;
    QTest::newRow("话费明细表") << QStringLiteral("huafeimaster") << grouped;
    // Field and sum are listed separately because the last pair differs in one capital letter, and
    // item names are compared with case.
    const struct {
        const char16_t *head;
        const char *field;
        const char *sum;
    } month[] = {{u"本月话费", "sumMoney", "sumMoney"},         {u"月租金", "YueZuJin", "YueZuJin"},
                 {u"月补助", "YueBuZhu", "YueBuZhu"},           {u"上月剩余补助", "LastLeftBuZhu", "LastLeftBuZhu"},
                 {u"本月剩余补助", "LeftBuZhu", "LeftBuZhu"},    {u"本月应缴", "YingJiaoHuafei", "YingJiaoHuaFei"}};
    MoneyColumns monthly;
    for (const auto &m : month)
        monthly << chargeColumn(m.head, m.field, {QStringLiteral("qrSum") + QLatin1String(m.sum)});
    QTest::newRow("月统计表") << QStringLiteral("yuetongji") << monthly;
    // Without totals, the check is that the amounts lie under their head.
    QTest::newRow("电话用户列表") << QStringLiteral("users")
                            << MoneyColumns{chargeColumn(u"月租金", "YueZuJin", {}), chargeColumn(u"月补助", "YueBuZhu", {})};
    // No amount items are named here, so the column check covers the head and the total. Other
    // amounts with a ￥ are still compared by their printed form.
    QTest::newRow("客房帐单") << QStringLiteral("roombill")
                          << MoneyColumns{{QStringLiteral("话费"), {}, {QStringLiteral("QRExprCalls")}}};
    // No totals: the amounts alone read back exact.
    QTest::newRow("营业厅流水话单") << QStringLiteral("receipts") << MoneyColumns{};
    QTest::newRow("营业厅话费统计") << QStringLiteral("businesshall") << MoneyColumns{};
}

// Saves the report as a spreadsheet, reads the file back and compares it with the prepared pages
// in two passes: first the value of each amount, then the column of each head, amount and total.
void tst_ReportSpreadsheets::totalsUnderTheirHeads()
{
    QFETCH(QString, report);
    QFETCH(MoneyColumns, columns);
    if (!reportHasSpreadsheetExport())
        QSKIP("built without libxlsxwriter");
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    // Declared before the report, so it is destroyed after it and the report's pointers into it
    // hold to the end.
    Fixture fixture;
    std::unique_ptr<Report> r = makeReport(report, fixture);
    QVERIFY(r);
    r->QuickRepPreview();
    r->prepare();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.xlsx"));
    QString error;
    QVERIFY2(exportReport(*r, ReportExportFormat::Spreadsheet, file, &error), qPrintable(error));
    const QMap<QPair<int, int>, SheetCell> sheet = readSheet(file);
    QVERIFY2(!sheet.isEmpty(), "no sheet read (unzip missing?)");

    // Maps each printed text, by its address in the report's pages, to its cell. The addresses
    // hold while the report is not prepared again, so export, layout and the loops below all use
    // the one preparation above.
    QHash<const ReportPageText *, QPair<int, int>> where;
    for (const ReportSheetCell &c : reportSheetLayout(*r).cells)
        where.insert(c.text, {c.row, c.column});
    // A text without a cell is looked up at (-1, -1), where the sheet has nothing. The result is
    // an empty cell that is not a number, so the checks fail with the item's name.
    auto cellOf = [&](const ReportPageText &t) { return sheet.value(where.value(&t, {-1, -1})); };

    // Every amount the report prints reads back as the decimal it shows.
    int amounts = 0;
    for (const ReportPage &pg : r->pages())
        for (const ReportPageBand &b : pg.bands)
            for (const ReportPageText &t : b.texts) {
                static const QRegularExpression amount(QStringLiteral("^-?￥?[0-9,]+(\\.[0-9]+)?$"));
                // A text counts as money if it holds ￥ and is nothing but an amount, such as
                // "-￥7.50", or if its item is named in the test data. A sentence with an amount in
                // it, such as "话费合计： ￥4.42", does not match the pattern.
                const bool money = (t.text.contains(u'￥') && amount.match(t.text.trimmed()).hasMatch())
                                   || std::any_of(columns.begin(), columns.end(), [&](const MoneyColumn &c) {
                                          return c.amounts.contains(t.itemName) || c.totals.contains(t.itemName);
                                      });
                if (!money || t.text.isEmpty())
                    continue;
                const SheetCell cell = cellOf(t);
                QVERIFY2(cell.number, qPrintable(t.itemName + u' ' + t.text));
                // Compared as text: "0.07000000000000001" differs from "0.07", though the two
                // could pass as equal doubles.
                QCOMPARE(cell.value, shownDecimal(t.text));
                ++amounts;
            }
    // Guards against a run in which nothing was recognised as money and the loop above checked
    // nothing.
    if (report != u"businesshall")
        QVERIFY(amounts > 0);

    // Each total and group sum in the column of its head and of its amounts.
    for (const MoneyColumn &c : columns) {
        // A set, because the head may be repeated in several rows. All of them have to lie in one
        // column.
        QSet<int> headColumns;
        for (auto it = sheet.cbegin(); it != sheet.cend(); ++it)
            if (!it->number && it->value == c.head)
                headColumns.insert(it.key().second);
        QVERIFY2(c.head.isEmpty() || headColumns.size() == 1, qPrintable(c.head));
        // Starts with the head's column and gains the column of each amount and total. One entry
        // at the end means that all of them line up; a head in column 5 with a total in column 6
        // would leave two.
        QSet<int> used = headColumns;
        int totals = 0;
        for (const ReportPage &pg : r->pages())
            for (const ReportPageBand &b : pg.bands)
                for (const ReportPageText &t : b.texts) {
                    const bool total = c.totals.contains(t.itemName);
                    if (t.text.isEmpty() || !(total || c.amounts.contains(t.itemName)))
                        continue;
                    // Checked before the lookup, since a missing text would give position (0, 0)
                    // and be taken for a cell in the first column.
                    QVERIFY2(where.contains(&t), qPrintable(t.itemName));
                    used.insert(where.value(&t).second);
                    QVERIFY2(cellOf(t).number, qPrintable(t.itemName + u' ' + t.text));
                    totals += total;
                }
        QVERIFY2(used.size() == 1, qPrintable(c.head + u' ' + c.totals.join(u',') + u": "
                                              + QString::number(used.size()) + u" columns"));
        // A total name that matches no printed item would otherwise go unnoticed, as the loop
        // would simply skip it.
        QVERIFY2(c.totals.isEmpty() || totals > 0, qPrintable(c.totals.join(u',')));
    }
}

QTEST_MAIN(tst_ReportSpreadsheets)
#include "tst_reportspreadsheets.moc"
