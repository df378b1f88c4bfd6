// The hint markup renderer on a real QPainter: font cell heights, fills, rules, opaque text and
// glyphs in place; images from files below the program folder and from the image registry.
#include "common/testenv.h"
#include "ui/hb7io.h"
#include "ui/htmlresources.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QtTest>

using namespace wdorn;

namespace {

// Tests compare pixels with pure white, so the canvas starts filled; a new QImage holds undefined
// pixels. The default 200 by 80 bounds the coordinates that tests may read.
QImage canvas(int w = 200, int h = 80)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

QImage render(TvlHtmlDrawer &drawer, const QString &text, QSize *size = nullptr)
{
    QImage img = canvas();
    // Measure comes first because its result is the rectangle handed to Draw. It is also returned
    // through size, so callers can derive their pixel positions from it.
    const QSize s = drawer.Measure(text);
    QPainter p(&img);
    drawer.Draw(p, QRect(QPoint(0, 0), s));
    // The painter has to let go of the image before the image is returned.
    p.end();
    if (size)
        *size = s;
    return img;
}

// Pixels inside r that are not white.
int inked(const QImage &img, const QRect &r)
{
    int n = 0;
    // QRect::bottom() is top plus height minus 1, hence the inclusive loops. r must lie within the
    // image.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

} // namespace

// QtTest runs each slot that has a _data partner once for every row the partner adds.
class TestHtmlPainter : public QObject {
    Q_OBJECT
private:
    test::TestHome m_home;

private slots:
    void fontCellHeights_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("height");
        for (const QString &face : {QStringLiteral("verdana"), QStringLiteral("courier"), QStringLiteral("宋体")})
            for (int h : {8, 13, 16, 24, 36})
                QTest::addRow("%s %d", qPrintable(face), h) << face << h;
    }
    void fontCellHeights()
    {
        QFETCH(QString, face);
        QFETCH(int, height);
        HtmlFontDesc desc;
        desc.face = face;
        desc.height = height;
        const QFontMetrics fm(htmlFont(desc));
        // The wanted height is the whole cell, ascent plus descent, not the em size. One pixel of
        // deviation is accepted, so height 13 passes with a sum of 12, 13 or 14.
        QVERIFY2(std::abs(fm.ascent() + fm.descent() - height) <= 1,
                 qPrintable(QStringLiteral("%1 + %2").arg(fm.ascent()).arg(fm.descent())));
    }

    void faces_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("family");
        QTest::newRow("verdana") << "verdana" << "DejaVu Sans";
        QTest::newRow("Tahoma") << "Tahoma" << "DejaVu Sans";
        QTest::newRow("arial") << "arial" << "DejaVu Sans";
        QTest::newRow("courier") << "courier" << "DejaVu Sans Mono";
        QTest::newRow("songti") << "宋体" << "WenQuanYi Micro Hei";
        // A face without a substitute keeps its own name.
        QTest::newRow("other") << "DejaVu Serif" << "DejaVu Serif";
    }
    void faces()
    {
        QFETCH(QString, face);
        QTEST(htmlFontFamily(face), "family");
    }

    void tableFillAndRule()
    {
        TvlHtmlDrawer drawer;
        QSize size;
        const QImage img = render(drawer, QStringLiteral("<table bgcolor=#ff0000><tr><td>&nbsp;</td></tr></table>"
                                                         "<hr width=50 size=2 color=blue>"),
                                  &size);
        // A measured size is one pixel larger than its content, so the table's height is what
        // remains after that pixel and the rule's line are taken off.
        const int tableHeight = size.height() - 1 - 10;   // the rule's line is 2 + 8 high
        QCOMPARE(img.pixel(1, 1), qRgb(255, 0, 0));
        // Because of the extra pixel, width - 2 is the last column of the content and tableHeight
        // - 1 the last row of the table.
        QCOMPARE(img.pixel(size.width() - 2, tableHeight - 1), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(size.width() + 1, 1), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(1, tableHeight + 1), qRgb(255, 255, 255));
        // Column 10 is counted over all ten rows of the rule's line, so exactly two must be blue,
        // wherever in the line the rule sits.
        int blue = 0;
        for (int y = tableHeight; y < tableHeight + 10; ++y)
            blue += img.pixel(10, y) == qRgb(0, 0, 255);
        QCOMPARE(blue, 2);
        // A rule 50 pixels wide that covers column 10 ends at column 59 at the latest, so column
        // 60 must be white.
        QCOMPARE(img.pixel(60, tableHeight + 5), qRgb(255, 255, 255));
    }

    void opaqueAndColouredText()
    {
        TvlHtmlDrawer drawer;
        QSize size;
        const QImage img = render(drawer, QStringLiteral("<font bkgnd=yellow color=#0000ff>HH</font>"), &size);
        // The box leaves out the extra pixel of the measured size. A width of 20 gives columns 0
        // to 18.
        const QRect box(0, 0, size.width() - 1, size.height() - 1);
        QCOMPARE(img.pixel(box.topLeft()), qRgb(255, 255, 0));
        QCOMPARE(img.pixel(box.right() - 1, box.bottom() - 1), qRgb(255, 255, 0));
        QCOMPARE(img.pixel(box.right() + 2, 2), qRgb(255, 255, 255));
        int blueish = 0;
        // Smoothed glyph edges mix blue with the yellow ground, so thresholds are used instead of
        // an exact colour. Plain yellow has red 255 and blue 0 and is not counted.
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                blueish += qBlue(img.pixel(x, y)) > 150 && qRed(img.pixel(x, y)) < 100;
        QVERIFY(blueish > 10);
        // The rectangle runs from one row below the box to row 79, the last of the canvas.
        QCOMPARE(inked(img, QRect(0, box.height() + 1, 200, 79 - box.height())), 0);
    }

    void glyphsStayInTheirLines()
    {
        TvlHtmlDrawer drawer;
        QSize size;
        const QImage img = render(drawer, QStringLiteral("当前<b>操作员</b><br><br>tail"), &size);
        // Line heights come from the body font (13 pixels): the second line is empty.
        QCOMPARE(size.height(), 3 * 13 + 1);
        QVERIFY(inked(img, QRect(0, 0, size.width(), 13)) > 20);
        // The empty line covers rows 13 to 25. Only rows 14 to 24 are checked, which leaves one
        // row at each edge for glyphs that reach slightly over.
        QCOMPARE(inked(img, QRect(0, 14, 200, 11)), 0);
        QVERIFY(inked(img, QRect(0, 26, size.width(), 13)) > 10);
    }

    void sameSizeOnEveryDevice()
    {
        TvlHtmlDrawer a;
        const QString text = QStringLiteral("<h1>Title</h1><br><font size=10pt>body text</font>");
        const QSize measured = a.Measure(text);
        QImage other(10, 10, QImage::Format_ARGB32);
        // 5000 dots per metre are 127 dpi. If the device's resolution counted, 10pt would grow
        // from about 13 to about 18 pixels and the sizes would differ.
        other.setDotsPerMeterY(5000);   // another resolution: lengths keep 96 dpi
        QPainter p(&other);
        HtmlPainterDevice dev(p, a.GdiDraw());
        QCOMPARE(a.Measure(dev, text), measured);
    }

    void filesBelowTheProgramFolder()
    {
        QImage pic(6, 4, QImage::Format_RGB32);
        pic.fill(Qt::green);
        QDir().mkpath(m_home.path(QStringLiteral("Img")));
        // The mixed case is deliberate: the lookups below use lower-case names and must still find
        // this file on a case-sensitive file system.
        const QString file = m_home.path(QStringLiteral("Img/Pic.PNG"));
        QVERIFY(pic.save(file, "PNG"));
        // canonicalFilePath() gives an empty string for a missing file, so it is taken after the
        // save.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("img/pic.png")), canonical);
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("img\\pic.png")), canonical);
        QCOMPARE(HtmlResources::resolveFile(canonical.toLower()), canonical);   // markup lower-cases paths
        // A path with ".." is refused even though this one would lead back to the existing
        // picture.
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("img/../img/pic.png")), QString());
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("/etc/passwd")), QString());
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("img/none.png")), QString());
        // The link's name lies below the program folder but its target does not, so comparing the
        // name alone would not be enough.
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), m_home.path(QStringLiteral("Img/out.png"))));
        QCOMPARE(HtmlResources::resolveFile(QStringLiteral("img/out.png")), QString());

        TvlHtmlDrawer drawer;
        QCOMPARE(drawer.Measure(QStringLiteral("<bmp file=IMG/PIC.PNG>")), QSize(7, 5));
        // A refused file takes no space, which leaves only the extra pixel in each direction.
        QCOMPARE(drawer.Measure(QStringLiteral("<bmp file=/etc/passwd>")), QSize(1, 1));
    }

    // Markup is untrusted: absurd numbers and broken structure end in bounded work on a real painter.
    void hostileMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("many breaks") << "<br=99999999>x<t=99999999>y";
        QTest::newRow("huge colspan") << "<table><tr><td colspan=99999999 rowspan=99999999>x</td></tr></table>";
        QTest::newRow("huge cell") << "<table bgeffect=noise><tr><td width=2000000000 height=2000000000>x</td></tr></table>";
        QTest::newRow("huge font") << "<font size=99999999px>x</font><big><big><big><big>y";
        QTest::newRow("huge rule") << "<hr width=2000000000 size=2000000000>";
        // hostileMarkup() puts the id of a registered image in place of both %1 marks.
        QTest::newRow("huge image") << "<bmp handle=%1 width=99999999 height=99999999><ilst handle=%1 cx=1 speed=1>";
        // Each of the 200 letters becomes an opening sequence, giving 200 nested tables that are
        // never closed.
        QTest::newRow("unterminated tables") << QString(200, u'x').replace(u'x', QStringLiteral("<table><tr><td>"));
        QTest::newRow("stray ends") << "</table></td></tr><td></tr>x</table>";
        QTest::newRow("open styles") << QStringLiteral("<b><i><font color=red>").repeated(500) + u'x';
        QTest::newRow("broken tags") << "<<<a href='x>y</a <bmp <<table <";
    }
    void hostileMarkup()
    {
        QFETCH(QString, text);
        QImage icon(8, 8, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        const int id = HtmlImageRegistry::add(icon);
        text.replace(QStringLiteral("%1"), QString::number(id));
        TvlHtmlDrawer drawer;
        const QSize size = drawer.Measure(text);
        // A sum of huge lengths that overflowed could show up as a negative size.
        QVERIFY(size.width() >= 0 && size.height() >= 0);
        QImage img = canvas(300, 200);
        QPainter p(&img);
        drawer.Draw(p, QRect(QPoint(0, 0), size));
        // The second pass lays the same text out in a narrow width. Measure runs again after the
        // limit changes and before the next Draw.
        drawer.SetMaxWidth(50);
        drawer.Measure(text);
        drawer.Draw(p, QRect(0, 0, 50, 200));
        p.end();
        HtmlImageRegistry::remove(id);
    }

    void registeredImages()
    {
        QImage icon(12, 10, QImage::Format_ARGB32);
        icon.fill(qRgba(200, 0, 0, 255));
        const int id = HtmlImageRegistry::add(icon);
        QVERIFY(id > 0);
        // Adding the same image again gives a new, higher id instead of the first one.
        QVERIFY(HtmlImageRegistry::add(icon) > id);
        TvlHtmlDrawer drawer;
        QSize size;
        // The handle is written in hexadecimal, so an id of 26 becomes 0x1a.
        const QImage img = render(drawer, QStringLiteral("<icon handle=0x%1>").arg(id, 0, 16), &size);
        QCOMPARE(size, QSize(13, 11));
        QCOMPARE(img.pixel(5, 5), qRgb(200, 0, 0));
        HtmlImageRegistry::remove(id);
        QVERIFY(HtmlImageRegistry::image(id).isNull());
        // Markup that still names a removed id measures like an image that was not found.
        QCOMPARE(drawer.Measure(QStringLiteral("<icon handle=0x%1>").arg(id, 0, 16)), QSize(1, 1));
    }
};

// The macro's main() creates the application object that fonts need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHtmlPainter)
#include "tst_htmlpainter.moc"
