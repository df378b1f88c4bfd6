/*
 * Checks the conversions between durations and h:m:s text, and the text form of a time stamp. Most
 * tests are tables whose _data method supplies the rows for the method of the same name. Hours are
 * not wrapped at 24 in either direction, so these values are durations and not times of day.
 */
#include "app/vldatetimefunc.h"

#include <QTest>

using namespace wdorn;

class TestVlDateTimeFunc : public QObject {
    Q_OBJECT
private slots:
    void secondsToHms_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("3599") << qint64(3599) << "00:59:59";
        QTest::newRow("3600") << qint64(3600) << "01:00:00";
        QTest::newRow("a day") << qint64(86400) << "24:00:00";
        QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
        // 3600000061 seconds exceed a signed 32-bit integer, so this row fails if the calculation
        // is narrowed.
        QTest::newRow("past 32 bits") << qint64(3600) * 1000000 + 61 << "1000000:01:01";
        // The sign is written once in front, and the parts are those of 61 seconds.
        QTest::newRow("negative") << qint64(-61) << "-00:01:01";
    }
    void secondsToHms()
    {
        QFETCH(qint64, seconds);
        QTEST(SecondsToHms(seconds), "text");
    }

    void daysToHms_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("one second") << 1.0 / 86400 << "00:00:01";
        QTest::newRow("a day and a half") << 1.5 << "36:00:00";
        QTest::newRow("truncated") << 1.9 / 86400 << "00:00:01";
        // Day numbers are floating point, so the difference may miss 4029 seconds by a tiny
        // amount. Plain truncation could then show 01:07:08.
        QTest::newRow("difference of day numbers")
            << (VlDateTime::fromDateTime(QDate(2016, 3, 5), QTime(14, 7, 9)).toDayNumber()
                - VlDateTime::fromDateTime(QDate(2016, 3, 5), QTime(13, 0, 0)).toDayNumber())
            << "01:07:09";
    }
    void daysToHms()
    {
        QFETCH(double, days);
        QTEST(DaysToHms(days), "text");
    }

    void secondsToHmsMs_data()
    {
        QTest::addColumn<bool>("withMs");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Part of a millisecond counts as a whole one: 1000.1 ms becomes 1001.
        QTest::newRow("rounded up") << true << 1.0001 << "00:00:01.001";
        // 59999.5 ms rounds up to 60000, and the carry must reach the minutes even when no
        // milliseconds are shown.
        QTest::newRow("up to the minute, no ms") << false << 59.9995 << "00:01:00";
        // 2.3 has no exact binary form, and that error must not push the result up to 2.301.
        QTest::newRow("exact value stays") << true << 2.3 << "00:00:02.300";
        QTest::newRow("hours") << true << 3723.5 << "01:02:03.500";
        QTest::newRow("zero") << true << 0.0 << "00:00:00.000";
    }
    void secondsToHmsMs()
    {
        QFETCH(bool, withMs);
        QFETCH(double, seconds);
        QTEST(SecondsToHmsMs(withMs, seconds), "text");
    }

    void hmsToTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("h:m:s") << "1:2:3" << qint64(3723);
        // With two parts the second is seconds and not minutes: 5 * 3600 + 30 = 18030.
        QTest::newRow("one colon is hours and seconds") << "5:30" << qint64(5 * 3600 + 30);
        QTest::newRow("seconds only") << "90" << qint64(90);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("blanks") << " 1 : 02 : 03 " << qint64(3723);
        // A part that is not a number counts as 0, leaving the 2 minutes.
        QTest::newRow("unreadable part") << "x:2:y" << qint64(120);
        QTest::newRow("past a day") << "25:00:00" << qint64(90000);
        // Each part is cut to 16 bits, so 65537 becomes 65537 - 65536 = 1.
        QTest::newRow("16-bit part") << "0:0:65537" << qint64(1);
    }
    void hmsToTime()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(HmsToTime(text).msecs(), seconds * 1000);
    }

    void stampText()
    {
        const VlDateTime t = VlDateTime::fromDateTime(QDate(2016, 3, 5), QTime(14, 7, 9, 42));
        QCOMPARE(DateTimeToStampText(false, t), QStringLiteral("2016-03-05-14-07-09"));
        // Milliseconds are padded to three digits, so 42 is written as 042.
        QCOMPARE(DateTimeToStampText(true, t), QStringLiteral("2016-03-05-14-07-09-042"));
    }
};

QTEST_GUILESS_MAIN(TestVlDateTimeFunc)
#include "tst_vldatetimefunc.moc"
