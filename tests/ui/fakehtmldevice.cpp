/*
 * Implements a drawing device that paints nothing and appends a record to calls for each drawing
 * operation, so tests can compare output without real fonts or a screen. The font and colours set
 * beforehand are kept as state, and textOut copies them into its record, so they must be selected
 * before the text is drawn. Measuring and drawing share the same arithmetic, which keeps recorded
 * extents equal to measured ones. summary and texts turn the records into short strings in drawing
 * order. The resource class supplies a few fixed pictures and one string, and answers other
 * numbers with null values.
 */
#include "fakehtmldevice.h"

namespace wdorn::test {

// Scales the height with integer division: height 13 at 150 percent gives 1950 / 100 = 19 and
// ascent 19 - 4 = 15. m_font keeps the unscaled request, so recorded text shows the font as asked
// for.
HtmlFontMetrics FakeHtmlDevice::selectFont(const HtmlFontDesc &font)
{
    m_font = font;
    const int h = font.height * m_scale / 100;
    m_metrics = {h, h - h / 4};
    return m_metrics;
}

// Halves with integer division, so height 16 gives 8, or 9 when bold, and height 15 gives 7.
int FakeHtmlDevice::advance() const
{
    return m_metrics.height / 2 + (m_font.weight >= 700 ? 1 : 0);
}

// The width counts UTF-16 units and adds the base class's justification extra. Without that extra,
// "abc" at height 16 and normal weight measures 24 by 16.
QSize FakeHtmlDevice::textExtent(const QString &text)
{
    return QSize(int(text.size()) * advance() + justificationExtra(text), m_metrics.height);
}

void FakeHtmlDevice::textOut(int x, int y, const QString &text)
{
    Call c;
    c.op = QStringLiteral("text");
    c.rect = QRect(QPoint(x, y), textExtent(text));
    c.text = text;
    c.font = m_font;
    c.color = m_text;
    c.bkMode = m_bkMode;
    // The background colour is recorded just for mode 2. In other modes it stays 0, so a leftover
    // background does not make two records differ.
    c.color2 = m_bkMode == 2 ? m_background : 0;
    calls << c;
}

void FakeHtmlDevice::setColors(int bkMode, COLORREF text, COLORREF background)
{
    m_bkMode = bkMode;
    m_text = text;
    m_background = background;
}

// The middle colour and the last two arguments are not recorded, so tests cannot tell fills apart
// by them.
void FakeHtmlDevice::fillBackground(int type, const QRect &r, COLORREF c1, COLORREF c2, COLORREF c3, int, int)
{
    Call c;
    c.op = QStringLiteral("fill");
    c.rect = r;
    c.style = type;
    c.color = c1;
    c.color2 = c3;
    Q_UNUSED(c2);
    calls << c;
}

void FakeHtmlDevice::drawBorder(const QRect &r, const TvlBorderPen &pen)
{
    Call c;
    c.op = QStringLiteral("border");
    c.rect = r;
    c.color = pen.TopLeftColor;
    c.color2 = pen.BottomRightColor;
    c.style = pen.Style;
    c.width = pen.Width;
    // The letters are appended in a fixed order, so equal sets of sides give equal strings, such
    // as "LR" for left and right.
    if (pen.DrawLeft)
        c.sides += u'L';
    if (pen.DrawTop)
        c.sides += u'T';
    if (pen.DrawRight)
        c.sides += u'R';
    if (pen.DrawBottom)
        c.sides += u'B';
    calls << c;
}

void FakeHtmlDevice::drawLine(QPoint from, QPoint to, const TvlLinePen &pen)
{
    Call c;
    c.op = QStringLiteral("line");
    // The size holds the plain difference, so a line from (10,5) to (30,5) is stored as 20 by 0.
    // summary adds it back to the start and prints "10,5-30,5".
    c.rect = QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
    c.color = pen.Color;
    c.style = pen.Style;
    c.width = pen.Width;
    calls << c;
}

void FakeHtmlDevice::tileImage(const QRect &r, const QImage &image)
{
    Call c;
    c.op = QStringLiteral("tile");
    c.rect = r;
    // The picture is identified by its size alone, for example "40x20".
    c.text = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    calls << c;
}

namespace {
FakeHtmlDevice::Call imageCall(const QString &op, int x, int y, int w, int h, const HtmlImageEffects &fx)
{
    FakeHtmlDevice::Call c;
    c.op = op;
    c.rect = QRect(x, y, w, h);
    c.style = int(fx.style);
    c.offset = fx.offset;
    c.mask = fx.useMask;
    c.color = fx.maskColor;
    return c;
}
} // namespace

void FakeHtmlDevice::drawBitmap(int x, int y, int w, int h, const QImage &, const HtmlImageEffects &fx)
{
    calls << imageCall(QStringLiteral("bitmap"), x, y, w, h, fx);
}

void FakeHtmlDevice::drawIcon(int x, int y, int w, int h, const QImage &, const HtmlImageEffects &fx)
{
    calls << imageCall(QStringLiteral("icon"), x, y, w, h, fx);
}

void FakeHtmlDevice::drawImageCell(int x, int y, int w, int h, const QImage &, int index, int, int,
                                   const HtmlImageEffects &fx)
{
    Call c = imageCall(QStringLiteral("cell"), x, y, w, h, fx);
    // The cell index travels in the width field, from which summary prints it after "#".
    c.width = index;
    calls << c;
}

QStringList FakeHtmlDevice::summary() const
{
    QStringList out;
    auto rect = [](const QRect &r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (const Call &c : calls) {
        if (c.op == u"text")
            out << QStringLiteral("T %1,%2 %3").arg(c.rect.x()).arg(c.rect.y()).arg(c.text);
        else if (c.op == u"line")
            out << QStringLiteral("L %1,%2-%3,%4 w%5")
                       .arg(c.rect.x()).arg(c.rect.y())
                       .arg(c.rect.x() + c.rect.width()).arg(c.rect.y() + c.rect.height())
                       .arg(c.width);
        else if (c.op == u"fill")
            out << QStringLiteral("F %1 %2").arg(c.style).arg(rect(c.rect));
        else if (c.op == u"border")
            out << QStringLiteral("B %1 s%2 w%3 %4").arg(rect(c.rect)).arg(c.style).arg(c.width).arg(c.sides);
        else if (c.op == u"cell")
            out << QStringLiteral("I cell %1 #%2").arg(rect(c.rect)).arg(c.width);
        else
            out << QStringLiteral("I %1 %2").arg(c.op, rect(c.rect));
    }
    return out;
}

QStringList FakeHtmlDevice::texts() const
{
    QStringList out;
    for (const Call &c : calls) {
        if (c.op == u"text")
            out << QStringLiteral("%1,%2 %3").arg(c.rect.x()).arg(c.rect.y()).arg(c.text);
    }
    return out;
}

QImage FakeHtmlResources::bitmap(int id) const
{
    QImage img;
    if (id == 1)
        img = QImage(40, 20, QImage::Format_RGB32);
    else if (id == 2)
        img = QImage(64, 16, QImage::Format_RGB32);
    // Unknown numbers leave the image null, and it is returned that way.
    if (!img.isNull())
        img.fill(qRgb(255, 0, 255));
    return img;
}

QImage FakeHtmlResources::icon(int id, QSize size) const
{
    if (id != 3)
        return {};
    // isEmpty is true as soon as one dimension is zero or negative, so a request for 0 by 16 also
    // gives 32 by 32.
    QImage img(size.isEmpty() ? QSize(32, 32) : size, QImage::Format_ARGB32);
    img.fill(qRgba(0, 0, 200, 255));
    return img;
}

QString FakeHtmlResources::string(int id) const
{
    return id == 7 ? QStringLiteral("STR") : QString();
}

} // namespace wdorn::test
