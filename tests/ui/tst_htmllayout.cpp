// Hint markup layout against a text device with fixed metrics (FakeHtmlDevice: cell height h,
// advance h / 2, ascent h - h / 4; the body font is 13 pixels high, 6 wide): line records, run
// positions, alignment, wrapping, rules, styles, links, tables, images and animation frames.
#include "fakehtmldevice.h"
#include "ui/hb7io.h"
#include "ui/htmlresources.h"

#include <QtTest>

using namespace wdorn;
using wdorn::test::FakeHtmlDevice;
using wdorn::test::FakeHtmlResources;

namespace {

// Packs seven fields of a line record into one string so that a single QCOMPARE checks them
// together. "36 13 3 0 3 1 1" reads as width 36, ascent 13, descent 3, no percent, align 3, one
// space, justify set. For body text the second number is the whole 13-pixel cell height, not the
// 10 pixels above the baseline.
QString line(const _Struct_HtmlLine &l)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(l.Width).arg(l.Ascent).arg(l.Descent).arg(l.Percent).arg(l.Align).arg(l.Spaces).arg(l.Justify);
}

// An empty vector gives an empty string, so a missing list in a table record shows up as two
// neighbouring bars.
QString joined(const std::vector<int> &v)
{
    QStringList out;
    for (int i : v)
        out << QString::number(i);
    return out.join(u',');
}

// COLORREF keeps red in the low byte, so the digits read blue, green, red: RGB(255, 0, 0) prints
// as 0000ff, and the body colour 808000 is red 0, green 128, blue 128.
QString hex(COLORREF c)
{
    return QStringLiteral("%1").arg(c, 6, 16, QLatin1Char('0'));
}

// One device, one resource set and one drawer that live together for a test. The drawer is given
// the address of resources, so resources is declared first and is destroyed after the drawer. A
// copied Rig would still point at the resources of the Rig it came from.
struct Rig {
    FakeHtmlDevice dev;
    FakeHtmlResources resources;
    TvlHtmlDrawer drawer;
    Rig() { drawer.setResources(&resources); }
    // Fills the drawer's line, table and animation records that a later draw() relies on. A
    // maxWidth of 0 means no wrapping, and it is set on each call so that a width from an earlier
    // measure does not linger.
    QSize measure(const QString &text, int maxWidth = 0)
    {
        drawer.SetMaxWidth(maxWidth);
        return drawer.Measure(dev, text);
    }
    // Draws with the records of the last measure() and returns the device calls as text. It does
    // not measure again, so changing the markup or the maximum width needs a new measure() first.
    QStringList draw(int width)
    {
        // The device collects calls, so without this a second draw would return the first one's
        // calls as well.
        dev.clear();
        drawer.Draw(dev, QRect(0, 0, width, 1000));
        return dev.summary();
    }
};

} // namespace

class TestHtmlLayout : public QObject {
    Q_OBJECT
private slots:
    void drawing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("rectWidth");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("calls");

        QTest::newRow("one word") << "Hello" << 0 << 100 << QSize(31, 14) << QStringList{"T 0,0 Hello"};
        // Empty text measures 0 by 0, while markup that merely shows nothing, as in the next row,
        // measures 1 by 1.
        QTest::newRow("empty") << "" << 0 << 100 << QSize(0, 0) << QStringList{};
        QTest::newRow("nothing visible") << "<b></b>" << 0 << 100 << QSize(1, 1) << QStringList{};
        // The count after br multiplies the line step: b lands at 2 * 13 = 26, and the height is
        // 26 + 13 + 1 = 40.
        QTest::newRow("break twice") << "a<br=2>b" << 0 << 100 << QSize(7, 40) << QStringList{"T 0,0 a", "T 0,26 b"};
        // Without a space the slash becomes part of the tag name, which is then unknown. The tag
        // still splits the text into two runs, but both stay on one line.
        QTest::newRow("br slash is no break") << "a<br/>b" << 0 << 100 << QSize(13, 14)
                                              << QStringList{"T 0,0 a", "T 6,0 b"};
        QTest::newRow("br space slash breaks") << "a<BR />b" << 0 << 100 << QSize(7, 27)
                                               << QStringList{"T 0,0 a", "T 0,13 b"};
        QTest::newRow("only a break") << "<br>" << 0 << 100 << QSize(1, 14) << QStringList{};
        QTest::newRow("line feed") << "a\r\nb" << 0 << 100 << QSize(7, 27) << QStringList{"T 0,0 a", "T 0,13 b"};
        // The entity and the double sign both end up as an escaped sign. It closes the run it
        // stands in, which is why three runs are drawn: "a<" is 12 wide, "b<" starts at 12 and "c"
        // at 24.
        QTest::newRow("escaped lt") << "a&lt;b<<c" << 0 << 100 << QSize(31, 14)
                                    << QStringList{"T 0,0 a<", "T 12,0 b<", "T 24,0 c"};
        QTest::newRow("lt at the end") << "x<" << 0 << 100 << QSize(13, 14) << QStringList{"T 0,0 x<"};
        QTest::newRow("lt without gt") << "a<b" << 0 << 100 << QSize(19, 14) << QStringList{"T 0,0 a<", "T 12,0 b"};
        // Everything between the sign and the later closing sign is swallowed as one unknown tag,
        // so just the 1 and the 2 remain.
        QTest::newRow("lt before a later gt is a tag") << "1<2 and 3>2" << 0 << 100 << QSize(13, 14)
                                                       << QStringList{"T 0,0 1", "T 6,0 2"};
        QTest::newRow("empty tag leaves the gt") << "a<>b" << 0 << 100 << QSize(19, 14)
                                                 << QStringList{"T 0,0 a", "T 6,0 >b"};
        QTest::newRow("tab") << "<t>x" << 0 << 100 << QSize(39, 14) << QStringList{"T 32,0 x"};
        QTest::newRow("tab count 2") << "ab<t=2>x" << 0 << 100 << QSize(71, 14) << QStringList{"T 0,0 ab", "T 64,0 x"};
        // The tab character becomes the t tag before layout. From x = 12 a single tab lands on 64,
        // the same place as the count of 2 above, whereas a tab at the start of a line lands on
        // 32.
        QTest::newRow("tab count 1 read literally") << "ab\tx" << 0 << 100 << QSize(71, 14)
                                                    << QStringList{"T 0,0 ab", "T 64,0 x"};
        // Alignment uses the draw rect and not the measured width: ab is at (100 - 12) / 2 = 44
        // and abcd at 100 - 24 = 76.
        QTest::newRow("centre and right") << "<center>ab</center><br><right>abcd" << 0 << 100 << QSize(25, 27)
                                          << QStringList{"T 44,0 ab", "T 76,13 abcd"};
        // The large font has ascent 26 - 26 / 4 = 20 and the body font 13 - 13 / 4 = 10, so b
        // moves down by 10 to share the baseline.
        QTest::newRow("baseline of mixed sizes") << "<font size=26px>A</font>b" << 0 << 100 << QSize(20, 27)
                                                 << QStringList{"T 0,0 A", "T 13,10 b"};
        // Here the small run is centred in the 26-pixel line instead: (26 - 13) / 2 = 6.
        QTest::newRow("middle") << "<font size=26px>A</font><middle>b</middle>" << 0 << 100 << QSize(20, 27)
                                << QStringList{"T 0,0 A", "T 13,6 b"};
        QTest::newRow("top") << "<font size=26px>A</font><top>b" << 0 << 100 << QSize(20, 27)
                             << QStringList{"T 0,0 A", "T 13,0 b"};
        // The subscript starts at 7 and reaches below the 13-pixel line, yet the measured height
        // stays 14. The width 11 is 6 for the a, 4 for the smaller b, plus 1.
        QTest::newRow("sub goes below the line") << "a<sub>b</sub>" << 0 << 100 << QSize(11, 14)
                                                 << QStringList{"T 0,0 a", "T 6,7 b"};
        // Bold adds one pixel to each character, so two characters take 2 * 7 = 14 and the
        // overline runs from 0 to 14.
        QTest::newRow("bold overline") << "<font style=bo>ab</font>" << 0 << 100 << QSize(15, 14)
                                       << QStringList{"T 0,0 ab", "L 0,0-14,0 w2"};
        // A percentage is resolved against the draw rect: half of 100 gives a 50-pixel rule that
        // starts after the 12 pixels of text and ends at 62.
        QTest::newRow("rule in percent widens the block") << "ab<hr width=50%>" << 0 << 100 << QSize(21, 14)
                                                          << QStringList{"T 0,0 ab", "L 12,6-62,6 w1"};
        QTest::newRow("rule in pixels") << "<hr width=30 size=3 color=red>" << 0 << 100 << QSize(31, 12)
                                        << QStringList{"L 0,5-30,5 w3"};
        QTest::newRow("rule beside a wider line")
            << QString(33, u'x') + "<br><hr width=50%>" << 0 << 100 << QSize(199, 23)
            << QStringList{"T 0,0 " + QString(33, u'x'), "L 0,17-50,17 w1"};
        // The lines are 13, 9, 13, 13, 13 and 9 high, 70 in all, so the measured height is 71. The
        // bold heading of 4 * 7 = 28 is centred in 44 at 8, and the rules sit 4 below the tops of
        // their lines, at 13 + 4 and 61 + 4.
        QTest::newRow("account-set hint")
            << "<center><h4>帐套信息</h4><br><hr color=red></center><br>帐套名称：<a>A1</a><br><br>"
               "帐套说明：<a>M</a><br><center><hr color=red></center>"
            << 0 << 44 << QSize(45, 71)
            << QStringList{"T 8,0 帐套信息", "L 0,17-44,17 w1", "T 0,22 帐套名称：", "T 30,22 A1",
                           "T 0,48 帐套说明：", "T 30,48 M", "L 0,65-44,65 w1"};
        QTest::newRow("no wrap without max width") << "aaa bbb ccc" << 0 << 40 << QSize(67, 14)
                                                   << QStringList{"T 0,0 aaa bbb ccc"};
        // Two words need 7 * 6 = 42 pixels, more than the 40 allowed, so the line breaks at the
        // space and the space is not drawn.
        QTest::newRow("wrap at spaces") << "aaa bbb ccc" << 40 << 40 << QSize(19, 40)
                                        << QStringList{"T 0,0 aaa", "T 0,13 bbb", "T 0,26 ccc"};
        // A word with no break point is cut by characters: 20 / 6 leaves room for 3, which gives
        // pieces of 3, 3 and 2.
        QTest::newRow("long word split") << "abcdefgh" << 20 << 20 << QSize(19, 40)
                                         << QStringList{"T 0,0 abc", "T 0,13 def", "T 0,26 gh"};
        // "ab-cdef" is 42 wide and does not fit, so it breaks after the hyphen; "cdef gh" is also
        // 42 and breaks at the space.
        QTest::newRow("hyphen stays with the head") << "ab-cdef gh" << 40 << 40 << QSize(25, 40)
                                                    << QStringList{"T 0,0 ab-", "T 0,13 cdef", "T 0,26 gh"};
        // The cap applies to the measured size, 200 + 1. The rule itself is still drawn at its
        // full 300 pixels.
        QTest::newRow("width capped at max width") << "<hr width=300>" << 200 << 200 << QSize(201, 10)
                                                   << QStringList{"L 0,4-300,4 w1"};
        // Trailing spaces count in the measured width, 4 * 6 + 1 = 25, although they are left out
        // of the text call.
        QTest::newRow("trailing spaces not drawn") << "ab  " << 0 << 100 << QSize(25, 14) << QStringList{"T 0,0 ab"};
        // The cell's line holds just a space and makes no call, but it still has a line record. If
        // Draw skipped that record, the centred text after the table would take its position from
        // the wrong one and miss x = 44.
        QTest::newRow("a line of spaces keeps the records in step")
            << "<table><tr><td>&nbsp;</td></tr></table><center>ab</center>" << 0 << 100 << QSize(15, 35)
            << QStringList{"T 44,21 ab"};
        QTest::newRow("table between paragraphs") << "ab<table><tr><td>c</td></tr></table>de" << 0 << 14
                                                  << QSize(15, 48)
                                                  << QStringList{"T 0,0 ab", "T 4,17 c", "T 0,34 de"};
        // The table needs 2 + 16 + 3 + 22 + 2 = 45 pixels, where each column is its text plus 4.
        // The 55 left over are shared as 27 and 28, which makes the columns 43 and 50 wide.
        // Centred text then starts at 2 + (43 - 12) / 2 = 17 and 48 + (50 - 18) / 2 = 64.
        QTest::newRow("two cells stretched") << "<table><tr><td>ab</td><td>abc</td></tr></table>" << 0 << 100
                                             << QSize(46, 22) << QStringList{"T 17,4 ab", "T 64,4 abc"};
        QTest::newRow("two cells at their size") << "<table><tr><td>ab</td><td>abc</td></tr></table>" << 0 << 45
                                                 << QSize(46, 22) << QStringList{"T 4,4 ab", "T 23,4 abc"};
        // With a border the outer gap grows to 3 and the cell by 2 each way: 12 + 4 + 2 = 18, and
        // 3 + 18 + 3 = 24. The text starts at 3 + 1 + 2 = 6.
        QTest::newRow("raised table, sunken cell") << "<table border=1><tr><td>ab</td></tr></table>" << 0 << 24
                                                   << QSize(25, 26)
                                                   << QStringList{"B 0,0,24,25 s1 w1 LTRB", "B 3,3,18,19 s1 w1 LTRB",
                                                                  "T 6,6 ab"};
        // A dashed border is reduced to width 1 whatever the attribute asks for, and the geometry
        // follows the reduced width.
        QTest::newRow("dashed border drawn thin")
            << "<table border=3 borderstyle=dashed><tr><td>a</td></tr></table>" << 0 << 18 << QSize(19, 26)
            << QStringList{"B 0,0,18,25 s2 w1 LTRB", "B 3,3,12,19 s2 w1 LTRB", "T 6,6 a"};
        // The cell is 20 + 4 = 24 wide and the table 28, so centring in 100 puts it at 36. A fixed
        // column is not stretched to the rect, unlike the plain columns above.
        QTest::newRow("fixed table centred and filled")
            << "<table align=center bgcolor=yellow><tr><td width=20>a</td></tr></table>" << 0 << 100 << QSize(29, 22)
            << QStringList{"F 0 36,0,28,21", "F 0 38,2,24,17", "T 47,4 a"};
        // Shared edges are drawn once. The table draws the outer frame, and each cell draws just
        // its right and bottom sides where another cell follows, so the last cell has no sides at
        // all.
        QTest::newRow("collapsed borders")
            << "<table border=1 style=\"border-collapse: collapse\"><tr><td>a</td><td>b</td></tr>"
               "<tr><td>c</td><td>d</td></tr></table>"
            << 0 << 33 << QSize(34, 48)
            << QStringList{"B 0,0,33,47 s1 w1 LTRB", "B 3,3,12,19 s1 w1 RB", "T 6,6 a", "B 18,3,12,19 s1 w1 B",
                           "T 21,6 b", "B 3,25,12,19 s1 w1 R", "T 6,28 c", "B 18,25,12,19 s1 w1 ", "T 21,28 d"};
        // The row colour is painted cell by cell, at x = 2 and x = 15, so the gap between the
        // cells keeps what was there before.
        QTest::newRow("row colour fills its cells") << "<table><tr bgcolor=red><td>a</td><td>b</td></tr></table>"
                                                    << 0 << 27 << QSize(28, 22)
                                                    << QStringList{"F 0 2,2,10,17", "T 4,4 a", "F 0 15,2,10,17",
                                                                   "T 17,4 b"};
        QTest::newRow("tiled table background") << "<table background=idres:1><tr><td>a</td></tr></table>" << 0 << 14
                                                << QSize(15, 22) << QStringList{"I tile 0,0,14,21", "T 4,4 a"};
        // Bitmap 1 is 40 by 20 in the fake resources, so half of it is 20 by 10 and the text
        // follows at x = 20.
        QTest::newRow("bitmap at half size") << "<bmp idres=1 width=50% height=50%>x" << 0 << 100 << QSize(27, 14)
                                             << QStringList{"I bitmap 0,0,20,10", "T 20,0 x"};
        // Width and height scale separately: a missing height stays at 100%, so the aspect ratio
        // is not kept.
        QTest::newRow("bitmap width only") << "<bmp idres=1 width=50%>" << 0 << 100 << QSize(21, 21)
                                           << QStringList{"I bitmap 0,0,20,20"};
        // The shadow takes 4 more pixels in the line: the image is still 20 wide at 0, but the
        // text moves from 20 to 24.
        QTest::newRow("bitmap with shadow") << "<bmp idres=1 width=50% height=50% style=s>x" << 0 << 100
                                            << QSize(31, 14) << QStringList{"I bitmap 0,0,20,10", "T 24,0 x"};
        QTest::newRow("icon at system size") << "<icon idres=3>" << 0 << 100 << QSize(33, 33)
                                             << QStringList{"I icon 0,0,32,32"};
        QTest::newRow("icon half wide") << "<icon idres=3 width=50%>" << 0 << 100 << QSize(17, 33)
                                        << QStringList{"I icon 0,0,16,32"};
        QTest::newRow("strip cell") << "<ilst idres=2 index=3>" << 0 << 100 << QSize(17, 17)
                                    << QStringList{"I cell 0,0,16,16 #3"};
        // The strip has four cells, 0 to 3. An index past them takes no room, so x starts at 0.
        QTest::newRow("strip index past the end") << "<ilst idres=2 index=4>x" << 0 << 100 << QSize(7, 14)
                                                  << QStringList{"T 0,0 x"};
        QTest::newRow("strip with cell size") << "<ilst idres=2 cx=32 cy=16 index=1>" << 0 << 100 << QSize(33, 17)
                                              << QStringList{"I cell 0,0,32,16 #1"};
        QTest::newRow("resource string") << "<string idres=7>" << 0 << 100 << QSize(19, 14)
                                         << QStringList{"T 0,0 STR"};
        // Content named by a library yields nothing, and the size falls back to the 1 by 1 of
        // markup with nothing to show.
        QTest::newRow("library string draws nothing") << "<string iddll=7 srcdll=x.dll>" << 0 << 100 << QSize(1, 1)
                                                      << QStringList{};
        QTest::newRow("library bitmap draws nothing") << "<bmp iddll=1 srcdll=x.dll>" << 0 << 100 << QSize(1, 1)
                                                      << QStringList{};
        QTest::newRow("missing bitmap") << "<bmp idres=9>" << 0 << 100 << QSize(1, 1) << QStringList{};
    }
    // QTEST looks up the expected value in the column of the given name. The size is checked first
    // because measure() has to run before draw() in any case.
    void drawing()
    {
        QFETCH(QString, text);
        QFETCH(int, maxWidth);
        QFETCH(int, rectWidth);
        Rig rig;
        QTEST(rig.measure(text, maxWidth), "size");
        QTEST(rig.draw(rectWidth), "calls");
    }

    // Follows one hint through the records, the positions and the colours. The text lines are 5
    // bold characters of 7 and 15 characters of 6, giving 35 and 90; the height is 13 + 9 + 13 + 1
    // = 36.
    void statusBarHint()
    {
        Rig rig;
        const QString hint = QStringLiteral("<center><h4>当前操作员</h4></center><br><hr color=red><br>"
                                            "双击该状态区可以“更换操作员”");
        QCOMPARE(rig.measure(hint), QSize(92, 36));
        // Guards the indexing below, which would read past the vector if the layout produced fewer
        // lines.
        QVERIFY(rig.drawer.Lines.size() >= 3);
        QCOMPARE(line(rig.drawer.Lines[0]), QStringLiteral("35 13 3 0 1 0 0"));
        // A percentage rule is recorded with width 1 and percent 100. Its real length is settled
        // when drawing, where it fills the 91-pixel rect.
        QCOMPARE(line(rig.drawer.Lines[1]), QStringLiteral("1 9 0 100 0 0 0"));
        QCOMPARE(line(rig.drawer.Lines[2]), QStringLiteral("90 13 3 0 0 0 0"));
        QCOMPARE(rig.draw(91), (QStringList{"T 28,0 当前操作员", "L 0,17-91,17 w1", "T 0,22 双击该状态区可以“更换操作员”"}));
        QCOMPARE(rig.dev.calls[0].color, RGB(0xff, 0x99, 0x00));
        QCOMPARE(rig.dev.calls[0].font.weight, 700);
        QCOMPARE(rig.dev.calls[1].color, RGB(255, 0, 0));
        QCOMPARE(rig.dev.calls[2].color, COLORREF(0x808000));
    }

    // "aaa bb" is 36 wide and "cc dd" 30; adding the next word would pass 40. Those two lines
    // carry the justify mark and are stretched to 40, while the last line of the paragraph keeps
    // its natural 6.
    void justification()
    {
        Rig rig;
        QCOMPARE(rig.measure(QStringLiteral("<justify>aaa bb cc dd e</justify>"), 40), QSize(37, 40));
        QCOMPARE(line(rig.drawer.Lines[0]), QStringLiteral("36 13 3 0 3 1 1"));
        QCOMPARE(line(rig.drawer.Lines[1]), QStringLiteral("30 13 3 0 3 1 1"));
        QCOMPARE(line(rig.drawer.Lines[2]), QStringLiteral("6 13 3 0 3 0 0"));
        rig.draw(40);
        QStringList widths;
        for (const auto &c : rig.dev.calls)
            widths << QStringLiteral("%1:%2").arg(c.text).arg(c.rect.width());
        QCOMPARE(widths, (QStringList{"aaa bb:40", "cc dd:40", "e:6"}));
    }

    // Capitalising lowers the rest of a word as well as raising its first letter. It works run by
    // run, so the b tag in the middle of a word starts a new capital: "Hel" and "Lo".
    void capitalise()
    {
        Rig rig;
        // The new rule is appended to the built-in text so that the sheet keeps the built-in rules
        // beside it.
        rig.drawer.styleSheet().ParseStyleSheet(HtmlStyleSheet::builtInText()
                                                + QStringLiteral(".cap {text-transform:capitalize}"));
        rig.measure(QStringLiteral("<span class=cap>hello WORLD<br>hel<b>lo</b></span>"));
        rig.draw(100);
        QCOMPARE(rig.dev.texts(), (QStringList{"0,0 Hello World", "0,13 Hel", "18,13 Lo"}));
    }

    // These rows cover the style stack: which closing tags take effect, how nested weights combine
    // and where values revert.
    void styles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");   // text:weight:italic underline:colour[:background]
        // A closing tag takes effect when it matches the innermost open one. The b is still
        // covered by i when its closing tag comes, so that tag is ignored and bold lasts to the
        // end; the closing i does match and ends the italics.
        QTest::newRow("unbalanced closing tag") << "<b>a<i>b</b>c</i>d"
                                                << QStringList{"a:800:00:808000", "b:800:10:808000", "c:800:10:808000",
                                                               "d:800:00:808000"};
        // Bold alone gives 800 and the heading 700, but bold inside the heading gives 900. Closing
        // the heading returns to the plain weight of 400.
        QTest::newRow("bold heading") << "<h4><b>x</b></h4>y" << QStringList{"x:900:00:0099ff", "y:400:00:808000"};
        QTest::newRow("letters clear bold") << "<b><font style=-b>x</font></b>" << QStringList{"x:400:00:808000"};
        QTest::newRow("letter b is 700") << "<font style=b>x" << QStringList{"x:700:00:808000"};
        // Letters are applied from left to right with the sign before them: b sets 700, -i removes
        // the outer italics and +u underlines.
        QTest::newRow("letters in order") << "<i><font style=b-i+u>x" << QStringList{"x:700:01:808000"};
        QTest::newRow("italic toggles") << "<i><i>x</i></i>" << QStringList{"x:400:00:808000"};
        // Tags are matched by the style they stand for, so em can close i.
        QTest::newRow("em closes i") << "<i>a</em>b" << QStringList{"a:400:10:808000", "b:400:00:808000"};
        QTest::newRow("other closing ignored") << "<u>a</s>b" << QStringList{"a:400:01:808000", "b:400:01:808000"};
        QTest::newRow("font colour") << "<FONT COLOR=Red>x" << QStringList{"x:400:00:0000ff"};
        QTest::newRow("class rule") << "<span class=cpp-comment>x</span>y"
                                    << QStringList{"x:400:10:008000", "y:400:00:808000"};
        QTest::newRow("link colour") << "<a href=X>x</a>y" << QStringList{"x:400:00:ff0000", "y:400:00:808000"};
        QTest::newRow("opaque background") << "<font bkgnd=yellow>x</font><font bkgnd=TRANSPARENT>y"
                                           << QStringList{"x:400:00:808000:00ffff", "y:400:00:808000"};
        QTest::newRow("code") << "<code>x" << QStringList{"x:400:00:000099"};
    }
    void styles()
    {
        QFETCH(QString, text);
        Rig rig;
        rig.measure(text);
        rig.draw(100);
        QStringList got;
        for (const auto &c : rig.dev.calls) {
            QString s = QStringLiteral("%1:%2:%3%4:%5")
                            .arg(c.text).arg(c.font.weight).arg(int(c.font.italic)).arg(int(c.font.underline))
                            .arg(hex(c.color));
            // The background is added just for opaque text, mode 2, so an unexpected opaque
            // background makes the row fail.
            if (c.bkMode == 2)
                s += u':' + hex(c.color2);
            got << s;
        }
        QTEST(got, "runs");
    }

    // Heights are in pixels and faces come back in lower case. The pre row is the built-in 9pt, 9
    // * 96 / 72 = 12.
    void fontSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("face");
        QTest::newRow("body") << "x" << 13 << "verdana";
        QTest::newRow("html size 5") << "<font size=5>x" << 18 << "verdana";
        QTest::newRow("big") << "<big>x" << 16 << "verdana";
        QTest::newRow("h1") << "<h1>x" << 18 << "verdana";
        QTest::newRow("pre") << "<pre>x" << 12 << "courier";
        QTest::newRow("face") << "<font face=Tahoma>x" << 13 << "tahoma";
    }
    void fontSizes()
    {
        QFETCH(QString, text);
        Rig rig;
        rig.measure(text);
        rig.draw(100);
        // Checked before calls[0] is read, since the index would be invalid if nothing had been
        // drawn.
        QCOMPARE(rig.dev.calls.size(), 1);
        QTEST(rig.dev.calls[0].font.height, "height");
        QTEST(rig.dev.calls[0].font.face, "face");
    }

    // Items read as left, top, right, bottom, kind, number and target. Kind 1 comes from href and
    // 2 from msg or a bare tag. Targets are lower-cased together with the tag.
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("two links on a line") << "<a href=One>ab</a> <a msg=two>cd</a>" << 0
                                             << QStringList{"0,0,12,13 1 #0 one", "18,0,30,13 2 #1 two"};
        // A link broken over two lines gives one rectangle per line, both with number 0, so the
        // parts can be treated as one link.
        QTest::newRow("wrapped link keeps its number") << "<a href=x>aaa bbb</a>" << 30
                                                       << QStringList{"0,0,18,13 1 #0 x", "0,13,18,26 1 #0 x"};
        QTest::newRow("bare link") << "<a>x</a>" << 0 << QStringList{"0,0,6,13 2 #0 "};
        QTest::newRow("image link") << "<a href=i><bmp idres=1></a>" << 0 << QStringList{"0,0,40,20 1 #0 i"};
        QTest::newRow("later attribute wins") << "<a href=a msg=b>x</a>" << 0 << QStringList{"0,0,6,13 2 #0 b"};
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(int, maxWidth);
        Rig rig;
        rig.measure(text, maxWidth);
        // The second pass would list twice as many links if Draw appended to the old list instead
        // of starting over.
        for (int pass = 0; pass < 2; ++pass) {   // every draw rebuilds the list
            rig.draw(maxWidth ? maxWidth : 100);
            QStringList got;
            for (const auto &l : rig.drawer.Links)
                got << QStringLiteral("%1,%2,%3,%4 %5 #%6 %7")
                           .arg(l.Left).arg(l.Top).arg(l.Right).arg(l.Bottom).arg(l.Kind).arg(l.Number).arg(l.Target);
            QTEST(got, "links");
        }
    }

    void linkHitTest()
    {
        // The link rectangles come from drawing, so draw() has to run before LinkAt can find
        // anything.
        Rig rig;
        rig.measure(QStringLiteral("<a href=one>ab</a> <a msg=two>cd</a>"));
        rig.draw(100);
        QCOMPARE(rig.drawer.LinkAt(QPoint(20, 5)), 1);
        QCOMPARE(rig.drawer.LinkAt(QPoint(0, 0)), 0);
        QCOMPARE(rig.drawer.LinkAt(QPoint(12, 5)), -1);
        QCOMPARE(rig.drawer.LinkAt(QPoint(20, 13)), -1);
    }

    // A slot covered by a neighbour's span is recorded as -1x-1 and keeps its place in the row, so
    // column indexes stay equal across rows. A slot with no cell reads 0x0.
    void tableRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("record");   // widths|fixed|heights|spans per row
        // The spanning cell needs 61 + 4 = 65, shared by two columns as 32 and 33. Both count as
        // fixed because the width was given.
        QTest::newRow("odd pixel to the last spanned column")
            << "<table><tr><td colspan=2 width=61>x</td></tr><tr><td>a</td><td>b</td></tr></table>"
            << "32,33|1,1|17,17|2x1 -1x-1;1x1 1x1";
        // Heights give the odd pixel to the first row instead: 60 + 4 = 64 becomes 22, 21 and 21.
        QTest::newRow("odd pixel to the first spanned row")
            << "<table><tr><td rowspan=3 height=60>a</td><td>b</td></tr><tr><td>c</td></tr>"
               "<tr><td>d</td></tr></table>"
            << "10,10|0,0|22,21,21|1x3 1x1;-1x-1 1x1;-1x-1 1x1";
        // The 2 by 2 cell covers the first two slots of both rows, so b and c both land in the
        // third column. Its width of 10 is split 5 and 5.
        QTest::newRow("block span leaves its slots free")
            << "<table><tr><td colspan=2 rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
            << "5,5,10|0,0,0|17,17|2x2 -1x-1 1x1;-1x-1 -1x-1 1x1";
        QTest::newRow("percent width is no width") << "<table><tr><td width=50%>a</td></tr></table>" << "10|0|17|1x1";
        QTest::newRow("spans cut at the table") << "<table><tr><td rowspan=9>a</td></tr></table>" << "10|0|17|1x1";
        QTest::newRow("row without cells") << "<table><tr></tr><tr><td>a</td></tr></table>" << "10|0|0,17|0x0;1x1";
        // The inner table needs 14 by 21, and the cell around it adds 4 each way, which gives 18
        // and 25.
        QTest::newRow("nested table inside a cell")
            << "<table><tr><td><table><tr><td>a</td></tr></table></td></tr></table>" << "18|0|25|1x1";
    }
    void tableRecords()
    {
        QFETCH(QString, text);
        Rig rig;
        rig.measure(text);
        QVERIFY(!rig.drawer.Tables.empty());
        // The outermost table comes first in Tables, so index 0 is the outer one even in the
        // nested row.
        const _Struct_Table &t = rig.drawer.Tables[0];
        QStringList rows;
        for (const auto &row : t.Rows) {
            QStringList cells;
            for (const auto &c : row)
                cells << QStringLiteral("%1x%2").arg(c.ColSpan).arg(c.RowSpan);
            rows << cells.join(u' ');
        }
        const QString got = joined(t.ColWidths) + u'|' + joined(t.ColFixed) + u'|' + joined(t.RowHeights) + u'|'
            + rows.join(u';');
        QTEST(got, "record");
    }

    // Each level opens one table, so the number of records equals the depth reached. Levels past
    // MaxTableDepth get no record, and measuring and drawing still have to finish.
    void nestedTablesAreCapped()
    {
        Rig rig;
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("<table><tr><td>");
        text += u'x';
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("</td></tr></table>");
        const QSize size = rig.measure(text);
        QCOMPARE(int(rig.drawer.Tables.size()), TvlHtmlDrawer::MaxTableDepth);
        QVERIFY(size.width() > 0);
        rig.draw(size.width());
    }

    // With speed 3 every third AnimateStep moves to the next cell and returns true. Starting at 1,
    // the steps give 2, 3, 0 and 1, as the strip has four cells.
    void animation()
    {
        Rig rig;
        rig.measure(QStringLiteral("<ilst idres=2 speed=3 index=1>"));
        QCOMPARE(int(rig.drawer.Animations.size()), 1);
        QList<bool> changed;
        QStringList frames;
        for (int i = 0; i < 12; ++i) {
            changed << rig.drawer.AnimateStep();
            frames << rig.draw(100);
        }
        QCOMPARE(changed, (QList<bool>{false, false, true, false, false, true, false, false, true, false, false, true}));
        QCOMPARE(frames.mid(0, 3), (QStringList{"I cell 0,0,16,16 #1", "I cell 0,0,16,16 #1", "I cell 0,0,16,16 #2"}));
        // frames[8] is the ninth step, the third change after cell 1.
        QCOMPARE(frames[8], QStringLiteral("I cell 0,0,16,16 #0"));   // wrapped after the last cell
        rig.measure(QStringLiteral("<ilst idres=2 speed=3 index=1>"));
        QCOMPARE(rig.draw(100), QStringList{"I cell 0,0,16,16 #1"});   // a new Measure restarts it
        // Without a speed the strip is a plain image: no animation is recorded and AnimateStep has
        // nothing to report.
        Rig still;
        still.measure(QStringLiteral("<ilst idres=2 index=1>"));
        QVERIFY(still.drawer.Animations.empty());
        QVERIFY(!still.drawer.AnimateStep());
    }

    // Uses an image by registry id. The 16-pixel icon makes a column of 16 + 4 = 20 and "Hello"
    // one of 30 + 4 = 34. The text is 13 high in a row of 20, so it is centred at 2 + 2 + (20 - 13
    // - 4 + 3) / 2 = 5 or so near the middle.
    void timedHintWithIcon()
    {
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        const int id = HtmlImageRegistry::add(icon);
        Rig rig;
        // The id is written in hexadecimal because the handle attribute is read with its 0x
        // prefix.
        const QString text = QStringLiteral("<table><tr><td><icon handle=0x%1></td><td>%2</td></tr></table>")
                                 .arg(id, 0, 16).arg(QStringLiteral("Hello"));
        QCOMPARE(rig.measure(text), QSize(2 + 1 + (20 + 2) + (34 + 2) + 1, 2 + (20 + 2) + 1));
        QCOMPARE(rig.draw(61), (QStringList{"I icon 4,4,16,16", "T 27,5 Hello"}));
        HtmlImageRegistry::remove(id);
        // With the image gone its column shrinks from 20 to the 4 pixels of padding, while the
        // text column keeps its 34.
        QCOMPARE(rig.measure(text).width(), 2 + 1 + (4 + 2) + (34 + 2) + 1);   // a released id draws nothing
    }

    // Drawing wraps the text again but takes positions from the records of the last measure. The
    // steps below make the two disagree on purpose, through width, device and cleared records, and
    // Draw must still come to an end without indexing past them.
    void drawingNeverReadsPastItsRecords()
    {
        const QString text = QStringLiteral(
            "<center>aaa bbb ccc</center><br><hr width=50%>"
            "<table border=1><tr><td colspan=2>a b c d</td></tr><tr><td rowspan=2>x</td><td>y<br>z</td></tr>"
            "<tr><td><table><tr><td>n</td></tr></table></td></tr></table><ilst idres=2 speed=1>tail text");
        Rig rig;
        const QSize size = rig.measure(text);
        const QStringList first = rig.draw(size.width());
        QCOMPARE(rig.draw(size.width()), first);   // two draws after one measure agree

        rig.drawer.SetMaxWidth(12);                // more lines now than the records hold
        rig.draw(12);
        FakeHtmlDevice other(250);                 // another device's metrics
        // Called directly, since draw() is tied to the Rig's own device.
        rig.drawer.Draw(other, QRect(0, 0, 30, 100));
        rig.drawer.Lines.clear();
        rig.drawer.Tables.clear();
        rig.drawer.Animations.clear();
        rig.draw(size.width());
        // Even with the records cleared, the text is still drawn instead of being dropped.
        QVERIFY(!rig.dev.calls.isEmpty());
    }
};

// Supplies main() with an application object and runs the private slots, pairing each test with
// its _data slot. The moc include below is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_MAIN(TestHtmlLayout)
#include "tst_htmllayout.moc"
