/*
 * Draws lines, borders, gradients, textures and bitmaps with effects in the manner of GDI, through
 * a QPainter or straight into a QImage. A bitmap is scaled first, ApplyEffects then derives a mask
 * and an image of raw 32-bit words, an optional shadow is laid down, and the picture goes on top
 * as an AND/OR pair or as a per-pixel blend. The shared flag hasAlpha, set by ApplyEffects, picks
 * between those two, so the drawing code clears it before the first pass. Textures are built in
 * m_texture, which the next build replaces.
 */
#include "ui/components/vlgdidraw.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>

namespace wdorn {

namespace {

// ---- GDI-like pen drawing ---------------------------------------------------------------------

// On/off run lengths of the cosmetic styled pens (device pixels).
const QVector<int> &dashPattern(int style)
{
    // Even positions are drawn runs and odd positions are gaps, so a pattern needs an even number
    // of entries. The lists are static because the function returns references to them.
    static const QVector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
        solid{};
    switch (style) {
    case vlLineDash: return dash;
    case vlLineDot: return dot;
    case vlLineDashDot: return dashDot;
    case vlLineDashDotDot: return dashDotDot;
    // An empty pattern stands for solid. vlLineDouble ends here as well; DrawLine and DrawBorder
    // draw its second line themselves.
    default: return solid;
    }
}

// A pen with a current position, drawing like MoveToEx/LineTo: a one-pixel pen covers the pixels from
// the start point up to, but not including, the end point; the dash pattern runs on across segments.
class GdiPen {
public:
    GdiPen(QPainter &p, COLORREF color, int style, int width)
        : m_p(p), m_color(colorrefToQColor(color)), m_style(style), m_width(width)
    {
    }
    // Leaves the position and the dash count alone, so a border can change colour halfway without
    // restarting its pattern.
    void setColor(COLORREF c) { m_color = colorrefToQColor(c); }
    void moveTo(QPoint pt) { m_cur = pt; }
    void moveTo(int x, int y) { m_cur = QPoint(x, y); }
    void lineTo(int x, int y) { lineTo(QPoint(x, y)); }
    void lineTo(QPoint to)
    {
        if (m_width <= 1)
            thinLine(m_cur, to);
        else
            wideLine(m_cur, to);
        // The end pixel was not drawn by a thin line, but the next segment starts on it. Joined
        // segments therefore draw their common corner once, and the last end point stays blank.
        m_cur = to;
    }
    // Moves to `to`, drawing the segment only when draw is set.
    void go(QPoint to, bool draw)
    {
        // A skipped side still moves the position, so the following side starts at its proper
        // corner.
        if (draw)
            lineTo(to);
        else
            moveTo(to);
    }

private:
    // Tells whether the next pixel is drawn and advances the dash count, so it must be called
    // exactly once per pixel. With the pattern 9, 6, 3, 6 the position 16 becomes 7 after the
    // first run and 1 after the second; 1 lies within the third run, index 2, so the pixel is
    // drawn.
    bool patternOn()
    {
        const QVector<int> &pat = dashPattern(m_style);
        if (pat.isEmpty())
            return true;
        int total = 0;
        for (int v : pat)
            total += v;
        int pos = m_patternPos % total;
        ++m_patternPos;
        for (int i = 0; i < pat.size(); ++i) {
            if (pos < pat[i])
                return i % 2 == 0;
            pos -= pat[i];
        }
        return true;
    }
    void thinLine(QPoint a, QPoint b)
    {
        if (a == b)
            return;
        // Dashed lines skip the single-span shortcut even when they are horizontal or vertical,
        // because their pattern is decided pixel by pixel.
        const bool solid = dashPattern(m_style).isEmpty();
        if (solid && (a.y() == b.y() || a.x() == b.x())) {
            // One span: from a toward b, b excluded.
            if (a.y() == b.y()) {
                // From 2 to 6 the span is 2..5; from 6 to 2 it is 3..6. Both leave out the end
                // point, whichever way the line runs.
                const int x0 = a.x() < b.x() ? a.x() : b.x() + 1;
                const int x1 = a.x() < b.x() ? b.x() - 1 : a.x();
                m_p.fillRect(QRect(QPoint(x0, a.y()), QPoint(x1, a.y())), m_color);
            } else {
                const int y0 = a.y() < b.y() ? a.y() : b.y() + 1;
                const int y1 = a.y() < b.y() ? b.y() - 1 : a.y();
                m_p.fillRect(QRect(QPoint(a.x(), y0), QPoint(a.x(), y1)), m_color);
            }
            return;
        }
        // Bresenham from a to b, b excluded.
        int x = a.x(), y = a.y();
        // dy is kept negative so that err balances both axes in one sum. From (0, 0) to (3, 1),
        // err starts at 3 - 1 = 2 and the loop draws (0, 0), (1, 0) and (2, 1), then stops on
        // reaching the end point.
        const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
        const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        while (!(x == b.x() && y == b.y())) {
            if (patternOn())
                m_p.fillRect(x, y, 1, 1, m_color);
            // Taken once before both tests, as the first test changes err. Both may hold in the
            // same round, which gives a diagonal step.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    // A plain pen wider than one pixel is always solid (the dash styles apply to one-pixel pens only).
    void wideLine(QPoint a, QPoint b)
    {
        // Save and restore keep the caller's pen and render hints as they were.
        m_p.save();
        m_p.setRenderHint(QPainter::Antialiasing, false);
        m_p.setPen(QPen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The half-pixel shift runs the line through pixel centres. The round caps reach beyond
        // both end points, unlike the thin line, which leaves out its end.
        m_p.drawLine(QPointF(a) + QPointF(0.5, 0.5), QPointF(b) + QPointF(0.5, 0.5));
        m_p.restore();
    }

    // Held by reference, so the painter must outlive the pen.
    QPainter &m_p;
    QColor m_color;
    int m_style;
    int m_width;
    // Starts at (0, 0); callers set it with moveTo before the first lineTo.
    QPoint m_cur;
    // Counts the pixels of dashed lines over the pen's whole life; moveTo does not reset it.
    int m_patternPos = 0;
};

inline quint8 byteOf(int v) { return quint8(v & 0xFF); }

// COLORREF keeps red in the low byte while the pixel words keep blue there, so pure red 0x0000FF
// becomes 0xFF0000. The top byte of the result is 0, which the transparent-colour test in
// ApplyEffects relies on.
inline quint32 swapRB(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// ---- 32-bit work images ---------------------------------------------------------------------------

// Raw 0xAARRGGBB words of width x height pixels of src from (0, 0); alpha 0 for sources without an
// alpha channel, 0 outside the source.
QImage rawWords(const QImage &src, int width, int height)
{
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(0);
    if (src.isNull())
        return out;
    // RGB32 stores 0xFF in the top byte. Unless that is cleared for sources without alpha,
    // ApplyEffects would set hasAlpha for them, and its comparison with the transparent colour
    // would not match.
    const bool alpha = src.hasAlphaChannel();
    const QImage s = src.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = qMin(width, s.width()), h = qMin(height, s.height());
    for (int y = 0; y < h; ++y) {
        const quint32 *in = reinterpret_cast<const quint32 *>(s.constScanLine(y));
        quint32 *o = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            o[x] = alpha ? in[x] : (in[x] & 0x00FFFFFF);
    }
    return out;
}

// The same words as an opaque picture (for raster operations, which must not see the alpha byte).
QImage opaqueImage(const QImage &words)
{
    // Rows are read as 32-bit words, so the input must already be in such a format, as the results
    // of rawWords and ApplyEffects are.
    QImage out(words.size(), QImage::Format_RGB32);
    for (int y = 0; y < words.height(); ++y) {
        const quint32 *in = reinterpret_cast<const quint32 *>(words.constScanLine(y));
        quint32 *o = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < words.width(); ++x)
            o[x] = in[x] | 0xFF000000;
    }
    return out;
}

// Converts the caller's own image, so a target in another format, such as Indexed8 or
// premultiplied ARGB32, stays RGB32 or ARGB32 after the drawing.
void ensureWordFormat(QImage &t)
{
    if (t.format() == QImage::Format_RGB32 || t.format() == QImage::Format_ARGB32)
        return;
    t = t.convertToFormat(t.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Calls fn(targetWord&, x, y) for the pixels of (x, y, w, h) that lie inside the target image.
template <typename Fn>
void forTargetPixels(QImage &t, int x, int y, int w, int h, Fn fn)
{
    ensureWordFormat(t);
    // Clips to the target while fn still gets coordinates relative to (x, y). With x = -3 the
    // first visible column passes 3, so the source's first three columns are skipped rather than
    // shifted.
    const int x0 = qMax(0, x), y0 = qMax(0, y);
    const int x1 = qMin(t.width(), x + w), y1 = qMin(t.height(), y + h);
    for (int ty = y0; ty < y1; ++ty) {
        quint32 *row = reinterpret_cast<quint32 *>(t.scanLine(ty));
        for (int tx = x0; tx < x1; ++tx)
            fn(row[tx], tx - x, ty - y);
    }
}

inline quint32 wordAt(const QImage &img, int x, int y)
{
    // Reading outside yields 0, so a mask or image smaller than the drawn area needs no separate
    // check in the callers.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return 0;
    return reinterpret_cast<const quint32 *>(img.constScanLine(y))[x];
}

// Mask with AND, then image with OR (the transparent-blit pair).
void blitAndOr(QImage &t, int x, int y, const QImage &mask, const QImage &image)
{
    forTargetPixels(t, x, y, image.width(), image.height(), [&](quint32 &d, int sx, int sy) {
        // A white mask word keeps the target and the black image adds nothing; a black mask word
        // clears the target and the image supplies the colour. The target 0x123456 thus stays with
        // mask 0xFFFFFF and image 0, and becomes 0xFF0000 with mask 0 and that image colour. The
        // target's own alpha byte is carried over.
        const quint32 c = ((d & wordAt(mask, sx, sy)) | wordAt(image, sx, sy)) & 0x00FFFFFF;
        d = (d & 0xFF000000) | c;
    });
}

void blitAndOr(QPainter &p, int x, int y, const QImage &mask, const QImage &image)
{
    p.save();
    // AND has to come first: it clears the place for the picture. In the other order, the black
    // parts of the mask would wipe out what the OR had just drawn.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(x, y, opaqueImage(mask));
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(x, y, opaqueImage(image));
    p.restore();
}

// Nearest-neighbour copy of src scaled to w x h (the default stretch mode keeps pixel values).
QImage stretched(const QImage &src, int w, int h)
{
    if (src.isNull() || w <= 0 || h <= 0)
        return QImage();
    if (src.size() == QSize(w, h))
        return src;
    // Other depths, such as indexed images, are left to Qt, as the loop below reads whole 32-bit
    // words.
    if (src.depth() != 32)
        return src.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Nearest neighbour on the raw words: Qt's own scaling would premultiply them, and words whose
    // alpha byte is 0 (work images of sources without alpha) would lose their colour.
    QImage out(w, h, src.format());
    const int sw = src.width(), sh = src.height();
    for (int y = 0; y < h; ++y) {
        // Maps a target row to a source row: two rows stretched to four give 0, 0, 1, 1. The
        // quotient stays below sh because y is below h, and the 64-bit product keeps large sizes
        // from overflowing.
        const quint32 *in = reinterpret_cast<const quint32 *>(src.constScanLine(int(qint64(y) * sh / h)));
        quint32 *o = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            o[x] = in[qint64(x) * sw / w];
    }
    return out;
}

} // namespace

// ==== Construction ================================================================================

TvlGdiDraw::TvlGdiDraw() = default;
TvlGdiDraw::~TvlGdiDraw() = default;

// Takes a number from m_random if one is set, else from the shared generator. The mask keeps it
// within 0..32767, the range that the noise step q and the streak brightness in BuildTexture are
// scaled to.
int TvlGdiDraw::rand15()
{
    return (m_random ? m_random() : Rand15::shared().next()) & 0x7FFF;
}

// ==== Gradients and backgrounds ===================================================================

bool TvlGdiDraw::GradientFillRect(QPainter &p, const QRect &r, TColor startColor, TColor endColor,
                                  int direction)
{
    const COLORREF a = ColorToRGB(startColor), b = ColorToRGB(endColor);
    // Direction 1 runs from top to bottom; other values run from left to right.
    const bool vertical = direction == 1;
    const int n = vertical ? r.height() : r.width();
    if (r.width() <= 0 || r.height() <= 0)
        return true;
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the last strip reach the end colour exactly: 0 to 100 over five
        // strips gives 0, 25, 50, 75, 100. A single strip takes the start colour, which also
        // avoids a division by zero.
        auto ch = [&](int ca, int cb) { return n > 1 ? ca + (cb - ca) * i / (n - 1) : ca; };
        const QColor c(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)),
                       ch(GetBValue(a), GetBValue(b)));
        if (vertical)
            p.fillRect(QRect(r.left(), r.top() + i, r.width(), 1), c);
        else
            p.fillRect(QRect(r.left() + i, r.top(), 1, r.height()), c);
    }
    return true;
}

// Draws 64 flat bands whose weights add up to 64, so the shift by 6 divides them out again. The
// first band is exactly a, while the last still holds 1/64 of a: a channel going from 0 to 255
// ends at (255 * 63) >> 6 = 251.
void TvlGdiDraw::DrawBandGradient(QPainter &p, const QRect &r, COLORREF a, COLORREF b, bool alongX)
{
    const int w = r.width(), h = r.height();
    for (int i = 0; i < 64; ++i) {
        const QColor c((GetRValue(a) * (64 - i) + GetRValue(b) * i) >> 6,
                       (GetGValue(a) * (64 - i) + GetGValue(b) * i) >> 6,
                       (GetBValue(a) * (64 - i) + GetBValue(b) * i) >> 6);
        QRect band;
        if (alongX) {
            // Each band ends where the next begins, so rounding leaves no gaps or overlaps. If the
            // area is 10 pixels wide, ten bands get one pixel each and the others are empty, which
            // the size test below skips.
            const int x0 = r.left() + ((i * w) >> 6), x1 = r.left() + (((i + 1) * w) >> 6);
            band = QRect(x0, r.top(), x1 - x0, h);
        } else {
            const int y0 = r.top() + ((i * h) >> 6), y1 = r.top() + (((i + 1) * h) >> 6);
            band = QRect(r.left(), y0, w, y1 - y0);
        }
        if (band.width() > 0 && band.height() > 0)
            p.fillRect(band, c);
    }
}

void TvlGdiDraw::DrawGradientOrSolid(QPainter &p, const QRect &r, bool gradient,
                                     TvlGradientDirection direction, TColor start, TColor end, TColor solid)
{
    // The gradient runs along x for vlGradientHor and along y for other directions.
    if (gradient)
        DrawBandGradient(p, r, ColorToRGB(start), ColorToRGB(end), direction == vlGradientHor);
    else
        p.fillRect(r, tcolorToQColor(solid));
}

void TvlGdiDraw::FillBackground(QPainter &p, quint32 type, const QRect &r, COLORREF c1, COLORREF c2,
                                COLORREF c3, quint8 noise, quint8 tint)
{
    const int w = r.width(), h = r.height();
    // The second half takes the odd pixel: a width of 5 splits into 2 and 3, so the halves
    // together cover the rectangle.
    const int midX = r.left() + w / 2, midY = r.top() + h / 2;
    const QRect left(r.left(), r.top(), midX - r.left(), h), right(midX, r.top(), r.left() + w - midX, h);
    const QRect top(r.left(), r.top(), w, midY - r.top()), bottom(r.left(), midY, w, r.top() + h - midY);
    switch (type) {
    // The plain and centred gradients use colours 1 and 3; colour 2 comes into play with the
    // three-colour types and the textures.
    case vlBkHGradient: DrawBandGradient(p, r, c1, c3, true); return;
    case vlBkVGradient: DrawBandGradient(p, r, c1, c3, false); return;
    case vlBkHCGradient:
        DrawBandGradient(p, left, c1, c3, true);
        DrawBandGradient(p, right, c3, c1, true);
        return;
    case vlBkVCGradient:
        DrawBandGradient(p, top, c1, c3, false);
        DrawBandGradient(p, bottom, c3, c1, false);
        return;
    case vlBk3HGradient:
        DrawBandGradient(p, left, c1, c2, true);
        DrawBandGradient(p, right, c2, c3, true);
        return;
    case vlBk3VGradient:
        DrawBandGradient(p, top, c1, c2, false);
        DrawBandGradient(p, bottom, c2, c3, false);
        return;
    case vlBkNoise: case vlBkDiagShade: case vlBkHShade: case vlBkVShade: case vlBkHBump:
    case vlBkVBump: case vlBkSoftBump: case vlBkHardBump: case vlBkMetal:
        // The texture is built at the origin in the size of r and then drawn at r's corner. Each
        // call builds it anew and takes fresh random numbers for its grain.
        if (BuildTexture(QRect(0, 0, w, h), int(type), noise, tint, c1, c2, c3)) {
            m_texture.Draw(p, r.left(), r.top());
            return;
        }
        break;  // a size the texture cannot take: solid colour 1
    default:
        break;
    }
    if (w > 0 && h > 0)
        p.fillRect(r, colorrefToQColor(c1));
}

// Builds an 8-bit texture in m_texture: first a 256-entry palette running from colour 3 over
// colour 2 to colour 1, then one palette index per pixel from the formula of the type. Returns
// false with an empty m_texture when the type, the size or the allocation does not allow it. The
// type check expects the texture constants to lie in one unbroken range from vlBkNoise to
// vlBkMetal.
bool TvlGdiDraw::BuildTexture(const QRect &r, int type, quint8 noiseAmp, quint8 tint, COLORREF c1,
                              COLORREF c2, COLORREF c3)
{
    const int W = r.width(), H = r.height();
    const int a = noiseAmp;
    if (type < vlBkNoise || type > vlBkMetal || W <= 0 || H <= 0) {
        m_texture.Free();
        return false;
    }
    // Sizes whose divisions the formulas cannot take: nothing is built.
    if ((type == vlBkHardBump && (H * H) / 4 == 0)
        || (type == vlBkMetal && (W > Rand15::Max || H > Rand15::Max))) {
        // The hard bump divides by H * H / 4, which is 0 for a single row. The metal type divides
        // by Rand15::Max / W and Rand15::Max / H, which are 0 for sizes above Rand15::Max.
        m_texture.Free();
        return false;
    }
    if (!m_texture.Create(W, H, 8))
        return false;

    // Palette: 0 = colour 3, about 128 = colour 2, 255 = colour 1.
    auto mix = [](COLORREF x, COLORREF y, int wx, int wy) {
        // The two weights add up to 128, so the shift by 7 brings each channel back into 0..255.
        return std::array<int, 3>{(GetRValue(x) * wx + GetRValue(y) * wy) >> 7,
                                  (GetGValue(x) * wx + GetGValue(y) * wy) >> 7,
                                  (GetBValue(x) * wx + GetBValue(y) * wy) >> 7};
    };
    for (int j = 0; j <= 128; ++j) {
        const auto c = mix(c3, c2, 128 - j, j);
        m_texture.SetPaletteEntry(j, c[0], c[1], c[2]);
    }
    // Starts at index 128, replacing the pure colour 2 of the first loop with 127 parts of colour
    // 2 and one part of colour 1. Index 255 becomes exactly colour 1.
    for (int k = 1; k <= 128; ++k) {
        const auto c = mix(c2, c1, 128 - k, k);
        m_texture.SetPaletteEntry(127 + k, c[0], c[1], c[2]);
    }
    // Must follow both loops, since it shifts the entries that are already set.
    m_texture.TintPalette(c1, tint);

    // Scales a random number to about 0..2a, and noise() then centres it on zero. With a = 10, q
    // is 32767 / 20 = 1638 and the noise runs from -10 to 10. With a = 0 the qMax prevents a
    // division by zero.
    const unsigned q = 32767u / unsigned(qMax(1, 2 * a));
    auto noise = [&]() { return int(unsigned(rand15()) / q) - a; };
    // A cubic curve, flat around the middle and steep at the ends: 0 gives 0, 64 gives 16, 127
    // gives 125 and -127 gives -125.
    auto bump = [](int t) { return (t * t * t) / 16384; };
    // Keeps the low 8 bits and does not clamp, so 256 would be stored as 0. The type formulas have
    // to leave room for the noise themselves.
    auto put = [&](int x, int y, int v) { m_texture.scanLine(y)[x] = byteOf(v); };
    auto get = [&](int x, int y) { return int(m_texture.scanLine(y)[x]); };

    switch (type) {
    case vlBkNoise:
        // Scatters the indices around 128, so the texture stays near colour 2.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, int(unsigned(rand15()) / q) - a + 128);
        break;
    case vlBkDiagShade: {
        // Each axis contributes half of the range that remains after a margin of a at both ends.
        // For 100 x 100 pixels and a = 10, h is 117: before noise the top right pixel gets 0 + 10
        // + 1 = 11, near colour 3, and the bottom left one 115 + 10 + 117 = 242, near colour 1.
        const int h = (255 - 2 * a) / 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, (h * y) / H + a + (h * (W - x)) / W + noise());
        break;
    }
    case vlBkHShade: {
        // Runs down the rows from colour 3 toward colour 1. With a = 10 and 100 rows, the first
        // row has index 10 and the last 232 + 10 = 242, before noise.
        const int i = 255 - 2 * a;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, (i * y) / H + a + noise());
        break;
    }
    case vlBkVShade: {
        // The same ramp over the columns, counted from W - x, so colour 1 lies at the left and
        // colour 3 at the right.
        const int i = 255 - 2 * a;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, (i * (W - x)) / W + a + noise());
        break;
    }
    case vlBkHBump:
    case vlBkHardBump: {
        // The hard bump adds noise twice, here and again in its second pass, so its amplitude
        // gives up 2a instead of a.
        const int factor = type == vlBkHBump ? 128 - a : 128 - 2 * a;
        for (int y = 0; y < H; ++y) {
            const int c = bump((y * 255) / H - 127);
            for (int x = 0; x < W; ++x)
                put(x, y, (factor * c) / 128 + 128 + noise());
        }
        if (type == vlBkHardBump) {
            // k is the width of the shaded side edges: 16 for 120 columns and 10 for 60. Below 6
            // columns it is 0, and the tests on k then leave out the edges and their divisions.
            const int k = qMin(16, W / 6), rr = (H * H) / 4;
            for (int y = 0; y < H; ++y) {
                const int dy = y - H / 2;
                for (int x = 0; x < W; ++x) {
                    const int dx = x - W / 2;
                    // Distance from the centre column at which the edges begin. With W = 120 and k
                    // = 16 it is 44 in the middle row and grows to 60 in the top row, so the edges
                    // bulge at mid-height and vanish at the top.
                    const int o = (dy * dy * k) / rr + (W / 2 - k);
                    int v = get(x, y);
                    // The right edge falls toward colour 3 and the left edge rises toward colour
                    // 1. With W = 120 and k = 16, the middle row goes from 120 + a down to 8 + a
                    // on the right, and from 255 - a down to 135 - a on the left, before noise.
                    if (k > 0 && o < dx)
                        v = ((W - x) * 128) / k + a;
                    if (k > 0 && dx + o < 0)
                        v = (255 - a) - (x * 128) / k;
                    put(x, y, v + noise());
                }
            }
        }
        break;
    }
    case vlBkVBump:
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, ((128 - a) * bump(((W - x) * 255) / W - 127)) / 128 + 128 + noise());
        break;
    case vlBkSoftBump:
        for (int y = 0; y < H; ++y) {
            const int cy = bump((y * 255) / H - 127);
            for (int x = 0; x < W; ++x) {
                int v = ((128 - a) * (cy + bump(((W - x) * 255) / W - 127))) / 128 + 128;
                // The two bumps can add up beyond a byte, so the sum is clamped before the noise
                // is added. With a = 10, cy = 119 and 128 from the column, 227 + 128 = 355 becomes
                // 245, and noise of up to 10 still fits.
                v = qBound(a, v, 255 - a);
                put(x, y, v + noise());
            }
        }
        break;
    case vlBkMetal: {
        m_texture.Fill(0);
        const int dW = Rand15::Max / W, dH = Rand15::Max / H, dM = Rand15::Max / qMin(W, H);
        // Lays 200 short diagonal streaks of random place, length and brightness; where they
        // cross, the later one replaces the earlier.
        for (int n = 0; n < 200; ++n) {
            const int x0 = rand15() / dW;
            const int y0 = rand15() / dH;
            const int length = (rand15() / dM) / 2;
            // Gives 0..40, the share of the index range that h below sets aside for the streaks.
            const int v = rand15() / 819;
            for (int s = 0; s < length; ++s) {
                if (x0 - s > 0 && y0 + s < H)
                    m_texture.SetPixel8(x0 - s, y0 + s, quint8(v));
                if (x0 + s < W && y0 - s > 0)
                    m_texture.SetPixel8(W - x0 + s, y0 - s, quint8(v));
            }
        }
        // Splits what is left after the margins and the 40 levels of the streaks between both
        // axes. With a = 10, h is 195 / 2 = 97; at 100 x 100 the bottom left pixel reaches at most
        // 40 + 96 + 97 + 20 = 253. The noise here runs from 0 upward, not around zero, so no
        // margin is added.
        const int h = ((255 - a) - a - 40) / 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                put(x, y, get(x, y) + (h * y) / H + (h * (W - x)) / W + int(unsigned(rand15()) / q));
        break;
    }
    default:
        break;
    }
    return true;
}

int TvlGdiDraw::TileBitmap(QPainter &p, int x, int y, int width, int height, const QImage &source,
                           int sx, int sy, int tileWidth, int tileHeight)
{
    // A tile size of zero or less would keep the loops below from ever ending.
    if (tileWidth <= 0 || tileHeight <= 0 || source.isNull())
        return 0;
    int count = 0;
    // Goes column by column and crops the last tiles at the edge: a width of 10 with tiles of 4
    // gives columns at 0, 4 and 8, the last one 2 pixels wide. The result counts cropped tiles
    // too.
    for (int cx = x; cx < x + width; cx += tileWidth) {
        for (int cy = y; cy < y + height; cy += tileHeight) {
            const int w = qMin(cx + tileWidth, x + width) - cx;
            const int h = qMin(cy + tileHeight, y + height) - cy;
            p.drawImage(QPoint(cx, cy), source, QRect(sx, sy, w, h));
            ++count;
        }
    }
    return count;
}

// ==== Lines, borders, text ========================================================================

void TvlGdiDraw::DrawLine(QPainter &p, QPoint &p1, QPoint &p2, const TvlLinePen &pen)
{
    if (pen.Style == vlLineNone || pen.Width <= 0)
        return;
    // A new pen per call, so the dash pattern starts afresh with each line.
    GdiPen gp(p, pen.Color, pen.Style, pen.Width);
    gp.moveTo(p1);
    gp.lineTo(p2);
    if (pen.Style == vlLineDouble) {
        // Puts the second line two pen widths away, which leaves a gap of one width. The shift is
        // written into the caller's p1 and p2, so after a double line they hold the end points of
        // the second one.
        const int d = 2 * pen.Width;
        if (p1.x() != p2.x()) {
            p1.ry() += d;
            p2.ry() += d;
        }
        if (p1.y() != p2.y()) {
            p1.rx() += d;
            p2.rx() += d;
        }
        gp.moveTo(p1);
        gp.lineTo(p2);
    }
}

void TvlGdiDraw::DrawBorder(QPainter &p, const QRect &r, const TvlBorderPen &pen)
{
    const int w = pen.Width;
    if (pen.Style == vlLineNone || w <= 0)
        return;
    // A wide pen is centred on its path, so the corners move in by half its width: 2 pixels for a
    // width of 4.
    QPoint p1(r.left() + w / 2, r.top() + w / 2);
    QPoint p2(r.left() + r.width() - w / 2, r.top() + r.height() - w / 2);
    const int d = 2 * w;
    const bool dbl = pen.Style == vlLineDouble;
    GdiPen gp(p, pen.TopLeftColor, pen.Style, w);
    // The first half goes up the left side and along the top in one stroke; the second goes down
    // the right side and back along the bottom. Corners are thus passed without a break in the
    // dash pattern.
    gp.moveTo(p1.x(), p2.y());
    gp.go(QPoint(p1.x(), p1.y()), pen.DrawLeft);
    gp.go(QPoint(p2.x(), p1.y()), pen.DrawTop);
    // The inner line of a double border lies two pen widths further in, leaving one width free
    // between the lines.
    if (dbl) {
        gp.moveTo(p1.x() + d, p2.y() - d);
        gp.go(QPoint(p1.x() + d, p1.y() + d), pen.DrawLeft);
        gp.go(QPoint(p2.x() - d, p1.y() + d), pen.DrawTop);
    }
    if (pen.BottomRightColor != pen.TopLeftColor)
        gp.setColor(pen.BottomRightColor);
    gp.moveTo(p2.x(), p1.y());
    gp.go(QPoint(p2.x(), p2.y()), pen.DrawRight);
    gp.go(QPoint(p1.x(), p2.y()), pen.DrawBottom);
    if (dbl) {
        gp.moveTo(p2.x() - d, p1.y() + d);
        gp.go(QPoint(p2.x() - d, p2.y() - d), pen.DrawRight);
        gp.go(QPoint(p1.x() + d, p2.y() - d), pen.DrawBottom);
    }
}

void TvlGdiDraw::DrawEmbossedText(QPainter &p, const QRect &r, const QString &text, TColor color,
                                  int flags, bool enabled)
{
    p.setBackgroundMode(Qt::TransparentMode);
    // The pen and the background mode set here stay on the painter after the call.
    if (enabled) {
        p.setPen(tcolorToQColor(color));
        p.drawText(r, flags, text);
        return;
    }
    // Disabled text is drawn twice, the highlight one pixel down and to the right first. The
    // shadow copy must come second so that it covers the highlight where they overlap.
    p.setPen(tcolorToQColor(clBtnHighlight));
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(tcolorToQColor(clBtnShadow));
    p.drawText(r, flags, text);
}

bool TvlGdiDraw::DrawThemedParentBackground(QWidget *widget, QPainter &, const QRect &)
{
    return widget && !widget->autoFillBackground();
}

// ==== Colour transforms ===========================================================================

quint32 TvlGdiDraw::GreyColor(quint32 pixel)
{
    // Weighs the channels by brightness and cuts off the fraction: pure red 0xFF0000 gives 0.299 *
    // 255 = 76, so 0x4C4C4C. The top byte is dropped.
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    const quint32 v = quint32(int(0.299 * r + 0.587 * g + 0.114 * b)) & 0xFF;
    return (v << 16) | (v << 8) | v;
}

quint32 TvlGdiDraw::InvertColor(quint32 pixel)
{
    // The top byte is cleared, so callers that need the alpha must put it back, as ApplyEffects
    // does.
    return (~pixel) & 0x00FFFFFF;
}

quint32 TvlGdiDraw::DarkenColor(quint32 pixel, double factor)
{
    // Written as a negated range so that a NaN factor also returns the pixel unchanged. A factor
    // of exactly 1.0 comes back here too, which leaves unshadowed pixels untouched in DrawShadow.
    // Otherwise channels shrink, such as 200 * 0.75 = 150.
    if (!(factor >= 0.0 && factor < 1.0))
        return pixel;
    quint32 out = 0;
    for (int s = 0; s < 24; s += 8)
        out |= (quint32(int(factor * double((pixel >> s) & 0xFF))) & 0xFF) << s;
    return out;
}

quint32 TvlGdiDraw::LightenColor(quint32 pixel, double factor)
{
    if (!(factor > 0.0 && factor <= 1.0))
        return pixel;
    quint32 out = 0;
    // Each channel grows in proportion and stops at 255: with 0.25, 200 becomes 250 and 220
    // becomes 255. Black stays black.
    for (int s = 0; s < 24; s += 8)
        out |= (quint32(int(qMin(double((pixel >> s) & 0xFF) * (1.0 + factor), 255.0))) & 0xFF) << s;
    return out;
}

quint32 TvlGdiDraw::BlendColors(quint32 a, double weightA, quint32 b, double weightB)
{
    quint32 out = 0;
    for (int s = 0; s < 24; s += 8) {
        // The weights should add up to 1, since the sum is reduced to its low byte, not clamped.
        // With weights 0.25 and 0.75, the channels 200 and 100 give 50 + 75 = 125. The top bytes
        // of both words are ignored.
        const double v = double((a >> s) & 0xFF) * weightA + double((b >> s) & 0xFF) * weightB;
        out |= (quint32(qint64(v)) & 0xFF) << s;
    }
    return out;
}

// ==== Bitmaps and effects =========================================================================

QImage TvlGdiDraw::StretchIcon(const QImage &icon, int width, int height)
{
    return stretched(icon, width, height);
}

QImage TvlGdiDraw::ApplyEffects(const QImage &bitmap, int width, int height, quint32 flags,
                                bool useTransparent, COLORREF transparent, COLORREF fill)
{
    if (width <= 0 || height <= 0)
        return QImage();
    // Crops or pads the bitmap to the size but does not scale it; the drawing code stretches it
    // beforehand.
    QImage out = rawWords(bitmap, width, height);
    const quint32 transparentWord = swapRB(transparent);
    const quint32 fillWord = swapRB(fill);
    for (int y = 0; y < height; ++y) {
        quint32 *row = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 p = row[x];
            const quint32 alpha = p & 0xFF000000;
            // Set here but never cleared, so it also reports alpha found by an earlier pass; the
            // drawing code resets it once per picture.
            if (alpha)
                hasAlpha = true;
            quint32 c;
            // Compares the whole word, and transparentWord has a zero top byte. A pixel with a
            // nonzero alpha therefore never counts as transparent, even in the same colour.
            if (useTransparent && p == transparentWord) {
                c = 0;
            } else {
                c = p & 0x00FFFFFF;
                // The effects build on one another in this order; a fill then replaces their
                // result.
                if (flags & efGrey)
                    c = GreyColor(c);
                if (flags & efDarken)
                    c = DarkenColor(c, 0.75);
                if (flags & efLighten)
                    c = LightenColor(c, 0.25);
                if (flags & efFill)
                    c = fillWord;
            }
            // Also applies to transparent pixels. Fill with white plus invert thus yields 0 for
            // the picture and 0xFFFFFF for its transparent parts, which is the kind of mask
            // blitAndOr expects.
            if (flags & efInvert)
                c = InvertColor(c);
            row[x] = alpha | (c & 0x00FFFFFF);
        }
    }
    return out;
}

void TvlGdiDraw::AlphaBlendRect(QImage &target, int x, int y, int width, int height,
                                const QImage &source, int sx, int sy, int percent)
{
    // Cuts the wanted part out first, so the words start at (0, 0) and match the coordinates that
    // forTargetPixels passes.
    const QImage s = rawWords(source.copy(sx, sy, width, height), width, height);
    if (percent >= 100) {
        forTargetPixels(target, x, y, width, height, [&](quint32 &d, int px, int py) {
            d = (d & 0xFF000000) | (wordAt(s, px, py) & 0x00FFFFFF);
        });
        return;
    }
    // Each channel becomes a weighted mean of source and target: at 25 percent, a quarter comes
    // from the source. The target's alpha byte is kept.
    const double w = percent * 0.01;
    forTargetPixels(target, x, y, width, height, [&](quint32 &d, int px, int py) {
        d = (d & 0xFF000000) | BlendColors(wordAt(s, px, py), w, d, 1.0 - w);
    });
}

void TvlGdiDraw::AlphaBlendRect(QPainter &p, int x, int y, int width, int height, const QImage &source,
                                int sx, int sy, int percent)
{
    // Made opaque so that the painter's opacity alone decides the weight; an alpha byte in the
    // source has no influence.
    const QImage s = opaqueImage(rawWords(source.copy(sx, sy, width, height), width, height));
    p.save();
    if (percent >= 100)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    else
        p.setOpacity(qMax(0, percent) / 100.0);
    p.drawImage(x, y, s);
    p.restore();
}

void TvlGdiDraw::AlphaBlendPixels(QImage &target, int x, int y, int width, int height,
                                  const QImage &source, int sx, int sy)
{
    const QImage s = rawWords(source.copy(sx, sy, width, height), width, height);
    forTargetPixels(target, x, y, width, height, [&](quint32 &d, int px, int py) {
        const quint32 sp = wordAt(s, px, py);
        // The source's alpha byte is the weight: 0 leaves the target colour as it is, 255 replaces
        // it, and 51 counts for a fifth.
        const double w = double(sp >> 24) / 255.0;
        d = (d & 0xFF000000) | BlendColors(sp, w, d, 1.0 - w);
    });
}

void TvlGdiDraw::AlphaBlendPixels(QPainter &p, int x, int y, int width, int height, const QImage &source,
                                  int sx, int sy)
{
    // The raw words are non-premultiplied colours with their weight in the alpha byte.
    QImage s = rawWords(source.copy(sx, sy, width, height), width, height);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(x, y, s);
    p.restore();
}

// Returns one brightness factor per pixel, the mean of the mask's low byte over a bw x bh box,
// where 1.0 is white. The box is summed first along the rows and then down the columns, with
// running sums, so the work per pixel does not grow with the box size.
std::vector<double> TvlGdiDraw::BlurMask(int width, int height, const QImage &mask, int bw, int bh)
{
    std::vector<double> factors;
    if (width <= 0 || height <= 0)
        return factors;
    bw = qMax(1, bw);
    bh = qMax(1, bh);
    const int pw = width + bw - 1, ph = height + bh - 1;
    // The border is white, meaning no shadow, and lets the box run past the edges without tests.
    // For a width of 4 and a box of 3 the padded row has 6 entries, with the mask starting at
    // entry 1.
    std::vector<double> pad(size_t(pw) * size_t(ph), 255.0);
    const QImage words = mask.depth() == 32 ? mask : mask.convertToFormat(QImage::Format_RGB32);
    const int mw = qMin(width, words.width());
    for (int i = 0; i < ph; ++i) {
        const int y = i - bh / 2;
        if (y < 0 || y >= height)
            continue;
        double *row = &pad[size_t(i) * pw + bw / 2];
        if (y >= words.height()) {
            std::fill(row, row + width, 0.0);  // outside the given mask: dark
            continue;
        }
        const quint32 *in = reinterpret_cast<const quint32 *>(words.constScanLine(y));
        for (int x = 0; x < mw; ++x)
            row[x] = double(in[x] & 0xFF);
        std::fill(row + mw, row + width, 0.0);
    }
    // Horizontal running sums: width per padded row.
    std::vector<double> hs(size_t(width) * size_t(ph));
    for (int i = 0; i < ph; ++i) {
        const double *row = &pad[size_t(i) * pw];
        double sum = 0;
        for (int j = 0; j < bw; ++j)
            sum += row[j];
        hs[size_t(i) * width] = sum;
        for (int x = 1; x < width; ++x) {
            // Moves the box one pixel on by adding the entering value and dropping the leaving
            // one. The values are whole numbers, so the sums do not drift although they are
            // doubles.
            sum += row[x + bw - 1] - row[x - 1];
            hs[size_t(i) * width + x] = sum;
        }
    }
    // Vertical running sums.
    factors.assign(size_t(width) * size_t(height), 0.0);
    // The largest possible sum, so a fully white box gives exactly 1.0, the value that DarkenColor
    // passes through unchanged.
    const double div = double(bw) * double(bh) * 255.0;
    for (int x = 0; x < width; ++x) {
        double sum = 0;
        for (int i = 0; i < bh; ++i)
            sum += hs[size_t(i) * width + x];
        factors[size_t(x)] = sum / div;
        for (int y = 1; y < height; ++y) {
            sum += hs[size_t(y + bh - 1) * width + x] - hs[size_t(y - 1) * width + x];
            factors[size_t(y) * width + x] = sum / div;
        }
    }
    return factors;
}

std::vector<double> TvlGdiDraw::shadowFactors(int width, int height, const QImage &shadow, bool blur,
                                              int bw, int bh)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage m;
    // Without blur the low byte of each shadow word is the factor directly. Pixels beyond the
    // shadow image read as 0 and so darken fully.
    if (!blur) {
        m = rawWords(shadow, width, height);
        std::vector<double> f(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f[size_t(y) * width + x] = double(wordAt(m, x, y) & 0xFF) / 255.0;
        return f;
    }
    // An odd box has a middle pixel, so the blur does not lean to one side; 4 becomes 5.
    if (bw % 2 == 0)
        ++bw;
    if (bh % 2 == 0)
        ++bh;
    m = QImage(width, height, QImage::Format_ARGB32);
    // Starts out white, so what the shrunken shadow does not cover is not darkened.
    m.fill(0x00FFFFFF);
    // The shadow is shrunk by the box size to let the blur fade out inside the area: with a width
    // of 20 and a box of 5 it is 15 wide and starts at column 2. If the box is as large as the
    // area, the result is null, the mask stays white and no shadow appears.
    const QImage shrunk = stretched(rawWords(shadow, shadow.width(), shadow.height()), width - bw,
                                    height - bh);
    if (!shrunk.isNull()) {
        for (int y = 0; y < shrunk.height(); ++y)
            for (int x = 0; x < shrunk.width(); ++x)
                reinterpret_cast<quint32 *>(m.scanLine(y + bh / 2))[x + bw / 2] = wordAt(shrunk, x, y);
    }
    return BlurMask(width, height, m, bw, bh);
}

void TvlGdiDraw::DrawShadow(QImage &target, int x, int y, int width, int height, const QImage &shadow,
                            bool blur, int blurWidth, int blurHeight)
{
    const std::vector<double> f = shadowFactors(width, height, shadow, blur, blurWidth, blurHeight);
    if (f.empty())
        return;
    forTargetPixels(target, x, y, width, height, [&](quint32 &d, int px, int py) {
        d = (d & 0xFF000000) | DarkenColor(d & 0x00FFFFFF, f[size_t(py) * width + px]);
    });
}

void TvlGdiDraw::DrawShadow(QPainter &p, int x, int y, int width, int height, const QImage &shadow,
                            bool blur, int blurWidth, int blurHeight)
{
    const std::vector<double> f = shadowFactors(width, height, shadow, blur, blurWidth, blurHeight);
    if (f.empty())
        return;
    // Darkening by a factor is black laid over with the opacity 1 - factor.
    QImage overlay(width, height, QImage::Format_ARGB32);
    for (int py = 0; py < height; ++py) {
        quint32 *row = reinterpret_cast<quint32 *>(overlay.scanLine(py));
        for (int px = 0; px < width; ++px) {
            const double v = f[size_t(py) * width + px];
            // A factor of 0.5 gives 255 - 127 = 128, about half black; 0 gives 255, solid black,
            // and 1.0 gives 0, nothing.
            const int alpha = v >= 1.0 ? 0 : 255 - int(v * 255.0);
            row[px] = quint32(qBound(0, alpha, 255)) << 24;
        }
    }
    p.drawImage(x, y, overlay);
}

// One body for both kinds of target: the overloads of DrawShadow, blitAndOr and AlphaBlendPixels
// pick the QImage or the QPainter way. Each pass of ApplyEffects starts from the same scaled copy,
// so the effects of the image do not leak into the mask or the shadow.
template <typename Target>
void TvlGdiDraw::drawBitmapImpl(Target &t, int x, int y, int width, int height, const QImage &bitmap,
                                bool useTransparent, COLORREF transparent, quint32 flags, bool offset,
                                int dx, int dy, int blurWidth, int blurHeight, COLORREF color)
{
    // Cleared here because ApplyEffects only ever sets it; a value left from the previous picture
    // would choose the wrong way of drawing.
    hasAlpha = false;
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return;
    const QImage c = stretched(bitmap, width, height);
    const QImage mask = ApplyEffects(c, width, height, efMask, useTransparent, transparent, 0xFFFFFF);
    const QImage image = ApplyEffects(c, width, height, flags, useTransparent, transparent, color);
    int px = x, py = y;
    if (offset) {
        // Without a shadow flag the offset moves the picture itself. With one, the picture stays
        // at (x, y) and the shadow moves, and it is drawn first so that the picture covers it.
        if (!(flags & (efShadow | efBlurShadow))) {
            px += dx;
            py += dy;
        } else {
            const QImage shadow =
                ApplyEffects(c, width, height, efMask, useTransparent, transparent, InvertColor(color));
            DrawShadow(t, x + dx, y + dy, width, height, shadow, flags & efBlurShadow, blurWidth,
                       blurHeight);
        }
    }
    // The mask is needed for pictures without alpha; otherwise the alpha bytes in image decide
    // what shows through.
    if (!hasAlpha)
        blitAndOr(t, px, py, mask, image);
    else
        AlphaBlendPixels(t, px, py, width, height, image, 0, 0);
}

// Turns the icon into a colour bitmap and a mask, then follows the same path as drawBitmapImpl.
// The icon's alpha decides the way: values of 0 and 255 alone lead to the AND/OR pair, while one
// value in between makes the whole icon blend by alpha, unless efFill is set.
template <typename Target>
void TvlGdiDraw::drawIconImpl(Target &t, int x, int y, int width, int height, const QImage &icon,
                              quint32 flags, bool offset, int dx, int dy, int blurWidth, int blurHeight,
                              COLORREF color)
{
    hasAlpha = false;
    if (icon.isNull() || width <= 0 || height <= 0)
        return;
    const QImage copy = stretched(icon, width, height).convertToFormat(QImage::Format_ARGB32);
    bool partial = false;
    for (int py = 0; py < height && !partial; ++py) {
        const quint32 *row = reinterpret_cast<const quint32 *>(copy.constScanLine(py));
        for (int px = 0; px < width; ++px) {
            const int a = int(row[px] >> 24);
            if (a != 0 && a != 255) {
                partial = true;
                break;
            }
        }
    }
    // The icon as a colour bitmap and an AND mask (white where transparent).
    QImage colorBmp(width, height, partial ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage maskBmp(width, height, QImage::Format_RGB32);
    for (int py = 0; py < height; ++py) {
        const quint32 *row = reinterpret_cast<const quint32 *>(copy.constScanLine(py));
        quint32 *c = reinterpret_cast<quint32 *>(colorBmp.scanLine(py));
        quint32 *m = reinterpret_cast<quint32 *>(maskBmp.scanLine(py));
        for (int px = 0; px < width; ++px) {
            const bool clear = (row[px] >> 24) == 0;
            m[px] = clear ? 0xFFFFFFFF : 0xFF000000;
            // Transparent pixels become black so that the OR adds nothing there. The RGB32 format
            // used without partial alpha makes rawWords clear the top bytes, which keeps hasAlpha
            // false.
            c[px] = partial ? row[px] : (clear ? 0xFF000000 : (row[px] | 0xFF000000));
        }
    }
    // A fill starts from the mask, where white is transparent, and colours the icon's whole shape.
    // The mask has no alpha channel, so filled icons go through the AND/OR pair and get hard edges
    // even if the icon has partial alpha.
    const QImage image = (flags & efFill)
        ? ApplyEffects(maskBmp, width, height, flags, true, 0xFFFFFF, color)
        : ApplyEffects(colorBmp, width, height, flags, true, 0, color);
    int px = x, py = y;
    if (offset) {
        if (!(flags & (efShadow | efBlurShadow))) {
            px += dx;
            py += dy;
        } else {
            const QImage shadow = ApplyEffects(maskBmp, width, height, efMask, true, 0xFFFFFF,
                                               InvertColor(color));
            DrawShadow(t, x + dx, y + dy, width, height, shadow, flags & efBlurShadow, blurWidth,
                       blurHeight);
        }
    }
    if (!hasAlpha)
        blitAndOr(t, px, py, rawWords(maskBmp, width, height), image);
    else
        AlphaBlendPixels(t, px, py, width, height, image, 0, 0);
}

void TvlGdiDraw::DrawBitmapWithEffects(QImage &target, int x, int y, int width, int height,
                                       const QImage &bitmap, bool useTransparent, COLORREF transparent,
                                       quint32 flags, bool offset, int dx, int dy, int blurWidth,
                                       int blurHeight, COLORREF color)
{
    drawBitmapImpl(target, x, y, width, height, bitmap, useTransparent, transparent, flags, offset, dx,
                   dy, blurWidth, blurHeight, color);
}

void TvlGdiDraw::DrawBitmapWithEffects(QPainter &p, int x, int y, int width, int height,
                                       const QImage &bitmap, bool useTransparent, COLORREF transparent,
                                       quint32 flags, bool offset, int dx, int dy, int blurWidth,
                                       int blurHeight, COLORREF color)
{
    drawBitmapImpl(p, x, y, width, height, bitmap, useTransparent, transparent, flags, offset, dx, dy,
                   blurWidth, blurHeight, color);
}

void TvlGdiDraw::DrawIconWithEffects(QImage &target, int x, int y, int width, int height,
                                     const QImage &icon, quint32 flags, bool offset, int dx, int dy,
                                     int blurWidth, int blurHeight, COLORREF color)
{
    drawIconImpl(target, x, y, width, height, icon, flags, offset, dx, dy, blurWidth, blurHeight, color);
}

void TvlGdiDraw::DrawIconWithEffects(QPainter &p, int x, int y, int width, int height, const QImage &icon,
                                     quint32 flags, bool offset, int dx, int dy, int blurWidth,
                                     int blurHeight, COLORREF color)
{
    drawIconImpl(p, x, y, width, height, icon, flags, offset, dx, dy, blurWidth, blurHeight, color);
}

// Cells are counted row by row, and a partial cell at the right or bottom does not count. A 64 x
// 32 strip with 16 x 16 cells has 4 per row and 8 in total, so index 5 lies at (16, 16). A bad
// size or index gives a null rectangle, which DrawImageCell turns into false.
QRect TvlGdiDraw::imageCellRect(const QSize &strip, int index, int cellWidth, int cellHeight)
{
    if (cellWidth <= 0 || cellHeight <= 0 || strip.isEmpty())
        return QRect();
    const int perRow = strip.width() / cellWidth;
    const int count = perRow * (strip.height() / cellHeight);
    if (index < 0 || index >= count)
        return QRect();
    return QRect((index % perRow) * cellWidth, (index / perRow) * cellHeight, cellWidth, cellHeight);
}

bool TvlGdiDraw::DrawImageCell(QImage &target, int x, int y, int width, int height, const QImage &strip,
                               int index, int cellWidth, int cellHeight, bool useTransparent,
                               COLORREF transparent, quint32 flags, bool offset, int dx, int dy,
                               int blurWidth, int blurHeight, COLORREF color)
{
    const QRect cell = imageCellRect(strip.size(), index, cellWidth, cellHeight);
    if (cell.isNull())
        return false;
    // The cell is copied out of the strip first, so scaling cannot pick up pixels from its
    // neighbours.
    DrawBitmapWithEffects(target, x, y, width, height, strip.copy(cell), useTransparent, transparent,
                          flags, offset, dx, dy, blurWidth, blurHeight, color);
    return true;
}

bool TvlGdiDraw::DrawImageCell(QPainter &p, int x, int y, int width, int height, const QImage &strip,
                               int index, int cellWidth, int cellHeight, bool useTransparent,
                               COLORREF transparent, quint32 flags, bool offset, int dx, int dy,
                               int blurWidth, int blurHeight, COLORREF color)
{
    const QRect cell = imageCellRect(strip.size(), index, cellWidth, cellHeight);
    if (cell.isNull())
        return false;
    DrawBitmapWithEffects(p, x, y, width, height, strip.copy(cell), useTransparent, transparent, flags,
                          offset, dx, dy, blurWidth, blurHeight, color);
    return true;
}

} // namespace wdorn
