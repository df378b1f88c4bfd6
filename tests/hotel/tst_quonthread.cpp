// The direct-dial edition over the simulated billing box, on both dialects: record decoding, the
// polling thread storing and rating box calls, business-hall and room bars, dial rights with their
// failures, the dial monitor and a stop in the middle of a visit.
#include "acquisition/commnotify.h"
#include "acquisition/jfthread.h"
#include "admin/admintestenv.h"
#include "admin/loginuser.h"
#include "billing/billingtestenv.h"
#include "billing/huadan.h"
#include "db/vlsqlfunction.h"
#include "hotel/quonthread.h"
#include "hotel/traymessages.h"
#include "hotel/ui/frmjiankong.h"
#include "platform/boxaccess.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "start/vlqorvappmgr.h"
#include "ui/frmdornmain.h"
#include "ui/frmtraymsghint.h"
#include "ui/programcomposition.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

using namespace wdorn;

namespace {

using hoteltest::closeTrayHints;
using hoteltest::trayTexts;
using test::waitFor;

int storedCalls()
{
    int n = 0;
    for (int kind = 0; kind < 8; ++kind)
        n += SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(CallTableName(kind)));
    return n;
}

QStringList rejectLines()
{
    QFile f(BoxRejectFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The live screen as the workers reach it: every record it is handed.
class RecordingLiveScreen : public QObject, public LiveScreenWindow {
public:
    void NewHuaDan(const RatedCall &call) override { calls << call.CalledNum; }
    QStringList calls;
};

class RecordingCommInfo : public QObject, public CommInfoWindow {
public:
    void AddCommInfo(const QString &text, quint32) override { lines << text; }
    QStringList lines;
};


QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int callRightOf(const QString &phone)
{
    return SqlFunc->GetScalarInt(QStringLiteral("select CallRight from JiXiangPeiZhi where PhoneNum = :p"),
                                 TvlSqlParams().add(QStringLiteral("p"), phone));
}

} // namespace

class tst_QuonThread : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_box = std::make_unique<TvlSimBox>();
        m_box->AddChassis(1, 2);
        m_box->AddChassis(2, 1);
        SetBoxAccess(m_box.get());
        closeTrayHints();
    }
    void cleanup()
    {
        StopQuonThreads();
        SetRoomBillAfterCall({});
        SetBoxAccess(nullptr);
    }

    void decode_data();
    void decode();
    void lineWord_data();
    void lineWord();
    void pollStoresRatesAndBars_data() { test::addDialectRows(); }
    void pollStoresRatesAndBars();
    void barRecordedOnlyWhenWritten();
    void dialRights_data() { test::addDialectRows(); }
    void dialRights();
    void roomBarredAfterVisit();
    void deskRightDuringVisit();
    void monitorRows();
    void stopAfterRecordInHand();
    void callFileDeliveredOnce_data() { test::addDialectRows(); }
    void callFileDeliveredOnce();
    void storedCallKeptWhenBarFails();

private:
    void openDb(test::TestDatabase &db)
    {
        billingtest::createSchema(db);
        billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
        SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set yytPrintStyle = 0"));
    }

    ProgramComposition m_program;  // the program as it starts: shell, services, hotel, workers
    std::unique_ptr<TvlSimBox> m_box;
};

void tst_QuonThread::decode_data()
{
    QTest::addColumn<QList<int>>("words");  // index, value pairs over a filler record
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("called");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    const QList<int> date = {19, 0x16, 20, 0x09, 21, 0x30, 22, 0x23, 23, 0x59, 24, 0x58};
    QTest::newRow("digits and filler") << (QList<int>{0, 2, 3, 8, 4, 10, 5, 0xA5, 6, 5, 25, 0x10, 26, 0x02} + date)
                                       << 0 << "805" << "2016-09-30 23:59:58" << "00:08:48";
    QTest::newRow("no line") << (QList<int>{0, 32, 3, 8} + date) << 1 << "" << "" << "";
    QTest::newRow("all filler") << (QList<int>{0, 1} + date) << 1 << "" << "" << "";
    QTest::newRow("bad month") << QList<int>{0, 1, 3, 8, 19, 0x16, 20, 0x13, 21, 0x01} << 2 << "" << "" << "";
    QTest::newRow("not bcd") << QList<int>{0, 1, 3, 8, 19, 0x1A, 20, 0x01, 21, 0x01} << 2 << "" << "" << "";
    QTest::newRow("star and hash kept") << (QList<int>{0, 3, 3, 11, 4, 2, 5, 1, 6, 12} + date) << 0 << "*21#"
                                        << "2016-09-30 23:59:58" << "00:00:00";
    QTest::newRow("long call") << (QList<int>{0, 7, 3, 1, 25, 0xFF, 26, 0xFF, 27, 0x01} + date) << 0 << "1"
                               << "2016-09-30 23:59:58" << "36:24:31";
}

void tst_QuonThread::decode()
{
    QFETCH(QList<int>, words);
    QFETCH(int, result);
    QFETCH(QString, called);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    TvlBoxRecord r = TvlSimBox::MakeRecord(0, QString(), at("2000-01-01 00:00:00"), 0);
    for (int i = 0; i + 1 < words.size(); i += 2)
        r.w[size_t(words[i])] = words[i + 1];
    TvlFetchedHd hd;
    QString error;
    QCOMPARE(int(DecodeBoxRecord(r, 3, 4, hd, &error)), result);
    if (result == 2)
        QVERIFY(!error.isEmpty());
    if (result != 0)
        return;
    QCOMPARE(hd.CalledNum, called);
    QCOMPARE(hd.StartDateTime.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), start);
    QCOMPARE(hd.DurationText, duration);
    QCOMPARE(hd.jxhao, 3);
    QCOMPARE(hd.kahao, 4);
    QCOMPARE(hd.lnum, r.w[0] + 1);
    QCOMPARE(hd.CallTypeItem.strMemo, QStringLiteral("默认计费"));
    QVERIFY(hd.CallerNum.isEmpty());
}

void tst_QuonThread::lineWord_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("ring");
    QTest::addColumn<int>("word");
    QTest::newRow("2/1/1") << 2 << 1 << 1 << 0 << 50;
    QTest::newRow("0/2/0") << 0 << 2 << 0 << 0 << 96;
    QTest::newRow("3/0/2 ring") << 3 << 0 << 2 << 4 << 7;
}

void tst_QuonThread::lineWord()
{
    QFETCH(int, right);
    QFETCH(int, style);
    QFETCH(int, type);
    QFETCH(int, ring);
    QFETCH(int, word);
    TPhoneUser u;
    u.CallRight = right;
    u.jfStyle = style;
    u.LineType = type;
    u.RingDetect = ring;
    QCOMPARE(LineWordOf(u), word);
    QCOMPARE(DialStateText(3), QStringLiteral("－－－－－－－－－－"));
    QCOMPARE(DialStateText(0), QStringLiteral("√－－√－－√－－√"));
    QVERIFY(DialStateText(4).isEmpty());
}

void tst_QuonThread::pollStoresRatesAndBars()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    openDb(db);
    // 8004 on (1,2,6) is a business-hall phone that may not dial on; chassis 2 holds no extension.
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set bContinueDial = 0, jfStyle = 1 where PhoneNum = '8004'"));
    QFile::remove(BoxRejectFilePath());
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(2, QStringLiteral("02188886666"), at("2026-12-14 09:00:00"), 65));
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(32, QStringLiteral("114"), at("2026-12-14 09:01:00"), 30));
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(3, QString(), at("2026-12-14 09:02:00"), 30));
    TvlBoxRecord bad = TvlSimBox::MakeRecord(3, QStringLiteral("114"), at("2026-12-14 09:03:00"), 30);
    bad.w[20] = 0x13;
    m_box->AddRecord(1, 2, bad);
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(5, QStringLiteral("114"), at("2026-12-14 09:04:00"), 30));
    m_box->AddRecord(2, 1, TvlSimBox::MakeRecord(0, QStringLiteral("114"), at("2026-12-14 09:05:00"), 30));

    StartQuonThreads();
    QVERIFY(QUONThread);
    QCOMPARE(int(QUONThread->BoxCards().size()), 1);  // only (1,2) has extensions
    QVERIFY(waitFor([] { return storedCalls() == 2; }));
    QVERIFY(waitFor([this] { return m_box->PendingRecords(1, 2) == 0; }));
    QTest::qWait(100);
    QCOMPARE(storedCalls(), 2);
    QCOMPARE(m_box->PendingRecords(2, 1), 1);  // a chassis without extensions is never visited

    // The call of 8001 (line 3 of card 1-2): its extension, its number as the caller.
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, UserName, callNum, Duration from gnhd"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("8001"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("张三"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("02188886666"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("00:01:05"));
    // The business-hall call: stored with its hall row, then the line barred in the box and the table.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YinYeTingHD")), 1);
    const TvlSimBox::Card card = m_box->CardState(1, 2);
    QCOMPARE(card.lineTable[5], (TvlLineEntry{3 + 32, 31}));
    QVERIFY(card.dialParamsWritten);
    QCOMPARE(callRightOf(QStringLiteral("8004")), 3);
    QSqlQuery kt = SqlFunc->OpenQuery(QStringLiteral("select strKTState from JiXiangPeiZhi where PhoneNum = '8004'"));
    QVERIFY(kt.next());
    QCOMPARE(kt.value(0).toString().trimmed(), QStringLiteral("－－－－－－－－－－"));
    // The bad record is in the reject file.
    QFile reject(BoxRejectFilePath());
    QVERIFY(reject.open(QIODevice::ReadOnly));
    const QString rejected = QString::fromUtf8(reject.readAll());
    QCOMPARE(rejected.count(u'\n'), 1);
    QVERIFY(rejected.contains(QStringLiteral("1-2")));

    StopQuonThreads();
    // Every box call came from the box thread, in turns that open and close and never overlap.
    const QList<TvlSimBox::Call> journal = m_box->Journal();
    QVERIFY(!journal.isEmpty());
    const Qt::HANDLE owner = journal.first().thread;
    QVERIFY(owner != QThread::currentThreadId());  // not the main thread
    int open = 0;
    for (const TvlSimBox::Call &c : journal) {
        QCOMPARE(c.thread, owner);
        QVERIFY(!c.waited);
        if (c.op == TvlSimBox::opOpenBox) {
            QCOMPARE(open, 0);
            QCOMPARE(c.arg, 1);
            ++open;
        } else if (c.op == TvlSimBox::opCloseBox) {
            open = 0;
        } else if (c.op == TvlSimBox::opSelectCard) {
            QCOMPARE(c.arg, 1);
        }
    }
}

void tst_QuonThread::barRecordedOnlyWhenWritten()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set bContinueDial = 0 where PhoneNum = '8004'"));
    m_box->FailNext(TvlSimBox::opWriteLineTable);
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(5, QStringLiteral("114"), at("2026-12-14 09:04:00"), 30));
    StartQuonThreads();
    QVERIFY(waitFor([] { return storedCalls() == 1; }));
    QVERIFY(waitFor([this] {
        for (const TvlSimBox::Call &c : m_box->Journal())
            if (c.op == TvlSimBox::opCloseBox)
                return m_box->PendingRecords(1, 2) == 0;
        return false;
    }));
    QTest::qWait(100);
    StopQuonThreads();
    QCOMPARE(callRightOf(QStringLiteral("8004")), 0);
    QVERIFY(!m_box->CardState(1, 2).dialParamsWritten);
}

void tst_QuonThread::dialRights()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    openDb(db);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set UserName = '808' where PhoneNum in ('8001', '8002')"));
    SqlFunc->ExecSql(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, DialRight) values (1, '808', 0)"));
    TPhoneUser u;
    u.LoadByPhoneNum(QStringLiteral("8001"));
    u.CallRight = 2;
    u.jfStyle = 1;
    u.LineType = 1;
    u.PickPhoneDelay = 7;
    u.RingDetect = 4;
    QCOMPARE(SetLineDialRight(u, *SqlFunc), 1);
    TvlSimBox::Card card = m_box->CardState(1, 2);
    QCOMPARE(card.lineTable[2], (TvlLineEntry{50, 31}));
    QCOMPARE(card.dialParams.w[2], 7);
    QCOMPARE(callRightOf(QStringLiteral("8001")), 2);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi where RoomNum = '808'")), 2);

    // A box that does not answer: the message, nothing stored.
    m_box->SetOnline(1, false);
    u.CallRight = 1;
    QCOMPARE(SetLineDialRight(u, *SqlFunc), 0);
    QCOMPARE(callRightOf(QStringLiteral("8001")), 2);
    QVERIFY(waitFor([] { return !trayTexts().isEmpty(); }));
    QVERIFY(trayTexts().first().contains(QStringLiteral("设置电话: 8001 的拨号权限时出错，")));
    m_box->SetOnline(1, true);

    // A room: every phone set; a room without phones: the message and no box traffic.
    closeTrayHints();
    m_box->ClearJournal();
    QCOMPARE(SetRoomDialRight(3, QStringLiteral("808"), *SqlFunc), 1);
    QCOMPARE(callRightOf(QStringLiteral("8001")), 3);
    QCOMPARE(callRightOf(QStringLiteral("8002")), 3);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi where RoomNum = '808'")), 3);
    m_box->ClearJournal();
    QCOMPARE(SetRoomDialRight(3, QStringLiteral("909"), *SqlFunc), 0);
    QVERIFY(m_box->Journal().isEmpty());
    QVERIFY(waitFor([] { return trayTexts().join(u'|').contains(QStringLiteral("909 房间没有设置电话.")); }));
    // Values outside the tables are refused before any box traffic.
    u.CallRight = 4;
    QCOMPARE(SetLineDialRight(u, *SqlFunc), 0);
    QVERIFY(m_box->Journal().isEmpty());
}

void tst_QuonThread::roomBarredAfterVisit()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set UserName = '808' where PhoneNum in ('8001', '8002')"));
    QStringList billed;
    bool deskTurn = false;
    SetRoomBillAfterCall([this, &billed, &deskTurn](const TRoomCall &call) {
        const TPhoneUser &user = call.user;
        billed << user.PhoneNum;
        // A front-desk dial right takes a box turn on this thread while the bill is asked for: the
        // polling thread must not hold a turn meanwhile (it would wait for this thread for ever).
        deskTurn = m_box->OpenBox(1) == 0;
        m_box->CloseBox();
        return user.UserName;  // the deposit is used up
    });
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(2, QStringLiteral("114"), at("2026-12-14 09:00:00"), 30));
    StartQuonThreads();
    QVERIFY(waitFor([] { return callRightOf(QStringLiteral("8002")) == 3; }));
    QCOMPARE(billed, QStringList{QStringLiteral("8001")});
    QVERIFY(deskTurn);
    QCOMPARE(callRightOf(QStringLiteral("8001")), 3);
    QCOMPARE(m_box->CardState(1, 2).lineTable[3].lineWord, 3 + 64 * 0 + 96);  // 8002 bills by polarity
}

// A front-desk dial right while the polling thread delivers a card's thousands of calls takes the
// box between two of them: the visit is not over when the right is written, and nothing is lost.
void tst_QuonThread::deskRightDuringVisit()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set UserName = '808' where PhoneNum = '8005'"));
    constexpr int calls = 2000;
    for (int i = 0; i < calls; ++i)
        m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(2 + i % 2, QStringLiteral("114"),
                                                     at("2026-12-14 09:00:00").addSecs(i), 30));
    StartQuonThreads();
    QVERIFY(waitFor([] { return storedCalls() >= 10; }));
    for (int right : {2, 1}) {
        QCOMPARE(SetRoomDialRight(right, QStringLiteral("808"), *SqlFunc), 1);
        QVERIFY(m_box->PendingRecords(1, 2) > 0);  // taken between two calls of the visit
        QCOMPARE(callRightOf(QStringLiteral("8005")), right);
    }
    QVERIFY(waitFor([] { return storedCalls() == calls; }, 120000));
    StopQuonThreads();
    // The desk's turns waited for the polling thread's, and never overlapped one.
    int open = 0;
    Qt::HANDLE owner = nullptr;
    for (const TvlSimBox::Call &c : m_box->Journal()) {
        if (c.op == TvlSimBox::opOpenBox && c.result == 0) {
            QCOMPARE(open, 0);
            open = 1;
            owner = c.thread;
        } else if (c.op == TvlSimBox::opCloseBox && c.thread == owner) {
            open = 0;
        } else if (c.op != TvlSimBox::opCloseBox) {
            QCOMPARE(c.thread, owner);
        }
    }
}

// The direct-dial edition as it runs: its polling thread, then 营业厅拨号监视 from the menu, whose
// monitor thread takes the polling thread's place until the window closes.
void tst_QuonThread::monitorRows()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set bContinueDial = 0 where PhoneNum = '8004'"));
    m_box->SetBusy(1, 2, 5, QStringLiteral("0755"), 75, 0, at("2026-12-14 10:11:12"));
    m_box->SetBusy(1, 2, 6, QString(), 0, 0, at("2026-12-14 10:11:12"));  // 8005 lifted, nothing dialled yet
    // A room phone on a card without business-hall phones.
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName) "
                                    "values (1, 1, 1, '6101', '8101')"));
    test::useFastHashes();
    test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
    QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
    vlAppMgr.AddRunOpt(3);
    struct Edition {
        ~Edition() { vlAppMgr.RemoveRunOpt(3); LoginUser().Reset(); }
    } edition;
    StartQuonThreads();
    QVERIFY(QUONThread);

    TfrmDornMain main;
    main.resize(1024, 700);
    main.show();
    QAction *command = main.MenuAction(QStringLiteral("NDialMonitor"));
    QVERIFY(command);
    QVERIFY(command->isVisible());
    QCOMPARE(command->text(), QStringLiteral("营业厅拨号监视(&J)"));
    command->trigger();
    QPointer<Tfrmjiankong> w = frmjiankong;
    QVERIFY(w);
    QVERIFY(!QUONThread);  // the polling thread gave way
    QVERIFY(IsThreadClassRunning(QStringLiteral("TQUONThread")));
    // The room phone's calls are still read while the monitor runs.
    m_box->AddRecord(1, 1, TvlSimBox::MakeRecord(0, QStringLiteral("02188886666"), at("2026-12-14 10:12:00"), 60));
    QVERIFY(waitFor([] { return storedCalls() == 1; }));
    QMdiSubWindow *sub = nullptr;
    for (QMdiSubWindow *s : main.MdiArea()->subWindowList())
        if (s->widget() == w)
            sub = s;
    QVERIFY(sub);  // a work window of the main window
    QTRY_VERIFY(sub->isMaximized());
    command->trigger();  // a second click brings the same window forward
    QCOMPARE(frmjiankong, w.data());

    QTreeWidget *list = w->ListViewJianKong;
    QCOMPARE(list->topLevelItemCount(), 3);  // the three business-hall phones
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("电话号码 "));
    QTreeWidgetItem *busy = list->findItems(QStringLiteral("8004"), Qt::MatchExactly).value(0);
    QVERIFY(busy);
    QVERIFY(waitFor([busy] { return !busy->text(4).isEmpty(); }));
    QCOMPARE(busy->text(2), QStringLiteral("0755"));
    QCOMPARE(busy->text(3), QStringLiteral("2026-12-14 10:11:12"));
    QCOMPARE(busy->text(4), QStringLiteral("00:01:15"));
    QVERIFY(waitFor([] { return callRightOf(QStringLiteral("8004")) == 3; }));
    QTreeWidgetItem *idle = list->findItems(QStringLiteral("8003"), Qt::MatchExactly).value(0);
    QVERIFY(idle->text(2).isEmpty() && idle->text(4).isEmpty());
    // A busy line before its first digit: the row's texts stay empty over several passes.
    QTreeWidgetItem *lifted = list->findItems(QStringLiteral("8005"), Qt::MatchExactly).value(0);
    QVERIFY(lifted);
    const QString shownAt = w->StaticText1->text();
    QVERIFY(waitFor([&] { return w->StaticText1->text() != shownAt; }));
    QTest::qWait(700);
    QCOMPARE(lifted->text(2) + lifted->text(3) + lifted->text(4), QString());

    w->sbtnClose->click();
    QVERIFY(waitFor([] { return QUONThread != nullptr; }));  // polling again
    QTRY_VERIFY(!frmjiankong);
}

void tst_QuonThread::stopAfterRecordInHand()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    for (int i = 0; i < 5; ++i)
        m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(2, QStringLiteral("114"), at("2026-12-14 09:00:00"), 30 + i));
    m_box->SetDelay(TvlSimBox::opNextRecord, 150);
    StartQuonThreads();
    QVERIFY(waitFor([] { return storedCalls() >= 1; }));
    StopQuonThreads();
    const int stored = storedCalls();
    QVERIFY(stored < 5);
    QCOMPARE(stored + m_box->PendingRecords(1, 2), 5);
    QVERIFY(!IsThreadClassRunning(QStringLiteral("TQUONThread")));
}

// The no-hardware box reads its call file at every start of the box thread: a call is delivered once
// across worker restarts and program starts, bad lines are rejected once with their reason, and
// lines added to the file later are delivered at the next start.
void tst_QuonThread::callFileDeliveredOnce()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    openDb(db);
    QFile::remove(BoxRejectFilePath());
    const QString callFile = folders::programPath(QStringLiteral("simcalls.txt"));
    const auto writeCalls = [&](const QStringList &lines) {
        QFile f(callFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((lines.join(u'\n') + u'\n').toUtf8());
    };
    QStringList lines = {
        QStringLiteral("1,2,3,02188886666,2026-12-14 09:00:00,65"),
        QStringLiteral("# a comment"),
        QStringLiteral("1,2,3,*21#,2026-12-14 09:01:00,10"),
        QStringLiteral("1,2,3,114,2026-13-14 09:02:00,30"),   // month 13
        QStringLiteral("5,1,1,114,2026-12-14 09:03:00,30"),   // no such chassis
        QStringLiteral("1,2,3,11a4,2026-12-14 09:04:00,30"),  // not dialable
        QStringLiteral("1,2,3,114,2026-12-14 09:05:00"),      // five fields
        QStringLiteral("1,2,4,114,2026-12-14 09:06:00,30"),
    };
    writeCalls(lines);
    SettingsStore &store = SettingsStore::hklm();
    const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");
    store.deleteValue(key, QStringLiteral("CallFileHandled"));
    store.writeString(key, QStringLiteral("Chassis"), QStringLiteral("1:2"));
    store.writeString(key, QStringLiteral("CallFile"), callFile);
    RecordingCommInfo messages;
    SetCommInfoWindow(&messages);
    const auto startAsProgram = [] {
        SetBoxAccess(nullptr);
        InstallSettingsSimBox();  // what the program's start does
        StartQuonThreads();
    };
    const auto settle = [] {
        QVERIFY(waitFor([] {
            auto *box = dynamic_cast<TvlSimBox *>(BoxAccess());
            return box && box->PendingRecords(1, 2) == 0;
        }));
        QTest::qWait(150);
    };

    startAsProgram();
    QVERIFY(waitFor([] { return storedCalls() == 3; }));
    settle();
    const QStringList rejected = rejectLines();
    QCOMPARE(rejected.size(), 4);
    QVERIFY(rejected.at(0).contains(QStringLiteral("simcalls.txt:4\t1,2,3,114,2026-13-14")));
    QVERIFY(rejected.at(0).contains(QStringLiteral("时间")));
    QVERIFY(rejected.at(1).contains(QStringLiteral("机箱 5 卡 1 未配置")));
    QVERIFY(rejected.at(2).contains(QStringLiteral("号码 \"11a4\" 无效")));
    QVERIFY(rejected.at(3).contains(QStringLiteral("应有 6 个字段")));
    QVERIFY(waitFor([&] { return messages.lines.filter(QStringLiteral("不是有效话单")).size() == 4; }));
    // "*21#" is kept as dialled.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd where callNum = '*21#'"))
                 + SqlFunc->GetScalarInt(QStringLiteral("select count(*) from teshuhuadan where callNum = '*21#'"))
                 + SqlFunc->GetScalarInt(QStringLiteral("select count(*) from gnhd where callNum = '*21#'")),
             1);

    // The workers restart, then the program starts again: nothing twice, nothing rejected twice.
    StopQuonThreads();
    StartQuonThreads();
    settle();
    StopQuonThreads();
    startAsProgram();
    settle();
    QCOMPARE(storedCalls(), 3);
    QCOMPARE(rejectLines().size(), 4);

    // A call added to the file is delivered at the next start, alone.
    StopQuonThreads();
    lines << QStringLiteral("1,2,4,02188886666,2026-12-14 10:00:00,20");
    writeCalls(lines);
    startAsProgram();
    QVERIFY(waitFor([] { return storedCalls() == 4; }));
    settle();
    QCOMPARE(storedCalls(), 4);

    // Two program starts that end with stored calls in all.
    const auto twoStartsStore = [&](int stored) {
        for (int start = 0; start < 2; ++start) {
            startAsProgram();
            QVERIFY(waitFor([stored] { return storedCalls() == stored; }));
            settle();
            StopQuonThreads();
        }
        QCOMPARE(storedCalls(), stored);
    };

    // The month-13 line corrected in place is read again, once.
    StopQuonThreads();
    lines[3] = QStringLiteral("1,2,3,114,2026-12-14 09:02:00,30");
    writeCalls(lines);
    twoStartsStore(5);
    QCOMPARE(rejectLines().size(), 4);

    // A new file that starts with the same line: its new calls are all delivered, the known one not.
    writeCalls({lines.at(0), QStringLiteral("1,2,4,13900001111,2026-12-14 11:00:00,30"),
                QStringLiteral("1,2,4,13900002222,2026-12-14 11:05:00,40")});
    twoStartsStore(7);

    // The program is killed after the box handed a call over and before it was stored: the call is
    // stored at the next start, once.
    writeCalls({QStringLiteral("1,2,4,13900003333,2026-12-14 12:00:00,50")});
    {
        SetBoxAccess(nullptr);
        TvlSimBox killed;
        ConfigureSimBoxFromSettings(killed);
        QCOMPARE(LoadSimBoxCallFile(killed, ReadSimBoxCallFile(), [](qint64) { return false; }).added, 1);
        TvlBoxRecord handedOver;
        QCOMPARE(killed.OpenBox(1), 0);
        QCOMPARE(killed.SelectCard(1), 0);
        QCOMPARE(killed.NextRecord(handedOver), 0);
    }
    twoStartsStore(8);

    // The handled mark is written in the transaction of the call row: a mark that cannot be written
    // leaves no call row, and the call comes again at the next start, once.
    writeCalls({QStringLiteral("1,2,4,13900007777,2026-12-14 13:00:00,60")});
    if (dialect == QLatin1String("sqlite"))
        SqlFunc->ExecSql(QStringLiteral("create trigger nomark before insert on BoxCallHandled "
                                        "begin select raise(fail, 'disk I/O error'); end"));
    else
    {
        SqlFunc->ExecSql(QStringLiteral("create function nomark() returns trigger language plpgsql as "
                                        "$$ begin raise exception 'disk I/O error'; end $$"));
        SqlFunc->ExecSql(QStringLiteral("create trigger nomark before insert on boxcallhandled "
                                        "for each row execute function nomark()"));
    }
    startAsProgram();
    settle();
    StopQuonThreads();
    QCOMPARE(storedCalls(), 8);
    if (dialect == QLatin1String("sqlite"))
        SqlFunc->ExecSql(QStringLiteral("drop trigger nomark"));
    else
    {
        SqlFunc->ExecSql(QStringLiteral("drop trigger nomark on boxcallhandled"));
        SqlFunc->ExecSql(QStringLiteral("drop function nomark()"));
    }
    twoStartsStore(9);
    // A stop right after the commit (the box keeps nothing of it): the next start brings nothing again.
    writeCalls({QStringLiteral("1,2,4,13900007777,2026-12-14 13:00:00,60"),
                QStringLiteral("1,2,4,13900008888,2026-12-14 13:05:00,60")});
    startAsProgram();
    QVERIFY(waitFor([] { return storedCalls() == 10; }));
    StopQuonThreads();
    SetBoxAccess(nullptr);
    twoStartsStore(10);
    // The memory holds the lines of the call file as it is now, no more.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled")), 2);

    // An installation upgraded from the settings value: the lines it names as handled (here the first
    // two, as an earlier version wrote them) are not delivered again, the others are, once; the value
    // is read once and removed.
    writeCalls({QStringLiteral("1,2,3,13900004444,2026-12-15 08:00:00,10"),
                QStringLiteral("1,2,3,13900005555,2026-12-15 08:01:00,20"),
                QStringLiteral("1,2,3,13900004444,2026-12-15 08:00:00,10"),
                QStringLiteral("1,2,4,13900006666,2026-12-15 08:02:00,30")});
    store.writeString(key, QStringLiteral("CallFileHandled"), QStringLiteral("cffc85fc042dab3,59c281163d10620f"));
    twoStartsStore(12);
    QVERIFY(!store.valueExists(key, QStringLiteral("CallFileHandled")));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd where callNum = '13900004444'"))
                 + SqlFunc->GetScalarInt(QStringLiteral("select count(*) from gnhd where callNum = '13900004444'")),
             1);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled")), 4);
    SetCommInfoWindow(nullptr);
    SetBoxAccess(m_box.get());
    store.deleteValue(key, QStringLiteral("CallFile"));
    store.deleteValue(key, QStringLiteral("CallFileHandled"));
}

// A business-hall call whose line bar fails in the database after the call was stored: the call is
// billed once, reaches the live screen and is not in the reject file.
void tst_QuonThread::storedCallKeptWhenBarFails()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    openDb(db);
    QFile::remove(BoxRejectFilePath());
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set bContinueDial = 0 where PhoneNum = '8004'"));
    SqlFunc->ExecSql(QStringLiteral("create trigger nobar before update of CallRight on JiXiangPeiZhi "
                                    "begin select raise(fail, 'disk I/O error'); end"));
    RecordingLiveScreen screen;
    SetLiveScreenWindow(&screen);
    m_box->AddRecord(1, 2, TvlSimBox::MakeRecord(5, QStringLiteral("114"), at("2026-12-14 09:04:00"), 30));
    StartQuonThreads();
    QVERIFY(waitFor([&] { return !screen.calls.isEmpty(); }));
    StopQuonThreads();
    SetLiveScreenWindow(nullptr);
    QCOMPARE(storedCalls(), 1);
    QCOMPARE(screen.calls, QStringList{QStringLiteral("114")});
    QVERIFY(rejectLines().isEmpty());
}

QTEST_MAIN(tst_QuonThread)
#include "tst_quonthread.moc"
