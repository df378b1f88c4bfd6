/*
 * Lays out and paints a small HTML dialect in two passes over the same code. Measure preprocesses
 * the text and runs the layout with Mode 0, which records line metrics, table grids and
 * animations; Draw runs it again with Mode 1 and takes those records back by running counters.
 * Both passes must therefore meet the same lines, tables and strips in the same order, and Measure
 * has to come before Draw. Text outside tables goes through layoutFlow, tables go through
 * LayoutTable, LayoutRow and LayoutCell, and a cell calls back into both. Style, the style stack,
 * the current line and the pen position are shared by all of them.
 */
#include "ui/hb7io.h"

#include "ui/components/drawmath.h"
#include "ui/htmlmarkup.h"
#include "ui/htmlresources.h"

#include <QPainter>

namespace wdorn {

namespace {

// Limits that keep untrusted markup from asking for unbounded work or memory.
constexpr int MaxRepeat = 1000;        // line breaks and tabs of one tag
constexpr int MaxImageSide = 1024;     // drawn image width and height; rule thickness
constexpr int MaxColumns = 256;        // columns of one table (and column spans)

int spaceCount(const QString &s)
{
    return int(s.count(u' '));
}

// Strips plain blanks only, the same character that spaceCount counts; QString::trimmed would also
// take other white space.
QString trimmedRight(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.left(n);
}

QString trimmedLeft(const QString &s)
{
    int i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.mid(i);
}

// Negative sizes become 0, for which placeImage draws nothing; 5000 becomes 1024.
int clampSide(int v)
{
    return std::clamp(v, 0, MaxImageSide);
}

} // namespace

TvlHtmlDrawer::TvlHtmlDrawer()
{
    // A darkness of 40 gives 255 * 60 / 100 = 153, so the shadow is 0x999999; 100 and above give
    // black. The multiplication copies the grey value into all three colour bytes.
    const int g = mulDiv(255, 100 - std::min(ShadowDarkness, 100), 100) & 0xFF;
    ShadowColor = COLORREF(g) * 0x010101u;
}

TvlHtmlDrawer::~TvlHtmlDrawer() = default;

void TvlHtmlDrawer::setResources(const HtmlResources *resources)
{
    // The pointer is borrowed, so the object must outlive its use here. With null, the lookups
    // fall back to HtmlResources::standard().
    m_resources = resources;
}

QSize TvlHtmlDrawer::Measure(const QString &text)
{
    // Measuring needs a painter but no drawing surface of any size, so one pixel is enough.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    HtmlPainterDevice dev(p, m_gdi);
    return Measure(dev, text);
}

void TvlHtmlDrawer::Draw(QPainter &painter, const QRect &rect)
{
    HtmlPainterDevice dev(painter, m_gdi);
    Draw(dev, rect);
}

QSize TvlHtmlDrawer::Measure(HtmlDevice &device, const QString &text)
{
    // Set just for the length of the pass; the device belongs to the caller.
    m_dc = &device;
    device.setJustification(0, 0);
    m_text = Preprocess(text);
    if (m_text.isEmpty()) {
        m_dc = nullptr;
        return QSize(0, 0);
    }
    Mode = 0;
    // Cleared here because LayoutTable appends one record per table during the measuring pass; the
    // drawing pass needs them kept.
    Tables.clear();
    const QSize size = layoutDocument(QRect(0, 0, m_maxWidth, 0));
    // A layout without any extent drops the text, so a following Draw returns at once.
    if (size.width() == 0 && size.height() == 0)
        m_text.clear();
    int w = size.width();
    // A width limit of 0 means no limit. A layout of 250 x 40 under a limit of 200 is reported as
    // 201 x 41.
    if (m_maxWidth != 0 && m_maxWidth < w)
        w = m_maxWidth;
    m_dc = nullptr;
    return QSize(w + 1, size.height() + 1);
}

void TvlHtmlDrawer::Draw(HtmlDevice &device, const QRect &rect)
{
    if (m_text.isEmpty())
        return;
    m_dc = &device;
    // From here on the layout reads the records of the last Measure instead of writing them.
    Mode = 1;
    layoutDocument(rect);
    m_dc = nullptr;
}

bool TvlHtmlDrawer::AnimateStep()
{
    bool changed = false;
    for (_Struct_Animation &a : Animations) {
        if (a.FrameCount <= 0)
            continue;
        // With TicksPerFrame 3 the frame moves on at the third call, and after the last frame it
        // starts again at 0. The result tells the caller that at least one strip needs repainting.
        if (++a.Ticks >= a.TicksPerFrame) {
            a.Ticks = 0;
            if (++a.Frame >= a.FrameCount)
                a.Frame = 0;
            changed = true;
        }
    }
    return changed;
}

int TvlHtmlDrawer::LinkAt(QPoint point) const
{
    // The result is an index into Links, which is rebuilt with each pass, so it holds just until
    // the next Measure or Draw. Where areas overlap, the first one drawn wins.
    for (size_t i = 0; i < Links.size(); ++i) {
        if (Links[i].contains(point))
            return int(i);
    }
    return -1;
}

HtmlLengthContext TvlHtmlDrawer::lengthContext() const
{
    HtmlLengthContext ctx;
    ctx.dpi = m_dc ? m_dc->dpiY() : 96;
    // Taken from the font selected last, so a context made before SelectFont still measures
    // against the old font.
    ctx.fontHeight = m_tm.height;
    HtmlDevice *dc = m_dc;
    const int h = m_tm.height;
    // The height of "x" is measured only when a length asks for it. The closure keeps the device
    // pointer, so a context must not outlive the pass.
    ctx.exHeight = [dc, h] { return dc ? dc->textExtent(QStringLiteral("x")).height() : h; };
    return ctx;
}

// ---- Document and flow -------------------------------------------------------------------------

QSize TvlHtmlDrawer::layoutDocument(const QRect &rect)
{
    if (Mode == 0) {
        Lines.clear();
        Animations.clear();
    }
    // The counters restart in both passes, which is how the drawing pass finds the record of the
    // same line, table or strip. Those at -1 are incremented before use.
    Links.clear();
    m_lineIndex = 0;
    m_tableIndex = -1;
    m_linkCounter = -1;
    m_animationIndex = -1;
    m_tableDepth = 0;
    StyleStack.clear();
    m_dc->beginPass();

    Style = _Struct_DrawStyle();
    SelectFont();   // lengths of the body rule are read against a defined font
    m_sheet.ApplyRule(QStringLiteral("body"), Style, lengthContext());
    // The body rule may have changed the font, so m_tm and the device are brought into line again.
    SelectFont();

    // Right and bottom are exclusive here, unlike QRect::right() and bottom(), so widths are plain
    // differences.
    Area r{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
    QSize size(0, 0);
    const int n = int(m_text.size());
    int p = 0;
    // Blocks stack downwards: widths take the maximum, heights add up. The top edge moves in the
    // drawing pass alone, since heights are measured relative to it.
    auto add = [&](QSize block) {
        size.setWidth(std::max(size.width(), block.width()));
        size.setHeight(size.height() + block.height());
        if (Mode == 1)
            r.top += block.height();
    };
    // Cuts the text into stretches without a table and whole tables: text, table, text gives three
    // blocks one below the other.
    while (p < n) {
        int t = FindTag(m_text, u"<table", p);
        if (t < 0)
            t = n;
        if (t > p)
            add(layoutFlow(m_text.mid(p, t - p), r));
        if (t < n) {
            const int end = findTableEnd(m_text, t);
            add(LayoutTable(m_text.mid(t, end - t), r));
            p = end;
        } else {
            p = n;
        }
    }
    m_dc->setJustification(0, 0);
    m_dc->endPass();
    // Tags that were left open have entries here still; they must not reach the next pass.
    StyleStack.clear();
    return size;
}

QSize TvlHtmlDrawer::layoutFlow(const QString &block, const Area &area)
{
    // The body style around the block is applied directly: wrapping the text in tags would turn
    // a "<" at its end into an escaped pair, or one without ">" into a tag.
    const QString &text = block;
    m_area = area;
    m_y = area.top;
    m_blockWidth = 0;
    // Line numbers run on through the whole document, so this marks where the block's own lines
    // begin.
    const int firstLine = m_lineIndex;
    m_x = StartLine(area.left);
    m_lineStartX = m_x;

    int p = 0;
    QString run, tag;
    handleTag(QStringLiteral("body"));
    while (p < text.size()) {
        readPiece(text, p, run, tag);
        if (!run.isEmpty())
            layoutRun(run);
        if (!tag.isEmpty())
            handleTag(tag);
    }
    handleTag(QStringLiteral("/body"));
    // Closes a line that has content. It ends the block, so it is not stretched even in justified
    // text. If nothing was placed there is no extra line, and the unused record is taken over by
    // the next StartLine.
    if (m_x != m_lineStartX) {
        Line.Justify = 0;
        EndLine(1);
    }
    m_dc->setJustification(0, 0);
    const int height = m_y - area.top;
    int width = 0;
    if (Mode == 0) {
        width = m_blockWidth;
        // Rules with a percentage width were counted as one pixel, because the block's width was
        // unknown; here their share is added. A line with Width 1 and Percent 100 in a block of
        // 200 widens it to 201.
        for (int i = firstLine; i < m_lineIndex && i < int(Lines.size()); ++i) {
            const _Struct_HtmlLine &l = Lines[size_t(i)];
            if (l.Percent != 0)
                width = std::max(width, l.Width + mulDiv(l.Percent, width, 100));
        }
    }
    return QSize(width, height);
}

void TvlHtmlDrawer::layoutRun(QString run)
{
    switch (Style.TextTransform) {
    case 1: run = run.toUpper(); break;
    case 2: run = run.toLower(); break;
    case 3:
        // Lower case first, then a capital after each blank: "hELLO wORLD" becomes "Hello World".
        // Only a to z are raised.
        run = run.toLower();
        for (int i = 0; i < run.size(); ++i) {
            if ((i == 0 || run[i - 1] == u' ') && run[i] >= u'a' && run[i] <= u'z')
                run[i] = QChar(run[i].unicode() - 'a' + 'A');
        }
        break;
    default: break;
    }
    while (!run.isEmpty()) {
        // Widths are taken without stretching, so both passes split the text at the same places.
        m_dc->setJustification(0, 0);
        const QSize e = m_dc->textExtent(run);
        const int yRun = runY(e.height());
        const int available = m_area.right - m_x;
        QString head;
        int headWidth = 0;
        // An area of width 0 switches wrapping off. Cells without a width are measured that way
        // and so report the natural width of their text.
        if (m_maxWidth != 0 && m_area.width() > 0 && e.width() > available) {
            wrapRun(run, available, head, headWidth);
        } else {
            head = run;
            headWidth = e.width();
            run.clear();
        }
        if (Mode == 0) {
            // Set again with each piece, so the last piece on a line decides how the whole line is
            // aligned.
            Line.Align = Style.TextAlign;
            Line.Spaces += spaceCount(head);
        } else if (headWidth != 0) {
            // drawHead moves m_x itself. The distance is taken from that and m_x put back, so that
            // the step below serves both passes.
            const int before = m_x;
            drawHead(head, headWidth, yRun, available);
            headWidth = m_x - before;
            m_x = before;
        }
        m_x += headWidth;
        if (!run.isEmpty()) {
            // Text is left over, so the line was wrapped; such lines are the ones that justified
            // text may stretch.
            Line.Justify = 1;
            EndLine(1);
        }
    }
}

// Draws one piece of a line at m_x and leaves m_x after it. Trailing spaces of a line's last piece
// are not drawn, but x still moves past them: a line of spaces alone must end as it did when it was
// measured, or the following lines would be drawn with the records of others.
void TvlHtmlDrawer::drawHead(QString head, int headWidth, int yRun, int available)
{
    int removed = 0;
    // A piece as wide as all that remains is the line's last one. With "ab " 60 wide and "ab" 52,
    // removed is 8 and m_remainWidth falls to 52, while m_x still ends 60 further on.
    if (headWidth == m_remainWidth && head.endsWith(u' ')) {
        head = trimmedRight(head);
        m_remainSpaces = spaceCount(head);
        const int trimmed = m_dc->textExtent(head).width();
        removed = headWidth - trimmed;
        m_remainWidth -= removed;
        headWidth = trimmed;
    }
    const int end = m_x + removed;
    if (head.isEmpty()) {
        m_x = end;
        return;
    }
    // Spreads the free space over the blanks still to come, after trailing ones were taken off.
    // With 200 available, 180 of text and 4 blanks, 20 pixels go to 4 blanks. After a first piece
    // of 50 with one blank, 15 pixels are left for 3, so each still gets 5.
    if (Line.Align == 3 && Line.Justify == 1)
        m_dc->setJustification(available - m_remainWidth, m_remainSpaces);
    m_remainWidth -= headWidth;
    // Asked again after the stretching is set, since the link area and the overline use this
    // width.
    const QSize d = m_dc->textExtent(head);
    AddLink(m_x, yRun, m_x + d.width(), yRun + d.height());
    m_dc->textOut(m_x, yRun, head);
    m_remainSpaces -= spaceCount(head);
    if (Style.Overline) {
        // Overline is drawn as a line because the font description filled in SelectFont has no
        // such setting.
        LinePen.Color = Style.TextColor;
        LinePen.Style = vlLineSolid;
        LinePen.Width = Style.FontWeight >= 700 ? 2 : 1;
        m_dc->drawLine(QPoint(m_x, yRun), QPoint(m_x + d.width(), yRun), LinePen);
    }
    m_x = end + d.width();
}

void TvlHtmlDrawer::wrapRun(QString &run, int available, QString &head, int &headWidth)
{
    static const QString breaks = QStringLiteral(" -.,!:;)}]?");
    // k: number of characters up to and including the last break character whose prefix fits.
    int k = 0;
    for (int i = 0; i < run.size(); ++i) {
        if (!breaks.contains(run[i]))
            continue;
        // The prefix is tested without the break character, so a blank may hang over the edge. For
        // "one two three" with room for "one two", k ends at 8: the head is "one two" and "three"
        // remains.
        if (m_dc->textExtent(run.left(i)).width() > available)
            break;
        k = i + 1;
    }
    if (k > 0) {
        head = trimmedRight(run.left(k));
        run = trimmedLeft(run.mid(k));
        headWidth = m_dc->textExtent(head).width();
    } else if (m_x == m_lineStartX) {
        // No break fits and the line is still empty, so the word is cut by characters. At least
        // one is taken even if it is too wide; otherwise layoutRun would loop forever.
        int len = 1;
        for (int l = 2; l <= run.size(); ++l) {
            if (m_dc->textExtent(run.left(l)).width() > available)
                break;
            len = l;
        }
        head = run.left(len);
        run = run.mid(len);
        headWidth = m_dc->textExtent(head).width();
    } else {
        // An empty head makes layoutRun end this line and try the same text again at the start of
        // the next one.
        head.clear();
        headWidth = 0;
    }
}

int TvlHtmlDrawer::runY(int height)
{
    if (Mode == 0) {
        // The measuring pass collects the largest ascent and descent of the line; the position
        // returned is not used for drawing.
        Line.Descent = std::max(Line.Descent, height - m_tm.ascent);
        Line.Ascent = std::max(Line.Ascent, m_tm.ascent);
        return m_y;
    }
    // In the drawing pass Ascent already holds the full line height, because EndLine added the
    // descent. With 20 and a descent of 4, baseline text with an ascent of 12 starts 4 below the
    // line's top.
    const int L = Line.Ascent, D = Line.Descent;
    switch (Style.VertAlign) {
    case 0: return m_y;
    case 1: return m_y + (L - m_tm.height) / 2;
    case 2: return m_y + L - m_tm.ascent;
    default: return m_y + L - D - m_tm.ascent;
    }
}

int TvlHtmlDrawer::imageY(int k)
{
    if (Mode == 0) {
        // An image has no descent, so by default its lower edge stands on the baseline: in a line
        // of height 20 with descent 4, a 10 pixel image starts at 6.
        Line.Ascent = std::max(Line.Ascent, k);
        return m_y;
    }
    const int L = Line.Ascent, D = Line.Descent;
    switch (Style.VertAlign) {
    case 0: return m_y;
    case 1: return m_y + (L - k) / 2;
    case 2: return m_y + L - k;
    default: return m_y + L - D - k;
    }
}

int TvlHtmlDrawer::StartLine(int startX)
{
    if (Mode == 0) {
        Line = _Struct_HtmlLine();
        Line.Align = Style.TextAlign;
        if (int(Lines.size()) <= m_lineIndex)
            Lines.resize(size_t(m_lineIndex) + 1);
        Lines[size_t(m_lineIndex)] = Line;
        return startX;
    }
    // Works on a copy of the record, so adding the percentage share below does not change what was
    // measured.
    Line = m_lineIndex < int(Lines.size()) ? Lines[size_t(m_lineIndex)] : _Struct_HtmlLine();
    const int W = m_area.width();
    if (Line.Percent != 0)
        Line.Width += mulDiv(W, Line.Percent, 100);
    if (Line.Align == 3 && Line.Justify == 1)
        m_dc->setJustification(W - Line.Width, Line.Spaces);
    else
        m_dc->setJustification(0, 0);
    // Counted down by the pieces as they are drawn; drawHead recognises the end of the line by it.
    m_remainWidth = Line.Width;
    m_remainSpaces = Line.Spaces;
    // Centred: a line of 100 in an area of 300 starts 100 from the left edge.
    if (Line.Align == 1)
        return m_area.left + (W - Line.Width) / 2;
    if (Line.Align == 2)
        return m_area.left + W - Line.Width;
    return startX;
}

void TvlHtmlDrawer::EndLine(int count)
{
    if (Mode == 0) {
        // A line without content, as after two breaks in a row, still takes the height of the
        // current font.
        if (Line.Ascent == 0)
            Line.Ascent = m_tm.height;
        Line.Width = m_x - m_area.left;
        m_blockWidth = std::max(m_blockWidth, Line.Width);
        // From now on Ascent means the full line height, with Descent kept beside it; runY and
        // imageY rely on this.
        Line.Ascent += Line.Descent;
        if (int(Lines.size()) <= m_lineIndex)
            Lines.resize(size_t(m_lineIndex) + 1);
        Lines[size_t(m_lineIndex)] = Line;
    }
    const int lineHeight = Line.Ascent;
    ++m_lineIndex;
    // Several breaks in one tag share one record: a count of 3 with a height of 16 moves down by
    // 48.
    m_y += std::max(count, 1) * lineHeight;
    m_x = StartLine(m_area.left);
    m_lineStartX = m_x;
}

void TvlHtmlDrawer::SelectFont()
{
    // Has to follow whatever changes Style: text is measured with the device's font and m_tm, not
    // with Style itself.
    HtmlFontDesc f;
    f.height = Style.FontSize;
    f.weight = Style.FontWeight;
    f.italic = Style.Italic != 0;
    f.underline = Style.Underline != 0;
    f.strikeOut = Style.StrikeOut != 0;
    // 31 characters are what a Windows LOGFONT face name holds besides its terminator.
    f.face = Style.FontFace.left(31);
    m_tm = m_dc->selectFont(f);
    m_dc->setColors(Style.BkMode, Style.TextColor, Style.BkColor);
}

void TvlHtmlDrawer::PushStyle(const QString &name)
{
    // Saves the style as it was before the tag; Style itself stays as it is, for the caller to
    // change.
    _Struct_DrawStyle copy = Style;
    copy.Name = name;
    StyleStack.push_back(std::move(copy));
}

bool TvlHtmlDrawer::PopStyle(const QString &name)
{
    // Only the innermost entry can be closed. Closing "b" while "i" is on top does nothing and
    // returns false, so wrongly nested tags leave the stack intact.
    if (StyleStack.empty() || StyleStack.back().Name != name)
        return false;
    Style = std::move(StyleStack.back());
    StyleStack.pop_back();
    return true;
}

void TvlHtmlDrawer::AddLink(int left, int top, int right, int bottom)
{
    if (Style.LinkKind == 0)
        return;
    // A link that wraps or holds several pieces gets several areas; the shared m_linkCounter value
    // ties them together.
    Links.push_back({left, top, right, bottom, Style.LinkKind, m_linkCounter, Style.LinkTarget});
}

// ---- Tags --------------------------------------------------------------------------------------

void TvlHtmlDrawer::handleTag(const QString &tagText)
{
    const HtmlTag t = splitTag(tagText);
    if (t.name.isEmpty() || t.prop.Kind == tkNone)
        return;
    // An empty Value marks an element that acts by itself and has no closing form, such as a break
    // or an image; nothing is pushed for it.
    if (t.prop.Value.isEmpty()) {
        performElement(t.prop.Kind, t.name, t.attributes, t.equalsAfterName);
        return;
    }
    if (t.closing) {
        if (PopStyle(t.prop.Value))
            SelectFont();
        return;
    }
    // The order matters: the old style is saved first, then changed, and the font is selected last
    // from the result.
    PushStyle(t.prop.Value);
    applyEffect(t.prop.Kind, t.name, t.attributes);
    SelectFont();
}

void TvlHtmlDrawer::applyEffect(int kind, const QString &name, const QString &attributes)
{
    const HtmlLengthContext ctx = lengthContext();
    QString an, av;
    int q = 0;
    switch (kind) {
    // Bold doubles the weight up to 900: 400 becomes 800, and bold inside bold becomes 900.
    case tkBold: Style.FontWeight = std::min(2 * Style.FontWeight, 900); break;
    // Italic, underline and strike-out toggle, so italic inside italic text is upright again.
    case tkItalic: Style.Italic = Style.Italic ? 0 : 1; break;
    case tkUnderline: Style.Underline = Style.Underline ? 0 : 1; break;
    case tkStrikeOut: Style.StrikeOut = Style.StrikeOut ? 0 : 1; break;
    case tkFont:
        while (readAttribute(attributes, q, an, av)) {
            if (an == u"face") {
                if (!av.isEmpty())
                    Style.FontFace = av;
            } else if (an == u"size") {
                Style.FontSize = ParseLength(av, Style.FontSize, true, ctx);
            } else if (an == u"color") {
                Style.TextColor = ParseColor(av, Style.TextColor);
            } else if (an == u"weight") {
                Style.FontWeight = fontWeightKeyword(av);
            } else if (an == u"style") {
                // A sign applies to the next letter alone: "b-iu" turns bold on, italic off and
                // underline on.
                bool flag = true;
                for (QChar c : av) {
                    switch (c.unicode()) {
                    case '+': flag = true; break;
                    case '-': flag = false; break;
                    case 'b': Style.FontWeight = flag ? 700 : 400; flag = true; break;
                    case 'i': Style.Italic = flag; flag = true; break;
                    case 'o': Style.Overline = flag; flag = true; break;
                    case 's': Style.StrikeOut = flag; flag = true; break;
                    case 'u': Style.Underline = flag; flag = true; break;
                    default: break;
                    }
                }
            } else if (an == u"bkgnd") {
                if (av.isEmpty() || av.compare(u"transparent", Qt::CaseInsensitive) == 0) {
                    Style.BkMode = 1;
                } else {
                    Style.BkMode = 2;
                    Style.BkColor = ParseColor(av, Style.BkColor);
                }
            }
        }
        break;
    // Needs the four constants to be consecutive in this order. StartLine and drawHead count on 1
    // for centred, 2 for right and 3 for justified.
    case tkLeft: case tkCenter: case tkRight: case tkJustify: Style.TextAlign = kind - tkLeft; break;
    case tkBaseline: Style.VertAlign = 3; break;
    case tkTop: Style.VertAlign = 0; break;
    case tkVCenter: Style.VertAlign = 1; break;
    case tkBottom: Style.VertAlign = 2; break;
    case tkSheetRule: m_sheet.ApplyRule(name, Style, ctx); break;
    case tkSpan:
        while (readAttribute(attributes, q, an, av)) {
            if (an == u"class")
                m_sheet.ApplyRule(u'.' + av, Style, ctx);
        }
        break;
    case tkLink:
        // The starting value for a link tag that has neither href nor msg; with both, the later
        // attribute wins.
        Style.LinkKind = 2;
        Style.LinkTarget.clear();
        while (readAttribute(attributes, q, an, av)) {
            if (an == u"href") {
                Style.LinkKind = 1;
                Style.LinkTarget = av;
            } else if (an == u"msg") {
                Style.LinkKind = 2;
                Style.LinkTarget = av;
            }
        }
        ++m_linkCounter;
        m_sheet.ApplyRule(QStringLiteral("a:link"), Style, ctx);
        break;
    default: break;
    }
}

int TvlHtmlDrawer::elementCount(const QString &attributes, bool equalsAfterName) const
{
    if (!equalsAfterName)
        return 1;
    // The attribute text starts with the equals sign, which is skipped: "=3" gives 3. Results
    // outside 1 to MaxRepeat are pulled into that range.
    const int n = ParseLength(QStringView(attributes).mid(1), 1, false, lengthContext());
    return std::clamp(n, 1, MaxRepeat);
}

void TvlHtmlDrawer::performElement(int kind, const QString &name, const QString &attributes, bool equalsAfterName)
{
    Q_UNUSED(name);
    switch (kind) {
    case tkBreak:
        // A line ended by a break is not stretched in justified text.
        Line.Justify = 0;
        EndLine(elementCount(attributes, equalsAfterName));
        break;
    case tkTab: tab(elementCount(attributes, equalsAfterName)); break;
    case tkRule: horizontalRule(attributes); break;
    case tkBitmap: bitmapTag(attributes); break;
    case tkIcon: iconTag(attributes); break;
    case tkImageStrip: imageStripTag(attributes); break;
    case tkString: stringTag(attributes); break;
    default: break;
    }
}

void TvlHtmlDrawer::tab(int n)
{
    // Tab stops count from the left edge of the area, not of the window; a TabWidth of 0 or less
    // falls back to 32.
    const int step = TabWidth > 0 ? TabWidth : 32;
    int r = (m_x - m_area.left) % step;
    if (r < 0)
        r += step;
    if (r != 0) {
        m_x += step - r;
        --n;
    }
    m_x += (n == 0 ? 1 : n) * step;
}

void TvlHtmlDrawer::horizontalRule(const QString &attributes)
{
    const HtmlLengthContext ctx = lengthContext();
    // The "hr" rule and the color attribute change this copy, so the text after the rule keeps its
    // own style.
    _Struct_DrawStyle copy = Style;
    copy.BorderWidth = 1;
    m_sheet.ApplyRule(QStringLiteral("hr"), copy, ctx);
    int w = 100;
    bool percent = true;
    int thickness = copy.BorderWidth;
    QString an, av;
    int q = 0;
    while (readAttribute(attributes, q, an, av)) {
        if (an == u"width") {
            w = ParseLength(av, 100, false, ctx);
            percent = av.endsWith(u'%');
        } else if (an == u"size") {
            thickness = clampSide(ParseLength(av, thickness, false, ctx));
        } else if (an == u"color") {
            copy.TextColor = ParseColor(av, copy.TextColor);
        }
    }
    if (percent) {
        if (Mode == 1) {
            w = mulDiv(m_area.width(), w, 100);
        } else {
            // The area's final width is unknown while measuring, so the percentage is noted on the
            // line and one pixel counted; layoutFlow and StartLine work out the share later.
            Line.Percent += w;
            w = 1;
        }
    }
    if (Mode == 0) {
        // Leaves 4 pixels above and below the rule; when drawing, the middle of the line height
        // puts it between them.
        Line.Ascent = std::max(Line.Ascent, thickness + 8);
        Line.Align = Style.TextAlign;
    } else {
        const int y = m_y + Line.Ascent / 2;
        LinePen.Color = copy.TextColor;
        LinePen.Style = vlLineSolid;
        LinePen.Width = thickness;
        m_dc->drawLine(QPoint(m_x, y), QPoint(m_x + w, y), LinePen);
    }
    m_x += w;
}

// ---- Images and strings ------------------------------------------------------------------------

quint32 TvlHtmlDrawer::imageStyleLetters(QStringView letters) const
{
    quint32 flags = 0;
    for (QChar c : letters) {
        switch (c.unicode()) {
        case 'g': flags |= efGrey; break;
        case 'd': flags |= efDarken; break;
        case 'l': flags |= efLighten; break;
        case 's':
            // Without an offset the shadow would lie fully behind the image, so the letter is
            // ignored.
            if (ShadowOffsetX != 0 || ShadowOffsetY != 0)
                flags |= ShadowBlurred ? efBlurShadow : efShadow;
            break;
        default: break;
        }
    }
    return flags;
}

void TvlHtmlDrawer::ParseImageAttributes(const QString &attributes, _Struct_ImgOpt &o) const
{
    const HtmlLengthContext ctx = lengthContext();
    QString an, av;
    int q = 0;
    while (readAttribute(attributes, q, an, av)) {
        if (an == u"index") o.Index = ParseLength(av, o.Index, false, ctx);
        else if (an == u"idres") o.IdRes = ParseLength(av, o.IdRes, false, ctx);
        else if (an == u"iddll") o.IdDll = ParseLength(av, o.IdDll, false, ctx);
        else if (an == u"handle") o.Handle = ParseLength(av, o.Handle, false, ctx);
        else if (an == u"cx") o.CellWidth = ParseLength(av, o.CellWidth, false, ctx);
        else if (an == u"cy") o.CellHeight = ParseLength(av, o.CellHeight, false, ctx);
        else if (an == u"speed") o.Speed = ParseLength(av, o.Speed, false, ctx);
        else if (an == u"file") { if (!av.isEmpty()) o.File = av; }
        else if (an == u"srcdll") { if (!av.isEmpty()) o.SrcDll = av; }
        else if (an == u"mask") {
            o.MaskColor = ParseColor(av, o.MaskColor);
            o.UseMask = 1;
        } else if (an == u"style") {
            // Sets the hot style too, so a different hotstyle has to come after style in the tag.
            o.Style = o.HotStyle = imageStyleLetters(av);
        } else if (an == u"hotstyle") {
            o.HotStyle = imageStyleLetters(av);
        } else if (an == u"width") {
            o.WidthPercent = av.endsWith(u'%') ? 1 : 0;
            o.Width = ParseLength(av, o.Width, false, ctx);
        } else if (an == u"height") {
            o.HeightPercent = av.endsWith(u'%') ? 1 : 0;
            o.Height = ParseLength(av, o.Height, false, ctx);
        }
    }
}

HtmlImageEffects TvlHtmlDrawer::imageEffects(const _Struct_ImgOpt &o) const
{
    HtmlImageEffects fx;
    fx.useMask = o.UseMask != 0;
    fx.maskColor = o.MaskColor;
    fx.style = o.Style;
    // Room for the shadow is reserved even if just the hot style has one.
    fx.offset = ((o.Style | o.HotStyle) & (efShadow | efBlurShadow)) != 0;
    fx.dx = ShadowOffsetX;
    fx.dy = ShadowOffsetY;
    fx.blurWidth = ShadowBlurWidth;
    fx.blurHeight = ShadowBlurHeight;
    fx.shadowColor = ShadowColor;
    return fx;
}

QImage TvlHtmlDrawer::loadBitmap(const _Struct_ImgOpt &o) const
{
    const HtmlResources &res = m_resources ? *m_resources : HtmlResources::standard();
    // The first source given wins, in the order resource, file, library, handle; a library number
    // ends the search even if a handle is present.
    if (o.IdRes != 0)
        return res.bitmap(o.IdRes);
    if (!o.File.isEmpty())
        return res.bitmapFile(o.File);
    if (o.IdDll != 0)
        return {};   // resource libraries are never loaded
    if (o.Handle != 0)
        return res.handleImage(o.Handle);
    return {};
}

void TvlHtmlDrawer::placeImage(const _Struct_ImgOpt &o, int w, int h, bool stripHeight,
                               const std::function<void(int, int)> &draw)
{
    const HtmlImageEffects fx = imageEffects(o);
    int bw = w, bh = h;
    if (fx.offset && w != 0 && h != 0) {
        // The shadow belongs to the space taken: an image 100 wide with an offset of 4 occupies
        // 104.
        bw += ShadowOffsetX;
        bh += ShadowOffsetY;
    }
    // An image that does not fit moves to a new line, and the line before it counts as wrapped,
    // hence Justify.
    if (m_maxWidth != 0 && m_area.width() > 0 && bw > m_area.right - m_x) {
        Line.Justify = 1;
        EndLine(1);
    }
    if (Mode == 0)
        Line.Align = Style.TextAlign;
    else
        m_remainWidth -= bw;
    // Strips count the shadow in the line height, bitmaps and icons just their own height.
    const int y = imageY(stripHeight ? bh : h);
    if (Mode == 1 && w != 0 && h != 0) {
        AddLink(m_x, y, m_x + bw, y + bh);
        draw(m_x, y);
    }
    m_x += bw;
}

void TvlHtmlDrawer::bitmapTag(const QString &attributes)
{
    _Struct_ImgOpt o;
    ParseImageAttributes(attributes, o);
    const QImage bmp = loadBitmap(o);
    // A picture that cannot be loaded takes no room at all.
    if (bmp.isNull())
        return;
    const int w = clampSide(o.WidthPercent ? mulDiv(bmp.width(), o.Width, 100) : o.Width);
    const int h = clampSide(o.HeightPercent ? mulDiv(bmp.height(), o.Height, 100) : o.Height);
    const HtmlImageEffects fx = imageEffects(o);
    placeImage(o, w, h, false, [&](int x, int y) { m_dc->drawBitmap(x, y, w, h, bmp, fx); });
}

void TvlHtmlDrawer::iconTag(const QString &attributes)
{
    _Struct_ImgOpt o;
    ParseImageAttributes(attributes, o);
    constexpr int systemIconSize = 32;
    // Percentages refer to a 32 pixel icon, so 150% asks for 48. The size used for placing is that
    // of the icon received.
    const QSize requested(clampSide(o.WidthPercent ? mulDiv(systemIconSize, o.Width, 100) : o.Width),
                          clampSide(o.HeightPercent ? mulDiv(systemIconSize, o.Height, 100) : o.Height));
    const HtmlResources &res = m_resources ? *m_resources : HtmlResources::standard();
    QImage icon;
    if (o.IdRes != 0)
        icon = res.icon(o.IdRes, requested);
    else if (!o.File.isEmpty())
        icon = res.iconFile(o.File, requested);
    else if (o.IdDll == 0 && o.Handle != 0)
        icon = res.handleImage(o.Handle);
    if (icon.isNull())
        return;
    const int w = clampSide(icon.width()), h = clampSide(icon.height());
    const HtmlImageEffects fx = imageEffects(o);
    placeImage(o, w, h, false, [&](int x, int y) { m_dc->drawIcon(x, y, w, h, icon, fx); });
}

void TvlHtmlDrawer::imageStripTag(const QString &attributes)
{
    _Struct_ImgOpt o;
    ParseImageAttributes(attributes, o);
    if (o.IdRes == 0 && o.IdDll == 0 && o.Handle == 0 && o.File.isEmpty())
        return;
    const QImage strip = loadBitmap(o);
    if (strip.isNull())
        return;
    const int sw = strip.width(), sh = strip.height();
    int cw = o.CellWidth, ch = o.CellHeight;
    // One given cell side stands for both. With none, cells are squares of the strip's shorter
    // side: a strip of 96 x 16 has six cells of 16.
    if (cw != 0 || ch != 0) {
        if (cw == 0)
            cw = ch;
        if (ch == 0)
            ch = cw;
    } else {
        cw = ch = std::min(sw, sh);
    }
    if (cw <= 0 || ch <= 0)
        return;
    const int w = clampSide(o.WidthPercent ? mulDiv(cw, o.Width, 100) : o.Width);
    const int h = clampSide(o.HeightPercent ? mulDiv(ch, o.Height, 100) : o.Height);
    const int count = (sw / cw) * (sh / ch);
    int index = o.Index;
    if (o.Speed != 0) {
        // The record is added, and in the drawing pass the counter moved, before the index test
        // below; a strip left out there would otherwise shift the frames of those after it.
        if (Mode == 0) {
            Animations.push_back({o.Index, count, 0, o.Speed});
        } else {
            ++m_animationIndex;
            if (m_animationIndex >= 0 && m_animationIndex < int(Animations.size()))
                index = Animations[size_t(m_animationIndex)].Frame;
        }
    }
    if (index < 0 || index >= count)
        return;
    const HtmlImageEffects fx = imageEffects(o);
    placeImage(o, w, h, true,
               [&](int x, int y) { m_dc->drawImageCell(x, y, w, h, strip, index, cw, ch, fx); });
}

void TvlHtmlDrawer::stringTag(const QString &attributes)
{
    const HtmlLengthContext ctx = lengthContext();
    int idRes = 0;
    QString an, av;
    int q = 0;
    while (readAttribute(attributes, q, an, av)) {
        if (an == u"idres")
            idRes = ParseLength(av, idRes, false, ctx);
        // "iddll" and "srcdll" name resource libraries, which are never loaded.
    }
    if (idRes == 0)
        return;
    const HtmlResources &res = m_resources ? *m_resources : HtmlResources::standard();
    const QString s = res.string(idRes);
    if (s.isEmpty())
        return;
    // The string is placed in one piece, neither wrapped nor stretched, so its width is the same
    // in both passes.
    m_dc->setJustification(0, 0);
    const QSize e = m_dc->textExtent(s);
    const int y = runY(e.height());
    if (Mode == 0) {
        Line.Align = Style.TextAlign;
    } else {
        AddLink(m_x, y, m_x + e.width(), y + e.height());
        m_dc->textOut(m_x, y, s);
    }
    m_x += e.width();
}

void TvlHtmlDrawer::tileTableBackground(const QRect &r)
{
    const QString &v = Style.BkImage;
    // "file:" alone has five characters, so anything this short cannot name an image.
    if (v.size() <= 5)
        return;
    int p = 0;
    while (p < v.size() && v[p] != u' ' && v[p] != u':')
        ++p;
    const QString kind = v.left(p);
    const QString value = readDeclarationValue(v, p);
    const HtmlResources &res = m_resources ? *m_resources : HtmlResources::standard();
    QImage img;
    if (kind == u"idres")
        img = res.bitmap(ParseLength(value, 0, false, lengthContext()));
    else if (kind == u"file")
        img = res.bitmapFile(value);
    if (!img.isNull())
        m_dc->tileImage(r, img);
}

// ---- Tables ------------------------------------------------------------------------------------

QPair<int, int> TvlHtmlDrawer::ParseCellAttributes(const QString &attributes, _Struct_DrawStyle &s, bool table) const
{
    // Attributes overwrite what the style sheet or the surrounding element put into the style;
    // some count for tables alone. The spans are returned as written, and callers must clamp them.
    const HtmlLengthContext ctx = lengthContext();
    int colSpan = 1, rowSpan = 1;
    QString an, av;
    int q = 0;
    while (readAttribute(attributes, q, an, av)) {
        if (table && an == u"cellpadding") {
            s.Margin = ParseLength(av, s.Margin, false, ctx);
        } else if (table && an == u"cellspacing") {
            s.Padding = ParseLength(av, s.Padding, false, ctx);
        } else if (table && an == u"background") {
            s.BkImage = av;
        } else if (table && an == u"style") {
            const int colon = int(av.indexOf(u':'));
            if (colon < 0)
                return {colSpan, rowSpan};
            if (av.left(colon).trimmed() == u"border-collapse"
                && av.mid(colon + 1).trimmed().compare(u"collapse", Qt::CaseInsensitive) == 0)
                s.BorderCollapse = 1;
        } else if (an == u"rowspan") {
            rowSpan = ParseLength(av, 1, false, ctx);
        } else if (an == u"colspan") {
            colSpan = ParseLength(av, 1, false, ctx);
        } else if (an == u"border") {
            setBorderWidth(s, ParseLength(av, s.BorderWidth, false, ctx));
        } else if (an == u"borderstyle") {
            setBorderStyle(s, borderStyleKeyword(av, s.BorderStyle));
        } else if (an == u"bordercolor") {
            s.BorderColorLight = ParseColor(av, s.BorderColorLight);
            s.BorderColorDark = s.BorderColorLight;
        } else if (an == u"bordercolorlight") {
            s.BorderColorLight = ParseColor(av, s.BorderColorLight);
        } else if (an == u"bordercolordark") {
            s.BorderColorDark = ParseColor(av, s.BorderColorDark);
        } else if (an == u"bgcolor") {
            s.BkColor = ParseColor(av, s.BkColor);
            // A negative effect means no background. Naming a colour switches to the plain fill
            // but leaves an effect chosen earlier alone.
            if (s.BkEffect < 0)
                s.BkEffect = 0;
        } else if (an == u"bgmidcolor") {
            s.BkMidColor = ParseColor(av, s.BkMidColor);
        } else if (an == u"bgendcolor") {
            s.BkEndColor = ParseColor(av, s.BkEndColor);
        } else if (an == u"bgeffect") {
            s.BkEffect = ParseEffect(av, s.BkEffect, ctx);
        } else if (an == u"align") {
            s.TextAlign = textAlignKeyword(av, s.TextAlign);
        } else if (an == u"valign") {
            s.VertAlign = verticalAlignKeyword(av, s.VertAlign);
        } else if (an == u"width") {
            s.Width = ParseLength(av, s.Width, false, ctx);
        } else if (an == u"height") {
            s.Height = ParseLength(av, s.Height, false, ctx);
        }
    }
    // Afterwards border style and width are both zero or both set. Lines other than solid are one
    // pixel wide, and so are all borders of rows and cells: a solid border of 5 stays 5 on a table
    // and becomes 1 on a cell.
    if (s.BorderStyle == 0 || s.BorderWidth == 0) {
        s.BorderStyle = 0;
        s.BorderWidth = 0;
    } else if (s.BorderStyle != vlLineSolid) {
        s.BorderWidth = 1;
    }
    if (!table && s.BorderWidth != 0)
        s.BorderWidth = 1;
    return {colSpan, rowSpan};
}

QPair<int, int> TvlHtmlDrawer::MeasureGrid(const QString &table) const
{
    int rows = 0, columns = 0;
    int p = 0;
    HtmlTagCursor tables{table, u"<table"};
    while (true) {
        const int tr = FindTag(table, u"<tr", p);
        if (tr < 0)
            break;
        ++rows;
        const int rowEnd = findRowEnd(table, tr, &tables);
        int total = 0;
        int q = tr + 3;
        while (true) {
            const int td = FindTag(table, u"<td", q);
            if (td < 0 || td >= rowEnd)
                break;
            _Struct_DrawStyle scratch;
            const HtmlTag tag = splitTag(leadingTagText(QStringView(table).mid(td)));
            // Rows are counted by their column spans: a row of three plain cells and a row with
            // one cell spanning four give four columns.
            total += std::clamp(ParseCellAttributes(tag.attributes, scratch, true).first, 1, MaxColumns);
            q = findCellEnd(table, td, &tables);
        }
        columns = std::max(columns, std::min(total, MaxColumns));
        p = rowEnd + 4;
    }
    return {columns, rows};
}

QSize TvlHtmlDrawer::LayoutTable(const QString &table, const Area &rect)
{
    if (m_tableDepth >= MaxTableDepth)
        return QSize(0, 0);   // deeper tables are left out, in both passes alike
    ++m_tableDepth;
    // Kept in a local because m_tableIndex will stand at the last nested table by the end of this
    // call.
    const int index = ++m_tableIndex;   // nested tables move m_tableIndex on
    if (Mode == 0) {
        const auto [C, R] = MeasureGrid(table);
        _Struct_Table t;
        t.ColWidths.assign(size_t(C), 0);
        t.ColFixed.assign(size_t(C), 0);
        t.RowHeights.assign(size_t(R), 0);
        t.Rows.assign(size_t(R), std::vector<_Struct_Cell>(size_t(C)));
        Tables.push_back(std::move(t));
    }
    const bool haveRecord = index < int(Tables.size());
    // Worked on as a copy: nested tables append to Tables while this one is laid out, which could
    // move the vector and leave a reference dangling.
    _Struct_Table work = haveRecord ? Tables[size_t(index)] : _Struct_Table();
    const int C = int(work.ColWidths.size()), R = int(work.RowHeights.size());

    Style.Name = QStringLiteral("table");
    PushStyle(QStringLiteral("table"));
    m_sheet.ApplyRule(QStringLiteral("table"), Style, lengthContext());
    // Comes after the sheet rule, so attributes of the tag win over it.
    ParseCellAttributes(splitTag(leadingTagText(table)).attributes, Style, true);
    SelectFont();
    BorderPen.reset();

    const int S = Style.Padding;
    const int border = Style.BorderStyle == vlLineDouble ? 6 : 2 * Style.BorderWidth;
    QSize result(0, 0);
    Area content;
    if (Mode == 1) {
        // The same sum as in the measuring branch below. Columns of 50 and 70 with S = 2 and a
        // border of 1 give 1 + 53 + 73 + 2 = 129 in both.
        int w = S - 1, h = S - 1;
        for (int cw : work.ColWidths)
            w += cw + S + 1;
        for (int rh : work.RowHeights)
            h += rh + S + 1;
        w += border;
        h += border;
        const int A = rect.width();
        if (w < A) {
            int free = 0;
            for (int f : work.ColFixed)
                free += f == 0;
            int remaining = A - w;
            const int shared = remaining;
            for (int j = 0; j < C && free > 0; ++j) {
                if (work.ColFixed[size_t(j)] != 0)
                    continue;
                // Spare width goes to columns without a fixed width, divided anew each time so no
                // pixel is lost: 10 over three columns gives 3, 3 and 4.
                const int add = remaining / free;
                work.ColWidths[size_t(j)] += add;
                remaining -= add;
                --free;
            }
            w += shared - remaining;
        }
        int left = rect.left;
        // Still narrower than the area when all columns are fixed; then the table as a whole is
        // aligned.
        if (w < A) {
            if (Style.TextAlign == 1)
                left += (A - w) / 2;
            else if (Style.TextAlign == 2)
                left = rect.right - w;
        }
        const Area box{left, rect.top, left + w, rect.top + h};
        if (Style.BkEffect >= 0)
            m_dc->fillBackground(Style.BkEffect, box.rect(), Style.BkColor, Style.BkMidColor, Style.BkEndColor, 5, 0);
        else if (!Style.BkImage.isEmpty())
            tileTableBackground(box.rect());
        if (Style.BorderWidth > 0) {
            BorderPen.TopLeftColor = Style.BorderColorLight;
            BorderPen.BottomRightColor = Style.BorderColorDark;
            BorderPen.Style = Style.BorderStyle;
            BorderPen.Width = Style.BorderWidth;
            m_dc->drawBorder(box.rect(), BorderPen);
        }
        // A double border takes 3 pixels on each side, which matches the 6 counted for both sides
        // together.
        const int inset = Style.BorderStyle == vlLineDouble ? 3 : Style.BorderWidth;
        content = {box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
        result = QSize(w, h);
    }
    if (C > 0 && R > 0) {
        int p = 0;
        HtmlTagCursor tables{table, u"<table"};
        for (int r = 0; r < R; ++r) {
            const int tr = FindTag(table, u"<tr", p);
            if (tr < 0)
                continue;
            const int end = findRowEnd(table, tr, &tables);
            LayoutRow(table.mid(tr, end - tr), content, work, r);
            p = end + 5;
        }
    }
    if (Mode == 0) {
        // Cells by span, smallest first, in row order within a span (only spans that occur).
        struct Slot {
            int span, r, j;
        };
        std::vector<Slot> byCols, byRows;
        for (int r = 0; r < R; ++r) {
            for (int j = 0; j < C; ++j) {
                const _Struct_Cell &c = work.Rows[size_t(r)][size_t(j)];
                // Slots covered by a neighbour's span carry -1 and are passed over, so a spanning
                // cell counts once.
                if (c.ColSpan >= 1)
                    byCols.push_back({c.ColSpan, r, j});
                if (c.RowSpan >= 1)
                    byRows.push_back({c.RowSpan, r, j});
            }
        }
        auto bySpan = [](const Slot &a, const Slot &b) { return a.span < b.span; };
        // Single columns come first, so a spanning cell adds just what they lack.
        std::stable_sort(byCols.begin(), byCols.end(), bySpan);
        std::stable_sort(byRows.begin(), byRows.end(), bySpan);
        for (const Slot &slot : byCols) {
            const _Struct_Cell &c = work.Rows[size_t(slot.r)][size_t(slot.j)];
            const int j = slot.j;
            if (slot.span == 1) {
                work.ColWidths[size_t(j)] = std::max(work.ColWidths[size_t(j)], c.Width);
                if (c.FixedWidth)
                    work.ColFixed[size_t(j)] = 1;
                continue;
            }
            const int last = std::min(j + slot.span, C) - 1;
            const int n = last - j + 1;
            int sum = 0;
            for (int k = j; k <= last; ++k) {
                sum += work.ColWidths[size_t(k)];
                if (c.FixedWidth)
                    work.ColFixed[size_t(k)] = 1;
            }
            if (c.Width > sum) {
                // Columns of 50 and 70 under a spanning cell of 151 lack 31: each gets 15 and the
                // last one the odd pixel, giving 65 and 86.
                for (int k = j; k <= last; ++k)
                    work.ColWidths[size_t(k)] += (c.Width - sum) / n;
                work.ColWidths[size_t(last)] += (c.Width - sum) % n;
            }
        }
        for (const Slot &slot : byRows) {
            const _Struct_Cell &c = work.Rows[size_t(slot.r)][size_t(slot.j)];
            const int r = slot.r;
            if (slot.span == 1) {
                work.RowHeights[size_t(r)] = std::max(work.RowHeights[size_t(r)], c.Height);
                continue;
            }
            const int last = std::min(r + slot.span, R) - 1;
            const int n = last - r + 1;
            int sum = 0;
            for (int k = r; k <= last; ++k)
                sum += work.RowHeights[size_t(k)];
            if (c.Height > sum) {
                // For rows the remainder goes to the first one: two rows of 20 under a cell of 45
                // become 23 and 22.
                for (int k = r; k <= last; ++k)
                    work.RowHeights[size_t(k)] += (c.Height - sum) / n;
                work.RowHeights[size_t(r)] += (c.Height - sum) % n;
            }
        }
        int w = S + C - 1, h = S + R - 1;
        for (int cw : work.ColWidths)
            w += cw + S;
        for (int rh : work.RowHeights)
            h += rh + S;
        const int b = Style.BorderWidth * (Style.BorderStyle == vlLineDouble ? 6 : 2);
        result = QSize(w + b, h + b);
    }
    if (haveRecord)
        Tables[size_t(index)] = std::move(work);
    Style.Name = QStringLiteral("table");
    if (PopStyle(QStringLiteral("table")))
        SelectFont();
    --m_tableDepth;
    return result;
}

void TvlHtmlDrawer::LayoutRow(const QString &row, const Area &content, _Struct_Table &work, int r)
{
    Style.Name = QStringLiteral("tr");
    PushStyle(QStringLiteral("tr"));
    m_sheet.ApplyRule(QStringLiteral("tr"), Style, lengthContext());
    ParseCellAttributes(splitTag(leadingTagText(row)).attributes, Style, false);
    SelectFont();
    BorderPen.reset();

    const int C = int(work.ColWidths.size()), R = int(work.RowHeights.size());
    const int n = int(row.size());
    int j = 0;
    int p = 0;
    while (p < n) {
        const int end = FindTag(row, u"</tr", p);
        const int td = FindTag(row, u"<td", p);
        if (td < 0 || (end >= 0 && end < td))
            break;
        const int cellEnd = findCellEnd(row, td);
        const QString cell = row.mid(td, cellEnd - td);
        // Moves on by at least one character, so the loop ends even if the cell's end is not found
        // past its start.
        p = std::max(cellEnd, td + 1);
        if (r >= R || r >= int(work.Rows.size()))
            continue;
        std::vector<_Struct_Cell> &rowCells = work.Rows[size_t(r)];
        // Skips columns taken by a cell from a row above: under a cell with rowspan 2 in column 0,
        // the next row's first cell goes to column 1.
        while (j < C && j < int(rowCells.size()) && rowCells[size_t(j)].ColSpan == -1)
            ++j;
        if (j >= C || j >= int(rowCells.size()))
            continue;
        _Struct_Cell &c = rowCells[size_t(j)];
        Area rect;
        if (Mode == 1) {
            const int S = Style.Padding;
            const int colSpan = std::clamp(c.ColSpan, 1, C - j);
            const int rowSpan = std::clamp(c.RowSpan, 1, R - r);
            // A column takes its width plus S + 1. With widths 50 and 70 and S = 2 the second cell
            // starts 55 right of the content edge, and a cell spanning both is 50 + 70 + 3 = 123
            // wide.
            rect.left = content.left + S;
            for (int k = 0; k < j; ++k)
                rect.left += work.ColWidths[size_t(k)] + S + 1;
            rect.right = rect.left + (S + 1) * (colSpan - 1);
            for (int k = j; k < j + colSpan; ++k)
                rect.right += work.ColWidths[size_t(k)];
            rect.top = content.top + S;
            for (int k = 0; k < r; ++k)
                rect.top += work.RowHeights[size_t(k)] + S + 1;
            rect.bottom = rect.top + (S + 1) * (rowSpan - 1);
            for (int k = r; k < r + rowSpan; ++k)
                rect.bottom += work.RowHeights[size_t(k)];
        }
        // Collapsed cells leave out their left and top lines so that neighbours do not draw a
        // double line, and the last row and column leave the outer edge to the table. Set for each
        // cell because a nested table resets the pen.
        if (Style.BorderCollapse) {
            BorderPen.DrawLeft = 0;
            BorderPen.DrawTop = 0;
            if (r == R - 1)
                BorderPen.DrawBottom = 0;
            if (j == C - 1)
                BorderPen.DrawRight = 0;
        }
        LayoutCell(cell, rect, c, C - j, R - r);
        if (Mode == 0) {
            // Marks the slots under this cell's spans, which later cells and the size calculation
            // then skip.
            for (int rr = r; rr < std::min(r + c.RowSpan, R); ++rr) {
                for (int jj = j; jj < std::min(j + c.ColSpan, C); ++jj) {
                    if (rr == r && jj == j)
                        continue;
                    work.Rows[size_t(rr)][size_t(jj)].ColSpan = -1;
                    work.Rows[size_t(rr)][size_t(jj)].RowSpan = -1;
                }
            }
        }
        j += std::max(c.ColSpan, 1);
    }
    Style.Name = QStringLiteral("tr");
    if (PopStyle(QStringLiteral("tr")))
        SelectFont();
}

void TvlHtmlDrawer::LayoutCell(const QString &cell, const Area &rect, _Struct_Cell &c, int maxColSpan, int maxRowSpan)
{
    if (Mode == 0) {
        c.ContentWidth = 0;
        c.ContentHeight = 0;
    }
    Style.Name = QStringLiteral("td");
    PushStyle(QStringLiteral("td"));
    m_sheet.ApplyRule(QStringLiteral("td"), Style, lengthContext());
    // Width and height of the table or row were inherited with the style and must not count as the
    // cell's own.
    Style.Width = 0;
    Style.Height = 0;
    const auto spans = ParseCellAttributes(splitTag(leadingTagText(cell)).attributes, Style, false);
    Area area;
    if (Mode == 0) {
        c.ColSpan = std::clamp(spans.first, 1, std::max(maxColSpan, 1));
        c.RowSpan = std::clamp(spans.second, 1, std::max(maxRowSpan, 1));
        c.ContentWidth = Style.Width;
        c.ContentHeight = 0;
        // A column holding such a cell gets no share of the table's spare width.
        c.FixedWidth = Style.Width > 0 ? 1 : 0;
        // Without a width attribute the area is 0 wide, which turns wrapping off in layoutRun.
        area = {rect.left, rect.top, rect.left + c.ContentWidth, rect.top};
    } else {
        if (Style.BkEffect >= 0)
            m_dc->fillBackground(Style.BkEffect, rect.rect(), Style.BkColor, Style.BkMidColor, Style.BkEndColor, 5, 0);
        // Light and dark are swapped against the table's border, so cells look sunken where the
        // table looks raised.
        BorderPen.TopLeftColor = Style.BorderColorDark;
        BorderPen.BottomRightColor = Style.BorderColorLight;
        BorderPen.Style = Style.BorderStyle;
        BorderPen.Width = 1;
        if (Style.BorderStyle != 0)
            m_dc->drawBorder(rect.rect(), BorderPen);
        const int inset = Style.Margin + Style.BorderWidth;
        area = {rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
        if (Style.VertAlign == 1)
            area.top += (area.height() - c.ContentHeight) / 2;
        else if (Style.VertAlign == 2)
            area.top = area.bottom - c.ContentHeight;
    }
    const int n = int(cell.size());
    const int gt = int(cell.indexOf(u'>'));
    // Starts behind the cell's own tag; without a ">" the cell has no content.
    int p = gt < 0 ? n : gt + 1;
    while (p < n) {
        const int end = FindTag(cell, u"</td", p);
        const int t = FindTag(cell, u"<table", p);
        // The content is a chain of text blocks and nested tables, so each round goes up to the
        // nearest table, closing tag or end of text.
        int near = n;
        if (end >= 0)
            near = std::min(near, end);
        if (t >= 0)
            near = std::min(near, t);
        QSize size;
        if (p < near) {
            size = layoutFlow(cell.mid(p, near - p), area);
            p = near;
        } else if (t >= 0 && t == near) {
            const int tableEnd = findTableEnd(cell, t);
            size = LayoutTable(cell.mid(t, tableEnd - t), area);
            p = tableEnd;
        } else {
            break;
        }
        area.top += size.height();
        if (Mode == 0) {
            c.ContentWidth = std::max(c.ContentWidth, size.width());
            c.ContentHeight += size.height();
        }
    }
    if (Mode == 0) {
        const int frame = 2 * (Style.Margin + Style.BorderWidth);
        // The width attribute covers the content alone: 100 with a margin of 2 and a border of 1
        // makes a cell of 106, and the drawing pass takes the same 3 pixels off each side.
        c.Width = std::max(Style.Width, c.ContentWidth) + frame;
        c.Height = std::max(Style.Height, c.ContentHeight) + frame;
    }
    Style.Name = QStringLiteral("td");
    if (PopStyle(QStringLiteral("td")))
        SelectFont();
}

} // namespace wdorn
