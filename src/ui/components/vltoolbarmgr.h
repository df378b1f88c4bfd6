#pragma once
// TToolBarMgr gives a tool bar the program's button look: the button under the mouse gets a rounded
// silver frame over a light horizontal gradient, and the manager draws each plain button's icon and
// caption itself (embossed when disabled). Buttons with a drop-down menu or a check state keep the
// standard look, and so does every button when the manager draws only with run option 1 and that
// option is off. Only the buttons the bar has when the manager is made are drawn.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QToolBar;
class QToolButton;
class QPainter;

namespace wdorn {

class TToolBarMgr : public QObject {
public:
    TToolBarMgr(QWidget *ownerForm, QToolBar *bar);

    // Off: the bar is always drawn by the manager (the main window's bar).
    void SetOnlyWithRunOpt1(bool on) { m_onlyWithRunOpt1 = on; }
    bool HotAllowed() const { return m_hotAllowed; }
    // Whether the manager draws this button (otherwise the standard look).
    bool DrawsButton(const QToolButton *button) const;
    // Whether the hot frame shows on the button now.
    bool HotFrameShown(const QToolButton *button) const;

    // Run option 1 (default: the application's).
    static void SetRunOptionSource(std::function<bool(int)> source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawButton(QToolButton *button, QPainter &p);
    void invalidate();

    QPointer<QToolBar> m_bar;
    QPointer<QWidget> m_form;
    QSet<QToolButton *> m_buttons;
    bool m_hotAllowed = true;
    bool m_onlyWithRunOpt1 = true;
};

} // namespace wdorn
