// A burst of record lines sent at once to the TCP receiver and drained into the call tables,
// measured from the first byte sent to the last row stored: records per second and the CPU the
// main thread spends per record.
//   bench_program_burst [records]               paired run, each in a process of its own: the real
//                                               program with its main thread idle, then the same
//                                               with its main thread busy for the whole burst
//   bench_program_burst [records] --idle        the real program (its composition, main window and
//                                               live screen, offscreen), logged in as the built-in
//                                               administrator, on a fresh program folder (SQLite)
//   bench_program_burst [records] --busy-main   the same, while the main thread works without
//                                               serving its events from the first byte until the
//                                               last row is stored (as a long query in a window)
//   bench_program_burst [records] --no-windows  reference: the same pipeline without windows
//   bench_program_burst [seconds] --refused     the real program with every connection slot held by
//                                               a sender of its own, under 100 connections a second
//                                               from new addresses (each refused, each leaving an
//                                               unfinished line): its memory every 5 s
// The processor stores at most one record per wake (ceiling 50 records/s).
#include "benchcommon.h"
#include "acquisition/acquisitiontestenv.h"
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"
#include "app/ui/vlapplication.h"
#include "app/vlcommonfunc.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace wdorn;

namespace {

pthread_t g_mainThread;
std::atomic<bool> g_burstStored{false};   // the busy main thread's work ends with the burst

double threadCpuSeconds(pthread_t thread)
{
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

QByteArray burstLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%d,%s%07d,T%02d,2026-12-14 %02d:%02d:%02d,%d,\r\n",
                                    8001 + i % 99, (i % 3 == 0) ? "0571" : (i % 3 == 1 ? "139" : "8"), i,
                                    1 + i % 8, 8 + (i / 3600) % 12, (i / 60) % 60, i % 60, 5 + i % 600);
        out.append(line, n);
    }
    return out;
}

// Connects to the port (retrying while the program starts) and sends all bytes; the clock
// starts with the first byte.
bool sendBurst(int port, const QByteArray &bytes, std::atomic<qint64> &startNs, const QElapsedTimer &clock)
{
    int s = -1;
    for (int tries = 0; tries < 1200; ++tries) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            break;
        close(s);
        s = -1;
        usleep(100000);
    }
    if (s < 0)
        return false;
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "connected to port %d after %lld ms\n", port, clock.elapsed());
    startNs = clock.nsecsElapsed();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(s, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += n;
    }
    // Kept open until the end of the run: a closed connection is not what an exchange does.
    return at == bytes.size();
}

int callRows(QSqlDatabase &db)
{
    int n = 0;
    for (const char *t : {"gjhd", "gnhd", "teshuhuadan", "IPhd", "pthd", "nxhd", "Cominghd", "Wakehd"}) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(t))) && q.next())
            n += q.value(0).toInt();
    }
    return n;
}

struct Result {
    int rows = 0;
    double seconds = 0;
    double mainCpu = 0;
    double processCpu = 0;
    bool sent = false;
};

// Keeps the main thread working, without serving its events, until stop is set (or 10 minutes
// passed).
void occupyMainThread(const std::atomic<bool> &stop)
{
    QElapsedTimer t;
    t.start();
    volatile double sink = 0;
    while (!stop.load() && t.elapsed() < 600000) {
        for (int i = 1; i < 200000; ++i)
            sink = sink + std::sqrt(double(i));
    }
}

// Sends the burst, then counts the rows of the database file every 250 ms until all are stored
// (or 10 minutes pass) with a connection of its own. With busyMain the main thread is kept
// working from the first byte until the last row.
Result drive(int port, int records, const QString &databaseFile, bool busyMain = false)
{
    Result r;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> startNs{-1};
    const QByteArray bytes = burstLines(records);
    double mainBegin = 0;
    double processBegin = 0;
    std::thread sender([&] { r.sent = sendBurst(port, bytes, startNs, clock); });
    while (startNs.load() < 0 && clock.elapsed() < 120000)
        usleep(1000);
    if (busyMain)
        QMetaObject::invokeMethod(qApp, [] { occupyMainThread(g_burstStored); }, Qt::QueuedConnection);
    mainBegin = threadCpuSeconds(g_mainThread);
    processBegin = processCpuSeconds();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-poll"));
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
        qint64 lastNs = clock.nsecsElapsed();
        while (clock.elapsed() < 600000) {
            usleep(250000);
            const int rows = callRows(db);
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::fprintf(stderr, "rows %d after %lld ms\n", rows, clock.elapsed());
            if (rows > r.rows) {
                r.rows = rows;
                lastNs = clock.nsecsElapsed();
            }
            if (r.rows >= records)
                break;
        }
        r.seconds = double(lastNs - startNs.load()) / 1e9;
        r.mainCpu = threadCpuSeconds(g_mainThread) - mainBegin;
        r.processCpu = processCpuSeconds() - processBegin;
        g_burstStored = true;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-poll"));
    sender.join();
    return r;
}

void report(const char *name, const Result &r, int records)
{
    std::printf("%s: load average %s\n", name, benchcommon::loadAverage().constData());
    std::printf("%s: %d of %d records stored in %.2f s = %.1f records/s%s\n", name, r.rows, records, r.seconds,
                r.rows / std::max(r.seconds, 1e-9), r.sent ? "" : " (burst not sent in full)");
    std::printf("%s: main thread %.3f s CPU = %.2f ms per record; whole process %.3f s CPU = %.2f ms per record\n",
                name, r.mainCpu, 1000.0 * r.mainCpu / std::max(r.rows, 1), r.processCpu,
                1000.0 * r.processCpu / std::max(r.rows, 1));
    std::fflush(stdout);
}

// A connection from address (host order) to the loopback port; -1 when it fails.
int connectFrom(int port, quint32 address)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(quint16(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(s);
        return -1;
    }
    return s;
}

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Every slot held by an address of its own, then 100 connections a second from new addresses,
// each sending an unfinished line and closing; the program's memory every 5 s.
int refusedFlood(int port, int seconds)
{
    std::vector<int> holders;
    for (int tries = 0; tries < 1200 && holders.empty(); ++tries) {
        const int s = connectFrom(port, 0x7F000101);
        if (s >= 0)
            holders.push_back(s);
        else
            usleep(100000);
    }
    for (quint32 i = 2; i <= 64; ++i)
        holders.push_back(connectFrom(port, 0x7F000100 + i));
    usleep(500000);
    constexpr int kRate = 100;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> samples;
    int refused = 0;
    for (int n = 0; clock.elapsed() < qint64(seconds) * 1000; ++n) {
        const qint64 due = qint64(n) * 1000 / kRate;
        if (clock.elapsed() < due)
            usleep(useconds_t((due - clock.elapsed()) * 1000));
        // 127.1.0.0 on: a new address each time.
        const int s = connectFrom(port, 0x7F010000 + quint32(n));
        if (s >= 0) {
            ::send(s, "PING 01", 7, MSG_NOSIGNAL);
            close(s);
            ++refused;
        }
        if (due / 5000 != (due + 1000 / kRate) / 5000 || n == 0) {
            samples.push_back(residentKb());
            std::printf("refused connections: %5.1f s, %6d sent, program memory %6.1f MiB\n", due / 1000.0, refused,
                        samples.back() / 1024.0);
            std::fflush(stdout);
        }
    }
    const qint64 early = samples.size() > 2 ? samples[2] : samples.front();
    std::printf("refused connections: %d in %d s from new addresses, every one of the %zu slots held; program memory "
                "%.1f MiB after 10 s, %.1f MiB at the end (%+.1f MiB; target: flat after the first seconds); load "
                "average %s\n",
                refused, seconds, holders.size(), early / 1024.0, samples.back() / 1024.0, (samples.back() - early) / 1024.0,
                benchcommon::loadAverage().constData());
    std::fflush(stdout);
    return 0;
}

// The real program on a fresh program folder: TCP-server reception on a free port and a comma-
// separated format, written where the reception and format windows store them. refusedSeconds > 0:
// the refused-connection flood in place of the burst.
int runProgram(int records, bool busyMain, int refusedSeconds = 0)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/registry"));
    QDir().mkpath(dir.filePath(QStringLiteral("user/.config")));
    qputenv("WDORN_HOME", home.toUtf8());
    qputenv("HOME", dir.filePath(QStringLiteral("user")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("user/.config")).toUtf8());
    const int port = freePort();
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "program folder %s, port %d\n", qPrintable(home), port);
    QFile ini(home + QStringLiteral("/registry/HKLM.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    // Reception settings sit under the program's base name (this executable's here).
    ini.write(QStringLiteral("; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.\n\n"
                             "[SoftWare\\VelmoraSoft\\JfRecvStyle\\%2]\nm_RecvStyleId=int:2\n"
                             "m_StyleDesc=str:作为TCP/IP服务端接收话单\n\n"
                             "[SoftWare\\VelmoraSoft\\SocketServerOpt\\%2]\nSrvPort=int:%1\n\n"
                             "[SoftWare\\VelmoraSoft\\HuaDanGeShi]\nMachineName=str:逗号分隔话单\nHuanHang=int:10\n"
                             "HdFieldExtractStyle=int:1\nFieldSeparator=str:,\nzjIndex=int:1\nbjIndex=int:2\n"
                             "trkIndex=int:3\nqsDateTimeIndex=int:4\ndurationIndex=int:5\n")
                  .arg(port)
                  .arg(GetExeBaseName())
                  .toUtf8());
    ini.close();

    // The login as a user answers it.
    auto *login = new QTimer;
    login->setInterval(20);
    QObject::connect(login, &QTimer::timeout, [login] {
        auto *box = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!box)
            return;
        login->stop();
        login->deleteLater();
        box->operatorBox()->setEditText(kBuiltInAdministrator);
        box->passwordBox()->setText(QStringLiteral("abc"));
        box->okButton()->click();
    });
    login->start();
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        auto *windows = new QTimer;
        QObject::connect(windows, &QTimer::timeout, [] {
            QWidget *m = QApplication::activeModalWidget();
            std::fprintf(stderr, "modal: %s %s\n", m ? m->metaObject()->className() : "-",
                         m ? qPrintable(m->windowTitle()) : "");
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    std::fprintf(stderr, "  shown: %s %s\n", w->metaObject()->className(), qPrintable(w->windowTitle()));
        });
        windows->start(3000);
    }

    const QString database = home + QStringLiteral("/rusk.db");
    if (refusedSeconds > 0) {
        std::thread flood([=] {
            const int rc = refusedFlood(port, refusedSeconds);
            std::fflush(stdout);
            _exit(rc);
        });
        flood.detach();
        return RunProgram();
    }
    std::thread driver([=] {
        const Result r = drive(port, records, database, busyMain);
        report(busyMain ? "program, main thread busy" : "program, main thread idle", r, records);
        // The program is left without its shut-down: the figures are taken.
        std::fflush(stdout);
        _exit(r.rows >= records ? 0 : 1);
    });
    driver.detach();
    return RunProgram();
}

int runReference(int records)
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    acqtest::makeSeparatedFormatCurrent();
    const int port = freePort();
    TTcpServerRecvOpt server;
    server.SrvPort = port;
    server.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    RegisterLinkWorkers();  // the receivers' starters, as the program's composition registers them
    StartJfThreads();
    Result r;
    std::atomic<bool> done{false};
    std::thread driver([&] {
        r = drive(port, records, db.databaseName());
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    driver.join();
    report("pipeline without windows", r, records);
    StopJfThreads();
    return r.rows >= records ? 0 : 1;
}

} // namespace

// Both program runs, one after the other, each in a process of its own.
int runPaired(const char *self, int records)
{
    int failed = 0;
    for (const char *mode : {"--idle", "--busy-main"}) {
        const QByteArray command = "'" + QByteArray(self).replace("'", "'\\''") + "' " + QByteArray::number(records)
                                   + " " + mode;
        std::fflush(stdout);
        if (std::system(command.constData()) != 0)
            failed = 1;
    }
    return failed;
}

int main(int argc, char **argv)
{
    g_mainThread = pthread_self();
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool reference = mode == "--no-windows";
    if (mode.isEmpty())
        return runPaired(argv[0], records);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (reference) {
        QApplication app(argc, argv);
        return runReference(records);
    }
    VlApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("wdorn"));
    if (mode == "--refused")
        return runProgram(0, false, argc > 1 ? std::max(10, std::atoi(argv[1])) : 60);
    return runProgram(records, mode == "--busy-main");
}
