// The vendor record: read from the first row of SoftVender (the table made when missing), saved as
// the only row, in one transaction, on both dialects.
#include "common/testdb.h"

#include "db/dmconnect.h"
#include "db/startgraph.h"
#include "db/vlsqlfunction.h"

#include <QtTest>

using namespace wdorn;

// Runs three checks on the single vendor row, each once per dialect. Records to be saved are
// mostly built with TSoftVender::Empty and filled by hand, then a default-constructed object reads
// the table again, so the comparisons see what was stored and not what the saving object still
// holds. Row counts taken straight from SQL show that a save replaces rows and does not add to
// them.
class TestSoftVender : public QObject {
    Q_OBJECT

private slots:
    void loadMakesMissingTable_data() { test::addDialectRows(); }
    void loadMakesMissingTable();
    void saveLeavesOneTrimmedRow_data() { test::addDialectRows(); }
    void saveLeavesOneTrimmedRow();
    void failedSaveKeepsOldRow_data() { test::addDialectRows(); }
    void failedSaveKeepsOldRow();
};

void TestSoftVender::loadMakesMissingTable()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // The drop forces the missing-table path; if exists lets it run on a database that has no such
    // table yet.
    SqlFunc->ExecSql(QStringLiteral("drop table if exists SoftVender"));
    TSoftVender vender;
    QVERIFY(dmConnect->TableExists(QStringLiteral("SoftVender")));
    // With no row to read the fields stay empty; QString() equals any empty string here.
    QCOMPARE(vender.CompanyName, QString());
    QCOMPARE(vender.ContactPerson, QString());
}

void TestSoftVender::saveLeavesOneTrimmedRow()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // Built only for its effect: the default constructor makes the table when it is missing.
    TSoftVender first;
    for (const char *name : {"甲公司", "乙公司"}) {
        TSoftVender other(TSoftVender::Empty{});
        other.CompanyName = QString::fromUtf8(name);
        other.Save();
    }
    // This row goes in past Save. The two saves above left one row, so the count is 1 + 1 = 2;
    // saves that appended would give 3.
    SqlFunc->ExecSql(QStringLiteral("insert into SoftVender (CompanyName) values ('丙公司')"));
    QCOMPARE(SqlFunc->CountRows(QStringLiteral("SoftVender")), 2);

    TSoftVender vender(TSoftVender::Empty{});
    // Blanks at either end must go, while those inside a value, as in the address below, must
    // stay.
    vender.CompanyName = QStringLiteral("  维尔摩拉通信  ");
    vender.Area = QStringLiteral("华东");
    vender.Address = QStringLiteral(" 科技路 1 号");
    vender.PostCode = QStringLiteral("200000 ");
    vender.PhoneNum = QStringLiteral("021-12345678");
    vender.FaxNum = QStringLiteral("021-87654321");
    vender.WebSite = QStringLiteral("http://example.com");
    vender.Email = QStringLiteral("support@example.com");
    vender.ContactPerson = QStringLiteral("王工");
    vender.Save();
    QCOMPARE(SqlFunc->CountRows(QStringLiteral("SoftVender")), 1);

    TSoftVender loaded;
    QCOMPARE(loaded.CompanyName, QStringLiteral("维尔摩拉通信"));
    QCOMPARE(loaded.Area, QStringLiteral("华东"));
    QCOMPARE(loaded.Address, QStringLiteral("科技路 1 号"));
    QCOMPARE(loaded.PostCode, QStringLiteral("200000"));
    QCOMPARE(loaded.PhoneNum, QStringLiteral("021-12345678"));
    QCOMPARE(loaded.FaxNum, QStringLiteral("021-87654321"));
    QCOMPARE(loaded.WebSite, QStringLiteral("http://example.com"));
    QCOMPARE(loaded.Email, QStringLiteral("support@example.com"));
    QCOMPARE(loaded.ContactPerson, QStringLiteral("王工"));
}

void TestSoftVender::failedSaveKeepsOldRow()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    TSoftVender vender;
    vender.CompanyName = QStringLiteral("旧记录");
    vender.Save();

    TSoftVender bad(TSoftVender::Empty{});
    bad.CompanyName = QStringLiteral("新记录");
    // Each dialect needs its own way to fail the insert, because SQLite does not enforce a
    // declared column length.
    if (db.isPostgres()) {
        bad.PostCode = QString(30, u'9');  // longer than the column
    } else {
        // In SQLite raise(abort) undoes only the failing statement and leaves the transaction
        // open, so earlier work of the same save needs a rollback.
        SqlFunc->ExecSql(QStringLiteral("create trigger refuse_vender before insert on SoftVender "
                                        "begin select raise(abort, 'refused'); end"));
    }
    QVERIFY_THROWS_EXCEPTION(std::exception, bad.Save());
    if (!db.isPostgres())
        SqlFunc->ExecSql(QStringLiteral("drop trigger refuse_vender"));
    // A new object is needed, since bad still holds the refused name in memory.
    TSoftVender loaded;
    QCOMPARE(loaded.CompanyName, QStringLiteral("旧记录"));
    QCOMPARE(SqlFunc->CountRows(QStringLiteral("SoftVender")), 1);
}

QTEST_GUILESS_MAIN(TestSoftVender)
#include "tst_softvender.moc"
