#pragma once
// TvlGdiDraw: the system's drawing library. Gradients, the sixteen background types (with textures
// built on an 8-bit palette), tiling, pen lines and borders, embossed text, and the bitmap and icon
// effects (colour transforms, masks, alpha blending, shadows with a box blur).
//
// Rectangles are QRects read the GDI way: Left = x(), Top = y(), Right = x() + width(),
// Bottom = y() + height(). Colours are COLORREF (0x00BBGGRR) unless the parameter is a TColor, which
// may name a system colour. Pixels of 32-bit work images are 0xAARRGGBB words (QImage ARGB32, the
// alpha byte kept as a raw value).
#include "ui/components/drawmath.h"
#include "ui/components/syscolors.h"
#include "ui/components/vldib.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;
class QPixmap;
class QWidget;

namespace wdorn {

enum TvlGradientDirection { vlGradientHor = 0, vlGradientVer = 1 };

// Line styles: 0 none, 1 solid, 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot, 6 double, other solid.
// The dash styles apply to one-pixel pens; wider pens draw solid, as plain GDI pens do.
enum TvlLineStyle { vlLineNone = 0, vlLineSolid = 1, vlLineDash = 2, vlLineDot = 3, vlLineDashDot = 4,
                    vlLineDashDotDot = 5, vlLineDouble = 6 };

struct TvlLinePen {
    COLORREF Color = 0;
    int Style = vlLineSolid;
    int Width = 1;
    void reset() { *this = TvlLinePen(); }
};

struct TvlBorderPen {
    COLORREF TopLeftColor = 0;
    COLORREF BottomRightColor = 0;
    quint8 DrawLeft = 1, DrawTop = 1, DrawRight = 1, DrawBottom = 1;
    int Style = vlLineSolid;
    int Width = 1;
    void reset() { *this = TvlBorderPen(); }
};

// Background types of FillBackground.
enum TvlBackgroundType { vlBkSolid = 0, vlBkHGradient, vlBkVGradient, vlBkHCGradient, vlBkVCGradient,
                         vlBk3HGradient, vlBk3VGradient, vlBkNoise, vlBkDiagShade, vlBkHShade,
                         vlBkVShade, vlBkHBump, vlBkVBump, vlBkSoftBump, vlBkHardBump, vlBkMetal };

// Effect flags of the image drawers.
enum : quint32 {
    efGrey = 0x0001, efDarken = 0x0002, efLighten = 0x0004, efFill = 0x0008,
    efShadow = 0x0100, efBlurShadow = 0x0200, efInvert = 0x8000,
    efMask = efFill | efInvert
};

class TvlGdiDraw {
public:
    TvlGdiDraw();
    virtual ~TvlGdiDraw();
    TvlGdiDraw(const TvlGdiDraw &) = delete;
    TvlGdiDraw &operator=(const TvlGdiDraw &) = delete;

    // --- Gradients, backgrounds and lines ---------------------------------------------------------
    // Smooth two-colour fill: direction 1 top to bottom, anything else left to right.
    bool GradientFillRect(QPainter &p, const QRect &r, TColor startColor, TColor endColor, int direction);
    // 64 solid bands from a toward b (the last band is (a + 63 b) / 64); bands of extent 0 skipped.
    void DrawBandGradient(QPainter &p, const QRect &r, COLORREF a, COLORREF b, bool alongX);
    // The own controls' background: the 64-band gradient start -> end (class-library colours) along x
    // for vlGradientHor, along y for vlGradientVer, or a solid fill when gradient is off.
    void DrawGradientOrSolid(QPainter &p, const QRect &r, bool gradient, TvlGradientDirection direction,
                             TColor start, TColor end, TColor solid);
    // Background types 0-15; any other type fills solid with colour 1.
    void FillBackground(QPainter &p, quint32 type, const QRect &r, COLORREF color1, COLORREF color2,
                        COLORREF color3, quint8 noise, quint8 tint);
    // Builds the texture of type 7-15 for a width x height area into texture(); false (and an empty
    // texture) for other types and for sizes the formulas cannot take.
    bool BuildTexture(const QRect &r, int type, quint8 noise, quint8 tint, COLORREF color1,
                      COLORREF color2, COLORREF color3);
    // Covers (x, y, width, height) with copies of the tile (sx, sy, tileWidth, tileHeight) of source,
    // columns outer, rows inner, the last column and row clipped. Returns the number of copies drawn.
    int TileBitmap(QPainter &p, int x, int y, int width, int height, const QImage &source, int sx,
                   int sy, int tileWidth, int tileHeight);
    // Draws p1 -> p2 (end pixel excluded like LineTo); the double style moves both points.
    void DrawLine(QPainter &p, QPoint &p1, QPoint &p2, const TvlLinePen &pen);
    void DrawBorder(QPainter &p, const QRect &r, const TvlBorderPen &pen);
    // Text with Qt alignment/text flags; disabled: highlight copy at (+1, +1), then shadow copy.
    void DrawEmbossedText(QPainter &p, const QRect &r, const QString &text, TColor color, int flags,
                          bool enabled);
    // There is no theme engine: a widget that does not fill its background shows its parent's
    // background through it, so nothing needs drawing. Returns true when that is the case.
    bool DrawThemedParentBackground(QWidget *widget, QPainter &p, const QRect &r);

    TvlDib &texture() { return m_texture; }
    const TvlDib &texture() const { return m_texture; }
    // Random numbers of the textures (0 ... 32767); default: the shared process sequence.
    void setRandomSource(RandomSource source) { m_random = std::move(source); }

    // --- Colour transforms (pixels 0xAARRGGBB; results have a zero top byte) ------------------------
    static quint32 GreyColor(quint32 pixel);
    static quint32 InvertColor(quint32 pixel);
    static quint32 DarkenColor(quint32 pixel, double factor);
    static quint32 LightenColor(quint32 pixel, double factor);
    static quint32 BlendColors(quint32 a, double weightA, quint32 b, double weightB);

    // --- Bitmaps and icons --------------------------------------------------------------------------
    static QSize GetIconSize(const QImage &icon) { return icon.size(); }
    static QSize GetBitmapSize(const QImage &bitmap) { return bitmap.size(); }
    // The icon scaled (nearest neighbour) to width x height; null for a null icon or empty size.
    static QImage StretchIcon(const QImage &icon, int width, int height);
    // A 32-bit copy of width x height pixels of bitmap with the effects applied (see flags); sets
    // hasAlpha when a source pixel has a non-zero alpha byte. Sources without an alpha channel give
    // alpha bytes 0.
    QImage ApplyEffects(const QImage &bitmap, int width, int height, quint32 flags, bool useTransparent,
                        COLORREF transparent, COLORREF fill);
    // Target = source * w + target * (1 - w), w = percent / 100; 100 or more copies.
    void AlphaBlendRect(QImage &target, int x, int y, int width, int height, const QImage &source,
                        int sx, int sy, int percent);
    void AlphaBlendRect(QPainter &p, int x, int y, int width, int height, const QImage &source, int sx,
                        int sy, int percent);
    // As AlphaBlendRect with each source pixel's own alpha byte as the weight.
    void AlphaBlendPixels(QImage &target, int x, int y, int width, int height, const QImage &source,
                          int sx, int sy);
    void AlphaBlendPixels(QPainter &p, int x, int y, int width, int height, const QImage &source,
                          int sx, int sy);
    // Box blur of the lowest byte of each mask pixel (padding 255): width x height factors 0 ... 1.
    static std::vector<double> BlurMask(int width, int height, const QImage &mask, int blurWidth,
                                        int blurHeight);
    void DrawShadow(QImage &target, int x, int y, int width, int height, const QImage &shadow, bool blur,
                    int blurWidth, int blurHeight);
    void DrawShadow(QPainter &p, int x, int y, int width, int height, const QImage &shadow, bool blur,
                    int blurWidth, int blurHeight);
    void DrawBitmapWithEffects(QImage &target, int x, int y, int width, int height, const QImage &bitmap,
                               bool useTransparent, COLORREF transparent, quint32 flags, bool offset,
                               int dx, int dy, int blurWidth, int blurHeight, COLORREF color);
    void DrawBitmapWithEffects(QPainter &p, int x, int y, int width, int height, const QImage &bitmap,
                               bool useTransparent, COLORREF transparent, quint32 flags, bool offset,
                               int dx, int dy, int blurWidth, int blurHeight, COLORREF color);
    // Icons are images with an alpha channel. An icon whose alpha bytes are all 0 or 255 is drawn
    // like a mask icon (colour bitmap + mask); one with partial alpha by per-pixel blending.
    void DrawIconWithEffects(QImage &target, int x, int y, int width, int height, const QImage &icon,
                             quint32 flags, bool offset, int dx, int dy, int blurWidth, int blurHeight,
                             COLORREF color);
    void DrawIconWithEffects(QPainter &p, int x, int y, int width, int height, const QImage &icon,
                             quint32 flags, bool offset, int dx, int dy, int blurWidth, int blurHeight,
                             COLORREF color);
    // Draws cell index of an image strip; false when there is no such cell.
    bool DrawImageCell(QImage &target, int x, int y, int width, int height, const QImage &strip,
                       int index, int cellWidth, int cellHeight, bool useTransparent,
                       COLORREF transparent, quint32 flags, bool offset, int dx, int dy, int blurWidth,
                       int blurHeight, COLORREF color);
    bool DrawImageCell(QPainter &p, int x, int y, int width, int height, const QImage &strip, int index,
                       int cellWidth, int cellHeight, bool useTransparent, COLORREF transparent,
                       quint32 flags, bool offset, int dx, int dy, int blurWidth, int blurHeight,
                       COLORREF color);
    // Source cell rectangle of DrawImageCell, or a null rect when the index is out of range.
    static QRect imageCellRect(const QSize &strip, int index, int cellWidth, int cellHeight);

    bool hasAlpha = false;

private:
    int rand15();
    template <typename Target>
    void drawBitmapImpl(Target &t, int x, int y, int width, int height, const QImage &bitmap,
                        bool useTransparent, COLORREF transparent, quint32 flags, bool offset, int dx,
                        int dy, int blurWidth, int blurHeight, COLORREF color);
    template <typename Target>
    void drawIconImpl(Target &t, int x, int y, int width, int height, const QImage &icon, quint32 flags,
                      bool offset, int dx, int dy, int blurWidth, int blurHeight, COLORREF color);
    std::vector<double> shadowFactors(int width, int height, const QImage &shadow, bool blur, int bw,
                                      int bh);

    TvlDib m_texture;
    RandomSource m_random;
};

} // namespace wdorn
