// Account statistics on both dialects, driven through the window: one row per chosen account with
// its counts and charges of account records in the period, the refusal of the "all" entry with an
// operator that selects nothing, "包含" with its wildcards, and one result table per run.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "reports/ui/frmzhanghaotongji.h"
#include "reports/ui/hdformparts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

// Adds one call in which only the account, the account flag, the start and the charge vary. The
// other columns hold constants, so differences in the result come from these four.
void addCall(const char *table, const char *account, bool accountRecord, const char *start, double money)
{
    TvlSqlParams p;
    p.add(QStringLiteral("a"), QString::fromLatin1(account))
        .add(QStringLiteral("b"), accountRecord)
        .add(QStringLiteral("s"), VlDateTime::fromStoredText(QString::fromLatin1(start)))
        .add(QStringLiteral("m"), money);
    SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, Account, AccountUser, BAccount, UserName, callNum, "
                                    "startDateTime, Duration, coefficient, callMoney) values ('8001', :a, '', :b, 'A', "
                                    "'010', :s, '00:01:00', '100%', :m)")
                         .arg(QLatin1String(table)),
                     p);
}

// Turns the result into one line of text per account: account, count/charge from gnhd,
// count/charge from pthd, total. A closed data set gives an empty list.
QStringList resultRows()
{
    QStringList rows;
    TDataSet *ds = HdTongJiDataSet();
    if (!ds->Active())
        return rows;
    // The second condition still reads a row when Eof() is already set but rows are missing. The
    // break below then ends the loop after that row, so it cannot run on if RecordCount() is too
    // high.
    for (ds->First(); !ds->Eof() || rows.size() < ds->RecordCount(); ds->Next()) {
        // The default number format keeps six significant digits, so 1.5 + 0.2 prints as 1.7
        // without binary rounding noise. The percent sign of C10% is followed by a blank and so
        // does not form a place marker for the next arg().
        rows << QStringLiteral("%1 %2/%3 %4/%5 %6")
                    .arg(ds->FieldByName(QStringLiteral("Account"))->AsString().trimmed())
                    .arg(ds->FieldByName(QStringLiteral("gnCS"))->AsInteger())
                    .arg(ds->FieldByName(QStringLiteral("gnMoney"))->AsFloat())
                    .arg(ds->FieldByName(QStringLiteral("ptCS"))->AsInteger())
                    .arg(ds->FieldByName(QStringLiteral("ptMoney"))->AsFloat())
                    .arg(ds->FieldByName(QStringLiteral("sumMoney"))->AsFloat());
        if (ds->Eof())
            break;
    }
    return rows;
}

} // namespace

// The data function makes five rows for each dialect. Every row opens its database and enters the
// same accounts and calls before it drives the window.
class tst_AccountStatistics : public QObject {
    Q_OBJECT
private slots:
    void statistics_data();
    void statistics();
};

void tst_AccountStatistics::statistics_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("field");     // 0 帐号, 1 帐号用户
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("value"); // "" = the "all" entry
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("refusal");
    // A100 has 1.5 in gnhd and 0.2 in pthd; its calls of 9.0 and 5.0 must not count. C10% has no
    // calls and still gets a row of zeros.
    const QStringList all{QStringLiteral("A100 1/1.5 1/0.2 1.7"), QStringLiteral("B200 0/0 1/0.4 0.4"),
                          QStringLiteral("C10% 0/0 0/0 0")};
    for (const QString &d : test::testDialects()) {
        // The dialect is part of the row name, which keeps the names distinct between dialects.
        auto row = [&d](const char *name, int field, const QString &symbol, const QString &value, const QStringList &rows,
                        const QString &refusal = QString()) {
            QTest::newRow(qPrintable(d + QLatin1Char(' ') + QLatin1String(name))) << d << field << symbol << value << rows << refusal;
        };
        row("all accounts", 0, QStringLiteral("包含"), QString(), all);
        // "Not equal to all" can match no account, so the window must answer with this message and
        // run no query.
        row("all refused with 不等于", 0, QStringLiteral("不等于"), QString(), {},
            QStringLiteral("\"帐号 不等于 全部帐号\"的含义是不需要查询."));
        row("equal", 0, QStringLiteral("等于"), QStringLiteral("B200"), {all.at(1)});
        // The text matches a 1 with a 0 somewhere after it: A100 and C10% fit, B200 has no 1.
        // Taken literally, 1%0 would match none of them.
        row("percent is a wildcard", 0, QStringLiteral("包含"), QStringLiteral("1%0"), {all.at(0), all.at(2)});
        row("user contains", 1, QStringLiteral("包含"), QStringLiteral("经理"), {all.at(0)});
    }
}

void tst_AccountStatistics::statistics()
{
    QFETCH(QString, dialect);
    QFETCH(int, field);
    QFETCH(QString, symbol);
    QFETCH(QString, value);
    QFETCH(QStringList, rows);
    QFETCH(QString, refusal);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    // Must exist before the button is clicked, as the refusal text is read from it.
    test::RecordingMessageBoxes boxes;
    SqlFunc->ExecSql(QStringLiteral("insert into tel_zhanghao (Account, AccountUser) values ('A100', '王经理')"));
    SqlFunc->ExecSql(QStringLiteral("insert into tel_zhanghao (Account, AccountUser) values ('B200', '李会计')"));
    SqlFunc->ExecSql(QStringLiteral("insert into tel_zhanghao (Account, AccountUser) values ('C10%', '赵出纳')"));
    addCall("gnhd", "A100", true, "2026-03-01 08:00:00", 1.5);
    // The last second of the day still belongs to the period; the next call starts one second
    // later and does not.
    addCall("pthd", "A100", true, "2026-03-01 23:59:59", 0.2);
    addCall("pthd", "A100", true, "2026-03-02 00:00:00", 9.0);   // after the period
    addCall("pthd", "A100", false, "2026-03-01 09:00:00", 5.0);  // not an account record
    addCall("pthd", "B200", true, "2026-03-01 10:00:00", 0.4);

    TfrmZhangHaoTongJi form;
    QCOMPARE(form.windowTitle(), QStringLiteral("帐号统计"));
    // The field is chosen before the value, because the first entry of the value box changes with
    // it.
    form.ComboBoxField->setCurrentIndex(field);
    QCOMPARE(form.ComboBoxValue->itemText(0), field == 0 ? QStringLiteral("全部帐号") : QStringLiteral("全部帐号用户"));
    form.ComboBoxCompare->setCurrentIndex(form.ComboBoxCompare->findText(symbol));
    // An empty value selects the first entry, which stands for all; any other value is typed into
    // the box as a user would do.
    if (value.isEmpty())
        form.ComboBoxValue->setCurrentIndex(0);
    else
        form.ComboBoxValue->setEditText(value);
    // One day as a date range: 00:00:00 to 23:59:59.
    form.Period->DateFrom->setDate(QDate(2026, 3, 1));
    form.Period->DateTo->setDate(QDate(2026, 3, 1));
    auto *run = form.ToolBar1->findChild<QToolButton *>(QStringLiteral("tbnChaXun"));
    QVERIFY(run);
    run->click();
    // A refused run must leave the result closed as well as show the message, and there is then no
    // result table to check.
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.last().text, refusal);
        QVERIFY(!HdTongJiDataSet()->Active());
        return;
    }
    QCOMPARE(resultRows(), rows);
    QVERIFY(form.Option().Description.contains(QStringLiteral("起止时间: 从 2026-03-01 至 2026-03-01 23:59:59")));
    // Kept so that the table of this run can be looked for after the next one.
    const QString first = form.Option().TmpTableName;
    // A changed criterion closes the result; the next run replaces the result table.
    const QString other = symbol == QStringLiteral("等于") ? QStringLiteral("包含") : QStringLiteral("等于");
    // The operator has to differ from the current one, otherwise the box would not change and the
    // result would stay open.
    form.ComboBoxCompare->setCurrentIndex(form.ComboBoxCompare->findText(other));
    QVERIFY(!HdTongJiDataSet()->Active());
    form.ComboBoxCompare->setCurrentIndex(form.ComboBoxCompare->findText(symbol));
    // Setting the old operator again does not bring the result back; only a new run does.
    QVERIFY(!HdTongJiDataSet()->Active());
    run->click();
    // The second run uses a new table name and drops the table of the first, so repeated runs
    // leave one result table behind. The rows must be the same as before.
    QVERIFY(!dmConnect->TableExists(first));
    QVERIFY(dmConnect->TableExists(form.Option().TmpTableName));
    QCOMPARE(resultRows(), rows);
}

// The test creates widgets, so it needs the full application object that QTEST_MAIN sets up.
QTEST_MAIN(tst_AccountStatistics)
#include "tst_accountstatistics.moc"
