#pragma once
// TVlSpeedButton: a tool button with a two-colour gradient face (inset 2 px) under the standard
// glyph, caption and frame; the gradient turns round while the mouse is over the button.
#include "ui/components/vlgdidraw.h"

#include <QToolButton>

namespace wdorn {

class TVlSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TVlSpeedButton(QWidget *parent = nullptr);
    ~TVlSpeedButton() override;

    bool vlGradientColor() const { return m_gradient; }
    void setVlGradientColor(bool on);
    TvlGradientDirection vlGradientDirection() const { return m_direction; }
    void setVlGradientDirection(TvlGradientDirection d);
    TColor vlGradientStartColor() const { return m_start; }
    void setVlGradientStartColor(TColor c);
    TColor vlGradientEndColor() const { return m_end; }
    void setVlGradientEndColor(TColor c);
    // Flat: the frame shows only while the mouse is over the button or it is down.
    bool Flat() const { return autoRaise(); }
    void setFlat(bool on) { setAutoRaise(on); }

    bool mouseInControl() const { return m_mouseIn; }
    bool leftButtonDown() const { return m_leftDown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TvlGdiDraw m_draw;
    bool m_gradient = true;
    TvlGradientDirection m_direction = vlGradientHor;
    TColor m_start = clBtnFace;
    TColor m_end = clBtnHighlight;
    bool m_mouseIn = false;
    bool m_leftDown = false;
};

} // namespace wdorn
