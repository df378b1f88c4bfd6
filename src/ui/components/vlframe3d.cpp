/*
 * Draws frames from one-pixel filled strips, so the painter's pen is neither used nor changed.
 * Frame3D shrinks the caller's rectangle as it goes, which leaves the inner area ready for further
 * drawing.
 */
#include "ui/components/vlframe3d.h"

#include <QPainter>

namespace wdorn {

void Frame3D(QPainter &p, QRect &r, COLORREF topColor, COLORREF bottomColor, int width)
{
    const QColor top = colorrefToQColor(topColor), bottom = colorrefToQColor(bottomColor);
    // Stops once no area is left: a 3 x 3 rectangle with width 5 gets two rings.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), top);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), top);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottom);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottom);
        r.adjust(1, 1, -1, -1);
    }
}

void FrameRect(QPainter &p, const QRect &r, COLORREF color)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QColor c = colorrefToQColor(color);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

} // namespace wdorn
