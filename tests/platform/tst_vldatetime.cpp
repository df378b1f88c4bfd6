/*
 * Checks a date-time value that converts between day numbers counted from 1899-12-30, stored text,
 * Qt's date types and single calendar parts. Most tests go one way and come back, so an error in
 * either direction shows up. The data functions supply the rows for the test of the same name, and
 * the last test compares the calendar arithmetic with QDate day by day. Values that cannot be
 * represented are expected to come back as an empty date-time, not as an exception or a
 * neighbouring date.
 */
#include "platform/vldatetime.h"

#include <QTest>

using namespace wdorn;

class TestVlDateTime : public QObject {
    Q_OBJECT

private slots:
    void dayNumbers_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");  // yyyy-MM-dd HH:mm:ss.zzz
        QTest::newRow("empty") << 0.0 << QStringLiteral("1899-12-30 00:00:00.000");
        QTest::newRow("time only") << 0.25 << QStringLiteral("1899-12-30 06:00:00.000");
        QTest::newRow("one") << 1.0 << QStringLiteral("1899-12-31 00:00:00.000");
        QTest::newRow("1900-01-01") << 2.0 << QStringLiteral("1900-01-01 00:00:00.000");
        QTest::newRow("2000-01-01 noon") << 36526.5 << QStringLiteral("2000-01-01 12:00:00.000");
        QTest::newRow("2026 fraction") << 46005.0 + (10 * 3600 + 15 * 60 + 30) / 86400.0
                                       << QStringLiteral("2025-12-14 10:15:30.000");
        // One millisecond is about 1.16e-8 of a day. Doubles near 45000 lie about 7e-12 apart, so
        // a single millisecond survives the conversion.
        QTest::newRow("millisecond") << 45000.0 + 1.0 / 86400000.0 << QStringLiteral("2023-03-15 00:00:00.001");
        QTest::newRow("last ms of day") << 45000.0 + 86399999.0 / 86400000.0 << QStringLiteral("2023-03-15 23:59:59.999");
        // Negative: the whole part is the day, the fraction (in absolute value) the time of that day.
        QTest::newRow("minus one") << -1.0 << QStringLiteral("1899-12-29 00:00:00.000");
        QTest::newRow("minus 1.25") << -1.25 << QStringLiteral("1899-12-29 06:00:00.000");
        // Below zero a smaller number can be a later moment: -1.75 is 18:00 and -1.25 is 06:00 of
        // the same day. Raw day numbers therefore must not be subtracted or sorted there.
        QTest::newRow("minus 1.75") << -1.75 << QStringLiteral("1899-12-29 18:00:00.000");
        QTest::newRow("minus 2.5") << -2.5 << QStringLiteral("1899-12-28 12:00:00.000");
        QTest::newRow("year one") << -693593.0 << QStringLiteral("0001-01-01 00:00:00.000");
        // The fraction is 86399/86400 of a day, the last whole second of the last day in range.
        QTest::newRow("far future") << 2958465.0 + 0.999988425925926 << QStringLiteral("9999-12-31 23:59:59.000");
    }

    void dayNumbers()
    {
        QFETCH(double, days);
        QFETCH(QString, text);
        const VlDateTime t = VlDateTime::fromDayNumber(days);
        QCOMPARE(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), text);
        // The tolerance of 1e-9 day is about 0.09 ms, less than the millisecond the value
        // resolves.
        QVERIFY2(std::abs(t.toDayNumber() - days) < 1e-9, qPrintable(QString::number(t.toDayNumber(), 'f', 12)));
        QCOMPARE(VlDateTime::fromDayNumber(t.toDayNumber()), t);
        const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Building the value from a Qt date and time must give the same result as the day number,
        // which checks the origin by a second route.
        QCOMPARE(VlDateTime::fromDateTime(dt.date(), dt.time()), t);
    }

    void negativeFractionBelowOneDay()
    {
        // -0.5 names the same moment as 0.5 (day 0, noon); the way back gives the positive form.
        QCOMPARE(VlDateTime::fromDayNumber(-0.5), VlDateTime::fromDayNumber(0.5));
        QCOMPARE(VlDateTime::fromDayNumber(-0.5).toDayNumber(), 0.5);
        // Rounding up to the next whole day moves on to that day.
        const VlDateTime t = VlDateTime::fromDayNumber(-1.9999999999);
        // The time part 0.9999999999 is less than 0.01 ms short of 24 hours and rounds to 86400000
        // ms. Day -1 then becomes day 0, because the carry goes forward in time even for a
        // negative number.
        QCOMPARE(t.toStoredText(), QStringLiteral("1899-12-30 00:00:00"));
        QCOMPARE(VlDateTime::fromDayNumber(45000.9999999999).toStoredText(), QStringLiteral("2023-03-16 00:00:00"));
        // NaN and numbers outside the supported years must be caught before they are turned into
        // an integer day; -1e7 days is some 27,000 years before the origin.
        QVERIFY(VlDateTime::fromDayNumber(std::nan("")).isEmpty());
        QVERIFY(VlDateTime::fromDayNumber(1e300).isEmpty());
        QVERIFY(VlDateTime::fromDayNumber(-1e7).isEmpty());
    }

    void secsTo_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("secs");
        QTest::newRow("half minute") << QStringLiteral("2026-12-14 10:15:30") << QStringLiteral("2026-12-14 10:16:00") << 30LL;
        QTest::newRow("backwards") << QStringLiteral("2026-12-14 10:16:00") << QStringLiteral("2026-12-14 10:15:30") << -30LL;
        QTest::newRow("over midnight") << QStringLiteral("2026-12-31 23:59:59") << QStringLiteral("2027-01-01 00:00:01") << 2LL;
        // 2024 has a 29 February, so the span is two days of 86400 seconds.
        QTest::newRow("leap day") << QStringLiteral("2024-02-28 00:00:00") << QStringLiteral("2024-03-01 00:00:00") << 172800LL;
        QTest::newRow("same") << QStringLiteral("2026-01-01 08:00:00") << QStringLiteral("2026-01-01 08:00:00") << 0LL;
    }

    void secsTo()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(qint64, secs);
        const VlDateTime a = VlDateTime::fromStoredText(from);
        const VlDateTime b = VlDateTime::fromStoredText(to);
        QCOMPARE(a.secsTo(b), secs);
        // addSecs() must undo secsTo() for negative spans as well.
        QCOMPARE(a.addSecs(secs), b);
        // Through day numbers, as they are stored in the record tables, the seconds stay exact.
        const VlDateTime a2 = VlDateTime::fromDayNumber(a.toDayNumber());
        const VlDateTime b2 = VlDateTime::fromDayNumber(b.toDayNumber());
        QCOMPARE(a2.secsTo(b2), secs);
    }

    void secsToTruncatesTowardZero()
    {
        // 1999 ms is 1 whole second and -1999 ms is -1. Rounding down would give -2 for the
        // second. msecsTo() keeps the full difference.
        const VlDateTime a = VlDateTime::fromTime(10, 0, 0, 0);
        QCOMPARE(a.secsTo(a.addMSecs(1999)), 1);
        QCOMPARE(a.secsTo(a.addMSecs(-1999)), -1);
        QCOMPARE(a.msecsTo(a.addMSecs(-1999)), -1999);
    }

    void storedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");  // empty: not a date-time
        QTest::newRow("plain") << QStringLiteral("2026-12-14 10:15:30") << QStringLiteral("2026-12-14 10:15:30");
        QTest::newRow("blanks") << QStringLiteral("  2026-12-14 10:15:30 ") << QStringLiteral("2026-12-14 10:15:30");
        // Both the T separator and a fraction are accepted on reading, but stored text holds whole
        // seconds, so .250 is gone after writing.
        QTest::newRow("Qt binding form") << QStringLiteral("2026-12-14T10:15:30.250") << QStringLiteral("2026-12-14 10:15:30");
        QTest::newRow("date only") << QStringLiteral("2026-12-14") << QStringLiteral("2026-12-14 00:00:00");
        QTest::newRow("no seconds") << QStringLiteral("2026-12-14 10:15") << QStringLiteral("2026-12-14 10:15:00");
        // A field out of range makes the whole value empty. Month 13 does not roll over into the
        // next year.
        QTest::newRow("bad month") << QStringLiteral("2026-13-14 10:15:30") << QString();
        QTest::newRow("bad hour") << QStringLiteral("2026-12-14 25:15:30") << QString();
        QTest::newRow("garbage") << QStringLiteral("yesterday") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void storedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        const VlDateTime t = VlDateTime::fromStoredText(text);
        if (stored.isEmpty()) {
            QVERIFY(t.isEmpty());
            return;
        }
        QCOMPARE(t.toStoredText(), stored);
        // Stored text must read back to exactly itself, or a record would change each time it is
        // loaded and saved.
        QCOMPARE(VlDateTime::fromStoredText(stored).toStoredText(), stored);
    }

    void partsAndFields()
    {
        const VlDateTime t = VlDateTime::fromStoredText(QStringLiteral("2026-12-14 10:15:30"));
        QCOMPARE(t.year(), 2026);
        QCOMPARE(t.month(), 12);
        QCOMPARE(t.day(), 14);
        QCOMPARE(t.hour(), 10);
        QCOMPARE(t.minute(), 15);
        QCOMPARE(t.second(), 30);
        // Days of the week run as in QDate, with Monday as 1.
        QCOMPARE(t.dayOfWeek(), 1);  // a Monday
        QCOMPARE(t.datePart().toStoredText(), QStringLiteral("2026-12-14 00:00:00"));
        QCOMPARE(t.timePart(), VlDateTime::fromTime(10, 15, 30));
        // The time part is the distance in milliseconds from midnight of the date part.
        QCOMPARE(t.datePart().msecsTo(t), t.timePart().msecs());
        QCOMPARE(t.date(), QDate(2026, 12, 14));
        QCOMPARE(t.time(), QTime(10, 15, 30));
        QCOMPARE(VlDateTime::fromQDateTime(t.toQDateTime()), t);
        QVERIFY(VlDateTime::fromDate(2026, 2, 30).isEmpty());
        QCOMPARE(VlDateTime::fromDate(2026, 12, 14), t.datePart());
        // A default-constructed value sorts before a real date such as this one.
        QVERIFY(VlDateTime() < t);
        QCOMPARE(t.addDays(1).day(), 15);
        // Before the origin the parts still hold.
        const VlDateTime old = VlDateTime::fromDayNumber(-1.25);
        QCOMPARE(old.timePart(), VlDateTime::fromTime(6, 0, 0));
        QCOMPARE(old.datePart().toDayNumber(), -1.0);
        const VlDateTime now = VlDateTime::currentDateTime();
        // The clock is read twice, so the two readings may fall on either side of a second; a
        // difference of one is accepted.
        QVERIFY(std::abs(now.secsTo(VlDateTime::fromQDateTime(QDateTime::currentDateTime()))) <= 1);
    }

    // The calendar arithmetic counts every day as QDate does, across the whole range and beyond it.
    void calendarAgreesWithQDate()
    {
        // Subtracting the Julian day of the origin turns a QDate into a day number: 1900-01-01 is
        // Julian day 2415021, less 2415019 gives 2.
        const qint64 origin = QDate(1899, 12, 30).toJulianDay();
        // QDate has no year 0, so the day after -1-12-31 is 1-01-01, and dateOfDayNumber() has to
        // make the same jump. The weekday check uses 01:00 of each day. For day -1 that is
        // -82800000 ms, which plain integer division would put on day 0, so the day must be found
        // by rounding down.
        for (qint64 jd = QDate(-3, 1, 1).toJulianDay(); jd <= QDate(10002, 12, 31).toJulianDay(); ++jd) {
            const QDate d = QDate::fromJulianDay(jd);
            int y = 0, m = 0, day = 0;
            VlDateTime::dateOfDayNumber(jd - origin, y, m, day);
            if (y != d.year() || m != d.month() || day != d.day() || VlDateTime::dayNumberOf(y, m, day) != jd - origin
                || VlDateTime::fromMSecs((jd - origin) * 86400000LL + 3600000).dayOfWeek() != d.dayOfWeek())
                QFAIL(qPrintable(d.toString(Qt::ISODate)));
        }
        // The years cover the leap rules: 2000 is a leap year, 1900 and 2100 are not, and without
        // a year 0 the leap years before year 1 are -1, -5 and so on. Months and days run past
        // both ends of their ranges.
        for (int y : {-5, -4, -1, 0, 1, 4, 1900, 2000, 2023, 2024, 2100, 9999, 10000})
            for (int m = -1; m <= 14; ++m)
                for (int day = -1; day <= 32; ++day)
                    QCOMPARE(VlDateTime::isValidDate(y, m, day), QDate(y, m, day).isValid());
        // getParts() writes six ints in the order year, month, day, hour, minute, second, so the
        // array must hold at least six.
        int parts[6];
        VlDateTime::fromStoredText(QStringLiteral("2026-02-28 23:59:58")).getParts(parts);
        QCOMPARE(QList<int>(parts, parts + 6), QList<int>({2026, 2, 28, 23, 59, 58}));
        VlDateTime::fromDayNumber(-1.25).getParts(parts);
        QCOMPARE(QList<int>(parts, parts + 6), QList<int>({1899, 12, 29, 6, 0, 0}));
        // The day arithmetic works beyond the limits, but a value is made only for years 1 to
        // 9999. The days directly before and after that range give an empty one. The second
        // argument is in milliseconds, so 1000 is 00:00:01.
        QVERIFY(VlDateTime::fromDayAndTime(VlDateTime::dayNumberOf(-1, 12, 31), 0).isEmpty());
        QVERIFY(VlDateTime::fromDayAndTime(VlDateTime::dayNumberOf(10000, 1, 1), 0).isEmpty());
        QCOMPARE(VlDateTime::fromDayAndTime(VlDateTime::dayNumberOf(9999, 12, 31), 1000).toStoredText(),
                 QStringLiteral("9999-12-31 00:00:01"));
    }
};

QTEST_GUILESS_MAIN(TestVlDateTime)
#include "tst_vldatetime.moc"
