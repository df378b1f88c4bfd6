// A damaged SQLite file is found at the start after a run that did not end cleanly, and reported
// with the file's name and the way back; a sound file passes.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dbintegrity.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QFile>
#include <QtTest>

using namespace wdorn;

class TestDbIntegrity : public QObject {
    Q_OBJECT

private slots:
    void quickCheckAfterUncleanEnd_data();
    void quickCheckAfterUncleanEnd();
};

void TestDbIntegrity::quickCheckAfterUncleanEnd_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("sound") << QString();
    QTest::newRow("truncated") << QStringLiteral("truncate");
    QTest::newRow("zeroed pages") << QStringLiteral("zero");
}

void TestDbIntegrity::quickCheckAfterUncleanEnd()
{
    QFETCH(QString, damage);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    SqlFunc->ExecSql(QStringLiteral("create table filler (id integer primary key, t text)"));
    SqlFunc->ExecSql(QStringLiteral("create index filler_t on filler (t)"));
    SqlFunc->BeginTrans();
    for (int i = 0; i < 3000; ++i) {
        TvlSqlParams p;
        p.add(QStringLiteral("t"), QStringLiteral("row %1 ").arg(i).repeated(8));
        SqlFunc->ExecSql(QStringLiteral("insert into filler (t) values (:t)"), p);
    }
    SqlFunc->CommitTrans();
    db::ConnectionProvider::closeThreadConnections();
    const QString file = db.databaseName();
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("truncate")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("zero")) {
            f.seek(4096 * 3);
            f.write(QByteArray(4096 * 4, '\0'));
        }
    }

    BeginRunMarker();
    QVERIFY(BeginRunMarker());  // the marker of a run that never ended
    if (damage.isEmpty()) {
        CheckDatabaseIntegrity();
        EndRunMarker();
        QVERIFY(!BeginRunMarker());
        EndRunMarker();
        return;
    }
    try {
        CheckDatabaseIntegrity();
        QFAIL("a damaged database passed the check");
    } catch (const EvlDbError &e) {
        QVERIFY2(e.message().contains(file) && e.message().contains(QStringLiteral("备份")), qPrintable(e.message()));
    }
    EndRunMarker();
    QVERIFY(BeginRunMarker());  // still checked at the next start
    db::ConnectionProvider::closeThreadConnections();
}

QTEST_GUILESS_MAIN(TestDbIntegrity)
#include "tst_dbintegrity.moc"
