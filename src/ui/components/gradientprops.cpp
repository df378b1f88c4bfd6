/*
 * Stores font and gradient settings and signals a change only when a setter receives something
 * different from what is held, so setting the same value twice causes no second notification.
 */
#include "ui/components/gradientprops.h"

namespace wdorn {

TvlGradientOpt::TvlGradientOpt(int fontPointSize, QObject *owner)
    : TvlUserComponent(owner), m_font(QStringLiteral("Tahoma"))
{
    m_font.setPointSize(fontPointSize);
}

void TvlGradientOpt::setFont(const QFont &font, TColor color)
{
    // Font and colour are compared together, so changing both in one call gives a single
    // fontChanged.
    if (font == m_font && color == m_fontColor)
        return;
    m_font = font;
    m_fontColor = color;
    emit fontChanged(this);
}

void TvlGradientOpt::setGradientDirection(TvlGradientDirection d)
{
    if (assignChanged(m_direction, d))
        emit gradientChanged(this);
}

void TvlGradientOpt::setGradientStartColor(TColor c)
{
    if (assignChanged(m_start, c))
        emit gradientChanged(this);
}

void TvlGradientOpt::setGradientEndColor(TColor c)
{
    if (assignChanged(m_end, c))
        emit gradientChanged(this);
}

} // namespace wdorn
