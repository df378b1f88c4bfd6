#pragma once
// The progress form: a message line with the step count, a gauge, and the elapsed time of the
// current segment and of the whole job. Driven from any thread through the carrier
// TvlVclProgressHint, whose calls run on the main thread while the caller waits. While the form
// exists the other windows are disabled and the input guard refuses clicks elsewhere.
#include "ui/components/frmlengthyhint.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace wdorn {

class TfrmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *owner = nullptr);
    ~TfrmProgress() override;

    void SetRange(int minimum, int maximum, bool restart);
    // count += step; label := text + "(count/max)"; gauge += step.
    void StepProgress(const QString &text, int step);

    int DoneCount() const { return m_done; }
    int Maximum() const { return m_max; }
    QLabel *lblProgressMsg() const { return m_label; }
    QProgressBar *CGaugeProgress() const { return m_gauge; }
    // The status panel texts (0..4).
    QString PanelText(int index) const;
    // Recomputes the two time panels (the 500 ms timer does it too).
    void UpdateTimes();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_gauge;
    QLabel *m_panels[5];
    QTimer *m_timer;
    int m_done = 0;
    int m_min = 0;
    int m_max = 0;
    QElapsedTimer m_total;
    QElapsedTimer m_segment;
    DisabledTaskWindows m_disabled;
    InputGuardHold m_guard;
};

class TvlVclProgressHint {
public:
    TvlVclProgressHint() = default;
    ~TvlVclProgressHint();
    TvlVclProgressHint(const TvlVclProgressHint &) = delete;
    TvlVclProgressHint &operator=(const TvlVclProgressHint &) = delete;

    // Any thread; the caller waits until the main thread has shown the form with the new range.
    void ShowProgress(QWidget *owner, int minimum, int maximum, bool restart);
    // Any thread; nothing before the form exists.
    void StepProgress(const QString &text, int step);
    TfrmProgress *Form() const { return m_form; }

private:
    QPointer<QWidget> m_owner;
    QPointer<TfrmProgress> m_form;
    int m_min = 0;
    int m_max = 0;
    bool m_restart = true;
    QMutex m_lock;
    QString m_text;
    int m_step = 0;
};

} // namespace wdorn
