#pragma once
// The please-wait window: a borderless strip over the current form with a marquee bar and one line
// of text followed by the time since the window opened, refreshed every second. Any thread sets the
// text through the carrier TvlLengthyHint; the window lives on the main thread. While it exists the
// other windows are disabled and the input guard refuses clicks elsewhere.
#include "ui/components/inputguard.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace wdorn {

// The high-resolution stopwatch of the hint, progress and please-wait windows and the live screen.
class TPerfStopwatch {
public:
    TPerfStopwatch() { m_timer.start(); }
    void Restart() { m_timer.restart(); }
    qint64 ElapsedMs() const { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

// The form that a carrier centres its window over: the given widget or the main window; while it is
// hidden and has a parent, its parent; then its top-level window. Null when none.
QWidget *ResolveOwnerForm(QWidget *given);
// Centres a window over its owner when the owner is visible, else over the primary screen.
void CentreOverOwner(QWidget *window, QWidget *owner);

class TfrmLengthyHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 431;
    static constexpr int kClientHeight = 40;
    static constexpr int kBarHeight = 17;

    explicit TfrmLengthyHint(QWidget *owner = nullptr);
    ~TfrmLengthyHint() override;

    // Stores the text with one blank in front (unless it begins with one) and shows it with the
    // elapsed time "(hh:mm:ss.zzz)".
    void SetHintText(const QString &text);
    QString Text() const { return m_text; }
    QString DisplayText() const;
    QLabel *lblHint() const { return m_label; }
    QProgressBar *ProgressBar1() const { return m_bar; }

    // The elapsed-time source (tests); default the window's stopwatch.
    void setElapsedSource(std::function<qint64()> source) { m_elapsed = std::move(source); }

private:
    void refresh();
    void fitAndShow(const QString &text);

    QLabel *m_label;
    QProgressBar *m_bar;
    QTimer *m_timer;
    QString m_text;
    TPerfStopwatch m_stopwatch;
    std::function<qint64()> m_elapsed;
    DisabledTaskWindows m_disabled;
    InputGuardHold m_guard;
};

class TvlLengthyHint {
public:
    explicit TvlLengthyHint(QWidget *owner = nullptr);
    ~TvlLengthyHint();
    TvlLengthyHint(const TvlLengthyHint &) = delete;
    TvlLengthyHint &operator=(const TvlLengthyHint &) = delete;

    // Any thread: stores the text and, on the main thread (the caller waiting), makes the window on
    // first use and shows the text.
    void SetHintText(const QString &text);
    TfrmLengthyHint *Window() const { return m_window; }

private:
    QPointer<QWidget> m_owner;
    mutable QMutex m_lock;
    QString m_text;
    QPointer<TfrmLengthyHint> m_window;
};

} // namespace wdorn
