#pragma once
// The one balloon hint of the program: dialogs point at an input control with a short warning
// instead of a message box. Shown 500 ms after the request, hidden 3000 ms later; a new request
// replaces the text of the one pending or shown. Main thread only.
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

namespace wdorn {

class TvlBalloonHint {
public:
    static constexpr int kShowDelayMs = 500;
    static constexpr int kHideAfterMs = 3000;

    static TvlBalloonHint &instance();

    // The icon shown before the title (the main window gives image 98 of the menu images).
    void SetIcon(const QPixmap &icon);
    // Beeps when asked, then shows title (none when empty) and description at a screen point.
    void ShowAtPoint(const QString &title, const QString &description, const QPoint &point, bool beep);
    // The point is the control's centre (halves truncating), or the work area's centre without one;
    // the edition codes 0x002, 0x004, 0x008, 0x010, 0x100, 0x200 and 0x400 always beep.
    void ShowAtControl(QWidget *control, const QString &title, const QString &description, bool beep);
    void Hide();

    // The balloon's window (null before the first request), its texts and its point.
    QWidget *Window() const { return m_window; }
    QString Title() const;
    QString Description() const;
    QPoint Point() const { return m_point; }

private:
    TvlBalloonHint() = default;
    void ensureWindow();
    void showNow();

    QPointer<QWidget> m_window;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QTimer *m_showTimer = nullptr;
    QTimer *m_hideTimer = nullptr;
    QPixmap m_pixmap;
    QPoint m_point;
};

} // namespace wdorn
