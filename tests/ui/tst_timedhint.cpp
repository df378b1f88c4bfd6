// The on-demand and timed hint windows driven tick by tick through a recording timer driver: when
// each timer starts and stops, the display states, fading steps and the requests that wait.
#include "ui/vltimedhint.h"

#include <QtTest>

using namespace wdorn;

namespace {

// Records starts and stops without any time passing. A test delivers each tick itself by calling
// HandleTimer with the timer's id, so the intervals are only compared, never waited for.
class FakeTimers : public HintTimerDriver {
public:
    // An id is present exactly while its timer runs. Reading an absent id with value() gives 0, so
    // comparing with a nonzero interval also proves that the timer was started.
    QMap<int, int> active;  // id -> interval
    // Starting a running id overwrites its interval, so the map can't tell a restart from a first
    // start.
    void start(int id, int ms) override { active[id] = ms; }
    void stop(int id) override { active.remove(id); }
    bool running(int id) const override { return active.contains(id); }
};

// The cast is unchecked, so it is valid only for a window constructed with FakeTimers, as each
// window in these tests is.
FakeTimers &timers(TvlManualHintWnd &w)
{
    return static_cast<FakeTimers &>(w.Timers());
}

} // namespace

// Each slot builds its own windows and drivers, so no state passes from one test to another.
class TestTimedHint : public QObject {
    Q_OBJECT
private slots:
    void manualFollowsThePoint()
    {
        TvlManualHintWnd hint(std::make_unique<FakeTimers>());
        hint.ShowHintAt(QStringLiteral("100%"), 40, 50);
        // The request alone only starts the follow timer; the window appears on the tick.
        QVERIFY(!hint.HintVisible());
        QCOMPARE(timers(hint).active.value(TvlManualHintWnd::kFollowTimer), 250);
        hint.HandleTimer(TvlManualHintWnd::kFollowTimer);
        QVERIFY(hint.HintVisible());
        QCOMPARE(hint.Anchor(), QPoint(40, 50));
        QCOMPARE(hint.ShownText(), QStringLiteral("100%"));
        hint.ShowHintAt(QStringLiteral("moved"), 60, 70);  // timer still running: no new start
        hint.HandleTimer(TvlManualHintWnd::kFollowTimer);
        QCOMPARE(hint.Anchor(), QPoint(60, 70));
        hint.HandleTimer(TvlManualHintWnd::kFollowTimer);   // same point: the timer stops
        QVERIFY(!timers(hint).running(TvlManualHintWnd::kFollowTimer));
        hint.HideHint();
        QVERIFY(!hint.HintVisible());
    }

    void timedShowHoldAndFade()
    {
        TvlTimedHintWnd hint(std::make_unique<FakeTimers>());
        QVERIFY(!timers(hint).running(TvlTimedHintWnd::AnimationTimer));  // nothing up: no ticks
        hint.ShowTip(QPoint(10, 10), QStringLiteral("一"));
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Shown);
        QCOMPARE(timers(hint).active.value(TvlTimedHintWnd::AnimationTimer), 100);
        QCOMPARE(timers(hint).active.value(TvlTimedHintWnd::HideTimer), 5000);
        hint.HandleTimer(TvlTimedHintWnd::HideTimer);
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Hiding);
        QCOMPARE(timers(hint).active.value(TvlTimedHintWnd::FadeOutTimer), 100);
        QList<int> steps;
        // The loop ends only on Hidden, so a fade that never finished would hang here instead of
        // failing a comparison.
        while (hint.DisplayState() != TvlTimedHintWnd::Hidden) {
            hint.HandleTimer(TvlTimedHintWnd::FadeOutTimer);
            steps << hint.Transparency();
        }
        // Transparency climbs by 20 a tick, and the tick that reaches 100 is also the one that
        // sets Hidden, so 100 is recorded once and last.
        QCOMPARE(steps, QList<int>({20, 40, 60, 80, 100}));
        QVERIFY(!hint.HintVisible());
        QVERIFY(!timers(hint).running(TvlTimedHintWnd::FadeOutTimer));
        QVERIFY(!timers(hint).running(TvlTimedHintWnd::AnimationTimer));
    }

    // A request while a hint is up fades it out; a later one replaces the waiting one.
    void requestsWait()
    {
        TvlTimedHintWnd hint(std::make_unique<FakeTimers>());
        hint.ShowTip(QPoint(10, 10), QStringLiteral("一"));
        hint.ShowTip(QPoint(20, 20), QStringLiteral("二"));
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Hiding);
        QVERIFY(hint.RequestPending());
        hint.ShowTip(QPoint(30, 30), QStringLiteral("三"));
        // Five ticks take the fade through 20, 40, 60, 80 and 100. The fifth also brings up the
        // waiting tip, with no further tick in between.
        for (int i = 0; i < 5; ++i)
            hint.HandleTimer(TvlTimedHintWnd::FadeOutTimer);
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Shown);
        QCOMPARE(hint.ShownText(), QStringLiteral("三"));
        QCOMPARE(hint.Anchor(), QPoint(30, 30));
        QVERIFY(!hint.RequestPending());
    }

    void neverHideAndFadeIn()
    {
        TvlTimedHintWnd hint(std::make_unique<FakeTimers>());
        // The window's default behaviour flags decide: a tip that never hides, then one that does.
        hint.SetHintFlags(TvlTimedHintWnd::kNeverHide);
        hint.ShowTip(QPoint(5, 5), QStringLiteral("stay"));
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Shown);
        QVERIFY(!timers(hint).running(TvlTimedHintWnd::HideTimer));
        hint.SetHintFlags(0);
        hint.ShowTip(QPoint(5, 5), QStringLiteral("goes"));
        // Waits for Hiding to end, not for Hidden, because the waiting tip takes over when the
        // fade completes and the state goes on to Shown.
        while (hint.DisplayState() == TvlTimedHintWnd::Hiding)
            hint.HandleTimer(TvlTimedHintWnd::FadeOutTimer);
        QCOMPARE(hint.DisplayState(), TvlTimedHintWnd::Shown);
        QVERIFY(timers(hint).running(TvlTimedHintWnd::HideTimer));

        TvlTimedHintWnd fading(std::make_unique<FakeTimers>());
        fading.SetFadeIn(true);
        // The third argument comes back as the icon handle in the markup, 7 as 0x7.
        fading.ShowTip(QPoint(5, 5), QStringLiteral("in"), 7);
        QVERIFY(fading.ShownText().startsWith(QStringLiteral("<table><tr><td><icon handle=0x7></td>")));
        QCOMPARE(fading.DisplayState(), TvlTimedHintWnd::Showing);
        QList<int> steps;
        while (fading.DisplayState() == TvlTimedHintWnd::Showing) {
            fading.HandleTimer(TvlTimedHintWnd::FadeInTimer);
            steps << fading.Transparency();
        }
        // The mirror of the fade-out: the first tick gives 80, and the one that reaches 0 ends
        // Showing. By then the hide timer has been started.
        QCOMPARE(steps, QList<int>({80, 60, 40, 20, 0}));
        QCOMPARE(timers(fading).active.value(TvlTimedHintWnd::HideTimer), 5000);
    }

    // Each timing kind reaches its own timer; the show delay (3) and unknown kinds leave the others.
    void setTiming_data()
    {
        // kind and ms are the inputs; the other columns are the intervals expected afterwards.
        // QFETCH and QTEST find columns by these strings, so a rename must be made in both
        // functions.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("hideAfter");
        QTest::addColumn<int>("fadeIn");
        QTest::addColumn<int>("fadeOut");
        QTest::addColumn<int>("animation");  // -1: not running
        QTest::newRow("hide after") << 2 << 1234 << 1234 << 100 << 100 << 100;
        // 700 turns up in no expected column: all four timers keep their defaults.
        QTest::newRow("show delay") << 3 << 700 << 5000 << 100 << 100 << 100;
        QTest::newRow("fade-in step") << 4 << 40 << 5000 << 40 << 100 << 100;
        QTest::newRow("fade-out step") << 5 << 60 << 5000 << 100 << 60 << 100;
        QTest::newRow("animation") << 6 << 250 << 5000 << 100 << 100 << 250;
        QTest::newRow("animation off") << 6 << 0 << 5000 << 100 << 100 << -1;
        QTest::newRow("unknown kind") << 7 << 9 << 5000 << 100 << 100 << 100;
    }

    // Runs once for each row of setTiming_data, which Qt Test pairs with it by name.
    void setTiming()
    {
        QFETCH(int, kind);
        QFETCH(int, ms);
        TvlTimedHintWnd hint(std::make_unique<FakeTimers>());
        hint.SetTiming(kind, ms);
        // Without fade-in the tip would go straight to Shown and the fade-in interval could not be
        // observed.
        hint.SetFadeIn(true);
        QVERIFY(!timers(hint).running(TvlTimedHintWnd::AnimationTimer));
        hint.ShowTip(QPoint(5, 5), QStringLiteral("t"));
        // The default of -1 stands for an absent timer, which keeps it distinct from one started
        // with 0 ms.
        const int animation = timers(hint).active.value(TvlTimedHintWnd::AnimationTimer, -1);
        QTEST(animation, "animation");
        QTEST(timers(hint).active.value(TvlTimedHintWnd::FadeInTimer), "fadeIn");
        // The hide interval is read only after the fade-in has run to its end.
        while (hint.DisplayState() == TvlTimedHintWnd::Showing)
            hint.HandleTimer(TvlTimedHintWnd::FadeInTimer);
        QTEST(timers(hint).active.value(TvlTimedHintWnd::HideTimer), "hideAfter");
        hint.HandleTimer(TvlTimedHintWnd::HideTimer);
        QTEST(timers(hint).active.value(TvlTimedHintWnd::FadeOutTimer), "fadeOut");
    }
};

QTEST_MAIN(TestTimedHint)
#include "tst_timedhint.moc"
