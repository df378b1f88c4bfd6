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
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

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

// Runs work on a thread of its own, with its own connections, and waits for it.
template <typename Work>
void onThread(Work work)
{
    std::unique_ptr<QThread> t(QThread::create([&work] {
        work();
        db::ConnectionProvider::closeThreadConnections();
    }));
    t->start();
    QVERIFY(t->wait(30000));
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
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
    void runningProgramKeepsOneFile_data();
    void runningProgramKeepsOneFile();
    void fallbackIsPrivate();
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

void TestResultsFile::runningProgramKeepsOneFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("deleted while attached") << QStringLiteral("deleted");
    QTest::newRow("another database moved over it while attached") << QStringLiteral("replaced");
    QTest::newRow("write lock held past the busy time") << QStringLiteral("locked");
}

// The main thread and a waiting thread have the file attached; then the file goes, another database
// is moved over it (the attached file's -wal and -shm left), or another connection holds its write
// lock past the busy time while a new connection attaches. A result
// table made on a background thread afterwards is read by the main thread and the waiting one.
void TestResultsFile::runningProgramKeepsOneFile()
{
    QFETCH(QString, fault);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    const QString results = db::resultsFilePath(db.databaseName());
    const QString table = QStringLiteral("%1.HDChaXun_running").arg(QLatin1String(db::kResultsSchema));
    NoticeLines notices;
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd")), 0);

    // A thread that stays attached through the fault and reads the table after it.
    std::atomic<int> step{0};
    int waitingRead = -1;
    QString waitingError;
    std::unique_ptr<QThread> waiting(QThread::create([&] {
        try {
            SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd"));
            step = 1;
            while (step != 2)
                QThread::msleep(5);
            waitingRead = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + table);
        } catch (const std::exception &e) {
            waitingError = QString::fromUtf8(e.what());
        }
        db::ConnectionProvider::closeThreadConnections();
    }));
    waiting->start();
    // A failed check lets the thread end too.
    const auto release = qScopeGuard([&] {
        step = 2;
        waiting->wait();
    });
    while (step != 1)
        QThread::msleep(5);

    const ino_t before = inodeOf(results);
    QVERIFY(before != 0);
    if (fault == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(results));
    } else if (fault == QLatin1String("replaced")) {
        // Its -wal and -shm stay: the attached file's own, not the new one's.
        QVERIFY(QFile::exists(results + QStringLiteral("-wal")));
        QVERIFY(test::moveDatabaseOver(results));
        QThread::msleep(1100);  // the file is looked at at most once a second
    } else {
        // Another connection holds the write lock; a new connection attaches meanwhile, at once.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(results);
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        QVERIFY2(hold.exec(QStringLiteral("begin immediate")), qPrintable(hold.lastError().text()));
        QVERIFY(hold.exec(QStringLiteral("create table held (x)")));
        QElapsedTimer held;
        held.start();
        qint64 attachMs = -1;
        onThread([&] {
            QElapsedTimer t;
            t.start();
            SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd"));
            attachMs = t.elapsed();
        });
        QVERIFY2(attachMs >= 0 && attachMs < 1000, qPrintable(QString::number(attachMs)));
        // Past the busy time of every connection.
        QThread::msleep(std::max<qint64>(0, 5500 - held.elapsed()));
        QVERIFY(hold.exec(QStringLiteral("rollback")));
        hold.finish();
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // A query's result table, made on a background thread.
    QString made;
    onThread([&] {
        try {
            SqlFunc->ExecSql(QStringLiteral("create table %1 as select 1 as x union all select 2 union all select 3").arg(table));
        } catch (const std::exception &e) {
            made = QString::fromUtf8(e.what());
        }
    });
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + table), 3);
    step = 2;
    QVERIFY(waiting->wait(30000));
    QVERIFY2(waitingError.isEmpty(), qPrintable(waitingError));
    QCOMPARE(waitingRead, 3);
    if (fault == QLatin1String("replaced")) {
        // The file moved there is read as it is, no page of the file it replaced laid over it.
        QString unread;
        try {
            QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1.kept").arg(QLatin1String(db::kResultsSchema))), 0);
        } catch (const std::exception &e) {
            unread = QString::fromUtf8(e.what());
        }
        QVERIFY2(unread.isEmpty(), qPrintable(unread));
        QSqlQuery check = SqlFunc->OpenQuery(QStringLiteral("pragma %1.quick_check").arg(QLatin1String(db::kResultsSchema)));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
    }
    if (fault != QLatin1String("locked")) {
        QCOMPARE(notices.lines.size(), 1);
        QVERIFY2(notices.lines.first().contains(QDir::toNativeSeparators(results)), qPrintable(notices.lines.first()));
    } else {
        // The sound file is the same file, and nothing was said.
        QCOMPARE(inodeOf(results), before);
        QVERIFY2(notices.lines.isEmpty(), qPrintable(notices.lines.join(QLatin1Char('\n'))));
    }
    SqlFunc->ExecSql(QStringLiteral("drop table ") + table);
}

// The fallback in the temporary folder: a file made new (0600) in a private folder of a random
// name (0700), so no other user can put a file or a link there.
void TestResultsFile::fallbackIsPrivate()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    restart();
    // A database whose name leaves no room to move aside the folder that stands in place of its
    // results file (the longest name a folder takes is 255 bytes), so the program folder holds no
    // results file.
    const QString original = db::ConnectionProvider::sqliteFile();
    const QString file = QFileInfo(original).dir().filePath(QString(240, QLatin1Char('r')));
    QVERIFY(QFile::copy(original, file));
    const QString results = db::resultsFilePath(file);
    QVERIFY(QDir().mkpath(results));
    db::ConnectionProvider::setSqliteFile(file);
    NoticeLines notices;
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd")), 0);
    QCOMPARE(notices.lines.size(), 1);
    const QString line = notices.lines.first();
    const qsizetype at = line.lastIndexOf(QDir::toNativeSeparators(QDir::tempPath()) + QStringLiteral("/wdorn-results-"));
    QVERIFY2(at >= 0, qPrintable(line));
    QString fallback = line.mid(at);
    fallback.chop(1);   // the closing "。"
    const QFileInfo info(fallback);
    QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(fallback));
    QCOMPARE(int(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)),
             0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, ::geteuid());
    // Result tables go there, for every connection.
    SqlFunc->ExecSql(QStringLiteral("create table %1.fallback_t (x)").arg(QLatin1String(db::kResultsSchema)));
    int seen = 0;
    onThread([&] { seen = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1.fallback_t").arg(QLatin1String(db::kResultsSchema))) + 1; });
    QCOMPARE(seen, 1);
    // Another run makes a folder of another name.
    restart();
    NoticeLines again;
    SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd"));
    QCOMPARE(again.lines.size(), 1);
    QVERIFY2(!again.lines.first().contains(info.absolutePath()), qPrintable(again.lines.first()));
    restart();
    db::ConnectionProvider::setSqliteFile(original);
    QDir(results).removeRecursively();
}

QTEST_GUILESS_MAIN(TestResultsFile)
#include "tst_resultsfile.moc"
