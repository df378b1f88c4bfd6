// The front desk's operations as a stay runs, in the program as it starts: check-in with a deposit,
// calls from the room's two phones, the running bill, a room change, a call from the room left that
// ends after the move, a call in the new room, an other charge and a second deposit, checkout; every
// figure against a hand computation, the register, the room states and the phones' line words in the
// simulated box. The same actions without a billing box keep the rights on the extensions. Refused
// steps leave the register and the rooms as they were.
#include "acquisition/commnotify.h"
#include "acquisition/hdprocess.h"
#include "admin/admintestenv.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/frontdesk.h"
#include "hotel/quonthread.h"
#include "hotel/traymessages.h"
#include "hotel/ui/frmfangtaitu.h"
#include "hotel/ui/frmfrontdeskinput.h"
#include "platform/boxaccess.h"
#include "platform/vlexception.h"
#include "start/vlqorvappmgr.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace wdorn;

namespace {

VlDateTime at(const char *text)
{
    return VlDateTime::fromStoredText(QString::fromLatin1(text));
}

void createTables(test::TestDatabase &db)
{
    dmConnect->CreateMissingTables(db.databaseName());
}

// Rooms 8101 (100.00, two phones on lines 1 and 2), 8102 (150.00, one phone on line 3), 8103 under
// repair, 8104 empty; chassis 1 card 1.
void addRoomsAndPhones()
{
    struct Room {
        const char *num;
        double price;
        int state;
    };
    for (const Room &r : {Room{"8101", 100, 0}, Room{"8102", 150, 0}, Room{"8103", 120, 3}, Room{"8104", 120, 0}})
        SqlFunc->ExecSql(QStringLiteral("insert into FangJianSheZhi (RoomNum, RoomPrice, RoomState) values (:r, :p, :s)"),
                         TvlSqlParams()
                             .add(QStringLiteral("r"), QString::fromLatin1(r.num))
                             .add(QStringLiteral("p"), r.price)
                             .add(QStringLiteral("s"), r.state));
    struct Phone {
        const char *num, *room;
        int line;
    };
    for (const Phone &p : {Phone{"6101", "8101", 1}, Phone{"6102", "8101", 2}, Phone{"6201", "8102", 3}})
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName, CallRight) "
                                        "values (1, 1, :l, :n, :r, 3)"),
                         TvlSqlParams()
                             .add(QStringLiteral("l"), p.line)
                             .add(QStringLiteral("n"), QString::fromLatin1(p.num))
                             .add(QStringLiteral("r"), QString::fromLatin1(p.room)));
}

void addCall(const char *room, const char *start, double money)
{
    SqlFunc->ExecSql(QStringLiteral("insert into gnhd (PhoneNum, UserName, callNum, startDateTime, Duration, callMoney, "
                                    "BAccount) values ('6101', :u, '01062345678', :s, '00:01:00', :m, :a)"),
                     TvlSqlParams()
                         .add(QStringLiteral("u"), QString::fromLatin1(room))
                         .add(QStringLiteral("s"), at(start))
                         .add(QStringLiteral("m"), money)
                         .add(QStringLiteral("a"), false));
}

int roomState(const char *room)
{
    return SqlFunc->GetScalarInt(QStringLiteral("select RoomState from FangJianSheZhi where RoomNum = :r"),
                                 TvlSqlParams().add(QStringLiteral("r"), QString::fromLatin1(room)));
}

// A snapshot of what a refused step must not change.
QStringList snapshot()
{
    QStringList out;
    for (const char *sql : {"select RoomNum, RoomState from FangJianSheZhi order by RoomNum",
                            "select djlsh, RoomNum, FangJia, hfCiShu from RuZhuDengJi order by djlsh",
                            "select djlsh, RoomNum from LvKeJieZhangJiLu order by djlsh",
                            "select RegNumber, OldRoom, NewRoom from HuanFangJiLu order by Id",
                            "select djlsh, YaJin from YaJinJiLu order by Id",
                            "select djlsh, xfMoney from QiTaShouFei order by Id"}) {
        QSqlQuery q = SqlFunc->OpenQuery(QString::fromLatin1(sql));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << QString::fromLatin1(sql).section(QLatin1Char(' '), 3, 3) + QLatin1Char(':') + row.join(QLatin1Char('|'));
        }
    }
    return out;
}

TRoomOption checkInAt(const char *room, double price, double deposit, const char *when, int dialRight = 0,
                      int team = 0, int reservation = 0)
{
    TRoomOption rec;
    rec.RoomNum = QString::fromLatin1(room);
    rec.FangJia = price;
    rec.Guest.LvKeName = QStringLiteral("王五");
    rec.JDDX = QStringLiteral("王五");
    rec.DialRight = dialRight;
    rec.Tuandui_id = team;
    rec.ydNumber = reservation;
    rec.bYaJinControl = deposit > 0;
    CheckInGuest(rec, deposit, QStringLiteral("现金"), at(when));
    return rec;
}

// "phone:right" of every extension, in phone order.
QString phoneRights()
{
    QStringList out;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, CallRight from JiXiangPeiZhi order by PhoneNum"));
    while (q.next())
        out << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return out.join(QLatin1Char(','));
}


void setPolicy(int stateAfter, bool lockPhones)
{
    SqlFunc->ExecSql(QStringLiteral("delete from djjzshezhi"));
    SqlFunc->ExecSql(QStringLiteral("insert into djjzshezhi (FangTaiAfterJieZhang, BLockPhoneAfterLeave) values (:s, :l)"),
                     TvlSqlParams().add(QStringLiteral("s"), stateAfter).add(QStringLiteral("l"), lockPhones));
}

// The message window as the program's services reach it.
class RecordingCommInfo : public QObject, public CommInfoWindow {
public:
    void AddCommInfo(const QString &text, quint32) override { lines << text; }
    QStringList lines;
};

void addReservation(int number, int rooms)
{
    SqlFunc->ExecSql(QStringLiteral("insert into YuDingInfo (ydNumber, JDDX) values (:n, '赵六')"),
                     TvlSqlParams().add(QStringLiteral("n"), number));
    for (int i = 0; i < rooms; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into YuDingRoom (ydNumber) values (:n)"),
                         TvlSqlParams().add(QStringLiteral("n"), number));
}

} // namespace

class tst_FrontDesk : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_box = std::make_unique<TvlSimBox>();
        m_box->AddChassis(1, 1);
        SetBoxAccess(m_box.get());
        vlAppMgr.AddRunOpt(2);
        vlAppMgr.AddRunOpt(3);
    }
    void cleanup()
    {
        vlAppMgr.RemoveRunOpt(2);
        vlAppMgr.RemoveRunOpt(3);
        SetBoxAccess(nullptr);
        hoteltest::closeTrayHints();
    }

    void wholeStay_data() { test::addDialectRows(); }
    void wholeStay();
    void topUpReopensBarredRoom_data();
    void topUpReopensBarredRoom();
    void depositFormOffersStayRight_data();
    void depositFormOffersStayRight();
    void reservationTurnsIntoResident();
    void rightsWithoutBox_data();
    void rightsWithoutBox();
    void refusedStepsChangeNothing_data();
    void refusedStepsChangeNothing();
    void checkOutPolicy_data();
    void checkOutPolicy();
    void oneNightAcrossMove_data() { test::addDialectRows(); }
    void oneNightAcrossMove();
    void callAfterCheckOut_data() { test::addDialectRows(); }
    void callAfterCheckOut();
    void exchangeCallAfterCheckOut_data() { test::addDialectRows(); }
    void exchangeCallAfterCheckOut();

private:
    ProgramComposition m_program;  // the program as it starts: shell, services, hotel
    std::unique_ptr<TvlSimBox> m_box;
};

void tst_FrontDesk::wholeStay()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    addRoomsAndPhones();

    const TRoomOption in = checkInAt("8101", 100, 300, "2026-03-01 14:00:00", 2);
    QCOMPARE(in.djlsh, 1);
    QCOMPARE(roomState("8101"), int(rsSanKe));
    // Both phones of the room get the guest's dial right in the box and in the extension list.
    QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(2));
    QCOMPARE(m_box->CardState(1, 1).lineTable[1].lineWord, BoxWord(2));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where UserName = '8101' and CallRight = 2")), 2);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi where djlsh = 1")), 2);

    addCall("8101", "2026-03-01 13:00:00", 9.99);  // before the check-in: not the guest's
    addCall("8101", "2026-03-01 15:00:00", 1.47);
    addCall("8101", "2026-03-01 16:00:00", 0.70);

    TRoomOption running;
    QVERIFY(RunningBill(QStringLiteral("8101"), at("2026-03-01 20:00:00"), running));
    QCOMPARE(running.zsDays, 1.0);  // after 18:00 a whole day
    QCOMPARE(running.zsFei, 100.0);
    QCOMPARE(running.dhFei, 2.17);
    QCOMPARE(running.jzMoney, 102.17);
    QCOMPARE(running.YaJin, 300.0);
    QCOMPARE(running.LeftYaJin, 197.83);
    QCOMPARE(ListStayCalls(running).size(), 2);
    // Nothing saved by the running bill.
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select jzMoney from RuZhuDengJi")), 0.0);

    // Next morning to 8102 at 150.00 with a fee of 20.00: one night in 8101 and its calls travel along.
    const TvlHfJiLu change = ChangeRoom(QStringLiteral("8101"), QStringLiteral("8102"), 150, 20, QString(),
                                        at("2026-03-02 09:00:00"));
    QCOMPARE(change.ZhuSuTS, 1.0);
    QCOMPARE(change.ZhuSuFei, 100.0);
    QCOMPARE(change.DianHuaFei, 2.17);
    QCOMPARE(change.HuanFangFei, 122.17);
    QCOMPARE(roomState("8101"), int(rsWaitClean));
    QCOMPARE(roomState("8102"), int(rsSanKe));
    // The room left is barred (the policy's default), the new one takes the guest's right.
    QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(kBarredDialRight));
    QCOMPARE(m_box->CardState(1, 1).lineTable[2].lineWord, BoxWord(2));

    addCall("8102", "2026-03-02 10:00:00", 3.50);
    addCall("8101", "2026-03-02 10:30:00", 5.00);  // the room left, after the move: not the guest's
    // A call from the room left that ran across the move is recorded when it ends: the guest's,
    // charged once, with the room left.
    addCall("8101", "2026-03-02 08:59:29", 1.24);
    QVERIFY(RunningBill(QStringLiteral("8102"), at("2026-03-02 10:45:00"), running));
    QCOMPARE(running.hfFei, 123.41);
    QCOMPARE(running.dhFei, 3.5);
    QCOMPARE(ListStayCalls(running).size(), 4);
    AddOtherCharge(QStringLiteral("8102"), QStringLiteral("小酒吧"), 35.5, at("2026-03-02 11:00:00"));
    AddDeposit(QStringLiteral("8102"), 100, QStringLiteral("现金"), at("2026-03-02 11:00:00"));

    const TRoomOption bill = CheckOutGuest(QStringLiteral("8102"), QStringLiteral("现金"), at("2026-03-02 13:00:00"));
    // 13:00 lies between the settlement times: half a day in 8102. The stay (14:00 to 13:00 next day,
    // one night in 8101 billed with the change) is already a day long: no minimum to raise it to.
    QCOMPARE(bill.zsDays, 0.5);
    QCOMPARE(bill.zsFei, 75.0);
    QCOMPARE(bill.dhFei, 3.5);
    QCOMPARE(bill.hfCiShu, 1);
    QCOMPARE(bill.hfFei, 123.41);
    QCOMPARE(bill.qtFei, 35.5);
    QCOMPARE(bill.jzMoney, 237.41);
    QCOMPARE(bill.YaJin, 400.0);
    QCOMPARE(bill.YingBu, -162.59);
    QCOMPARE(bill.LeftYaJin, 162.59);
    QCOMPARE(bill.jzStyle, QStringLiteral("现金"));
    QCOMPARE(bill.djTime, at("2026-03-01 14:00:00"));  // the arrival; the move is the change's time
    QCOMPARE(change.NewRegTime, at("2026-03-02 09:00:00"));
    QCOMPARE(bill.jzTime, at("2026-03-02 13:00:00"));
    // The figures agree: the listed calls are the phone charges plus those inside the room change,
    // whose row holds them too; the day's room-change share is the night in 8101 and its calls today.
    const QList<TGuestCall> calls = ListStayCalls(bill);
    QCOMPARE(calls.size(), 4);
    double sum = 0;
    for (const TGuestCall &c : calls)
        sum += c.callMoney;
    QCOMPARE(qRound(sum * 100), qRound((1.47 + 0.70 + 1.24 + 3.5) * 100));
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select DianHuaFei from HuanFangJiLu")), 3.41);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select HuanFangFei from HuanFangJiLu")), bill.hfFei);
    QCOMPARE(bill.drhfFei, 101.24);
    QCOMPARE(bill.drXiaoFei, 150 + 3.5 + 35.5 + 101.24);

    // The register moved to the guests who left, with the saved bill; under the default policy the
    // room is empty and its phone barred.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from RuZhuDengJi")), 0);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select jzMoney from LvKeJieZhangJiLu where djlsh = 1")), 237.41);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from LvKeJieZhangJiLu where djlsh = 1")),
             kBarredDialRight);
    QCOMPARE(roomState("8102"), int(rsEmpty));
    QCOMPARE(m_box->CardState(1, 1).lineTable[2].lineWord, BoxWord(kBarredDialRight));
    QVERIFY(!RoomHasCheckIn(QStringLiteral("8102")));
    // A call after the checkout is billed to nobody.
    addCall("8102", "2026-03-02 13:30:00", 4.00);
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8102"), at("2026-03-02 13:31:00")), QString());
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select dhFei from LvKeJieZhangJiLu where djlsh = 1")), 3.5);

    // Cleaned: the room is empty again, and the next guest gets the next serial number.
    SetRoomState(QStringLiteral("8102"), rsEmpty);
    QCOMPARE(checkInAt("8102", 150, 0, "2026-03-02 15:00:00").djlsh, 2);
}

// Deposit control bars the room when the deposit runs out; a top-up that covers the bill opens it
// with the right the operator chose. A top-up decided without one (the board showed the room open)
// leaves the barred room barred: the register row, not the tile, says it is barred.
void tst_FrontDesk::topUpReopensBarredRoom_data()
{
    QTest::addColumn<int>("reopenRight");
    QTest::addColumn<int>("right");
    QTest::newRow("local calls chosen") << 2 << 2;
    QTest::newRow("no right chosen") << kKeepDialRight << kBarredDialRight;
}

void tst_FrontDesk::topUpReopensBarredRoom()
{
    QFETCH(int, reopenRight);
    QFETCH(int, right);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createTables(db);
    addRoomsAndPhones();
    checkInAt("8101", 100, 100, "2026-03-01 14:00:00", 2);
    addCall("8101", "2026-03-01 15:00:00", 5.00);
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8101"), at("2026-03-01 15:05:00")), QStringLiteral("8101"));
    SetRoomDialRight(kBarredDialRight, QStringLiteral("8101"), *SqlFunc);  // as the box thread does
    QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(kBarredDialRight));
    AddDeposit(QStringLiteral("8101"), 200, QStringLiteral("现金"), at("2026-03-01 15:10:00"), reopenRight);
    TRoomOption bill;
    QVERIFY(RunningBill(QStringLiteral("8101"), at("2026-03-01 15:10:00"), bill));
    QCOMPARE(bill.LeftYaJin, 195.0);
    QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(right));
    QCOMPARE(m_box->CardState(1, 1).lineTable[1].lineWord, BoxWord(right));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi")), right);
    QCOMPARE(hoteltest::trayTexts(), QStringList());
}

// The deposit form of a room barred by deposit control offers, under "重新开通的拨号权限", the right the
// stay had before the bar; Return with the top-up reopens the phones with it, or with the right the
// operator picked instead. A stay barred before its earlier right was kept offers none, and Return
// alone is refused with nothing taken.
void tst_FrontDesk::depositFormOffersStayRight_data()
{
    QTest::addColumn<int>("own");       // the right at check-in
    QTest::addColumn<bool>("known");    // the bar kept it
    QTest::addColumn<int>("picked");    // the operator's choice (-1: the one offered)
    QTest::addColumn<int>("reopened");  // the phones' right afterwards
    QTest::newRow("local calls only") << 2 << true << -1 << 2;
    QTest::newRow("domestic") << 1 << true << -1 << 1;
    QTest::newRow("another picked") << 2 << true << 1 << 1;
    QTest::newRow("earlier right not known") << 2 << false << -1 << int(kBarredDialRight);
}

void tst_FrontDesk::depositFormOffersStayRight()
{
    QFETCH(int, own);
    QFETCH(bool, known);
    QFETCH(int, picked);
    QFETCH(int, reopened);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createTables(db);
    addRoomsAndPhones();
    test::useFastHashes();
    test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
    QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
    struct Logout {
        ~Logout() { LoginUser().Reset(); }
    } logout;
    // The form takes the deposit at the server's time: the stay begins a minute before it.
    const VlDateTime now = dmConnect->GetServerDateTime();
    const QByteArray begun = now.addSecs(-60).toStoredText().toLatin1();
    const QByteArray called = now.addSecs(-30).toStoredText().toLatin1();
    checkInAt("8101", 100, 100, begun.constData(), own);
    addCall("8101", called.constData(), 5.00);
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8101"), now), QStringLiteral("8101"));
    SetRoomDialRight(kBarredDialRight, QStringLiteral("8101"), *SqlFunc);  // as the box thread does
    QCOMPARE(phoneRights(), QStringLiteral("6101:3,6102:3,6201:3"));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRightBeforeBar from RuZhuDengJi")), own);
    if (!known)
        SqlFunc->ExecSql(QStringLiteral("update RuZhuDengJi set DialRightBeforeBar = -1"));

    TfrmFangTaiTu board;
    board.show();
    QVERIFY(board.SelectRoom(QStringLiteral("8101")));
    test::RecordingMessageBoxes boxes;
    QPointer<TfrmFrontDeskInput> form = board.Deposit();
    QVERIFY(form);
    auto *right = form->findChild<QComboBox *>(QStringLiteral("DialRight"));
    QVERIFY(right);
    QCOMPARE(right->currentIndex(), known ? own : -1);
    if (known)
        QCOMPARE(right->currentText(), DialRightChoices().at(own));
    if (picked >= 0)
        right->setCurrentIndex(picked);
    form->findChild<QDoubleSpinBox *>(QStringLiteral("YaJin"))->setValue(1000);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::keyClick(form->findChild<QDoubleSpinBox *>(QStringLiteral("YaJin")), Qt::Key_Return);
    const QString phones = QStringLiteral("6101:%1,6102:%1,6201:3").arg(reopened);
    QCOMPARE(phoneRights(), phones);
    QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(reopened));
    QCOMPARE(m_box->CardState(1, 1).lineTable[1].lineWord, BoxWord(reopened));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi")), reopened);
    if (known) {
        QTRY_VERIFY(!form || !form->isVisible());
        QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select sum(YaJin) from YaJinJiLu")), 1100.0);
    } else {
        QCOMPARE(boxes.last().text, QStringLiteral("请选择重新开通的拨号权限。"));
        QVERIFY(form && form->isVisible());
        QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select sum(YaJin) from YaJinJiLu")), 100.0);
        form->close();
    }
}

// A check-in from a reservation takes one of its rooms; the reservation goes with its last room and
// is not offered again.
void tst_FrontDesk::reservationTurnsIntoResident()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createTables(db);
    addRoomsAndPhones();
    addReservation(5, 2);
    checkInAt("8101", 100, 0, "2026-03-01 14:00:00", 0, 0, 5);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YuDingRoom where ydNumber = 5")), 1);
    checkInAt("8102", 100, 0, "2026-03-01 14:05:00", 0, 0, 5);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YuDingInfo")), 0);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select ydNumber from RuZhuDengJi where RoomNum = '8102'")), 5);
}

// Without a billing box (guest-room edition with an exchange) every front-desk action keeps the
// room's right on its extensions and in the register, and no box message appears.
void tst_FrontDesk::rightsWithoutBox_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("rights");
    QTest::newRow("walk-in check-in") << 0 << "6101:2,6102:2,6201:3";
    QTest::newRow("group check-in") << 1 << "6101:1,6102:1,6201:3";
    QTest::newRow("room change") << 2 << "6101:3,6102:3,6201:2";
    QTest::newRow("checkout") << 3 << "6101:3,6102:3,6201:3";
}

void tst_FrontDesk::rightsWithoutBox()
{
    QFETCH(int, step);
    QFETCH(QString, rights);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createTables(db);
    addRoomsAndPhones();
    vlAppMgr.RemoveRunOpt(3);
    SetBoxAccess(nullptr);
    checkInAt("8101", 100, 0, "2026-03-01 14:00:00", step == 1 ? 1 : 2, step == 1 ? 7 : 0);
    if (step == 2)
        ChangeRoom(QStringLiteral("8101"), QStringLiteral("8102"), 150, 0, QString(), at("2026-03-01 16:00:00"));
    if (step == 3)
        CheckOutGuest(QStringLiteral("8101"), QStringLiteral("现金"), at("2026-03-01 16:00:00"));
    QCOMPARE(phoneRights(), rights);
    if (step < 3)
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from RuZhuDengJi")), step == 1 ? 1 : 2);
    QCOMPARE(hoteltest::trayTexts(), QStringList());
    QVERIFY(m_box->Journal().isEmpty());
}

void tst_FrontDesk::refusedStepsChangeNothing_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("message");
    const struct {
        const char *name;
        int step;
        const char16_t *message;
    } cases[] = {
        {"check-in into a let room", 0, u" 8101 房间已经被出租，请重新选择房间。"},
        {"check-in into a room under repair", 1, u"8103 房间的房态为 \"维修\"，不能入住。"},
        {"change into a let room", 2, u" 8102 房间已经被出租，请重新选择房间。"},
        {"change into a room under repair", 3, u"8103 房间的房态为 \"维修\"，不能入住。"},
        {"checkout without a payment style", 4, u"请选择结帐方式。"},
        {"checkout of an empty room", 5, u"8103 房间没有在住旅客。"},
        {"deposit of 0", 6, u"押金必须大于 0。"},
        {"guest state for an empty room", 7, u"8103 房间尚未安排旅客，不能设置为 \"散客\" 房。"},
        {"checkout before the check-in", 8, u"结帐时间不能小于登记时间。   "},
        {"deposit at a group check-in", 9, u"8104 房间属于团队：客房帐单不计团队押金，不能在此登记押金。"},
        {"check-in from a reservation taken meanwhile", 10,
         u"预定对象\"王五\"已经不存在,可能已经被其他操作员转为在住对象，或者已经被取消."},
    };
    for (const QString &d : test::testDialects())
        for (const auto &c : cases)
            QTest::addRow("%s: %s", qPrintable(d), c.name) << d << c.step << QString::fromUtf16(c.message);
}

void tst_FrontDesk::refusedStepsChangeNothing()
{
    QFETCH(QString, dialect);
    QFETCH(int, step);
    QFETCH(QString, message);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    addRoomsAndPhones();
    checkInAt("8101", 100, 300, "2026-03-01 14:00:00");
    checkInAt("8102", 150, 0, "2026-03-01 15:00:00");
    const QStringList before = snapshot();
    const QString room1 = QStringLiteral("8101"), room3 = QStringLiteral("8103");
    try {
        switch (step) {
        case 0: checkInAt("8101", 100, 0, "2026-03-01 16:00:00"); break;
        case 1: checkInAt("8103", 100, 50, "2026-03-01 16:00:00"); break;
        case 2: ChangeRoom(room1, QStringLiteral("8102"), 150, 0, QString(), at("2026-03-01 16:00:00")); break;
        case 3: ChangeRoom(room1, room3, 120, 10, QString(), at("2026-03-01 16:00:00")); break;
        case 4: CheckOutGuest(room1, QString(), at("2026-03-01 16:00:00")); break;
        case 5: CheckOutGuest(room3, QStringLiteral("现金"), at("2026-03-01 16:00:00")); break;
        case 6: AddDeposit(room1, 0, QStringLiteral("现金"), at("2026-03-01 16:00:00")); break;
        case 7: SetRoomState(room3, rsSanKe); break;
        case 8: CheckOutGuest(room1, QStringLiteral("现金"), at("2026-03-01 13:00:00")); break;
        case 9: checkInAt("8104", 120, 500, "2026-03-01 16:00:00", 0, 7); break;
        case 10: checkInAt("8104", 120, 0, "2026-03-01 16:00:00", 0, 0, 9); break;
        }
        QFAIL("not refused");
    } catch (const std::exception &e) {
        QCOMPARE(ExceptionMessage(e), message);
    }
    QCOMPARE(snapshot(), before);
}

// Checkout follows the checkout policy: the room's state afterwards, and its phones barred or open,
// through the billing box or on the extensions and to the exchange.
void tst_FrontDesk::checkOutPolicy_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<bool>("lockPhones");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("right");
    for (bool box : {true, false}) {
        const char *edition = box ? "box" : "exchange";
        QTest::addRow("%s, default", edition) << box << 0 << true << int(rsEmpty) << kBarredDialRight;
        QTest::addRow("%s, waiting for cleaning, open", edition) << box << 5 << false << int(rsWaitClean)
                                                                << kVacantRoomDialRight;
        QTest::addRow("%s, own use, barred", edition) << box << 4 << true << int(rsZiYong) << kBarredDialRight;
        QTest::addRow("%s, a guest state", edition) << box << 1 << false << int(rsEmpty) << kVacantRoomDialRight;
    }
}

void tst_FrontDesk::checkOutPolicy()
{
    QFETCH(bool, box);
    QFETCH(int, stateAfter);
    QFETCH(bool, lockPhones);
    QFETCH(int, state);
    QFETCH(int, right);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createTables(db);
    addRoomsAndPhones();
    if (!box) {
        vlAppMgr.RemoveRunOpt(3);
        SetBoxAccess(nullptr);
    }
    setPolicy(stateAfter, lockPhones);
    // Deposit control is offered where the box thread acts on it after each call.
    QCOMPARE(DepositControlOffered(), box);
    checkInAt("8101", 100, 0, "2026-03-01 14:00:00", 2);
    const TRoomOption bill = CheckOutGuest(QStringLiteral("8101"), QStringLiteral("现金"), at("2026-03-01 16:00:00"));
    QCOMPARE(roomState("8101"), state);
    QCOMPARE(bill.DialRight, right);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRight from LvKeJieZhangJiLu where djlsh = 1")), right);
    QCOMPARE(phoneRights(), QStringLiteral("6101:%1,6102:%1,6201:3").arg(right));
    if (box) {
        QCOMPARE(m_box->CardState(1, 1).lineTable[0].lineWord, BoxWord(right));
        QCOMPARE(m_box->CardState(1, 1).lineTable[1].lineWord, BoxWord(right));
    } else {
        QVERIFY(m_box->Journal().isEmpty());
    }
    QCOMPARE(hoteltest::trayTexts(), QStringList());
}

// Arrival at 20:00, a move the next morning at 09:00, checkout at 09:30: one night, billed once with
// the room left; the one-day minimum is already met by the whole stay.
void tst_FrontDesk::oneNightAcrossMove()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    addRoomsAndPhones();
    checkInAt("8101", 100, 0, "2026-03-01 20:00:00");
    const TvlHfJiLu change = ChangeRoom(QStringLiteral("8101"), QStringLiteral("8102"), 150, 0, QString(),
                                        at("2026-03-02 09:00:00"));
    QCOMPARE(change.ZhuSuTS, 1.0);
    QCOMPARE(change.HuanFangFei, 100.0);
    const TRoomOption bill = CheckOutGuest(QStringLiteral("8102"), QStringLiteral("现金"), at("2026-03-02 09:30:00"));
    QCOMPARE(bill.zsDays, 0.0);
    QCOMPARE(bill.zsFei, 0.0);
    QCOMPARE(bill.hfFei, 100.0);
    QCOMPARE(bill.jzMoney, 100.0);
    // Without the move the same stay bills the same night.
    checkInAt("8104", 100, 0, "2026-03-02 20:00:00");
    QCOMPARE(CheckOutGuest(QStringLiteral("8104"), QStringLiteral("现金"), at("2026-03-03 09:30:00")).jzMoney, 100.0);
    // A move within the first day: the rest of the day is billed in the new room.
    SetRoomState(QStringLiteral("8101"), rsEmpty);  // cleaned
    checkInAt("8101", 100, 0, "2026-03-04 14:00:00");
    ChangeRoom(QStringLiteral("8101"), QStringLiteral("8102"), 150, 0, QString(), at("2026-03-04 15:00:00"));
    const TRoomOption same = CheckOutGuest(QStringLiteral("8102"), QStringLiteral("现金"), at("2026-03-04 16:00:00"));
    QCOMPARE(same.zsDays, 1.0);  // nothing billed for 8101 (no night): the whole day in 8102
    QCOMPARE(same.hfFei, 0.0);
}

// A call that started before checkout and is recorded after it: named in the message window with
// the room, the guest, the time and the charge; no bill changes, the next guest's neither.
void tst_FrontDesk::callAfterCheckOut()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    addRoomsAndPhones();
    RecordingCommInfo messages;
    SetCommInfoWindow(&messages);
    checkInAt("8101", 100, 0, "2026-03-01 14:00:00");
    addCall("8101", "2026-03-01 15:00:00", 1.47);
    const TRoomOption bill = CheckOutGuest(QStringLiteral("8101"), QStringLiteral("现金"), at("2026-03-01 16:00:00"));
    QCOMPARE(bill.dhFei, 1.47);
    checkInAt("8101", 100, 0, "2026-03-01 16:10:00");  // the next guest
    addCall("8101", "2026-03-01 15:58:10", 2.35);
    QCOMPARE(RoomToBarAfterCall(TRoomCallInfo{QStringLiteral("8101"), at("2026-03-01 15:58:10"), 2.35,
                                              QStringLiteral("01062345678")},
                                at("2026-03-01 16:12:00")),
             QString());
    QTRY_COMPARE(messages.lines.size(), 1);
    const QString line = messages.lines.first();
    for (const QString &part : {QStringLiteral("8101"), QStringLiteral("王五"), QStringLiteral("2026-03-01 15:58:10"),
                                QStringLiteral("2.35"), QStringLiteral("2026-03-01 16:00:00")})
        QVERIFY2(line.contains(part), qPrintable(line));
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select dhFei from LvKeJieZhangJiLu where djlsh = 1")), 1.47);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select jzMoney from LvKeJieZhangJiLu where djlsh = 1")), bill.jzMoney);
    TRoomOption next;
    QVERIFY(RunningBill(QStringLiteral("8101"), at("2026-03-01 16:12:00"), next));
    QCOMPARE(next.dhFei, 0.0);
    // A call of the guest in the room is no late call.
    addCall("8101", "2026-03-01 16:11:00", 0.7);
    RoomToBarAfterCall(TRoomCallInfo{QStringLiteral("8101"), at("2026-03-01 16:11:00"), 0.7, QString()},
                       at("2026-03-01 16:12:00"));
    QTest::qWait(50);
    QCOMPARE(messages.lines.size(), 1);
    SetCommInfoWindow(nullptr);
}

// Without a billing box the calls come from the exchange through the reception's processor: a call
// of a checked-out room's extension that started before the checkout is stored under the room and
// named in the message window; the closed bill and the next guest's stay stay as they were. Calls of
// the guest in the house, after the checkout, of a room without a stay and of an extension of no
// room are stored without a word.
void tst_FrontDesk::exchangeCallAfterCheckOut()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    addRoomsAndPhones();
    // 0.60 a started minute to 0431.
    SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, "
                                    "fwFJ, qtFJ) values ('T', 0, 60, 0, 60, 0.6, 0, 0, 0)"));
    SqlFunc->ExecSql(QStringLiteral("insert into GnFeiLv (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) "
                                    "values ('0431', '长春', 'T', '', 0)"));
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName) values ('7001', '财务部')"));
    vlAppMgr.RemoveRunOpt(3);
    SetBoxAccess(nullptr);
    RecordingCommInfo messages;
    SetCommInfoWindow(&messages);
    checkInAt("8101", 100, 0, "2026-03-01 14:00:00");
    addCall("8101", "2026-03-01 15:00:00", 1.47);
    const TRoomOption bill = CheckOutGuest(QStringLiteral("8101"), QStringLiteral("现金"), at("2026-03-01 16:00:00"));
    checkInAt("8101", 100, 0, "2026-03-01 16:10:00");  // the next guest
    const QStringList before = snapshot();
    messages.lines.clear();

    const auto call = [](const char *phone, const char *start, qint64 seconds) {
        TvlFetchedHd r;
        r.CallerNum = QString::fromLatin1(phone);
        r.CalledNum = QStringLiteral("043185551234");
        r.TrunkNum = QStringLiteral("T01");
        r.StartDateTime = at(start);
        r.Duration = seconds;
        r.EndDateTime = r.StartDateTime.addSecs(seconds);
        r.DurationText = QStringLiteral("00:%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        return r;
    };
    auto *processor = new THdProcessThread;
    processor->AddFetchedHd(call("6102", "2026-03-01 15:58:10", 125));  // the late call: 3 minutes, 1.80
    processor->AddFetchedHd(call("6101", "2026-03-01 16:20:00", 30));   // the next guest's
    processor->AddFetchedHd(call("6201", "2026-03-01 15:30:00", 30));   // 8102: no stay
    processor->AddFetchedHd(call("6102", "2026-03-01 16:05:00", 30));   // between the stays
    processor->AddFetchedHd(call("7001", "2026-03-01 15:30:00", 30));   // no room
    processor->start();
    QTRY_COMPARE_WITH_TIMEOUT(processor->StoredCount(), 5, 20000);
    processor->Stop();
    QVERIFY(processor->wait(20000));
    delete processor;

    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from gnhd where UserName = '8101' and "
                                                  "startDateTime = :s and callMoney = 1.8"),
                                   TvlSqlParams().add(QStringLiteral("s"), at("2026-03-01 15:58:10"))),
             1);
    QTRY_VERIFY(!messages.lines.isEmpty());
    QTest::qWait(50);
    QCOMPARE(messages.lines.size(), 1);
    const QString line = messages.lines.first();
    for (const QString &part : {QStringLiteral("房间 8101"), QStringLiteral("王五"), QStringLiteral("2026-03-01 16:00:00"),
                                QStringLiteral("2026-03-01 15:58:10"), QStringLiteral("043185551234"),
                                QStringLiteral("话费 1.80 元")})
        QVERIFY2(line.contains(part), qPrintable(line));
    // No bill changed: the closed one, the register, the next guest's running bill.
    QCOMPARE(snapshot(), before);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select dhFei from LvKeJieZhangJiLu where djlsh = 1")), 1.47);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select jzMoney from LvKeJieZhangJiLu where djlsh = 1")), bill.jzMoney);
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select jzMoney from RuZhuDengJi")), 0.0);
    SetCommInfoWindow(nullptr);
}

QTEST_MAIN(tst_FrontDesk)
#include "tst_frontdesk.moc"
