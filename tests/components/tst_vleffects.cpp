// Bitmap and icon effects: colour transforms, effect passes, masks, alpha blends, blur and shadows,
// the image drawers' mask and alpha paths and image-strip cells.
#include "ui/components/vlgdidraw.h"

#include <QPainter>
#include <QtTest>

using namespace wdorn;

namespace {

// The size comes first and the format defaults to RGB32, whose pixels count as opaque.
QImage solid(int w, int h, QRgb c, QImage::Format f = QImage::Format_RGB32)
{
    QImage img(w, h, f);
    img.fill(c);
    return img;
}

// Reads the stored 32 bits. QImage::pixel() would report alpha 255 for an RGB32 image and hide
// what the effect code left in the top byte.
quint32 word(const QImage &img, int x, int y)
{
    return reinterpret_cast<const quint32 *>(img.constScanLine(y))[x];
}

} // namespace

// Most drawers are called in two forms, one writing straight into a QImage and one going through a
// QPainter. The image form is checked against exact numbers, and the painter form is then compared
// with it, with a small tolerance where it blends.
class TestVlEffects : public QObject {
    Q_OBJECT
private slots:
    void colourTransforms()
    {
        // These helpers take 0xRRGGBB, not COLORREF order. The results fit the usual luminance
        // weights of about 0.30, 0.59 and 0.11, cut to whole numbers: 3 + 11.8 + 3.3 = 18.1 gives
        // 18 on the next line.
        QCOMPARE(TvlGdiDraw::GreyColor(0xFF0000), quint32(0x4C4C4C));  // red -> 76
        QCOMPARE(TvlGdiDraw::GreyColor(0x0A141E), quint32(0x121212));  // (10,20,30) -> 18
        // The top byte is dropped from the result, as it is for InvertColor below, where 0xAA
        // disappears.
        QCOMPARE(TvlGdiDraw::GreyColor(0xFFFFFFFF), quint32(0xFFFFFF));
        QCOMPARE(TvlGdiDraw::InvertColor(0xAA102030), quint32(0xEFDFCF));
        // 200 * 0.75 = 150, which is 0x96. A factor of 1.0 or a negative one returns the colour
        // unchanged.
        QCOMPARE(TvlGdiDraw::DarkenColor(0xC8C8C8, 0.75), quint32(0x969696));
        QCOMPARE(TvlGdiDraw::DarkenColor(0x123456, 1.0), quint32(0x123456));
        QCOMPARE(TvlGdiDraw::DarkenColor(0x123456, -0.5), quint32(0x123456));
        // The factor is added to 1, so 0.25 means times 1.25. 240 would become 300 and stops at
        // 255. Factors 0.0 and 1.5 leave the colour alone.
        QCOMPARE(TvlGdiDraw::LightenColor(0x64F000, 0.25), quint32(0x7DFF00));  // 100 -> 125, 240 capped
        QCOMPARE(TvlGdiDraw::LightenColor(0x646464, 0.0), quint32(0x646464));
        QCOMPARE(TvlGdiDraw::LightenColor(0x646464, 1.5), quint32(0x646464));
        // The channels are weighted and summed: 200 * 0.5 + 0, 100 * 0.5 + 100 * 0.5 and 0 + 200 *
        // 0.5 all give 100, or 0x64.
        QCOMPARE(TvlGdiDraw::BlendColors(0xC86400, 0.5, 0x0064C8, 0.5), quint32(0x646464));
        // The sum is masked to a byte and not capped: 382 - 256 = 126, which is 0x7E.
        QCOMPARE(TvlGdiDraw::BlendColors(0xFF0000, 1.5, 0, 0), quint32(0x7E0000));  // 382 & 0xFF
    }

    void applyEffects_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<uint>("plain");        // result for pixel 0x00C86432 (r 200, g 100, b 50)
        QTest::addColumn<uint>("transparent");  // result for the transparent pixel
        QTest::newRow("none") << 0u << 0xC86432u << 0u;
        // (200, 100, 50) has a luminance of about 124, or 0x7C, in all three channels.
        QTest::newRow("grey") << uint(efGrey) << 0x7C7C7Cu << 0u;
        // Times 0.75 gives 150, 75 and 37.5, the last cut to 37 or 0x25. The lighten row uses
        // times 1.25: 250, 125 and 62.
        QTest::newRow("darken") << uint(efDarken) << 0x964B25u << 0u;
        QTest::newRow("lighten") << uint(efLighten) << 0xFA7D3Eu << 0u;
        // The effects build on each other's rounded results: 124 becomes 93 when darkened, and 93
        // * 1.25 = 116.25 gives 116, or 0x74.
        QTest::newRow("grey darken lighten") << uint(efGrey | efDarken | efLighten) << 0x747474u << 0u;
        QTest::newRow("fill") << uint(efFill) << 0x0000FFu << 0u;  // COLORREF 0xFF0000 is blue
        // Inverting also touches the transparent pixel: its 0 turns into white, while the grey 124
        // turns into 131, or 0x83.
        QTest::newRow("grey invert") << uint(efGrey | efInvert) << 0x838383u << 0xFFFFFFu;
        // The mask is black where the picture is drawn and white where the target shows through.
        QTest::newRow("mask") << uint(efMask) << 0u << 0xFFFFFFu;
    }
    void applyEffects()
    {
        QFETCH(uint, flags);
        QFETCH(uint, plain);
        QFETCH(uint, transparent);
        QImage src(2, 1, QImage::Format_RGB32);
        src.setPixel(0, 0, qRgb(200, 100, 50));
        // Magenta reads the same in QRgb and COLORREF byte order, so it matches the transparent
        // colour passed below either way.
        src.setPixel(1, 0, qRgb(255, 0, 255));
        TvlGdiDraw d;
        const COLORREF fill = flags == efMask ? 0xFFFFFF : 0xFF0000;
        const QImage out = d.ApplyEffects(src, 2, 1, flags, true, RGB(255, 0, 255), fill);
        QCOMPARE(word(out, 0, 0), quint32(plain));
        QCOMPARE(word(out, 1, 0), quint32(transparent));
        // An RGB32 source carries no alpha, so the call has to leave the flag off.
        QVERIFY(!d.hasAlpha);
    }

    void applyEffectsKeepsAlpha()
    {
        QImage src(2, 1, QImage::Format_ARGB32);
        // This pixel has the transparent colour on purpose. In an image with alpha the colour key
        // is ignored, so it is inverted like any other pixel and keeps its 128.
        src.setPixel(0, 0, qRgba(255, 0, 255, 128));
        src.setPixel(1, 0, qRgba(0, 0, 0, 0));
        TvlGdiDraw d;
        const QImage out = d.ApplyEffects(src, 2, 1, efInvert, true, RGB(255, 0, 255), 0);
        QVERIFY(d.hasAlpha);
        QCOMPARE(word(out, 0, 0), quint32(0x8000FF00));  // alpha kept, never "transparent"
        QCOMPARE(word(out, 1, 0), quint32(0x00FFFFFF));
    }

    void alphaBlendRect_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QRgb>("expected");
        // The source weight is percent / 100. At 50 the channels are (200 + 0) / 2, (100 + 100) /
        // 2 and (0 + 200) / 2, so all become 100.
        QTest::newRow("50") << 50 << qRgb(100, 100, 100);
        QTest::newRow("0") << 0 << qRgb(0, 100, 200);
        QTest::newRow("100 copies") << 100 << qRgb(200, 100, 0);
        // Values above 100 act as 100 and do not overshoot the source colour.
        QTest::newRow("150 copies") << 150 << qRgb(200, 100, 0);
        // 200 * 0.25 = 50 for red and 200 * 0.75 = 150 for blue.
        QTest::newRow("25") << 25 << qRgb(50, 100, 150);
    }
    void alphaBlendRect()
    {
        QFETCH(int, percent);
        QFETCH(QRgb, expected);
        QImage target = solid(4, 4, qRgb(0, 100, 200));
        const QImage src = solid(4, 4, qRgb(200, 100, 0));
        TvlGdiDraw d;
        // The 2 x 2 block at (1, 1) ends at (2, 2). The checks take both of its corners and the
        // pixels diagonally outside them.
        d.AlphaBlendRect(target, 1, 1, 2, 2, src, 0, 0, percent);
        QCOMPARE(target.pixel(1, 1), expected);
        QCOMPARE(target.pixel(2, 2), expected);
        QCOMPARE(target.pixel(0, 0), qRgb(0, 100, 200));
        QCOMPARE(target.pixel(3, 3), qRgb(0, 100, 200));
        // The painter form agrees within rounding.
        QImage viaPainter = solid(4, 4, qRgb(0, 100, 200));
        {
            QPainter p(&viaPainter);
            // Same arguments as the image form, so a difference can come from the painter's own
            // blending alone. Green is 100 in both pictures and is not worth comparing.
            d.AlphaBlendRect(p, 1, 1, 2, 2, src, 0, 0, percent);
        }
        QVERIFY(qAbs(qRed(viaPainter.pixel(1, 1)) - qRed(expected)) <= 1);
        QVERIFY(qAbs(qBlue(viaPainter.pixel(1, 1)) - qBlue(expected)) <= 1);
    }

    void alphaBlendPixels()
    {
        QImage target = solid(3, 1, qRgb(0, 0, 0));
        QImage src(3, 1, QImage::Format_ARGB32);
        src.setPixel(0, 0, qRgba(255, 255, 255, 255));
        src.setPixel(1, 0, qRgba(255, 255, 255, 0));
        // 51 / 255 = 0.2. The source colours are not premultiplied, so the blend itself scales
        // them: 200, 100 and 50 become 40, 20 and 10 over black.
        src.setPixel(2, 0, qRgba(200, 100, 50, 51));  // weight 0.2
        TvlGdiDraw d;
        d.AlphaBlendPixels(target, 0, 0, 3, 1, src, 0, 0);
        QCOMPARE(target.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(target.pixel(1, 0), qRgb(0, 0, 0));
        QCOMPARE(target.pixel(2, 0), qRgb(40, 20, 10));
    }

    void blurMask()
    {
        QImage mask(3, 1, QImage::Format_RGB32);
        mask.setPixel(0, 0, qRgb(0, 0, 0));
        mask.setPixel(1, 0, qRgb(255, 255, 255));
        mask.setPixel(2, 0, qRgb(255, 255, 255));
        // The result is one factor per pixel, the light share of the box around it; 1 means no
        // darkening. Positions outside the mask count as light, so f[0] sees one dark place in
        // three although it sits at the edge.
        const std::vector<double> f = TvlGdiDraw::BlurMask(3, 1, mask, 3, 1);
        QCOMPARE(f.size(), size_t(3));
        QVERIFY(qAbs(f[0] - 2.0 / 3.0) < 1e-9);
        QVERIFY(qAbs(f[1] - 2.0 / 3.0) < 1e-9);
        QVERIFY(qAbs(f[2] - 1.0) < 1e-9);
        // Two dimensions: a single dark pixel spreads over its 3 x 3 neighbourhood.
        QImage m2 = solid(5, 5, qRgb(255, 255, 255));
        m2.setPixel(2, 2, qRgb(0, 0, 0));
        const std::vector<double> g = TvlGdiDraw::BlurMask(5, 5, m2, 3, 3);
        // Factors are stored row by row, index y * width + x. The box round (1, 1) reaches the
        // dark pixel at (2, 2), whereas the box round (0, 0) does not.
        QVERIFY(qAbs(g[1 * 5 + 1] - 8.0 / 9.0) < 1e-9);
        QVERIFY(qAbs(g[0] - 1.0) < 1e-9);
        QVERIFY(qAbs(g[2 * 5 + 3] - 8.0 / 9.0) < 1e-9);
    }

    void shadowWithoutBlur()
    {
        QImage target = solid(2, 1, qRgb(200, 200, 200));
        QImage shadow(2, 1, QImage::Format_RGB32);
        shadow.setPixel(0, 0, qRgb(0, 0, 0));
        shadow.setPixel(1, 0, qRgb(255, 255, 255));
        TvlGdiDraw d;
        // A shadow multiplies the target by the mask factor, so black gives 200 * 0 and white
        // gives 200 * 1.
        d.DrawShadow(target, 0, 0, 2, 1, shadow, false, 0, 0);
        QCOMPARE(target.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(target.pixel(1, 0), qRgb(200, 200, 200));  // factor 1: unchanged
    }

    void shadowBlurShrinksShape()
    {
        // Blur 4 x 4 -> 5 x 5 box; the black 20 x 20 shape shrinks to 15 x 15 at (2, 2).
        QImage target = solid(20, 20, qRgb(255, 255, 255));
        const QImage shadow = solid(20, 20, qRgb(0, 0, 0));
        TvlGdiDraw d;
        // The shape loses the box size, 20 - 5 = 15, and starts at 4 / 2 = 2, so it covers 2 to 16
        // and the soft edge has room inside the 20 pixels.
        d.DrawShadow(target, 0, 0, 20, 20, shadow, true, 4, 4);
        QCOMPARE(qRed(target.pixel(0, 0)), int(255 * (24.0 / 25.0)));  // one dark pixel in the box
        // The box round (1, 1) spans -1 to 3 and holds the shape's 2 x 2 corner: 4 dark of 25,
        // leaving 21 / 25.
        QCOMPARE(qRed(target.pixel(1, 1)), int(255 * (21.0 / 25.0)));
        QCOMPARE(qRed(target.pixel(10, 10)), 0);
        QCOMPARE(qRed(target.pixel(17, 17)), int(255 * (21.0 / 25.0)));  // shape ends at 16
        QCOMPARE(qRed(target.pixel(18, 18)), int(255 * (24.0 / 25.0)));
        // Here the box spans 17 to 21 and misses the shape completely, so the pixel stays white.
        QCOMPARE(qRed(target.pixel(19, 19)), 255);
        // The painter form darkens the same way within rounding.
        QImage viaPainter = solid(20, 20, qRgb(255, 255, 255));
        {
            QPainter p(&viaPainter);
            d.DrawShadow(p, 0, 0, 20, 20, shadow, true, 4, 4);
        }
        // The points cover the soft corner, the solid middle and, with (5, 19), an edge the shadow
        // does not reach.
        for (QPoint pt : {QPoint(0, 0), QPoint(1, 1), QPoint(10, 10), QPoint(5, 19)})
            QVERIFY(qAbs(qRed(viaPainter.pixel(pt)) - qRed(target.pixel(pt))) <= 2);
    }

    void bitmapMaskPath()
    {
        // Magenta is transparent: the target shows through; the rest is drawn.
        QImage bmp(2, 2, QImage::Format_RGB32);
        bmp.fill(qRgb(255, 0, 255));
        bmp.setPixel(0, 0, qRgb(10, 20, 30));
        TvlGdiDraw d;
        QImage target = solid(4, 4, qRgb(90, 90, 90));
        // The last argument is the colour used for shadows and fills. Before it come the offset
        // switch, the two offsets and the two blur sizes, all unused here.
        d.DrawBitmapWithEffects(target, 1, 1, 2, 2, bmp, true, RGB(255, 0, 255), 0, false, 0, 0, 0, 0, 0);
        QVERIFY(!d.hasAlpha);
        QCOMPARE(target.pixel(1, 1), qRgb(10, 20, 30));
        QCOMPARE(target.pixel(2, 1), qRgb(90, 90, 90));
        QCOMPARE(target.pixel(2, 2), qRgb(90, 90, 90));
        // The painter form (raster operations) gives the same pixels.
        QImage viaPainter = solid(4, 4, qRgb(90, 90, 90));
        {
            QPainter p(&viaPainter);
            d.DrawBitmapWithEffects(p, 1, 1, 2, 2, bmp, true, RGB(255, 0, 255), 0, false, 0, 0, 0, 0, 0);
        }
        // Whole pictures are compared, which also catches stray drawing outside the 2 x 2 area.
        // The opaque and keyed pixels are copied or skipped, so no rounding tolerance is needed.
        QCOMPARE(viaPainter, target);
    }

    void bitmapAlphaPath()
    {
        QImage bmp(1, 1, QImage::Format_ARGB32);
        bmp.setPixel(0, 0, qRgba(200, 100, 50, 51));
        TvlGdiDraw d;
        QImage target = solid(1, 1, qRgb(0, 0, 0));
        // No transparent colour is given; partial alpha in the bitmap alone switches the drawer to
        // per-pixel blending, with weight 51 / 255 = 0.2.
        d.DrawBitmapWithEffects(target, 0, 0, 1, 1, bmp, false, 0, 0, false, 0, 0, 0, 0, 0);
        QVERIFY(d.hasAlpha);
        QCOMPARE(target.pixel(0, 0), qRgb(40, 20, 10));
    }

    void bitmapStretchedNearest()
    {
        QImage bmp(2, 1, QImage::Format_RGB32);
        bmp.setPixel(0, 0, qRgb(255, 0, 0));
        bmp.setPixel(1, 0, qRgb(0, 0, 255));
        TvlGdiDraw d;
        QImage target = solid(4, 1, qRgb(0, 0, 0));
        d.DrawBitmapWithEffects(target, 0, 0, 4, 1, bmp, false, 0, 0, false, 0, 0, 0, 0, 0);
        // Pixels 1 and 2 lie on either side of the seam. Smooth scaling would mix red and blue
        // there; nearest scaling keeps them pure.
        QCOMPARE(target.pixel(1, 0), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(2, 0), qRgb(0, 0, 255));
    }

    void offsetAndShadow()
    {
        const QImage bmp = solid(2, 2, qRgb(255, 255, 255));
        TvlGdiDraw d;
        // Offset without shadow bits: the image moves.
        QImage moved = solid(6, 6, qRgb(100, 100, 100));
        // The offset switch is on and the flags are 0, so the picture itself goes to (3, 3) and
        // its old place stays grey.
        d.DrawBitmapWithEffects(moved, 0, 0, 2, 2, bmp, false, 0, 0, true, 3, 3, 0, 0, 0);
        QCOMPARE(moved.pixel(0, 0), qRgb(100, 100, 100));
        QCOMPARE(moved.pixel(3, 3), qRgb(255, 255, 255));
        // With efShadow: the image stays, a black shadow is drawn at the offset.
        QImage shadowed = solid(6, 6, qRgb(100, 100, 100));
        d.DrawBitmapWithEffects(shadowed, 0, 0, 2, 2, bmp, false, 0, efShadow, true, 3, 3, 0, 0, 0);
        // The bitmap has no transparent colour, so its shadow is the full 2 x 2 square at 3 to 4,
        // and (5, 5) lies just outside.
        QCOMPARE(shadowed.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(shadowed.pixel(3, 3), qRgb(0, 0, 0));
        QCOMPARE(shadowed.pixel(5, 5), qRgb(100, 100, 100));
        // A grey shadow colour darkens by its blue byte: 128 / 255.
        QImage grey = solid(6, 6, qRgb(200, 200, 200));
        d.DrawBitmapWithEffects(grey, 0, 0, 2, 2, bmp, false, 0, efShadow, true, 3, 3, 0, 0, 0x808080);
        // 200 * 128 / 255 = 100.4, cut to 100. A black shadow colour would have given 0.
        QCOMPARE(qRed(grey.pixel(3, 3)), int(200 * (128.0 / 255.0)));
    }

    void iconPaths()
    {
        QImage icon(2, 1, QImage::Format_ARGB32);
        icon.setPixel(0, 0, qRgba(255, 0, 0, 255));
        icon.setPixel(1, 0, qRgba(0, 0, 0, 0));
        TvlGdiDraw d;
        QImage target = solid(2, 1, qRgb(0, 255, 0));
        d.DrawIconWithEffects(target, 0, 0, 2, 1, icon, 0, false, 0, 0, 0, 0, 0);
        // Alpha values of just 0 and 255 count as a mask and not as alpha, so this icon takes the
        // mask path. The partial 51 further down turns the flag on.
        QVERIFY(!d.hasAlpha);
        QCOMPARE(target.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(1, 0), qRgb(0, 255, 0));
        // efFill: the icon's shape in the colour.
        QImage filled = solid(2, 1, qRgb(0, 255, 0));
        // The fill colour replaces the icon's red, but the transparent pixel must still show the
        // green target.
        d.DrawIconWithEffects(filled, 0, 0, 2, 1, icon, efFill, false, 0, 0, 0, 0, RGB(0, 0, 255));
        QCOMPARE(filled.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(filled.pixel(1, 0), qRgb(0, 255, 0));
        // Partial alpha: per-pixel blending.
        QImage soft(1, 1, QImage::Format_ARGB32);
        soft.setPixel(0, 0, qRgba(255, 255, 255, 51));
        QImage blended = solid(1, 1, qRgb(0, 0, 0));
        d.DrawIconWithEffects(blended, 0, 0, 1, 1, soft, 0, false, 0, 0, 0, 0, 0);
        QVERIFY(d.hasAlpha);
        QCOMPARE(blended.pixel(0, 0), qRgb(51, 51, 51));
        QCOMPARE(TvlGdiDraw::StretchIcon(icon, 4, 2).size(), QSize(4, 2));
        // A null icon yields a null image, so callers have to check the result before using it.
        QVERIFY(TvlGdiDraw::StretchIcon(QImage(), 4, 2).isNull());
    }

    void imageCells()
    {
        QImage strip(64, 16, QImage::Format_RGB32);
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    strip.setPixel(i * 16 + x, y, qRgb(i * 50, 0, 0));
        TvlGdiDraw d;
        QImage target = solid(16, 16, qRgb(0, 0, 255));
        for (int i = 0; i < 4; ++i) {
            // The cells are drawn over each other in the same target; the return value says
            // whether the index and the cell size were usable.
            QVERIFY(d.DrawImageCell(target, 0, 0, 16, 16, strip, i, 16, 16, false, 0, 0, false, 0, 0, 0, 0, 0));
            QCOMPARE(target.pixel(8, 8), qRgb(i * 50, 0, 0));
        }
        // The strip holds 64 / 16 = 4 cells, so index 4 is the first one past the end. A negative
        // index and a cell width of 0 are refused as well.
        QVERIFY(!d.DrawImageCell(target, 0, 0, 16, 16, strip, 4, 16, 16, false, 0, 0, false, 0, 0, 0, 0, 0));
        QVERIFY(!d.DrawImageCell(target, 0, 0, 16, 16, strip, -1, 16, 16, false, 0, 0, false, 0, 0, 0, 0, 0));
        QVERIFY(!d.DrawImageCell(target, 0, 0, 16, 16, strip, 0, 0, 16, false, 0, 0, false, 0, 0, 0, 0, 0));
        // Cells are counted along rows: with 4 per row, index 5 is column 1 of row 1, which starts
        // at (16, 16).
        QCOMPARE(TvlGdiDraw::imageCellRect(QSize(64, 32), 5, 16, 16), QRect(16, 16, 16, 16));
    }
};

QTEST_MAIN(TestVlEffects)
#include "tst_vleffects.moc"
