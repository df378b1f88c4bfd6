#pragma once
// TVlTitleToolBar: a tool bar used as a coloured title strip (64-band gradient or plain colour) whose
// buttons are drawn as icon + caption without frames; TvlToolBarOpt mirrors its settings.
#include "ui/components/gradientprops.h"

#include <QFont>
#include <QToolBar>

class QToolButton;

namespace wdorn {

class TvlToolBarOpt : public TvlGradientOpt {
    Q_OBJECT
public:
    explicit TvlToolBarOpt(QObject *owner = nullptr) : TvlGradientOpt(8, owner) {}
};

class TVlTitleToolBar : public QToolBar, public TvlGradientProps {
    Q_OBJECT
public:
    explicit TVlTitleToolBar(QWidget *parent = nullptr);
    ~TVlTitleToolBar() override;

    TvlToolBarOpt *UserOpt() const { return m_opt; }

    // Background colour used when the gradient is off.
    TColor Color() const { return m_color; }
    void setColor(TColor c);
    // Caption colour (the font colour).
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor c);

    // Starts the own button drawing (icon at left + 1, caption after it, no frames). A bar keeps the
    // standard button look until this is called; forms call it once their buttons are in place.
    void Init();
    bool customDrawing() const { return m_customDraw; }

    void DrawBackGround(QPainter &p, const QRect &r);
    // Layout of one button drawn by the bar, in bar coordinates.
    struct ButtonLayout {
        QRect imageBox;  // empty without an image
        QRect captionBox;
    };
    ButtonLayout buttonLayout(const QToolButton *button) const;
    QToolButton *FindToolButton(const QPoint &screenPoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void actionEvent(QActionEvent *event) override;

private:
    void gradientPropChanged(Prop prop) override;
    void onUserOptFontChanged();
    void onUserOptGradientChanged();
    void hookButtons();
    QList<QToolButton *> buttons() const;

    TvlGdiDraw m_draw;
    TvlToolBarOpt *m_opt;
    TColor m_color = clBtnFace;
    TColor m_fontColor = clWindowText;
    bool m_customDraw = false;
    bool m_syncingFont = false;
};

} // namespace wdorn
