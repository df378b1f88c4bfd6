// Drawing library: the integer helpers, band gradients, background types, textures, tiling, pen
// lines, borders and embossed text, checked pixel by pixel on small images.
#include "ui/components/drawmath.h"
#include "ui/components/vlgdidraw.h"

#include <QPainter>
#include <QtTest>

using namespace wdorn;

namespace {

// White by default; tests that look for stray drawing pass a fill colour their own drawing does
// not produce.
QImage canvas(int w, int h, QRgb fill = qRgb(255, 255, 255))
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Reads one channel because the rows compared this way are grey, where red stands for all three.
QList<int> redRow(const QImage &img, int y)
{
    QList<int> out;
    for (int x = 0; x < img.width(); ++x)
        out << qRed(img.pixel(x, y));
    return out;
}

QList<int> redColumn(const QImage &img, int x)
{
    QList<int> out;
    for (int y = 0; y < img.height(); ++y)
        out << qRed(img.pixel(x, y));
    return out;
}

// Returns raw palette indexes, so the texture formulas can be checked without the palette in
// between.
QList<int> textureRow(const TvlDib &dib, int y)
{
    QList<int> out;
    for (int x = 0; x < dib.width(); ++x)
        out << dib.pixel8(x, y);
    return out;
}

// Grey palette whose index equals its value: colour 1 white, 2 mid, 3 black.
constexpr COLORREF kC1 = 0xFFFFFF, kC2 = 0x808080, kC3 = 0;

} // namespace

// The tests work from the arithmetic up: rounding and random numbers, then gradients, then
// textures read as raw indexes, and last lines, borders and text on a canvas. Texture tests with
// exact values replace the random source by a constant, since noise and strokes would otherwise
// change the numbers.
class TestVlGdiDraw : public QObject {
    Q_OBJECT
private slots:
    void mulDivRoundsLikeWindows_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("expected");
        // Halves are rounded away from zero: 127.5 gives 128, and further down 2.5 gives 3 and
        // -2.5 gives -3. Rounding to even would fail the 125*2/100 row.
        QTest::newRow("255*50/100") << 255 << 50 << 100 << 128;
        QTest::newRow("13*150/100") << 13 << 150 << 100 << 20;
        QTest::newRow("75*2/100") << 75 << 2 << 100 << 2;
        QTest::newRow("125*2/100") << 125 << 2 << 100 << 3;
        QTest::newRow("13*65/100") << 13 << 65 << 100 << 8;
        QTest::newRow("13*125/100") << 13 << 125 << 100 << 16;
        QTest::newRow("13*75/100") << 13 << 75 << 100 << 10;
        QTest::newRow("5/2") << 5 << 1 << 2 << 3;
        QTest::newRow("-5/2") << -5 << 1 << 2 << -3;
        QTest::newRow("5/-2") << 5 << 1 << -2 << -3;
        // A zero divisor returns -1 instead of dividing, so callers cannot tell it from a true
        // result of -1.
        QTest::newRow("zero divisor") << 7 << 3 << 0 << -1;
        // The product of 6000000000 does not fit in 32 bits and has to be held in 64 before the
        // division.
        QTest::newRow("64-bit product") << 2000000000 << 3 << 4 << 1500000000;
    }
    void mulDivRoundsLikeWindows()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, expected);
        QCOMPARE(mulDiv(a, b, c), expected);
    }

    void rand15Sequence()
    {
        Rand15 r;
        QList<int> got;
        for (int i = 0; i < 10; ++i)
            got << r.next();
        // This is the well-known start of the Windows C runtime's rand() with seed 1. A new Rand15
        // must begin there, so that the noise comes out the same on each run.
        QCOMPARE(got, (QList<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}));
        for (int i = 0; i < 100000; ++i) {
            const int v = r.next();
            QVERIFY(v >= 0 && v <= Rand15::Max);
        }
    }

    void systemColours()
    {
        // System colour ids resolve to fixed values and not to the theme of the desktop, which
        // keeps drawing results comparable between machines.
        QCOMPARE(ColorToRGB(clBtnFace), RGB(240, 240, 240));
        QCOMPARE(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
        QCOMPARE(ColorToRGB(clHotLight), RGB(0, 102, 204));
        // A COLORREF has blue in the high byte: 0x808000 is blue 128, green 128 and red 0. The
        // next line checks the swap to QRgb order.
        QCOMPARE(ColorToRGB(clTeal), COLORREF(0x808000));
        QCOMPARE(colorrefToQRgb(0x808000), qRgb(0, 128, 128));
    }

    void bandGradient_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("head");
        QTest::addColumn<QList<int>>("tail");
        // The expected numbers fit 64 bands, with band i running from i * width / 64 to (i + 1) *
        // width / 64 and coloured i * 255 / 64, all rounded down. The last band is 63 * 255 / 64 =
        // 251, so the end colour 255 is not reached.
        QTest::newRow("64") << 64 << QList<int>{0, 3, 7} << QList<int>{247, 251};
        // At half the band count, band 0 runs from 0 to 0 and is empty, while band 1 fills pixel 0
        // with 3. Bands 3, 5 and 7 follow with 11, 19 and 27.
        QTest::newRow("32 odd bands only") << 32 << QList<int>{3, 11, 19, 27} << QList<int>{243, 251};
        // Pixel 0 belongs to band 6, the first whose end 70 / 64 reaches 1, and 6 * 255 / 64 = 23.
        QTest::newRow("10") << 10 << QList<int>{23, 47, 75, 99, 123, 151, 175, 203, 227, 251}
                            << QList<int>{251};
        // Bands differ in width here: band 1 runs from 100 / 64 = 1 to 200 / 64 = 3, so the value
        // 3 appears twice.
        QTest::newRow("100") << 100 << QList<int>{0, 3, 3, 7, 11} << QList<int>{247, 251, 251};
    }
    void bandGradient()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, head);
        QFETCH(QList<int>, tail);
        // The picture is one pixel larger on each side than the rectangle, and its 9 is not among
        // the expected values, so drawing outside shows up.
        QImage img = canvas(width + 2, 3, qRgb(9, 9, 9));
        TvlGdiDraw d;
        {
            QPainter p(&img);
            d.DrawBandGradient(p, QRect(1, 1, width, 1), 0, 0xFFFFFF, true);
        }
        const QList<int> row = redRow(img, 1);
        QCOMPARE(row.first(), 9);  // left of the rectangle untouched
        QCOMPARE(row.last(), 9);
        QCOMPARE(row.mid(1, head.size()), head);
        // The tail is located from the right end of the rectangle, whose first column is 1.
        QCOMPARE(row.mid(1 + width - tail.size(), tail.size()), tail);
        QCOMPARE(redRow(img, 0), QList<int>(width + 2, 9));
    }

    void bandGradientVertical()
    {
        QImage img = canvas(2, 10);
        TvlGdiDraw d;
        {
            QPainter p(&img);
            d.DrawBandGradient(p, QRect(0, 0, 2, 10), 0, 0xFFFFFF, false);
        }
        // Same numbers as the horizontal row of width 10, so both directions share one band rule.
        QCOMPARE(redColumn(img, 1), (QList<int>{23, 47, 75, 99, 123, 151, 175, 203, 227, 251}));
    }

    void gradientFillRect()
    {
        QImage img = canvas(40, 20);
        TvlGdiDraw d;
        {
            QPainter p(&img);
            // The last argument picks the direction: 0 runs from left to right, 1 from top to
            // bottom. Unlike the bands, this gradient reaches both end colours exactly.
            QVERIFY(d.GradientFillRect(p, QRect(0, 0, 40, 10), clBlack, clWhite, 0));
            QVERIFY(d.GradientFillRect(p, QRect(0, 10, 40, 10), clBtnFace, clBlack, 1));
        }
        QCOMPARE(qRed(img.pixel(0, 5)), 0);
        QCOMPARE(qRed(img.pixel(39, 5)), 255);
        // The steps between the ends are not fixed by the test; they must just never go back
        // towards black.
        for (int x = 1; x < 40; ++x)
            QVERIFY(qRed(img.pixel(x, 5)) >= qRed(img.pixel(x - 1, 5)));
        QCOMPARE(img.pixel(0, 5), img.pixel(0, 0));  // horizontal: columns are flat
        QCOMPARE(img.pixel(5, 10), qRgb(240, 240, 240));
        QCOMPARE(img.pixel(5, 19), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(0, 15), img.pixel(39, 15));  // vertical: rows are flat
    }

    void fillBackgroundSolidAndSplits_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QList<int>>("row");
        // c1 = 0, c2 = 128 (grey), c3 = 255 over width 5 from x = 1 (columns 0 and 6 untouched)
        QTest::newRow("solid") << 0u << QList<int>{9, 0, 0, 0, 0, 0, 9};
        // Types outside the known range fall back to a solid fill in colour 1. The next row needs
        // the unsigned column, as -1 arrives as 0xFFFFFFFF.
        QTest::newRow("16 is solid") << 16u << QList<int>{9, 0, 0, 0, 0, 0, 9};
        QTest::newRow("-1 is solid") << 0xFFFFFFFFu << QList<int>{9, 0, 0, 0, 0, 0, 9};
        // The band rule for width 5: the pixels fall to bands 12, 25, 38, 51 and 63.
        QTest::newRow("hgradient") << 1u << QList<int>{9, 47, 99, 151, 203, 251, 9};
        // split at Left + 2: c1 -> c3 over 2 pixels, c3 -> c1 over 3
        QTest::newRow("hcgradient") << 3u << QList<int>{9, 123, 251, 171, 87, 3, 9};
        // The middle colour 128 is the joint: 128 * 31 / 64 = 62 and 126 on the left, then 128 +
        // 127 * 21 / 64 = 169, 211 and 253 on the right.
        QTest::newRow("3hgradient") << 5u << QList<int>{9, 62, 126, 169, 211, 253, 9};
    }
    void fillBackgroundSolidAndSplits()
    {
        QFETCH(quint32, type);
        QFETCH(QList<int>, row);
        QImage img = canvas(7, 3, qRgb(9, 9, 9));
        TvlGdiDraw d;
        {
            QPainter p(&img);
            d.FillBackground(p, type, QRect(1, 1, 5, 1), 0, 0x808080, 0xFFFFFF, 0, 0);
        }
        QCOMPARE(redRow(img, 1), row);
    }

    void fillBackgroundVerticalSplit()
    {
        QImage img = canvas(1, 5);
        TvlGdiDraw d;
        {
            QPainter p(&img);
            d.FillBackground(p, vlBkVCGradient, QRect(0, 0, 1, 5), 0, 0, 0xFFFFFF, 0, 0);
        }
        // The split lies at Top + 2, so the column repeats the numbers of the horizontal centre
        // gradient.
        QCOMPARE(redColumn(img, 0), (QList<int>{123, 251, 171, 87, 3}));
    }

    void texturePalette()
    {
        TvlGdiDraw d;
        // A constant 0 removes chance from the build.
        d.setRandomSource([] { return 0; });
        QVERIFY(d.BuildTexture(QRect(0, 0, 2, 2), vlBkHShade, 0, 0, 0xFFFFFF, 0x808080, 0));
        // With grey colours the entry value equals its index. The list takes both ends and the
        // places around 127 and 128, where the two halves of the ramp meet.
        for (int j : {0, 1, 64, 127, 128, 129, 200, 255})
            QCOMPARE(qRed(d.texture().paletteEntry(j)), j);
        // Colours in their places: index 0 colour 3, 255 colour 1.
        QVERIFY(d.BuildTexture(QRect(0, 0, 2, 2), vlBkHShade, 0, 0, RGB(255, 0, 0), RGB(0, 255, 0),
                               RGB(0, 0, 255)));
        QCOMPARE(d.texture().paletteEntry(0), qRgb(0, 0, 255));
        QCOMPARE(d.texture().paletteEntry(255), qRgb(255, 0, 0));
        // Index 128 is already one step of 128 from colour 2 towards colour 1: red 255 / 128 =
        // 1.99 gives 1 and green 255 - 1.99 gives 253.
        QCOMPARE(d.texture().paletteEntry(128), qRgb(1, 253, 0));
    }

    void textureFormulas_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("noise");
        QTest::addColumn<int>("rnd");
        QTest::addColumn<QList<QList<int>>>("rows");
        using R = QList<QList<int>>;
        // The noise values fit rnd * (2a + 1) / 32767, rounded down, minus a. With a = 0 that is
        // 0, except for the largest random number, which gives 1 and so 129 in the next row.
        QTest::newRow("noise a0") << 7 << 2 << 1 << 0 << 0 << R{{128, 128}};
        QTest::newRow("noise a0 max") << 7 << 2 << 1 << 0 << 32767 << R{{129, 129}};
        QTest::newRow("noise a5") << 7 << 1 << 1 << 5 << 16380 << R{{128}};
        // Rows are 255 * y / 4, cut: 0, 63, 127 and 191. The vertical shade runs the other way,
        // 255 * (4 - x) / 4.
        QTest::newRow("hshade") << 9 << 1 << 4 << 0 << 0 << R{{0}, {63}, {127}, {191}};
        // Noise needs room at both ends, so the ramp shrinks to 255 - 2 * 5 = 245: 0, 61, 122,
        // 183. With rand 16380 in the next row 5 is added.
        QTest::newRow("hshade a5 rand0") << 9 << 1 << 4 << 5 << 0 << R{{0}, {61}, {122}, {183}};
        QTest::newRow("hshade a5 mid") << 9 << 1 << 4 << 5 << 16380 << R{{5}, {66}, {127}, {188}};
        QTest::newRow("hshade a0 max") << 9 << 1 << 4 << 0 << 32767 << R{{1}, {64}, {128}, {192}};
        QTest::newRow("vshade") << 10 << 4 << 1 << 0 << 0 << R{{255, 191, 127, 63}};
        QTest::newRow("hbump 4") << 11 << 1 << 4 << 0 << 0 << R{{3}, {112}, {128}, {144}};
        // The bump grows with the cube of the distance from the middle row 4: one, two and three
        // rows away give 2, 16 and 54, hence 126, 112 and 74 above it and 130, 144 and 182 below.
        QTest::newRow("hbump 8") << 11 << 1 << 8 << 0 << 0
                                 << R{{3}, {74}, {112}, {126}, {128}, {130}, {144}, {182}};
        // Column 0 would be 128 + 128 = 256, which wraps to 0 in a byte. The soft bump further
        // down clamps instead and shows 255.
        QTest::newRow("vbump wraps") << 12 << 4 << 1 << 0 << 0 << R{{0, 144, 128, 112}};
        // The sum of two half shades, each cut on its own: at x = 1, y = 2 it is 127 * 3 / 4 + 127
        // * 2 / 4 = 95 + 63 = 158.
        QTest::newRow("diagshade") << 8 << 4 << 4 << 0 << 0
                                   << R{{127, 95, 63, 31}, {158, 126, 94, 62}, {190, 158, 126, 94},
                                        {222, 190, 158, 126}};
        // Both bumps are added to 128: the top left is 128 - 125 + 128 = 131. One place further
        // right than the 3, the sum is 3 - 16 and is held at 0.
        QTest::newRow("softbump") << 13 << 4 << 4 << 0 << 0
                                  << R{{131, 19, 3, 0}, {240, 128, 112, 96}, {255, 144, 128, 112},
                                       {255, 160, 144, 128}};
        // a = 20: clamped to 20 ... 235 before the noise (rand 16380: noise 0)
        QTest::newRow("softbump clamp") << 13 << 4 << 4 << 20 << 16380
                                        << R{{130, 37, 23, 20}, {222, 128, 115, 101}, {235, 141, 128, 115},
                                             {235, 155, 141, 128}};
        QTest::newRow("hardbump") << 14 << 12 << 4 << 0 << 0
                                  << R{QList<int>(12, 3),
                                       QList<int>{255, 191, 112, 112, 112, 112, 112, 112, 112, 112, 112, 64},
                                       QList<int>{255, 191, 128, 128, 128, 128, 128, 128, 128, 128, 128, 64},
                                       QList<int>{255, 191, 144, 144, 144, 144, 144, 144, 144, 144, 144, 64}};
        // A random 0 gives strokes of no length, which leaves the base shade: 107 * (4 - x) / 4 +
        // 107 * y / 2, so 107 at the left and 53 more in row 1.
        QTest::newRow("metal no strokes") << 15 << 4 << 2 << 0 << 0
                                          << R{{107, 80, 53, 26}, {160, 133, 106, 79}};
    }
    void textureFormulas()
    {
        QFETCH(int, type);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, noise);
        QFETCH(int, rnd);
        QFETCH(QList<QList<int>>, rows);
        TvlGdiDraw d;
        // The same number is returned for each request, so noise is equal at all pixels and the
        // rows can be written down by hand.
        d.setRandomSource([rnd] { return rnd; });
        QVERIFY(d.BuildTexture(QRect(0, 0, w, h), type, quint8(noise), 0, kC1, kC2, kC3));
        for (int y = 0; y < h; ++y)
            QCOMPARE(textureRow(d.texture(), y), rows.at(y));
    }

    void metalStrokes()
    {
        // rand 16383 on 8 x 8: x0 = y0 = 4, length 2, value 20; strokes at (4,4), (3,5), (5,3).
        TvlGdiDraw d;
        d.setRandomSource([] { return 16383; });
        QVERIFY(d.BuildTexture(QRect(0, 0, 8, 8), vlBkMetal, 0, 0, kC1, kC2, kC3));
        const int h = 107;
        // The same base shade as in the metal row above, for an 8 x 8 texture. At (4, 4) it is 53
        // + 53 = 106, so the stroke makes it 126.
        auto base = [&](int x, int y) { return (h * y) / 8 + (h * (8 - x)) / 8; };
        QCOMPARE(d.texture().pixel8(4, 4), 20 + base(4, 4));
        QCOMPARE(d.texture().pixel8(3, 5), 20 + base(3, 5));
        QCOMPARE(d.texture().pixel8(5, 3), 20 + base(5, 3));
        QCOMPARE(d.texture().pixel8(0, 0), base(0, 0));
        // Next to the stroke but not on it, so the base value must be unchanged.
        QCOMPARE(d.texture().pixel8(4, 5), base(4, 5));
    }

    void texturesDrawnAtRectangle()
    {
        QImage img = canvas(6, 6, qRgb(1, 2, 3));
        TvlGdiDraw d;
        d.setRandomSource([] { return 0; });
        {
            QPainter p(&img);
            d.FillBackground(p, vlBkHShade, QRect(2, 1, 1, 4), kC1, kC2, kC3, 0, 0);
        }
        // The texture is built from its own row 0, whatever the rectangle's position, so the shade
        // begins with 0 at y = 1. The two 1s are the untouched canvas above and below.
        QCOMPARE(redColumn(img, 2), (QList<int>{1, 0, 63, 127, 191, 1}));
        QCOMPARE(img.pixel(1, 2), qRgb(1, 2, 3));
    }

    void fullTintIsFlatColourOne()
    {
        QImage img = canvas(20, 10);
        TvlGdiDraw d;
        {
            QPainter p(&img);
            // A tint of 100 turns the whole palette into colour 1, so neither the bump nor the
            // noise of 5 can show, and no fixed random source is needed.
            d.FillBackground(p, vlBkSoftBump, QRect(0, 0, 20, 10), RGB(10, 200, 30), 0x808080, 0, 5, 100);
        }
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                QCOMPARE(img.pixel(x, y), qRgb(10, 200, 30));
    }

    void textureGuards_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("hardbump height 1") << 14 << 5 << 1;
        QTest::newRow("metal width 0") << 15 << 0 << 5;
        QTest::newRow("metal too wide") << 15 << 40000 << 1;
        QTest::newRow("diagshade height 0") << 8 << 4 << 0;
        // Type 3 is a gradient, which FillBackground draws but BuildTexture refuses.
        QTest::newRow("not a texture") << 3 << 4 << 4;
    }
    void textureGuards()
    {
        QFETCH(int, type);
        QFETCH(int, w);
        QFETCH(int, h);
        TvlGdiDraw d;
        QVERIFY(!d.BuildTexture(QRect(0, 0, w, h), type, 3, 0, kC1, kC2, kC3));
        // A refused build must leave no buffer behind that could be drawn by mistake.
        QVERIFY(d.texture().isEmpty());
    }

    void textureGuardFillsSolid()
    {
        QImage img = canvas(5, 3);
        TvlGdiDraw d;
        {
            QPainter p(&img);
            // One row high is too low for a hard bump. FillBackground then paints colour 1 instead
            // of leaving the area undrawn.
            d.FillBackground(p, vlBkHardBump, QRect(0, 1, 5, 1), RGB(7, 8, 9), kC2, kC3, 0, 0);
        }
        QCOMPARE(img.pixel(4, 1), qRgb(7, 8, 9));
        QCOMPARE(img.pixel(4, 0), qRgb(255, 255, 255));
    }

    void tileBitmap()
    {
        QImage tile(12, 12, QImage::Format_RGB32);
        tile.fill(Qt::white);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                tile.setPixel(x, y, qRgb(x * 10, y * 10, 0));
        QImage img = canvas(30, 20, qRgb(0, 0, 255));
        TvlGdiDraw d;
        {
            QPainter p(&img);
            // The 10 x 10 source part starts at (1, 1) in the bitmap. Covering 25 x 15 takes 3
            // columns and 2 rows, the returned 6.
            QCOMPARE(d.TileBitmap(p, 2, 3, 25, 15, tile, 1, 1, 10, 10), 6);
            // A tile width of 0 could never fill the area, so nothing is drawn and 0 is returned.
            QCOMPARE(d.TileBitmap(p, 0, 0, 5, 5, tile, 0, 0, 0, 10), 0);
        }
        QCOMPARE(img.pixel(2, 3), qRgb(10, 10, 0));
        QCOMPARE(img.pixel(12, 3), qRgb(10, 10, 0));    // second column starts again
        // 24 across and 14 down from the area's corner is place (4, 4) in the tile, bitmap pixel
        // (5, 5), hence 50.
        QCOMPARE(img.pixel(26, 17), qRgb(50, 50, 0));   // last column and row: 5 pixels
        QCOMPARE(img.pixel(27, 17), qRgb(0, 0, 255));   // clipped to the area
        QCOMPARE(img.pixel(26, 18), qRgb(0, 0, 255));
    }

    void drawLine()
    {
        QImage img = canvas(10, 10);
        TvlGdiDraw d;
        TvlLinePen pen;
        pen.Color = RGB(255, 0, 0);
        {
            QPainter p(&img);
            // DrawLine takes its points by reference and may move them, so named variables are
            // needed and reused points may have changed.
            QPoint a(0, 1), b(5, 1);
            d.DrawLine(p, a, b, pen);
            pen.Style = vlLineNone;
            QPoint c(0, 8), e(9, 8);
            d.DrawLine(p, c, e, pen);
            pen.Style = vlLineSolid;
            pen.Width = 0;
            d.DrawLine(p, c, e, pen);
            pen.Width = 1;
            pen.Style = vlLineDouble;
            // A vertical double line moves its points sideways by twice the pen width, a
            // horizontal one downwards.
            QPoint v1(7, 2), v2(7, 6);
            d.DrawLine(p, v1, v2, pen);
            QCOMPARE(v1, QPoint(9, 2));  // both points moved for the second line
            QCOMPARE(v2, QPoint(9, 6));
            QPoint h1(0, 3), h2(4, 3);
            d.DrawLine(p, h1, h2, pen);
            QCOMPARE(h1, QPoint(0, 5));
        }
        QCOMPARE(redRow(img, 1).mid(0, 7), (QList<int>{255, 255, 255, 255, 255, 255, 255}));
        // Red and white both have 255 in the red channel, so the line is told apart from the
        // canvas by the whole pixel.
        QCOMPARE(img.pixel(4, 1), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(5, 1), qRgb(255, 255, 255));  // end pixel excluded
        QCOMPARE(img.pixel(0, 8), qRgb(255, 255, 255));  // style 0 and width 0: nothing
        QCOMPARE(img.pixel(7, 2), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(9, 5), qRgb(255, 0, 0));      // second vertical line 2 to the right
        QCOMPARE(img.pixel(8, 4), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(3, 5), qRgb(255, 0, 0));      // second horizontal line 2 lower
    }

    void dashedLine()
    {
        QImage img = canvas(30, 1);
        TvlGdiDraw d;
        TvlLinePen pen;
        pen.Style = vlLineDot;
        {
            QPainter p(&img);
            QPoint a(0, 0), b(30, 0);
            d.DrawLine(p, a, b, pen);
        }
        // Three pixels drawn, three left out, beginning with drawn ones at the start point.
        QCOMPARE(redRow(img, 0).mid(0, 8), (QList<int>{0, 0, 0, 255, 255, 255, 0, 0}));
        // A wider pen is solid whatever its style.
        QImage wide = canvas(30, 5);
        pen.Width = 3;
        {
            QPainter p(&wide);
            QPoint a(2, 2), b(27, 2);
            d.DrawLine(p, a, b, pen);
        }
        // Checks from 4 to 25, a little inside the ends 2 and 27, so the shape of the line ends
        // does not matter.
        for (int x = 4; x < 26; ++x)
            QCOMPARE(qRed(wide.pixel(x, 2)), 0);
    }

    void borderSolid()
    {
        // RECT (1, 1, 5, 4): left/top colour A, right/bottom colour B, drawn on R and B.
        QImage img = canvas(7, 6);
        TvlGdiDraw d;
        TvlBorderPen pen;
        pen.TopLeftColor = RGB(255, 0, 0);
        pen.BottomRightColor = RGB(0, 0, 255);
        {
            QPainter p(&img);
            // QRect(1, 1, 4, 3) has right edge 1 + 4 = 5 and bottom edge 1 + 3 = 4. Both are drawn
            // on, so the frame covers 5 x 4 pixels.
            d.DrawBorder(p, QRect(1, 1, 4, 3), pen);
        }
        // The map also fixes the shared corners: top right belongs to the right side, bottom left
        // to the left side.
        const char *expect[] = {".......",
                                ".AAAAB.",
                                ".A...B.",
                                ".A...B.",
                                ".ABBBB.",
                                "......."};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                const QRgb want = expect[y][x] == 'A' ? qRgb(255, 0, 0)
                    : expect[y][x] == 'B'             ? qRgb(0, 0, 255)
                                                      : qRgb(255, 255, 255);
                // Compared by hand, because the failure message then names the pixel.
                if (img.pixel(x, y) != want)
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            }
    }

    void borderWithoutTopAndDouble()
    {
        QImage img = canvas(12, 12);
        TvlGdiDraw d;
        TvlBorderPen pen;
        // The sides are switched one by one; the other three keep their defaults and must still
        // appear.
        pen.DrawTop = 0;
        {
            QPainter p(&img);
            d.DrawBorder(p, QRect(1, 1, 4, 3), pen);
        }
        QCOMPARE(img.pixel(2, 1), qRgb(255, 255, 255));  // no top side
        QCOMPARE(img.pixel(1, 2), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(5, 2), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(3, 4), qRgb(0, 0, 0));

        QImage dbl = canvas(12, 12);
        TvlBorderPen pen2;
        pen2.Style = vlLineDouble;
        {
            QPainter p(&dbl);
            d.DrawBorder(p, QRect(0, 0, 10, 10), pen2);
        }
        // Outer line at x 0, inner line 2 x width = 2 further in.
        QCOMPARE(redRow(dbl, 5).mid(0, 4), (QList<int>{0, 255, 0, 255}));
        QCOMPARE(redRow(dbl, 5).mid(7, 4), (QList<int>{255, 0, 255, 0}));

        QImage wide = canvas(20, 20);
        pen2.Width = 2;
        {
            QPainter p(&wide);
            d.DrawBorder(p, QRect(0, 0, 18, 18), pen2);
        }
        const QList<int> row = redRow(wide, 9);
        const int outer = row.indexOf(0);
        // Searches for the first light pixel after the outer line and then for the next dark one.
        // Measuring start to start gives 2 * 2 = 4 wherever a wide pen lies around its edge.
        const int inner = row.indexOf(0, row.indexOf(255, outer));
        QCOMPARE(inner - outer, 4);
    }

    void embossedText()
    {
        // The background of 128 differs from the white highlight and from the shadow's 160, so
        // both can be found by colour.
        QImage img = canvas(60, 30, qRgb(128, 128, 128));
        TvlGdiDraw d;
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(16);
        // Smoothed edges would give mixed colours and break the exact matches below.
        f.setStyleStrategy(QFont::NoAntialias);
        {
            QPainter p(&img);
            p.setFont(f);
            // The last argument draws the text as disabled, so the red text colour must not appear
            // anywhere.
            d.DrawEmbossedText(p, QRect(0, 0, 60, 30), QStringLiteral("II"), clRed, Qt::AlignCenter, false);
        }
        QRect hi, sh;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                // Grows a bounding box per colour; a default QRect is null and takes over the
                // first pixel's rectangle.
                if (img.pixel(x, y) == qRgb(255, 255, 255))
                    hi |= QRect(x, y, 1, 1);
                if (img.pixel(x, y) == qRgb(160, 160, 160))
                    sh |= QRect(x, y, 1, 1);
                QVERIFY(img.pixel(x, y) != qRgb(255, 0, 0));
            }
        QVERIFY(!sh.isEmpty());
        QVERIFY(!hi.isEmpty());
        // The highlight lies one pixel right of and below the shadow. The bottom right corners are
        // compared because the highlight sticks out there, while the two copies overlap elsewhere.
        QCOMPARE(hi.bottomRight(), sh.bottomRight() + QPoint(1, 1));
    }
};

// The text test needs fonts, so this one requires the full application object.
QTEST_MAIN(TestVlGdiDraw)
#include "tst_vlgdidraw.moc"
