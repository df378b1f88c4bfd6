#pragma once
// The pop-up message window: from any thread, without waiting, a small window slides up into the
// bottom-right corner of the work area with a title, the time of the notice and its text, and
// closes itself after the given time. Every call makes its own window; it never takes the
// activation or the focus.
#include "ui/components/gradientpanel.h"

#include <QPointer>
#include <QWidget>

class QTextEdit;
class QTimer;

namespace wdorn {

class TVlSpeedButton;

class TfrmTrayMsgHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 277;
    static constexpr int kClientHeight = 177;

    TfrmTrayMsgHint(const QString &title, const QString &text, int hideAfterMs, QWidget *parent = nullptr);
    ~TfrmTrayMsgHint() override;

    // Places the window below the work area and slides it up into the bottom-right corner.
    void SlideIn(int ms);
    // The resting place in a work area: bottom-right corner of the area itself.
    static QPoint RestingPosition(const QRect &workArea, const QSize &windowSize);

    TGradientPanel *PanelTitle() const { return m_title; }
    TVlSpeedButton *SpeedBtnClose() const { return m_close; }
    QTextEdit *RichEdit1() const { return m_edit; }
    QTimer *TimerHide() const { return m_timer; }
    QStringList Lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TGradientPanel *m_title;
    TVlSpeedButton *m_close;
    QTextEdit *m_edit;
    QTimer *m_timer;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The carrier of one message from any thread to the main thread: it holds the texts, shows the
// window there (Execute) and frees itself.
class TvlTrayMsgHint {
public:
    TvlTrayMsgHint(const QString &title, const QString &text, int hideAfterMs);
    TvlTrayMsgHint(const TvlTrayMsgHint &) = delete;
    TvlTrayMsgHint &operator=(const TvlTrayMsgHint &) = delete;

    // Any thread, returns at once; the carrier is gone once its window is shown.
    void Start();

private:
    void Execute();  // main thread

    QString m_title;
    QString m_text;
    int m_hideAfterMs;
};

// Any thread, returns at once: the window appears once the main thread runs its event loop.
void ShowTrayMsgHint(const QString &title, const QString &text, int hideAfterMs);

} // namespace wdorn
