// Date-time picker: date and time kept apart, the empty value, range errors, the shown text committed
// before the change signal, exactly one signal per change.
#include "ui/components/vldatetimepicker.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace wdorn;

namespace {
// Leaving out the time arguments gives midnight, so dt(2025, 6, 7) also serves as the pure date
// value in comparisons.
VlDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return VlDateTime::fromDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

class TestVlDateTimePicker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Moves the standard settings and data locations to test folders, so that a run does not
        // touch the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        // One fixed style keeps the widget's behaviour independent of the desktop the test runs
        // on.
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void dateAndTimeKeptApart()
    {
        TvlDateTimePicker p;
        p.SetDateTime(dt(2024, 3, 5, 10, 20, 30));
        // The 1999 date in the argument must be dropped. SetTime takes over the time of day and
        // keeps 2024-03-05, and SetDate below does the reverse and ignores 23:59:59.
        p.SetTime(dt(1999, 1, 1, 8, 9, 10));
        QCOMPARE(p.DateTime(), dt(2024, 3, 5, 8, 9, 10));
        p.SetDate(dt(2025, 6, 7, 23, 59, 59));
        QCOMPARE(p.DateTime(), dt(2025, 6, 7, 8, 9, 10));
        QCOMPARE(p.Date(), dt(2025, 6, 7));
        QCOMPARE(p.text(), QStringLiteral("2025-06-07"));
        p.setKind(dtkTime);
        QCOMPARE(p.text(), QStringLiteral("08:09:10"));
    }

    void emptyValueNeverRaises()
    {
        TvlDateTimePicker p;
        p.SetDateTime(dt(2024, 1, 1));
        QVERIFY(p.Checked());
        // An empty date clears the whole value, time included, and unchecks the picker instead of
        // raising a range error.
        p.SetDate(VlDateTime());
        QVERIFY(p.DateTime().isEmpty());
        QVERIFY(!p.Checked());

        TvlDateTimePicker t;
        t.setKind(dtkTime);
        t.SetDateTime(VlDateTime::fromTime(0, 0, 5));  // day 0 at 00:00:05
        // Day 0 at midnight is the same value as empty, so setting a plain time can clear the
        // picker. The text still shows 00:00:00.
        t.SetTime(VlDateTime::fromTime(0, 0, 0));
        QVERIFY(t.DateTime().isEmpty());
        QVERIFY(!t.Checked());
        QCOMPARE(t.text(), QStringLiteral("00:00:00"));
    }

    void rangeErrors()
    {
        TvlDateTimePicker p;
        p.SetDateTime(dt(2024, 5, 1, 12));
        p.setMinDate(dt(2024, 1, 1));
        p.setMaxDate(dt(2024, 12, 31));
        QVERIFY_THROWS_EXCEPTION(EDateTimeRangeError, p.SetDate(dt(2023, 12, 31)));
        QCOMPARE(p.DateTime(), dt(2024, 5, 1, 12));
        QVERIFY_THROWS_EXCEPTION(EDateTimeRangeError, p.SetDate(dt(2025, 1, 1)));
        QCOMPARE(p.DateTime(), dt(2024, 5, 1, 12));
        // The maximum is midnight of this day and the kept time is noon, yet the set succeeds:
        // SetDate checks the day against the limit, not day plus time.
        p.SetDate(dt(2024, 12, 31));
        QCOMPARE(p.DateTime(), dt(2024, 12, 31, 12));
        // Caught through the base type, so the handler also proves that callers catching
        // ECommonCalendarError see the range error.
        try {
            p.SetDateTime(dt(2030, 1, 1));
            QFAIL("no error");
        } catch (const ECommonCalendarError &e) {
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("Failed to set calendar date or time"));
        }
        // A refused set leaves the former value in place, here noon on the last allowed day.
        QCOMPARE(p.DateTime(), dt(2024, 12, 31, 12));
    }

    void programmaticSetsDoNotSignal()
    {
        TvlDateTimePicker p;
        // The spy is attached before the first set, so a signal from any of the three calls would
        // be counted.
        QSignalSpy spy(&p, &TvlDateTimePicker::changed);
        p.SetDateTime(dt(2024, 2, 2));
        p.SetTime(dt(2024, 2, 2, 5));
        p.setKind(dtkTime);
        QCOMPARE(spy.count(), 0);
    }

    void typedTimeCommittedOncePerChange_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("loaded") << true;
        QTest::newRow("created in code") << false;
    }
    void typedTimeCommittedOncePerChange()
    {
        QFETCH(bool, loaded);
        TvlDateTimePicker p;
        p.setKind(dtkTime);
        p.setFormat(QStringLiteral("HH:mm:ss"));
        p.SetDateTime(dt(2024, 7, 8, 1, 2, 3));
        // The two rows run the same steps with and without Loaded(), as the signal wiring has to
        // work either way and must not double up.
        if (loaded)
            p.Loaded();
        QList<VlDateTime> seen;
        int signals_ = 0;
        connect(&p, &TvlDateTimePicker::changed, this, [&](QObject *sender) {
            // A failed QCOMPARE returns from the lambda alone, so a wrong sender also leaves
            // signals_ short for the count check below.
            QCOMPARE(sender, &p);
            ++signals_;
            seen << p.DateTime();  // the handler reads the value the text shows
        });
        // Counts the base class signal as the yardstick. How many changes six keys cause depends
        // on how the editor takes half-typed sections, so no fixed number is expected.
        QSignalSpy edits(&p, &QDateTimeEdit::dateTimeChanged);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.setFocus();
        // Typing has to start in the hours: 12 fills them, then 34 goes to the minutes and 56 to
        // the seconds.
        p.setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(&p, QStringLiteral("123456"));  // full sections move on by themselves
        // Without this check the comparison below would also pass with zero on both sides.
        QVERIFY(edits.count() > 0);
        QCOMPARE(signals_, edits.count());  // one signal per change, never two
        QCOMPARE(p.text(), QStringLiteral("12:34:56"));
        QCOMPARE(seen.last(), dt(2024, 7, 8, 12, 34, 56));  // date kept
    }

    void commitPickerText()
    {
        TvlDateTimePicker p;
        p.setKind(dtkTime);
        p.SetDateTime(dt(2024, 7, 8, 1, 2, 3));
        // The text holds just a time here, so the commit must take the date from the stored value
        // and leave 2024-07-08 unchanged.
        p.CommitPickerText();
        QCOMPARE(p.DateTime(), dt(2024, 7, 8, 1, 2, 3));
    }
};

// Widgets need an application object, which this macro creates. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestVlDateTimePicker)
#include "tst_vldatetimepicker.moc"
