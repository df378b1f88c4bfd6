#pragma once
// Drives the modal windows a command opens, in order: each step waits until a window of its class
// is the active modal window, then acts on it once (after the poll returns, so that a window it
// opens in turn runs its own loop and is driven by the next step).
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace wdorn::test {

class ModalScript : public QObject {
public:
    ModalScript()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    template <class T>
    ModalScript &on(std::function<void(T *)> act)
    {
        m_steps.append({[](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
                        [act](QWidget *w) { act(qobject_cast<T *>(w)); }});
        return *this;
    }
    bool done() const { return m_steps.isEmpty() && m_running == 0; }
    int pending() const { return int(m_steps.size()); }

private:
    struct Step {
        std::function<bool(QWidget *)> match;
        std::function<void(QWidget *)> act;
    };
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (m_steps.isEmpty() || !w || w == m_acting || m_inAct.contains(w) || !w->isVisible()
            || !m_steps.first().match(w))
            return;
        const Step step = m_steps.takeFirst();
        m_acting = w;
        ++m_running;
        QTimer::singleShot(0, w, [this, step, target = QPointer<QWidget>(w)] {
            // A window whose step is still acting (its own loop runs while it works, as the
            // login's password check does) is not driven again meanwhile.
            QWidget *const raw = target.data();
            m_inAct.append(raw);
            if (target)
                step.act(target);
            m_inAct.removeOne(raw);
            --m_running;
        });
        // The same window may be driven again only after it was shown anew.
        QTimer::singleShot(50, this, [this] { m_acting = nullptr; });
    }
    QTimer m_timer;
    QList<Step> m_steps;
    QPointer<QWidget> m_acting;
    QList<QWidget *> m_inAct;   // compared only, never dereferenced
    int m_running = 0;
};

} // namespace wdorn::test
