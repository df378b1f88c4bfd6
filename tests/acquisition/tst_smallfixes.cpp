// Small behaviours of formats, rating and links, one table each: money texts of values without
// digits, the machine's address, the forwarded terminator and the terminators a format accepts,
// pbx.xml written in one attribute order, the extensions' format snapshot following the current
// format.
#include "acquisition/forward.h"
#include "acquisitiontestenv.h"
#include "app/vlcommonfunc.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "common/testenv.h"
#include "formats/pbxtables.h"
#include "formats/vlhdgsclasses.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace wdorn;

// Qt Test calls each private slot by name and, where a slot of the same name ending in _data
// exists, runs the test once per row of its table. A new table row needs no other change, but its
// columns must keep the names and types that QFETCH asks for.
class TestSmallFixes : public QObject {
    Q_OBJECT

private slots:
    void moneyText_data();
    void moneyText();
    void localAddress_data();
    void localAddress();
    void terminators_data();
    void terminators();
    void pbxXmlAttributeOrder();
    void formatSnapshotFollowsCurrentFormat();
    void importRefusesTerminators_data();
    void importRefusesTerminators();

private:
    // One home serves all test functions of the run, so the pbx.xml data folder and import.hdg are
    // placed under it.
    test::TestHome m_home;
};

void TestSmallFixes::moneyText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 2 << "0.00";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "0.00";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 0 << "0";
    // The double nearest 1.005 lies slightly below it, so rounding the binary value would give
    // 1.00. Getting 1.01 means rounding the decimal digits.
    QTest::newRow("half up") << 1.005 << 2 << "1.01";
    // Nine places are asked for, but the text stops at five decimals.
    QTest::newRow("more places than digits read") << 1.5 << 9 << "1.50000";
    // The empty text is a marker for moneyText(), which then checks only the ending instead of all
    // the digits.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 2 << QString();
}

void TestSmallFixes::moneyText()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(QString, text);
    const QString got = RoundDecimalText(value, places);
    if (text.isEmpty())
        QVERIFY(got.endsWith(QLatin1String(".00")));  // read within its digits
    else
        QCOMPARE(got, text);
}

void TestSmallFixes::localAddress_data()
{
    QTest::addColumn<QStringList>("host");
    QTest::addColumn<QStringList>("interfaces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host name resolves to loopback") << QStringList{"127.0.1.1"} << QStringList{"127.0.0.1", "::1", "192.168.3.7"}
                                                    << "192.168.3.7";
    QTest::newRow("host name resolves to a real address") << QStringList{"10.0.0.5"} << QStringList{"192.168.3.7"}
                                                          << "10.0.0.5";
    // fe80::1 is not loopback, but an IPv6 address is not taken either. The result falls back to
    // the host's own loopback address rather than to an empty text.
    QTest::newRow("IPv6 only besides loopback") << QStringList{"127.0.1.1"} << QStringList{"fe80::1"} << "127.0.1.1";
    QTest::newRow("nothing") << QStringList{} << QStringList{} << "";
}

void TestSmallFixes::localAddress()
{
    QFETCH(QStringList, host);
    QFETCH(QStringList, interfaces);
    QFETCH(QString, expected);
    // Both lists are built from the row's texts, so the result does not depend on the network of
    // the machine running the test.
    const auto addresses = [](const QStringList &texts) {
        QList<QHostAddress> out;
        for (const QString &t : texts)
            out << QHostAddress(t);
        return out;
    };
    QCOMPARE(PickLocalIpAddress(addresses(host), addresses(interfaces)), expected);
}

void TestSmallFixes::terminators_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("forwarded");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("CR") << qint64(13) << 13 << true;
    QTest::newRow("LF") << qint64(10) << 10 << true;
    QTest::newRow("0x7F") << qint64(127) << 127 << true;
    // The two results are independent: '#' (35) is forwarded unchanged although a format must
    // refuse it.
    QTest::newRow("printable #") << qint64('#') << int('#') << false;
    QTest::newRow("blank") << qint64(32) << 32 << false;
    // Out of range means LF, not the low byte: 300 cut to a byte would be 44, and -1 in the next
    // row would be 255.
    QTest::newRow("above a byte") << qint64(300) << 10 << false;
    QTest::newRow("negative") << qint64(-1) << 10 << false;
}

// The forwarder ends lines with the byte the extractor ends them with; a format takes only
// terminators that cannot occur inside record text.
void TestSmallFixes::terminators()
{
    QFETCH(qint64, stored);
    QFETCH(int, forwarded);
    QFETCH(bool, accepted);
    QCOMPARE(ForwardTerminator(stored), forwarded);
    QCOMPARE(IsValidHuanHang(stored), accepted);
}

// The row attributes come in one fixed order, so the file's bytes do not change from run to run.
void TestSmallFixes::pbxXmlAttributeOrder()
{
    const QString data = m_home.path(QStringLiteral("data"));
    QDir().mkpath(data);
    TPBXCallType types;
    for (int i = 0; i < 5; ++i) {
        TCallTypeItem row;
        row.strCallTypeId = QString::number(i);
        // Gives 0, 1, 2, 3, 0; ids and call types stay single digits, as each \d in the pattern
        // below requires.
        row.callType = i % 4;
        row.strMemo = QStringLiteral("m%1").arg(i);
        types.Add(row);
    }
    QVERIFY(types.SaveToXml(QStringLiteral("PBX-A"), data));
    QFile f(PbxXmlPath(data));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The attributes are matched as one literal sequence with single spaces, so a row with another
    // order or an extra attribute is not counted and the total falls below 5.
    const QRegularExpression row(QStringLiteral("<\\w+ MachineName=\"PBX-A\" strCallTypeId=\"\\d\" callType=\"\\d\" "
                                                "BCount=\"true\" strMemo=\"m\\d\"/>"));
    QCOMPARE(int(text.count(row)), 5);
    // Saving again gives the same bytes.
    const QByteArray first = text.toUtf8();
    // The same path is written again, so this also shows that a save replaces the earlier content;
    // appended rows would make the bytes differ.
    QVERIFY(types.SaveToXml(QStringLiteral("PBX-A"), data));
    QFile again(PbxXmlPath(data));
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), first);
}

void TestSmallFixes::formatSnapshotFollowsCurrentFormat()
{
    QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
    QCOMPARE(SharedFormatSnapshot()->HuanHang, 10);
    TPhoneUser before;
    QCOMPARE(before.Format()->HuanHang, 10);
    // Switches the terminator after the snapshot has already been read once; a copy kept from that
    // first read would still give 10.
    QVERIFY(acqtest::makeSeparatedFormatCurrent(13));
    QCOMPARE(SharedFormatSnapshot()->HuanHang, 13);
    // A new object is built after the switch; what the earlier one holds by now is not checked.
    TPhoneUser after;
    QCOMPARE(after.Format()->HuanHang, 13);
}

void TestSmallFixes::importRefusesTerminators_data()
{
    QTest::addColumn<int>("terminator");
    QTest::addColumn<bool>("imported");
    QTest::newRow("CR") << 13 << true;
    QTest::newRow("stored 0 (read as LF)") << 0 << true;
    QTest::newRow("printable") << int('#') << false;
    // 256 cut to a byte would be 0, which the table accepts, so the refusal shows that the full
    // value is checked.
    QTest::newRow("above a byte") << 256 << false;
}

void TestSmallFixes::importRefusesTerminators()
{
    QFETCH(int, terminator);
    QFETCH(bool, imported);
    // Set anew for every row, because the replacement below looks for a terminator of exactly 10
    // and an earlier row may have imported another.
    QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
    QByteArray text = SettingsStore::hklm().exportKey(HdgsRegPath());
    // Without this check a missing entry would leave the text unchanged, and the rows expecting
    // success would pass without testing their value.
    QVERIFY(text.contains("HuanHang=int:10\n"));
    // The line end is part of the search text, so that 10 cannot match the start of a longer
    // number such as 100.
    text.replace(QByteArray("HuanHang=int:10\n"), QByteArray("HuanHang=int:" + QByteArray::number(terminator) + "\n"));
    const QString path = m_home.writeFile(QStringLiteral("import.hdg"), text);
    ThdgsOfSep f;
    QCOMPARE(f.RestoreKeyFromFile(path), imported);
    if (!imported)
        QVERIFY2(f.LastError().contains(QStringLiteral("换行符只能是 1～31 或 127～255")), qPrintable(f.LastError()));
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSmallFixes)
#include "tst_smallfixes.moc"
