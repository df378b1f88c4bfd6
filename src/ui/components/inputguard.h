#pragma once
// While a progress or please-wait window exists, the program behaves as if it were modal: the other
// windows are disabled (DisabledTaskWindows) and one application-wide event filter (InputGuard)
// swallows mouse clicks and wheel turns aimed at any window that is not a progress window; mouse
// moves still pass, so hover effects work. The guard is reference-counted: installed while any
// progress window holds it, removed when the last one lets go. Main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace wdorn {

// The dynamic property that marks a progress window (progress form, progress bar, please-wait).
inline constexpr char kProgressWindowProperty[] = "vlProgressWindow";

class InputGuard : public QObject {
    Q_OBJECT
public:
    static void acquire();
    static void release();
    static bool isInstalled();
    static bool isProgressWindow(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InputGuard() = default;
};

// Holds the guard for its lifetime (also across exceptions). hold() may be called again after
// drop() to install it once more.
class InputGuardHold {
public:
    InputGuardHold() { hold(); }
    ~InputGuardHold() { drop(); }
    InputGuardHold(const InputGuardHold &) = delete;
    InputGuardHold &operator=(const InputGuardHold &) = delete;
    void hold();
    void drop();
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

// Disables every visible, enabled top-level window except `except` and the progress windows, and
// enables them again on restore() or destruction.
class DisabledTaskWindows {
public:
    DisabledTaskWindows() = default;
    ~DisabledTaskWindows() { restore(); }
    DisabledTaskWindows(const DisabledTaskWindows &) = delete;
    DisabledTaskWindows &operator=(const DisabledTaskWindows &) = delete;
    void disable(const QWidget *except);
    void restore();
    bool isEmpty() const { return m_windows.isEmpty(); }

private:
    QList<QPointer<QWidget>> m_windows;
};

} // namespace wdorn
