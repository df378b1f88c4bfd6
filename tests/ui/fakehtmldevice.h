#pragma once
// A text device for the hint markup renderer with fixed metrics that records every call, and an image
// source with fixed pictures. Metrics of a font of cell height h: every character advances h / 2
// pixels (one more when the weight is 700 or more), ascent h - h / 4, 96 dpi.
#include "ui/htmldevice.h"
#include "ui/htmlresources.h"

#include <QList>
#include <QStringList>

namespace wdorn::test {

class FakeHtmlDevice final : public HtmlDevice {
public:
    struct Call {
        QString op;           // text, fill, border, line, tile, bitmap, icon, cell
        QRect rect;           // text: (x, y, extent); line: from topLeft, size = to - from
        QString text;
        HtmlFontDesc font;    // text
        COLORREF color = 0;   // text colour, line colour, fill colour 1, border top-left colour
        COLORREF color2 = 0;  // text background (opaque only), border bottom-right colour, fill end colour
        int bkMode = 1;
        int style = 0;        // pen / border style, fill type, image effect flags
        int width = 0;        // pen / border width, cell index
        QString sides;        // border sides drawn, "LTRB"
        bool offset = false;  // image shadow offset
        bool mask = false;
    };

    explicit FakeHtmlDevice(int scalePercent = 100) : m_scale(scalePercent) {}

    HtmlFontMetrics selectFont(const HtmlFontDesc &font) override;
    QSize textExtent(const QString &text) override;
    void textOut(int x, int y, const QString &text) override;
    void setColors(int bkMode, COLORREF text, COLORREF background) override;
    int dpiY() const override { return 96; }
    void fillBackground(int type, const QRect &r, COLORREF c1, COLORREF c2, COLORREF c3, int noise,
                        int tint) override;
    void drawBorder(const QRect &r, const TvlBorderPen &pen) override;
    void drawLine(QPoint from, QPoint to, const TvlLinePen &pen) override;
    void tileImage(const QRect &r, const QImage &image) override;
    void drawBitmap(int x, int y, int w, int h, const QImage &bitmap, const HtmlImageEffects &fx) override;
    void drawIcon(int x, int y, int w, int h, const QImage &icon, const HtmlImageEffects &fx) override;
    void drawImageCell(int x, int y, int w, int h, const QImage &strip, int index, int cellWidth,
                       int cellHeight, const HtmlImageEffects &fx) override;

    QList<Call> calls;
    // Compact forms: "T x,y text" for texts, "L x1,y1-x2,y2 wN" for lines, "F type x,y,w,h",
    // "B x,y,w,h sN wN sides", "I op x,y,w,h" for images (with " #index" for strip cells).
    QStringList summary() const;
    QStringList texts() const;   // "x,y text"
    void clear() { calls.clear(); }

private:
    int advance() const;
    int m_scale;
    HtmlFontDesc m_font;
    HtmlFontMetrics m_metrics;
    int m_bkMode = 1;
    COLORREF m_text = 0, m_background = 0;
};

// Bitmap 1: 40 x 20; bitmap 2: a 64 x 16 strip; icon 3: drawn at the requested size (32 x 32 when none);
// string 7: "STR"; files and handles through the standard rules.
class FakeHtmlResources final : public HtmlResources {
public:
    QImage bitmap(int id) const override;
    QImage icon(int id, QSize size) const override;
    QString string(int id) const override;
};

} // namespace wdorn::test
