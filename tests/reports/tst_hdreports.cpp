// The query and statistics report layouts over a real query result and a real statistics run, on
// both dialects: each prints the golden text, groups with their subtotals, the condition on the
// first page only, empty totals for zero charges, and exports to PDF.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/tmptablemgr.h"
#include "platform/reportexport.h"
#include "reports/callfixture.h"
#include "reports/callrecordquery.h"
#include "reports/hdreports.h"
#include "reports/reportcontext.h"
#include "reports/reporttesthelpers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace wdorn;

namespace {

// Builds the layout a test row names from an option that a query run has already filled. The
// option comes by non-const reference because the grouped layouts write their group field and
// caption into it, and the caller's option keeps those values afterwards.
std::unique_ptr<Report> makeLayout(const QString &name, TDHCXOption &o)
{
    if (name == u"list")
        return std::make_unique<TpHuaDanLieBiao>(o);
    if (name == u"acclist")
        return std::make_unique<TpAccHuaDanList>(o);
    // The group field and caption have to be in the option before it is handed to the constructor,
    // so they are set here and not by the caller.
    if (name == u"master") {
        o.MasterField = QStringLiteral("PhoneNum");
        o.MasterCaption = QStringLiteral("主叫号码");
        return std::make_unique<TPHuaDanMasterDetail>(o);
    }
    if (name == u"accmaster") {
        o.MasterField = QStringLiteral("Account");
        o.MasterCaption = QStringLiteral("主叫帐号");
        return std::make_unique<TPAccountHdMasterDetail>(o);
    }
    if (name == u"sumlist")
        return std::make_unique<TPHuaDanSumList>(o);
    // The same class serves both statistics lists; the second argument selects the account
    // variant.
    if (name == u"accsumlist")
        return std::make_unique<TPHuaDanSumList>(o, true);
    if (name == u"huafeilist")
        return std::make_unique<TPHuaFeiList>(o);
    // Whatever name is left gets the charges grouped by department. The test rows use
    // "huafeimaster" for it, but a misspelt name lands here too and shows up only as a wrong title
    // in layouts().
    o.MasterField = QStringLiteral("Dept");
    o.MasterCaption = QStringLiteral("部门名称");
    return std::make_unique<TPHuaFeiMasterDetail>(o);
}

// The columns of the numeric cells of a worksheet, row by row (rows without numbers left out).
QList<QSet<QString>> numberColumns(const QString &sheet)
{
    // Keyed by row number, so values() returns the rows from top to bottom whatever order the
    // cells are found in. layouts() depends on this when it takes the last entry as the totals
    // row.
    QMap<int, QSet<QString>> rows;
    // Captures column letters, row number and the remaining attributes of a cell whose value
    // follows its opening tag directly. For example <c r="C12" s="3"><v>5 gives C, 12 and s="3"; a
    // cell without a value does not match.
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"([^>]*)><v>"));
    for (auto m = cell.globalMatch(sheet); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        // A cell with a t attribute, such as t="s", holds no plain number: its value is an index
        // into the shared strings. Such cells are left out, or text columns would count as number
        // columns.
        if (!c.captured(3).contains(QLatin1String("t=\"")))
            rows[c.captured(2).toInt()].insert(c.captured(1));
    }
    // A row gets an entry only when a numeric cell is inserted for it, so rows of text alone leave
    // no empty sets behind.
    return rows.values();
}

// The option of a statistics run (charges by extension) or of a call-record query over the
// fixture's day, sorted by the extension or the start.
void runFixtureQuery(TDHCXOption &o, TTmpTableMgr &tables, bool statistics)
{
    // The same date at both ends makes the period one day. It is written into the option first
    // because the filters in both branches are built from that option.
    DateSpanPeriod(QDate(2024, 3, 15), QDate(2024, 3, 15), o.time1, o.time2);
    if (statistics) {
        const TQueryCondition c = reporttest::allOf(QStringLiteral("Dept"), QStringLiteral("部门名称"), QStringLiteral("所有部门"));
        QVERIFY(BuildStatisticsFilter(o, {}, false));
        TvlSqlParams p;
        DoHuaFeiTongJi(o, tables, BuildExtensionSelection(c, p, QString()), p);
        // The sort field must be a column of the result table, which sortFieldMustBeAColumn()
        // shows by having a layout refuse any other text. Each branch therefore names a column of
        // its own result.
        o.SortField = QStringLiteral("PhoneNum");
        o.Description = HuaFeiTongJiDescription(c, {}, false, o);
    } else {
        const TQueryCondition c = reporttest::allOf(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), QStringLiteral("全部电话"));
        QCOMPARE(BuildCallRecordWhere(o, c, {}, false), TBuildWhereResult::Ok);
        // The query has to run before the description is made, because the marks it returns are
        // part of the description's input.
        const QString marks = RunCallRecordQuery(o, tables);
        o.SortField = QStringLiteral("startDateTime");
        o.Description = CallRecordQueryDescription(c, {}, false, marks, o);
    }
}

// The text of each page of a PDF, its lines as laid out, blanks dropped; empty when pdftotext is
// missing.
QStringList pdfPageTexts(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A missing program fails to start, and the empty list returned then makes
    // largeChargesPrintWhole() skip its text checks. A conversion that runs but prints nothing
    // gives one empty page instead, so it is not mistaken for a missing tool.
    if (!p.waitForStarted() || !p.waitForFinished())
        return {};
    // pdftotext ends each page with a form feed, so splitting leaves an empty entry after the last
    // page: two pages give three entries. The split must come before the blanks are removed, since
    // \s matches the form feed as well.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    for (QString &page : pages)
        page.remove(QRegularExpression(QStringLiteral("\\s")));
    return pages;
}

} // namespace

// Each test opens its own database, loads the call fixture, fills an option and a temporary result
// table by running a query, and only then builds a layout on them. The table manager is declared
// before the report, so it outlives the report that reads its table. Only the report context is
// shared between the tests.
class tst_HdReports : public QObject {
    Q_OBJECT
private slots:
    // The context gets a clock that stands at 09:30 on 1 May 2024, so a printed date or time
    // cannot make the golden texts differ from run to run.
    void initTestCase() { reporttest::installSampleContext([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)); }); }
    void cleanupTestCase() { installReportContext({}); }
    void layouts_data();
    void layouts();
    void positions_data();
    void positions();
    void sortFieldMustBeAColumn_data() { test::addDialectRows(); }
    void sortFieldMustBeAColumn();
    void largeChargesPrintWhole_data();
    void largeChargesPrintWhole();
    void halfFenTotalsExact_data();
    void halfFenTotalsExact();
};

// The statistics flag must suit the layout: call layouts need the result of a call-record query,
// and charge layouts that of a statistics run. runFixtureQuery() chooses its branch by this flag
// alone, not by the layout's name.
void tst_HdReports::layouts_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<QString>("title");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + u" list")) << d << QStringLiteral("list") << false << QStringLiteral("话单列表");
        QTest::newRow(qPrintable(d + u" acclist")) << d << QStringLiteral("acclist") << false << QStringLiteral("帐号话单列表");
        QTest::newRow(qPrintable(d + u" master")) << d << QStringLiteral("master") << false << QStringLiteral("话单明细表");
        QTest::newRow(qPrintable(d + u" accmaster")) << d << QStringLiteral("accmaster") << false << QStringLiteral("帐号话单明细表");
        QTest::newRow(qPrintable(d + u" sumlist")) << d << QStringLiteral("sumlist") << true << QStringLiteral("话单统计列表");
        QTest::newRow(qPrintable(d + u" accsumlist")) << d << QStringLiteral("accsumlist") << true << QStringLiteral("帐号话单统计列表");
        QTest::newRow(qPrintable(d + u" huafeilist")) << d << QStringLiteral("huafeilist") << true << QStringLiteral("话费列表");
        QTest::newRow(qPrintable(d + u" huafeimaster")) << d << QStringLiteral("huafeimaster") << true << QStringLiteral("话费明细表");
    }
}

// Takes one layout from the fixture to its exports. The page text is compared in full, the PDF
// only by its signature, and the spreadsheet by the way its cells hold money.
void tst_HdReports::layouts()
{
    QFETCH(QString, dialect);
    QFETCH(QString, layout);
    QFETCH(bool, statistics);
    QFETCH(QString, title);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    TDHCXOption o;
    TTmpTableMgr tables;
    runFixtureQuery(o, tables, statistics);
    std::unique_ptr<Report> r = makeLayout(layout, o);
    QCOMPARE(r->title, title);
    r->QuickRepPreview();
    r->prepare();
    QVERIFY(r->pageCount() >= 1);
    // The golden file is named after the layout without the dialect, so both databases have to
    // give the same text, including row order and rounding.
    QVERIFY(reporttest::compareGolden(reportToText(*r), QStringLiteral("hd-%1.txt").arg(layout)));
    // The directory and its files are deleted when this object goes out of scope, so it has to
    // live until the last export has been read.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    QString error;
    QVERIFY2(exportReport(*r, ReportExportFormat::Pdf, pdf, &error), qPrintable(error));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(4) == "%PDF");

    // The spreadsheet holds money as numbers in a currency format, so that its columns sum; the
    // file gets the permissions of the other exports.
    if (!reportHasSpreadsheetExport())
        return;
    // Without spreadsheet support the test has ended by now and passes on the page text and the
    // PDF alone.
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    QVERIFY2(exportReport(*r, ReportExportFormat::Spreadsheet, xlsx, &error), qPrintable(error));
    QCOMPARE(QFileInfo(xlsx).permissions(), QFileInfo(pdf).permissions());
    const QString sheet = reporttest::zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(!sheet.isEmpty(), "no sheet read (unzip missing?)");
    // Texts of the workbook are kept in the shared strings. A currency sign there would mean that
    // an amount was written as text, which a spreadsheet cannot sum.
    const QString strings = reporttest::zipEntry(xlsx, QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY2(!strings.contains(u'￥'), qPrintable(strings.left(2000)));
    // The currency format is demanded only of layouts whose page shows the sign. The quotes around
    // the sign appear as &quot; because the style sheet is XML.
    if (QString::fromUtf8(reportToText(*r)).contains(u'￥'))
        QVERIFY(reporttest::zipEntry(xlsx, QStringLiteral("xl/styles.xml")).contains(QStringLiteral("formatCode=\"&quot;￥&quot;#,##0.00\"")));
    // Totals sit in the columns of the amounts they sum.
    const QList<QSet<QString>> numbers = numberColumns(sheet);
    // Collects the number columns of all rows but the last, which is taken as the totals row. With
    // rows {C,D}, {D,E} and {D} the union is {C,D,E} and the total in D passes; a total in F would
    // fail.
    QSet<QString> detailColumns;
    for (qsizetype i = 0; i + 1 < numbers.size(); ++i)
        detailColumns.unite(numbers[i]);
    // Only statistics layouts are held to this, and at least two rows with numbers are needed,
    // since a single row leaves nothing to compare with.
    if (statistics && numbers.size() > 1)
        QVERIFY2(detailColumns.contains(numbers.last()),
                 qPrintable(QStringList(numbers.last().values()).join(u',') + u" / " + QStringList(detailColumns.values()).join(u',')));
}

// Money columns of the statistics list end at the band's right edge (190 mm); a group's value
// follows its caption.
void tst_HdReports::positions_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("item");
    QTest::addColumn<double>("x");      // -1: right after the caption named in "after"
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("after");
    // The five charge kinds share one left edge and width: 174.9 + 15.1 = 190.0 mm. The sums below
    // are wider and start further left, 172.8 + 17.2 = 190.0 mm.
    for (const char *money : {"gjMoney", "gnMoney", "bdMoney", "ipMoney", "ptMoney"})
        QTest::newRow(money) << QStringLiteral("sumlist") << QString::fromLatin1(money) << 174.9 << 15.1 << QString();
    QTest::newRow("sumMoney") << QStringLiteral("sumlist") << QStringLiteral("sumMoney") << 172.8 << 17.2 << QString();
    QTest::newRow("account sumMoney") << QStringLiteral("accsumlist") << QStringLiteral("sumMoney") << 172.8 << 17.2 << QString();
    QTest::newRow("charge master") << QStringLiteral("huafeimaster") << QStringLiteral("QRDBTextMaster") << -1.0 << 100.0
                                   << QStringLiteral("qrlMaster");
    QTest::newRow("call master") << QStringLiteral("master") << QStringLiteral("QRDBTextMaster") << -1.0 << 100.0
                                 << QStringLiteral("qrMasterFieldCaption");
}

// Checks the places after QuickRepPreview() and without prepare(), so the items must have their
// final geometry before any page is made.
void tst_HdReports::positions()
{
    QFETCH(QString, layout);
    QFETCH(QString, item);
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(QString, after);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    reporttest::loadCallFixture(db.databaseName());
    TDHCXOption o;
    DateSpanPeriod(QDate(2024, 3, 15), QDate(2024, 3, 15), o.time1, o.time2);
    TTmpTableMgr tables;
    // Of the layouts in the rows only "master" lists single calls; the others read a statistics
    // result. The option gets no description here, as the checks concern geometry alone.
    if (layout == QLatin1String("master")) {
        const TQueryCondition c = reporttest::allOf(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), QStringLiteral("全部电话"));
        QCOMPARE(BuildCallRecordWhere(o, c, {}, false), TBuildWhereResult::Ok);
        RunCallRecordQuery(o, tables);
        o.SortField = QStringLiteral("startDateTime");
    } else {
        QVERIFY(BuildStatisticsFilter(o, {}, false));
        TvlSqlParams p;
        const TQueryCondition c = reporttest::allOf(QStringLiteral("Dept"), QStringLiteral("部门名称"), QStringLiteral("所有部门"));
        DoHuaFeiTongJi(o, tables, BuildExtensionSelection(c, p, QString()), p);
        o.SortField = QStringLiteral("PhoneNum");
    }
    std::unique_ptr<Report> r = makeLayout(layout, o);
    r->QuickRepPreview();
    const ReportItem *it = r->item(item);
    QVERIFY(it);
    // A negative x is the mark for a value whose place depends on its caption, so the expected
    // left edge is computed and not read from the row.
    if (x < 0) {
        const ReportItem *caption = r->item(after);
        QVERIFY(caption);
        // The caption's end is its left edge plus the measured width of its text, not the right
        // edge of its box, which may be wider than the text. A hundredth of a millimetre is
        // allowed for the measuring.
        const double end = caption->geometry.left() + ReportTextWidthMm(*caption, caption->text);
        QVERIFY2(qAbs(it->geometry.left() - end) < 0.01, qPrintable(QString::number(it->geometry.left())));
        QVERIFY(it->geometry.left() < 41.0);
    } else {
        QCOMPARE(it->geometry.left(), x);
        // QCOMPARE compares doubles with a small relative tolerance, so the rounding in x + width
        // does no harm.
        QCOMPARE(it->geometry.right(), x + width);
    }
    QCOMPARE(it->geometry.width(), width);
}

// A layout accepts a sort field only if it names a column of the result table. The refusal must
// come from the constructor, before any statement with that text could run.
void tst_HdReports::sortFieldMustBeAColumn()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    TDHCXOption o;
    TTmpTableMgr tables;
    // The table is created but no statistics run fills it, which also provides the case without
    // charges for the totals below.
    o.TmpTableName = tables.CreateTmpTable(QStringLiteral("HDTongJi"));
    o.SortField = QStringLiteral("PhoneNum; drop table pthd");
    QVERIFY_THROWS_EXCEPTION(ReportsError, TPHuaFeiList r(o));
    // The lower-case spelling must be accepted: column names are matched without regard to case,
    // and the same option works again after the refusal.
    o.SortField = QStringLiteral("phonenum");
    TPHuaFeiList zero(o);
    zero.prepare();
    // No charges: the total labels stay empty.
    for (const char *name : {"sumgj", "sumhf"})
        QVERIFY(zero.item(QLatin1String(name))->text.isEmpty());
    // The calls are still there, so the statement appended to the refused sort field was never
    // executed.
    QVERIFY(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd")) > 0);
}

// The row names are only labels; the layout column holds the key that makeLayout() understands.
void tst_HdReports::largeChargesPrintWhole_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("statistics");
    QTest::newRow("话单列表") << QStringLiteral("list") << false;
    QTest::newRow("话单明细表") << QStringLiteral("master") << false;
    QTest::newRow("统计列表") << QStringLiteral("sumlist") << true;
    QTest::newRow("帐号统计列表") << QStringLiteral("accsumlist") << true;
    QTest::newRow("话费列表") << QStringLiteral("huafeilist") << true;
    QTest::newRow("话费明细表") << QStringLiteral("huafeimaster") << true;
}

// Charges of six and seven figures: every one-line text of the pages (figures, totals, column
// titles) is in the printed PDF's text whole, as often as the page holds it, and nothing is cut
// with "…".
void tst_HdReports::largeChargesPrintWhole()
{
    QFETCH(QString, layout);
    QFETCH(bool, statistics);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    reporttest::loadCallFixture(db.databaseName());
    // The charges are enlarged before the query runs, because the result table is filled from
    // them; later changes to the calls would not reach the report.
    reporttest::enlargeFixtureCharges();
    TDHCXOption o;
    TTmpTableMgr tables;
    runFixtureQuery(o, tables, statistics);
    std::unique_ptr<Report> r = makeLayout(layout, o);
    r->QuickRepPreview();
    r->prepare();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    QString error;
    QVERIFY2(exportReport(*r, ReportExportFormat::Pdf, pdf, &error), qPrintable(error));
    // The statistics list's printed page for docs/ when the pictures are refreshed.
    if (layout == u"sumlist" && qEnvironmentVariableIsSet("WDORN_SCREENSHOT_DIR"))
        QVERIFY(r->pageImage(0, 150).save(qEnvironmentVariable("WDORN_SCREENSHOT_DIR") + QStringLiteral("/statistics-list-page.png")));
    const QStringList printed = pdfPageTexts(pdf);
    if (printed.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // At least as many, not exactly as many: the text after the last form feed counts as an extra,
    // empty page.
    QVERIFY(printed.size() >= r->pageCount());
    // Guards against a run that passes because no large figure was on the pages at all.
    int figures = 0;
    for (int p = 0; p < r->pageCount(); ++p) {
        const QString &page = printed.at(p);
        QVERIFY2(!page.contains(u'…'), qPrintable(page));
        // Counts how often the page holds each text, with blanks removed just as in the PDF text.
        // Texts that may wrap are left out, since their lines can be separated by other columns in
        // the extracted text.
        QHash<QString, int> held;
        for (const ReportPageBand &b : r->pageAt(p).bands)
            for (const ReportPageText &t : b.texts)
                if (!t.wrap && !t.text.isEmpty())
                    ++held[QString(t.text).remove(QRegularExpression(QStringLiteral("\\s")))];
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            // Adds one for each different text with a six-figure amount. The pattern finds
            // 280,340.64 and also the end of 7,111,780.02, so seven figures count too.
            figures += it.key().contains(QRegularExpression(QStringLiteral("\\d{3},\\d{3}\\.\\d\\d")));
            // The printed count may be higher than the held one, because a short text is also
            // found inside longer ones, as 8001 is in 18001. Only too few occurrences show that a
            // text was cut or lost.
            QVERIFY2(page.count(it.key()) >= it.value(),
                     qPrintable(QStringLiteral("page %1: \"%2\" printed %3 of %4 times")
                                    .arg(p + 1).arg(it.key()).arg(page.count(it.key())).arg(it.value())));
        }
    }
    // The pages hold figures of six figures and more.
    QVERIFY(figures > 0);
}

void tst_HdReports::halfFenTotalsExact_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("layout");
    for (const QString &d : test::testDialects())
        for (const char *layout : {"huafeilist", "huafeimaster"})
            QTest::newRow(qPrintable(d + u' ' + QLatin1String(layout))) << d << QString::fromLatin1(layout);
}

// Two charges whose exact sum ends in a half fen, 280,340.635 + 7,111,780.02 = 7,392,120.655 (their
// double sum 7392120.654999999): the printed total, the spreadsheet's total cell and the HTML
// show it rounded once, ￥7,392,120.66.
void tst_HdReports::halfFenTotalsExact()
{
    QFETCH(QString, dialect);
    QFETCH(QString, layout);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    TDHCXOption o;
    TTmpTableMgr tables;
    // The statistics run is needed for its table, period and sort field; its rows are then
    // replaced by the two charges.
    runFixtureQuery(o, tables, true);
    QVERIFY(SqlFunc->ExecSql(QStringLiteral("delete from %1").arg(o.TmpTableName)));
    // The amount is bound once and used for both gnMoney and sumMoney, so the two columns must end
    // in the same total.
    for (const auto &[phone, money] : {std::pair{"8001", 280340.635}, std::pair{"8002", 7111780.02}})
        QVERIFY(SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, Dept, gnMoney, sumMoney) "
                                                "values (:p, :u, :d, :m, :m)").arg(o.TmpTableName),
                                 TvlSqlParams()
                                     .add(QStringLiteral("p"), QString::fromLatin1(phone))
                                     .add(QStringLiteral("u"), QString(QStringLiteral("用户") + QLatin1String(phone)))
                                     .add(QStringLiteral("d"), QStringLiteral("财务部"))
                                     .add(QStringLiteral("m"), money)));
    std::unique_ptr<Report> r = makeLayout(layout, o);
    r->QuickRepPreview();
    r->prepare();
    const QString total = QStringLiteral("￥7,392,120.66");
    int printed = 0;
    for (const ReportPage &p : r->pages())
        for (const ReportPageBand &b : p.bands)
            for (const ReportPageText &t : b.texts) {
                // 7,392,120.65 is what rounding the double sum would print, so it may not appear
                // even as part of a longer text.
                QVERIFY2(!t.text.contains(QLatin1String("7,392,120.65")), qPrintable(t.text));
                // The comparison adds one only for a text that is the total and nothing else.
                printed += t.text == total;
            }
    // The two money columns' totals (国内长途 and 话费合计).
    QCOMPARE(printed, 2);
    QVERIFY(QString::fromUtf8(reportToHtml(*r)).count(total) == 2);
    if (!reportHasSpreadsheetExport())
        return;
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    QString error;
    QVERIFY2(exportReport(*r, ReportExportFormat::Spreadsheet, xlsx, &error), qPrintable(error));
    const QString sheet = reporttest::zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(!sheet.isEmpty(), "no sheet read (unzip missing?)");
    // The raw cell value is checked because the cell's format would hide the difference:
    // 7392120.655 could be stored and still be displayed with two decimals.
    QCOMPARE(sheet.count(QStringLiteral("<v>7392120.66</v>")), 2);
}

// Creates the application object and runs the private slots in the order of their declaration. The
// moc file is included below because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(tst_HdReports)
#include "tst_hdreports.moc"
