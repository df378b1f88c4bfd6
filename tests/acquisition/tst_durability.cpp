// Nothing received is lost or stored twice: the program (a child process started with the same
// services as the program's start-up) is killed with SIGKILL at random moments while it receives
// record lines over TCP or reads a record file, then started again; in the end every record is
// stored exactly once. The sender sends again what the program had not received, as an exchange
// does with records it holds. A last run ends with SIGTERM, which stops the workers in order.
// Also: the PostgreSQL server (one of this test's own) stopped for 30 s while records keep arriving,
// the database read-only for a while, and a printer that hangs while business-hall records are stored.
#include "acquisition/cmdsend.h"
#include "acquisition/filewrite.h"
#include "acquisition/jfthread.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/phonebill.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/recvsettings.h"
#include "acquisitiontestenv.h"
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/stopsignals.h"
#include "tst_tcphelpers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

const char *const kChildVariable = "WDORN_DURABILITY_CHILD";
const char *const kNetworkVariable = "WDORN_DURABILITY_NETWORK";
const char *const kOperatorLogVariable = "WDORN_DURABILITY_OPERATOR_LOG";
// While the file this names exists, the disk takes half of every write of the pipeline's files.
const char *const kDiskFullVariable = "WDORN_DURABILITY_DISKFULL";

// What the child's operator is told, one line per message: "info\t<text>" for the message window,
// "popup\t<text>" for the pop-up notices (line breaks inside a text as blanks).
class OperatorLog : public QObject, public CommInfoWindow, public ShellServices {
public:
    explicit OperatorLog(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        SetCommInfoWindow(this);
        installShellServices(this);
    }
    ~OperatorLog() override
    {
        if (m_file.isOpen()) {
            SetCommInfoWindow(nullptr);
            installShellServices(nullptr);
        }
    }
    void AddCommInfo(const QString &text, quint32) override { write("info", text); }
    void ShowTrayMsgHint(const QString &, const QString &text, int) override { write("popup", text); }

private:
    void write(const char *kind, QString text)
    {
        const QByteArray line = QByteArray(kind) + '\t' + text.replace(u'\r', u' ').replace(u'\n', u' ').toUtf8() + '\n';
        std::lock_guard<std::mutex> g(m_lock);
        m_file.write(line);
        m_file.flush();
    }
    std::mutex m_lock;
    QFile m_file;
};

QStringList operatorLines(const QString &path, const QString &kind, const QString &part)
{
    QFile f(path);
    QStringList found;
    if (!f.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(kind + QLatin1Char('\t')) && text.contains(part))
            found << text.mid(kind.size() + 1);
    }
    return found;
}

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
    std::fputs("ready\n", stdout);  // stop signals handled from here on: Child::terminate waits for it
    std::fflush(stdout);
    // The network edition (run option 8) reads the connection the test database wrote.
    const bool network = qEnvironmentVariableIsSet(kNetworkVariable);
    struct Edition : DbServices {
        bool network = false;
        bool HasRunOpt(int option) const override { return network && option == 8; }
    } edition;
    edition.network = network;
    installDbServices(&edition);
    if (qEnvironmentVariableIsSet(kDiskFullVariable)) {
        const QString full = qEnvironmentVariable(kDiskFullVariable);
        SetWriteLimitForTest([full](qsizetype wanted) { return QFile::exists(full) ? wanted / 2 : wanted; });
    }
    std::unique_ptr<OperatorLog> operatorLog;
    if (qEnvironmentVariableIsSet(kOperatorLogVariable))
        operatorLog = std::make_unique<OperatorLog>(qEnvironmentVariable(kOperatorLogVariable));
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
    explicit Child(bool network = false, const QMap<QString, QString> &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        if (network)
            env.insert(QString::fromLatin1(kNetworkVariable), QStringLiteral("1"));
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
        // Sent once the child can handle it: before, the signal's default action would end it.
        while (!m_p.readAllStandardOutput().contains("ready") && m_p.waitForReadyRead(30000)) {
        }
        ::kill(pid_t(m_p.processId()), SIGTERM);
        return m_p.waitForFinished(60000) && m_p.exitStatus() == QProcess::NormalExit && m_p.exitCode() == 0;
    }

private:
    QProcess m_p;
};

// The program receives over TCP as a server on a free port; the port.
quint16 receiveOverTcp()
{
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.m_StyleDesc = RecvStyleDescription(2);
    style.SaveToRegistry();
    const quint16 port = test::freeLoopbackPort();
    TTcpServerRecvOpt opt;
    opt.SrvPort = port;
    opt.SaveSettings();
    return port;
}

// Connects socket to the child's TCP receiver, trying until it listens.
bool connectToChild(QTcpSocket &socket, quint16 port)
{
    return waitFor([&] {
        if (socket.state() == QAbstractSocket::ConnectedState)
            return true;
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }, 20000);
}

// Sends the lines from..to-1, one every msPerLine, as an exchange does while calls end.
void sendPaced(QTcpSocket &socket, int from, int to, int msPerLine)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = from; i < to; ++i) {
        socket.write(tcpLine(i));
        socket.flush();
        while (clock.elapsed() < qint64(i - from + 1) * msPerLine)
            test::pump(5);
    }
}

// A PostgreSQL server of this test alone (a temporary cluster on a free loopback port), so that it
// can be stopped and started again without touching the server other tests share.
class PrivatePostgres {
public:
    ~PrivatePostgres()
    {
        stop();
    }
    // Empty when it runs; otherwise why not.
    QString start()
    {
        if (m_bin.isEmpty()) {
            QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
            if (versions.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(versions.last())))
                return QStringLiteral("no PostgreSQL server programs");
            m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(versions.last());
            if (!m_dir.isValid())
                return QStringLiteral("no temporary folder");
            if (::geteuid() == 0) {
                const passwd *pw = ::getpwnam("postgres");
                if (!pw || ::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                    return QStringLiteral("no postgres account");
            }
            m_port = test::freeLoopbackPort();
            if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                               QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                                               QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")}))
                return QStringLiteral("initdb failed");
        }
        const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -c unix_socket_directories=%2 -c fsync=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        if (!run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
                                           QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("start")}))
            return QStringLiteral("pg_ctl start failed");
        m_running = true;
        return {};
    }
    // Fast shutdown: the server ends every session at once.
    bool stop()
    {
        if (!m_running)
            return true;
        m_running = !run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                                                    QStringLiteral("-w"), QStringLiteral("stop")});
        return !m_running;
    }
    quint16 port() const { return m_port; }
    QString connInfo() const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 user=postgres dbname=postgres").arg(m_port);
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    bool run(const QString &program, QStringList args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0) {
            args.prepend(m_bin + program);
            args.prepend(QStringLiteral("--"));
            args.prepend(QStringLiteral("postgres"));
            args.prepend(QStringLiteral("-u"));
            p.start(QStringLiteral("runuser"), args);
        } else {
            p.start(m_bin + program, args);
        }
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("%s: %s", qPrintable(program), p.readAll().constData());
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_running = false;
};

// A test database on the private server, for tests that stop or reconfigure it.
std::unique_ptr<test::TestDatabase> openOnPrivateServer(const PrivatePostgres &server)
{
    const QByteArray shared = qgetenv("WDORN_TEST_PG");
    qputenv("WDORN_TEST_PG", server.connInfo().toUtf8());
    auto db = std::make_unique<test::TestDatabase>(QStringLiteral("postgresql"));
    qputenv("WDORN_TEST_PG", shared);
    return db;
}

// Makes the database refuse writes and take them again, as seen by a program that keeps running.
// SQLite: the database file and its write-ahead log immutable (file permissions do not stop root);
// PostgreSQL (a private server): every transaction read-only by the server's configuration, which
// the open sessions pick up at once.
class ReadOnlySwitch {
public:
    ReadOnlySwitch(const test::TestDatabase &db, const PrivatePostgres &server) : m_db(db), m_server(server) {}
    ~ReadOnlySwitch()
    {
        if (m_readOnly)
            set(false);
        if (m_db.isPostgres())
            QSqlDatabase::removeDatabase(QStringLiteral("readOnlySwitch"));
    }
    // Empty when done; otherwise why not.
    QString set(bool readOnly)
    {
        QString why;
        if (m_db.isPostgres()) {
            QSqlDatabase admin = QSqlDatabase::contains(QStringLiteral("readOnlySwitch"))
                ? QSqlDatabase::database(QStringLiteral("readOnlySwitch"))
                : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("readOnlySwitch"));
            admin.setConnectOptions(QStringLiteral("port=%1").arg(m_server.port()));
            admin.setHostName(QStringLiteral("127.0.0.1"));
            admin.setUserName(QStringLiteral("postgres"));
            admin.setDatabaseName(QStringLiteral("postgres"));
            QSqlQuery q(admin);
            if (!admin.open())
                why = admin.lastError().text();
            else if (!q.exec(readOnly ? QStringLiteral("alter system set default_transaction_read_only = on")
                                      : QStringLiteral("alter system reset default_transaction_read_only"))
                     || !q.exec(QStringLiteral("select pg_reload_conf()")))
                why = q.lastError().text();
        } else {
            QStringList args{readOnly ? QStringLiteral("+i") : QStringLiteral("-i")};
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                if (!QFile::exists(m_db.databaseName() + suffix))
                    return m_db.databaseName() + suffix + QStringLiteral(" is missing");
                args << m_db.databaseName() + suffix;
            }
            QProcess chattr;
            chattr.setProcessChannelMode(QProcess::MergedChannels);
            chattr.start(QStringLiteral("chattr"), args);
            if (!chattr.waitForFinished(30000) || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0)
                why = QStringLiteral("chattr: ") + QString::fromLocal8Bit(chattr.readAll()) + chattr.errorString();
        }
        if (why.isEmpty())
            m_readOnly = readOnly;
        return why;
    }

private:
    const test::TestDatabase &m_db;
    const PrivatePostgres &m_server;
    bool m_readOnly = false;
};

// Whether ids are 0..count-1, each once.
bool eachOnce(QList<int> ids, int count)
{
    std::sort(ids.begin(), ids.end());
    if (ids.size() != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (ids[i] != i)
            return false;
    return true;
}

// storedIds through a connection opened again after the server came back; empty while it fails.
QList<int> storedIdsReconnecting(const QString &prefix)
{
    try {
        return storedIds(prefix);
    } catch (const std::exception &) {
        db::ConnectionProvider::closeThreadConnections();
        return {};
    }
}


// The called numbers (the suffix after prefix) of the 320-byte records in the daily files of
// folder; onGrid tells whether every file holds whole records only.
QList<int> dailyIds(const QString &folder, const QString &prefix, bool *onGrid = nullptr)
{
    QList<int> ids;
    bool grid = true;
    for (const QFileInfo &fi : QDir(folder).entryInfoList({QStringLiteral("*.dat")}, QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        if (all.size() % TvlPhoneBill::Size != 0)
            grid = false;
        for (qsizetype at = 0; at + TvlPhoneBill::Size <= all.size(); at += TvlPhoneBill::Size) {
            const char *p = all.constData() + at + TvlPhoneBill::offCallNum;
            const QString called = QString::fromLatin1(p, qsizetype(strnlen(p, TvlPhoneBill::lenCallNum)));
            if (called.startsWith(prefix))
                ids << called.mid(prefix.size()).toInt();
        }
    }
    if (onGrid)
        *onGrid = grid;
    return ids;
}

// The called numbers of the record lines in the raw capture.
QSet<int> rawCaptureIds(const QString &prefix)
{
    QSet<int> ids;
    QFile f(folders::programPath(kRawDataFileName));
    if (!f.open(QIODevice::ReadOnly))
        return ids;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 1 && fields[1].startsWith(prefix.toLatin1()))
            ids.insert(fields[1].mid(prefix.size()).toInt());
    }
    return ids;
}

// Whether the journal holds whole entries only, numbered upwards; why not otherwise.
QString journalWholeEntries()
{
    QFile f(ReceivedJournal::DefaultPath());
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("no journal");
    const QByteArray all = f.readAll();
    if (!all.isEmpty() && !all.endsWith('\n'))
        return QStringLiteral("a torn last entry");
    static const QRegularExpression entry(QStringLiteral("^([0-9]+)\t[A-Z]\t"));
    qint64 last = 0;
    for (const QByteArray &line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            return QStringLiteral("not an entry: ") + QString::fromLatin1(line.left(80));
        const qint64 seq = m.captured(1).toLongLong();
        if (seq < last)
            return QStringLiteral("numbers not in order at ") + QString::number(seq);
        last = seq;
        // A record line: caller, called, trunk, start, duration.
        if (line.contains("\tL\t") && line.count(',') != 5)
            return QStringLiteral("a mixed entry: ") + QString::fromLatin1(line.left(120));
    }
    return {};
}

// Daily record files saved in the folder "daily" of the program folder; the folder, empty when it
// could not be made.
QString saveDailyFilesIn(const test::TestDatabase &db)
{
    const QString folder = db.home()->path(QStringLiteral("daily"));
    if (!QDir().mkpath(folder))
        return {};
    TvlHdSaveOpt opt;
    opt.m_BSaveHd = true;
    opt.m_SaveFilePath = folder;
    opt.SaveSettings();
    return folder;
}

// The program started and, after what it does at start, stopped again; false when it failed.
bool startAndStop(bool network, const QMap<QString, QString> &env = {})
{
    Child child(network, env);
    if (!child.started())
        return false;
    test::pump(3000);
    return child.terminate();
}

// The ids sorted.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// from..to-1
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i < to; ++i)
        out << i;
    return out;
}
// Sends the lines of ids in bursts of ten, a burst every 20 ms, as a busy exchange sends them,
// until stop (when given) says so.
void sendBursts(QTcpSocket &socket, const QList<int> &ids, const std::function<bool()> &stop = {})
{
    for (qsizetype at = 0; at < ids.size() && !(stop && stop()); at += 10) {
        QByteArray burst;
        for (qsizetype k = at; k < std::min(at + 10, ids.size()); ++k)
            burst += tcpLine(ids[k]);
        socket.write(burst);
        socket.waitForBytesWritten(1000);
        test::pump(20);
    }
}

// The program started, fed the lines from..to-1 over TCP, stopped once count rows are stored.
bool receiveRun(bool network, quint16 port, int from, int to, int count, const QString &prefix,
                const QMap<QString, QString> &env = {})
{
    Child child(network, env);
    if (!child.started())
        return false;
    QTcpSocket socket;
    if (!connectToChild(socket, port))
        return false;
    sendBursts(socket, range(from, to));
    const bool stored = waitFor([&] { return storedIds(prefix).size() >= count; }, 120000);
    return child.terminate() && stored;
}

} // namespace

class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    void killDuringTcpBurst_data() { test::addDialectRows(); }
    void killDuringTcpBurst();
    void killDuringRecordFileRead();
    void lockedDatabaseIsWaitedFor();
    void postgresServerStoppedAndBack();
    void readOnlyDatabaseAndBack_data() { test::addDialectRows(); }
    void readOnlyDatabaseAndBack();
    void hangingPrinterHoldsNoStore();
    void restoreStoresNothingAgain_data() { test::addDialectRows(); }
    void restoreStoresNothingAgain();
    void accountSetSwitchKeepsCallsApart();
    void killBetweenStoreAndDailyWrite();
    void fullDiskKeepsWholeEntries();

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
    const quint16 port = receiveOverTcp();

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
        QVERIFY(connectToChild(socket, port));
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
    const quint16 port = receiveOverTcp();

    Child child;
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(connectToChild(socket, port));
    constexpr int kRecords = 600;  // 30 s at 20 records per second
    const QString prefix = QStringLiteral("0101");
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(db.databaseName());
        QVERIFY(locker.open());
        QSqlQuery q(locker);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Locked for the 30 s the records arrive.
        sendPaced(socket, 0, kRecords, 50);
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

// The database server stops for 30 s while the exchange goes on sending: the records are kept,
// the operator gets one pop-up, and once the server is back every record is stored exactly once
// without anyone restarting anything.
void TestDurability::postgresServerStoppedAndBack()
{
    PrivatePostgres server;
    const QString why = server.start();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const std::unique_ptr<test::TestDatabase> db = openOnPrivateServer(server);
    QVERIFY2(db->isOpen(), qPrintable(db->errorText()));
    prepare(*db);
    const quint16 port = receiveOverTcp();
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("operator.log"));

    const QString prefix = QStringLiteral("0101");
    constexpr int kBefore = 100;
    constexpr int kDuring = 600;  // 30 s at 20 records per second
    constexpr int kAfter = 100;
    constexpr int kRecords = kBefore + kDuring + kAfter;
    Child child(true, {{QString::fromLatin1(kOperatorLogVariable), log}});
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(connectToChild(socket, port));
    sendPaced(socket, 0, kBefore, 50);
    QVERIFY(waitFor([&] { return storedIds(prefix).size() >= kBefore; }, 60000));

    QVERIFY(server.stop());
    QElapsedTimer down;
    down.start();
    sendPaced(socket, kBefore, kBefore + kDuring, 50);
    QVERIFY(down.elapsed() >= 30000);
    QCOMPARE(operatorLines(log, QStringLiteral("popup"), QStringLiteral("话单存储失败")).size(), 1);
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储已恢复正常")).size(), 0);
    QCOMPARE(server.start(), QString());

    sendPaced(socket, kBefore + kDuring, kRecords, 50);
    QVERIFY2(waitFor([&] { return storedIdsReconnecting(prefix).size() >= kRecords; }, 120000),
             qPrintable(QString::number(storedIdsReconnecting(prefix).size())));
    test::pump(500);
    QVERIFY(child.terminate());
    QList<int> ids = storedIdsReconnecting(prefix);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids.size(), kRecords);
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(ids[i], i);
    // Told once that storing failed and that nothing is lost, once that it works again.
    const QStringList failed = operatorLines(log, QStringLiteral("popup"), QStringLiteral("话单存储失败"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(QStringLiteral("不会丢失")), qPrintable(failed[0]));
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储失败")).size(), 1);
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储已恢复正常")).size(), 1);
}

// The database refuses writes for a while and then takes them again while the exchange goes on
// sending: the operator gets one pop-up, and every record is stored exactly once afterwards.
void TestDurability::readOnlyDatabaseAndBack()
{
    QFETCH(QString, dialect);
    PrivatePostgres server;
    std::unique_ptr<test::TestDatabase> db;
    if (dialect == QLatin1String("postgresql")) {
        const QString why = server.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        db = openOnPrivateServer(server);
    } else {
        db = std::make_unique<test::TestDatabase>(dialect);
    }
    QVERIFY2(db->isOpen(), qPrintable(db->errorText()));
    prepare(*db);
    const quint16 port = receiveOverTcp();
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("operator.log"));

    const QString prefix = QStringLiteral("0101");
    constexpr int kBefore = 50;
    constexpr int kDuring = 200;  // 10 s at 20 records per second: a few store retries
    constexpr int kAfter = 50;
    constexpr int kRecords = kBefore + kDuring + kAfter;
    Child child(db->isPostgres(), {{QString::fromLatin1(kOperatorLogVariable), log}});
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(connectToChild(socket, port));
    sendPaced(socket, 0, kBefore, 50);
    QVERIFY(waitFor([&] { return storedIds(prefix).size() >= kBefore; }, 60000));

    ReadOnlySwitch readOnly(*db, server);
    if (const QString why = readOnly.set(true); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the database cannot be made read-only here: ") + why));
    sendPaced(socket, kBefore, kBefore + kDuring, 50);
    QVERIFY(storedIds(prefix).size() < kBefore + kDuring);
    QCOMPARE(operatorLines(log, QStringLiteral("popup"), QStringLiteral("话单存储失败")).size(), 1);
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储已恢复正常")).size(), 0);
    QCOMPARE(readOnly.set(false), QString());

    sendPaced(socket, kBefore + kDuring, kRecords, 50);
    QVERIFY2(waitFor([&] { return storedIds(prefix).size() >= kRecords; }, 120000),
             qPrintable(QString::number(storedIds(prefix).size())));
    test::pump(500);
    QVERIFY(child.terminate());
    QVERIFY2(eachOnce(storedIds(prefix), kRecords), qPrintable(QString::number(storedIds(prefix).size())));
    const QStringList failed = operatorLines(log, QStringLiteral("popup"), QStringLiteral("话单存储失败"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(QStringLiteral("不会丢失")), qPrintable(failed[0]));
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储失败")).size(), 1);
    QCOMPARE(operatorLines(log, QStringLiteral("info"), QStringLiteral("话单存储已恢复正常")).size(), 1);
}

// A business-hall record's print job hangs in the printer (a stand-in lp that waits): the records
// after it are stored meanwhile, and the job is printed once the printer takes it.
void TestDurability::hangingPrinterHoldsNoStore()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    prepare(db);
    // Calls from 801 are business-hall calls printed as a record line.
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, bYingYeTing, yytPrintStyle) "
                                    "values ('801', '营业厅', '营业部', 1, 1)"));
    const quint16 port = receiveOverTcp();
    QTemporaryDir printerDir;
    const QString job = printerDir.filePath(QStringLiteral("job"));
    const QString release = printerDir.filePath(QStringLiteral("release"));
    const QString done = printerDir.filePath(QStringLiteral("done"));
    {
        QFile lp(printerDir.filePath(QStringLiteral("lp")));
        QVERIFY(lp.open(QIODevice::WriteOnly));
        lp.write(QStringLiteral("#!/bin/sh\ncat > '%1.part' && mv '%1.part' '%1'\n"
                                "while [ ! -f '%2' ]; do sleep 0.1; done\ntouch '%3'\n")
                     .arg(job, release, done)
                     .toUtf8());
        lp.close();
        QVERIFY(lp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    Child child(false, {{QStringLiteral("PATH"), printerDir.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")}});
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(connectToChild(socket, port));
    constexpr int kRecords = 100;  // the second one is from 801
    const QString prefix = QStringLiteral("0101");
    QByteArray lines;
    for (int i = 0; i < kRecords; ++i)
        lines += tcpLine(i);
    socket.write(lines);
    socket.waitForBytesWritten(5000);
    QVERIFY(waitFor([&] { return QFile::exists(job); }, 60000));
    QElapsedTimer printing;
    printing.start();
    // Within the printer's time limit (30 s), while the job still waits.
    QVERIFY2(waitFor([&] { return storedIds(prefix).size() >= kRecords; }, 25000),
             qPrintable(QString::number(storedIds(prefix).size())));
    QVERIFY(!QFile::exists(done));
    qInfo("%d records stored in %lld ms while the printer held its job", kRecords, printing.elapsed());
    QFile(release).open(QIODevice::WriteOnly);
    QVERIFY(waitFor([&] { return QFile::exists(done); }, 30000));
    QFile printed(job);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QVERIFY2(printed.readAll().startsWith("No:1       |801      |"), qPrintable(job));
    QVERIFY(child.terminate());
    QCOMPARE(storedIds(prefix).size(), kRecords);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YinYeTingHD where PhoneNum = '801'")), 1);
}

// Receive, back up, receive more, restore the backup, restart: the call tables hold exactly the
// backup's rows and what arrives afterwards; the journal's calls are not stored again, also after a
// second restore.
void TestDurability::restoreStoresNothingAgain()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    prepare(db);
    InstallAcquisitionPipeline();
    const quint16 port = receiveOverTcp();
    const QString prefix = QStringLiteral("0101");
    QVERIFY(receiveRun(db.isPostgres(), port, 0, 100, 100, prefix));
    const QString folder = RunBackup(db.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());
    QVERIFY(receiveRun(db.isPostgres(), port, 100, 200, 200, prefix));
    for (int round = 0; round < 2; ++round) {
        {
            test::RecordingMessageBoxes boxes;
            if (db.isPostgres()) {
                boxes.queueAnswer(MessageBoxes::Ok);
                boxes.queueAnswer(MessageBoxes::Yes);
            }
            boxes.queueAnswer(MessageBoxes::Yes);
            TvlRestoreMgr restore;
            QCOMPARE(restore.RestoreFromFolder(folder), 1);
        }
        QCOMPARE(sorted(storedIds(prefix)), range(0, 100));
        const QString log = db.home()->path(QStringLiteral("operator-%1.log").arg(round));
        QVERIFY(startAndStop(db.isPostgres(), {{QString::fromLatin1(kOperatorLogVariable), log}}));
        qInfo("restore %d: %d rows after the restart (backup 100, received 200)", round + 1,
              int(storedIds(prefix).size()));
        QCOMPARE(sorted(storedIds(prefix)), range(0, 100));
        QVERIFY(operatorLines(log, QStringLiteral("info"), QStringLiteral("存储上次已接收而未存储的话单")).isEmpty());
    }
    // New calls after the restore are stored as usual.
    QVERIFY(receiveRun(db.isPostgres(), port, 200, 220, 120, prefix));
    QCOMPARE(sorted(storedIds(prefix)), range(0, 100) + range(200, 220));
}

// Calls received into account set A stay in A: after a switch to B and a restart B holds none of
// them; back in A none is stored twice.
void TestDurability::accountSetSwitchKeepsCallsApart()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"));
    prepare(db);
    const quint16 port = receiveOverTcp();
    const QString prefix = QStringLiteral("0101");
    const QString a = db.databaseName();
    const QString b = db.createScratchDatabase();
    QVERIFY(!b.isEmpty());
    SqlFunc->UseDatabase(b);
    dmConnect->CreateMissingTables(b);
    SqlFunc->UseDatabase(a);
    const auto switchTo = [](const QString &name) {
        CurrentDbAccount.DataBaseName = name;
        CurrentDbAccount.SaveToIni();
        SqlFunc->UseDatabase(name);
    };

    QVERIFY(receiveRun(true, port, 0, 150, 150, prefix));
    switchTo(b);
    QVERIFY(startAndStop(true));
    qInfo("account set B after the switch: %d rows (A received 150)", int(storedIds(prefix).size()));
    QVERIFY(storedIds(prefix).isEmpty());
    QVERIFY(receiveRun(true, port, 1000, 1050, 50, prefix));
    QCOMPARE(sorted(storedIds(prefix)), range(1000, 1050));
    switchTo(a);
    QVERIFY(startAndStop(true));
    qInfo("account set A after switching back: %d rows", int(storedIds(prefix).size()));
    QCOMPARE(sorted(storedIds(prefix)), range(0, 150));
}

// Killed at random moments while records arrive: in the end the daily files hold each stored call
// once, on their 320-byte grid, and the raw capture holds every stored call's line.
void TestDurability::killBetweenStoreAndDailyWrite()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    prepare(db);
    const quint16 port = receiveOverTcp();
    const QString daily = saveDailyFilesIn(db);
    QVERIFY(!daily.isEmpty());
    constexpr int kRecords = 400;
    const QString prefix = QStringLiteral("0101");
    QList<int> toSend = range(0, kRecords);
    for (int run = 0; run < 5; ++run) {
        Child child;
        QVERIFY(child.started());
        QTcpSocket socket;
        QVERIFY(connectToChild(socket, port));
        const int killAfterMs = int(QRandomGenerator::global()->bounded(300, 2000));
        QElapsedTimer clock;
        clock.start();
        sendBursts(socket, toSend, [&] { return clock.elapsed() >= killAfterMs; });
        while (clock.elapsed() < killAfterMs)
            test::pump(5);
        child.kill();
        QSet<int> received = journalledIds(prefix, true);
        for (int id : storedIds(prefix))
            received.insert(id);
        qInfo("run %d: killed after %d ms, %d stored, %d in the daily files", run, killAfterMs,
              int(storedIds(prefix).size()), int(dailyIds(daily, prefix).size()));
        QList<int> rest;
        for (int i = 0; i < kRecords; ++i)
            if (!received.contains(i))
                rest << i;
        toSend = rest;
    }
    {
        Child child;
        QVERIFY(child.started());
        QTcpSocket socket;
        QVERIFY(connectToChild(socket, port));
        sendBursts(socket, toSend);
        QVERIFY(waitFor([&] { return storedIds(prefix).size() >= kRecords && dailyIds(daily, prefix).size() >= kRecords; },
                        120000));
        QVERIFY(child.terminate());
    }
    bool onGrid = false;
    QCOMPARE(sorted(storedIds(prefix)), range(0, kRecords));
    QCOMPARE(sorted(dailyIds(daily, prefix, &onGrid)), range(0, kRecords));
    QVERIFY(onGrid);
    const QSet<int> raw = rawCaptureIds(prefix);
    for (int i = 0; i < kRecords; ++i)
        QVERIFY2(raw.contains(i), qPrintable(QStringLiteral("line %1 missing from the raw capture").arg(i)));
}

// The disk full for a while during a burst: reception pauses with a message, the journal keeps whole
// entries only, and once space is back every record is stored and written to its daily file once.
void TestDurability::fullDiskKeepsWholeEntries()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    prepare(db);
    const quint16 port = receiveOverTcp();
    const QString daily = saveDailyFilesIn(db);
    QVERIFY(!daily.isEmpty());
    const QString full = db.home()->path(QStringLiteral("disk-full"));
    const QString log = db.home()->path(QStringLiteral("operator.log"));
    const QString prefix = QStringLiteral("0101");
    constexpr int kRecords = 300;
    Child child(false, {{QString::fromLatin1(kDiskFullVariable), full}, {QString::fromLatin1(kOperatorLogVariable), log}});
    QVERIFY(child.started());
    QTcpSocket socket;
    QVERIFY(connectToChild(socket, port));
    sendBursts(socket, range(0, 100));
    QVERIFY(waitFor([&] { return storedIds(prefix).size() >= 20; }, 30000));
    {
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    sendBursts(socket, range(100, kRecords));
    QVERIFY(waitFor([&] { return !operatorLines(log, QStringLiteral("info"), QStringLiteral("暂停接收话单")).isEmpty(); }, 10000));
    test::pump(2000);
    const int storedWhileFull = int(storedIds(prefix).size());
    QVERIFY(QFile::remove(full));
    QVERIFY2(waitFor([&] { return storedIds(prefix).size() >= kRecords && dailyIds(daily, prefix).size() >= kRecords; },
                     120000),
             qPrintable(QStringLiteral("%1 stored, %2 in the daily files")
                            .arg(storedIds(prefix).size())
                            .arg(dailyIds(daily, prefix).size())));
    QVERIFY(child.terminate());
    qInfo("disk full: %d stored while full; after: %d stored, %d in the daily files", storedWhileFull,
          int(storedIds(prefix).size()), int(dailyIds(daily, prefix).size()));
    bool onGrid = false;
    QCOMPARE(sorted(storedIds(prefix)), range(0, kRecords));
    QCOMPARE(sorted(dailyIds(daily, prefix, &onGrid)), range(0, kRecords));
    QVERIFY(onGrid);
    const QString journal = journalWholeEntries();
    QVERIFY2(journal.isEmpty(), qPrintable(journal));
    QVERIFY(!operatorLines(log, QStringLiteral("info"), QStringLiteral("继续接收话单")).isEmpty());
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
