#include "ui/components/vlbutton.h"

#include <QEvent>
#include <QResizeEvent>

namespace wdorn {

TvlButton::TvlButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAutoFillBackground(false);
    SetButtonRgn();
}

QRegion TvlButton::ButtonRegion(const QSize &size)
{
    // Pixels (1, 1) ... (width - 1, height - 1) with the corners of a 5 x 5 ellipse cut off: two
    // pixels of the outer row and one of the next row at each corner.
    const int left = 1, top = 1, right = size.width() - 1, bottom = size.height() - 1;   // inclusive
    if (right - left < 4 || bottom - top < 4)
        return QRegion(QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom))));
    QRegion r(QRect(QPoint(left, top + 2), QPoint(right, bottom - 2)));
    r += QRect(QPoint(left + 2, top), QPoint(right - 2, top));
    r += QRect(QPoint(left + 1, top + 1), QPoint(right - 1, top + 1));
    r += QRect(QPoint(left + 1, bottom - 1), QPoint(right - 1, bottom - 1));
    r += QRect(QPoint(left + 2, bottom), QPoint(right - 2, bottom));
    return r;
}

void TvlButton::SetButtonRgn()
{
    setMask(ButtonRegion(size()));
}

void TvlButton::resizeEvent(QResizeEvent *event)
{
    SetButtonRgn();
    QPushButton::resizeEvent(event);
}

void TvlButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QPushButton::changeEvent(event);
}

} // namespace wdorn
