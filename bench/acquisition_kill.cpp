// Durability figures: the program (this executable again, as a child process with the pipeline's
// services, the connection module and the TCP server receiver on an SQLite file) receives a burst
// of record lines over loopback and is killed with SIGKILL in the middle of storing them; a second
// run gets what the first had not received (as an exchange sends its unacknowledged records again)
// and is ended with SIGTERM. Printed: records sent, stored, duplicated and lost, the request
// commands the exchange side received per record, and the times.
//
//     bench_acquisition_kill [records = 3000] [stored before the kill = records / 2]
#include "benchcommon.h"
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/recvsettings.h"
#include "billing/huadan.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/vlhdgsclasses.h"
#include "platform/stopsignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace wdorn;

namespace {

// Marks a process as the child: Run::start sets it for the process it launches, and main tests it
// first. Being set is enough; the value is not read.
const char *const kChildVariable = "WDORN_BENCH_CHILD";
// Begins each called number that line() writes, so what follows it is the record's index. line()
// has the same digits in its own text, so the two must change together.
const QString kPrefix = QStringLiteral("0101");

int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    InstallAcquisitionPipeline();
    RegisterLinkWorkers();
    RegisterPbxHdFileThreadStarter();
    // The threads are told to stop before the event loop quits. SIGTERM ends the second run
    // through here; SIGKILL cannot be handled, so the first run gets no such stop.
    InstallStopSignals([] {
        StopAllThreads();
        QCoreApplication::quit();
    });
    new TdmConnect(&app);
    StartJfThreads();
    return app.exec();
}

// The called number carries i, so a stored row can be traced back to its record. For i = 123 the
// line starts 823,0101000123: 123 % 100 gives the 23 after the 8, and i is padded to six digits.
QByteArray line(int i)
{
    return QStringLiteral("8%1,0101%2,T01,2016-05-01 08:10:00,65,\r\n")
        .arg(i % 100, 2, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'))
        .toLatin1();
}

// Returns a list and not a set, because a record stored twice must appear twice for main to count
// it.
QList<int> storedIds()
{
    QList<int> ids;
    for (int kind = 0; kind < 8; ++kind) {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select callNum from ") + CallTableName(kind));
        while (q.next()) {
            const QString called = q.value(0).toString();
            if (called.startsWith(kPrefix))
                ids << called.mid(kPrefix.size()).toInt();
        }
    }
    return ids;
}

// Records found in the journal, whether or not they have reached a call table. When the journal
// cannot be opened the set is empty, and main goes by the stored rows alone.
QSet<int> journalledIds()
{
    QSet<int> ids;
    ReceivedJournal j;
    if (!j.Open(ReceivedJournal::DefaultPath()))
        return ids;
    for (const ReceivedJournal::Entry &e : j.Entries(0, j.LastSeq())) {
        const QList<QByteArray> fields = e.payload.split(',');
        if (fields.size() > 1 && fields[1].startsWith(kPrefix.toLatin1()))
            ids.insert(fields[1].mid(kPrefix.size()).toInt());
    }
    return ids;
}

// Lets the socket's signals arrive while the parent waits; the short sleep keeps the loop from
// taking a whole core.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Tests done about every 20 ms and pumps events in between, so request bytes are still counted
// during a wait. False means the time ran out first.
template <class F>
bool waitUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        pump(20);
    }
    return true;
}

struct Run {
    QProcess process;
    QTcpSocket socket;
    qint64 requests = 0;

    bool start(quint16 port)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(), {});
        if (!process.waitForStarted(10000))
            return false;
        // Counts bytes, not reads, since one read may bring several commands. 0x06 is the request
        // command main saves in the format, so the two must agree.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { requests += socket.readAll().count('\x06'); });
        // The child needs time before it listens, so connecting is tried again for up to 20 s. The
        // abort clears the failed attempt, without which the socket could not start a new one.
        return waitUntil([&] {
            if (socket.state() == QAbstractSocket::ConnectedState)
                return true;
            socket.abort();
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        }, 20000);
    }
    void send(const QList<int> &ids)
    {
        // Sends 50 lines at a time, so 3000 records go out in 60 writes, with a short pump after
        // each to take in the replies.
        for (qsizetype at = 0; at < ids.size(); at += 50) {
            QByteArray burst;
            for (qsizetype k = at; k < std::min(at + 50, ids.size()); ++k)
                burst += line(ids[k]);
            socket.write(burst);
            socket.waitForBytesWritten(1000);
            pump(5);
        }
    }
    // Waits for the process to end, so that what main counts afterwards is not still being added
    // to by this child.
    void signal(int sig)
    {
        ::kill(pid_t(process.processId()), sig);
        process.waitForFinished(120000);
    }
};

// Port 0 makes the system pick an unused port. The listener closes on return, which leaves the
// number free for the child to bind.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object is made, because runChild makes its own and a process
    // may have just one.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;
    const int killAt = argc > 2 ? QByteArray(argv[2]).toInt() : records / 2;

    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    ThdgsOfSep format;
    // The positions count from 1 and follow the field order in line(): the called number is field
    // 2, the start time field 4, the duration field 5.
    format.zjIndex = 1;
    format.bjIndex = 2;
    format.trkIndex = 3;
    format.qsDateTimeIndex = 4;
    format.durationIndex = 5;
    format.HuanHang = 10;
    format.CmdOpt.cmdSendStyle = TCmdOpt::ByteTemplate;
    format.CmdOpt.cmdRequestHD = QStringLiteral("0x06");
    format.SaveToRegistry();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    const quint16 port = freePort();
    TTcpServerRecvOpt opt;
    opt.SrvPort = port;
    opt.SaveSettings();

    QList<int> all;
    for (int i = 0; i < records; ++i)
        all << i;
    QElapsedTimer clock;
    clock.start();
    qint64 requests = 0;
    qint64 sent = records;
    int storedAtKill = 0;
    {
        Run first;
        if (!first.start(port))
            return 1;
        first.send(all);
        // The result is not looked at: after ten minutes the kill goes ahead with whatever is
        // stored.
        waitUntil([&] { return storedIds().size() >= killAt; }, 600000);
        first.signal(SIGKILL);
        // Counted again once the child is gone, as it may have stored more between the last look
        // and the signal.
        storedAtKill = int(storedIds().size());
        requests += first.requests;
    }
    const qint64 killMs = clock.elapsed();
    // A record counts as received when it is in the journal or in a call table. One that is
    // journalled but not stored is not sent again, so it shows as lost unless the second run
    // stores it.
    QSet<int> received = journalledIds();
    for (int id : storedIds())
        received.insert(id);
    QList<int> rest;
    for (int i = 0; i < records; ++i)
        if (!received.contains(i))
            rest << i;
    // If 2900 of 3000 records were received, 100 are resent and the total sent is 3100.
    sent += rest.size();
    {
        Run second;
        if (!second.start(port))
            return 1;
        second.send(rest);
        waitUntil([&] { return storedIds().size() >= records; }, 900000);
        pump(2000);  // anything stored twice would show now
        second.signal(SIGTERM);
        requests += second.requests;
    }
    const QList<int> ids = storedIds();
    // Rows beyond the distinct indexes are duplicates, and indexes that never appear are losses:
    // 3001 rows with 2999 distinct indexes out of 3000 records mean 2 duplicated and 1 lost.
    const QSet<int> distinct(ids.begin(), ids.end());
    std::printf("records in the burst           %d\n", records);
    std::printf("lines sent (with resent ones)  %lld (%lld resent: not received before the kill)\n",
                qlonglong(sent), qlonglong(rest.size()));
    std::printf("stored before the kill         %d (after %.1f s)\n", storedAtKill, killMs / 1000.0);
    std::printf("stored rows                    %d\n", int(ids.size()));
    std::printf("duplicated                     %d\n", int(ids.size() - distinct.size()));
    std::printf("lost                           %d\n", int(records - distinct.size()));
    std::printf("request commands per record    %.3f (%lld received by the exchange side)\n",
                double(requests) / double(records), qlonglong(requests));
    std::printf("total time                     %.1f s (SQLite, WAL, synchronous=NORMAL)\n", clock.elapsed() / 1000.0);
    return 0;
}
