// The front-desk records of the guest-room module on both dialects, through the module the program
// creates and its data sets: sales members, option lists, rooms, reservations (numbers, checks,
// a number taken meanwhile, an edit of a row another operator removed), groups, guest fields and
// the room-state display settings.
#include "common/testdb.h"
#include "common/testenv.h"
#include "app/hotelservices.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "hotel/fangtaicolor.h"
#include "hotel/hotelrecords.h"
#include "hotel/reservations.h"
#include "hotel/roomrecords.h"
#include "ui/frmselfieldvalue.h"
#include "ui/programcomposition.h"

#include <QBuffer>
#include <QComboBox>
#include <QtTest>

using namespace wdorn;

namespace {

// The guest-room module as the start-up creates it, over a database with every table.
class Module {
public:
    // Creates the tables first, because the module's data sets open on them. The database must
    // already be open, and dmtolm and the data sets may be used only while this object lives.
    explicit Module(test::TestDatabase &db)
    {
        dmConnect->CreateMissingTables(db.databaseName());
        hotelServices().CreateGuestRoomModule();
    }
    // Each test declares its Module after the database, so this runs first even when a failed
    // QCOMPARE leaves the test early, and the module goes while db still exists.
    ~Module() { hotelServices().DestroyGuestRoomModule(); }
    // The name must be that of one of the module's data sets: the tests use the returned pointer
    // without checking it.
    TDataSet *set(const char *name) const { return dmtolm->FindDataSet(QLatin1String(name)); }
};

// Runs SQL directly, past the data sets and their checks. The tests use it to seed rows and to act
// as another station or operator while a data set is in the middle of an edit.
void exec(const QString &sql, const TvlSqlParams &params = TvlSqlParams())
{
    SqlFunc->ExecSql(sql, params);
}

// Asks the database itself, so a test sees what was really stored and not what a data set holds in
// its buffer.
int scalar(const QString &sql)
{
    return SqlFunc->GetScalarInt(sql);
}

// Posts ds: "" when posted, else the refusal's message (and its focus field in focus).
QString post(TDataSet *ds, QString *focus = nullptr)
{
    // Handlers are tried in order, so the one for ERecordCheck stands first: only there can the
    // name of the refused field be read.
    try {
        // A Post that returns false without throwing gives a text that no test expects, so it
        // cannot be mistaken for success.
        if (!ds->Post())
            return QStringLiteral("<not posted>");
        return QString();
    } catch (const ERecordCheck &e) {
        // Written only for a record check. On success or on another failure the caller's string
        // keeps its value, which is why callers pass an empty one and compare it with "".
        if (focus)
            *focus = e.FieldName();
        return e.message();
    } catch (const std::exception &e) {
        // Other failures end here as text too, so a test can compare or inspect them instead of
        // being ended by the exception.
        return ExceptionMessage(e);
    }
}

void setField(TDataSet *ds, const char *field, const QVariant &value)
{
    ds->FieldByName(QLatin1String(field))->SetValue(value);
}

// Registers a guest in a room. The team value decides how the room counts in rooms(): 0 is a
// single guest, 7 a team member, and -1 is taken for neither.
void insertCheckIn(int djlsh, const QString &room, int team)
{
    exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, djTime, Tuandui_id, LvKeName) "
                        "values (:n, :room, '2026-03-01 10:00:00', :team, 'g')"),
         TvlSqlParams().add(QStringLiteral("n"), djlsh).add(QStringLiteral("room"), room).add(QStringLiteral("team"), team));
}

// Stores a reservation under a chosen number, past the numbering that Post does. strMemo stays
// null, which reservationEditToTakenNumber relies on when it counts the rows with a memo.
void insertReservation(int number, const QString &jddx)
{
    exec(QStringLiteral("insert into YuDingInfo (ydNumber, JDDX, jzDanWei, jzStyle, ArrivedDate, LeaveDate) "
                        "values (:n, :j, 'u', '现金', '2026-04-01 14:00:00', '2026-04-02 12:00:00')"),
         TvlSqlParams().add(QStringLiteral("n"), number).add(QStringLiteral("j"), jddx));
}

// A new reservation row filled as the reservation screen does.
void fillReservation(TDataSet *ds, const QString &jddx, const QString &payer, double prePay, const QString &style,
                     bool dates = true)
{
    // ydNumber is deliberately not among the fields set here: a new reservation gets its number
    // while it is posted.
    setField(ds, "JDDX", jddx);
    setField(ds, "jzDanWei", payer);
    setField(ds, "jzStyle", QStringLiteral("现金"));
    // With dates false both fields stay null, which is the case the check on the arrival time
    // needs.
    if (dates) {
        setField(ds, "ArrivedDate", QStringLiteral("2026-04-01 14:00:00"));
        setField(ds, "LeaveDate", QStringLiteral("2026-04-03 12:00:00"));
    }
    setField(ds, "PrePay", prePay);
    setField(ds, "PrePayStyle", style);
}

// Adds the case once for each dialect and puts the dialect in the first column. The callback must
// then stream the other columns in their declared order and exact types, for example 0.0 and not 0
// for a double; plain literals become QString.
void addRows(const char *name, const std::function<void(QTestData &)> &values)
{
    for (const QString &d : test::testDialects()) {
        // The dialect is part of the tag, so a failure names the database it happened on and the
        // rows of one case stay distinct.
        QTestData &row = QTest::newRow(qPrintable(d + QStringLiteral(": ") + QString::fromUtf8(name))) << d;
        values(row);
    }
}

} // namespace

// QtTest calls each _data slot first and then its test once per row. Every run opens its database
// and creates its module anew, so rows do not depend on each other; only the two members below are
// shared by all runs.
class tst_RoomRecords : public QObject {
    Q_OBJECT
private slots:
    void salesMembers_data();
    void salesMembers();
    // Tests without cases of their own need just the dialect column, which QFETCH reads by name.
    void salesMemberClosedWithDuplicate_data() { test::addDialectRows(); }
    void salesMemberClosedWithDuplicate();
    void commonOption_data() { test::addDialectRows(); }
    void commonOption();
    void rooms_data();
    void rooms();
    void roomDefaultsAndTexts_data() { test::addDialectRows(); }
    void roomDefaultsAndTexts();
    void reservations_data();
    void reservations();
    void reservationNumbers_data() { test::addDialectRows(); }
    void reservationNumbers();
    void reservationNumberTakenMeanwhile_data() { test::addDialectRows(); }
    void reservationNumberTakenMeanwhile();
    void reservationEditOfRemovedRow_data() { test::addDialectRows(); }
    void reservationEditOfRemovedRow();
    void reservationEditToTakenNumber_data() { test::addDialectRows(); }
    void reservationEditToTakenNumber();
    void reservedRooms_data() { test::addDialectRows(); }
    void reservedRooms();
    void groups_data();
    void groups();
    void guestInfo_data() { test::addDialectRows(); }
    void guestInfo();
    void roomColors_data();
    void roomColors();

private:
    test::RecordingMessageBoxes m_boxes;  // before the composition: it keeps these
    // Members are destroyed in reverse order, so the composition goes before the message boxes it
    // keeps.
    ProgramComposition m_program;
};

// The expected column holds the exact text returned by post(), and an empty text means that the
// row is saved.
void tst_RoomRecords::salesMembers_data()
{
    // The dialect column must be declared first, since addRows streams it before the values of the
    // case.
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("edited");  // empty: a new row
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString exists = QStringLiteral("销售员 %1 已经存在.");
    addRows("new", [](QTestData &r) { r << "" << "王五" << ""; });
    // A name made only of blanks counts as empty.
    addRows("new, empty", [](QTestData &r) { r << "" << "  " << "销售员不能为空."; });
    addRows("new, taken", [&](QTestData &r) { r << "" << "张三" << exists.arg(QStringLiteral("张三")); });
    // Names are compared without regard to case on both dialects: "LI" meets the stored "li". The
    // message quotes the name as typed, not as stored.
    addRows("new, taken in other case", [&](QTestData &r) { r << "" << "LI" << exists.arg(QStringLiteral("LI")); });
    // The edited row must not count as its own duplicate. The next case needs this as well,
    // because "Li" equals its own old name "li" when case is ignored.
    addRows("renamed to itself", [](QTestData &r) { r << "张三" << "张三" << ""; });
    addRows("renamed in case only", [](QTestData &r) { r << "li" << "Li" << ""; });
    addRows("renamed to another", [&](QTestData &r) { r << "张三" << "li" << exists.arg(QStringLiteral("li")); });
    addRows("renamed to a free name", [](QTestData &r) { r << "张三" << "赵六" << ""; });
}

void tst_RoomRecords::salesMembers()
{
    QFETCH(QString, dialect);
    QFETCH(QString, edited);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    // These two rows are what the cases collide with; the count at the end starts from them.
    exec(QStringLiteral("insert into SalesMember (SalesMan, Department) values ('张三', 'A'), ('li', 'B')"));
    TDataSet *ds = m.set("tbSalesMember");
    ds->Open();
    QCOMPARE(ds->FieldByName(QStringLiteral("SalesMan"))->DisplayLabel(), QStringLiteral("销售员"));
    QVERIFY(!ds->FieldByName(QStringLiteral("Id"))->Visible());
    if (edited.isEmpty()) {
        ds->Append();
    } else {
        // Locate must succeed before Edit, or the test would change whichever row happens to be
        // current.
        QVERIFY(ds->Locate(QStringLiteral("SalesMan"), edited));
        ds->Edit();
    }
    setField(ds, "SalesMan", name);
    QCOMPARE(post(ds), expected);
    if (expected.isEmpty()) {
        // Read again on the same member.
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        // The data set must still stand on the saved member, also when the new name sorts
        // elsewhere than the old one.
        QCOMPARE(ds->FieldByName(QStringLiteral("SalesMan"))->AsString(), name);
    } else {
        // A refused row stays pending so that the operator can correct it. It has to be cancelled
        // here, because closing this data set would post it again.
        QVERIFY(ds->State() != TDataSetState::dsBrowse);
        ds->Cancel();
    }
    // Only an accepted new row adds to the two seeded ones; an accepted rename keeps the count at
    // 2, and so does every refusal.
    QCOMPARE(scalar(QStringLiteral("select count(*) from SalesMember")), edited.isEmpty() && expected.isEmpty() ? 3 : 2);
}

// Closing with a pending row saves it when it is valid. When it is refused, the message is shown
// in a box, the row is dropped and the data set closes all the same.
void tst_RoomRecords::salesMemberClosedWithDuplicate()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    exec(QStringLiteral("insert into SalesMember (SalesMan) values ('张三')"));
    // PostOrCancel answers false for a null pointer and for a closed data set, and true for an
    // open one with nothing pending.
    QVERIFY(!PostOrCancel(nullptr));
    TDataSet *ds = m.set("tbSalesMember");
    QVERIFY(!PostOrCancel(ds));
    ds->Open();
    QVERIFY(PostOrCancel(ds));
    ds->Append();
    setField(ds, "SalesMan", QStringLiteral("张三"));
    // Boxes recorded earlier are dropped, so the count of 1 below belongs to this Close alone.
    m_boxes.clear();
    ds->Close();
    QCOMPARE(m_boxes.count(), 1);
    QCOMPARE(m_boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(m_boxes.last().icon, MessageBoxes::Warning);
    QCOMPARE(m_boxes.last().text, QStringLiteral("销售员 张三 已经存在."));
    QVERIFY(!ds->Active());
    QCOMPARE(scalar(QStringLiteral("select count(*) from SalesMember")), 1);
    // A valid pending row is saved on closing.
    ds->Open();
    ds->Append();
    setField(ds, "SalesMan", QStringLiteral("王五"));
    ds->Close();
    QCOMPARE(scalar(QStringLiteral("select count(*) from SalesMember")), 2);
}

void tst_RoomRecords::commonOption()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    // Whatever the table holds after its creation is removed, so the first record is built with no
    // row to read.
    exec(QStringLiteral("delete from CommonOption"));
    // The record reads the table when it is constructed and does not follow later changes. That is
    // why a second one is built after the insert below.
    TCommonOption empty;
    for (const QString &list : {empty.Kefangdengji, empty.Lvkejibie, empty.Zhengjianmingcheng, empty.Rujingdidian,
                                empty.Wenhuachengdu, empty.jzDanWei, empty.Qianzhengzhonglei, empty.LvkeNotice,
                                empty.Nation, empty.Occupation, empty.ObjectStay})
        QVERIFY(list.isEmpty());
    exec(QStringLiteral("insert into CommonOption (Kefangdengji, jzDanWei, ObjectStay) values (:a, :b, :c)"),
         TvlSqlParams()
             .add(QStringLiteral("a"), QStringLiteral("标准间\r\n套房\r\n"))
             .add(QStringLiteral("b"), QStringLiteral("甲公司"))
             .add(QStringLiteral("c"), QVariant()));
    TCommonOption options;
    // The list is stored as one text with a line break after each entry. The break after the last
    // entry must not yield an empty third one.
    QCOMPARE(TCommonOption::Lines(options.Kefangdengji), (QStringList{QStringLiteral("标准间"), QStringLiteral("套房")}));
    QCOMPARE(TCommonOption::Lines(options.jzDanWei), QStringList{QStringLiteral("甲公司")});
    // A null column reads as an empty text, the same as a missing row.
    QVERIFY(options.ObjectStay.isEmpty());
    // The field-value picker of a room's grade offers the room grades.
    TDataSet *rooms = m.set("tbfangjianshezhi");
    rooms->Open();
    // The picker takes its choices from the option list that belongs to the field, so it must
    // offer the same two grades, in the same order, as Lines() gave above.
    TfrmSelFieldValue picker(nullptr, rooms->FieldByName(QStringLiteral("kfDengJi")),
                             dmtolm->FindDataSource(QStringLiteral("dsfangjianshezhi")));
    QStringList offered;
    for (int i = 0; i < picker.DBComboBox->count(); ++i)
        offered << picker.DBComboBox->itemText(i);
    QCOMPARE(offered, (QStringList{QStringLiteral("标准间"), QStringLiteral("套房")}));
}

// The state numbers 0, 1, 2, 3 and 5 appear in the messages as 空, 散客, 团队, 维修 and 待清洁. The focus
// column is filled only where one field is at fault; refusals caused by the guests in the room
// name no field.
void tst_RoomRecords::rooms_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("edited");  // empty: a new row
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("focus");
    // %1 is the room and %2 the name of the wanted state. The texts are compared exactly, so the
    // blank that ends the team message belongs to it.
    const QString noGuest = QStringLiteral("%1 房间尚未安排旅客，不能设置为 \"%2\" 房。");
    const QString single = QStringLiteral("%1 房间为在住散客，不能设置为 \"%2\" 房。");
    const QString team = QStringLiteral("%1 房间为在住团队，不能设置为 \"%2\" 房。 ");
    addRows("new room", [](QTestData &r) { r << "" << "9001" << "标准间" << 0 << "" << ""; });
    addRows("new, empty number", [](QTestData &r) { r << "" << " " << "标准间" << 0 << "房间号不能为空值。" << "RoomNum"; });
    // The number is trimmed before the check: "8101 " collides with 8101, and the message quotes
    // it without the blank.
    addRows("new, taken number", [](QTestData &r) { r << "" << "8101 " << "标准间" << 0 << "房间号 8101 已经存在。" << "RoomNum"; });
    addRows("renamed to itself", [](QTestData &r) { r << "8101" << "8101" << "标准间" << 0 << "" << ""; });
    addRows("renamed to another", [](QTestData &r) { r << "8101" << "8105" << "标准间" << 0 << "房间号 8105 已经存在。" << "RoomNum"; });
    addRows("empty grade", [](QTestData &r) { r << "8101" << "8101" << "  " << 0 << "客房等级不能为空值。" << "kfDengJi"; });
    // Only the states listed in the message are accepted; 7 lies beyond them and is refused before
    // any question of guests arises.
    addRows("state 7", [](QTestData &r) {
        r << "8101" << "8101" << "标准间" << 7 << "房态只能选为: 空、散客、团队、维修、自用、待清洁" << "RoomState";
    });
    addRows("empty room to repair", [](QTestData &r) { r << "8101" << "8101" << "标准间" << 3 << "" << ""; });
    addRows("empty room to single", [&](QTestData &r) { r << "8101" << "8101" << "标准间" << 1 << noGuest.arg(QStringLiteral("8101"), QStringLiteral("散客")) << ""; });
    addRows("empty room to team", [&](QTestData &r) { r << "8101" << "8101" << "标准间" << 2 << noGuest.arg(QStringLiteral("8101"), QStringLiteral("团队")) << ""; });
    // Keeping state 1 is allowed because a single guest is registered there, although the stored
    // state is 0. For an occupied room the check goes by the check-in rows, not by the old
    // RoomState.
    addRows("single guest stays single", [](QTestData &r) { r << "8102" << "8102" << "标准间" << 1 << "" << ""; });
    addRows("single guest to cleaning", [&](QTestData &r) { r << "8102" << "8102" << "标准间" << 5 << single.arg(QStringLiteral("8102"), QStringLiteral("待清洁")) << ""; });
    addRows("single guest to team", [&](QTestData &r) { r << "8102" << "8102" << "标准间" << 2 << single.arg(QStringLiteral("8102"), QStringLiteral("团队")) << ""; });
    addRows("team stays team", [](QTestData &r) { r << "8103" << "8103" << "标准间" << 2 << "" << ""; });
    addRows("team to empty", [&](QTestData &r) { r << "8103" << "8103" << "标准间" << 0 << team.arg(QStringLiteral("8103"), QStringLiteral("空")) << ""; });
    // A team number of -1 makes the room neither single nor team, so no occupancy rule holds it
    // and state 4 is stored.
    addRows("negative team passes", [](QTestData &r) { r << "8104" << "8104" << "标准间" << 4 << "" << ""; });
}

void tst_RoomRecords::rooms()
{
    QFETCH(QString, dialect);
    QFETCH(QString, edited);
    QFETCH(QString, room);
    QFETCH(QString, grade);
    QFETCH(int, state);
    QFETCH(QString, expected);
    QFETCH(QString, focus);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    // All rooms start with state 0, so any difference between them comes from the check-ins
    // inserted next. 8101 and 8105 stay without guests.
    for (const char *r : {"8101", "8102", "8103", "8104", "8105"})
        exec(QStringLiteral("insert into FangJianSheZhi (RoomNum, RoomState) values ('%1', 0)").arg(QLatin1String(r)));
    insertCheckIn(1, QStringLiteral("8102"), 0);
    insertCheckIn(2, QStringLiteral("8103"), 7);
    insertCheckIn(3, QStringLiteral("8104"), -1);
    TDataSet *ds = m.set("tbfangjianshezhi");
    ds->Open();
    if (edited.isEmpty()) {
        ds->Append();
    } else {
        QVERIFY(ds->Locate(QStringLiteral("RoomNum"), edited));
        ds->Edit();
    }
    setField(ds, "RoomNum", room);
    setField(ds, "kfDengJi", grade);
    setField(ds, "RoomState", state);
    QString focused;
    QCOMPARE(post(ds, &focused), expected);
    QCOMPARE(focused, focus);
    // Accepted and refused rows differ in state as well: only an accepted one returns the data set
    // to browsing.
    QCOMPARE(ds->State() == TDataSetState::dsBrowse, expected.isEmpty());
    // The stored number is the trimmed one, so the lookup trims too. The state is read from the
    // table to prove that it was written.
    if (expected.isEmpty())
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select RoomState from FangJianSheZhi where RoomNum = :r"),
                                       TvlSqlParams().add(QStringLiteral("r"), room.trimmed())),
                 state);
}

void tst_RoomRecords::roomDefaultsAndTexts()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    TDataSet *ds = m.set("tbfangjianshezhi");
    ds->Open();
    QCOMPARE(ds->FieldByName(QStringLiteral("sdHour"))->TitleGroup(), QStringLiteral("钟点房价设置"));
    QCOMPARE(ds->FieldByName(QStringLiteral("sdHour"))->TitleText(), QStringLiteral("首段时长（小时）"));
    TField *state = ds->FieldByName(QStringLiteral("RoomState"));
    // Without a row the text must be empty, not 空, which is the text of state 0.
    QCOMPARE(state->DisplayText(), QString());  // no rows
    // Append fills the new row with the defaults compared below, before anything is typed.
    ds->Append();
    QCOMPARE(ds->FieldByName(QStringLiteral("kfDengJi"))->AsString(), QStringLiteral("标准间"));
    QCOMPARE(int(ds->FieldByName(QStringLiteral("BedCnt"))->AsInteger()), 2);
    QCOMPARE(int(ds->FieldByName(QStringLiteral("HourLimit"))->AsInteger()), 5);
    QCOMPARE(int(ds->FieldByName(QStringLiteral("sdHour"))->AsInteger()), 3);
    QCOMPARE(ds->FieldByName(QStringLiteral("sdPrice"))->AsFloat(), 50.0);
    QCOMPARE(ds->FieldByName(QStringLiteral("PricePerHour"))->AsFloat(), 15.0);
    QCOMPARE(int(state->AsInteger()), 0);
    // Only the number and the state are set; the default grade is enough to pass the check that
    // refuses an empty grade.
    setField(ds, "RoomNum", QStringLiteral("9001"));
    setField(ds, "RoomState", 3);
    QCOMPARE(post(ds), QString());
    // The field stores the number 3 and derives the shown text from it.
    QCOMPARE(state->DisplayText(), QStringLiteral("维修"));
    ds->Edit();
    state->SetText(QStringLiteral("空"));  // typing does not change the state
    QCOMPARE(int(state->AsInteger()), 3);
    ds->Cancel();
}

// Each refused case breaks one rule and keeps the other fields valid, so its message can come only
// from that rule.
void tst_RoomRecords::reservations_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("jddx");
    QTest::addColumn<QString>("payer");
    QTest::addColumn<double>("prePay");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dates");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("focus");
    const QString reserved = QStringLiteral("名称 ‘散客 ’由酒店管理系统保留使用，请在名称上稍作区分。");
    // A payment style is asked for only with an advance: this row has neither and is saved, while
    // an advance of 100 with a blank style is refused further down.
    addRows("group, no advance", [](QTestData &r) { r << "甲旅行团" << "甲公司" << 0.0 << "" << true << "" << ""; });
    addRows("advance with style", [](QTestData &r) { r << "甲旅行团" << "甲公司" << 100.0 << "现金" << true << "" << ""; });
    addRows("no party", [](QTestData &r) { r << " " << "甲公司" << 0.0 << "" << true << "请输入接待对象." << ""; });
    addRows("reserved name", [&](QTestData &r) { r << "散客" << "甲公司" << 0.0 << "" << true << reserved << ""; });
    addRows("no payer", [](QTestData &r) { r << "甲旅行团" << "" << 0.0 << "" << true << "请输入结帐单位（由谁付款）。" << "jzDanWei"; });
    // Both dates are missing here, and the arrival is the one reported.
    addRows("no dates", [](QTestData &r) { r << "甲旅行团" << "甲公司" << 0.0 << "" << false << "请选择预计抵达时间。 " << "ArrivedDate"; });
    addRows("negative advance", [](QTestData &r) { r << "甲旅行团" << "甲公司" << -1.0 << "现金" << true << "预付金额不能小于 0 " << "PrePay"; });
    addRows("advance without style", [](QTestData &r) { r << "甲旅行团" << "甲公司" << 100.0 << " " << true << "请指定预定付款方式." << "PrePayStyle"; });
}

void tst_RoomRecords::reservations()
{
    QFETCH(QString, dialect);
    QFETCH(QString, jddx);
    QFETCH(QString, payer);
    QFETCH(double, prePay);
    QFETCH(QString, style);
    QFETCH(bool, dates);
    QFETCH(QString, expected);
    QFETCH(QString, focus);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    TDataSet *ds = m.set("adoYuDingInfo");
    ds->Open();
    QCOMPARE(ds->FieldByName(QStringLiteral("lxEmail"))->DisplayLabel(), QStringLiteral("联系Emial"));
    ds->Append();
    fillReservation(ds, jddx, payer, prePay, style, dates);
    QString focused;
    QCOMPARE(post(ds, &focused), expected);
    QCOMPARE(focused, focus);
    QCOMPARE(scalar(QStringLiteral("select count(*) from YuDingInfo")), expected.isEmpty() ? 1 : 0);
    if (expected.isEmpty()) {
        // The first reservation in an empty table gets number 1, though the test never sets
        // ydNumber.
        QCOMPARE(scalar(QStringLiteral("select ydNumber from YuDingInfo")), 1);
        // The booking time is filled in by posting as well; fillReservation does not set it.
        QCOMPARE(scalar(QStringLiteral("select count(*) from YuDingInfo where ydTime is not null")), 1);
    }
}

// The next number is the highest one in use plus one, and gaps are not filled: with 1, 2 and 7
// stored the new reservation gets 8, not 3. An empty table gives 1.
void tst_RoomRecords::reservationNumbers()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    QCOMPARE(NextReservationNumber(*SqlFunc), 1);
    for (int n : {1, 2, 7})
        insertReservation(n, QStringLiteral("r%1").arg(n));
    TDataSet *ds = m.set("adoYuDingInfo");
    ds->Open();
    ds->Append();
    fillReservation(ds, QStringLiteral("乙会议"), QStringLiteral("乙公司"), 0, QString());
    QCOMPARE(post(ds), QString());
    QCOMPARE(int(ds->FieldByName(QStringLiteral("ydNumber"))->AsInteger()), 8);
}

// Post must number the row again by itself when its number is taken. Here 1 exists, the first try
// takes 2 and the second 3, both are stolen before the insert, and the third try succeeds with 4.
void tst_RoomRecords::reservationNumberTakenMeanwhile()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    insertReservation(1, QStringLiteral("r1"));
    TDataSet *ds = m.set("adoYuDingInfo");
    // Another station saves its reservation between this one's numbering and its insert, twice.
    const TDataSet::Handler check = ds->BeforePost;
    // Limits the thefts to two; without the limit every new try would lose its number again.
    int stolen = 0;
    ds->BeforePost = [&](TDataSet &s) {
        // The module's own handler must run first, because it assigns the number that is read and
        // stolen just below.
        check(s);
        if (stolen < 2) {
            ++stolen;
            insertReservation(int(s.FieldByName(QStringLiteral("ydNumber"))->AsInteger()), QStringLiteral("other"));
        }
    };
    ds->Open();
    ds->Append();
    fillReservation(ds, QStringLiteral("丙团"), QStringLiteral("丙公司"), 0, QString());
    QVERIFY(ds->Post());
    QCOMPARE(stolen, 2);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select ydNumber from YuDingInfo where JDDX = :j"),
                                   TvlSqlParams().add(QStringLiteral("j"), QStringLiteral("丙团"))),
             4);
    // The seeded row, the two stolen numbers and the own reservation make 4, so no failed try left
    // a row behind.
    QCOMPARE(scalar(QStringLiteral("select count(*) from YuDingInfo")), 4);
    // The handler refers to locals that are destroyed before the module is, so the original one is
    // put back while they still exist.
    ds->BeforePost = check;
}

void tst_RoomRecords::reservationEditOfRemovedRow()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    insertReservation(1, QStringLiteral("张三"));
    insertReservation(2, QStringLiteral("李四"));
    TDataSet *ds = m.set("adoYuDingInfo");
    ds->Open();
    // An edit of a row another operator only changed is applied.
    QVERIFY(ds->Locate(QStringLiteral("ydNumber"), 2));
    ds->Edit();
    setField(ds, "strMemo", QStringLiteral("晚到"));
    // Changes a column other than the edited one after the edit has begun; such a change must not
    // make the save fail.
    exec(QStringLiteral("update YuDingInfo set lxRen = 'x' where ydNumber = 2"));
    QCOMPARE(post(ds), QString());
    // An edit of a row another operator removed is refused and dropped.
    QVERIFY(ds->Locate(QStringLiteral("ydNumber"), 1));
    ds->Edit();
    setField(ds, "strMemo", QStringLiteral("改期"));
    exec(QStringLiteral("delete from YuDingInfo where ydNumber = 1"));
    // The row vanishes between Edit and Post, so the update finds nothing to change. The message
    // then has a first part, a blank line and the explanation naming the party of the lost row.
    const QString message = post(ds);
    QVERIFY2(message.endsWith(QStringLiteral("\r\n\r\n预定对象\"张三\"已经不存在,可能已经被其他操作员转为在住对象，"
                                             "或者已经被取消.")),
             qPrintable(message));
    // Makes sure that there really is text in front of the blank line.
    QVERIFY(!message.startsWith(QStringLiteral("\r\n")));
    // The edit is dropped, since there is no row left to save it to, and the data set no longer
    // lists the removed reservation.
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(ds->RecordCount(), 1);
    QCOMPARE(scalar(QStringLiteral("select count(*) from YuDingInfo")), 1);
    // The memo saved by the first edit must have survived the refused second one.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YuDingInfo where strMemo = :m"),
                                   TvlSqlParams().add(QStringLiteral("m"), QStringLiteral("晚到"))),
             1);
}

// Taking another number applies only to new reservations. An edit that sets a number already in
// use is refused, not renumbered.
void tst_RoomRecords::reservationEditToTakenNumber()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    insertReservation(1, QStringLiteral("张三"));
    insertReservation(2, QStringLiteral("李四"));
    TDataSet *ds = m.set("adoYuDingInfo");
    ds->Open();
    QVERIFY(ds->Locate(QStringLiteral("ydNumber"), 1));
    ds->Edit();
    setField(ds, "ydNumber", 2);
    setField(ds, "strMemo", QStringLiteral("改号"));
    // Only the presence of a message is checked, not its wording.
    QVERIFY(!post(ds).isEmpty());
    // The other reservation is untouched and the edit stays for the operator to mend.
    QCOMPARE(ds->State(), TDataSetState::dsEdit);
    // Both seeded rows have a null memo, so any row found here would mean that the refused edit
    // had reached the table.
    QCOMPARE(scalar(QStringLiteral("select count(*) from YuDingInfo where strMemo is not null")), 0);
    ds->Cancel();
}

void tst_RoomRecords::reservedRooms()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    insertReservation(3, QStringLiteral("丁团"));
    // One room for each value of BookStyle, with two rooms sharing a grade so that the summary has
    // something to count.
    const std::tuple<const char *, const char *, int> reserved[] = {
        {"8101", "标准间", 2}, {"8102", "套房", 1}, {"8103", "标准间", 0}};
    for (const auto &[room, grade, style] : reserved)
        exec(QStringLiteral("insert into YuDingRoom (ydNumber, RoomNum, kfDengJi, BookStyle) values (3, :r, :g, :s)"),
             TvlSqlParams()
                 .add(QStringLiteral("r"), QString::fromLatin1(room))
                 .add(QStringLiteral("g"), QString::fromUtf8(grade))
                 .add(QStringLiteral("s"), style));
    // This room belongs to number 4. If the summary did not filter by reservation, 标准间 would count
    // 3 instead of 2.
    exec(QStringLiteral("insert into YuDingRoom (ydNumber, RoomNum, kfDengJi) values (4, '9', '标准间')"));
    // One entry per grade; the grades come in the database's own order.
    const auto sortedEntries = [](const QString &summary) {
        // Every entry ends in a semicolon, as in "标准间(2);套房(1);", so the empty piece after the
        // last one is skipped before sorting.
        QStringList entries = summary.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        entries.sort();
        // A summary without the final semicolon is returned whole, as a single entry, so that it
        // fails the comparison instead of passing unnoticed.
        return summary.endsWith(QLatin1Char(';')) ? entries : QStringList{summary};
    };
    // Must be written in sorted order, in which 套 comes before 标.
    const QStringList expected{QStringLiteral("套房(1)"), QStringLiteral("标准间(2)")};
    QCOMPARE(sortedEntries(ReservedRoomSummary(3)), expected);
    QCOMPARE(ReservedRoomSummary(5), QString());
    TDataSet *info = m.set("adoYuDingInfo");
    info->Open();
    TYuDingInfo rec;
    // The table has one reservation, so the row that is current after Open is number 3. Loading it
    // also fills zsStandard with the room summary.
    rec.LoadFromDataSet(info);
    QCOMPARE(rec.ydNumber, 3);
    QCOMPARE(sortedEntries(rec.zsStandard), expected);
    TDataSet *rooms = m.set("tbYuDingRoom");
    // The query is limited by this parameter, which has to be set before Open; the three rooms of
    // number 3 come back and that of number 4 does not.
    rooms->Params().Clear();
    rooms->Params().add(QStringLiteral("ydNumber"), 3);
    rooms->Open();
    QCOMPARE(rooms->RecordCount(), 3);
    QVERIFY(!rooms->FieldByName(QStringLiteral("ydNumber"))->Visible());
    QCOMPARE(rooms->FieldByName(QStringLiteral("BookStyle"))->TitleGroup(), QStringLiteral("预定信息"));
    QStringList marks;
    for (rooms->First(); !rooms->Eof(); rooms->Next())
        marks << rooms->FieldByName(QStringLiteral("BookStyle"))->DisplayText();
    // The marks follow the order of the rooms: BookStyle 2 shows √, 1 shows ×, and 0 shows
    // nothing.
    QCOMPARE(marks, (QStringList{QStringLiteral("√"), QStringLiteral("×"), QString()}));
    // The record written back to a row changes nothing of it.
    info->Edit();
    // Saving only fills the fields of a row already in edit; it is the Post below that stores
    // them.
    QVERIFY(rec.SaveToDataSet(info));
    QCOMPARE(post(info), QString());
    TYuDingInfo again;
    again.LoadFromDataSet(info);
    QCOMPARE(again.JDDX, rec.JDDX);
    QCOMPARE(again.jzStyle, rec.jzStyle);
    // Without a data set, saving reports false instead of failing.
    QVERIFY(!TYuDingInfo().SaveToDataSet(nullptr));
}

// The seeded groups are 10 and 11, and 20 is a settled one. A number is taken if either table has
// it.
void tst_RoomRecords::groups_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("edited");  // 0: a new row
    QTest::addColumn<int>("team");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString exists = QStringLiteral("接待对象 %1 已经存在，如果确有相同名称的多个团队入住，"
                                          "请在名称上稍作区分，比如加入团队负责人或领队的名字等便于随队旅客识别的名称。 ");
    addRows("new group", [](QTestData &r) { r << 0 << 30 << "新团" << ""; });
    addRows("new, no number", [](QTestData &r) { r << 0 << 0 << "新团" << "团队编号没有被赋值."; });
    addRows("new, registered number", [](QTestData &r) { r << 0 << 10 << "新团" << "团队编号已经存在，请再确认一次。"; });
    addRows("new, settled number", [](QTestData &r) { r << 0 << 20 << "新团" << "团队编号已经存在，请再确认一次。"; });
    addRows("new, no name", [](QTestData &r) { r << 0 << 30 << " " << "接待对象的名称没有被赋值."; });
    addRows("new, reserved name", [](QTestData &r) {
        r << 0 << 30 << "散客" << "名称 \"散客\" 由酒店管理系统保留使用, 请在名称上稍作区分。";
    });
    addRows("new, registered name", [&](QTestData &r) { r << 0 << 30 << "甲团" << exists.arg(QStringLiteral("甲团")); });
    addRows("renamed to itself", [](QTestData &r) { r << 10 << 10 << "甲团" << ""; });
    // The stored name is " 乙团 " with blanks around it; they are ignored in the comparison, so the
    // typed name still counts as taken.
    addRows("renamed to a name stored with blanks", [&](QTestData &r) { r << 10 << 10 << "乙团" << exists.arg(QStringLiteral("乙团")); });
    // On an edit, moving to the number of another registered group is refused, while moving to a
    // free one, as in the next case, is accepted.
    addRows("number changed to a registered one", [](QTestData &r) { r << 10 << 11 << "甲团" << "团队编号不允许被修改."; });
    addRows("number changed to a free one", [](QTestData &r) { r << 10 << 12 << "甲团" << ""; });
}

void tst_RoomRecords::groups()
{
    QFETCH(QString, dialect);
    QFETCH(int, edited);
    QFETCH(int, team);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    exec(QStringLiteral("insert into TuanDuiHuiYiDengJi (Tuandui_id, JDDX, AgreeReward) values "
                        "(10, '甲团', 0), (11, ' 乙团 ', 0)"));
    // The settled group sits in another table, which is why the final count does not include it.
    exec(QStringLiteral("insert into TuanDuiHuiYiJieZhangJiLu (Tuandui_id, JDDX) values (20, '旧团')"));
    TDataSet *ds = m.set("tbtuanduihuiyidengji");
    ds->Open();
    QCOMPARE(ds->FieldByName(QStringLiteral("jzFuZeRen"))->DisplayLabel(), QStringLiteral("团队负责人或结帐人"));
    QCOMPARE(ds->FieldByName(QStringLiteral("JDDX"))->DisplayWidth(), 15);
    QVERIFY(!ds->FieldByName(QStringLiteral("AgreeReward"))->Visible());
    if (edited == 0) {
        ds->Append();
    } else {
        QVERIFY(ds->Locate(QStringLiteral("Tuandui_id"), edited));
        ds->Edit();
    }
    setField(ds, "Tuandui_id", team);
    setField(ds, "JDDX", name);
    QCOMPARE(post(ds), expected);
    if (!expected.isEmpty())
        ds->Cancel();
    QCOMPARE(scalar(QStringLiteral("select count(*) from TuanDuiHuiYiDengJi")), edited == 0 && expected.isEmpty() ? 3 : 2);
}

void tst_RoomRecords::guestInfo()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    // The values are chosen for the checks below: a name with blanks around it to be trimmed, kind
    // 2 to be shown as text, and age 0 to be shown as nothing.
    exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, djTime, LvKeName, GuestKind, Nation, Age, zjDept) "
                        "values (4, '8101', '2026-03-01 10:00:00', ' 王五 ', 2, '汉', 0, '公安局')"));
    TDataSet *ds = m.set("tbzhusudengji");
    ds->Open();
    // Guests in the house have no checkout time to show (the row keeps the time of its last bill);
    // the register of guests who left shows theirs.
    QVERIFY(!ds->FieldByName(QStringLiteral("jzTime"))->Visible());
    QVERIFY(ds->FieldByName(QStringLiteral("djTime"))->Visible());
    m.set("tblvkejiezhangjilu")->Open();
    QVERIFY(m.set("tblvkejiezhangjilu")->FieldByName(QStringLiteral("jzTime"))->Visible());
    m.set("tblvkejiezhangjilu")->Close();
    SetGuestCaptions(*ds);
    QCOMPARE(ds->FieldByName(QStringLiteral("zjPeriod"))->DisplayLabel(), QStringLiteral("证件有效期"));
    QCOMPARE(ds->FieldByName(QStringLiteral("Address"))->DisplayLabel(), QStringLiteral("国外永久地址"));
    TField *kind = ds->FieldByName(QStringLiteral("GuestKind"));
    QCOMPARE(kind->DisplayText(), QStringLiteral("外国旅客"));
    QCOMPARE(ds->FieldByName(QStringLiteral("Age"))->DisplayText(), QString());
    ds->Edit();
    // Unlike the room state, this field takes typed text and turns it back into its number: 华侨
    // becomes 1, and a text it does not know becomes 0.
    kind->SetText(QStringLiteral("华侨"));
    QCOMPARE(int(kind->AsInteger()), 1);
    kind->SetText(QStringLiteral("火星人"));
    QCOMPARE(int(kind->AsInteger()), 0);
    ds->Cancel();
    TGuestInfo guest;
    // Loads the current row and trims the name; the kind is taken as its number, not as the
    // displayed text.
    guest.LoadFromDataSet(*ds);
    QCOMPARE(guest.djlsh, 4);
    QCOMPARE(guest.LvKeName, QStringLiteral("王五"));
    QCOMPARE(guest.GuestKind, 2);
    QCOMPARE(guest.zjDept, QStringLiteral("公安局"));
    // Assigning a record to itself must not empty it.
    guest.Assign(guest);
    QCOMPARE(guest.LvKeName, QStringLiteral("王五"));
    TGuestInfo copy;
    copy.Assign(guest);
    QCOMPARE(copy.Nation, QStringLiteral("汉"));
    copy.Clear();
    QVERIFY(copy.Nation.isEmpty() && copy.djlsh == 0);

    // A check-in table of the older layout, without the optional guest columns.
    exec(QStringLiteral("create table OldRuZhu (Id integer primary key, djlsh integer, LevelOfGuest varchar(20), "
                        "LvKeName varchar(20), Sex varchar(4), BirthDay varchar(20), zjMingCheng varchar(20), "
                        "zjNumber varchar(20), Age integer, NativePlace varchar(20), Education varchar(20), "
                        "Occupation varchar(20), FromWhere varchar(20), ToWhere varchar(20), ObjectOfStay varchar(20), "
                        "rjShiJian varchar(20), rjDiDian varchar(20), Nationality varchar(20), "
                        "VisaTypeAndPeriod varchar(20), ResidencePermit varchar(20), Address varchar(20), strMemo text)"));
    exec(QStringLiteral("insert into OldRuZhu (Id, djlsh, LvKeName, Age) values (1, 8, '赵六', 30)"));
    // A plain data set outside the module, so nothing but SetGuestCaptions has prepared its
    // fields.
    TDataSet old;
    old.SetTableName(QStringLiteral("OldRuZhu"));
    old.Open();
    // The old table lacks columns such as GuestKind, Nation and zjDept. The captions of the
    // present fields are set and the missing ones are passed over.
    SetGuestCaptions(old);
    QCOMPARE(old.FieldByName(QStringLiteral("LvKeName"))->DisplayLabel(), QStringLiteral("旅客姓名"));
    guest.LoadFromDataSet(old);
    QCOMPARE(guest.djlsh, 8);
    // The record still held kind 2 from the first guest. Loading must reset a field whose column
    // is absent, or data of one guest would remain in the next.
    QCOMPARE(guest.GuestKind, 0);
    QCOMPARE(guest.Age, 30);
    QCOMPARE(guest.LvKeName, QStringLiteral("赵六"));
}

void tst_RoomRecords::roomColors_data()
{
    QTest::addColumn<QString>("dialect");
    // In "none" the table is absent, "empty" has a table without a row, "old" has a row but only
    // the six colour columns, and "full" has the current table with some columns filled.
    QTest::addColumn<QString>("layout");  // none, empty, old, full
    for (const char *layout : {"none", "empty", "old", "full"})
        addRows(layout, [&](QTestData &r) { r << QString::fromLatin1(layout); });
}

void tst_RoomRecords::roomColors()
{
    QFETCH(QString, dialect);
    QFETCH(QString, layout);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module m(db);
    QVERIFY(dmtolm->FangTaiColor());
    // Built before any settings row is inserted, so it holds the built-in values that the later
    // record is compared with.
    const TFangTaiColor defaults;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Rows count from the top, so this is the bottom left pixel. Its colour marks what is
    // transparent in a glyph; white differs from the red so that only this pixel is affected.
    red.setPixel(0, 15, qRgb(255, 255, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    QByteArray font = TLogFont().Bytes();
    // Only the lowest byte of the height is changed. In little-endian order -20 is EC FF FF FF, so
    // the other bytes must already be FF, as they are for a small negative height such as -12.
    font[0] = char(-20);  // height -20
    if (layout != QLatin1String("full"))
        exec(QStringLiteral("drop table FangTaiColor"));
    if (layout == QLatin1String("empty") || layout == QLatin1String("old")) {
        exec(QStringLiteral("create table FangTaiColor (Id integer primary key, EmptyColor integer, SanKeColor integer, "
                            "TuanDuiColor integer, WaitCleanColor integer, RepairColor integer, ZiYongColor integer)"));
        // The first value is the Id; the colours follow from EmptyColor = 1 to ZiYongColor = 6, so
        // SanKeColor is 2, the same as in the full layout.
        if (layout == QLatin1String("old"))
            exec(QStringLiteral("insert into FangTaiColor values (1, 1, 2, 3, 4, 5, 6)"));
    } else if (layout == QLatin1String("full")) {
        // LockGlyph is explicitly null and columns such as WaitCleanFontColor are not named, so
        // the defaults for missing values are tested next to stored ones.
        exec(QStringLiteral("insert into FangTaiColor (EmptyColor, SanKeColor, TuanDuiColor, WaitCleanColor, RepairColor, "
                            "ZiYongColor, EmptyFontColor, SanKeFontColor, EmptyFont, BorderColor, ClockGlyph, LockGlyph) "
                            "values (1, 2, 3, 4, 5, 6, 7, 8, :font, 9, :clock, null)"),
             TvlSqlParams().add(QStringLiteral("font"), font).add(QStringLiteral("clock"), png));
    }
    // The settings are read during construction, so this must come after the table has its final
    // layout.
    const TFangTaiColor colors;
    // Without a table or a row every value is a default; the other two layouts both supply the six
    // basic colours.
    const bool stored = layout == QLatin1String("old") || layout == QLatin1String("full");
    QCOMPARE(colors.SanKeColor, stored ? 2 : 0x0000FF);
    QCOMPARE(colors.ZiYongColor, stored ? 6 : TFangTaiColor::clInfoBk);
    // The old table has a row but no font colour columns, so this value falls back to its default
    // on its own while the basic colours are still taken from the row.
    QCOMPARE(colors.EmptyFontColor, layout == QLatin1String("full") ? 7 : 0x800000);
    QCOMPARE(colors.WaitCleanFontColor, TFangTaiColor::clInfoBk);  // null in the row: the default stands
    QCOMPARE(colors.EmptyFont.Height(), layout == QLatin1String("full") ? -20 : -12);
    // Not even the full row stores this font, so its default stands beside the stored EmptyFont.
    QCOMPARE(colors.SanKeFont.Height(), -12);
    QCOMPARE(colors.EmptyFont.FaceName(), QStringLiteral("宋体"));
    QCOMPARE(colors.EmptyFont.CharSet(), 134);
    QCOMPARE(colors.BorderColor, layout == QLatin1String("full") ? 9 : 0x808080);
    QCOMPARE(colors.SelBorderColor, 0xF0F0F0);
    // The column is null in the full layout and absent or without a row in the others, so the
    // built-in picture is expected in all four.
    QCOMPARE(colors.LockGlyph, defaults.LockGlyph);
    QCOMPARE(colors.NoLockGlyph.size(), QSize(16, 16));
    QCOMPARE(qAlpha(colors.LockGlyph.pixel(0, 15)), 0);
    QVERIFY(colors.LockGlyph != colors.NoLockGlyph);  // drawn from the program's pictures
    if (layout == QLatin1String("full")) {
        // The stored PNG replaces the built-in picture: its body stays red, and the bottom left
        // pixel, white in the file, has become transparent.
        QCOMPARE(colors.ClockGlyph.pixel(5, 5), qRgb(255, 0, 0));
        QCOMPARE(qAlpha(colors.ClockGlyph.pixel(0, 15)), 0);
    } else {
        QCOMPARE(colors.ClockGlyph, defaults.ClockGlyph);
    }
}

// Supplies main() with the application object that the picker's widgets need. The moc file is
// included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_RoomRecords)
#include "tst_roomrecords.moc"
