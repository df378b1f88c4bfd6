// Nothing received is lost or stored twice: the program (a child process started with the same
// services as the program's start-up) is killed with SIGKILL at random moments while it receives
// record lines over TCP or reads a record file, then started again; in the end every record is
// stored exactly once. The sender sends again what the program had not received, as an exchange
// does with records it holds. A last run ends with SIGTERM, which stops the workers in order.
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/recvsettings.h"
#include "acquisitiontestenv.h"
#include "common/testdb.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/stopsignals.h"
#include "tst_tcphelpers.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

const char *const kChildVariable = "WDORN_DURABILITY_CHILD";
const char *const kNetworkVariable = "WDORN_DURABILITY_NETWORK";

// The child: the acquisition services as the program installs them, the connection module, the
// pipeline; runs until killed or stopped by a signal.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    InstallAcquisitionPipeline();
    RegisterLinkWorkers();
    RegisterPbxHdFileThreadStarter();
    InstallStopSignals([] {
        StopAllThreads();
        QCoreApplication::quit();
    });
    // The network edition (run option 8) reads the connection the test database wrote.
    const bool network = qEnvironmentVariableIsSet(kNetworkVariable);
    struct Edition : DbServices {
        bool network = false;
        bool HasRunOpt(int option) const override { return network && option == 8; }
    } edition;
    edition.network = network;
    installDbServices(&edition);
    new TdmConnect(&app);
    StartJfThreads();
    return app.exec();
}

QByteArray tcpLine(int i)
{
    return QStringLiteral("8%1,0101%2,T01,2016-05-01 08:10:00,65,\r\n")
        .arg(i % 100, 2, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'))
        .toLatin1();
}

// A C&C08 record whose called number is 8 followed by the 5-digit i.
QByteArray cc08Record(int i)
{
    QByteArray r(118, '\0');
    r.replace(8, 6, QByteArray::fromHex("0f03040a0000"));
    r.replace(14, 6, QByteArray::fromHex("0f03040a0105"));
    r.replace(26, 8, QByteArray::fromHex("12345f").leftJustified(8, char(0xFF)));
    r.replace(38, 10, QByteArray::fromHex(QByteArray::number(800000 + i)).leftJustified(10, char(0xFF)));
    r[62] = char(44);
    return r;
}

// The called numbers of every stored call row (the suffix after the fixed prefix).
QList<int> storedIds(const QString &prefix)
{
    QList<int> ids;
    for (int kind = 0; kind < 8; ++kind) {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select callNum from ") + CallTableName(kind));
        while (q.next()) {
            const QString called = q.value(0).toString();
            if (called.startsWith(prefix))
                ids << called.mid(prefix.size()).toInt();
        }
    }
    return ids;
}

// Lines the child journalled (received) that are not stored yet.
QSet<int> journalledIds(const QString &prefix, bool lines)
{
    QSet<int> ids;
    ReceivedJournal j;
    if (!j.Open(ReceivedJournal::DefaultPath()))
        return ids;
    for (const ReceivedJournal::Entry &e : j.Entries(0, j.LastSeq())) {
        if (lines) {
            const QList<QByteArray> fields = e.payload.split(',');
            if (fields.size() > 1 && fields[1].startsWith(prefix.toLatin1()))
                ids.insert(fields[1].mid(prefix.size()).toInt());
        } else {
            TvlFetchedHd r;
            if (ReceivedJournal::DecodeRecord(e.payload, r))
                ids.insert(r.CalledNum.toInt());
        }
    }
    return ids;
}

class Child {
public:
    explicit Child(bool network = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        if (network)
            env.insert(QString::fromLatin1(kNetworkVariable), QStringLiteral("1"));
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.setStandardOutputFile(QProcess::nullDevice());
        m_p.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Child()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    bool started() { return m_p.waitForStarted(10000); }
    void kill()
    {
        ::kill(pid_t(m_p.processId()), SIGKILL);
        m_p.waitForFinished(10000);
    }
    // SIGTERM: the workers stop as on the exit command; true when it ended normally.
    bool terminate()
    {
        ::kill(pid_t(m_p.processId()), SIGTERM);
        return m_p.waitForFinished(60000) && m_p.exitStatus() == QProcess::NormalExit && m_p.exitCode() == 0;
    }

private:
    QProcess m_p;
};

} // namespace

class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    void killDuringTcpBurst_data() { test::addDialectRows(); }
    void killDuringTcpBurst();
    void killDuringRecordFileRead();
    void lockedDatabaseIsWaitedFor();

private:
    void prepare(test::TestDatabase &db);
};

void TestDurability::prepare(test::TestDatabase &db)
{
    dmConnect->CreateMissingTables(db.databaseName());
    QVERIFY(makeSeparatedFormatCurrent(10));
}

void TestDurability::killDuringTcpBurst()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    prepare(db);
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    const quint16 port = test::freeLoopbackPort();
    TTcpServerRecvOpt opt;
    opt.SrvPort = port;
    opt.SaveSettings();

    constexpr int kRecords = 600;
    constexpr int kKilledRuns = 5;
    const QString prefix = QStringLiteral("0101");
    QList<int> toSend;
    for (int i = 0; i < kRecords; ++i)
        toSend << i;
    for (int run = 0; run <= kKilledRuns; ++run) {
        Child child(db.isPostgres());
        QVERIFY(child.started());
        QTcpSocket socket;
        QVERIFY(waitFor([&] {
            if (socket.state() == QAbstractSocket::ConnectedState)
                return true;
            socket.abort();
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        }, 20000));
        const bool last = run == kKilledRuns;
        const int killAfterMs = int(QRandomGenerator::global()->bounded(200, 2500));
        QElapsedTimer clock;
        clock.start();
        // The lines in small bursts, as a busy exchange sends them.
        for (qsizetype at = 0; at < toSend.size() && (last || clock.elapsed() < killAfterMs); at += 10) {
            QByteArray burst;
            for (qsizetype k = at; k < std::min(at + 10, toSend.size()); ++k)
                burst += tcpLine(toSend[k]);
            socket.write(burst);
            socket.waitForBytesWritten(1000);
            test::pump(20);
        }
        if (!last) {
            while (clock.elapsed() < killAfterMs)
                test::pump(5);
            child.kill();
            // What the program received is in its journal or stored; the rest is sent again.
            QSet<int> received = journalledIds(prefix, true);
            for (int id : storedIds(prefix))
                received.insert(id);
            QList<int> rest;
            for (int i = 0; i < kRecords; ++i)
                if (!received.contains(i))
                    rest << i;
            qInfo("run %d: killed after %d ms, %d stored, %d received", run, killAfterMs,
                  int(storedIds(prefix).size()), int(received.size()));
            toSend = rest;
            continue;
        }
        QVERIFY2(waitFor([&] { return storedIds(prefix).size() >= kRecords; }, 120000),
                 qPrintable(QString::number(storedIds(prefix).size())));
        QVERIFY(child.terminate());
    }
    QList<int> ids = storedIds(prefix);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids.size(), kRecords);
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(ids[i], i);
}

void TestDurability::killDuringRecordFileRead()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    prepare(db);
    constexpr int kRecords = 300;
    QTemporaryDir folder;
    QByteArray file;
    for (int i = 0; i < kRecords; ++i)
        file += cc08Record(i);
    {
        QFile f(folder.filePath(QStringLiteral("a.bil")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    TPbxHdFileOpt fileOpt;
    fileOpt.PbxHdFilePath = folder.path();
    fileOpt.PbxHdFileType = 0;
    fileOpt.ReadInterval = 1;
    fileOpt.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 4;
    style.SaveToRegistry();

    for (int run = 0; run < 5; ++run) {
        Child child;
        QVERIFY(child.started());
        test::pump(int(QRandomGenerator::global()->bounded(300, 2500)));
        child.kill();
        qInfo("run %d: %d stored", run, int(storedIds(QStringLiteral("8")).size()));
    }
    Child child;
    QVERIFY(child.started());
    QVERIFY2(waitFor([&] { return storedIds(QStringLiteral("8")).size() >= kRecords; }, 120000),
             qPrintable(QString::number(storedIds(QStringLiteral("8")).size())));
    test::pump(300);
    QVERIFY(child.terminate());
    QList<int> ids = storedIds(QStringLiteral("8"));
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids.size(), kRecords);
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(ids[i], i);
}

// Another process holds the database locked while records arrive: the program keeps them, retries,
// and stores each once the lock is gone.
void TestDurability::lockedDatabaseIsWaitedFor()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    prepare(db);
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    const quint16 port = test::freeLoopbackPort();
    TTcpServerRecvOpt opt;
    opt.SrvPort = port;
    opt.SaveSettings();

    Child child;
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(waitFor([&] {
        if (socket.state() == QAbstractSocket::ConnectedState)
            return true;
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }, 20000));
    constexpr int kRecords = 20;
    const QString prefix = QStringLiteral("0101");
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(db.databaseName());
        QVERIFY(locker.open());
        QSqlQuery q(locker);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QByteArray lines;
        for (int i = 0; i < kRecords; ++i)
            lines += tcpLine(i);
        socket.write(lines);
        socket.waitForBytesWritten(5000);
        test::pump(4000);
        QCOMPARE(storedIds(prefix).size(), 0);  // nothing could be stored meanwhile
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        q.finish();
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    QVERIFY2(waitFor([&] { return storedIds(prefix).size() >= kRecords; }, 60000),
             qPrintable(QString::number(storedIds(prefix).size())));
    QVERIFY(child.terminate());
    QList<int> ids = storedIds(prefix);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids.size(), kRecords);
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(ids[i], i);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDurability t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_durability.moc"
