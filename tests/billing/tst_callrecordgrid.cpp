// A grid set up for call records on both dialects: frozen columns, titles, the row count and the
// charge total in the footer with its colours, read-only whole-row selection.
#include "billing/callrecordfields.h"
#include "billing/ui/callrecordgrid.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"

#include <QApplication>
#include <QtTest>

using namespace wdorn;

// Stores three call records, binds a grid to a query over them and checks what
// SetCallRecordGridColumns() makes of it. The captions reach the fields through the data set's
// AfterOpen handler, and the column set-up follows on the opened set, so that order has to be
// kept. The checks then read options, titles and footer back from the grid, and a final close and
// reopen shows that the set-up lasts.
class tst_CallRecordGrid : public QObject {
    Q_OBJECT
private slots:
    void gridSetUp_data() { test::addDialectRows(); }
    void gridSetUp();
};

void tst_CallRecordGrid::gridSetUp()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    // The values stand in the order of the column list in the insert below. The charges 0.7, 1.25
    // and 0 differ from one another, so a footer that counted instead of summing would show.
    const QStringList rows{QStringLiteral("'8001','张三','010','北京','销售部','01','', 0,'','','2026-03-01 08:00:00','00:01:10','100%',0.7"),
                           QStringLiteral("'8002','李四','021','上海','财务部','02','', 0,'','','2026-03-01 09:00:00','00:02:00','100%',1.25"),
                           QStringLiteral("'8001','张三','114','查号台','销售部','01','', 0,'','','2026-03-02 10:00:00','00:00:30','0%',0")};
    for (const QString &r : rows)
        SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, callPlace, Dept, Trk, AgreeNum, "
                                        "BAccount, Account, AccountUser, startDateTime, Duration, coefficient, callMoney) "
                                        "values (%1)").arg(r));
    TDataSet ds;
    ds.SetSql(QStringLiteral("select * from pthd"));
    // Assigned before Open() so that it already runs on the first opening. Hiding id leaves the
    // fourteen titles expected below.
    ds.AfterOpen = [](TDataSet &d) {
        SetCallRecordFieldCaptions(d);
        d.FieldByName(QStringLiteral("id"))->SetVisible(false);
    };
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    grid.SetDataSource(&src);
    ds.Open();
    // The 1 is the number of frozen columns, read back through FrozenCols().
    SetCallRecordGridColumns(&grid, 1);
    grid.resize(900, 300);
    grid.show();

    QCOMPARE(grid.FrozenCols(), 1);
    QCOMPARE(grid.FooterRowCount(), 1);
    QCOMPARE(grid.FooterColor(), kCallRecordFooterColor);
    QCOMPARE(grid.FooterFontColor(), kCallRecordFooterFontColor);
    QVERIFY(!(grid.GetOptions() & TDBGridEh::dgEditing));
    QVERIFY(grid.GetOptions() & TDBGridEh::dgRowSelect);

    QStringList titles;
    for (int c = 0; c < grid.Columns().size(); ++c)
        titles << grid.Header()->TitleOf(c);
    QCOMPARE(titles, (QStringList{QStringLiteral("主叫号码"), QStringLiteral("电话用户"), QStringLiteral("被叫号码"),
                                  QStringLiteral("被叫地点"), QStringLiteral("部门名称"), QStringLiteral("中继号"),
                                  QStringLiteral("合同号"), QStringLiteral("帐号话单"), QStringLiteral("帐号"),
                                  QStringLiteral("帐号用户"), QStringLiteral("起始日期时间"), QStringLiteral("通话时长"),
                                  QStringLiteral("收费系数"), QStringLiteral("话费")}));
    // The query has no order by; the marker comes from the column set-up, on the start time.
    QCOMPARE(grid.ColumnOfField(QStringLiteral("startDateTime"))->SortMarker, TSortMarker::smUp);
    QCOMPARE(grid.FooterText(grid.ColumnIndexOfField(QStringLiteral("PhoneNum"))), QStringLiteral("3"));
    // 0.7 + 1.25 + 0 = 1.95, shown with the currency sign.
    QCOMPARE(grid.FooterText(grid.ColumnIndexOfField(QStringLiteral("callMoney"))), QStringLiteral("￥1.95"));
    // A column with neither count nor total has an empty footer cell.
    QCOMPARE(grid.FooterText(grid.ColumnIndexOfField(QStringLiteral("callNum"))), QString());
    // Reopening keeps the set-up.
    ds.Close();
    // Title and count are checked again because reopening must not bring back raw field names or
    // lose the footer.
    ds.Open();
    QCOMPARE(grid.Header()->TitleOf(grid.ColumnIndexOfField(QStringLiteral("Trk"))), QStringLiteral("中继号"));
    QCOMPARE(grid.FooterText(grid.ColumnIndexOfField(QStringLiteral("PhoneNum"))), QStringLiteral("3"));
}

QTEST_MAIN(tst_CallRecordGrid)
#include "tst_callrecordgrid.moc"
