#pragma once
// HtmlDevice: what the hint markup renderer (TvlHtmlDrawer, hb7io.h) draws on. The renderer measures
// and places text runs, images, lines, borders and fills only through this interface, so its layout
// can be checked against a device with fixed metrics that records the calls, and painted for real by
// HtmlPainterDevice on a QPainter.
//
// Coordinates are device pixels; rectangles are QRects read the GDI way (Left = x(), Top = y(),
// Right = x() + width(), Bottom = y() + height()); colours are COLORREF (0x00BBGGRR).
#include "ui/components/vlgdidraw.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace wdorn {

// A font as the renderer asks for it. Height is the cell height (ascent + descent) in pixels;
// weight 100 ... 900 (0 means normal).
struct HtmlFontDesc {
    int height = 12;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;
    bool operator==(const HtmlFontDesc &o) const = default;
};

struct HtmlFontMetrics {
    int height = 0;   // ascent + descent
    int ascent = 0;
};

// Effects and shadow of one image draw (the arguments of the drawing library's image drawers).
struct HtmlImageEffects {
    bool useMask = false;
    COLORREF maskColor = 0xFF00FF;
    quint32 style = 0;
    bool offset = false;   // shadow offset on
    int dx = 0, dy = 0;
    int blurWidth = 0, blurHeight = 0;
    COLORREF shadowColor = 0;
};

class HtmlDevice {
public:
    virtual ~HtmlDevice();

    // Called at the start and end of every measuring or drawing pass.
    virtual void beginPass() {}
    virtual void endPass() {}

    virtual HtmlFontMetrics selectFont(const HtmlFontDesc &font) = 0;
    // Size of text in the selected font, including the active justification.
    virtual QSize textExtent(const QString &text) = 0;
    // Draws text with the top of its cell at y; with background mode 2 the cell is filled first.
    virtual void textOut(int x, int y, const QString &text) = 0;
    // Background mode 1 transparent, 2 opaque.
    virtual void setColors(int bkMode, COLORREF text, COLORREF background) = 0;
    virtual int dpiY() const = 0;

    virtual void fillBackground(int type, const QRect &r, COLORREF c1, COLORREF c2, COLORREF c3,
                                int noise, int tint) = 0;
    virtual void drawBorder(const QRect &r, const TvlBorderPen &pen) = 0;
    virtual void drawLine(QPoint from, QPoint to, const TvlLinePen &pen) = 0;
    // Covers r with copies of the whole image.
    virtual void tileImage(const QRect &r, const QImage &image) = 0;
    virtual void drawBitmap(int x, int y, int w, int h, const QImage &bitmap, const HtmlImageEffects &fx) = 0;
    virtual void drawIcon(int x, int y, int w, int h, const QImage &icon, const HtmlImageEffects &fx) = 0;
    virtual void drawImageCell(int x, int y, int w, int h, const QImage &strip, int index, int cellWidth,
                               int cellHeight, const HtmlImageEffects &fx) = 0;

    // Text justification: extra pixels spread over the next `count` spaces (extra / count each, the
    // remainder one pixel each to the first spaces). count <= 0 or extra == 0 switches it off.
    void setJustification(int extra, int count);
    bool justifying() const { return m_justCount > 0 && m_justExtra != 0; }

protected:
    // Extra pixels after each space of text under the active justification, in order.
    QList<int> spaceExtras(const QString &text) const;
    int justificationExtra(const QString &text) const;

private:
    int m_justExtra = 0;
    int m_justCount = 0;
};

// The font family that stands for a face name of the markup (faces are compared without case):
// Verdana, Tahoma and Arial become DejaVu Sans, Courier DejaVu Sans Mono, 宋体 WenQuanYi Micro Hei.
QString htmlFontFamily(const QString &face);
// A QFont whose ascent + descent is as close as possible to the cell height of desc.
QFont htmlFont(const HtmlFontDesc &desc);

// The renderer's device on a QPainter, drawing through a drawing library. The resolution used for
// lengths in points, inches and centimetres is fixed (96 by default), not the paint device's, so a
// text has the same size on every screen and in every image.
class HtmlPainterDevice final : public HtmlDevice {
public:
    HtmlPainterDevice(QPainter &painter, TvlGdiDraw &gdi, int dpi = 96);

    void beginPass() override;
    void endPass() override;
    HtmlFontMetrics selectFont(const HtmlFontDesc &font) override;
    QSize textExtent(const QString &text) override;
    void textOut(int x, int y, const QString &text) override;
    void setColors(int bkMode, COLORREF text, COLORREF background) override;
    int dpiY() const override { return m_dpi; }
    void fillBackground(int type, const QRect &r, COLORREF c1, COLORREF c2, COLORREF c3, int noise,
                        int tint) override;
    void drawBorder(const QRect &r, const TvlBorderPen &pen) override;
    void drawLine(QPoint from, QPoint to, const TvlLinePen &pen) override;
    void tileImage(const QRect &r, const QImage &image) override;
    void drawBitmap(int x, int y, int w, int h, const QImage &bitmap, const HtmlImageEffects &fx) override;
    void drawIcon(int x, int y, int w, int h, const QImage &icon, const HtmlImageEffects &fx) override;
    void drawImageCell(int x, int y, int w, int h, const QImage &strip, int index, int cellWidth,
                       int cellHeight, const HtmlImageEffects &fx) override;

private:
    struct Font;
    const Font &font(const HtmlFontDesc &desc);

    QPainter &m_p;
    TvlGdiDraw &m_gdi;
    int m_dpi;
    const Font *m_font = nullptr;
    int m_bkMode = 1;
    COLORREF m_text = 0;
    COLORREF m_background = 0xFFFFFF;
};

} // namespace wdorn
