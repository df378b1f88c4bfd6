/*
 * Draws a tool button over a gradient whose two colours change places while the mouse is inside.
 * The enter and leave handlers set m_mouseIn and ask for a repaint, and paintEvent picks the
 * colour order and the frame from it. With the gradient off, QToolButton does the painting.
 */
#include "ui/components/vlspeedbutton.h"
#include "ui/components/vlusercomponent.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <qdrawutil.h>

namespace wdorn {

TVlSpeedButton::TVlSpeedButton(QWidget *parent) : QToolButton(parent), TvlGradientProps(clBtnFace, clBtnHighlight)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

TVlSpeedButton::~TVlSpeedButton() = default;

void TVlSpeedButton::enterEvent(QEnterEvent *event)
{
    m_mouseIn = true;
    update();
    QToolButton::enterEvent(event);
}

void TVlSpeedButton::leaveEvent(QEvent *event)
{
    m_mouseIn = false;
    update();
    QToolButton::leaveEvent(event);
}

void TVlSpeedButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDown = true;
    QToolButton::mousePressEvent(event);
}

void TVlSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDown = false;
    QToolButton::mouseReleaseEvent(event);
}

void TVlSpeedButton::paintEvent(QPaintEvent *event)
{
    if (!m_gradient) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    // Leaves room for the frame: a 100 by 24 button gets a 96 by 20 gradient.
    const QRect face = rect().adjusted(2, 2, -2, -2);
    if (m_mouseIn)
        m_draw.GradientFillRect(p, face, m_end, m_start, m_direction);
    else
        m_draw.GradientFillRect(p, face, m_start, m_end, m_direction);

    // The standard painting over the gradient: frame in the 2-pixel margin, then glyph and caption.
    const bool down = isDown() || isChecked();
    // An auto-raise button has a frame only while down, or while hovered and enabled.
    if (!autoRaise())
        qDrawWinPanel(&p, rect(), palette(), down, nullptr);
    else if (down || (m_mouseIn && isEnabled()))
        qDrawShadePanel(&p, rect(), palette(), down, 1, nullptr);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.rect = rect().adjusted(2, 2, -2, -2);
    if (down)
        opt.rect.translate(1, 1);
    // Draws just the icon and caption; drawing the complete tool button would put its background
    // over the gradient.
    style()->drawControl(QStyle::CE_ToolButtonLabel, &opt, &p, this);
}

} // namespace wdorn
