/*
 * Turns style text into changes to a style record. A sheet is split into selectors and declaration
 * texts, which stay unparsed in the rule table until a rule is applied. Its declarations are then
 * lower-cased and read from left to right, and each name and value goes to one dispatcher that
 * calls the length, colour and keyword readers. Length and colour readers receive the current
 * value, so an empty value can keep it and a percentage can build on it. Results therefore depend
 * on the order in which rules and declarations are applied.
 */
#include "ui/htmlstyle.h"

#include "ui/components/drawmath.h"

#include <QColor>
#include <climits>

namespace wdorn {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// QChar::isDigit would also accept digits of other scripts, which the number readers here cannot
// convert.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'z')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c.unicode() - 'A' + 10;
    // Larger than either letter or digit bases in use, so the check against base ends the number
    // here.
    return 99;
}

int saturate(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// Reads digits of base from s at i; returns the value (saturated) and advances i.
qint64 readDigits(QStringView s, int &i, int base, bool &any)
{
    qint64 v = 0;
    any = false;
    for (; i < s.size(); ++i) {
        const int d = digitValue(s[i]);
        if (d >= base)
            break;
        any = true;
        // Past 2^40 the value stops growing but the digits are still consumed. One more step in
        // base 16 stays far below the 64-bit limit, and saturate later turns the result into the
        // int limit.
        if (v < (qint64(1) << 40))
            v = v * base + d;
    }
    return v;
}

} // namespace

// For example "0x1F" gives 31, "010" gives 8, and "-12px" gives -12 with 3 characters used.
int strToIntAuto(QStringView s, int *used)
{
    int i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        neg = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'0') {
        // The prefix counts only when a hex digit follows. "0x" alone is read as the octal number
        // 0 and stops at the x.
        if (i + 2 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X') && digitValue(s[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            // The leading 0 is not skipped, so a plain "0" still counts as a number that was read.
            base = 8;
        }
    }
    bool any = false;
    const qint64 v = readDigits(s, i, base, any);
    if (used)
        *used = any ? i : 0;
    return any ? saturate(neg ? -v : v) : 0;
}

// Unlike strToIntAuto this knows no prefixes: "010" is 10, and "0x1F" stops after the 0.
int leadingDecimal(QStringView s)
{
    int i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        neg = s[i] == u'-';
        ++i;
    }
    bool any = false;
    const qint64 v = readDigits(s, i, 10, any);
    return saturate(neg ? -v : v);
}

namespace {
int parseLengthUnlimited(QStringView v, int base, bool fontSizeMode, const HtmlLengthContext &ctx);
}

int ParseLength(QStringView v, int base, bool fontSizeMode, const HtmlLengthContext &ctx)
{
    // Lengths stay within a million pixels, so that sums of them cannot overflow.
    return std::clamp(parseLengthUnlimited(v, base, fontSizeMode, ctx), -MaxHtmlLength, MaxHtmlLength);
}

namespace {
// Tries the forms in a fixed order: empty, percentage, number with a two-letter unit, plain
// number. Units are compared in lower case only. A plain value without digits gives 0, not base.
int parseLengthUnlimited(QStringView v, int base, bool fontSizeMode, const HtmlLengthContext &ctx)
{
    if (v.isEmpty())
        return base;
    // Percentages are taken of the current value: "65%" with a base of 20 gives 13. A minus sign
    // counts here, while the other forms drop one leading sign.
    if (v.endsWith(u'%'))
        return mulDiv(base, leadingDecimal(v), 100);
    QStringView r = v;
    if (r.startsWith(u'+') || r.startsWith(u'-'))
        r = r.mid(1);
    // Held in 64 bits, so multiplying by the resolution or a font height cannot overflow before
    // saturate.
    const qint64 n = leadingDecimal(r);
    const qint64 d = ctx.dpi;
    if (r.size() >= 2) {
        const QStringView unit = r.right(2);
        if (unit == u"px")
            return saturate(n);
        // The callback is asked only when an ex length turns up; without one the full font height
        // stands in.
        if (unit == u"ex")
            return saturate(n * (ctx.exHeight ? ctx.exHeight() : ctx.fontHeight));
        if (unit == u"em")
            return saturate(n * ctx.fontHeight);
        if (unit == u"in")
            return saturate(n * d);
        if (unit == u"cm")
            return saturate(qint64(double(n) * double(d) * 0.3937007874015748));
        if (unit == u"mm")
            return saturate(qint64(double(n) * double(d) * 0.03937007874015748));
        // Whole-number division drops the fraction: "10pt" at 96 dpi is 960 / 72, which gives 13
        // pixels.
        if (unit == u"pt")
            return saturate(n * d / 72);
        if (unit == u"pc")
            return saturate(n * d / 6);
    }
    int value = strToIntAuto(r);
    // In font size mode 1 to 7 are steps on a scale, so "3" means 12 pixels. From 8 upwards the
    // number is the pixel size itself, and "12px" has already returned above.
    if (fontSizeMode && value >= 1 && value <= 7) {
        static const int sizes[] = {8, 10, 12, 14, 18, 24, 36};
        value = sizes[value - 1];
    }
    return value;
}
} // namespace

const QHash<QString, COLORREF> &htmlColorTable()
{
    // Built on the first call and kept for the whole run, so the system colours are those in force
    // at that moment.
    static const QHash<QString, COLORREF> table = [] {
        QHash<QString, COLORREF> t;
        // The CSS/SVG colour keywords (Qt knows them all) without the "grey" spellings.
        static const QStringList skipped{QStringLiteral("transparent"), QStringLiteral("grey"),
                                         QStringLiteral("darkgrey"), QStringLiteral("darkslategrey"),
                                         QStringLiteral("dimgrey"), QStringLiteral("lightslategrey"),
                                         QStringLiteral("slategrey")};
        for (const QString &name : QColor::colorNames()) {
            if (skipped.contains(name))
                continue;
            const QColor c = QColor::fromString(name);
            t.insert(name, RGB(c.red(), c.green(), c.blue()));
        }
        // Must follow the loop: insert replaces the entry that the loop took from Qt.
        t.insert(QStringLiteral("darkseagreen"), RGB(143, 188, 139));
        static const struct {
            const char16_t *name;
            int index;
        } system[] = {
            {u"activeborder", 10}, {u"activecaption", 2}, {u"appworkspace", 12}, {u"background", 1},
            {u"buttonface", 15}, {u"buttonhighlight", 20}, {u"buttonshadow", 16}, {u"buttontext", 18},
            {u"captiontext", 9}, {u"graytext", 17}, {u"highlight", 13}, {u"highlighttext", 14},
            {u"inactiveborder", 11}, {u"inactivecaption", 3}, {u"inactivecaptiontext", 19},
            {u"infobackground", 24}, {u"infotext", 23}, {u"menu", 4}, {u"menutext", 7}, {u"scrollbar", 0},
            {u"threeddarkshadow", 21}, {u"threedface", 15}, {u"threedhighlight", 20},
            {u"threedlightshadow", 22}, {u"threedshadow", 16}, {u"window", 5}, {u"windowframe", 6},
            {u"windowtext", 8},
        };
        for (const auto &s : system)
            t.insert(QString::fromUtf16(s.name), GetSysColor(s.index));
        return t;
    }();
    return table;
}

// The keys are lower case and the lookup is exact, so the caller must lower-case the name first.
COLORREF LookupColor(const QString &name, COLORREF def)
{
    return htmlColorTable().value(name, def);
}

// Accepts "#rrggbb", a number or a colour name. With '#' the length must be exactly 7, so "#fff"
// keeps the previous colour. A number is used directly as the COLORREF value, without going
// through RGB.
COLORREF ParseColor(QStringView v, COLORREF previous)
{
    if (v.isEmpty())
        return previous;
    if (v.front() == u'#') {
        if (v.size() != 7)
            return previous;
        // The added "0x" makes strToIntAuto read the two characters as hex: "#ff9900" gives 255,
        // 153 and 0.
        auto pair = [&](int at) {
            return strToIntAuto(QString(u"0x" + v.mid(at, 2).toString())) & 0xFF;
        };
        return RGB(pair(1), pair(3), pair(5));
    }
    if (isAsciiDigit(v.front()))
        return COLORREF(quint32(strToIntAuto(v)));
    return LookupColor(v.toString(), previous);
}

// Names are looked up before numbers because "3hgradient" begins with a digit and would otherwise
// be read as 3. Other text goes through ParseLength, so an empty value keeps the previous effect.
int ParseEffect(QStringView v, int previous, const HtmlLengthContext &ctx)
{
    static const QHash<QString, int> effects{
        {QStringLiteral("transparent"), -1}, {QStringLiteral("solid"), 0}, {QStringLiteral("hgradient"), 1},
        {QStringLiteral("vgradient"), 2}, {QStringLiteral("hcgradient"), 3}, {QStringLiteral("vcgradient"), 4},
        {QStringLiteral("3hgradient"), 5}, {QStringLiteral("3vgradient"), 6}, {QStringLiteral("noise"), 7},
        {QStringLiteral("diagshade"), 8}, {QStringLiteral("hshade"), 9}, {QStringLiteral("vshade"), 10},
        {QStringLiteral("hbump"), 11}, {QStringLiteral("vbump"), 12}, {QStringLiteral("softbump"), 13},
        {QStringLiteral("hardbump"), 14}, {QStringLiteral("metal"), 15}};
    const auto it = effects.constFind(v.toString());
    if (it != effects.constEnd())
        return it.value();
    return ParseLength(v, previous, false, ctx);
}

// An empty value resets to left rather than keeping the current setting. Words are compared
// exactly, so they must arrive in lower case.
int textAlignKeyword(QStringView v, int current)
{
    if (v.isEmpty() || v == u"left")
        return 0;
    if (v == u"center")
        return 1;
    if (v == u"right")
        return 2;
    return current;
}

// An empty value selects baseline, which is also the default of the style record.
int verticalAlignKeyword(QStringView v, int current)
{
    if (v.isEmpty() || v == u"baseline")
        return 3;
    if (v == u"middle" || v == u"vcenter")
        return 1;
    if (v == u"top")
        return 0;
    if (v == u"bottom")
        return 2;
    return current;
}

int borderStyleKeyword(QStringView v, int current)
{
    if (v.isEmpty() || v.compare(u"none", Qt::CaseInsensitive) == 0)
        return 0;
    if (v.compare(u"solid", Qt::CaseInsensitive) == 0)
        return 1;
    if (v.compare(u"dotted", Qt::CaseInsensitive) == 0)
        return 3;
    if (v.compare(u"dashed", Qt::CaseInsensitive) == 0)
        return 2;
    if (v.compare(u"double", Qt::CaseInsensitive) == 0)
        return 6;
    return current;
}

// There is no current value to fall back on: "bolder" and "lighter" are fixed weights, and other
// text is read as a number, so "600" gives 600.
int fontWeightKeyword(QStringView v)
{
    if (v.isEmpty() || v == u"normal")
        return 400;
    if (v == u"bold")
        return 700;
    if (v == u"bolder")
        return 900;
    if (v == u"lighter")
        return 100;
    return leadingDecimal(v);
}

// Keeps width and style in step: width 0 also removes the style, and a real width on a border
// without style makes it solid.
void setBorderWidth(_Struct_DrawStyle &s, int width)
{
    s.BorderWidth = width;
    if (width == 0)
        s.BorderStyle = 0;
    else if (s.BorderStyle == 0)
        s.BorderStyle = 1;
}

// Choosing a style on a zero width gives a width of 1. Style 0 leaves the width alone, so choosing
// a style again later brings the old width back.
void setBorderStyle(_Struct_DrawStyle &s, int style)
{
    s.BorderStyle = style;
    if (style != 0 && s.BorderWidth == 0)
        s.BorderWidth = 1;
}

namespace {

// The dot allows class selectors such as ".cpp-comment". Semicolons, braces and line breaks are
// not name starts, so scanName steps over whatever the previous item left behind.
bool isNameStart(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.';
}

// The name at or after p, up to a space or stop; p is left at its end. False when the text ends
// before the name does.
bool scanName(const QString &t, int &p, char16_t stop, QString &name)
{
    const int n = int(t.size());
    while (p < n && !isNameStart(t[p]))
        ++p;
    int e = p;
    while (e < n && t[e] != u' ' && t[e] != stop)
        ++e;
    // On success the name has at least one character, since it begins with a name start. That also
    // means p has moved on, so the loops calling this come to an end.
    if (e >= n)
        return false;
    name = t.mid(p, e - p);
    p = e;
    return true;
}

// Changes only the fields belonging to the named property; an unknown name has no effect. Values
// must already be lower case, since several keywords are compared exactly.
void applyProperty(const QString &name, const QString &v, _Struct_DrawStyle &s, const HtmlLengthContext &ctx)
{
    if (name == u"font-size") {
        // The percentage base is the size set so far, so nested "65%" rules shrink the text
        // further each time.
        s.FontSize = ParseLength(v, s.FontSize, true, ctx);
    } else if (name == u"font-family") {
        if (!v.isEmpty())
            s.FontFace = v;
    } else if (name == u"font-style") {
        if (v.isEmpty() || v == u"normal")
            s.Italic = 0;
        else if (v == u"italic" || v == u"oblique")
            s.Italic = 1;
    } else if (name == u"font-weight") {
        s.FontWeight = fontWeightKeyword(v);
    } else if (name == u"text-align") {
        s.TextAlign = textAlignKeyword(v, s.TextAlign);
    } else if (name == u"text-transform") {
        if (v.isEmpty() || v == u"none")
            s.TextTransform = 0;
        else if (v == u"uppercase")
            s.TextTransform = 1;
        else if (v == u"lowercase")
            s.TextTransform = 2;
        else if (v == u"capitalize")
            s.TextTransform = 3;
    } else if (name == u"color") {
        s.TextColor = ParseColor(v, s.TextColor);
    } else if (name == u"background-color") {
        if (v.isEmpty() || v == u"transparent") {
            // Only the mode changes; the old background colour stays in the record.
            s.BkMode = 1;
        } else {
            s.BkMode = 2;
            s.BkColor = ParseColor(v, s.BkColor);
        }
    } else if (name == u"text-decoration") {
        QStringList words;
        QString word;
        // The added blank closes the last word, so "underline,overline" yields both words without
        // extra code after the loop.
        for (QChar c : QString(v + u' ')) {
            if (c != u' ' && c != u',') {
                word += c;
            } else if (!word.isEmpty()) {
                words << word;
                word.clear();
            }
        }
        if (words.isEmpty()) {
            s.Underline = s.StrikeOut = s.Overline = 0;
        }
        // Words act in order and add to flags already set: "none underline" clears all three lines
        // and then sets one, while "underline" alone leaves an overline in place.
        for (const QString &w : words) {
            if (w == u"none")
                s.Underline = s.StrikeOut = s.Overline = 0;
            else if (w == u"underline")
                s.Underline = 1;
            else if (w == u"line-through")
                s.StrikeOut = 1;
            else if (w == u"overline")
                s.Overline = 1;
        }
    } else if (name == u"vertical-align") {
        s.VertAlign = verticalAlignKeyword(v, s.VertAlign);
    } else if (name == u"border-color") {
        s.BorderColorLight = ParseColor(v, s.BorderColorLight);
        s.BorderColorDark = s.BorderColorLight;
    } else if (name == u"border-width" || name == u"size") {
        int w;
        // The words are relative to the current width: from 4 pixels, thin gives 3, medium 4 and
        // thick 5.
        if (v.compare(u"thin", Qt::CaseInsensitive) == 0)
            w = mulDiv(75, s.BorderWidth, 100);
        else if (v.compare(u"thick", Qt::CaseInsensitive) == 0)
            w = mulDiv(125, s.BorderWidth, 100);
        else if (v.compare(u"medium", Qt::CaseInsensitive) == 0)
            w = s.BorderWidth;
        else
            w = ParseLength(v, s.BorderWidth, false, ctx);
        setBorderWidth(s, w);
    } else if (name == u"border-style") {
        setBorderStyle(s, borderStyleKeyword(v, s.BorderStyle));
    } else if (name == u"border-collapse") {
        s.BorderCollapse = v == u"collapse" ? 1 : 0;
    } else if (name == u"margin") {
        s.Margin = ParseLength(v, s.Margin, false, ctx);
    } else if (name == u"padding") {
        s.Padding = ParseLength(v, s.Padding, false, ctx);
    }
}

} // namespace

QString readDeclarationValue(QStringView t, int &p)
{
    const int n = int(t.size());
    while (p < n && t[p] == u' ')
        ++p;
    if (p >= n || t[p] != u':')
        return {};
    ++p;
    while (p < n && (t[p] == u' ' || t[p] == u';'))
        ++p;
    if (p < n && t[p] == u'"') {
        const int close = int(t.indexOf(u'"', p + 1));
        if (close < 0) {
            // An unclosed quote uses up the rest of the text, which ends the caller's loop as
            // well.
            p = n;
            return {};
        }
        const QString v = t.mid(p + 1, close - p - 1).toString();
        // Quoted text may contain a semicolon. The one after the closing quote is left for the
        // next name scan to skip.
        p = close + 1;
        return v;
    }
    int e = int(t.indexOf(u';', p));
    if (e < 0)
        e = n;
    const QString v = t.mid(p, e - p).toString();
    p = e;
    return v;
}

void HtmlStyleSheet::ParseDeclarations(const QString &text, _Struct_DrawStyle &style, const HtmlLengthContext &ctx)
{
    // Lower-casing everything once lets names and keywords be compared exactly; font names become
    // lower case too. Later declarations override earlier ones: "border-width:0;
    // border-style:solid" ends with a solid border of width 1.
    const QString t = text.toLower();
    const int n = int(t.size());
    int p = 0;
    QString name;
    while (p < n && scanName(t, p, u':', name)) {
        const QString value = readDeclarationValue(t, p);
        applyProperty(name, value, style, ctx);
    }
}

// Gives the sheet in the same syntax that ParseStyleSheet reads, one rule per line, so the
// defaults take the same path as a supplied sheet.
QString HtmlStyleSheet::builtInText()
{
    static const char16_t *rules[][2] = {
        {u"body", u"font-size: 10pt; color:teal; font-family:Verdana"},
        {u"p", u"font-size: 10pt; color:black; font-family:Verdana; font-weight:bold"},
        {u"h1", u"font-size: 14pt; color:black; font-family:Verdana; font-weight:bold"},
        {u"h2", u"font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
        {u"h3", u"font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold"},
        {u"h4", u"font-size: 10pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
        {u"h5", u"font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
        {u"h6", u"font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal"},
        {u"pre", u"font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb"},
        {u"code", u"color:#990000; font-family:Arial"},
        {u"a:link", u"text-decoration:none; color:blue"},
        {u"a:hover", u"text-decoration:underline; color:blue"},
        {u"sub", u"font-size:65%; vertical-align:bottom"},
        {u"sup", u"font-size:65%; vertical-align:top"},
        {u"big", u"font-size:125%"},
        {u"small", u"font-size:75%"},
        {u".cpp-comment", u"color:green; font-style:italic"},
        {u"td", u"text-align:center; color:#ff0000; vertical-align:middle"},
        {u"table", u"padding:2; border-width:0; color:red"},
    };
    QString text;
    for (const auto &r : rules)
        text += QString::fromUtf16(r[0]) + u" {" + QString::fromUtf16(r[1]) + u"}\r\n";
    return text;
}

HtmlStyleSheet::HtmlStyleSheet()
{
    ParseStyleSheet();
}

// Replaces the whole table and does not merge with the previous sheet. When a selector occurs
// twice, the later declarations replace the earlier ones completely.
void HtmlStyleSheet::ParseStyleSheet(const QString &sheet)
{
    const QString text = sheet.isEmpty() ? builtInText() : sheet;
    m_rules.clear();
    const int n = int(text.size());
    int p = 0;
    QString selector;
    // Only '{' or a blank ends the selector here, so the colon in "a:link" stays part of the name.
    while (p < n && scanName(text, p, u'{', selector)) {
        const int open = int(text.indexOf(u'{', p));
        if (open < 0)
            break;
        const int close = int(text.indexOf(u'}', open + 1));
        // A rule without its closing brace ends the parse; the rules read before it are kept.
        if (close < 0)
            break;
        // An empty "{}" is not stored, so it does not remove an earlier rule for the same
        // selector.
        if (close - open > 1 && !selector.isEmpty())
            m_rules.insert(selector.toLower(), text.mid(open + 1, close - open - 1));
        p = close;
        ++p;
    }
}

// Parses the declarations on every call because percentages and font units depend on the style and
// context of the moment. Without a matching rule the style stays untouched.
void HtmlStyleSheet::ApplyRule(const QString &selector, _Struct_DrawStyle &style, const HtmlLengthContext &ctx) const
{
    const auto it = m_rules.constFind(selector.toLower());
    if (it != m_rules.constEnd())
        ParseDeclarations(it.value(), style, ctx);
}

} // namespace wdorn
