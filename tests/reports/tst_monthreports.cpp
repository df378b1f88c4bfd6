// The monthly settlement table and the business-hall statistics sheet and receipts on both
// dialects: golden text, sums over the whole report, the date line at midnight, a stretching
// statistics text, one receipt per 92 mm page with the charge on both halves, and PDF export.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "platform/reportexport.h"
#include "reports/callrecordquery.h"
#include "reports/hdreports.h"
#include "reports/reportcontext.h"
#include "reports/reporttesthelpers.h"
#include "reports/yuejiesuan.h"

#include <QtTest>

using namespace wdorn;

namespace {

// The clock of the sample context. The lambda installed in initTestCase reads it on each call, so
// a test sets it before a report is prepared and may move it between two preparations of the same
// report.
QDateTime g_now;

// Stores three settlement rows with finished amounts, so the table test does not rest on the
// settlement calculation. Year 2024, month 3 and day 21 must agree with the query arguments and
// the description expected in monthlyTable.
void insertMonthRows()
{
    // In the first row the amount due is 41.45 + 10 - 25 = 26.45. The first two rows share user
    // and department, and the third belongs to another department.
    const struct {
        const char *phone;
        const char16_t *user;
        const char16_t *dept;
        double sum, rent, subsidy, last, left, due;
    } rows[] = {{"8001", u"张三", u"财务部", 41.45, 10, 25, 0, 0, 26.45},
                {"8002", u"张三", u"财务部", 0, 10, 25, 13.75, 38.75, 0},
                {"8003", u"李四", u"销售部", 1234.5, 0, 0, 0, 0, 1234.5}};
    for (const auto &r : rows)
        SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, UserName, Dept, Nian, Yue, Ri, QSSJ, ZZSJ, sumMoney, "
                                        "YueZuJin, YueBuZhu, LastLeftBuZhu, LeftBuZhu, YingJiaoHuaFei) values (:p, :u, :d, 2024, 3, "
                                        "21, :f, :t, :s, :r, :b, :l, :left, :due)"),
                         TvlSqlParams()
                             .add(QStringLiteral("p"), QString::fromLatin1(r.phone))
                             .add(QStringLiteral("u"), QString::fromUtf16(r.user))
                             .add(QStringLiteral("d"), QString::fromUtf16(r.dept))
                             .add(QStringLiteral("f"), VlDateTime::fromDate(2024, 2, 21))
                             .add(QStringLiteral("t"), VlDateTime::fromDate(2024, 3, 21))
                             .add(QStringLiteral("s"), r.sum)
                             .add(QStringLiteral("r"), r.rent)
                             .add(QStringLiteral("b"), r.subsidy)
                             .add(QStringLiteral("l"), r.last)
                             .add(QStringLiteral("left"), r.left)
                             .add(QStringLiteral("due"), r.due));
}

// Two calls that differ only in LSH and charge. The charges 3.5 and 12345.678 add up to 12349.178,
// which the statistics text in businessHall shows rounded as 12,349.18.
void insertBusinessHallRows()
{
    for (int lsh : {1, 2})
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD (LSH, CZY, PhoneNum, UserName, callNum, callPlace, startDateTime, "
                                        "Duration, coefficient, callMoney) values (:l, '张三', '8003', '营业厅', '01088886666', "
                                        "'北京', :s, '00:01:00', '100%', :m)"),
                         TvlSqlParams()
                             .add(QStringLiteral("l"), lsh)
                             .add(QStringLiteral("s"), VlDateTime::fromStoredText(QStringLiteral("2024-03-01 08:00:00")))
                             .add(QStringLiteral("m"), lsh == 1 ? 3.5 : 12345.678));
}

// Each call prepares the report anew, so a second call on the same object picks up a changed
// g_now.
QByteArray preparedText(Report &r)
{
    r.QuickRepPreview();
    r.prepare();
    return reportToText(r);
}

bool exportsPdf(Report &r)
{
    QTemporaryDir dir;
    QString error;
    if (!exportReport(r, ReportExportFormat::Pdf, dir.filePath(QStringLiteral("r.pdf")), &error))
        return false;
    // Declared after dir and so destroyed before it: the file is closed by the time the temporary
    // directory is removed. Only the four-byte PDF signature is checked, not the content of the
    // pages.
    QFile f(dir.filePath(QStringLiteral("r.pdf")));
    return f.open(QIODevice::ReadOnly) && f.read(4) == "%PDF";
}

} // namespace

class tst_MonthReports : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { reporttest::installSampleContext([] { return g_now; }); }
    void cleanupTestCase() { installReportContext({}); }
    // Qt Test runs a _data function before the test of the same name and then the test once per
    // row. QFETCH reads the dialect column of that row.
    void monthlyTable_data() { test::addDialectRows(); }
    void monthlyTable();
    void businessHall_data() { test::addDialectRows(); }
    void businessHall();
};

void tst_MonthReports::monthlyTable()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    insertMonthRows();
    // The captions and the value form the start of the description: 部门名称, 包含 and 所有部门. allEntry
    // marks the value as the entry for all departments.
    TQueryCondition c;
    c.field = QStringLiteral("Dept");
    c.fieldCaption = QStringLiteral("部门名称");
    c.hasSymbol = true;
    c.symbolId = 1;
    c.symbolSql = QStringLiteral("like");
    c.symbolCaption = QStringLiteral("包含");
    c.value = QStringLiteral("所有部门");
    c.allEntry = true;
    TDHCXOption o;
    TTmpTableMgr tables;
    QVERIFY(RunYueJieSuanQuery(o, tables, 2024, 3, c));
    TDataSet rows;
    // The table name and the sort field come out of the option, so the data set can be set up only
    // after the query has run.
    rows.SetSql(QStringLiteral("select * from %1").arg(o.TmpTableName));
    rows.SetIndexFieldNames(o.SortField);
    rows.Open();
    rows.First();
    // The first row supplies what the call below does not pass itself: the settlement day 21 and
    // the two ends of the period.
    TYueJieSuan first;
    first.ReadFromDataSet(rows.CurrentRecord());
    o.Description = YueJieSuanDescription(c, QStringLiteral("2024"), QStringLiteral("3"), first);
    QCOMPARE(o.Description, QStringLiteral("部门名称包含所有部门   查询月份:2024年3月    结算日:21\r\n\r\n"
                                           "起止时间: 从 2024-02-21 00:00:00 至 2024-03-21 00:00:00"));

    // At midnight the date line holds the date alone.
    g_now = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    TpHuaFeiYueTongJiBiao r(o, &rows);
    QCOMPARE(r.title, QStringLiteral("月统计表"));
    QVERIFY(reporttest::compareGolden(preparedText(r), QStringLiteral("yuetongjibiao.txt")));
    QCOMPARE(r.pageCount(), 1);
    QVERIFY(exportsPdf(r));
    // The golden file holds the midnight text, so the second preparation is checked for its date
    // line alone.
    g_now = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    QVERIFY(QString::fromUtf8(preparedText(r)).contains(QStringLiteral("制表日期: 2024-05-01 09:30:00")));
}

void tst_MonthReports::businessHall()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    insertBusinessHallRows();
    g_now = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    TDataSet rows;
    rows.SetSql(QStringLiteral("select * from YinYeTingHD order by LSH"));
    rows.Open();
    TpYYTLiuShuiHuaDan receipts(&rows);
    const QString text = QString::fromUtf8(preparedText(receipts));
    QVERIFY(reporttest::compareGolden(text.toUtf8(), QStringLiteral("yytliushuihuadan.txt")));
    QCOMPARE(receipts.pageCount(), 2);
    // Only the first receipt costs 3.50, so two matches mean that its charge stands on both halves
    // of its page.
    QCOMPARE(text.count(QStringLiteral("￥3.50")), 2);
    QVERIFY(exportsPdf(receipts));

    TDHCXOption o;
    o.Description = QStringLiteral("操 作 员:  所有操作员\r\n\r\n统计方式:  当日统计\r\n\r\n统计日期:  2024-03-01\r\n\r\n"
                                   "话 单 数:  2\r\n\r\n话费合计： ￥12,349.18");
    // The sheet gets no data set: the text it prints is the description written above.
    TpYingYeTingTongJi sheet(o);
    QCOMPARE(sheet.title, QStringLiteral("营业厅话费统计"));
    QVERIFY(reporttest::compareGolden(preparedText(sheet), QStringLiteral("yingyetingtongji.txt")));
    // Nine lines (five texts and the blank lines between them) stretch the memo's band.
    double memoHeight = 0;
    // If no band has this name the height stays 0 and the check below fails. Otherwise the band
    // must be higher than 9 * 4.0 = 36.
    for (const ReportPageBand &b : sheet.pageAt(0).bands)
        if (b.name == u"DetailBand1")
            memoHeight = b.rect.height();
    QVERIFY2(memoHeight > 9 * 4.0, qPrintable(QString::number(memoHeight)));
    QVERIFY(exportsPdf(sheet));
}

QTEST_MAIN(tst_MonthReports)
#include "tst_monthreports.moc"
