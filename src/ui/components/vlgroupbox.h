#pragma once
// TvlGroupBox: the dialogs' group box. Drawn in the classic style: a frame whose top lies at half the
// caption's text height, broken by the caption at x 8 (right-aligned for right-to-left layouts),
// etched (highlight + shadow) with Ctl3D, a single window-frame line without.
#include "ui/components/syscolors.h"

#include <QGroupBox>

namespace wdorn {

class TvlGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TvlGroupBox(QWidget *parent = nullptr);
    explicit TvlGroupBox(const QString &caption, QWidget *parent = nullptr);

    bool Ctl3D() const { return m_ctl3d; }
    void setCtl3D(bool on);
    TColor Color() const { return m_color; }
    void setColor(TColor c);
    // True: the parent's background shows inside; false: the box is filled with Color.
    bool ParentBackground() const { return m_parentBackground; }
    void setParentBackground(bool on);

    // Geometry of the classic drawing (for layout and tests).
    QRect frameRect() const;     // the outer frame, a QRect of the drawn pixels
    QRect captionRect() const;   // empty without a caption

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ctl3d = true;
    TColor m_color = clBtnFace;
    bool m_parentBackground = true;
};

} // namespace wdorn
