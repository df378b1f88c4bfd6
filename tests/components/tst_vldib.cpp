// Pixel buffer: sizes, palette edits, tint, bounds of SetPixel8, drawing after changes.
#include "ui/components/vldib.h"

#include <QPainter>
#include <QtTest>

using namespace wdorn;

// Each test builds its own buffer and reads results back through pixel8, paletteEntry, toImage or
// a QPainter target, so the tests share no state and can run in any order.
class TestVlDib : public QObject {
    Q_OBJECT
private slots:
    void strideAndPalette_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("entries");
        // Rows are padded to whole 32-bit words: 3 pixels of 8 bits are 24 bits, hence one word or
        // 4 bytes.
        QTest::newRow("3x2x8") << 3 << 2 << 8 << 4 << 256;
        // 240 bits need 7.5 words, rounded up to 8, which makes 32 bytes. Depths above 8 bits have
        // no palette.
        QTest::newRow("10x1x24") << 10 << 1 << 24 << 32 << 0;
        // One bit past a full word costs a second word, so 33 pixels take 8 bytes. The palette has
        // 2 to the power of bpp entries.
        QTest::newRow("33x1x1") << 33 << 1 << 1 << 8 << 2;
        QTest::newRow("9x1x4") << 9 << 1 << 4 << 8 << 16;
        QTest::newRow("5x1x32") << 5 << 1 << 32 << 20 << 0;
    }
    void strideAndPalette()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bpp);
        QFETCH(int, stride);
        QFETCH(int, entries);
        TvlDib dib;
        QVERIFY(dib.Create(w, h, bpp));
        QCOMPARE(dib.Stride(), stride);
        QCOMPARE(dib.ImageSize(), stride * h);
        QCOMPARE(dib.paletteEntries(), entries);
        // A palette entry takes four bytes, so 256 entries make 1024.
        QCOMPARE(dib.PaletteBytes(), entries * 4);
    }

    void emptyAndRefusedBuffers()
    {
        TvlDib dib;
        QVERIFY(dib.isEmpty());
        // Calls on a buffer that was never created must do nothing, and reading a pixel gives -1,
        // which no 8-bit index can be.
        dib.Fill(7);
        dib.SetPixel8(0, 0, 1);
        dib.TintPalette(0xFFFFFF, 50);
        QCOMPARE(dib.pixel8(0, 0), -1);
        // A zero width and a depth of 7 bits are both refused, and the object stays empty
        // afterwards.
        QVERIFY(!dib.Create(0, 5, 8));
        QVERIFY(!dib.Create(4, 4, 7));
        QVERIFY(dib.isEmpty());
        QImage target(2, 2, QImage::Format_RGB32);
        target.fill(Qt::red);
        QPainter p(&target);
        dib.Draw(p, 0, 0);  // nothing to draw
        p.end();
        QCOMPARE(target.pixel(0, 0), qRgb(255, 0, 0));
    }

    void noPaletteForTrueColour()
    {
        TvlDib dib;
        QVERIFY(dib.Create(10, 1, 24));
        dib.SetPaletteEntry(0, 1, 2, 3);
        dib.TintPalette(0xFFFFFF, 100);
        // QRgb(0) has alpha 0 and so differs from opaque black, qRgb(0, 0, 0). It marks an entry
        // that does not exist.
        QCOMPARE(dib.paletteEntry(0), QRgb(0));
        dib.SetPixel8(0, 0, 5);  // not an 8-bit buffer: ignored
        QCOMPARE(dib.pixel8(0, 0), -1);
    }

    void setPixelBounds()
    {
        TvlDib dib;
        QVERIFY(dib.Create(3, 2, 8));
        dib.Fill(9);
        dib.SetPixel8(0, 0, 1);
        dib.SetPixel8(2, 1, 2);
        // A row of 3 pixels has a stride of 4, so x = 3 would land in the padding byte. The limit
        // is the width, not the stride.
        dib.SetPixel8(3, 0, 3);
        dib.SetPixel8(-1, 0, 3);
        dib.SetPixel8(0, 2, 3);
        dib.SetPixel8(0, -1, 3);
        QCOMPARE(dib.pixel8(0, 0), 1);
        QCOMPARE(dib.pixel8(2, 1), 2);
        // The neighbours still hold the fill value 9, so none of the four rejected writes slipped
        // into another pixel.
        QCOMPARE(dib.pixel8(1, 0), 9);
        QCOMPARE(dib.pixel8(0, 1), 9);
        QCOMPARE(dib.pixel8(3, 0), -1);
    }

    void tintPalette_data()
    {
        QTest::addColumn<uint>("percent");
        QTest::addColumn<QRgb>("expected");
        // entry (10, 20, 30) toward COLORREF 0x00FF8000 = RGB(0, 128, 255)
        QTest::newRow("0") << 0u << qRgb(10, 20, 30);
        // Halfway the channels are (10 + 0) / 2 = 5, (20 + 128) / 2 = 74 and (30 + 255) / 2 =
        // 142.5, cut to 142.
        QTest::newRow("50") << 50u << qRgb(5, 74, 142);
        QTest::newRow("100") << 100u << qRgb(0, 128, 255);
        QTest::newRow("250 clamps") << 250u << qRgb(0, 128, 255);
    }
    void tintPalette()
    {
        QFETCH(uint, percent);
        QFETCH(QRgb, expected);
        TvlDib dib;
        QVERIFY(dib.Create(2, 2, 8));
        for (int i = 0; i < 256; ++i)
            dib.SetPaletteEntry(i, 10, 20, 30);
        // The tint is a COLORREF with red in the low byte, while palette entries are read back as
        // QRgb. A mix-up would swap red and blue here.
        dib.TintPalette(RGB(0, 128, 255), percent);
        QCOMPARE(dib.paletteEntry(0), expected);
        QCOMPARE(dib.paletteEntry(255), expected);
        // Index 3 lies between the two entries checked above and also proves that toImage uses the
        // tinted palette.
        dib.Fill(3);
        QCOMPARE(dib.toImage().pixel(1, 1), expected);
    }

    void blackToWhiteHalfway()
    {
        TvlDib dib;
        QVERIFY(dib.Create(1, 1, 8));
        // No entry was set before, so this relies on Create leaving the palette black. 255 * 50 /
        // 100 = 127.5 is cut to 127, not rounded.
        dib.TintPalette(0xFFFFFF, 50);
        QCOMPARE(dib.paletteEntry(0), qRgb(127, 127, 127));
    }

    void drawShowsLatestPixelsAndSize()
    {
        TvlDib dib;
        QVERIFY(dib.Create(2, 2, 8));
        dib.SetPaletteEntry(0, 0, 0, 0);
        dib.SetPaletteEntry(1, 255, 0, 0);
        dib.Fill(0);
        QImage target(4, 4, QImage::Format_RGB32);
        target.fill(Qt::white);
        {
            // The inner block ends the painter before the target's pixels are read.
            QPainter p(&target);
            dib.Draw(p, 1, 1);
        }
        QCOMPARE(target.pixel(1, 1), qRgb(0, 0, 0));
        // Drawn at (1, 1), buffer pixel (1, 1) lands on target (2, 2). The second Draw must show
        // this edit and not a picture kept from the first.
        dib.SetPixel8(1, 1, 1);
        {
            QPainter p(&target);
            dib.Draw(p, 1, 1);
        }
        QCOMPARE(target.pixel(2, 2), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(0, 0), qRgb(255, 255, 255));
        // Creating again replaces size, pixels and palette. There is no Fill afterwards, so the
        // blue result relies on new pixels having index 0.
        QVERIFY(dib.Create(3, 1, 8));
        dib.SetPaletteEntry(0, 0, 0, 255);
        {
            QPainter p(&target);
            dib.Draw(p, 0, 3);
        }
        QCOMPARE(target.pixel(2, 3), qRgb(0, 0, 255));
        // The new buffer is 3 wide, so column 3 stays white.
        QCOMPARE(target.pixel(3, 3), qRgb(255, 255, 255));
    }
};

// Drawing on a QImage without text needs no GUI application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestVlDib)
#include "tst_vldib.moc"
