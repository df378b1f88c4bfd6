// The checkout bill on both dialects: stay days around the policy times, hour rooms around their
// limits, a full bill with deposits, room changes, other charges and calls (with calls that must not
// count), read back from the saved row; the checks before a check-in is posted; the table upgrades.
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "reports/dhcxoption.h"

#include "db/connectionprovider.h"

#include <QThread>
#include <QtTest>
#include <atomic>

using namespace wdorn;

namespace {

// Builds check-ins, calls, charges and room changes in a fresh test database and compares what the
// hotel code stores or returns with hand-worked figures. Most tests follow one path: open the
// database for a dialect, create the tables, insert rows through the helpers, call the code under
// test and read the row again from the database. The helpers share the global SqlFunc and
// dmConnect, so the database must be open before one is called. Bills are compared with the saved
// row, not with the record in memory, so a value that was computed but not stored also fails.
VlDateTime at(const char *text)
{
    return VlDateTime::fromStoredText(QString::fromLatin1(text));
}

// Needed before the insert helpers, which expect the current table layout. The upgrade test leaves
// it out on purpose and creates its own older tables instead.
void createTables(test::TestDatabase &db)
{
    dmConnect->CreateMissingTables(db.databaseName());
}

// The hour-room terms are the same for each row: up to 3 hours cost 50, each further hour 15, and
// past 5 hours the day price applies. They matter only when rentStyle is 1. The price fills both
// FangJia and stdFangJia through one bound name, and the doubled quote in the guest name stores
// 李'四, which fullBill reads back.
void insertCheckIn(int djlsh, const QString &room, const char *djTime, double fangJia, int rentStyle = 0, int team = 0,
                   bool depositControl = true)
{
    TvlSqlParams p;
    p.add(QStringLiteral("djlsh"), djlsh)
        .add(QStringLiteral("room"), room)
        .add(QStringLiteral("dj"), at(djTime))
        .add(QStringLiteral("price"), fangJia)
        .add(QStringLiteral("rent"), rentStyle)
        .add(QStringLiteral("team"), team)
        .add(QStringLiteral("ctl"), depositControl);
    SqlFunc->ExecSql(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, djTime, FangJia, stdFangJia, RentStyle, "
                                    "Tuandui_id, bYaJinControl, LvKeName, HourLimit, sdHour, sdPrice, PricePerHour) values "
                                    "(:djlsh, :room, :dj, :price, :price, :rent, :team, :ctl, '李''四', 5, 3, 50, 15)"),
                     p);
}

// UserName carries the room the call belongs to, while PhoneNum is the same 8000 in each row, so
// the billing tests tell rooms apart by UserName alone. The table name goes in through arg because
// a table cannot be a bound parameter; it must be a literal from the test.
void insertCall(const char *table, const char *user, const char *start, double money, bool account = false)
{
    TvlSqlParams p;
    p.add(QStringLiteral("user"), QString::fromLatin1(user))
        .add(QStringLiteral("start"), at(start))
        .add(QStringLiteral("money"), money)
        .add(QStringLiteral("acc"), account);
    SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, startDateTime, callMoney, BAccount) "
                                    "values ('8000', :user, :start, :money, :acc)")
                         .arg(QLatin1String(table)),
                     p);
}

// Records that the stay djlsh left oldRoom. The row is tied to the stay by RegNumber and does not
// name the new room; that is the room in the check-in row. oldReg to newReg is the time spent in
// the old room.
void insertRoomChange(int djlsh, const char *oldRoom, const char *oldReg, const char *newReg, double days, double oldPrice,
                      double fee)
{
    TvlSqlParams p;
    p.add(QStringLiteral("n"), djlsh)
        .add(QStringLiteral("old"), QString::fromLatin1(oldRoom))
        .add(QStringLiteral("oreg"), at(oldReg))
        .add(QStringLiteral("nreg"), at(newReg))
        .add(QStringLiteral("days"), days)
        .add(QStringLiteral("price"), oldPrice)
        .add(QStringLiteral("fee"), fee);
    SqlFunc->ExecSql(QStringLiteral("insert into HuanFangJiLu (RegNumber, OldRoom, OldRegTime, NewRegTime, ZhuSuTS, "
                                    "OldFangJia, HuanFangFei) values (:n, :old, :oreg, :nreg, :days, :price, :fee)"),
                     p);
}

// Ends the whole test program when the row is absent, because QVERIFY leaves with a plain return
// and cannot be used in a function that returns a value. Call it only for rooms that were
// inserted.
TRoomOption readBack(const QString &room)
{
    TRoomOption rec;
    if (!LoadRoomOptionByRoom(rec, room, QStringLiteral("RuZhuDengJi")))
        qFatal("no check-in row");
    return rec;
}

} // namespace

// Qt Test runs each slot once per row of its _data partner. The slots that need no other input get
// just the dialect column from test::addDialectRows, and apart from roundMoney each run opens its
// own test database, so no test relies on rows left by another.
class tst_RoomBill : public QObject {
    Q_OBJECT
private slots:
    void roundMoney_data();
    void roundMoney();
    void stays_data();
    void stays();
    void fullBill_data();
    void fullBill();
    void checkoutBeforeCheckIn_data() { test::addDialectRows(); }
    void checkoutBeforeCheckIn();
    void validateCheckIn_data();
    void validateCheckIn();
    void upgradeOldLayoutTwice_data() { test::addDialectRows(); }
    void upgradeOldLayoutTwice();
    void roomToBar_data() { test::addDialectRows(); }
    void roomToBar();
    void reservationNumbersFromTwoConnections_data() { test::addDialectRows(); }
    void reservationNumbersFromTwoConnections();
    void checkInPostThroughModule_data() { test::addDialectRows(); }
    void checkInPostThroughModule();
};

// Type 0 rounds to two decimals, 1 to one, 2 to whole units, and an unlisted type such as 7 acts
// like 0. Ties go away from zero, so -12.5 gives -13. Values such as 2.675 and 1.005 are stored as
// doubles slightly below the tie and must still go up, to 2.68 and 1.01. The last two amounts
// times a million, 1.25e19 for the first, exceed a signed 64-bit integer and must come back
// unchanged.
void tst_RoomBill::roundMoney_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("expected");
    QTest::newRow("jiao tie") << 12.35 << 1 << 12.4;
    QTest::newRow("fen 2.675") << 2.675 << 0 << 2.68;
    QTest::newRow("yuan tie") << 12.5 << 2 << 13.0;
    QTest::newRow("yuan negative tie") << -12.5 << 2 << -13.0;
    QTest::newRow("fen 0.125") << 0.125 << 0 << 0.13;
    QTest::newRow("jiao down") << 12.34 << 1 << 12.3;
    QTest::newRow("yuan up") << 12.6 << 2 << 13.0;
    QTest::newRow("fen unchanged") << 12.34 << 0 << 12.34;
    QTest::newRow("other type as fen") << 1.005 << 7 << 1.01;
    QTest::newRow("yuan 542.5") << 542.5 << 2 << 543.0;
    QTest::newRow("above micro-units, yuan") << 1.25e13 << 2 << 1.25e13;
    QTest::newRow("above micro-units, fen") << -2.0e13 << 0 << -2.0e13;
}

void tst_RoomBill::roundMoney()
{
    QFETCH(double, amount);
    QFETCH(int, type);
    QFETCH(double, expected);
    QCOMPARE(RoundMoneyByType(amount, type), expected);
}

// Each case is run on each dialect. The times sit on a limit and one second or one minute beside
// it, so moving a comparison from inclusive to exclusive breaks a row here.
void tst_RoomBill::stays_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("rentStyle");
    QTest::addColumn<double>("fangJia");
    QTest::addColumn<QString>("djTime");
    QTest::addColumn<QString>("jzTime");
    QTest::addColumn<bool>("roomChange");
    QTest::addColumn<double>("zsDays");
    QTest::addColumn<double>("zsFei");
    // For rent 1, days holds started hours, with spare seconds dropped: 3 h 00 min 59 s is still
    // 3, while 3 h 01 min is 4. The fee is 50 for up to 3 hours plus 15 for each further one, so 5
    // hours cost 50 + 2 * 15 = 80. Six hours pass the limit of 5 and cost the day price of 200.
    // The day price is also a ceiling: with 60 the same 5 hours cost 60, and with 0 nothing.
    struct Case {
        const char *name;
        int rent;
        double price;
        const char *dj, *jz;
        bool change;
        double days, fee;
    };
    // Day rooms count the calendar days between the dates, plus one for a check-in up to and
    // including 06:00:00, plus a half for a checkout from 12:00:00 to 18:00:00 or a whole day
    // after that. The first row gives 2 + 1 + 0.5 = 3.5 days, times 200 is 700. A room change
    // cancels the early-morning day, and a result below one day counts as one. A checkout at
    // midnight belongs to the new date and adds nothing.
    const Case cases[] = {
        {"early check-in, 12:30 checkout", 0, 200, "2024-03-01 05:30:00", "2024-03-03 12:30:00", false, 3.5, 700},
        {"check-in at 06:00:00", 0, 200, "2024-03-01 06:00:00", "2024-03-02 11:00:00", false, 2, 400},
        {"check-in at 06:00:01", 0, 200, "2024-03-01 06:00:01", "2024-03-02 11:00:00", false, 1, 200},
        {"early check-in after a room change", 0, 200, "2024-03-01 05:00:00", "2024-03-02 11:00:00", true, 1, 200},
        {"checkout 11:59:59", 0, 200, "2024-03-01 10:00:00", "2024-03-02 11:59:59", false, 1, 200},
        {"checkout 12:00:00", 0, 200, "2024-03-01 10:00:00", "2024-03-02 12:00:00", false, 1.5, 300},
        {"checkout 12:00:01", 0, 200, "2024-03-01 10:00:00", "2024-03-02 12:00:01", false, 1.5, 300},
        {"checkout 18:00:00", 0, 200, "2024-03-01 10:00:00", "2024-03-02 18:00:00", false, 1.5, 300},
        {"checkout 18:00:01", 0, 200, "2024-03-01 10:00:00", "2024-03-02 18:00:01", false, 2, 400},
        {"checkout 23:59:59", 0, 200, "2024-03-01 10:00:00", "2024-03-02 23:59:59", false, 2, 400},
        {"checkout 00:00:00", 0, 200, "2024-03-01 10:00:00", "2024-03-03 00:00:00", false, 2, 400},
        {"same day, less than a day counts one", 0, 199.99, "2024-03-01 10:00:00", "2024-03-01 11:00:00", false, 1, 199.99},
        {"same day evening", 0, 100, "2024-03-01 10:00:00", "2024-03-01 19:00:00", false, 1, 100},
        {"hour room 59 min 30 s", 1, 200, "2024-03-01 10:00:00", "2024-03-01 10:59:30", false, 1, 50},
        {"hour room 2 h 10 min", 1, 200, "2024-03-01 10:00:00", "2024-03-01 12:10:00", false, 3, 50},
        {"hour room 3 h", 1, 200, "2024-03-01 08:00:00", "2024-03-01 11:00:59", false, 3, 50},
        {"hour room 3 h 01 min", 1, 200, "2024-03-01 08:00:00", "2024-03-01 11:01:00", false, 4, 65},
        {"hour room 4 h 01 min", 1, 200, "2024-03-01 08:00:00", "2024-03-01 12:01:00", false, 5, 80},
        {"hour room 5 h", 1, 200, "2024-03-01 08:00:00", "2024-03-01 13:00:00", false, 5, 80},
        {"hour room 6 h takes the day fee", 1, 200, "2024-03-01 10:00:00", "2024-03-01 16:00:00", false, 6, 200},
        {"hour room capped by a day fee of 60", 1, 60, "2024-03-01 08:00:00", "2024-03-01 12:01:00", false, 5, 60},
        {"hour room free at price 0", 1, 0, "2024-03-01 08:00:00", "2024-03-01 09:00:00", false, 1, 0},
    };
    for (const QString &dialect : test::testDialects())
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(dialect), c.name)
                << dialect << c.rent << c.price << QString::fromLatin1(c.dj) << QString::fromLatin1(c.jz) << c.change
                << c.days << c.fee;
}

// Computes one stay and checks the stored days, fee and checkout time.
void tst_RoomBill::stays()
{
    QFETCH(QString, dialect);
    QFETCH(int, rentStyle);
    QFETCH(double, fangJia);
    QFETCH(QString, djTime);
    QFETCH(QString, jzTime);
    QFETCH(bool, roomChange);
    QFETCH(double, zsDays);
    QFETCH(double, zsFei);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    insertCheckIn(1, QStringLiteral("8101"), qPrintable(djTime), fangJia, rentStyle);
    // Gives the stay an earlier room, which is what switches off the extra day for an arrival
    // before 06:00. Its price and fee play no part in the values compared below.
    if (roomChange)
        insertRoomChange(1, "8100", "2024-02-28 10:00:00", "2024-02-29 10:00:00", 1, 100, 0);
    TRoomOption rec = readBack(QStringLiteral("8101"));
    ComputeRoomBill(rec, true, VlDateTime::fromStoredText(jzTime));
    const TRoomOption saved = readBack(QStringLiteral("8101"));
    QCOMPARE(saved.zsDays, zsDays);
    QCOMPARE(saved.zsFei, zsFei);
    QCOMPARE(saved.jzTime, VlDateTime::fromStoredText(jzTime));
    // The stay has no calls, deposits or other charges, so the total must equal the room fee
    // alone.
    QCOMPARE(saved.jzMoney, zsFei);
    // An hour stay here begins and ends on one date, so its whole fee also belongs to the day of
    // checkout. Day rooms are not compared on this field.
    if (rentStyle == 1)
        QCOMPARE(saved.drzsFei, zsFei);
}

// The total is room fee, room-change charges, calls and other charges: 188.8 + 25.5 + 17.11 +
// 42.35 = 273.76. Less the deposit of 500.5 that leaves YingBu at -226.74, and LeftYaJin is the
// same amount as a positive number. The day's figures add up likewise: 188.8 + 17.11 + 151.5 +
// 12.35 = 369.76.
void tst_RoomBill::fullBill_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("team");
    QTest::addColumn<bool>("shihua");
    QTest::addColumn<int>("accuracy");
    // zsFei, YaJin, hfFei, dhFei, qtFei, jzMoney, YingBu, LeftYaJin, drzsFei, drdhFei, drhfFei, drqtFei, drXiaoFei
    QTest::addColumn<QList<double>>("expected");
    for (const QString &d : test::testDialects()) {
        QTest::addRow("%s: guest", qPrintable(d))
            << d << 0 << false << 0
            << QList<double>{188.8, 500.5, 25.5, 17.11, 42.35, 273.76, -226.74, 226.74, 188.8, 17.11, 151.5, 12.35, 369.76};
        // A stay with a team number shows no deposit, although the same deposit rows are inserted,
        // so the whole 273.76 remains to be paid.
        QTest::addRow("%s: team", qPrintable(d))
            << d << 7 << false << 0
            << QList<double>{188.8, 0, 25.5, 17.11, 42.35, 273.76, 273.76, 0, 188.8, 17.11, 151.5, 12.35, 369.76};
        // Only the local call of 0.30 is added: calls rise from 17.11 to 17.41, and both totals
        // and the balance move by the same 0.30.
        QTest::addRow("%s: all local calls billed", qPrintable(d))
            << d << 0 << true << 0
            << QList<double>{188.8, 500.5, 25.5, 17.41, 42.35, 274.06, -226.44, 226.44, 188.8, 17.41, 151.5, 12.35, 370.06};
        // Type 2 rounds each figure to a whole number, and the rounded parts still add up: 189 +
        // 26 + 17 + 42 = 274, and 274 - 501 = -227.
        QTest::addRow("%s: to the yuan", qPrintable(d))
            << d << 0 << false << 2
            << QList<double>{189, 501, 26, 17, 42, 274, -227, 227, 189, 17, 152, 12, 370};
    }
}

void tst_RoomBill::fullBill()
{
    QFETCH(QString, dialect);
    QFETCH(int, team);
    QFETCH(bool, shihua);
    QFETCH(int, accuracy);
    QFETCH(QList<double>, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    // An update, not an insert, so it relies on the settings row already being there once the
    // tables are created.
    SqlFunc->ExecSql(QStringLiteral("update djjzshezhi set MoneyAccuracyType = :t"), TvlSqlParams().add(QStringLiteral("t"), accuracy));
    // The option object is shared and outlives the row, so both fields are set on each run;
    // otherwise the row that bills all local calls would carry over into the next one.
    TDHCXOption *option = DhcxOptMgr.GetOption();
    option->bshihua = shihua;
    option->ShiHuaFreeLimit = 0.30;

    insertCheckIn(101, QStringLiteral("8101"), "2026-03-01 14:00:00", 188.8, 0, team);
    // A second stay whose deposit, charge and call must not leak into the bill of 8101.
    insertCheckIn(102, QStringLiteral("8102"), "2026-03-01 14:00:00", 100);
    // The two deposits of stay 101 must be summed: 300 + 200.5 = 500.5. The 50 belongs to the
    // other stay.
    for (const auto &[djlsh, money] : {std::pair{101, 300.0}, std::pair{101, 200.5}, std::pair{102, 50.0}})
        SqlFunc->ExecSql(QStringLiteral("insert into YaJinJiLu (djlsh, YaJin) values (:n, :m)"),
                         TvlSqlParams().add(QStringLiteral("n"), djlsh).add(QStringLiteral("m"), money));
    struct Other {
        int djlsh;
        const char *regTime;
        double money;
    };
    // Stay 101 gets 30 + 12.35 = 42.35 in other charges. Only the 12.35 has the date of the
    // checkout, so it alone is the day's figure. Its time of 21:00 is later than the 19:30
    // checkout and it is counted all the same.
    for (const Other &o : {Other{101, "2026-03-02 12:00:00", 30}, Other{101, "2026-03-03 21:00:00", 12.35},
                           Other{102, "2026-03-03 10:00:00", 99}})
        SqlFunc->ExecSql(QStringLiteral("insert into QiTaShouFei (djlsh, RegTime, xfMoney) values (:n, :t, :m)"),
                         TvlSqlParams().add(QStringLiteral("n"), o.djlsh).add(QStringLiteral("t"), at(o.regTime)).add(QStringLiteral("m"), o.money));
    insertRoomChange(101, "8100", "2026-03-01 14:00:00", "2026-03-03 09:00:00", 2.5, 100, 20);
    // The guest came on 03-01 14:00 into 8100 and moved to 8101 on 03-03 09:00 (fee 20). Counted: one
    // call of every kind in 8101 since the move, the ends included.
    insertCall("gjhd", "8101", "2026-03-03 10:00:00", 10.5);
    // With the call before it and the next three lines this makes 10.5 + 3.2 + 1.1 + 2.0 + 0.31 =
    // 17.11. The 09:00:00 and 19:30:00 calls lie exactly on the move and on the checkout.
    insertCall("gnhd", "8101", "2026-03-03 11:00:00", 3.2);
    insertCall("teshuhuadan", "8101", "2026-03-03 09:00:00", 1.1);
    insertCall("IPhd", "8101", "2026-03-03 19:30:00", 2.0);
    insertCall("pthd", "8101", "2026-03-03 12:00:00", 0.31);
    // Equal to the limit of 0.30, so it is left out while bshihua is off; the 0.31 on the line
    // above is just over it and is billed.
    insertCall("pthd", "8101", "2026-03-03 12:00:01", 0.30);  // free below the limit unless every local call counts
    // Not counted: after the checkout, account calls, internal calls, another room, 8101 before the move.
    insertCall("gjhd", "8101", "2026-03-03 19:30:01", 50);
    // Same room and time as a counted call; only the account flag keeps it out.
    insertCall("gjhd", "8101", "2026-03-03 10:00:00", 7, true);
    insertCall("nxhd", "8101", "2026-03-03 10:00:00", 9);
    insertCall("gnhd", "8102", "2026-03-03 10:00:00", 5);
    insertCall("pthd", "8101", "2026-03-03 08:59:59", 8);
    // The calls of the room left during the stay there go with the room change (none was in its row
    // yet); those of the day of the change also into the day's room-change charges.
    insertCall("pthd", "8100", "2026-03-03 08:00:00", 1.5);
    // Both calls from 8100 join the fee of the change: 20 + 1.5 + 4 = 25.5. This one is from the
    // day before the move, so only the 1.5 goes into the day's figure.
    insertCall("pthd", "8100", "2026-03-02 08:00:00", 4);

    TRoomOption rec = readBack(QStringLiteral("8101"));
    ComputeRoomBill(rec, true, at("2026-03-03 19:30:00"));
    const TRoomOption s = readBack(QStringLiteral("8101"));
    // The order must match the list of names above the expected column, since the values are
    // compared by position.
    const QList<double> got{s.zsFei,     s.YaJin,   s.hfFei,   s.dhFei,   s.qtFei,   s.jzMoney,  s.YingBu,
                            s.LeftYaJin, s.drzsFei, s.drdhFei, s.drhfFei, s.drqtFei, s.drXiaoFei};
    QCOMPARE(got, expected);
    QCOMPARE(s.zsDays, 1.0);  // in 8101 since the move: the day after 18:00
    QCOMPARE(s.hfCiShu, 1);
    QCOMPARE(s.Guest.LvKeName, QStringLiteral("李'四"));
    // The bill of 8102 was never computed, so its total is still zero in spite of its own charges.
    QCOMPARE(readBack(QStringLiteral("8102")).jzMoney, 0.0);
}

// One second before the check-in is enough to be refused. The error text is compared in full,
// including its trailing spaces.
void tst_RoomBill::checkoutBeforeCheckIn()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    insertCheckIn(1, QStringLiteral("8101"), "2026-03-01 14:00:00", 100);
    TRoomOption rec = readBack(QStringLiteral("8101"));
    try {
        ComputeRoomBill(rec, true, at("2026-03-01 13:59:59"));
        QFAIL("no error");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("结帐时间不能小于登记时间。   "));
    }
    // The refusal must come before anything is written, so the row still has no checkout time.
    QVERIFY(readBack(QStringLiteral("8101")).jzTime.isEmpty());
}

// The fixture holds stay 5 in room 8101 and serial 6 among the guests who have left; a new row may
// reuse neither serial. When a row is edited, its own serial and room do not count as taken. Where
// the check fills in the leave date, it is one day after the check-in: 03-01 14:00 gives 03-02
// 14:00.
void tst_RoomBill::validateCheckIn_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("djlsh");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("djTime");
    QTest::addColumn<QString>("leaveDate");
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<bool>("autoInc");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("leaveAfter");
    const QString dj = QStringLiteral("2026-03-01 14:00:00");
    for (const QString &d : test::testDialects()) {
        // Starts a row with the dialect already streamed, so the values that follow begin at the
        // djlsh column. Qt Test turns the plain character literals into QString as UTF-8, which
        // the Chinese messages need.
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(d), name) << d; };
        row("serial 0") << 0 << "9001" << dj << "" << true << false << "登记流水号不能为0." << "";
        row("serial 0, auto-increment") << 0 << "9001" << dj << "" << true << true << "" << "2026-03-02 14:00:00";
        row("serial in the register") << 5 << "9001" << dj << "" << true << false << "流水号已经存在，请重新点击确认按钮。" << "";
        row("serial of a guest who left") << 6 << "9001" << dj << "" << true << false << "流水号已经存在，请重新点击确认按钮。" << "";
        row("own serial when editing") << 5 << "9001" << dj << "" << false << false << "" << "2026-03-02 14:00:00";
        row("blank room") << 9 << "  " << dj << "" << true << false << "房间号不能为空." << "";
        // The padded room number must still match the stored 8101, and the message shows it
        // trimmed with one space in front, as it does for an unpadded number in
        // checkInPostThroughModule.
        row("room taken") << 9 << " 8101 " << dj << "" << true << false << " 8101 房间已经被出租，请重新选择房间。" << "";
        row("room of the edited row") << 5 << "8101" << dj << "" << false << false << "" << "2026-03-02 14:00:00";
        row("no check-in time") << 9 << "9001" << "" << "" << true << false << "请选择登记时间。" << "";
        row("leave date kept") << 9 << "9001" << dj << "2026-03-05 12:00:00" << true << false << "" << "2026-03-05 12:00:00";
    }
}

void tst_RoomBill::validateCheckIn()
{
    QFETCH(QString, dialect);
    QFETCH(int, djlsh);
    QFETCH(QString, room);
    QFETCH(QString, djTime);
    QFETCH(QString, leaveDate);
    QFETCH(bool, inserting);
    QFETCH(bool, autoInc);
    QFETCH(QString, message);
    QFETCH(QString, leaveAfter);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    insertCheckIn(5, QStringLiteral("8101"), "2026-03-01 10:00:00", 100);
    SqlFunc->ExecSql(QStringLiteral("insert into LvKeJieZhangJiLu (djlsh, RoomNum) values (6, '8102')"));
    // Not const, because ValidateCheckIn returns the message but also fills LeaveDate in the row
    // it is given; both results are checked.
    TCheckInCheck row{djlsh, room, VlDateTime::fromStoredText(djTime), VlDateTime::fromStoredText(leaveDate)};
    QCOMPARE(ValidateCheckIn(row, inserting, autoInc), message);
    QCOMPARE(row.LeaveDate, VlDateTime::fromStoredText(leaveAfter));
}

// Builds cut-down tables in the older layout, fills them and upgrades twice. The second run meets
// tables already converted, where StrRoomState no longer exists, and must neither fail nor change
// the converted values.
void tst_RoomBill::upgradeOldLayoutTwice()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // The syntax for a self-numbering key differs between the dialects; arg puts the right one
    // into each create statement.
    const QString id = db.isPostgres() ? QStringLiteral("serial primary key") : QStringLiteral("integer primary key");
    for (const QString &ddl :
         {QStringLiteral("create table FangJianSheZhi (Id %1, RoomNum varchar(50), StrRoomState varchar(20))"),
          QStringLiteral("create table YaJinJiLu (Id %1, djlsh int)"), QStringLiteral("create table QiTaShouFei (Id %1, djlsh int)"),
          QStringLiteral("create table RiBaoBiao (Id %1)"), QStringLiteral("create table AgreeReward (Id %1, djlsh int)"),
          QStringLiteral("create table RuZhuDengJi (Id %1, djlsh int, RoomNum varchar(50), DialRight int)"),
          QStringLiteral("create table LvKeJieZhangJiLu (Id %1, djlsh int, RoomNum varchar(50), DialRight int)")})
        SqlFunc->ExecSql(ddl.arg(id));
    // A stay barred before the right it had was kept.
    SqlFunc->ExecSql(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, DialRight) values (1, '8101', 3)"));
    // The position in the list is the expected RoomState number, so the order matters: 空 is 0 and
    // 待清洁 is 5. The last text is not a known state and must become 0.
    const QStringList states{QStringLiteral("空"),   QStringLiteral("散客"), QStringLiteral("团队"), QStringLiteral("维修"),
                             QStringLiteral("自用"), QStringLiteral("待清洁"), QStringLiteral("其他")};
    // Each state gets its own room, 8100 plus its position, so that the converted number can be
    // looked up by room afterwards.
    for (int i = 0; i < states.size(); ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into FangJianSheZhi (RoomNum, StrRoomState) values (:r, :s)"),
                         TvlSqlParams().add(QStringLiteral("r"), QString::number(8100 + i)).add(QStringLiteral("s"), states.at(i)));
    SqlFunc->ExecSql(QStringLiteral("insert into AgreeReward (djlsh) values (1)"));

    UpgradeHotelTables();
    UpgradeHotelTables();

    QVERIFY(!dmConnect->FieldExists(QStringLiteral("FangJianSheZhi"), QStringLiteral("StrRoomState")));
    const QList<std::pair<const char *, const char *>> added{
        {"YaJinJiLu", "StyleId"},       {"QiTaShouFei", "KindId"}, {"QiTaShouFei", "WareKind"}, {"QiTaShouFei", "WareId"},
        {"QiTaShouFei", "WareCode"},    {"RiBaoBiao", "yyDataSrcType"}, {"RiBaoBiao", "KindId"}, {"RiBaoBiao", "WareKind"},
        {"RiBaoBiao", "WareId"},        {"AgreeReward", "RewardStyle"}, {"RuZhuDengJi", "DialRightBeforeBar"},
        {"LvKeJieZhangJiLu", "DialRightBeforeBar"}};
    // The field name is passed as the failure message, so a failed run tells which column was not
    // added.
    for (const auto &[table, field] : added)
        QVERIFY2(dmConnect->FieldExists(QLatin1String(table), QLatin1String(field)), field);
    for (int i = 0; i < states.size(); ++i)
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select RoomState from FangJianSheZhi where RoomNum = :r"),
                                       TvlSqlParams().add(QStringLiteral("r"), QString::number(8100 + i))),
                 i < 6 ? i : 0);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select RewardStyle from AgreeReward")), 0);
    // The row was barred, with DialRight 3, before the earlier right was recorded, so the new
    // column must hold -1 and not a right that could be taken as real.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select DialRightBeforeBar from RuZhuDengJi")), -1);
}

// RoomToBarAfterCall computes the bill up to the given time and returns the room number once the
// deposit is used up, or an empty string while some of it is left.
void tst_RoomBill::roomToBar()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    insertCheckIn(1, QStringLiteral("8101"), "2026-03-01 14:00:00", 100);
    insertCheckIn(2, QStringLiteral("8102"), "2026-03-01 14:00:00", 100, 0, 0, false);
    SqlFunc->ExecSql(QStringLiteral("insert into YaJinJiLu (djlsh, YaJin) values (1, 150)"));
    // 14:00 to 13:00 the next day: one day, 100 of a deposit of 150.
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8101"), at("2026-03-02 11:00:00")), QString());
    QCOMPARE(readBack(QStringLiteral("8101")).LeftYaJin, 50.0);
    // Timed between the two checks, so that the second one sees it: 100 for the room plus 50 for
    // the call uses exactly the deposit of 150. Nothing left already bars the room; the balance
    // need not be negative.
    insertCall("gjhd", "8101", "2026-03-02 11:30:00", 50);
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8101"), at("2026-03-02 11:40:00")), QStringLiteral("8101"));
    QCOMPARE(readBack(QStringLiteral("8101")).LeftYaJin, 0.0);
    // Without deposit control, or without a check-in, nothing is computed.
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8102"), at("2026-03-09 11:00:00")), QString());
    // An empty checkout time shows that no bill was saved for the room without deposit control.
    QVERIFY(readBack(QStringLiteral("8102")).jzTime.isEmpty());
    QCOMPARE(RoomToBarAfterCall(QStringLiteral("8199"), at("2026-03-09 11:00:00")), QString());
}

// Runs the check-in rules through the module's own dataset, which shows that they are attached to
// Post and not just callable on their own.
void tst_RoomBill::checkInPostThroughModule()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    insertCheckIn(5, QStringLiteral("8101"), "2026-03-01 10:00:00", 100);
    // The constructor registers the object in the global dmtolm. The dataset is fetched from the
    // module by name, so the module has to stay alive until the dataset is closed.
    Tdmtolm module;
    QCOMPARE(dmtolm, &module);
    TDataSet *ds = module.FindDataSet(QStringLiteral("tbzhusudengji"));
    QVERIFY(module.FindDataSource(QStringLiteral("dszhusudengji")));
    ds->Open();
    ds->Append();
    ds->FieldByName(QStringLiteral("djlsh"))->SetValue(9);
    ds->FieldByName(QStringLiteral("RoomNum"))->SetValue(QStringLiteral("8101"));
    ds->FieldByName(QStringLiteral("djTime"))->SetValue(QStringLiteral("2026-03-02 09:00:00"));
    try {
        ds->Post();
        QFAIL("posted");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral(" 8101 房间已经被出租，请重新选择房间。"));
    }
    // A refused post keeps the dataset in insert mode with the typed values, so correcting the
    // room alone is enough for the second Post.
    QCOMPARE(ds->State(), TDataSetState::dsInsert);
    ds->FieldByName(QStringLiteral("RoomNum"))->SetValue(QStringLiteral("8102"));
    QVERIFY(ds->Post());
    TRoomOption rec = readBack(QStringLiteral("8102"));
    // No leave date was entered; the check made during Post filled in the check-in time plus one
    // day, and that value reached the table.
    QCOMPARE(rec.LeaveDate, at("2026-03-03 09:00:00"));
    ds->Close();
}

// Two threads insert 40 reservations each at the same time, each over its own connection, to show
// that no number is given out twice.
void tst_RoomBill::reservationNumbersFromTwoConnections()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createTables(db);
    constexpr int perThread = 40;
    // The workers only count failures here, and the comparison is made in the main thread after
    // both have ended. It must be atomic because both threads may raise it.
    std::atomic<int> failures{0};
    QList<QThread *> threads;
    for (int t = 0; t < 2; ++t) {
        // The loop variable t is captured by value, since it changes while the thread runs. The
        // counter is captured by reference and must outlive both threads. The exception is caught
        // inside because one leaving the thread function would end the program; it also stops that
        // thread's remaining inserts.
        threads << QThread::create([t, &failures] {
            try {
                for (int i = 0; i < perThread; ++i)
                    InsertReservation(db::ConnectionProvider::threadSqlFunc(),
                                      TvlSqlParams().add(QStringLiteral("JDDX"), QStringLiteral("接待%1-%2").arg(t).arg(i)));
            } catch (const std::exception &e) {
                qWarning("%s", e.what());
                ++failures;
            }
            // Has to run on the worker itself, and after the catch, so that the thread's
            // connections are closed whether or not an insert failed.
            db::ConnectionProvider::closeThreadConnections();
        });
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // Waits at most two minutes for each thread. It must succeed before the delete, because
        // destroying a running QThread aborts the program, and before the counts below, which need
        // all the rows.
        QVERIFY(thread->wait(120000));
        delete thread;
    }
    QCOMPARE(failures.load(), 0);
    // 80 different numbers with 80 as the highest mean that, counting from 1, no number was
    // repeated and none was skipped.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(distinct ydNumber) from YuDingInfo")), 2 * perThread);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select max(ydNumber) from YuDingInfo")), 2 * perThread);
}

QTEST_MAIN(tst_RoomBill)
#include "tst_roombill.moc"
