/*
 * Turns hint markup into pieces that a renderer can take one by one, and finds where tables, rows
 * and cells end. Preprocess must run first, since it rewrites entities and line ends into the
 * forms readPiece understands, including "<<" for a literal "<". readPiece then yields a run and a
 * tag, splitTag separates the tag's name from its attributes, and readAttribute walks through
 * those. The table searches work on positions in the text and step over inner tables, so a nested
 * end tag does not close an outer row or cell.
 */
#include "ui/htmlmarkup.h"

namespace wdorn {

// The order matters, because each replacement runs over the result of the ones before: "&amp;lt;"
// first becomes "&lt;" and then "<<". The doubled sign is the escape that readPiece turns back
// into one "<", whereas ">" needs no escape because it only counts after a "<". After "&nbsp;" is
// replaced, it is an ordinary space.
const QList<QPair<QString, QString>> &htmlEntityTable()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&bull;"), QString(QChar(0x2022))},
        {QStringLiteral("&copy;"), QString(QChar(0x00A9))},
        {QStringLiteral("&euro;"), QString(QChar(0x20AC))},
        {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&iquest;"), QString(QChar(0x00BF))},
        {QStringLiteral("&lt;"), QStringLiteral("<<")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&para;"), QString(QChar(0x00B6))},
        {QStringLiteral("&pound;"), QString(QChar(0x00A3))},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&reg;"), QString(QChar(0x00AE))},
        {QStringLiteral("&trade;"), QString(QChar(0x2122))},
    };
    return table;
}

// Names must be lower case, as the lookup in splitTag is exact and readPiece has already lowered
// the tag text. Several names may share a kind and style, as "i" and "em" do.
const QHash<QString, _Struct_TagProp> &htmlTagTable()
{
    static const QHash<QString, _Struct_TagProp> table = [] {
        QHash<QString, _Struct_TagProp> t;
        auto add = [&](const QString &name, int kind, const QString &value) { t.insert(name, {kind, value}); };
        add(QStringLiteral("b"), tkBold, QStringLiteral("bold"));
        add(QStringLiteral("i"), tkItalic, QStringLiteral("italic"));
        add(QStringLiteral("em"), tkItalic, QStringLiteral("italic"));
        add(QStringLiteral("u"), tkUnderline, QStringLiteral("underline"));
        add(QStringLiteral("s"), tkStrikeOut, QStringLiteral("strikeout"));
        add(QStringLiteral("strike"), tkStrikeOut, QStringLiteral("strikeout"));
        add(QStringLiteral("font"), tkFont, QStringLiteral("font"));
        add(QStringLiteral("hr"), tkRule, {});
        add(QStringLiteral("br"), tkBreak, {});
        add(QStringLiteral("\n"), tkBreak, {});
        add(QStringLiteral("t"), tkTab, {});
        add(QStringLiteral("\t"), tkTab, {});
        add(QStringLiteral("left"), tkLeft, QStringLiteral("left"));
        add(QStringLiteral("center"), tkCenter, QStringLiteral("center"));
        add(QStringLiteral("right"), tkRight, QStringLiteral("right"));
        add(QStringLiteral("justify"), tkJustify, QStringLiteral("justify"));
        add(QStringLiteral("baseline"), tkBaseline, QStringLiteral("baseline"));
        add(QStringLiteral("top"), tkTop, QStringLiteral("top"));
        add(QStringLiteral("vcenter"), tkVCenter, QStringLiteral("vcenter"));
        add(QStringLiteral("middle"), tkVCenter, QStringLiteral("vcenter"));
        add(QStringLiteral("bottom"), tkBottom, QStringLiteral("bottom"));
        add(QStringLiteral("bmp"), tkBitmap, {});
        add(QStringLiteral("icon"), tkIcon, {});
        add(QStringLiteral("ilst"), tkImageStrip, {});
        add(QStringLiteral("string"), tkString, {});
        for (const char16_t *n : {u"body", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"code", u"pre", u"big",
                                  u"small", u"sub", u"sup"})
            add(QString::fromUtf16(n), tkSheetRule, QString::fromUtf16(n));
        add(QStringLiteral("span"), tkSpan, QStringLiteral("span"));
        add(QStringLiteral("a"), tkLink, QStringLiteral("link"));
        return t;
    }();
    return table;
}

QString Preprocess(const QString &text)
{
    QString s = text;
    for (const auto &e : htmlEntityTable())
        s.replace(e.first, e.second, Qt::CaseInsensitive);
    // Carriage returns go before line feeds are replaced, so "a\r\nb" gives a single break:
    // "a<br>b".
    s.remove(u'\r');
    s.replace(u'\n', QStringLiteral("<br>"));
    s.replace(u'\t', QStringLiteral("<t>"));
    return s;
}

// From "x<b>y" the first call gives run "x", tag "b" and p = 4; the second gives run "y" and no
// tag. An empty tag does not mean the end of the text, so a caller has to loop on p.
void readPiece(const QString &text, int &p, QString &run, QString &tag)
{
    run.clear();
    tag.clear();
    const int n = int(text.size());
    const int lt = int(text.indexOf(u'<', p));
    if (lt < 0) {
        run = text.mid(p);
        p = n;
        return;
    }
    run = text.mid(p, lt - p);
    // An escaped "<" ends the piece, so "a<<b" arrives as "a<" and then "b". For a "<" that is the
    // last character, p ends one past the text's length, so loops must test p < size rather than
    // equality.
    if (lt == n - 1 || text[lt + 1] == u'<') {
        run += u'<';
        p = lt + 2;
        return;
    }
    const int gt = int(text.indexOf(u'>', lt + 1));
    if (gt > lt + 1) {
        tag = text.mid(lt + 1, gt - lt - 1).toLower();
        p = gt + 1;
    } else {
        // A "<" that no ">" follows is text; "<>" drops the "<" and leaves the ">" as text.
        if (gt < 0)
            run += u'<';
        p = lt + 1;
    }
}

// "font size=2" gives name "font" and attributes "size=2". "br=3" gives name "br" and attributes
// "=3", as the equals sign is kept at the front.
HtmlTag splitTag(const QString &tagText)
{
    HtmlTag t;
    int e = 0;
    while (e < tagText.size() && tagText[e] != u' ' && tagText[e] != u'=')
        ++e;
    t.name = tagText.left(e);
    t.equalsAfterName = e < tagText.size() && tagText[e] == u'=';
    int a = e;
    while (a < tagText.size() && tagText[a] == u' ')
        ++a;
    t.attributes = tagText.mid(a);
    // The slash has to go before the table lookup, so that "/font" finds the same entry as "font".
    if (t.name.startsWith(u'/')) {
        t.closing = true;
        t.name.remove(0, 1);
    }
    t.prop = htmlTagTable().value(t.name);
    return t;
}

// Reading `width=50 align = "left top"` gives width with 50, then align with left top. A name
// without an equals sign gets an empty value. q may end one past the text, which the next call
// treats as the end.
bool readAttribute(QStringView s, int &q, QString &name, QString &value)
{
    const int n = int(s.size());
    auto nameStart = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.';
    };
    // Skips blanks, stray quotes and a leading "=", so the attribute text "=3" yields the name "3"
    // with an empty value.
    while (q < n && !nameStart(s[q]))
        ++q;
    if (q >= n)
        return false;
    int e = q;
    while (e < n && s[e] != u' ' && s[e] != u'=')
        ++e;
    name = s.mid(q, e - q).toString().toLower();
    value.clear();
    q = e;
    while (q < n && s[q] == u' ')
        ++q;
    if (q < n && s[q] == u'=') {
        // Blanks around the equals sign are dropped, so an unquoted value starts at the next other
        // character.
        while (q < n && (s[q] == u' ' || s[q] == u'='))
            ++q;
        if (q < n && (s[q] == u'"' || s[q] == u'\'')) {
            const QChar quote = s[q];
            int close = int(s.indexOf(quote, q + 1));
            // A quote that is never closed takes the rest of the text as its value.
            if (close < 0)
                close = n;
            value = s.mid(q + 1, close - q - 1).toString();
            q = close + 1;
        } else {
            int end = int(s.indexOf(u' ', q));
            if (end < 0)
                end = n;
            value = s.mid(q, end - q).toString();
            q = end + 1;
        }
    }
    return true;
}

// In "<<table" the match at 1 follows another "<", so it is escaped text and the search goes on.
// The tag is passed without its ">", which lets tags with attributes match.
int FindTag(QStringView text, QStringView tag, int from)
{
    int p = std::max(0, from);
    while (true) {
        p = int(text.indexOf(tag, p, Qt::CaseInsensitive));
        if (p < 0)
            return -1;
        if (p == 0 || text[p - 1] != u'<')
            return p;
        ++p;
    }
}

int HtmlTagCursor::at(int p)
{
    // With a find at 40, calls for 10, 25 and 40 return it without searching, and 41 searches
    // again. Once -1 is stored it stays, so p must never go back.
    if (pos == -2 || (pos >= 0 && pos < p))
        pos = FindTag(text, tag, p);
    return pos;
}

// Each inner opening raises the depth and each end lowers it. In "<table><table></table></table>"
// from 0, the opening at 7 makes the depth 2, the end at 14 brings it back to 1, and the end at 22
// is returned.
int findTableEnd(QStringView text, int t)
{
    int depth = 1;
    // The offsets 7 here and 8 for end tags step just past the tag text, so the same tag is not
    // counted twice.
    int openFrom = t + 7, closeFrom = t + 7;
    HtmlTagCursor opens{text, u"<table"}, closes{text, u"</table"};
    while (true) {
        const int open = opens.at(openFrom);
        const int close = closes.at(closeFrom);
        if (open >= 0 && (close < 0 || open < close)) {
            openFrom = open + 7;
            ++depth;
        } else if (close >= 0) {
            closeFrom = close + 8;
            if (--depth == 0)
                return close;
        } else {
            return int(text.size());
        }
    }
}

// An inner table is jumped over as a whole before rows are counted. A further "<tr" outside such a
// table raises the depth and needs its own "</tr".
int findRowEnd(QStringView text, int rowStart, HtmlTagCursor *tableCursor)
{
    int p = rowStart + 4;
    int depth = 1;
    const int n = int(text.size());
    HtmlTagCursor rows{text, u"<tr"}, ends{text, u"</tr"}, ownTables{text, u"<table"};
    // A shared cursor must run over this same text, and calls must come with growing row starts,
    // because it does not search backwards.
    HtmlTagCursor &tables = tableCursor ? *tableCursor : ownTables;
    while (p < n) {
        const int tr = rows.at(p);
        const int end = ends.at(p);
        const int table = tables.at(p);
        auto before = [](int a, int b) { return a >= 0 && (b < 0 || a < b); };
        if (before(table, tr) && before(table, end)) {
            // Six characters on is already past the "<" of the end tag. When the table has no end,
            // p passes n and the row runs to the end of the text.
            p = findTableEnd(text, table) + 6;
        } else if (before(tr, end)) {
            ++depth;
            p = tr + 4;
        } else if (end >= 0) {
            if (--depth == 0)
                return end;
            p = end + 5;
        } else {
            break;
        }
    }
    return n;
}

// Cells keep no depth: the first "</td" outside an inner table ends the cell. In
// "<td><table><td></td></table></td>" the end at 15 lies behind the table at 4, so the search
// resumes at 26 and returns 28.
int findCellEnd(QStringView text, int cellStart, HtmlTagCursor *tableCursor)
{
    int p = cellStart + 4;
    const int n = int(text.size());
    HtmlTagCursor ends{text, u"</td"}, ownTables{text, u"<table"};
    HtmlTagCursor &tables = tableCursor ? *tableCursor : ownTables;
    while (p < n) {
        const int end = ends.at(p);
        const int table = tables.at(p);
        if (table >= 0 && (end < 0 || table < end)) {
            p = findTableEnd(text, table) + 6;
            continue;
        }
        return end >= 0 ? end : n;
    }
    return n;
}

// The first character is dropped unchecked, so text has to begin at the "<": "<td width=50>x"
// gives "td width=50". Without a ">" the rest of the text is taken, and empty input gives an empty
// string.
QString leadingTagText(QStringView text)
{
    const int gt = int(text.indexOf(u'>'));
    const int end = gt < 0 ? int(text.size()) : gt;
    return text.mid(1, std::max(0, end - 1)).toString().toLower();
}

} // namespace wdorn
