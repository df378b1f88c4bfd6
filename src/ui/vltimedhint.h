#pragma once
// Hint windows shown on demand: the manual hint follows a requested point (shown at the first tick
// of its follow timer, the timer stopped at the next), the timed hint shows a request, keeps it for
// a while and fades it out; requests that arrive while a hint is up wait and replace each other.
// Both are hint windows (rectangle shape unless their user changes it) whose tail points at the
// requested point. Timers go through a driver so the state machine can be run tick by tick.
#include "ui/vlhintwindow.h"

#include <QHash>
#include <functional>
#include <memory>

namespace wdorn {

class HintTimerDriver {
public:
    virtual ~HintTimerDriver() = default;
    virtual void start(int id, int ms) = 0;
    virtual void stop(int id) = 0;
    virtual bool running(int id) const = 0;
};

class TvlManualHintWnd : public TvlHintWindow {
public:
    static constexpr int kFollowTimer = 517;
    static constexpr int kFollowMs = 250;

    // The driver calls HandleTimer; null makes one on Qt timers.
    explicit TvlManualHintWnd(std::unique_ptr<HintTimerDriver> driver = nullptr);
    ~TvlManualHintWnd() override;

    virtual void ShowHintAt(const QString &text, int x, int y);
    void HandleTimer(int id) override;
    void HideHint();

    HintTimerDriver &Timers() { return *m_timers; }
    bool HintVisible() const { return m_visible; }
    QPoint Anchor() const { return m_anchorPoint; }
    QString ShownText() const { return m_shown; }
    int Transparency() const { return m_currentTransparency; }

protected:
    void showAt(const QString &text, const QPoint &point);
    void hideWindow();
    void paintHint(int transparency);

    std::unique_ptr<HintTimerDriver> m_timers;
    QString m_requestText;
    QPoint m_request;
    QString m_shown;
    bool m_visible = false;
};

class TvlTimedHintWnd : public TvlManualHintWnd {
public:
    enum Timer { ShowTimer = 512, HideTimer = 513, FadeInTimer = 514, FadeOutTimer = 515, AnimationTimer = 516 };
    enum State { Hidden = 0, Showing = 1, Shown = 2, Hiding = 3 };
    static constexpr int kNeverHide = 0x10;
    static constexpr int kEmptyRect = 0x01;

    explicit TvlTimedHintWnd(std::unique_ptr<HintTimerDriver> driver = nullptr);

    void ShowHintAt(const QString &text, int x, int y) override;
    // An id of the renderer's image registry (0: none) shows as an icon left of the text. The tip
    // takes the window's default behaviour flags (SetHintFlags).
    void ShowTip(const QPoint &point, const QString &text, int icon = 0);
    void HandleTimer(int id) override;

    // kind 2 hide after, 3 show delay, 4 fade-in step, 5 fade-out step, 6 animation period (0 stops
    // the animation timer, which otherwise ticks while a hint is up); other kinds are ignored.
    void SetTiming(int kind, int ms);
    void SetFadeIn(bool on) { m_fadeIn = on; }
    State DisplayState() const { return m_state; }
    bool RequestPending() const { return m_pending; }

private:
    void request(const QString &text, int behaviour, bool delayed, int mode);
    void startHiding();
    void showStep();
    void fadeOutStep();
    void syncAnimation();

    int m_showDelay = 500;
    int m_hideAfter = 5000;
    int m_fadeInStep = 100;
    int m_fadeOutStep = 100;
    int m_animation = 100;
    bool m_fadeIn = false;
    bool m_fadeOut = true;
    State m_state = Hidden;
    bool m_pending = false;
    bool m_pendingDelayed = false;
    int m_pendingMode = 0;
    QString m_pendingText;
    int m_pendingBehaviour = 0;
    int m_paintedBehaviour = 0;
    int m_paintedTransparency = 0;
    QPoint m_tipPoint;
};

} // namespace wdorn
