#pragma once
// TGradientPanel: a panel with bevels and a caption whose background is a tiled picture, the parent's
// background, a 64-band gradient or a plain colour; TvlGradientPanelOpt mirrors its settings.
#include "ui/components/gradientprops.h"
#include "ui/components/vlframe3d.h"
#include "ui/components/vlgdidraw.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace wdorn {

enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TVerticalAlignment { taAlignTop = 0, taAlignBottom = 1, taVerticalCenter = 2 };

class TvlGradientPanelOpt : public TvlGradientOpt {
    Q_OBJECT
public:
    explicit TvlGradientPanelOpt(QObject *owner = nullptr);

    // The picture is rendered on white into the background bitmap, cut to the owning control's height.
    QImage BackgroundPicture() const { return m_picture; }
    void setBackgroundPicture(const QImage &picture);
    QImage backgroundBmp() const { return m_bmp; }
    void SetBackgroundBmp(const QImage &bmp);
    bool GradientColor() const { return m_gradient; }
    void setGradientColor(bool on);
    TColor Color() const { return m_color; }
    void setColor(TColor c);

signals:
    void backgroundBmpChanged(QObject *sender);

private:
    QImage m_picture;
    QImage m_bmp;
    bool m_gradient = true;
    TColor m_color = clBtnFace;
};

class TGradientPanel : public QWidget, public TvlGradientProps {
    Q_OBJECT
public:
    explicit TGradientPanel(QWidget *parent = nullptr);
    ~TGradientPanel() override;

    TvlGradientPanelOpt *UserOpt() const { return m_opt; }


    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool ShowCaption() const { return m_showCaption; }
    void setShowCaption(bool on);
    TAlignment Alignment() const { return m_alignment; }
    void setAlignment(TAlignment a);
    TVerticalAlignment VerticalAlignment() const { return m_valign; }
    void setVerticalAlignment(TVerticalAlignment a);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut b);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut b);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int w);
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int w);
    TColor Color() const { return m_color; }
    void setColor(TColor c);
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor c);
    // True: the parent's background shows through (no gradient, no fill).
    bool ParentBackground() const { return m_parentBackground; }
    void setParentBackground(bool on);

    // Bevel colours: top clBtnHighlight, bottom clBtnShadow; swapped for bvLowered.
    static void AdjustBorderColor(TBevelCut cut, COLORREF &top, COLORREF &bottom);
    void PaintBackground(QPainter &p, const QRect &r);
    // The area inside the bevels and the border.
    QRect innerRect() const;

signals:
    // The panel moved to another parent (not fired when the parent stays the same).
    void parentChanged(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void gradientPropChanged(Prop prop) override;
    void onUserOptGradientChanged();
    void PaintText(QPainter &p, const QRect &r);
    void vlFillRect(QPainter &p, const QRect &r, const QImage &bmp);

    TvlGdiDraw m_draw;
    TvlGradientPanelOpt *m_opt;
    QString m_caption;
    bool m_showCaption = true;
    TAlignment m_alignment = taCenter;
    TVerticalAlignment m_valign = taVerticalCenter;
    TBevelCut m_bevelInner = bvNone;
    TBevelCut m_bevelOuter = bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    TColor m_color = clBtnFace;
    TColor m_fontColor = clWindowText;
    bool m_parentBackground = true;
    bool m_syncingFont = false;
    QPointer<QWidget> m_lastParent;
};

} // namespace wdorn
