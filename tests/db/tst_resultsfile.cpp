// The results file beside the SQLite database: a file that cannot be attached or used is made
// again with one line naming it, the call tables untouched; result tables of a run that ended go
// at the next start unless another program still uses the file; the file is compacted.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dbintegrity.h"
#include "db/dmconnect.h"
#include "db/resultsfile.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace wdorn;

namespace {

// The lines about the results file while the object lives.
class NoticeLines {
public:
    NoticeLines()
    {
        db::SetResultsFileNoticeSink([this](const QString &text) { lines << text; });
    }
    ~NoticeLines() { db::SetResultsFileNoticeSink({}); }
    QStringList lines;
};

// Every thread's connection closed and the next attach treated as a new program's first.
void restart()
{
    db::ConnectionProvider::closeThreadConnections();
    db::ResetResultsFileStateForTest();
    db::ConnectionProvider::reconnectAll();
}

// A result table with rows, so that the results file has pages beyond its first.
QString fillResultTable(TTmpTableMgr &mgr, int rows)
{
    const QString t = mgr.CreateTmpTable(QStringLiteral("HDChaXun"));
    SqlFunc->ExecSql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into %2 (PhoneNum, callNum) select printf('8%03d', i % 1000), "
                                    "printf('0101%08d', i) from n")
                         .arg(rows)
                         .arg(t));
    return t;
}

} // namespace

class TestResultsFile : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { db::ResetResultsFileStateForTest(); }
    void unusableFileMadeAgain_data();
    void unusableFileMadeAgain();
    void endedRunsDroppedAtStart();
    void compacted();
};

void TestResultsFile::unusableFileMadeAgain_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes") << QStringLiteral("random") << QStringLiteral("file is not a database");
    QTest::newRow("truncated") << QStringLiteral("truncated") << QString();
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("是一个文件夹");
    QTest::newRow("read-only") << QStringLiteral("readonly") << QStringLiteral("只读");
}

void TestResultsFile::unusableFileMadeAgain()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, callNum, callMoney) values ('8001', '01012345678', 1.5)"));
    const QString results = db::resultsFilePath(db.databaseName());
    {
        TTmpTableMgr killed;   // left behind as by a run that was killed
        fillResultTable(killed, 20000);
        db::ConnectionProvider::closeThreadConnections();
        QVERIFY(QFileInfo(results).size() > 256 * 1024);
        QFile f(results);
        if (damage == QLatin1String("random")) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray bytes(256 * 1024, '\0');
            QRandomGenerator random(63);
            for (char &c : bytes)
                c = char(random.bounded(256));
            f.write(bytes);
        } else if (damage == QLatin1String("truncated")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("folder")) {
            QVERIFY(f.remove());
            QVERIFY(QDir().mkpath(results));
            QFile inside(results + QStringLiteral("/note.txt"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.write("kept");
        } else {
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        f.close();
        // The manager's tables are gone with the file; its drops find nothing.
        restart();
        NoticeLines notices;
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd")), 1);
        QCOMPARE(notices.lines.size(), 1);
        const QString line = notices.lines.first();
        QVERIFY2(line.contains(QDir::toNativeSeparators(results)) && line.contains(reason), qPrintable(line));
        QVERIFY2(!QString(line).remove(QDir::toNativeSeparators(results)).contains(QLatin1String("rusk.db")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("备份")) && !line.contains(QStringLiteral("恢复")), qPrintable(line));
    }
    // Work goes on: a result table is made and filled; the database passes its check.
    TTmpTableMgr mgr;
    const QString t = fillResultTable(mgr, 10);
    QCOMPARE(SqlFunc->CountRows(t), 10);
    CheckDatabaseIntegrity();
    QVERIFY(QFileInfo(results).isFile());
    if (damage == QLatin1String("folder")) {
        const QStringList moved = QFileInfo(results).dir().entryList({QFileInfo(results).fileName() + QStringLiteral(".moved-*")});
        QCOMPARE(moved.size(), 1);
        QVERIFY(QFile::exists(QFileInfo(results).dir().filePath(moved.first() + QStringLiteral("/note.txt"))));
    }
    // The next start finds a sound file and says nothing.
    mgr.DropAll();
    restart();
    NoticeLines quiet;
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd")), 1);
    QVERIFY(quiet.lines.isEmpty());
}

// A run killed with its result tables: the next program to start drops them, unless another
// program still uses the file (its tables may be in use).
void TestResultsFile::endedRunsDroppedAtStart()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    const QString results = db::resultsFilePath(db.databaseName());
    QString left;
    {
        TTmpTableMgr killed;
        left = fillResultTable(killed, 1000);
        db::ConnectionProvider::closeThreadConnections();
        // Another program holds the file: the table stays.
        db::ResetResultsFileStateForTest();
        const int other = ::open(QFile::encodeName(results + QStringLiteral("-lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_SH), 0);
        db::ConnectionProvider::reconnectAll();
        QVERIFY(dmConnect->TableExists(left));
        ::close(other);
        restart();
        QVERIFY(!dmConnect->TableExists(left));
    }
}

// The compact command's part: the results file shrinks to what its tables hold.
void TestResultsFile::compacted()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    const QString results = db::resultsFilePath(db.databaseName());
    TTmpTableMgr mgr;
    fillResultTable(mgr, 20000);
    mgr.DropAll();
    SqlFunc->ExecSql(QStringLiteral("pragma %1.wal_checkpoint(TRUNCATE)").arg(QLatin1String(db::kResultsSchema)));
    const qint64 before = QFileInfo(results).size();
    QVERIFY(before > 256 * 1024);
    QString why;
    QVERIFY2(db::CompactResultsFile(db::ConnectionProvider::threadConnection(), &why), qPrintable(why));
    SqlFunc->ExecSql(QStringLiteral("pragma %1.wal_checkpoint(TRUNCATE)").arg(QLatin1String(db::kResultsSchema)));
    QVERIFY2(QFileInfo(results).size() < before / 4, qPrintable(QString::number(QFileInfo(results).size())));
}

QTEST_GUILESS_MAIN(TestResultsFile)
#include "tst_resultsfile.moc"
