#pragma once
// TvlCheckBox: a check box that lays out its own check rectangle (the left 16 pixels, the width of a
// scroll thumb) and text rectangle (the rest), lets the style draw only the box, and draws the caption
// itself: in its font colour, silver when disabled, on the parent's background, on one centred line
// or word-wrapped from the top.
#include "ui/components/syscolors.h"

#include <QCheckBox>

namespace wdorn {

class TvlCheckBox : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int CheckWidth = 16;   // SM_CXHTHUMB

    explicit TvlCheckBox(const QString &text = QString(), QWidget *parent = nullptr);

    bool WordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

    QRect checkRect() const;
    QRect textRect() const;
    // The colour the caption is drawn in now.
    TColor captionColor() const { return isEnabled() ? m_fontColor : clSilver; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void changeEvent(QEvent *event) override;

private:
    bool m_wordWrap = false;
    TColor m_fontColor = clWindowText;
};

} // namespace wdorn
