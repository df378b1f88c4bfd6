// Hint markup reading rules: entities, tokenizer, tag split and kinds, attributes, table searches,
// style sheet, declarations, lengths, colours, effects, cell and image attributes.
#include "fakehtmldevice.h"
#include "ui/hb7io.h"
#include "ui/htmlmarkup.h"
#include "ui/htmlstyle.h"

#include <QtTest>

using namespace wdorn;

namespace {

// Fixed metrics behind the expected numbers in the length rows: 96 dpi makes an inch 96 and a pica
// 16, 2em is 2 * 16 = 32 and 2ex is 2 * 9 = 18.
HtmlLengthContext context()
{
    HtmlLengthContext c;
    c.dpi = 96;
    c.fontHeight = 16;
    // The x-height is supplied as a function instead of a number, so it is fetched when a length
    // asks for it.
    c.exHeight = [] { return 9; };
    return c;
}

// COLORREF order, red in the low byte: the markup colour #ff9900 appears in the expected strings
// as 0099ff.
QString hex(COLORREF c)
{
    return QStringLiteral("%1").arg(c, 6, 16, QLatin1Char('0'));
}

// The fields a declaration or attribute can change, as "name=value" items.
QString describe(const _Struct_DrawStyle &s)
{
    // A default-constructed style is the baseline, and a field equal to it is left out. Setting a
    // value back to its default therefore looks the same as not touching it. Both bwidth=0 and
    // bwidth=1 can appear, so the default border width is neither.
    const _Struct_DrawStyle b;
    QStringList out;
    // Flags pass through here as numbers too. The items come out in the order of these calls, not
    // in the order of the markup, and expected strings have to follow it.
    auto num = [&](const char *name, int v, int base) {
        if (v != base)
            out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(v);
    };
    auto col = [&](const char *name, COLORREF v, COLORREF base) {
        if (v != base)
            out << QStringLiteral("%1=%2").arg(QLatin1String(name), hex(v));
    };
    num("size", s.FontSize, b.FontSize);
    num("weight", s.FontWeight, b.FontWeight);
    num("italic", s.Italic, b.Italic);
    num("underline", s.Underline, b.Underline);
    num("strike", s.StrikeOut, b.StrikeOut);
    num("overline", s.Overline, b.Overline);
    if (s.FontFace != b.FontFace)
        out << u"face=" + s.FontFace;
    col("color", s.TextColor, b.TextColor);
    col("bk", s.BkColor, b.BkColor);
    col("light", s.BorderColorLight, b.BorderColorLight);
    col("dark", s.BorderColorDark, b.BorderColorDark);
    col("mid", s.BkMidColor, b.BkMidColor);
    col("end", s.BkEndColor, b.BkEndColor);
    num("bkmode", s.BkMode, b.BkMode);
    num("effect", s.BkEffect, b.BkEffect);
    if (s.BkImage != b.BkImage)
        out << u"image=" + s.BkImage;
    num("align", s.TextAlign, b.TextAlign);
    num("valign", s.VertAlign, b.VertAlign);
    num("bstyle", s.BorderStyle, b.BorderStyle);
    num("bwidth", s.BorderWidth, b.BorderWidth);
    num("collapse", s.BorderCollapse, b.BorderCollapse);
    num("width", s.Width, b.Width);
    num("height", s.Height, b.Height);
    num("transform", s.TextTransform, b.TextTransform);
    num("margin", s.Margin, b.Margin);
    num("padding", s.Padding, b.Padding);
    return out.join(u' ');
}

} // namespace

class TestHtmlMarkup : public QObject {
    Q_OBJECT
private slots:
    // Rows pair raw hint text with what the tokenizer receives: entities resolved, line ends and
    // tabs turned into tags.
    void preprocess_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Replacement runs in steps: the amp entity first leaves the lt entity, which then becomes
        // the doubled sign. In another order the lt entity would survive as text.
        QTest::newRow("amp first, then lt") << "&amp;lt;" << "<<";
        QTest::newRow("no case") << "&AMP;copy;" << QString(QChar(0xA9));
        // The sign is doubled, not left single, so that readPiece sees an escaped character and
        // does not start a tag.
        QTest::newRow("lt escapes") << "a&lt;b" << "a<<b";
        // These ten signs, together with amp, lt and nbsp in the other rows, make the 13 entities
        // counted in tables().
        QTest::newRow("all signs") << "&bull;&copy;&euro;&gt;&iquest;&para;&pound;&quot;&reg;&trade;"
                                   << QString::fromUtf16(u"\u2022\u00A9\u20AC>\u00BF\u00B6\u00A3\"\u00AE\u2122");
        QTest::newRow("nbsp is a space") << "a&nbsp;&NBSP;b" << "a  b";
        // A line feed becomes br, a tab becomes t, and carriage returns are dropped, so a Windows
        // line end gives one break and a lone carriage return gives none.
        QTest::newRow("line ends and tabs") << "a\r\nb\tc\rd" << "a<br>b<t>cd";
        QTest::newRow("spaces kept") << "a   b " << "a   b ";
        QTest::newRow("unknown entity") << "&hellip;" << "&hellip;";
    }
    void preprocess()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Preprocess(in), out);
    }

    // Each step yields a run of text and the tag that ended it; either part can be empty.
    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");   // "run|tag"
        // An escaped sign ends the run and stays in it as a single character, with an empty tag.
        QTest::newRow("double lt") << "a<<b" << QStringList{"a<|", "b|"};
        QTest::newRow("lt at end") << "x<" << QStringList{"x<|"};
        // With no closing sign ahead, the opening one counts as text and the remainder follows as
        // a run of its own.
        QTest::newRow("no closing gt") << "a<b c" << QStringList{"a<|", "b c|"};
        // The opening sign is dropped, but the closing one is left and starts the next run.
        QTest::newRow("empty tag") << "a<>b" << QStringList{"a|", ">b|"};
        QTest::newRow("lower-cased") << "A<B>c" << QStringList{"A|b", "c|"};
        // The whole tag is lower-cased, values included, which is why link targets and font faces
        // reach the layout in lower case.
        QTest::newRow("values lower-cased") << "<FONT COLOR=Red>" << QStringList{"|font color=red"};
        QTest::newRow("two tags") << "<b><i>x" << QStringList{"|b", "|i", "x|"};
    }
    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QStringList got;
        int p = 0;
        QString run, tag;
        // The position is passed by reference and has to advance on each call, or this loop would
        // not end.
        while (p < text.size()) {
            readPiece(text, p, run, tag);
            got << run + u'|' + tag;
        }
        QCOMPARE(got, pieces);
    }

    // Kind 0 means that the name is not in the tag table. styleName is the style a tag stands for,
    // and it can differ from the tag's own name.
    void tags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("closing");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("styleName");
        QTest::addColumn<bool>("equals");
        // The name ends at the equals sign, the sign stays in the attribute text, and a flag
        // records that it followed directly. That is how a count is told from ordinary attributes.
        QTest::newRow("br with count") << "br=3" << "br" << "=3" << false << 7 << "" << true;
        // The slash joins the name here and makes it unknown; after a space, as in the next row,
        // it goes to the attributes and br is still found.
        QTest::newRow("br slash") << "br/" << "br/" << "" << false << 0 << "" << false;
        QTest::newRow("br space slash") << "br /" << "br" << "/" << false << 7 << "" << false;
        // The slash is taken off the name and kept as the closing flag. The style is italic, which
        // lets em and i close each other.
        QTest::newRow("closing em") << "/em" << "em" << "" << true << 2 << "italic" << false;
        QTest::newRow("middle") << "middle" << "middle" << "" << false << 15 << "vcenter" << false;
        // A leading space ends the name before it starts, so the name is empty and the b becomes
        // an attribute.
        QTest::newRow("leading space") << " b" << "" << "b" << false << 0 << "" << false;
        QTest::newRow("font attributes") << "font  face=x" << "font" << "face=x" << false << 5 << "font" << false;
        QTest::newRow("heading") << "h4" << "h4" << "" << false << 21 << "h4" << false;
        QTest::newRow("link") << "a href=x" << "a" << "href=x" << false << 23 << "link" << false;
        // Table markup is located by the searches tested below, so splitTag reports it as unknown.
        QTest::newRow("table is not a tag") << "table" << "table" << "" << false << 0 << "" << false;
        QTest::newRow("string") << "string idres=1" << "string" << "idres=1" << false << 20 << "" << false;
    }
    void tags()
    {
        QFETCH(QString, tag);
        const HtmlTag t = splitTag(tag);
        QTEST(t.name, "name");
        QTEST(t.attributes, "attributes");
        QTEST(t.closing, "closing");
        QTEST(t.prop.Kind, "kind");
        QTEST(t.prop.Value, "styleName");
        QTEST(t.equalsAfterName, "equals");
    }

    // Pins the sizes of the built-in tables, so that an entry lost or added by accident is
    // noticed. The 19 style rules are those a new sheet starts with.
    void tables()
    {
        QCOMPARE(htmlTagTable().size(), 40);
        QCOMPARE(htmlEntityTable().size(), 13);
        QCOMPARE(htmlColorTable().size(), 169);
        QCOMPARE(HtmlStyleSheet().ruleCount(), 19);
    }

    // Expected items are name=value in reading order. Names come back in lower case, and a name
    // without a value gives an empty one.
    void attributes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("quoted and plain") << "face=\"courier new\" size=3" << QStringList{"face=courier new", "size=3"};
        // Spaces and repeated equals signs before a value are skipped, so a gets b, while c has
        // nothing after it.
        QTest::newRow("spaces and equals") << "a = = b c" << QStringList{"a=b", "c="};
        // The closing quote ends the value, so the next name may follow without a space.
        QTest::newRow("single quotes") << "x='1 2'y=3" << QStringList{"x=1 2", "y=3"};
        QTest::newRow("skips to a letter") << "-- href=x" << QStringList{"href=x"};
        // An unclosed quote takes the rest of the text as its value. The font-family declaration
        // differs: there an unclosed quote changes nothing.
        QTest::newRow("unterminated quote") << "msg=\"open" << QStringList{"msg=open"};
        QTest::newRow("names without case") << "HREF=a" << QStringList{"href=a"};
        QTest::newRow("empty") << "  " << QStringList{};
    }
    void attributes()
    {
        QFETCH(QString, text);
        QStringList got;
        QString n, v;
        int q = 0;
        // The position q carries over from one call to the next, and false marks the end, so blank
        // text gives no items.
        while (readAttribute(text, q, n, v))
            got << n + u'=' + v;
        QTEST(got, "items");
    }

    // Results are offsets of the tag's opening sign. A table or cell with no end tag gives the
    // length of the text, so the caller can still cut a valid piece.
    void tableSearches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("result");
        QTest::newRow("find without case") << "ab<TABLE>" << "find" << 0 << 2;
        // The doubled sign is text, so the search passes over the 8 characters of the escaped tag
        // and finds the real one at 8.
        QTest::newRow("escaped is skipped") << "<<table><table>" << "find" << 0 << 8;
        // The start points at the outer tag itself, and the nested table has to be passed: 7 + 7 +
        // 8 = 22 is where the outer end tag begins.
        QTest::newRow("nested straight after tag") << "<table><table></table></table>x" << "table" << 0 << 22;
        QTest::newRow("no end") << "<table><tr>" << "table" << 0 << 11;
        // The inner row's end tag belongs to the nested table and is skipped; the outer one is at
        // 46.
        QTest::newRow("row skips nested table")
            << "<tr><td><table><tr><td></td></tr></table></td></tr>" << "row" << 0 << 46;
        // Even a stray cell end inside a nested table, here at 11, does not end the outer cell,
        // which closes at 25.
        QTest::newRow("cell skips nested table") << "<td><table></td></table>x</td>" << "cell" << 0 << 25;
        QTest::newRow("cell without end") << "<td>abc" << "cell" << 0 << 7;
    }
    void tableSearches()
    {
        QFETCH(QString, text);
        QFETCH(QString, what);
        QFETCH(int, from);
        // Not a result these rows expect, so a search that left it unset would fail the
        // comparison.
        int got = -2;
        if (what == u"find")
            got = FindTag(text, u"<table", from);
        else if (what == u"table")
            got = findTableEnd(text, from);
        else if (what == u"row")
            got = findRowEnd(text, from);
        else
            got = findCellEnd(text, from);
        QTEST(got, "result");
    }

    // Covers lookup, replacement and the selector limits, then the return to the built-in rules.
    void styleSheet()
    {
        HtmlStyleSheet sheet;
        QCOMPARE(sheet.rule(QStringLiteral("pre")),
                 QStringLiteral("font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb"));
        // Selectors are looked up without regard to case.
        QCOMPARE(sheet.rule(QStringLiteral("A:LINK")), QStringLiteral("text-decoration:none; color:blue"));
        // A selector ends at the first space, so this list is stored under "x," with its comma and
        // neither x nor y gets a rule. The rule with an empty body is not stored, and z shows that
        // no space is needed before the brace.
        sheet.ParseStyleSheet(QStringLiteral("x, y {color:red} Q {a:1} q {b:2} .e {} z{c:3}"));
        QVERIFY(sheet.hasRule(QStringLiteral("x,")));
        QVERIFY(!sheet.hasRule(QStringLiteral("x")));
        QVERIFY(!sheet.hasRule(QStringLiteral("y")));
        QCOMPARE(sheet.rule(QStringLiteral("q")), QStringLiteral("b:2"));   // later wins
        QVERIFY(!sheet.hasRule(QStringLiteral(".e")));
        QCOMPARE(sheet.rule(QStringLiteral("z")), QStringLiteral("c:3"));
        // Called without text it goes back to the built-in sheet and drops the rules added above,
        // which the count of 19 confirms.
        sheet.ParseStyleSheet();
        QCOMPARE(sheet.ruleCount(), 19);
    }

    // Expected strings list just the fields that differ from a default style, in the order used by
    // describe().
    void declarations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("changes");
        // The space before the semicolon stops the value from matching a colour name, so the
        // colour stays as it was.
        QTest::newRow("space before semicolon") << "color:red ;" << "";
        QTest::newRow("hex colour in capitals") << "COLOR:#FF9900" << "color=0099ff";
        QTest::newRow("three-digit colour") << "color:#f90" << "";
        // Declarations apply in order, and a percentage works on the size set so far: 13 * 1.5 =
        // 19.5, rounded to 20.
        QTest::newRow("percent size") << "font-size:13px; font-size:150%" << "size=20";
        QTest::newRow("html size 4") << "font-size:4" << "size=14";
        // Sizes 4 and 7 are HTML steps, 14 and 36 pixels, but 8 is past the scale and counts as 8
        // pixels.
        QTest::newRow("html size 8") << "font-size:8" << "size=8";
        QTest::newRow("points") << "font-size:10pt" << "size=13";
        QTest::newRow("centimetres") << "font-size:2cm" << "size=75";
        QTest::newRow("thin") << "border-width:thin" << "bstyle=1";
        QTest::newRow("thick") << "border-width:THICK" << "bstyle=1 bwidth=3";
        // A zero width also removes the style set just before it, so no bstyle is listed.
        QTest::newRow("zero width") << "border-style:solid; border-width:0" << "bwidth=0";
        // The other way round, choosing a style after a zero width brings the width back to 1.
        QTest::newRow("dashed gets width") << "border-width:0; border-style:dashed" << "bstyle=2 bwidth=1";
        QTest::newRow("size alias") << "size:4" << "bstyle=1 bwidth=4";
        // Decorations accumulate over several declarations and within a comma list; the empty
        // value in the next row clears them.
        QTest::newRow("decorations add") << "text-decoration:line-through; text-decoration:underline,overline"
                                         << "underline=1 strike=1 overline=1";
        QTest::newRow("decoration none") << "text-decoration:underline; text-decoration:" << "";
        QTest::newRow("weights") << "font-weight:bolder" << "weight=900";
        QTest::newRow("lighter") << "font-weight:lighter" << "weight=100";
        // The leading digits are enough, so 600x gives 600. A word that is no known weight reads
        // as 0 in the next row and does not keep the old weight.
        QTest::newRow("numeric weight") << "font-weight:600x" << "weight=600";
        QTest::newRow("unreadable weight") << "font-weight:heavy" << "weight=0";
        // An unknown alignment leaves the earlier one, right, in force. Justified text has its own
        // tag instead.
        QTest::newRow("justify is no keyword") << "text-align:right; text-align:justify" << "align=2";
        QTest::newRow("vertical") << "vertical-align:vcenter" << "valign=1";
        QTest::newRow("opaque background") << "background-color:yellow" << "bk=00ffff bkmode=2";
        // Transparent resets the mode but leaves the colour in the style, so BkMode has to be
        // checked before BkColor is used.
        QTest::newRow("transparent background") << "background-color:yellow; background-color:transparent"
                                                << "bk=00ffff";
        QTest::newRow("quoted family") << "font-family:\"Courier New\"" << "face=courier new";
        QTest::newRow("unterminated quote") << "font-family:\"Courier" << "";
        QTest::newRow("oblique") << "font-style:oblique" << "italic=1";
        QTest::newRow("capitalise") << "text-transform:capitalize" << "transform=3";
        // One property sets both the light and the dark border colour; in COLORREF order blue is
        // ff0000.
        QTest::newRow("border colour") << "border-color:blue" << "light=ff0000 dark=ff0000";
        QTest::newRow("margin and padding") << "margin:5; padding:0x10" << "margin=5 padding=16";
        QTest::newRow("collapse") << "border-collapse:collapse" << "collapse=1";
        // An unknown property is skipped and the declarations after it still apply.
        QTest::newRow("unknown property") << "float:left; color:navy" << "color=800000";
        QTest::newRow("system colour") << "color:InfoBackground" << "color=e1ffff";
        QTest::newRow("no colon") << "color red" << "";
    }
    void declarations()
    {
        QFETCH(QString, text);
        _Struct_DrawStyle s;
        HtmlStyleSheet::ParseDeclarations(text, s, context());
        QTEST(describe(s), "changes");
    }

    // base is the result for an empty value and the reference for percentages. The fontSize flag
    // switches small plain numbers to the HTML scale.
    void lengths_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("base");
        QTest::addColumn<bool>("fontSize");
        QTest::addColumn<int>("result");
        QTest::newRow("empty") << "" << 7 << false << 7;
        // 13 * 150 / 100 = 19.5, and halves round away from zero to 20.
        QTest::newRow("percent rounds half away") << "150%" << 13 << false << 20;
        QTest::newRow("negative percent") << "-50%" << 10 << false << -5;
        // As a font size 3 means step 3, 12 pixels; without the flag the same text is 3 pixels, as
        // the "plain 3" row shows.
        QTest::newRow("html size") << "3" << 0 << true << 12;
        QTest::newRow("html size 7") << "7" << 0 << true << 36;
        QTest::newRow("plain 3") << "3" << 0 << false << 3;
        QTest::newRow("points") << "10pt" << 0 << false << 13;
        QTest::newRow("picas") << "1pc" << 0 << false << 16;
        QTest::newRow("inches") << "1in" << 0 << false << 96;
        // Units cut the fraction where percentages round: 2 / 2.54 * 96 = 75.6 gives 75, and 10mm
        // = 37.8 gives 37.
        QTest::newRow("centimetres") << "2cm" << 0 << false << 75;
        QTest::newRow("millimetres") << "10mm" << 0 << false << 37;
        QTest::newRow("em") << "2em" << 0 << false << 32;
        QTest::newRow("ex") << "2ex" << 0 << false << 18;
        QTest::newRow("pixels") << "12px" << 0 << false << 12;
        // With a unit the minus sign is dropped, although a negative percentage keeps it.
        QTest::newRow("sign lost") << "-12px" << 0 << false << 12;
        // The number is read as a whole one before the unit applies, so 1.5em counts as 1 * 16.
        QTest::newRow("fraction cut") << "1.5em" << 0 << false << 16;
        QTest::newRow("hex") << "0x1F" << 0 << false << 31;
        // Plain numbers follow the C prefixes: a leading 0 means octal, so 010 is 8, and 0x1F is
        // 31.
        QTest::newRow("octal") << "010" << 0 << false << 8;
        QTest::newRow("signed hex") << "+0x10" << 0 << false << 16;
        // Text with no digits gives 0 and not the base of 5; the base is kept for an empty value.
        QTest::newRow("words") << "abc" << 5 << false << 0;
        QTest::newRow("limited") << "99999999999" << 0 << false << MaxHtmlLength;
        // The limit holds in both directions: -99999999% of 100 is about minus a hundred million
        // and is cut to the negative limit.
        QTest::newRow("limited below") << "-99999999%" << 100 << false << -MaxHtmlLength;
    }
    void lengths()
    {
        QFETCH(QString, value);
        QFETCH(int, base);
        QFETCH(bool, fontSize);
        QTEST(ParseLength(value, base, fontSize, context()), "result");
    }

    // A value that cannot be read returns prev, so a bad colour leaves the current one alone.
    void colours_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<uint>("result");
        const uint prev = 0x123456;
        QTest::newRow("empty") << "" << prev;
        QTest::newRow("hash") << "#ff0000" << 0x0000FFu;
        QTest::newRow("short hash") << "#fff" << prev;
        // Six characters after the hash are accepted whatever they are, and pairs without hex
        // digits count as 0, so the result is black and not prev.
        QTest::newRow("no hex digits") << "#zzzzzz" << 0u;
        // Each pair is read up to its first non-hex character: 1g, 2h and 3i give 1, 2 and 3.
        QTest::newRow("pairs end early") << "#1g2h3i" << uint(RGB(1, 2, 3));
        QTest::newRow("number is colorref") << "255" << 0xFFu;
        // Plain numbers are COLORREF values, so this is blue, whereas the same digits after a hash
        // are red.
        QTest::newRow("hex number") << "0xff0000" << 0xFF0000u;
        QTest::newRow("name") << "red" << 0x0000FFu;
        QTest::newRow("darkseagreen") << "darkseagreen" << uint(RGB(143, 188, 139));
        QTest::newRow("grey spelling absent") << "grey" << prev;
        QTest::newRow("darkslategrey absent") << "darkslategrey" << prev;
        QTest::newRow("lightgrey present") << "lightgrey" << uint(RGB(211, 211, 211));
        QTest::newRow("system colour") << "buttonface" << uint(GetSysColor(15));
        // ParseColor compares names as they are. Markup and declarations lower-case their text
        // beforehand, which is why InfoBackground works in the declaration rows.
        QTest::newRow("capitals are not names") << "Red" << prev;
    }
    void colours()
    {
        QFETCH(QString, value);
        QTEST(uint(ParseColor(value, 0x123456)), "result");
    }

    // The words map to effect numbers, with -1 for transparent. Other text goes through the length
    // reader, so "9" is 9 and an unknown word is 0, not the 4 passed as the previous value.
    void effects_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("result");
        QTest::newRow("transparent") << "transparent" << -1;
        QTest::newRow("hgradient") << "hgradient" << 1;
        QTest::newRow("3vgradient") << "3vgradient" << 6;
        QTest::newRow("metal") << "metal" << 15;
        QTest::newRow("number") << "9" << 9;
        QTest::newRow("unknown word") << "glitter" << 0;
    }
    void effects()
    {
        QFETCH(QString, value);
        QTEST(ParseEffect(value, 4, context()), "result");
    }

    // The table flag decides which attributes count and how borders are treated. Spans return as a
    // pair, columns first, and stay 1 by 1 when none are given.
    void cellAttributes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("table");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<int>("colSpan");
        QTest::addColumn<int>("rowSpan");
        QTest::newRow("border 1") << "border=1" << true << "bstyle=1 bwidth=1" << 1 << 1;
        // Borders other than the solid kind are reduced to width 1, the value seen in the layout
        // test's dashed table.
        QTest::newRow("dashed border drawn thin") << "border=3 borderstyle=dashed" << true << "bstyle=2 bwidth=1" << 1 << 1;
        // With no border style the width is set to 0 at the end of parsing, even for empty text.
        // That is why bwidth=0 appears in so many rows.
        QTest::newRow("no style no width") << "" << true << "bwidth=0" << 1 << 1;
        // The names cross over here: cellpadding is stored in Margin and cellspacing in Padding.
        QTest::newRow("padding and spacing") << "cellpadding=4 cellspacing=3" << true << "bwidth=0 margin=4 padding=3"
                                             << 1 << 1;
        QTest::newRow("table-only on a cell") << "cellpadding=4 background=idres:1" << false << "bwidth=0" << 1 << 1;
        QTest::newRow("spans") << "colspan=2 rowspan=3" << false << "bwidth=0" << 2 << 3;
        // A background colour also sets effect 0, a solid fill, in place of the default effect.
        QTest::newRow("bgcolor makes solid") << "bgcolor=red" << false << "bk=0000ff effect=0 bwidth=0" << 1 << 1;
        QTest::newRow("gradient") << "bgeffect=hgradient bgendcolor=blue bgmidcolor=white"
                                  << false << "end=ff0000 effect=1 bwidth=0" << 1 << 1;
        QTest::newRow("collapse") << "style=\"border-collapse: collapse\" border=1" << true
                                  << "bstyle=1 bwidth=1 collapse=1" << 1 << 1;
        // A style value without a colon ends the parsing at once. The border after it is not read,
        // and even the closing step that sets the width to 0 is skipped.
        QTest::newRow("style without colon stops") << "style=bogus border=5" << true << "" << 1 << 1;
        // On a cell any solid border is stored with width 1, here for a requested 2.
        QTest::newRow("cell border is thin") << "border=2" << false << "bstyle=1 bwidth=1" << 1 << 1;
        // The percentage width is ignored, as in the layout's table records, while the plain
        // height of 20 is kept.
        QTest::newRow("alignment and size") << "align=center valign=bottom width=50% height=20" << false
                                            << "align=1 valign=2 bwidth=0 height=20" << 1 << 1;
        // bordercolor sets both shades, and the dark one is then replaced by its own attribute.
        QTest::newRow("border colours") << "bordercolor=red bordercolordark=blue border=1" << true
                                        << "light=0000ff dark=ff0000 bstyle=1 bwidth=1" << 1 << 1;
        QTest::newRow("background image") << "background=file:a.bmp" << true << "image=file:a.bmp bwidth=0" << 1 << 1;
    }
    void cellAttributes()
    {
        QFETCH(QString, text);
        QFETCH(bool, table);
        TvlHtmlDrawer drawer;
        _Struct_DrawStyle s;
        const auto spans = drawer.ParseCellAttributes(text, s, table);
        QTEST(describe(s), "changes");
        QTEST(spans.first, "colSpan");
        QTEST(spans.second, "rowSpan");
    }

    // Rows list the options that differ from a plain image, which is 100% by 100% with no style,
    // mask or handle.
    void imageAttributes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("options");
        QTest::newRow("sizes") << "idres=5 width=50% height=64" << "res=5 w=50% h=64px";
        // Style letters set the hot style too, while hotstyle in the next row leaves the normal
        // style alone.
        QTest::newRow("style letters") << "style=gs" << "style=201 hot=201";
        QTest::newRow("hot style only") << "hotstyle=dl" << "hot=6";
        QTest::newRow("mask") << "mask=#00ff00" << "mask=00ff00";
        QTest::newRow("numbers") << "handle=0x1a cx=16 cy=8 speed=3 index=2" << "handle=26 cell=16x8 speed=3 index=2";
        QTest::newRow("sources") << "file=a.png srcdll=x.dll iddll=3" << "file=a.png dll=x.dll/3";
        QTest::newRow("empty file kept") << "file=" << "";
    }
    void imageAttributes()
    {
        QFETCH(QString, text);
        TvlHtmlDrawer drawer;
        _Struct_ImgOpt o;
        drawer.ParseImageAttributes(text, o);
        QStringList out;
        if (o.IdRes)
            out << QStringLiteral("res=%1").arg(o.IdRes);
        if (o.Width != 100 || o.Height != 100 || !o.WidthPercent || !o.HeightPercent)
            out << QStringLiteral("w=%1%2 h=%3%4")
                       .arg(o.Width).arg(o.WidthPercent ? "%" : "px").arg(o.Height).arg(o.HeightPercent ? "%" : "px");
        if (o.Style || o.HotStyle) {
            if (o.Style)
                out << QStringLiteral("style=%1").arg(o.Style, 0, 16);
            out << QStringLiteral("hot=%1").arg(o.HotStyle, 0, 16);
        }
        if (o.UseMask)
            out << u"mask=" + hex(o.MaskColor);
        // Cell size, speed and index are printed just when a handle is present, so a row that
        // checks them has to set one.
        if (o.Handle)
            out << QStringLiteral("handle=%1 cell=%2x%3 speed=%4 index=%5")
                       .arg(o.Handle).arg(o.CellWidth).arg(o.CellHeight).arg(o.Speed).arg(o.Index);
        if (!o.File.isEmpty())
            out << u"file=" + o.File;
        if (!o.SrcDll.isEmpty())
            out << QStringLiteral("dll=%1/%2").arg(o.SrcDll).arg(o.IdDll);
        QTEST(out.join(u' '), "options");
    }

    // The s letter depends on the drawer's shadow settings: blurred by default, plain when
    // ShadowBlurred is 0, and without effect when both offsets are 0.
    void shadowLettersNeedAnOffset()
    {
        TvlHtmlDrawer drawer;
        QCOMPARE(drawer.imageStyleLetters(u"s"), quint32(efBlurShadow));
        drawer.ShadowBlurred = 0;
        QCOMPARE(drawer.imageStyleLetters(u"s"), quint32(efShadow));
        drawer.ShadowOffsetX = drawer.ShadowOffsetY = 0;
        // With no offset the s and x letters add no flags, but g still works, so the letters are
        // judged one at a time.
        QCOMPARE(drawer.imageStyleLetters(u"sxg"), quint32(efGrey));
        QCOMPARE(drawer.ShadowColor, COLORREF(0x808080));
    }
};

// Runs the private slots with their _data rows. The moc include has to follow the class, since the
// generated code refers to its full declaration.
QTEST_MAIN(TestHtmlMarkup)
#include "tst_htmlmarkup.moc"
