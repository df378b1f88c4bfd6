#pragma once
// TVlSpeedButton: a tool button with a two-colour gradient face (inset 2 px) under the standard
// glyph, caption and frame; the gradient turns round while the mouse is over the button.
#include "ui/components/gradientprops.h"

#include <QToolButton>

namespace wdorn {

class TVlSpeedButton : public QToolButton, public TvlGradientProps {
    Q_OBJECT
public:
    explicit TVlSpeedButton(QWidget *parent = nullptr);
    ~TVlSpeedButton() override;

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
    void gradientPropChanged(Prop) override { update(); }

    TvlGdiDraw m_draw;
    bool m_mouseIn = false;
    bool m_leftDown = false;
};

} // namespace wdorn
