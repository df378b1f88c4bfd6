/*
 * Paints a group box by hand instead of through the widget style. frameRect and captionRect
 * compute the geometry from the current font, title and layout direction, paintEvent draws from
 * them, and each setter stores its value and schedules a repaint.
 */
#include "ui/components/vlgroupbox.h"
#include "ui/components/vlframe3d.h"

#include <QPainter>

namespace wdorn {

TvlGroupBox::TvlGroupBox(QWidget *parent) : QGroupBox(parent) {}

TvlGroupBox::TvlGroupBox(const QString &caption, QWidget *parent) : QGroupBox(caption, parent) {}

void TvlGroupBox::setCtl3D(bool on)
{
    m_ctl3d = on;
    update();
}

void TvlGroupBox::setColor(TColor c)
{
    m_color = c;
    update();
}

void TvlGroupBox::setParentBackground(bool on)
{
    m_parentBackground = on;
    update();
}

QRect TvlGroupBox::frameRect() const
{
    const int h = fontMetrics().height();
    // The corners are inclusive, so the frame ends on the widget's last pixels; a font height of
    // 16 puts the top line at y 7.
    return QRect(QPoint(0, h / 2 - 1), QPoint(width() - 1, height() - 1));
}

QRect TvlGroupBox::captionRect() const
{
    if (title().isEmpty())
        return QRect();
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(title()), h = fm.height();
    const int x = layoutDirection() == Qt::RightToLeft ? width() - w - 8 : 8;
    return QRect(x, 0, w, h);
}

void TvlGroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_parentBackground)
        p.fillRect(rect(), tcolorToQColor(m_color));
    const QRect caption = captionRect();
    // Clipping the caption out leaves the gap in the top line. The clip comes off again before the
    // text, which would otherwise be cut away.
    if (!caption.isEmpty())
        p.setClipRegion(QRegion(rect()).subtracted(QRegion(caption)));
    QRect b = frameRect();
    if (m_ctl3d) {
        // Etched: the highlight frame one pixel down and right, the shadow frame over it.
        b.adjust(1, 1, 0, 0);
        FrameRect(p, b, ColorToRGB(clBtnHighlight));
        b.translate(-1, -1);
        FrameRect(p, b, ColorToRGB(clBtnShadow));
    } else {
        FrameRect(p, b, ColorToRGB(clWindowFrame));
    }
    p.setClipping(false);
    if (!caption.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(caption, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), title());
    }
}

} // namespace wdorn
