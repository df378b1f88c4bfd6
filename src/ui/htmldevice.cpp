/*
 * Holds the justification arithmetic shared by devices, picks Qt fonts that fit a wanted cell
 * height, and paints text, fills and images through a QPainter. Text calls depend on state set
 * beforehand: selectFont chooses the metrics, setColors the colours and setJustification the
 * widening of spaces, and both textExtent and textOut read them. Borders, lines and images go on
 * to the TvlGdiDraw, after fills and tiles have been cut to a paintable size. beginPass and
 * endPass must be paired, because they save and restore the painter.
 */
#include "ui/htmldevice.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <memory>

namespace wdorn {

HtmlDevice::~HtmlDevice() = default;

void HtmlDevice::setJustification(int extra, int count)
{
    // Both fields are cleared together, so justifying() turns false and spaceExtras never divides
    // by a zero count.
    if (count <= 0 || extra == 0) {
        m_justExtra = 0;
        m_justCount = 0;
        return;
    }
    m_justExtra = extra;
    m_justCount = count;
}

// Counting starts at the first space of the given text on each call, so textExtent and textOut
// agree on the same string. With extra 7 and count 3 the spaces get 3, 2, 2; with extra -7 they
// get -3, -2, -2.
QList<int> HtmlDevice::spaceExtras(const QString &text) const
{
    QList<int> out;
    if (!justifying())
        return out;
    const int each = m_justExtra / m_justCount;
    const int rest = m_justExtra % m_justCount;   // same sign as extra
    int n = 0;
    for (QChar c : text) {
        if (c != u' ')
            continue;
        int e = each;
        if (n < std::abs(rest))
            e += rest > 0 ? 1 : -1;
        out << e;
        ++n;
    }
    return out;
}

int HtmlDevice::justificationExtra(const QString &text) const
{
    int sum = 0;
    for (int e : spaceExtras(text))
        sum += e;
    return sum;
}

// Matching uses a trimmed, lower-cased copy, while an unlisted face is returned exactly as it was
// given. An empty face falls into the sans serif group.
QString htmlFontFamily(const QString &face)
{
    const QString f = face.trimmed().toLower();
    if (f.isEmpty() || f == u"verdana" || f == u"tahoma" || f == u"arial" || f == u"arial unicode ms"
        || f == u"ms sans serif")
        return QStringLiteral("DejaVu Sans");
    if (f == u"courier" || f == u"courier new")
        return QStringLiteral("DejaVu Sans Mono");
    if (f == u"宋体" || f == u"simsun" || f == u"新宋体")
        return QStringLiteral("WenQuanYi Micro Hei");
    return face;
}

QFont htmlFont(const HtmlFontDesc &desc)
{
    // Cell heights are limited so that markup cannot ask for enormous glyph caches.
    const int cell = desc.height <= 0 ? 12 : std::min(desc.height, 512);
    // Clamping keeps the weight inside the 1 to 1000 range that QFont accepts.
    int weight = desc.weight <= 0 ? 400 : std::clamp(desc.weight, 1, 1000);
    QFont f;
    f.setFamilies({htmlFontFamily(desc.face), QStringLiteral("WenQuanYi Micro Hei")});
    f.setWeight(QFont::Weight(weight));
    f.setItalic(desc.italic);
    f.setUnderline(desc.underline);
    f.setStrikeOut(desc.strikeOut);
    f.setPixelSize(cell);
    // Each probe leaves its size set on f, so the final size has to be set again after the search.
    auto cellOf = [&f](int pixels) {
        f.setPixelSize(pixels);
        const QFontMetrics fm(f);
        return fm.ascent() + fm.descent();
    };
    const int h = cellOf(cell);
    // A height of zero or less must leave here, since h is the divisor of the estimate below. In
    // both cases f still has the pixel size equal to cell.
    if (h <= 0 || h == cell)
        return f;
    // The largest pixel size whose cell is not higher than asked for (a smaller one at least 1).
    int p = std::max(1, int(std::lround(double(cell) * cell / h)));
    // The scaled estimate is only a start, as font heights are rounded. If size 20 gives a cell of
    // 24, the search begins at 20 * 20 / 24, rounded to 17, then steps down while the cell is too
    // high and up while the next size still fits.
    while (p > 1 && cellOf(p) > cell)
        --p;
    while (cellOf(p + 1) <= cell)
        ++p;
    f.setPixelSize(p);
    return f;
}

// Keeps the metrics next to their font, so measuring a run needs no new QFontMetrics.
struct HtmlPainterDevice::Font {
    QFont font;
    QFontMetrics metrics;
    HtmlFontMetrics cell;
};

HtmlPainterDevice::HtmlPainterDevice(QPainter &painter, TvlGdiDraw &gdi, int dpi)
    : m_p(painter), m_gdi(gdi), m_dpi(dpi > 0 ? dpi : 96)
{
}

// Undoes at the end of the pass the font and pen changes that selectFont and textOut make on the
// caller's painter.
void HtmlPainterDevice::beginPass()
{
    m_p.save();
}

void HtmlPainterDevice::endPass()
{
    m_p.restore();
}

const HtmlPainterDevice::Font &HtmlPainterDevice::font(const HtmlFontDesc &desc)
{
    // Fonts are built once per process and kept: hints use a handful of them.
    static QHash<QString, std::shared_ptr<Font>> cache;
    // Every field of the description is part of the key, with separators so that neighbouring
    // numbers cannot run together: Arial, height 12, weight 400 and no styles give
    // "Arial|12|400|000".
    const QString key = desc.face + u'|' + QString::number(desc.height) + u'|' + QString::number(desc.weight)
        + u'|' + QChar(u'0' + desc.italic) + QChar(u'0' + desc.underline) + QChar(u'0' + desc.strikeOut);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFont f = htmlFont(desc);
        QFontMetrics fm(f);
        auto entry = std::make_shared<Font>(Font{f, fm, {fm.ascent() + fm.descent(), fm.ascent()}});
        // The size is tested before the insertion, so the cache can reach 257 entries; the next
        // new font then empties it and starts again. Entries sit behind shared pointers, so their
        // addresses stay the same when the hash grows.
        if (cache.size() > 256)
            cache.clear();
        it = cache.insert(key, entry);
    }
    return *it.value();
}

HtmlFontMetrics HtmlPainterDevice::selectFont(const HtmlFontDesc &desc)
{
    m_font = &font(desc);
    m_p.setFont(m_font->font);
    return m_font->cell;
}

QSize HtmlPainterDevice::textExtent(const QString &text)
{
    // Measuring before any selectFont falls back to the default description, so m_font is set from
    // here on.
    if (!m_font)
        selectFont(HtmlFontDesc());
    return QSize(m_font->metrics.horizontalAdvance(text) + justificationExtra(text), m_font->cell.height);
}

void HtmlPainterDevice::textOut(int x, int y, const QString &text)
{
    if (!m_font)
        selectFont(HtmlFontDesc());
    // The extent includes the justification, so an opaque background also covers the widened gaps.
    const QSize size = textExtent(text);
    if (m_bkMode == 2)
        m_p.fillRect(QRect(x, y, size.width(), size.height()), colorrefToQColor(m_background));
    m_p.setPen(colorrefToQColor(m_text));
    // QPainter places text by its baseline, while y is the top of the cell.
    const int baseline = y + m_font->cell.ascent;
    if (!justifying()) {
        m_p.drawText(QPoint(x, baseline), text);
        return;
    }
    // Justified: words one by one, each space widened by its share.
    const QList<int> extras = spaceExtras(text);
    // For "a b c" with extra 5 and count 2, the first gap grows by 3 and the second by 2. Two
    // spaces in a row give an empty word, which draws nothing but still advances by its space.
    int pos = 0, space = 0, cx = x;
    while (pos < text.size()) {
        int end = text.indexOf(u' ', pos);
        if (end < 0)
            end = text.size();
        const QString word = text.mid(pos, end - pos);
        if (!word.isEmpty())
            m_p.drawText(QPoint(cx, baseline), word);
        cx += m_font->metrics.horizontalAdvance(word);
        if (end < text.size()) {
            cx += m_font->metrics.horizontalAdvance(u' ') + extras.value(space++);
        }
        pos = end + 1;
    }
}

// The colours are only stored here; textOut applies them when it draws.
void HtmlPainterDevice::setColors(int bkMode, COLORREF text, COLORREF background)
{
    m_bkMode = bkMode;
    m_text = text;
    m_background = background;
}

namespace {
// Textures are built at the size of the area they fill: an area far larger than any hint is cut to
// what the painter can show.
QRect paintable(const QPainter &p, const QRect &r)
{
    // With a window of 800 x 600 at the origin, an area of 5000 x 20 at (0, 0) becomes 800 x 20.
    // An area outside the window becomes empty, which the callers test before drawing.
    constexpr int limit = 4096;
    if (r.width() <= limit && r.height() <= limit)
        return r;
    return r.intersected(p.window()).intersected(QRect(r.topLeft(), QSize(limit, limit)));
}
} // namespace

// Noise and tint are narrowed to 8 bits, so they need to lie in 0 to 255.
void HtmlPainterDevice::fillBackground(int type, const QRect &r, COLORREF c1, COLORREF c2, COLORREF c3,
                                       int noise, int tint)
{
    const QRect area = paintable(m_p, r);
    if (!area.isEmpty())
        m_gdi.FillBackground(m_p, quint32(type), area, c1, c2, c3, quint8(noise), quint8(tint));
}

void HtmlPainterDevice::drawBorder(const QRect &r, const TvlBorderPen &pen)
{
    m_gdi.DrawBorder(m_p, r, pen);
}

void HtmlPainterDevice::drawLine(QPoint from, QPoint to, const TvlLinePen &pen)
{
    m_gdi.DrawLine(m_p, from, to, pen);
}

// The tiling starts at the corner of the cut area and takes the whole image as its source.
void HtmlPainterDevice::tileImage(const QRect &r, const QImage &image)
{
    const QRect area = paintable(m_p, r);
    if (image.isNull() || area.isEmpty())
        return;
    m_gdi.TileBitmap(m_p, area.x(), area.y(), area.width(), area.height(), image, 0, 0, image.width(),
                     image.height());
}

void HtmlPainterDevice::drawBitmap(int x, int y, int w, int h, const QImage &bitmap, const HtmlImageEffects &fx)
{
    m_gdi.DrawBitmapWithEffects(m_p, x, y, w, h, bitmap, fx.useMask, fx.maskColor, fx.style, fx.offset, fx.dx,
                                fx.dy, fx.blurWidth, fx.blurHeight, fx.shadowColor);
}

// The mask fields of fx are not passed on, so they have no effect on icons.
void HtmlPainterDevice::drawIcon(int x, int y, int w, int h, const QImage &icon, const HtmlImageEffects &fx)
{
    m_gdi.DrawIconWithEffects(m_p, x, y, w, h, icon, fx.style, fx.offset, fx.dx, fx.dy, fx.blurWidth,
                              fx.blurHeight, fx.shadowColor);
}

// The whole strip is handed over together with the index and the cell size; no cell is cut out
// here.
void HtmlPainterDevice::drawImageCell(int x, int y, int w, int h, const QImage &strip, int index,
                                      int cellWidth, int cellHeight, const HtmlImageEffects &fx)
{
    m_gdi.DrawImageCell(m_p, x, y, w, h, strip, index, cellWidth, cellHeight, fx.useMask, fx.maskColor,
                        fx.style, fx.offset, fx.dx, fx.dy, fx.blurWidth, fx.blurHeight, fx.shadowColor);
}

} // namespace wdorn
