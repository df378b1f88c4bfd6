// Business-hall charge statistics and the serial-number query on both dialects: periods, operators,
// serial ranges and phones against a fixture of business-hall records, through the windows' controls.
#include "admin/admintestenv.h"
#include "admin/ui/operatorservices.h"
#include "billing/dmodule.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "hotel/ui/frmyythuafeitongji.h"
#include "hotel/ui/frmyytliushuihaochaxun.h"
#include "platform/reportexport.h"
#include "reports/previewtesthelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

// Runs the two query windows against a small fixed set of records, in each test dialect. Every
// data row opens its database, builds a World in it and only then the window, which fills its
// lists from those tables as it is constructed. The tests set the controls, click the query button
// and read the outcome through shownSerials and previewedText. The quote in this operator's name
// goes through the insert, the list and the query, where it would end a text literal if it were
// pasted into the SQL.
const QString kQuoted = QStringLiteral("王'五");

// The surroundings a window needs: tables, two operators, five records, two phones, the admin
// services and the data module. The constructor's order matters, since the inserts need the tables
// and the module is created after the services are installed. Members are destroyed in reverse
// order, so the module goes before the operator services.
struct World {
    test::RecordingMessageBoxes boxes;
    OperatorServices operators;
    std::unique_ptr<Tdmodule> module;
    explicit World(test::TestDatabase &db)
    {
        dmConnect->CreateMissingTables(db.databaseName());
        test::createOperatorTables();
        test::useFastHashes();
        for (const QString &name : {QStringLiteral("张三"), kQuoted})
            test::insertOperator(name, QStringLiteral("pw"));
        struct Row {
            int lsh;
            QString czy;
            const char *phone;
            const char *start;
            double money;
        };
        // The times sit on the edges of 1 March: record 3 is its last second and record 4 the
        // midnight after it. Record 5 has the highest serial number but the earliest start, so
        // ordering by number and ordering by time give different lists.
        const Row rows[] = {{1, QStringLiteral("张三"), "8003", "2026-03-01 08:00:00", 1.5},
                            {2, QStringLiteral("张三"), "8012", "2026-03-01 12:30:00", 2.25},
                            {3, kQuoted, "8004", "2026-03-01 23:59:59", 0.8},
                            {4, kQuoted, "8003", "2026-03-02 00:00:00", 3.0},
                            {5, QStringLiteral("张三"), "8004", "2026-02-28 10:00:00", 4.0}};
        for (const Row &r : rows) {
            // Values are bound, not pasted into the statement, so the name with the quote needs no
            // escaping here.
            TvlSqlParams p;
            p.add(QStringLiteral("lsh"), r.lsh)
                .add(QStringLiteral("czy"), r.czy)
                .add(QStringLiteral("phone"), QString::fromLatin1(r.phone))
                .add(QStringLiteral("start"), VlDateTime::fromStoredText(QString::fromLatin1(r.start)))
                .add(QStringLiteral("money"), r.money);
            SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD (LSH, CZY, PhoneNum, UserName, callNum, callPlace, "
                                            "startDateTime, Duration, coefficient, callMoney) values (:lsh, :czy, :phone, "
                                            "'营业厅', '010', '北京', :start, '00:01:00', '100%', :money)"),
                             p);
        }
        // 8003 is the full number of records 1 and 4, while 801 is only the beginning of 8012 in
        // record 2, for the query by part of a number. The phones 8012 and 8004 are not
        // configured, yet their records must be found.
        for (const char *phone : {"8003", "801"})
            SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, bYingYeTing) values (:p, 'A', 'B', 1)"),
                             TvlSqlParams().add(QStringLiteral("p"), QString::fromLatin1(phone)));
        installAdminServices(&operators);
        module = std::make_unique<Tdmodule>();
    }
    // The body runs before the members are destroyed, so the installed pointer is withdrawn while
    // operators still exists.
    ~World() { installAdminServices(nullptr); }
};

QList<int> shownSerials(TDBGridEh *grid)
{
    QList<int> serials;
    TDataSet *ds = grid->DataSet();
    // A closed result and a result without records both give an empty list; a test that must tell
    // them apart asks Active() itself.
    if (!ds->Active())
        return serials;
    const int lsh = ds->FieldByName(QStringLiteral("LSH"))->Index();
    for (int r = 0; r < ds->RecordCount(); ++r)
        serials << ds->RowValue(r, lsh).toInt();
    return serials;
}

// Clicks the button and returns the title and text of the report it previews.
QString previewedText(QToolButton *button)
{
    QString text;
    // Set before the click, because the preview opens during it. The title becomes the first line,
    // which lets callers test it with startsWith up to the line break. Without a preview the text
    // stays empty.
    reporttest::onPreview([&text](Tpfrmpreview *p) {
        text = p->report()->title + QLatin1Char('\n') + QString::fromUtf8(reportToText(*p->report()));
    });
    button->click();
    return text;
}

} // namespace

class tst_BusinessHallQueries : public QObject {
    Q_OBJECT
private slots:
    void statistics_data();
    void statistics();
    void serialQuery_data();
    void serialQuery();
};

void tst_BusinessHallQueries::statistics_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("operatorName");  // "" = all operators
    QTest::addColumn<QString>("mode");          // shift, day, span
    QTest::addColumn<QString>("from");          // shift: the day and two times; day: the day; span: two days
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("serials");
    QTest::addColumn<QString>("sum");
    for (const QString &d : test::testDialects()) {
        // The dialect goes in front of the name, so the same case has a distinct row name in each
        // dialect.
        auto row = [&d](const char *name, const QString &op, const char *mode, const char *from, const char *to,
                        QList<int> serials, const char *sum) {
            QTest::newRow(qPrintable(d + QLatin1Char(' ') + QLatin1String(name)))
                << d << op << QString::fromLatin1(mode) << QString::fromLatin1(from) << QString::fromLatin1(to) << serials
                << QString::fromUtf8(sum);
        };
        // Record 3 at 23:59:59 is in and record 4 one second later is out: 1.50 + 2.25 + 0.80 =
        // 4.55.
        row("all, one day to 23:59:59", QString(), "day", "2026-03-01", "", {1, 2, 3}, "￥4.55");
        row("one operator", QStringLiteral("张三"), "day", "2026-03-01", "", {1, 2}, "￥3.75");
        row("operator with a quote", kQuoted, "day", "2026-03-01", "", {3}, "￥0.80");
        // Records 1 and 2 start exactly at 08:00:00 and 12:30:00, so both ends of a shift count:
        // 1.50 + 2.25 = 3.75.
        row("shift", QString(), "shift", "2026-03-01 08:00:00", "12:30:00", {1, 2}, "￥3.75");
        row("shift from midnight", QString(), "shift", "2026-03-01 00:00:00", "12:30:00", {1, 2}, "￥3.75");
        // A shift does not run over midnight into the next day: an end before the start finds
        // nothing and sums to zero.
        row("shift ending before it starts", QString(), "shift", "2026-03-01 13:00:00", "09:00:00", {}, "￥0.00");
        // The serials are listed by start time, with 5 first. The test sorts them for the first
        // comparison and uses them as they stand after the click on the time column.
        row("span of days", QString(), "span", "2026-02-28", "2026-03-02", {5, 1, 2, 3, 4}, "￥11.55");
    }
}

void tst_BusinessHallQueries::statistics()
{
    QFETCH(QString, dialect);
    QFETCH(QString, operatorName);
    QFETCH(QString, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<int>, serials);
    QFETCH(QString, sum);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    TfrmYYTHuaFeiTongJi form;
    QCOMPARE(form.windowTitle(), QStringLiteral("营业厅话费统计"));
    QCOMPARE(form.ComboBoxCZY->itemText(0), QStringLiteral("所有操作员"));
    // The day is the mode at the start, so the day rows below only set a date.
    QVERIFY(form.RadioDay->isChecked());
    // Index 0 is the entry for all operators and -1 means not found, so a listed name must be
    // above 0.
    QVERIFY(form.ComboBoxCZY->findText(kQuoted) > 0);
    if (!operatorName.isEmpty())
        form.ComboBoxCZY->setCurrentIndex(form.ComboBoxCZY->findText(operatorName));
    const QDate fromDate = QDate::fromString(from.left(10), QStringLiteral("yyyy-MM-dd"));
    if (mode == QLatin1String("shift")) {
        form.DateShift->setDate(fromDate);
        // The text is a 10-character date, a space and the time, so the time begins at index 11.
        form.TimeFrom->setTime(QTime::fromString(from.mid(11), QStringLiteral("HH:mm:ss")));
        form.TimeTo->setTime(QTime::fromString(to, QStringLiteral("HH:mm:ss")));
        // Nobody clicked the radio button: changing a date or time of a mode selects that mode.
        QVERIFY(form.RadioShift->isChecked());
    } else if (mode == QLatin1String("day")) {
        form.DateDay->setDate(fromDate);
    } else {
        form.DateFrom->setDate(fromDate);
        form.DateTo->setDate(QDate::fromString(to, QStringLiteral("yyyy-MM-dd")));
        QVERIFY(form.RadioSpan->isChecked());
    }
    // Ordered by the serial number, the grid's first sorted column.
    form.sbtnQuery->click();
    QCOMPARE(shownSerials(form.DBGrid).size(), serials.size());
    QList<int> sorted = serials;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(shownSerials(form.DBGrid), sorted);
    QCOMPARE(form.RecordCount(), qint64(serials.size()));
    QVERIFY(form.Description().endsWith(QStringLiteral("话 单 数:  %1\r\n\r\n话费合计： %2").arg(serials.size()).arg(sum)));
    QVERIFY(form.Description().startsWith(QStringLiteral("操 作 员:  ") + form.ComboBoxCZY->currentText()));
    // One text for a date-time in every description: a midnight is the date alone.
    if (mode == QLatin1String("shift")) {
        // From midnight the line reads "从 2026-03-01 至 2026-03-01 12:30:00": the start loses its
        // time, the end keeps it.
        const QString start = from.endsWith(QLatin1String(" 00:00:00")) ? from.left(10) : from;
        QVERIFY2(form.Description().contains(QStringLiteral("当班时间:  从 %1 至 %2 %3").arg(start, from.left(10), to)),
                 qPrintable(form.Description()));
    }
    if (!serials.isEmpty()) {
        // The footer under the phone column counts the records.
        QCOMPARE(form.DBGrid->FooterText(form.DBGrid->ColumnIndexOfField(QStringLiteral("PhoneNum"))),
                 QString::number(serials.size()));
        QCOMPARE(form.DBGrid->Header()->TitleOf(0), QStringLiteral("流水号"));
        // A title click orders by that column.
        emit form.DBGrid->titleClick(form.DBGrid->ColumnIndexOfField(QStringLiteral("startDateTime")));
        // For the span of days the grid turns from 1, 2, 3, 4, 5 to 5, 1, 2, 3, 4.
        QCOMPARE(shownSerials(form.DBGrid), serials);
        // The receipts of the records shown and the statistics sheet of the description.
        const QString receipts = previewedText(form.sbtnDetail);
        QVERIFY2(receipts.startsWith(QStringLiteral("营业厅流水话单\n")), qPrintable(receipts));
        // One receipt for each record, counted by the heading that each receipt carries.
        QCOMPARE(receipts.count(QStringLiteral("营业厅话费存根")), serials.size());
        const QString sheet = previewedText(form.sbtnTongJi);
        QVERIFY2(sheet.startsWith(QStringLiteral("营业厅话费统计\n")), qPrintable(sheet));
        QVERIFY(sheet.contains(QStringLiteral("话 单 数:  %1").arg(serials.size())));
    } else {
        // A query that found nothing counts as no query here: there are no receipts to print, so
        // the same message appears.
        form.sbtnDetail->click();
        QCOMPARE(w.boxes.last().text, QStringLiteral("请先查询话单!"));
    }
    // A changed criterion closes the result.
    (form.RadioSpan->isChecked() ? form.RadioDay : form.RadioSpan)->setChecked(true);
    QVERIFY(!form.DBGrid->DataSet()->Active());
    form.sbtnTongJi->click();
    QCOMPARE(w.boxes.last().text, QStringLiteral("请先查询话单!"));
    // Closing the result leaves its table in the database. The name is copied now, because the
    // next query has to drop this very table.
    const QString table = form.TmpTableName();
    QVERIFY(dmConnect->TableExists(table));
    form.sbtnQuery->click();
    QVERIFY(!dmConnect->TableExists(table));  // one result table per run
}

void tst_BusinessHallQueries::serialQuery_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");  // 0: left as the first value set it
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QList<int>>("serials");
    for (const QString &d : test::testDialects()) {
        // With 0 the upper end is left alone, so the range is 5 to 5.
        QTest::newRow(qPrintable(d + QStringLiteral(" one number"))) << d << 5 << 0 << QString() << QList<int>{5};
        // A range from 3 to 2 is not turned round; it finds nothing.
        QTest::newRow(qPrintable(d + QStringLiteral(" from above to"))) << d << 3 << 2 << QString() << QList<int>{};
        // Of the five records only number 2, with phone 8012, contains 801.
        QTest::newRow(qPrintable(d + QStringLiteral(" phone part"))) << d << 1 << 5 << QStringLiteral("801") << QList<int>{2};
        QTest::newRow(qPrintable(d + QStringLiteral(" all phones"))) << d << 1 << 4 << QString() << QList<int>{1, 2, 3, 4};
    }
}

void tst_BusinessHallQueries::serialQuery()
{
    QFETCH(QString, dialect);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, phone);
    QFETCH(QList<int>, serials);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    TfrmYYTliushuihaochaxun form;
    QCOMPARE(form.windowTitle(), QStringLiteral("营业厅流水号查询"));
    QCOMPARE(form.ComboBoxPhone->itemText(0), QStringLiteral("所有营业厅电话"));
    // The entry for all phones plus the two configured ones, 8003 and 801.
    QCOMPARE(form.ComboBoxPhone->count(), 3);
    form.sbtnDetail->click();
    // This text ends in a full-width exclamation mark, the statistics window's in a plain one; the
    // comparison is exact.
    QCOMPARE(w.boxes.last().text, QStringLiteral("请先查询话单！"));
    // Moves the choice away from the serial numbers first, so that the click into the number field
    // has something to switch back.
    form.RadioTime->setChecked(true);
    QTest::mouseClick(form.SpinLshFrom, Qt::LeftButton);
    QVERIFY(form.RadioLsh->isChecked());
    form.SpinLshFrom->setValue(from);
    QVERIFY(form.RadioLsh->isChecked());
    // The upper end follows the lower one. It must therefore be set after it, or the value in "to"
    // would be overwritten.
    QCOMPARE(form.SpinLshTo->value(), from);
    if (to)
        form.SpinLshTo->setValue(to);
    if (!phone.isEmpty())
        form.ComboBoxPhone->setCurrentIndex(form.ComboBoxPhone->findText(phone));
    form.sbtnQuery->click();
    QCOMPARE(shownSerials(form.DBGrid), serials);

    // By start time: the first of March, both ends included.
    form.DateTimeFrom->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    form.DateTimeTo->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)));
    // Setting the times has switched the query from serial numbers to start times.
    QVERIFY(form.RadioTime->isChecked());
    // Removes the phone filter that the phone row left behind; with it only record 2 would be
    // found.
    form.ComboBoxPhone->setCurrentIndex(0);
    form.sbtnQuery->click();
    // The upper end is the start of record 3 to the second, and record 4 follows one second later.
    QCOMPARE(shownSerials(form.DBGrid), (QList<int>{1, 2, 3}));
    // Only record 1 costs 1.50, so the two matches are its amount, printed twice.
    QCOMPARE(previewedText(form.sbtnDetail).count(QStringLiteral("￥1.50")), 2);
    QCOMPARE(form.DBGrid->DataSet()->FieldByName(QStringLiteral("callMoney"))->DisplayLabel(), QStringLiteral("话费"));
}

QTEST_MAIN(tst_BusinessHallQueries)
#include "tst_businesshallqueries.moc"
