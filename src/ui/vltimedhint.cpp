#include "ui/vltimedhint.h"

#include <QBasicTimer>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <map>

namespace wdorn {

namespace {

// Qt timers by identifier, delivered to the hint's HandleTimer.
class QtHintTimers : public QObject, public HintTimerDriver {
public:
    explicit QtHintTimers(std::function<void(int)> fire) : m_fire(std::move(fire)) {}
    void start(int id, int ms) override { m_timers[id].start(ms, this); }
    void stop(int id) override { m_timers[id].stop(); }
    bool running(int id) const override
    {
        const auto it = m_timers.find(id);
        return it != m_timers.end() && it->second.isActive();
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        for (const auto &[id, timer] : m_timers) {
            if (timer.timerId() == event->timerId()) {
                m_fire(id);
                return;
            }
        }
    }

private:
    std::function<void(int)> m_fire;
    std::map<int, QBasicTimer> m_timers;
};

} // namespace

TvlManualHintWnd::TvlManualHintWnd(std::unique_ptr<HintTimerDriver> driver) : m_timers(std::move(driver))
{
    if (!m_timers)
        m_timers = std::make_unique<QtHintTimers>([this](int id) { HandleTimer(id); });
    SetHintShape(0);
}

TvlManualHintWnd::~TvlManualHintWnd()
{
    m_timers->stop(kFollowTimer);
}

void TvlManualHintWnd::ShowHintAt(const QString &text, int x, int y)
{
    m_request = QPoint(x, y);
    m_requestText = text;
    if (!m_timers->running(kFollowTimer))
        m_timers->start(kFollowTimer, kFollowMs);
}

void TvlManualHintWnd::HandleTimer(int id)
{
    if (id != kFollowTimer)
        return;
    if (m_visible && m_anchorPoint == m_request)
        m_timers->stop(kFollowTimer);
    else
        showAt(m_requestText, m_request);
}

void TvlManualHintWnd::HideHint()
{
    m_timers->stop(kFollowTimer);
    hideWindow();
}

void TvlManualHintWnd::hideWindow()
{
    hide();
    m_visible = false;
}

void TvlManualHintWnd::showAt(const QString &text, const QPoint &point)
{
    if (m_visible)
        hideWindow();
    m_shown = text;
    const int transparency = m_currentTransparency;
    LayoutHint(point, text);
    m_currentTransparency = transparency;
    placeWindow();
    m_visible = true;
    paintHint(m_currentTransparency);
    m_anchorPoint = point;
}

void TvlManualHintWnd::paintHint(int transparency)
{
    m_currentTransparency = transparency;
    update();
}

TvlTimedHintWnd::TvlTimedHintWnd(std::unique_ptr<HintTimerDriver> driver) : TvlManualHintWnd(std::move(driver))
{
}

// The animation ticks only while a hint is on screen, so a hidden hint never wakes the program.
void TvlTimedHintWnd::syncAnimation()
{
    const bool wanted = m_animation != 0 && m_state != Hidden;
    if (!wanted)
        m_timers->stop(AnimationTimer);
    else if (!m_timers->running(AnimationTimer))
        m_timers->start(AnimationTimer, m_animation);
}

void TvlTimedHintWnd::SetTiming(int kind, int ms)
{
    switch (kind) {
    case 2: m_hideAfter = ms; break;
    case 3: m_showDelay = ms; break;
    case 4: m_fadeInStep = ms; break;
    case 5: m_fadeOutStep = ms; break;
    case 6:
        m_animation = ms;
        m_timers->stop(AnimationTimer);
        syncAnimation();
        break;
    default: break;
    }
}

void TvlTimedHintWnd::ShowHintAt(const QString &text, int x, int y)
{
    ShowTip(QPoint(x, y), text);
}

void TvlTimedHintWnd::ShowTip(const QPoint &point, const QString &text, int icon)
{
    const QString shown = icon == 0 ? text
                                    : QStringLiteral("<table><tr><td><icon handle=0x%1></td>").arg(QString::number(icon, 16).toUpper())
                                          + QStringLiteral("<td>%1</td></tr></table>").arg(text);
    m_tipPoint = point;
    request(shown, int(m_hintFlags), false, 1);
}

void TvlTimedHintWnd::request(const QString &text, int behaviour, bool delayed, int mode)
{
    m_pending = false;
    if (m_state == Shown)
        startHiding();
    m_pendingMode = mode;
    m_pendingText = text;
    m_pendingBehaviour = behaviour;
    if (m_state != Hidden) {
        m_pending = true;
        m_pendingDelayed = delayed && m_showDelay != 0;
        return;
    }
    if (delayed && m_showDelay != 0)
        m_timers->start(ShowTimer, m_showDelay);
    else
        showStep();
}

void TvlTimedHintWnd::startHiding()
{
    if (m_state == Showing) {
        m_timers->stop(FadeInTimer);
        HandleTimer(HideTimer);
    } else if (m_state == Shown) {
        HandleTimer(HideTimer);
    }
}

void TvlTimedHintWnd::showStep()
{
    m_timers->stop(ShowTimer);
    const QPoint point = (m_pendingMode == 1 || m_pendingMode == 2) ? m_tipPoint : QCursor::pos();
    if (point != m_tipPoint) {
        startHiding();
        return;
    }
    if (m_state != Hidden)
        return;
    m_state = Showing;
    syncAnimation();
    m_paintedBehaviour = m_pendingBehaviour;
    m_paintedTransparency = 0;
    m_currentTransparency = m_fadeIn && m_fadeInStep != 0 ? 100 : 0;
    showAt(m_pendingText, m_tipPoint);
    if (m_fadeIn && m_fadeInStep != 0) {
        m_timers->start(FadeInTimer, m_fadeInStep);
    } else {
        m_state = Shown;
        if (m_hideAfter != 0 && !(m_paintedBehaviour & kNeverHide))
            m_timers->start(HideTimer, m_hideAfter);
    }
}

void TvlTimedHintWnd::fadeOutStep()
{
    m_currentTransparency = m_currentTransparency >= 80 ? 100 : m_currentTransparency + 20;
    if (m_currentTransparency < 100) {
        paintHint(m_currentTransparency);
        return;
    }
    m_timers->stop(FadeOutTimer);
    if (m_paintedBehaviour & kEmptyRect)
        m_shown.clear();
    hideWindow();
    m_state = Hidden;
    syncAnimation();
    if (m_pending) {
        m_pending = false;
        if (m_pendingDelayed)
            m_timers->start(ShowTimer, m_showDelay);
        else
            showStep();
    } else {
        m_pendingMode = 0;
    }
}

void TvlTimedHintWnd::HandleTimer(int id)
{
    switch (id) {
    case ShowTimer: showStep(); break;
    case HideTimer:
        m_timers->stop(ShowTimer);
        m_timers->stop(FadeInTimer);
        m_timers->stop(HideTimer);
        if (m_state == Hiding)
            return;
        m_state = Hiding;
        if (m_fadeOut && m_fadeOutStep != 0) {
            m_timers->start(FadeOutTimer, m_fadeOutStep);
        } else {
            m_currentTransparency = 100;
            fadeOutStep();
        }
        break;
    case FadeInTimer:
        m_currentTransparency = m_currentTransparency <= 20 ? 0 : m_currentTransparency - 20;
        if (m_paintedTransparency >= m_currentTransparency) {
            m_currentTransparency = m_paintedTransparency;
            m_timers->stop(FadeInTimer);
            m_state = Shown;
            if (m_hideAfter != 0 && !(m_paintedBehaviour & kNeverHide))
                m_timers->start(HideTimer, m_hideAfter);
        }
        paintHint(m_currentTransparency);
        break;
    case FadeOutTimer: fadeOutStep(); break;
    case AnimationTimer:
        m_visible = isVisible();
        if (m_visible && m_state == Shown && m_drawer.AnimateStep())
            paintHint(m_currentTransparency);
        break;
    default: TvlManualHintWnd::HandleTimer(id); break;
    }
}

} // namespace wdorn
