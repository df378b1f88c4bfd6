// The direct-dial edition's simulated box with its call file, through the program's own composition
// and polling thread, on a fresh SQLite program folder (and PostgreSQL when WDORN_TEST_PG is set):
//   1. the cost of one box call (stored, rated, marked handled) when 0, 10,000 and 100,000 calls of
//      the call file are already handled (goal: flat within 1.5x);
//   2. how long a front-desk dial right waits while 5,000 calls are pending on the card of the room's
//      phone and the polling thread delivers them (goal: under 1 s).
// Usage: bench_hotel_boxcalls [new calls per round, default 500]
#include "benchcommon.h"
#include "acquisition/jfthread.h"
#include "app/vlcommonfunc.h"
#include "billing/huadan.h"
#include "db/dmconnect.h"
#include "db/connectionprovider.h"
#include "db/vlsqlfunction.h"
#include "hotel/quonthread.h"
#include "platform/boxaccess.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "start/vlqorvappmgr.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <tuple>

using namespace wdorn;

namespace {

const QString kSimBoxKey = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");

int storedCalls()
{
    int n = 0;
    for (int kind = 0; kind < 8; ++kind)
        n += SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(CallTableName(kind)));
    return n;
}

bool waitUntil(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The program's tables; extensions on lines 3 and 4 of chassis 1 card 2, and room 8101's phone on
// line 7 of the same card.
void openDb(test::TestDatabase &db)
{
    dmConnect->CreateMissingTables(db.databaseName());
    for (const auto &[line, phone, user] : {std::tuple{3, "8001", "张三"}, {4, "8002", "李四"}, {7, "8005", "8101"}})
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName) "
                                        "values (1, 2, :l, :p, :u)"),
                         TvlSqlParams()
                             .add(QStringLiteral("l"), line)
                             .add(QStringLiteral("p"), QString::fromUtf8(phone))
                             .add(QStringLiteral("u"), QString::fromUtf8(user)));
}

// One call-file line per call: distinct numbers and times on lines 3 and 4 of chassis 1 card 2.
QString callLine(int i)
{
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 7);
    return QStringLiteral("1,2,%1,0571%2,%3,%4")
        .arg(3 + i % 2)
        .arg(i, 7, 10, QLatin1Char('0'))
        .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(30 + i % 200);
}

void costPerCall(const QString &dialect, int handled, int fresh)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect, benchcommon::Tables::None))
        return;
    openDb(db);
    const QString callFile = folders::programPath(QStringLiteral("benchcalls.txt"));
    {
        QFile f(callFile);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int i = 0; i < handled + fresh; ++i)
            f.write((callLine(i) + u'\n').toUtf8());
    }
    SettingsStore &store = SettingsStore::hklm();
    store.writeString(kSimBoxKey, QStringLiteral("Chassis"), QStringLiteral("1:2"));
    store.writeString(kSimBoxKey, QStringLiteral("CallFile"), callFile);
    store.deleteValue(kSimBoxKey, QStringLiteral("CallFileHandled"));
    {
        // The first calls of the file handled in earlier runs.
        const TvlSimBoxCallFile file = ReadSimBoxCallFile();
        SqlTransaction trans(*SqlFunc);
        for (int i = 0; i < handled; ++i)
            SqlFunc->ExecSql(QStringLiteral("insert into BoxCallHandled (LineKey, CallFile) values (:k, :f)"),
                             TvlSqlParams().add(QStringLiteral("k"), file.keys.at(i)).add(QStringLiteral("f"), callFile));
        trans.commit();
    }
    SetBoxAccess(nullptr);
    InstallSettingsSimBox();
    QElapsedTimer t;
    t.start();
    StartQuonThreads();  // reads the call file and the handled lines
    const double loadMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const bool done = waitUntil([&] { return storedCalls() >= fresh; }, 600);
    const double ms = t.nsecsElapsed() / 1e6;
    StopQuonThreads();
    SetBoxAccess(nullptr);
    std::printf("%-10s %6d handled: start reads the file in %.0f ms; %d new calls stored in %.0f ms, "
                "%.2f ms per call%s\n",
                qPrintable(dialect), handled, loadMs, fresh, ms, ms / fresh, done ? "" : " (timed out)");
    std::fflush(stdout);
}

void deskWait(const QString &dialect, int pending)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect, benchcommon::Tables::None))
        return;
    openDb(db);
    TvlSimBox box;
    box.AddChassis(1, 2);
    for (int i = 0; i < pending; ++i) {
        const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 7);
        box.AddRecord(1, 2, TvlSimBox::MakeRecord(2 + i % 2, QStringLiteral("0571%1").arg(i, 7, 10, QLatin1Char('0')),
                                                  start, 30));
    }
    SetBoxAccess(&box);
    StartQuonThreads();
    waitUntil([&] { return box.PendingRecords(1, 2) < pending - 50; }, 60);
    double worst = 0;
    double total = 0;
    int actions = 0;
    for (int right : {2, 1, 2, 1, 2}) {
        QElapsedTimer t;
        t.start();
        SetRoomDialRight(right, QStringLiteral("8101"), *SqlFunc);  // what a check-in or checkout does
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
        ++actions;
        QElapsedTimer pause;  // the main thread serves the polling thread's bills meanwhile
        pause.start();
        waitUntil([&] { return pause.elapsed() > 200; }, 5);
    }
    const int left = box.PendingRecords(1, 2);
    StopQuonThreads();
    SetBoxAccess(nullptr);
    std::printf("%-10s %d calls pending on the room's card: a desk dial right waits %.1f ms at most, "
                "%.1f ms on average (%d actions; %d calls still pending after them)\n",
                qPrintable(dialect), pending, worst, total / actions, actions, left);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int fresh = argc > 1 ? std::atoi(argv[1]) : 500;
    ProgramComposition program;
    vlAppMgr.AddRunOpt(3);
    std::printf("load: %s\n", benchcommon::loadAverage().constData());
    for (const QString &dialect : test::testDialects()) {
        for (int handled : {0, 10000, 100000})
            costPerCall(dialect, handled, fresh);
        deskWait(dialect, 5000);
    }
    return 0;
}
