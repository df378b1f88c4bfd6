// Reception, forwarding and saving settings in the settings store.
#include "acquisition/recvsettings.h"
#include "common/testenv.h"
#include "platform/settingsstore.h"

#include <QtTest>

using namespace wdorn;

// Checks how the reception, forwarding and saving options pass through the settings store. The
// option structures load themselves when constructed, so a test writes to the store or calls
// SaveSettings and then builds a fresh object to see what was kept. The base name set through
// SetRecvSettingsBaseNameForTest is shared state that selects the key, and each test that needs
// its own key sets it before building any option object.
class TestRecvSettings : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row. A failing check returns from its test at once, so
    // the base name has to be reset here rather than at the end of the test.
    void cleanup() { SetRecvSettingsBaseNameForTest(QString()); }
    void defaultsAndKeys();
    void rawLimits_data();
    void rawLimits();
    void serialIdsClamped();
    void saveFolderAndValidate();
    void baseNamesSeparate();

private:
    test::TestHome m_home;
};

void TestRecvSettings::defaultsAndKeys()
{
    // A base name of its own keeps the mistyped port written at the end of this test out of the
    // other tests' keys.
    SetRecvSettingsBaseNameForTest(QStringLiteral("d"));
    TvlDataRecvStyle style;
    style.LoadFromRegistry();
    QCOMPARE(style.m_RecvStyleId, 0);
    QCOMPARE(style.m_StyleDesc, QStringLiteral("通过RS232串口接收话单"));
    // Nothing has been saved yet, so the key is expected to exist after a mere load.
    QVERIFY(SettingsStore::hklm().keyExists(QStringLiteral("Software\\VelmoraSoft\\JfRecvStyle\\d")));
    TTcpServerRecvOpt srv;
    TTcpClientRecvOpt cli;
    TTcpClientFwdOpt fwd;
    TRawDataSaveOpt raw;
    TvlHdSaveOpt save;
    TLptOpt lpt;
    TPbxHdFileOpt file;
    QCOMPARE(srv.SrvPort, 5000);
    QCOMPARE(cli.Host, QString());
    QCOMPARE(cli.Port, 5000);
    QCOMPARE(fwd.RemoteSrvPort, 5000);
    QVERIFY(!fwd.BForwardByTcp);
    QCOMPARE(raw.MaxSize, 20u);
    QCOMPARE(raw.LeftSize, 10u);
    QVERIFY(!save.m_BSaveHd);
    QCOMPARE(lpt.PortBase, 888);
    QCOMPARE(lpt.Irql, 7);
    QCOMPARE(file.ReadInterval, 10);
    QVERIFY(file.m_HisFileName.endsWith(QLatin1String("/VlQORVMgr/PbxHdFileRead.his")));
    QVERIFY(!ReadBForwardComm());
    TvlStrItems<TvlDataRecvStyle> items;
    FillRecvStyles(items);
    QCOMPARE(items.Count(), 5);
    QCOMPARE(items.GetItem(4)->m_StyleDesc, QStringLiteral("读取交换机端生成的文件话单"));
    QCOMPARE(RecvSettingsKey(QStringLiteral("RawDataOpt"), QStringLiteral("a")),
             QStringLiteral("\\Software\\VelmoraSoft\\RawDataOpt\\a"));

    // A value of another type is refused.
    SettingsStore::hklm().writeString(RecvSettingsKey(QStringLiteral("SocketServerOpt")), QStringLiteral("SrvPort"),
                                      QStringLiteral("x"));
    // The constructor does the loading, so it is what throws; it must not fall back to 5000.
    QVERIFY_THROWS_EXCEPTION(SettingsError, TTcpServerRecvOpt());
}

void TestRecvSettings::rawLimits_data()
{
    QTest::addColumn<int>("maxIn");
    QTest::addColumn<int>("leftIn");
    QTest::addColumn<int>("maxOut");
    QTest::addColumn<int>("leftOut");
    // LeftSize has to stay below MaxSize, otherwise it becomes half of it in whole numbers: 25
    // against 20 gives 10, and 1 against 1 gives 0.
    QTest::newRow("25 over 20") << 20 << 25 << 20 << 10;
    QTest::newRow("1 and 1") << 1 << 1 << 1 << 0;
    QTest::newRow("19 stays") << 20 << 19 << 20 << 19;
}

void TestRecvSettings::rawLimits()
{
    QFETCH(int, maxIn);
    QFETCH(int, leftIn);
    QFETCH(int, maxOut);
    QFETCH(int, leftOut);
    TRawDataSaveOpt o;
    o.MaxSize = quint32(maxIn);
    o.LeftSize = quint32(leftIn);
    o.SaveSettings();
    TRawDataSaveOpt again;
    QCOMPARE(int(again.MaxSize), maxOut);
    QCOMPARE(int(again.LeftSize), leftOut);

    // Hand-edited limits are clamped on load.
    const QString key = RecvSettingsKey(QStringLiteral("RawDataOpt"));
    // Written past SaveSettings, so only the load can correct it: MaxSize rises from 0 to 1, and 5
    // no longer fits under it, which leaves 0.
    SettingsStore::hklm().writeInteger(key, QStringLiteral("MaxSize"), 0);
    SettingsStore::hklm().writeInteger(key, QStringLiteral("LeftSize"), 5);
    TRawDataSaveOpt clamped;
    QCOMPARE(clamped.MaxSize, 1u);
    QCOMPARE(clamped.LeftSize, 0u);
}

void TestRecvSettings::serialIdsClamped()
{
    const QString key = RecvSettingsKey(kRecvSerialFeature);
    // Ids out of range fall back to a fixed choice, not to the nearest limit: -1 for flow control
    // gives 1, not 0.
    SettingsStore::hklm().writeInteger(key, QStringLiteral("StopBitValueId"), 7);
    SettingsStore::hklm().writeInteger(key, QStringLiteral("ParityStyleId"), 9);
    SettingsStore::hklm().writeInteger(key, QStringLiteral("FlowCtrlStyleId"), -1);
    TSerialPortSettings s;
    s.Load(key);
    QCOMPARE(s.StopBitValueId, 0);
    QCOMPARE(s.ParityStyleId, 2);
    QCOMPARE(s.FlowCtrlStyleId, 1);
    QCOMPARE(ParityName(3), QStringLiteral("奇"));
    QCOMPARE(FlowCtrlName(5), QString());
}

void TestRecvSettings::saveFolderAndValidate()
{
    // Saving is off by default, so the blank path must stay untouched; with saving on, the same
    // path turns into the program folder.
    TvlHdSaveOpt off;
    off.m_SaveFilePath = QStringLiteral("  ");
    off.EnsureSaveFolder();
    QCOMPARE(off.m_SaveFilePath, QStringLiteral("  "));
    TvlHdSaveOpt on;
    on.m_BSaveHd = true;
    on.m_SaveFilePath = QStringLiteral("  ");
    on.EnsureSaveFolder();
    QCOMPARE(on.m_SaveFilePath, m_home.programFolder() + QStringLiteral("/"));
    on.m_SaveFilePath = m_home.root() + QStringLiteral("/a/b/c");
    on.EnsureSaveFolder();
    QVERIFY(QDir(m_home.root() + QStringLiteral("/a/b/c")).exists());

    TPbxHdFileOpt f;
    // ReadInterval is held within 1 to 60, while an unknown file type goes back to 0.
    f.ReadInterval = 0;
    f.PbxHdFileType = 2;
    f.Validate();
    QCOMPARE(f.ReadInterval, 1);
    QCOMPARE(f.PbxHdFileType, 0);
    f.ReadInterval = 100;
    f.Validate();
    QCOMPARE(f.ReadInterval, 60);
}

void TestRecvSettings::baseNamesSeparate()
{
    SetRecvSettingsBaseNameForTest(QStringLiteral("a"));
    TTcpServerRecvOpt a;
    a.SrvPort = 6001;
    a.SaveSettings();
    SetRecvSettingsBaseNameForTest(QStringLiteral("b"));
    TTcpServerRecvOpt b;
    QCOMPARE(b.SrvPort, 5000);
    // Returning to the first name shows that 6001 was stored under its own key and survived the
    // switch.
    SetRecvSettingsBaseNameForTest(QStringLiteral("a"));
    TTcpServerRecvOpt a2;
    QCOMPARE(a2.SrvPort, 6001);
}

QTEST_GUILESS_MAIN(TestRecvSettings)
#include "tst_recvsettings.moc"
