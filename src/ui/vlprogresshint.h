#pragma once
// The progress bar window: a bare progress bar in a captioned strip across the middle of the screen,
// whose caption carries the step text, the count and the elapsed time ("%s [ %s ]", refreshed every
// 100 ms by a timer on the main thread). Driven from any thread through the carrier TvlProgressHint.
#include "ui/components/frmlengthyhint.h"

#include <QPointer>
#include <QWidget>

class QProgressBar;
class QTimer;

namespace wdorn {

class TvlProgressBar : public QWidget {
    Q_OBJECT
public:
    // Window metrics of the fixed desktop the layout is computed for.
    static constexpr int kCyVScroll = 17;
    static constexpr int kCySmCaption = 20;
    static constexpr int kCyEdge = 2;
    static int BarHeight();
    // left = w/8, width = 6 (w/8), top = h/2 - height/2.
    static QRect BarGeometry(const QSize &screen);

    TvlProgressBar(QWidget *parent, int minimum, int maximum);
    ~TvlProgressBar() override;

    void SetRange(int minimum, int maximum, bool restart);
    // position += 1 but never beyond the maximum; step text := "%s(%d/%d)" (text taken literally).
    void StepIt(const QString &text);
    int Position() const { return m_pos; }
    QString StepText() const { return m_stepText; }
    // The caption the refresh sets: "%s [ %s ]" with the elapsed whole seconds.
    QString CaptionText() const;
    void Refresh();
    QProgressBar *Bar() const { return m_bar; }

private:
    QProgressBar *m_bar;
    QTimer *m_timer;
    int m_min = 0;
    int m_max = 0;
    int m_pos = 0;
    QString m_stepText;
    TPerfStopwatch m_stopwatch;
    DisabledTaskWindows m_disabled;
    InputGuardHold m_guard;
};

class TvlProgressHint {
public:
    TvlProgressHint() = default;
    ~TvlProgressHint();
    TvlProgressHint(const TvlProgressHint &) = delete;
    TvlProgressHint &operator=(const TvlProgressHint &) = delete;

    // Any thread (the caller waits): makes the bar window on first use, else resets its range.
    void SetRange(int minimum, int maximum, bool restart);
    // Any thread: a given text replaces the stored one; nothing before the window exists.
    void StepIt(const QString &text = QString());
    TvlProgressBar *Bar() const { return m_bar; }

private:
    int m_min = 0;
    int m_max = 1;
    bool m_restart = true;
    QString m_stepText;
    QPointer<TvlProgressBar> m_bar;
};

} // namespace wdorn
