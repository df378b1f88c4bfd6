// Format storage: the current-format key, the library data/hdgeshi, data/pbx.xml and exported
// key files; atomic replacement and refusal of bad names and files.
#include "common/testenv.h"
#include "formats/pbxtables.h"
#include "formats/vlhdgsclasses.h"
#include "formatstestenv.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/settingsstore.h"

#include <QDomDocument>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::formatstest;

namespace {

// Reception settings live in the same store as the format. Saving a format must leave them alone,
// while an export carries them along and an import can replace them. The tests use BaudRate as the
// value to watch.
const QString kSerialKey = QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi\\SerialComm");

// A function and not a constant: the path is asked for at each call, after init() has created the
// TestHome of the current test.
QString dataFolder() { return folders::programPath(QStringLiteral("data")); }
QString libraryPath() { return QDir(dataFolder()).filePath(QStringLiteral("hdgeshi")); }

TCallTypeItem callType(const QString &id, int type, bool count, const QString &memo)
{
    // MachineName stays unset, because the XML functions are given the exchange name as an
    // argument and file the rows under it.
    TCallTypeItem row;
    row.strCallTypeId = id;
    row.callType = type;
    row.BCount = count;
    row.strMemo = memo;
    return row;
}

TCallRightItem callRight(int level, const QString &memo)
{
    TCallRightItem row;
    row.CallRight = level;
    row.strMemo = memo;
    return row;
}

// Fills the common part, the columns and both tables. There is a start time and a duration but no
// zz column, which lets the round trips check that no zz values are written.
ThdgsOfPos makePos(const QString &name)
{
    ThdgsOfPos f;
    f.MachineName = name;
    // Differs from the default 10, so a value lost on the way shows up in the comparison.
    f.HuanHang = 13;
    f.BContainZH = true;
    // The pairs do not overlap: caller 1-4, trunk 6-8, called number 10-29, start 31-49, duration
    // 51-58, account 60-63.
    f.zjFrom = 1; f.zjTo = 4;
    f.trkFrom = 6; f.trkTo = 8;
    f.bjFrom = 10; f.bjTo = 29;
    f.qsNianFrom = 31; f.qsNianTo = 34; f.qsYueFrom = 36; f.qsYueTo = 37; f.qsRiFrom = 39; f.qsRiTo = 40;
    f.qsShiFrom = 42; f.qsShiTo = 43; f.qsFenFrom = 45; f.qsFenTo = 46; f.qsMiaoFrom = 48; f.qsMiaoTo = 49;
    f.thShiFrom = 51; f.thShiTo = 52; f.thFenFrom = 54; f.thFenTo = 55; f.thMiaoFrom = 57; f.thMiaoTo = 58;
    f.thMiaoMultiply = 2;
    // Gives the format a record id, taken from the front of the called number.
    // importDecidesRecordIdByImportedFormat() relies on it.
    f.bjLeftFilter = 2;
    f.ZHOption.zhFrom = 60; f.ZHOption.zhTo = 63;
    f.ZHOption.zhDirectByPos = false;
    f.ZHOption.bjContainZhId = true;
    f.ZHOption.strZhInfoId = QStringLiteral("*<ext>#");
    f.CmdOpt.cmdInterval = 300;
    f.CmdOpt.cmdRequestHD = QStringLiteral("0x06");
    f.CmdOpt.cmdCallRightFormat = QStringLiteral("*10*CallRight*PortNum#");
    f.CmdOpt.cmdSendStyle = 1;
    f.CallTypes.Add(callType(QStringLiteral("01"), 0, true, QStringLiteral("出局")));
    f.CallTypes.Add(callType(QStringLiteral("02"), 1, false, QStringLiteral("来话")));
    f.CallRights.Add(callRight(3, QStringLiteral("国内长途")));
    return f;
}

ThdgsOfSep makeSep(const QString &name)
{
    ThdgsOfSep f;
    f.MachineName = name;
    f.FieldSeparator = QStringLiteral(";;");
    // The fields use the numbers 1 to 8 once each, so two values swapped while saving or loading
    // cannot go unnoticed.
    f.zjIndex = 1;
    f.bjIndex = 2;
    f.trkIndex = 3;
    f.qsDateTimeIndex = 4;
    f.zzDateTimeIndex = 5;
    f.durationIndex = 6;
    f.durationFmtId = 2;
    f.zhIndex = 7;
    f.infoIdIndex = 8;
    // The one command set here. It makes svLockPhone the service to expect after this format has
    // become current.
    f.CmdOpt.cmdLockPhoneFormat = QStringLiteral("0x01");
    return f;
}

// Compares just what both kinds share. Callers compare the fields of the kind themselves through
// ThdgsPosFields or ThdgsSepFields. A mismatch ends this helper, not the test function that called
// it.
void compareCommon(const ThdgsBase &a, const ThdgsBase &b)
{
    QCOMPARE(a.MachineName, b.MachineName);
    QCOMPARE(a.HuanHang, b.HuanHang);
    QCOMPARE(a.HdFieldExtractStyle, b.HdFieldExtractStyle);
    QCOMPARE(a.BContainHDQSSJ, b.BContainHDQSSJ);
    QCOMPARE(a.BContainHDZZSJ, b.BContainHDZZSJ);
    QCOMPARE(a.BContainZH, b.BContainZH);
    QVERIFY(a.CmdOpt == b.CmdOpt);
    // Equal counts must be settled before the loop: GetItem() answers null beyond the end, and the
    // loop dereferences the rows of both tables.
    QCOMPARE(a.CallTypes.Rows().Count(), b.CallTypes.Rows().Count());
    for (int i = 0; i < a.CallTypes.Count(); ++i) {
        // Works on a copy, so that adjusting the name does not change the table being compared.
        TCallTypeItem row = *a.CallTypes.GetItem(i);
        row.MachineName = b.CallTypes.GetItem(i)->MachineName;  // rows read from the store carry none
        QVERIFY(row == *b.CallTypes.GetItem(i));
    }
    QCOMPARE(a.CallRights.Count(), b.CallRights.Count());
    for (int i = 0; i < a.CallRights.Count(); ++i) {
        TCallRightItem row = *a.CallRights.GetItem(i);
        row.MachineName = b.CallRights.GetItem(i)->MachineName;
        QVERIFY(row == *b.CallRights.GetItem(i));
    }
}

// Saves f as the current format with its tables (the tables live in pbx.xml first).
bool makeCurrent(ThdgsBase &f)
{
    // The name has to be fixed first, because the rows are filed in pbx.xml under it.
    if (f.MachineName.isEmpty())
        f.MachineName = DefaultFormatName();
    // Old rows are deleted explicitly, since saving an empty table leaves the rows of that
    // exchange in the file.
    f.CallTypes.DeleteFromXml(f.MachineName, dataFolder());
    f.CallRights.DeleteFromXml(f.MachineName, dataFolder());
    f.CallTypes.SaveToXml(f.MachineName, dataFolder());
    f.CallRights.SaveToXml(f.MachineName, dataFolder());
    // Must come last: SaveToRegistry() takes the table rows from pbx.xml under MachineName, not
    // from the object. Without the rows saved above, the current format would have empty tables.
    return f.SaveToRegistry();
}

QByteArray currentKey()
{
    // The exported text of the format key. Comparing it before and after a refused operation shows
    // in one step whether anything in the key has changed.
    return SettingsStore::hklm().exportKey(HdgsRegPath());
}

} // namespace

// Follows a format through the places it can be kept. The settings store holds the one current
// format, the library file holds named formats as sections, pbx.xml holds the call type and call
// right rows by exchange name, and an exported key file carries the current format elsewhere. The
// tests move formats between these places, load them back and compare, and check that a refused
// save or import leaves the current key as it was.
class TestHdgsStorage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsOnEmptyStore();
    void huanHangZero();
    void emptyNameSavedAsDefault();
    void serviceSet_data();
    void serviceSet();
    void cmdOptCopyAndCompare();
    void assign();
    void posRoundTripThroughStore();
    void sepRoundTripThroughStore();
    void requiredValues();
    void libraryRoundTrip();
    void badNamesRefused_data();
    void badNamesRefused();
    void useNamedFormatOfAnotherKind();
    void failedSaveLeavesOldFormat();
    void pbxXmlSkeletonAndEscaping();
    void callTypeTable();
    void callRightTable();
    void xmlTableOperations();
    void callTypeOutOfRangeRefused();
    void exportImportRoundTrip();
    void importDecidesRecordIdByImportedFormat();
    void badImportChangesNothing_data();
    void badImportChangesNothing();
    void exportToUnwritableFile();
    void formatEditedWhileAnotherCopyReads();
    void everyWayToCurrentRunsTheChecks();
    void importKeepsOrReportsReceptionSettings();

private:
    // Replaced by init() before each test function and each data row, so nothing stored by one
    // test is seen by the next.
    std::unique_ptr<test::TestHome> m_home;
};

void TestHdgsStorage::init()
{
    m_home = std::make_unique<test::TestHome>();
    QVERIFY(m_home->isValid());
}

void TestHdgsStorage::cleanup()
{
    // The switch is static and would outlive the test. If a check fails while it is on, the test
    // returns early, and without this line the saves of all later tests would fail too.
    SettingsStore::simulateSaveFailure(false);
    m_home.reset();
}

void TestHdgsStorage::defaultsOnEmptyStore()
{
    // Loading from an empty store is no error for the common part: each value gets its default,
    // and the name stays empty.
    ThdgsBase base;
    base.LoadFromRegistry();
    QCOMPARE(base.MachineName, QString());
    QCOMPARE(base.HuanHang, 10);
    QCOMPARE(base.HdFieldExtractStyle, 0);
    QVERIFY(base.BContainHDQSSJ);
    QVERIFY(!base.BContainHDZZSJ);
    QVERIFY(!base.BContainZH);
    QVERIFY(base.CmdOpt == TCmdOpt());
    QCOMPARE(base.CallTypes.Count(), 0);
    QCOMPARE(base.CallRights.Count(), 0);
    QVERIFY(base.PbxServices.isEmpty());
    // A new installation has no current format, and that is no error; a fixed-column format
    // cannot be built from a key without its column values, and the error says what to do first.
    QVERIFY(!LoadCurrentHdgs());
    // This single value makes the key exist and select the fixed-column kind, while its columns
    // are still missing.
    SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("HdFieldExtractStyle"), 0);
    try {
        LoadCurrentHdgs();
        QFAIL("no error without column values");
    } catch (const SettingsError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("当前话单格式的设置不完整或已损坏：请在“交换机话单格式设置”中")),
                 qPrintable(e.message()));
        // The text also has to name the value that is missing, so the user can tell what is
        // incomplete.
        QVERIFY(e.message().contains(QStringLiteral("zjFrom")));
    }
}

void TestHdgsStorage::huanHangZero()
{
    // The two sources treat 0 differently: read from the store it becomes the default 10, read
    // from the library it stays 0.
    SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("HuanHang"), 0);
    ThdgsBase base;
    base.LoadFromRegistry();
    QCOMPARE(base.HuanHang, 10);

    IniFile ini(libraryPath());
    // The folder has to exist before the ini file can be written into it.
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(ini.writeString(QStringLiteral("Zero"), QStringLiteral("HuanHang"), QStringLiteral("0")));
    QVERIFY(base.LoadFromIni(QStringLiteral("Zero")));
    QCOMPARE(base.HuanHang, 0);

    base.HuanHang = 3;
    // Writes this one value into the current key. A full save is not possible with this object,
    // because a plain base has no column values and would be refused.
    QVERIFY(base.WriteHuanHang());
    QCOMPARE(SettingsStore::hklm().readInteger(HdgsRegPath(), QStringLiteral("HuanHang")), 3);
}

void TestHdgsStorage::emptyNameSavedAsDefault()
{
    ThdgsOfSep f;
    QVERIFY(!f.SaveToRegistry());  // no caller's field: it could never read a line
    f.zjIndex = 1;
    // An empty name is no obstacle. The default name is put into the object as well as into the
    // store, so both agree afterwards.
    QVERIFY(f.SaveToRegistry());
    QCOMPARE(f.MachineName, QStringLiteral("话单格式设置"));
    QCOMPARE(SettingsStore::hklm().readString(HdgsRegPath(), QStringLiteral("MachineName")),
             QStringLiteral("话单格式设置"));
}

// Four of the six templates stand for a service. The ones for closing free disturb and for
// unlocking belong to a service already counted and add none, and a template of blanks counts as
// empty.
void TestHdgsStorage::serviceSet_data()
{
    QTest::addColumn<QStringList>("templates");  // call right, wake, free disturb, close, lock, unlock
    QTest::addColumn<QString>("services");       // letters R W F L
    QTest::newRow("none") << QStringList{"", "", "", "", "", ""} << "";
    QTest::newRow("blanks only") << QStringList{"  ", " \t", "", "", "", ""} << "";
    QTest::newRow("lock only") << QStringList{"", "", "", "", "0x01", ""} << "L";
    QTest::newRow("unlock and close only") << QStringList{"", "", "", "0x02", "", "0x03"} << "";
    QTest::newRow("all") << QStringList{"a", "b", "c", "d", "e", "f"} << "RWFL";
}

void TestHdgsStorage::serviceSet()
{
    QFETCH(QStringList, templates);
    QFETCH(QString, services);
    ThdgsOfSep f;
    f.MachineName = QStringLiteral("S");
    f.zjIndex = 1;
    f.CmdOpt.cmdCallRightFormat = templates[0];
    f.CmdOpt.cmdWakeCallFormat = templates[1];
    f.CmdOpt.cmdFreeDisturbFormat = templates[2];
    f.CmdOpt.cmdCloseFreeDisturbFmt = templates[3];
    f.CmdOpt.cmdLockPhoneFormat = templates[4];
    f.CmdOpt.cmdUnlockPhoneFormat = templates[5];
    QVERIFY(f.SaveToRegistry());
    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    // The saved object and the freshly loaded one must agree, so the set is worked out on saving
    // as well as on loading. The casts give both pointers the same type, which the braced list
    // needs.
    for (const ThdgsBase *g : {static_cast<const ThdgsBase *>(&f), static_cast<const ThdgsBase *>(loaded.get())}) {
        QCOMPARE(g->PbxServices.contains(svCallRight), services.contains(u'R'));
        QCOMPARE(g->PbxServices.contains(svWakeCall), services.contains(u'W'));
        QCOMPARE(g->PbxServices.contains(svFreeDisturb), services.contains(u'F'));
        QCOMPARE(g->PbxServices.contains(svLockPhone), services.contains(u'L'));
    }
}

void TestHdgsStorage::cmdOptCopyAndCompare()
{
    QVERIFY(TCmdOpt() == TCmdOpt());
    TCmdOpt a;
    a.cmdWakeCallFormat = QStringLiteral("*55*PortNum#");
    TCmdOpt b = a;
    QVERIFY(a == b);
    // Differs from a in letter case alone, so templates are compared with case.
    b.cmdWakeCallFormat = QStringLiteral("*55*portnum#");
    QVERIFY(!(a == b));
    a.chrInterval = 5;
    a.cmdInterval = 7;
    a.cmdSendStyle = 1;
    const TCmdOpt c(a);
    QCOMPARE(c.chrInterval, 5);
    QCOMPARE(c.cmdInterval, 7);
    QCOMPARE(c.cmdSendStyle, 1);
}

void TestHdgsStorage::assign()
{
    ThdgsOfPos pos = makePos(QStringLiteral("Main"));
    // The set is derived from the command templates. Without this call it would not yet reflect
    // them, and the comparison of the sets below would say little.
    pos.UpdatePbxServices();
    // Assigning an object to itself must not empty its tables, which would happen if the target
    // were cleared before the rows are copied.
    pos.Assign(pos);
    QCOMPARE(pos.MachineName, QStringLiteral("Main"));
    QCOMPARE(pos.CallTypes.Count(), 2);

    ThdgsBase base;
    base.Assign(pos);
    compareCommon(base, pos);
    QVERIFY(base.PbxServices == pos.PbxServices);

    // Assign leaves a kind's own fields alone.
    ThdgsOfPos other;
    other.Assign(pos);
    // makePos() sets zjTo to 4, so 0 shows that the columns were not copied although the name was.
    QCOMPARE(other.zjTo, 0);
    QCOMPARE(other.MachineName, QStringLiteral("Main"));
}

void TestHdgsStorage::posRoundTripThroughStore()
{
    SettingsStore &store = SettingsStore::hklm();
    // Written before the format is saved, to show further down that the save leaves the reception
    // settings in place.
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 9600);
    ThdgsOfPos f = makePos(QStringLiteral("Main"));
    QVERIFY2(makeCurrent(f), qPrintable(f.LastError()));

    // Start time only: qs and duration values, no zz values.
    QVERIFY(store.valueExists(HdgsRegPath(), QStringLiteral("qsNianFrom")));
    QVERIFY(store.valueExists(HdgsRegPath(), QStringLiteral("thMiaoMultiply")));
    QVERIFY(!store.valueExists(HdgsRegPath(), QStringLiteral("zzNianFrom")));
    QVERIFY(!store.valueExists(HdgsRegPath(), QStringLiteral("zzAmPmFrom")));
    QCOMPARE(store.readInteger(kSerialKey, QStringLiteral("BaudRate")), 9600);
    // Each row becomes a subkey named by its index, counted from 0.
    QCOMPARE(store.subKeys(CallTypeRegPath()), (QStringList{"0", "1"}));

    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    // The loader picks the class by the stored style number, and the cast checks that choice.
    auto *pos = dynamic_cast<ThdgsOfPos *>(loaded.get());
    QVERIFY(pos);
    compareCommon(*pos, f);
    // The casts select the comparison of the column values alone, since the common part has been
    // compared just before.
    QVERIFY(static_cast<const ThdgsPosFields &>(*pos) == static_cast<const ThdgsPosFields &>(f));
    QVERIFY(pos->PbxServices.contains(svCallRight));
}

void TestHdgsStorage::sepRoundTripThroughStore()
{
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(f));
    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    auto *sep = dynamic_cast<ThdgsOfSep *>(loaded.get());
    QVERIFY(sep);
    compareCommon(*sep, f);
    // The separator and all field numbers, including the duration format, have to survive the way
    // through the store.
    QVERIFY(static_cast<const ThdgsSepFields &>(*sep) == static_cast<const ThdgsSepFields &>(f));

    // An unknown style gives no format object.
    SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("HdFieldExtractStyle"), 7);
    QVERIFY(!LoadCurrentHdgs());
}

void TestHdgsStorage::requiredValues()
{
    ThdgsOfPos f = makePos(QStringLiteral("Main"));
    f.BContainZH = true;
    QVERIFY(makeCurrent(f));
    SettingsStore &store = SettingsStore::hklm();
    // Optional account values: each tested by its own name.
    store.deleteValue(HdgsRegPath(), QStringLiteral("zhInfoIdFrom"));
    // A half-set pair loads as it is, 0 and 33: the missing value takes its default and does not
    // affect the other one.
    store.writeInteger(HdgsRegPath(), QStringLiteral("zhInfoIdTo"), 33);
    std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    QCOMPARE(static_cast<ThdgsOfPos *>(loaded.get())->ZHOption.zhInfoIdFrom, 0);
    QCOMPARE(static_cast<ThdgsOfPos *>(loaded.get())->ZHOption.zhInfoIdTo, 33);
    store.deleteValue(HdgsRegPath(), QStringLiteral("zhInfoIdTo"));
    QVERIFY(LoadCurrentHdgs());
    // A missing column value and a value of the wrong type make the load fail.
    store.deleteValue(HdgsRegPath(), QStringLiteral("bjTo"));
    QVERIFY_THROWS_EXCEPTION(SettingsError, LoadCurrentHdgs());
    // The digits are right but the type is a string. Values are not converted on loading, so this
    // fails just like the missing value.
    store.writeString(HdgsRegPath(), QStringLiteral("bjTo"), QStringLiteral("29"));
    QVERIFY_THROWS_EXCEPTION(SettingsError, LoadCurrentHdgs());
}

void TestHdgsStorage::libraryRoundTrip()
{
    ThdgsOfPos f = makePos(QStringLiteral("Main"));
    // The section is called Office while the format itself is called Main, so the checks below can
    // tell which of the two names is used where.
    QVERIFY2(f.SaveToIni(QStringLiteral("Office")), qPrintable(f.LastError()));
    IniFile ini(libraryPath());
    QCOMPARE(ini.readString(QStringLiteral("Office"), QStringLiteral("MachineName")), QStringLiteral("Main"));
    // Sections are found without regard to case, and flags are stored as "1".
    QCOMPARE(ini.readString(QStringLiteral("office"), QStringLiteral("BContainZH")), QStringLiteral("1"));
    QVERIFY(!ini.valueExists(QStringLiteral("Office"), QStringLiteral("zzNianFrom")));

    ThdgsOfPos g;
    QVERIFY(g.LoadFromIni(QStringLiteral("Office")));
    compareCommon(g, [&] {
        ThdgsOfPos expected = f;
        return expected;
    }());
    QVERIFY(static_cast<const ThdgsPosFields &>(g) == static_cast<const ThdgsPosFields &>(f));
    // The tables are filed in pbx.xml under the section name.
    QCOMPARE(g.CallTypes.GetItem(0)->MachineName, QStringLiteral("Office"));
    TPBXCallType types;
    types.LoadFromXml(QStringLiteral("Main"), dataFolder());
    // Nothing was filed under Main: in the library the rows belong to the section name, whatever
    // the format calls itself.
    QCOMPARE(types.Count(), 0);

    // Saving again replaces the section; empty names are refused by the kinds.
    f.bjTo = 30;
    QVERIFY(f.SaveToIni(QStringLiteral("Office")));
    QCOMPARE(ini.readString(QStringLiteral("Office"), QStringLiteral("bjTo")), QStringLiteral("30"));
    // A name of blanks counts as empty.
    QVERIFY(!f.SaveToIni(QStringLiteral("  ")));
    QVERIFY(!g.LoadFromIni(QString()));

    ThdgsOfSep s = makeSep(QStringLiteral("CSV"));
    QVERIFY(s.SaveToIni(QStringLiteral("Hotel")));
    ThdgsOfSep t;
    QVERIFY(t.LoadFromIni(QStringLiteral("Hotel")));
    QVERIFY(static_cast<const ThdgsSepFields &>(t) == static_cast<const ThdgsSepFields &>(s));
    QCOMPARE(t.FieldSeparator, QStringLiteral(";;"));
}

// Brackets and line breaks would damage the section headers of the library file, so such names
// have to be stopped before anything is written.
void TestHdgsStorage::badNamesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("opening bracket") << "a[b";
    QTest::newRow("closing bracket") << "Office]";
    QTest::newRow("line break") << "a\nb";
    QTest::newRow("control character") << "a\x01";
    QTest::newRow("empty") << "   ";
}

void TestHdgsStorage::badNamesRefused()
{
    QFETCH(QString, name);
    QString error;
    QVERIFY(!CheckFormatName(name, &error));
    QVERIFY(!error.isEmpty());
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(f.SaveToIni(QStringLiteral("Good")));
    // The whole file is kept for comparison, because a refused save must not alter a single byte,
    // not even in another section.
    const QByteArray before = [] {
        QFile file(libraryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!f.SaveToIni(name));
    QVERIFY(!f.LastError().isEmpty());
    QVERIFY(!f.UseNamedFormat(name));
    // The name stored inside the format is checked too, so a good section name does not help a
    // format whose own name is bad.
    f.MachineName = name;
    QVERIFY(!f.SaveToIni(QStringLiteral("Good")));
    QFile file(libraryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // Blanks at the ends, &, < and > are allowed, because pbx.xml escapes what XML reserves.
    QVERIFY(CheckFormatName(QStringLiteral(" 总机 A&B <1> ")));
}

void TestHdgsStorage::useNamedFormatOfAnotherKind()
{
    ThdgsOfPos current = makePos(QStringLiteral("Main"));
    QVERIFY(makeCurrent(current));
    ThdgsOfSep named = makeSep(QStringLiteral("CSV"));
    // Filed in pbx.xml under Hotel, while the named format calls itself CSV. Making it current
    // looks for rows under CSV and finds none.
    named.CallRights.Add(callRight(1, QStringLiteral("内线")));
    QVERIFY(named.SaveToIni(QStringLiteral("Hotel")));

    const QByteArray before = currentKey();
    // An unknown or empty name fails before the current key is touched.
    QVERIFY(!current.UseNamedFormat(QStringLiteral("NoSuchFormat")));
    QVERIFY(!current.UseNamedFormat(QString()));
    QCOMPARE(currentKey(), before);

    // The name is trimmed before the lookup. The calling object is a fixed-column format and the
    // named one a separated format, so the key must be written for the other kind.
    QVERIFY2(current.UseNamedFormat(QStringLiteral(" Hotel ")), qPrintable(current.LastError()));
    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    auto *sep = dynamic_cast<ThdgsOfSep *>(loaded.get());
    QVERIFY(sep);
    QVERIFY(static_cast<const ThdgsSepFields &>(*sep) == static_cast<const ThdgsSepFields &>(named));
    QCOMPARE(sep->MachineName, QStringLiteral("CSV"));
    QCOMPARE(sep->CallRights.Count(), 0);  // the store mirrors pbx.xml rows of MachineName "CSV"
    QVERIFY(sep->PbxServices.contains(svLockPhone));
    // The calling object takes over the common part but cannot change its class. Code that needs
    // the new kind has to call LoadCurrentHdgs().
    QCOMPARE(current.MachineName, QStringLiteral("CSV"));
}

void TestHdgsStorage::failedSaveLeavesOldFormat()
{
    SettingsStore &store = SettingsStore::hklm();
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 9600);
    ThdgsOfPos old = makePos(QStringLiteral("Main"));
    QVERIFY(makeCurrent(old));
    // The state each of the following refusals has to leave behind.
    const QByteArray before = currentKey();

    // pbx.xml broken: the tables cannot be read, nothing changes.
    ThdgsOfSep next = makeSep(QStringLiteral("CSV"));
    QFile xml(PbxXmlPath(dataFolder()));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    // The elements are never closed, so the file cannot be parsed.
    xml.write("<PBXINFO><PbxCallType>");
    xml.close();
    QVERIFY(!next.SaveToRegistry());
    QVERIFY(next.LastError().contains(QStringLiteral("pbx.xml")));
    QCOMPARE(currentKey(), before);

    // The store cannot be written.
    QVERIFY(QFile::remove(PbxXmlPath(dataFolder())));
    SettingsStore::simulateSaveFailure(true);
    QVERIFY(!next.SaveToRegistry());
    QVERIFY(!next.LastError().isEmpty());
    QVERIFY(!next.UseNamedFormat(QStringLiteral("Main")));
    SettingsStore::simulateSaveFailure(false);
    QCOMPARE(currentKey(), before);

    // Content that would not load (a plain base save drops the column values) is refused.
    ThdgsBase base;
    base.MachineName = QStringLiteral("Main");
    // The base has the default style 0, the fixed-column kind, but no column values to go with it.
    // Such a key could not be loaded again, so the save is refused.
    QVERIFY(!base.SaveToRegistry());
    QCOMPARE(currentKey(), before);
    // Beyond the equal key text, the old format must still load and have its columns.
    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    QVERIFY(static_cast<const ThdgsPosFields &>(*dynamic_cast<ThdgsOfPos *>(loaded.get()))
            == static_cast<const ThdgsPosFields &>(old));
}

void TestHdgsStorage::pbxXmlSkeletonAndEscaping()
{
    const QByteArray skeleton = PbxXmlSkeleton();
    QCOMPARE(skeleton.size(), 208);
    EnsurePbxXml(dataFolder());
    QFile file(PbxXmlPath(dataFolder()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A new file holds exactly the skeleton, byte for byte.
    QCOMPARE(file.readAll(), skeleton);
    file.close();
    QDomDocument doc;
    QVERIFY(doc.setContent(skeleton));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("PBXINFO"));

    // The name goes into an XML attribute, so &, quotes and angle brackets have to be escaped on
    // writing and restored on reading.
    const QString name = QStringLiteral("A&B \"总机\" <1>");
    TPBXCallType types;
    types.Add(callType(QStringLiteral("x'y"), 2, false, QStringLiteral("memo & <more>")));
    QVERIFY(types.SaveToXml(name, dataFolder()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // Parsing the written bytes independently shows that the file is well-formed, not merely
    // readable by the code that wrote it.
    QVERIFY(doc.setContent(written));
    TPBXCallType back;
    // Exchange names are matched without case, but the row comes back with the spelling it was
    // stored with.
    QVERIFY(back.LoadFromXml(name.toLower(), dataFolder()));
    QCOMPARE(back.Count(), 1);
    QCOMPARE(back.GetItem(0)->strMemo, QStringLiteral("memo & <more>"));
    QCOMPARE(back.GetItem(0)->strCallTypeId, QStringLiteral("x'y"));
    QCOMPARE(back.GetItem(0)->MachineName, name);
}

void TestHdgsStorage::callTypeTable()
{
    TPBXCallType t;
    t.Add(callType(QStringLiteral("1"), 0, true, QStringLiteral("Out")));
    t.Add(callType(QStringLiteral("1"), 0, true, QStringLiteral("OUT")));  // equal without case
    QCOMPARE(t.Count(), 1);
    t.Add(callType(QStringLiteral("1"), 0, false, QStringLiteral("Out")));  // BCount differs
    QCOMPARE(t.Count(), 2);
    t.Add(callType(QStringLiteral("A"), 3, true, QStringLiteral("Wake")));
    // Two rows carry the id 1, and the first one found counts.
    QVERIFY(t.FindByCallTypeId(QStringLiteral("1")) == t.GetItem(0));
    // Ids are compared exactly: no leading zero, no blank and no other case is accepted. This is
    // stricter than the duplicate check above, where the memo is compared without case.
    QVERIFY(!t.FindByCallTypeId(QStringLiteral("01")));
    QVERIFY(!t.FindByCallTypeId(QStringLiteral(" 1")));
    QVERIFY(!t.FindByCallTypeId(QStringLiteral("a")));
    QVERIFY(!t.FindByCallTypeId(QString()));
    // An index outside the table gives null, and deleting at such an index does nothing.
    QVERIFY(!t.GetItem(-1));
    QVERIFY(!t.GetItem(3));
    t.Delete(7);
    QCOMPARE(t.Count(), 3);
    TPBXCallType copy;
    copy.Assign(t);
    copy.Assign(copy);
    QCOMPARE(copy.Count(), 3);
    // There is one caption for each call type from 0 to 4, and the type is the index: type 3 is
    // the wake-up call.
    QCOMPARE(CallTypeCaptions().size(), 5);
    QCOMPARE(CallTypeCaptions().at(3), QStringLiteral("叫醒电话"));
}

void TestHdgsStorage::callRightTable()
{
    TPBXCallRight r;
    r.Add(callRight(2, QStringLiteral("市话")));
    r.Add(callRight(2, QStringLiteral("国内")));
    // Repeats the first row in full and is dropped. The second row shares its level but has
    // another memo, so it is kept.
    r.Add(callRight(2, QStringLiteral("市话")));
    QCOMPARE(r.Count(), 2);
    // With two rows of level 2 the first index is returned, and -1 if no row has the level.
    QCOMPARE(r.IndexOfCallRight(2), 0);
    QCOMPARE(r.IndexOfCallRight(9), -1);
    QStringList memos;
    r.AssignTo(memos);
    QCOMPARE(memos, (QStringList{QStringLiteral("市话"), QStringLiteral("国内")}));
    // The rows are the keyed list's objects, their descriptions its texts; a copy owns copies.
    QCOMPARE(r.Rows().Texts(), memos);
    QCOMPARE(r.Rows().Objects(1)->strMemo, QStringLiteral("国内"));
    TPBXCallRight copy(r);
    copy.GetItem(0)->strMemo = QStringLiteral("改");
    QCOMPARE(r.GetItem(0)->strMemo, QStringLiteral("市话"));
    // Assign() replaces the rows and does not append to them: the count stays 2 and the changed
    // memo is gone.
    copy.Assign(r);
    QCOMPARE(copy.GetItem(0)->strMemo, QStringLiteral("市话"));
    QCOMPARE(copy.Count(), 2);
}

void TestHdgsStorage::xmlTableOperations()
{
    const QString folder = dataFolder();
    TPBXCallRight r;
    r.Add(callRight(1, QStringLiteral("a")));
    r.Add(callRight(2, QStringLiteral("b")));
    QVERIFY(r.SaveToXml(QStringLiteral("PBX"), folder));
    TPBXCallRight empty;
    // Saving an empty table answers false and is no way to delete rows. That takes
    // DeleteFromXml().
    QVERIFY(!empty.SaveToXml(QStringLiteral("PBX"), folder));
    QVERIFY(empty.LoadFromXml(QStringLiteral("pbx"), folder));
    QCOMPARE(empty.Count(), 2);  // an empty table's save leaves the old rows

    r.CopyXmlRows(QStringLiteral("PBX"), QStringLiteral("pbx"), folder);  // same exchange: nothing
    QVERIFY(empty.LoadFromXml(QStringLiteral("PBX"), folder));
    QCOMPARE(empty.Count(), 2);
    r.CopyXmlRows(QStringLiteral("PBX"), QStringLiteral("Other"), folder);
    TPBXCallRight other;
    // The copied rows are found under the new name, and the check after this one shows that the
    // source keeps its own.
    QVERIFY(other.LoadFromXml(QStringLiteral("other"), folder));
    QCOMPARE(other.Count(), 2);
    QVERIFY(empty.LoadFromXml(QStringLiteral("PBX"), folder));
    QCOMPARE(empty.Count(), 2);

    TPBXCallRight none;
    // Deleting goes by the exchange name, so an empty table object can do it.
    none.DeleteFromXml(QStringLiteral("PBX"), folder);
    QVERIFY(!none.SaveToXml(QStringLiteral("PBX"), folder));
    QVERIFY(empty.LoadFromXml(QStringLiteral("PBX"), folder));
    QCOMPARE(empty.Count(), 0);

    // The store mirrors pbx.xml: an exchange without rows leaves no subkeys and answers false.
    SettingsStore &store = SettingsStore::hklm();
    // A leftover from an earlier format. It must be gone after the save, or rows of another
    // exchange would show up in the current one.
    store.writeInteger(CallRightRegPath() + QStringLiteral("\\0"), QStringLiteral("CallRight"), 5);
    TPBXCallRight stored;
    stored.Add(callRight(5, QStringLiteral("x")));
    // The row added to the object is dropped: the save reloads the table from pbx.xml, where PBX
    // has no rows left, and answers false.
    QVERIFY(!stored.SaveToRegistry(store, QStringLiteral("PBX"), folder));
    QCOMPARE(stored.Count(), 0);
    QVERIFY(store.subKeys(CallRightRegPath()).isEmpty());
    QVERIFY(stored.SaveToRegistry(store, QStringLiteral("Other"), folder));
    QCOMPARE(store.subKeys(CallRightRegPath()).size(), 2);

    // A callType or CallRight that is no integer fails the load.
    QFile xml(PbxXmlPath(folder));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    // Overwrites the file with a row for PBX whose level is not a number.
    xml.write("<?xml version='1.0'?><PBXINFO><PbxCallType/><PbxCallRight>"
              "<RightRow MachineName='PBX' CallRight='x' strMemo='m'/></PbxCallRight><PbxFormat/></PBXINFO>");
    xml.close();
    QVERIFY_THROWS_EXCEPTION(HdgsError, stored.LoadFromXml(QStringLiteral("PBX"), folder));
    // Only rows of the requested exchange are read, so the bad PBX row does not disturb loading
    // another one. An exchange without rows is no failure either.
    QVERIFY(stored.LoadFromXml(QStringLiteral("Other"), folder));
}

void TestHdgsStorage::callTypeOutOfRangeRefused()
{
    const QString folder = dataFolder();
    QVERIFY(QDir().mkpath(folder));
    QFile xml(PbxXmlPath(folder));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    // 7 lies above the highest call type and 4 is the highest one, so the two rows stand on either
    // side of the limit.
    xml.write("<?xml version='1.0'?><PBXINFO><PbxCallType>"
              "<TypeRow MachineName='PBX' strCallTypeId='1' callType='7' BCount='true' strMemo='bad'/>"
              "<TypeRow MachineName='PBX' strCallTypeId='2' callType='4' BCount='false' strMemo='ok'/>"
              "</PbxCallType><PbxCallRight/><PbxFormat/></PBXINFO>");
    xml.close();
    TPBXCallType types;
    // Does more than keep the log quiet: the test fails if the expected warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("call type 7")));
    // A row out of range is skipped with a warning and the load goes on, unlike a value that is no
    // integer, which fails the whole load.
    QVERIFY(types.LoadFromXml(QStringLiteral("PBX"), folder));
    QCOMPARE(types.Count(), 1);
    QCOMPARE(types.GetItem(0)->callType, 4);

    SettingsStore &store = SettingsStore::hklm();
    // The same rule for the store, tested at the lower end with -1. The second row has nothing but
    // its type and is still accepted.
    store.writeInteger(CallTypeRegPath() + QStringLiteral("\\0"), QStringLiteral("callType"), -1);
    store.writeInteger(CallTypeRegPath() + QStringLiteral("\\1"), QStringLiteral("callType"), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("call type -1")));
    types.LoadFromRegistry(store);
    QCOMPARE(types.Count(), 1);
    QCOMPARE(types.GetItem(0)->callType, 2);
}

void TestHdgsStorage::exportImportRoundTrip()
{
    SettingsStore &store = SettingsStore::hklm();
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 9600);
    ThdgsOfPos f = makePos(QStringLiteral("Main"));
    QVERIFY(makeCurrent(f));
    // Taken right before the export, so the import can be compared with exactly this state.
    const QByteArray exported = currentKey();
    const QString path = m_home->path(QStringLiteral("main.HDG"));
    QVERIFY2(f.SaveKeyToFile(path), qPrintable(f.LastError()));

    // Something else becomes current, with other reception settings and no Main rows in pbx.xml.
    ThdgsOfSep other = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(other));
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 1200);
    // With the Main rows gone from pbx.xml, the tables can come back from the exported file alone.
    f.CallTypes.DeleteFromXml(QStringLiteral("Main"), dataFolder());

    // An object of the other kind does the import, so the result cannot depend on the class of the
    // importing object.
    ThdgsOfSep importer = makeSep(QStringLiteral("CSV"));
    QVERIFY2(importer.RestoreKeyFromFile(path), qPrintable(importer.LastError()));
    QCOMPARE(currentKey(), exported);
    QCOMPARE(store.readInteger(kSerialKey, QStringLiteral("BaudRate")), 9600);
    QCOMPARE(importer.MachineName, QStringLiteral("Main"));
    QCOMPARE(importer.CallTypes.Count(), 2);
    // Only the common part was reloaded into the object.
    QCOMPARE(importer.FieldSeparator, QStringLiteral(";;"));
    // The imported columns can be seen only through a fresh load, which builds an object of the
    // imported kind.
    const std::unique_ptr<ThdgsBase> loaded = LoadCurrentHdgs();
    QVERIFY(static_cast<const ThdgsPosFields &>(*dynamic_cast<ThdgsOfPos *>(loaded.get()))
            == static_cast<const ThdgsPosFields &>(f));
}

void TestHdgsStorage::importDecidesRecordIdByImportedFormat()
{
    ThdgsOfPos f = makePos(QStringLiteral("Main"));  // record id: the first 2 characters of the called number
    QVERIFY(makeCurrent(f));
    const QString path = m_home->path(QStringLiteral("main.HDG"));
    QVERIFY(f.SaveKeyToFile(path));
    // Removed so that the rows found at the end must have been written by the import.
    f.CallTypes.DeleteFromXml(QStringLiteral("Main"), dataFolder());

    // The importing object's own kind fields say "no record id".
    ThdgsOfPos importer;
    QVERIFY(!importer.HasRecordId());
    QVERIFY(importer.RestoreKeyFromFile(path));
    TPBXCallType types;
    types.LoadFromXml(QStringLiteral("Main"), dataFolder());
    // The rows are back in pbx.xml although the importing object has no record id of its own. The
    // imported format, with its two leading characters, has to decide.
    QCOMPARE(types.Count(), 2);
}

// In these files "[]" heads the key itself, "[CallType\0]" a subkey, and each value carries its
// type in front, as in int:1. The rows range from unreadable text to files that parse but describe
// a format that could not be used.
void TestHdgsStorage::badImportChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a settings file") << QByteArray("this is not\x01 a key file [[[");
    QTest::newRow("call type out of range")
        << QByteArray("[]\nMachineName=str:X\nHdFieldExtractStyle=int:1\n[CallType\\0]\ncallType=int:9\n");
    QTest::newRow("unknown style") << QByteArray("[]\nMachineName=str:X\nHdFieldExtractStyle=int:5\n");
    QTest::newRow("missing column values") << QByteArray("[]\nMachineName=str:X\nHdFieldExtractStyle=int:0\n");
    // The style is written as a string. As with the store, the type has to be right and not just
    // the digits.
    QTest::newRow("wrong value type") << QByteArray("[]\nMachineName=str:X\nHdFieldExtractStyle=str:1\n");
    QTest::newRow("name with a bracket") << QByteArray("[]\nMachineName=str:X]\nHdFieldExtractStyle=int:1\n");
}

void TestHdgsStorage::badImportChangesNothing()
{
    QFETCH(QByteArray, content);
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(f));
    // The import has to check the whole content before it replaces anything, so the key must be
    // identical afterwards.
    const QByteArray before = currentKey();
    const QString path = m_home->writeFile(QStringLiteral("bad.HDG"), content);
    QVERIFY(!f.RestoreKeyFromFile(path));
    QVERIFY(f.LastError().startsWith(QStringLiteral("Failed to call RegRestoreKey():\r\n")));
    QCOMPARE(currentKey(), before);
    // A file that does not exist is an ordinary failure as well.
    QVERIFY(!f.RestoreKeyFromFile(m_home->path(QStringLiteral("missing.HDG"))));
}

void TestHdgsStorage::exportToUnwritableFile()
{
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(f));
    // The parent folders do not exist, and the export does not create them but reports the
    // failure.
    QVERIFY(!f.SaveKeyToFile(m_home->path(QStringLiteral("no/such/folder/x.HDG"))));
    QVERIFY(f.LastError().startsWith(QStringLiteral("Failed to call RegSaveKey():\r\n")));
}

void TestHdgsStorage::formatEditedWhileAnotherCopyReads()
{
    // Format A takes the caller from field 1 and B from field 2. On the line below that is 801 or
    // 802, so the caller shows which format's field number was used.
    ThdgsOfSep a = makeSep(QStringLiteral("A"));
    a.zjIndex = 1;
    ThdgsOfSep b = makeSep(QStringLiteral("B"));
    b.zjIndex = 2;
    QVERIFY(makeCurrent(a));
    const QString line = QStringLiteral("801;;802;;");

    // A reader's copy never changes under it; every fresh load is one whole format.
    const std::unique_ptr<ThdgsBase> reader = LoadCurrentHdgs();
    std::atomic<bool> stop = false;
    std::atomic<int> loads = 0;
    QString failure;
    QThread *thread = QThread::create([&] {
        while (!stop && failure.isEmpty()) {
            QString caller;
            // This copy was loaded once and belongs to the thread. The saves going on meanwhile
            // must not reach it, so it has to keep answering 801.
            reader->GetCaller(line, caller);
            if (caller != QLatin1String("801")) {
                failure = QStringLiteral("the reader's copy changed");
                break;
            }
            // An exception leaving the thread's function would end the whole program, so it is
            // turned into a failure text here.
            try {
                const std::unique_ptr<ThdgsBase> fresh = LoadCurrentHdgs();
                fresh->GetCaller(line, caller);
                // Name and field number are separate values in the store. A load that caught a
                // save half done could pair name A with 802, and this comparison would show it.
                const QString expected = fresh->MachineName == QLatin1String("A") ? QStringLiteral("801")
                                                                                   : QStringLiteral("802");
                if (caller != expected)
                    failure = QStringLiteral("a load mixed two formats: %1 with %2").arg(fresh->MachineName, caller);
            } catch (const std::exception &e) {
                failure = QString::fromLocal8Bit(e.what());
            }
            ++loads;
        }
    });
    thread->start();
    for (int i = 0; i < 40 && failure.isEmpty(); ++i) {
        // Starts with B, because A is already current, so each save really changes the format.
        ThdgsOfSep &next = (i % 2) ? a : b;
        QVERIFY(next.SaveToRegistry());
    }
    // The saves may be finished before the thread has done much. Waiting for five loads makes sure
    // that something was actually compared.
    while (loads < 5 && failure.isEmpty())
        QThread::msleep(5);
    stop = true;
    // The thread uses local variables by reference and must have ended before they go out of
    // scope. Deleting a QThread that is still running is an error too.
    thread->wait();
    delete thread;
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Typed, chosen from the library, imported or read at start: one set of checks, and a refused
// format leaves the current one in force.
void TestHdgsStorage::everyWayToCurrentRunsTheChecks()
{
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(f));
    const QByteArray before = currentKey();

    ThdgsOfSep typed = makeSep(QStringLiteral("Typed"));
    // A tab is a control character, and the separator may consist of printable half-width
    // characters only.
    typed.FieldSeparator = QStringLiteral("\t");
    QVERIFY(!typed.SaveToRegistry());
    QVERIFY2(typed.LastError().contains(QStringLiteral("分隔字符串只能由可打印的半角字符")), qPrintable(typed.LastError()));
    QCOMPARE(currentKey(), before);

    ThdgsOfSep library = makeSep(QStringLiteral("Lib"));
    // A full-width comma can be printed but is not half-width, so it breaks the same rule from the
    // other side.
    library.FieldSeparator = QStringLiteral("，");
    QVERIFY(library.SaveToIni(QStringLiteral("Lib")));  // the library holds what it is given
    // A plain base is enough to choose a format: the checks look at the named format and not at
    // the object that asks for it.
    ThdgsBase chooser;
    QVERIFY(!chooser.UseNamedFormat(QStringLiteral("Lib")));
    QVERIFY(chooser.LastError().contains(QStringLiteral("分隔字符串只能由可打印的半角字符")));
    QCOMPARE(currentKey(), before);

    // A store written by other means is refused when read, not parsed with.
    ThdgsOfPos pos = makePos(QStringLiteral("Main"));
    QVERIFY(makeCurrent(pos));
    // Written directly into the store, past the checks of SaveToRegistry(). The extreme values
    // would overflow an int if a width were worked out as To - From + 1.
    SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("qsNianFrom"), std::numeric_limits<int>::max());
    SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("qsNianTo"), std::numeric_limits<int>::min());
    try {
        LoadCurrentHdgs();
        QFAIL("a format with columns beyond any line was loaded");
    } catch (const HdgsError &e) {
        // The message has to give the value's name, what was found and the allowed range, 0 to
        // 2048.
        QVERIFY2(e.message().contains(QStringLiteral("qsNianFrom = 2147483647 超出了 0～2048 的范围")), qPrintable(e.message()));
    }
    // The getters themselves stay inside the line with such columns.
    ThdgsOfPos extreme = makePos(QStringLiteral("Main"));
    extreme.qsNianFrom = std::numeric_limits<int>::max();
    extreme.qsNianTo = std::numeric_limits<int>::min();
    VlDateTime start;
    QCOMPARE(extreme.GetStartTime(QStringLiteral("8001 02012345 2026-12-14 09:30:15 00:02:05"), start), -1);
}

// Reception settings carried by a format file replace the current ones and say so; a file without
// any keeps those in force.
void TestHdgsStorage::importKeepsOrReportsReceptionSettings()
{
    SettingsStore &store = SettingsStore::hklm();
    ThdgsOfSep f = makeSep(QStringLiteral("CSV"));
    QVERIFY(makeCurrent(f));
    const QString withRecv = m_home->path(QStringLiteral("with.HDG"));
    // Set before the first export and deleted before the second, so the two files differ in their
    // reception settings.
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 9600);
    QVERIFY(f.SaveKeyToFile(withRecv));
    store.deleteKey(kSerialKey);
    const QString without = m_home->path(QStringLiteral("without.HDG"));
    QVERIFY(f.SaveKeyToFile(without));

    // Different from the 9600 in the first file, so the value shows whether the import kept or
    // replaced it.
    store.writeInteger(kSerialKey, QStringLiteral("BaudRate"), 1200);
    QVERIFY2(f.RestoreKeyFromFile(without), qPrintable(f.LastError()));
    QVERIFY(!f.RestoreChangedRecvSettings());
    QCOMPARE(store.readInteger(kSerialKey, QStringLiteral("BaudRate")), 1200);

    QVERIFY(f.RestoreKeyFromFile(withRecv));
    // The answer belongs to the latest import: 1200 was in force and the file brought 9600, so the
    // settings have changed.
    QVERIFY(f.RestoreChangedRecvSettings());
    QCOMPARE(store.readInteger(kSerialKey, QStringLiteral("BaudRate")), 9600);
    // The file carries reception settings this time too, but they equal those in force. What
    // counts is a difference in value, not their presence in the file.
    QVERIFY(f.RestoreKeyFromFile(withRecv));
    QVERIFY(!f.RestoreChangedRecvSettings());  // the same settings again
}

// The tests need the event-loop classes but no window system, so the program starts without a
// display.
QTEST_GUILESS_MAIN(TestHdgsStorage)
#include "tst_hdgsstorage.moc"
