#pragma once
// The gradient settings shared by the own controls: TvlGradientOpt, the option holder's font and
// gradient direction and colours, and TvlGradientProps, a control's switch, direction and colours.
#include "ui/components/vlgdidraw.h"
#include "ui/components/vlusercomponent.h"

#include <QFont>

namespace wdorn {

class TvlGradientOpt : public TvlUserComponent {
    Q_OBJECT
public:
    // The font is Tahoma in fontPointSize.
    explicit TvlGradientOpt(int fontPointSize, QObject *owner = nullptr);

    QFont Font() const { return m_font; }
    TColor FontColor() const { return m_fontColor; }
    void setFont(const QFont &font, TColor color);
    void setFont(const QFont &font) { setFont(font, m_fontColor); }
    TvlGradientDirection GradientDirection() const { return m_direction; }
    void setGradientDirection(TvlGradientDirection d);
    TColor GradientStartColor() const { return m_start; }
    void setGradientStartColor(TColor c);
    TColor GradientEndColor() const { return m_end; }
    void setGradientEndColor(TColor c);

signals:
    void fontChanged(QObject *sender);
    void gradientChanged(QObject *sender);

private:
    QFont m_font;
    TColor m_fontColor = clWhite;
    TvlGradientDirection m_direction = vlGradientHor;
    TColor m_start = 0;
    TColor m_end = 0x808000;
};

// A control's gradient face; a setter that changes a value calls gradientPropChanged with it.
class TvlGradientProps {
public:
    enum Prop { GradientOn, GradientDirection, GradientStart, GradientEnd };

    bool vlGradientColor() const { return m_gradient; }
    void setVlGradientColor(bool on)
    {
        if (assignChanged(m_gradient, on))
            gradientPropChanged(GradientOn);
    }
    TvlGradientDirection vlGradientDirection() const { return m_direction; }
    void setVlGradientDirection(TvlGradientDirection d)
    {
        if (assignChanged(m_direction, d))
            gradientPropChanged(GradientDirection);
    }
    TColor vlGradientStartColor() const { return m_start; }
    void setVlGradientStartColor(TColor c)
    {
        if (assignChanged(m_start, c))
            gradientPropChanged(GradientStart);
    }
    TColor vlGradientEndColor() const { return m_end; }
    void setVlGradientEndColor(TColor c)
    {
        if (assignChanged(m_end, c))
            gradientPropChanged(GradientEnd);
    }

protected:
    TvlGradientProps(TColor start, TColor end) : m_start(start), m_end(end) {}
    virtual ~TvlGradientProps() = default;
    virtual void gradientPropChanged(Prop prop) = 0;

    bool m_gradient = true;
    TvlGradientDirection m_direction = vlGradientHor;
    TColor m_start;
    TColor m_end;
};

} // namespace wdorn
