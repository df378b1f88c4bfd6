// Paper settings per report title in the settings store: defaults on first use, the whole key reset
// on any damaged value, clamping, margins raised to the printer's, and the layout's page.
#include "common/testenv.h"
#include "platform/report.h"
#include "platform/settingsstore.h"
#include "reports/vlreportmgr.h"

#include <QtEndian>
#include <QtTest>
#include <cstring>

using namespace wdorn;

namespace {

// The last argument is the bottom margin, the only margin that differs here, so a bottom value
// stored under or read from another margin's name shows as 6 instead of 12.
const TvlReportSize kListDefaults(210, 297, 6, 6, 6, 12);

QString keyOf(const QString &title)
{
    return TvlReportMgr::paperKeyPrefix() + title;
}

// Decodes the stored bytes directly instead of through TvlReportMgr, so the tests pin the format
// itself: 8 bytes holding a little-endian double. A value of another size gives -1, which matches
// none of the expected sizes and margins.
double storedDouble(const QString &title, const QString &name)
{
    const QByteArray b = SettingsStore::hklm().readBinary(keyOf(title), name);
    if (b.size() != 8)
        return -1;
    const quint64 bits = qFromLittleEndian<quint64>(b.constData());
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

} // namespace

class TestVlReportMgr : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    // One manager serves all the tests and keeps the paper of the last one, so each test that uses
    // its paper prepares a title first.
    TvlReportMgr m_mgr;
    PrinterMinMargins m_printer;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The provider reads m_printer anew at each call, so a test changes the printer's margins
        // by assigning the member, without installing another provider.
        TvlReportMgr::setPrinterMarginProvider([this] { return m_printer; });
    }

    void init()
    {
        // Qt Test calls this before each test function and each data row, so margins set by
        // marginsRaisedToThePrinter don't reach a later test.
        m_printer = PrinterMinMargins();
    }

    void defaults()
    {
        const TvlReportSize d;
        // These margins of 10 differ from kListDefaults, which lets firstUseWritesTheDefaults tell
        // the caller's defaults from the built-in ones.
        QCOMPARE(d, TvlReportSize(210, 297, 10, 10, 10, 10));
        QCOMPARE(d.papersize, 256);
        QCOMPARE(d.orientation, 1);
        QCOMPARE(m_mgr.Copies, qint16(1));
        QCOMPARE(m_mgr.Collate, qint16(0));
        QCOMPARE(TvlReportMgr::paperKeyPrefix(), QStringLiteral("\\SoftWare\\zeReroruZaz\\paper\\"));
    }

    void firstUseWritesTheDefaults()
    {
        m_mgr.PrepareReportPaper(QStringLiteral("话单列表"), kListDefaults);
        QCOMPARE(m_mgr.paper(), kListDefaults);
        QCOMPARE(m_mgr.CurrentTitle, QStringLiteral("话单列表"));
        QCOMPARE(m_mgr.KeyPath, QStringLiteral("\\SoftWare\\zeReroruZaz\\paper\\话单列表"));
        SettingsStore &s = SettingsStore::hklm();
        QCOMPARE(s.valueNames(keyOf(QStringLiteral("话单列表"))),
                 (QStringList{QStringLiteral("width"), QStringLiteral("length"), QStringLiteral("leftmargin"),
                              QStringLiteral("rightmargin"), QStringLiteral("topmargin"), QStringLiteral("bottommargin"),
                              QStringLiteral("papersize"), QStringLiteral("orientation")}));
        QCOMPARE(s.valueType(keyOf(QStringLiteral("话单列表")), QStringLiteral("width")), SettingsStore::ValueType::Binary);
        QCOMPARE(s.valueType(keyOf(QStringLiteral("话单列表")), QStringLiteral("orientation")), SettingsStore::ValueType::Integer);
        QCOMPARE(storedDouble(QStringLiteral("话单列表"), QStringLiteral("bottommargin")), 12.0);
    }

    void storedPerTitleAndReadBack()
    {
        m_mgr.PrepareReportPaper(QStringLiteral("报表甲"), kListDefaults);
        m_mgr.setPaper(TvlReportSize(180.5, 250.25, 7, 8, 9, 11));
        m_mgr.orientation = 2;
        m_mgr.SavePaper();
        m_mgr.PrepareReportPaper(QStringLiteral("报表乙"), TvlReportSize(210, 120, 10, 10, 10, 12));
        QCOMPARE(m_mgr.paper(), TvlReportSize(210, 120, 10, 10, 10, 12));
        // Another manager (another run of the program) reads each title's own paper.
        TvlReportMgr other;
        // No defaults are passed here, so the expected numbers must come from what SavePaper
        // stored, and must have survived m_mgr moving on to the second title.
        other.LoadReportPaper(QStringLiteral("报表甲"));
        TvlReportSize expected(180.5, 250.25, 7, 8, 9, 11);
        expected.orientation = 2;
        QCOMPARE(other.paper(), expected);
        // Key paths compare without case.
        other.ReadPaper(QStringLiteral("\\software\\ZEREROruZaz\\PAPER\\报表甲"));
        QCOMPARE(other.width, 180.5);
        QCOMPARE(storedDouble(QStringLiteral("报表甲"), QStringLiteral("length")), 250.25);
    }

    void damagedKeyIsResetWhole_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("orientation missing") << 0;
        QTest::newRow("orientation not an integer") << 1;
        QTest::newRow("width of 4 bytes") << 2;
        QTest::newRow("length as text") << 3;
    }

    void damagedKeyIsResetWhole()
    {
        QFETCH(int, damage);
        // Each row works on a key of its own (损坏0 to 损坏3), so the damage done by one row can't
        // affect the next.
        const QString title = QStringLiteral("损坏%1").arg(damage);
        m_mgr.PrepareReportPaper(title, kListDefaults);
        // All six values differ from kListDefaults, so a partial reset is caught: with a damaged
        // width, resetting the width alone would leave the length at 200 instead of 297.
        m_mgr.setPaper(TvlReportSize(100, 200, 1, 2, 3, 4));
        m_mgr.WritePaper(m_mgr.KeyPath);
        SettingsStore &s = SettingsStore::hklm();
        switch (damage) {
        case 0: s.deleteValue(keyOf(title), QStringLiteral("orientation")); break;
        case 1: s.writeString(keyOf(title), QStringLiteral("orientation"), QStringLiteral("1")); break;
        case 2: s.writeBinary(keyOf(title), QStringLiteral("width"), QByteArray(4, '\1')); break;
        case 3: s.writeString(keyOf(title), QStringLiteral("length"), QStringLiteral("297")); break;
        }
        m_mgr.PrepareReportPaper(title, kListDefaults);
        QCOMPARE(m_mgr.paper(), kListDefaults);
        // A second manager reads the key, which shows that the defaults were written back to the
        // store and not just held in m_mgr.
        TvlReportMgr reread;
        reread.ReadPaper(keyOf(title));
        QCOMPARE(reread.paper(), kListDefaults);
    }

    void saveClamps_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("storedWidth");
        QTest::addColumn<double>("storedLength");
        // The limits are 30 to 1000 for the width and 50 to 1000 for the length: 25 x 40 is stored
        // as 30 x 50, and 1200 x 1500 as 1000 x 1000.
        QTest::newRow("too small") << 25.0 << 40.0 << 30.0 << 50.0;
        QTest::newRow("too large") << 1200.0 << 1500.0 << 1000.0 << 1000.0;
        QTest::newRow("inside") << 210.55 << 92.0 << 210.55 << 92.0;
    }

    void saveClamps()
    {
        QFETCH(double, width);
        QFETCH(double, length);
        QFETCH(double, storedWidth);
        QFETCH(double, storedLength);
        m_mgr.PrepareReportPaper(QStringLiteral("夹紧"), kListDefaults);
        m_mgr.width = width;
        m_mgr.length = length;
        m_mgr.SavePaper();
        QCOMPARE(storedDouble(QStringLiteral("夹紧"), QStringLiteral("width")), storedWidth);
        QCOMPARE(storedDouble(QStringLiteral("夹紧"), QStringLiteral("length")), storedLength);
    }

    void marginsRaisedToThePrinter()
    {
        // The fields run left, top, right, bottom, unlike TvlReportSize, in hundredths of a
        // millimetre. The limits are cut to whole millimetres, not rounded: 423 gives 4, so a left
        // margin of 2 becomes 4, and 1699 gives 16, so a bottom margin of 12 becomes 16. Top 5 and
        // right 0.5 already meet theirs.
        m_printer = PrinterMinMargins{423, 499, 0, 1699};   // 4.23, 4.99, 0, 16.99 mm
        m_mgr.PrepareReportPaper(QStringLiteral("边距"), kListDefaults);
        m_mgr.leftmargin = 2;
        m_mgr.topmargin = 5;
        m_mgr.rightmargin = 0.5;
        m_mgr.bottommargin = 12;
        m_mgr.SavePaper();
        QCOMPARE(m_mgr.leftmargin, 4.0);
        QCOMPARE(m_mgr.topmargin, 5.0);
        QCOMPARE(m_mgr.rightmargin, 0.5);
        QCOMPARE(m_mgr.bottommargin, 16.0);
        QCOMPARE(storedDouble(QStringLiteral("边距"), QStringLiteral("leftmargin")), 4.0);
    }

    void appliedToTheLayout()
    {
        m_mgr.PrepareReportPaper(QStringLiteral("营业厅流水话单"), TvlReportSize(210, 92, 6, 6, 6, 12));
        Report r;
        // Starts from the opposite value, so the check for portrait below passes only if
        // ApplyToReport sets it.
        r.page.portrait = false;
        m_mgr.orientation = 2;   // landscape keeps the layout portrait with the stored sizes
        m_mgr.ApplyToReport(r);
        QCOMPARE(r.page.width, 210.0);
        QCOMPARE(r.page.length, 92.0);
        QCOMPARE(r.page.leftMargin, 6.0);
        QCOMPARE(r.page.bottomMargin, 12.0);
        QVERIFY(r.page.portrait);
        QCOMPARE(r.page.paperName, QStringLiteral("Custom"));
    }

    void theGlobalManager()
    {
        QVERIFY(&ReportMgr() == &ReportMgr());
    }
};

QTEST_MAIN(TestVlReportMgr)
#include "tst_vlreportmgr.moc"
