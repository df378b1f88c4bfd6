/*
 * Splits the widget into a check area and a caption area and paints both in paintEvent, without
 * the base class painting. Setters and enabled changes only request a repaint; the colour and
 * layout flags are worked out afresh at each paint.
 */
#include "ui/components/vlcheckbox.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace wdorn {

TvlCheckBox::TvlCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    setAutoFillBackground(false);   // the parent's background shows through
}

void TvlCheckBox::setWordWrap(bool on)
{
    if (m_wordWrap == on)
        return;
    m_wordWrap = on;
    update();
}

void TvlCheckBox::setFontColor(TColor color)
{
    if (m_fontColor == color)
        return;
    m_fontColor = color;
    update();
}

QRect TvlCheckBox::checkRect() const
{
    // A widget narrower than CheckWidth gives all its width to the box, leaving textRect() empty.
    return QRect(0, 0, std::min(CheckWidth, width()), height());
}

QRect TvlCheckBox::textRect() const
{
    const int left = checkRect().width();
    return QRect(left, 0, std::max(0, width() - left), height());
}

void TvlCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int iw = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int ih = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    const QRect check = checkRect();
    // Centres the indicator: one of 13 x 13 in a 16 x 21 area lands at (1, 4).
    opt.rect = QRect(check.x() + (check.width() - iw) / 2, check.y() + (check.height() - ih) / 2, iw, ih);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);

    if (text().isEmpty())
        return;
    p.setFont(font());
    p.setPen(tcolorToQColor(captionColor()));
    int flags = Qt::AlignLeft | Qt::TextShowMnemonic;
    flags |= m_wordWrap ? (Qt::AlignTop | Qt::TextWordWrap) : (Qt::AlignVCenter | Qt::TextSingleLine);
    // Right-to-left layout only moves the caption to the right edge of its area; the box stays on
    // the left.
    if (layoutDirection() == Qt::RightToLeft)
        flags = (flags & ~Qt::AlignLeft) | Qt::AlignRight;
    p.drawText(textRect(), flags, text());
}

bool TvlCheckBox::hitButton(const QPoint &pos) const
{
    // The whole widget reacts to clicks, including blank space beside the caption.
    return rect().contains(pos);
}

void TvlCheckBox::changeEvent(QEvent *event)
{
    // captionColor() depends on the enabled state, so the caption must be redrawn.
    if (event->type() == QEvent::EnabledChange)
        update();
    QCheckBox::changeEvent(event);
}

} // namespace wdorn
