// Gradient panel: background precedence (picture, parent background, gradient, colour), bevels,
// option holder kept in step, parent-change notice.
#include "ui/components/gradientpanel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace wdorn;

// Each slot builds its own panel, so no state carries over from one to the next.
class TestGradientPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The pixel checks need the same look on every desktop, so the style is fixed.
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void defaults()
    {
        TGradientPanel panel;
        QVERIFY(panel.ParentBackground());
        QVERIFY(panel.vlGradientColor());
        QCOMPARE(panel.vlGradientStartColor(), TColor(0));
        // TColor holds blue in the high byte and red in the low one, so 0x808000 is teal: red 0,
        // green 128, blue 128.
        QCOMPARE(panel.vlGradientEndColor(), TColor(0x808000));
        QCOMPARE(panel.UserOpt()->Color(), clBtnFace);
        QCOMPARE(panel.UserOpt()->Font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(panel.UserOpt()->Font().pointSize(), 9);
        QCOMPARE(panel.UserOpt()->FontColor(), clWhite);
    }

    void parentBackgroundOrGradient()
    {
        QWidget host;
        host.resize(120, 50);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor(0, 200, 0));
        host.setPalette(pal);
        // The host must paint its own green, a colour the panel does not use, for the see-through
        // check to mean anything.
        host.setAutoFillBackground(true);
        auto *panel = new TGradientPanel(&host);
        panel->setGeometry(10, 10, 66, 30);
        QImage img = host.grab().toImage();
        // Coordinates are the host's. The panel covers x 10 to 75 and y 10 to 39, so (10, 10) and
        // (75, 39) are its opposite corners.
        QCOMPARE(img.pixel(40, 25), qRgb(0, 200, 0));      // the parent shows through
        QCOMPARE(img.pixel(10, 10), qRgb(255, 255, 255));  // raised bevel: highlight at top-left
        QCOMPARE(img.pixel(75, 39), qRgb(160, 160, 160));  // shadow at bottom-right

        panel->setParentBackground(false);
        img = host.grab().toImage();
        QCOMPARE(img.pixel(11, 25), qRgb(0, 0, 0));        // first band of black -> teal
        // The one-pixel bevel leaves 64 columns, x 11 to 74. The last band lies 63/64 of the way
        // along, and 128 * 63 / 64 = 126, so the end colour itself is not reached.
        QCOMPARE(img.pixel(74, 25), qRgb(0, 126, 126));    // last band

        panel->setVlGradientColor(false);
        panel->setColor(clMaroon);
        QCOMPARE(host.grab().toImage().pixel(40, 25), qRgb(128, 0, 0));
    }

    void bevelsAndBorder()
    {
        TGradientPanel panel;
        panel.setParentBackground(false);
        panel.setVlGradientColor(false);
        panel.setColor(clWhite);
        panel.resize(40, 20);
        panel.setBevelOuter(bvLowered);
        panel.setBorderWidth(2);
        panel.setBevelInner(bvRaised);
        // Each side loses 1 for the outer bevel, 2 for the border and 1 for the inner bevel, 4 in
        // all: 40 - 8 = 32 wide and 20 - 8 = 12 high.
        QCOMPARE(panel.innerRect(), QRect(4, 4, 32, 12));
        const QImage img = panel.grab().toImage();
        QCOMPARE(img.pixel(0, 5), qRgb(160, 160, 160));    // lowered: shadow at left
        QCOMPARE(img.pixel(39, 5), qRgb(255, 255, 255));   // highlight at right
        // The outer bevel takes column 0 and the border columns 1 and 2, which puts the inner
        // bevel at 3 and, mirrored, at 39 - 3 = 36.
        QCOMPARE(img.pixel(3, 5), qRgb(255, 255, 255));    // inner raised bevel after the border
        QCOMPARE(img.pixel(36, 5), qRgb(160, 160, 160));
        QCOMPARE(img.pixel(20, 10), qRgb(255, 255, 255));
        COLORREF top, bottom;
        TGradientPanel::AdjustBorderColor(bvRaised, top, bottom);
        QCOMPARE(top, RGB(255, 255, 255));
        TGradientPanel::AdjustBorderColor(bvLowered, top, bottom);
        QCOMPARE(top, RGB(160, 160, 160));
    }

    void pictureTakesPrecedence()
    {
        TGradientPanel panel;
        panel.resize(30, 20);
        // The tile is 8 wide, with red in columns 0 to 3 and transparency in 4 to 7. Its height of
        // 50 exceeds the panel's 20, so the cut can be seen.
        QImage pic(8, 50, QImage::Format_ARGB32);
        pic.fill(Qt::transparent);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 4; ++x)
                pic.setPixel(x, y, qRgb(255, 0, 0));
        // ParentBackground is still on by default here, so the picture has to win over it as well
        // as over the gradient.
        panel.UserOpt()->setBackgroundPicture(pic);
        QCOMPARE(panel.UserOpt()->backgroundBmp().height(), 20);  // cut to the panel's height
        const QImage img = panel.grab().toImage();
        // Red here also shows that the picture covers the corner, where a raised bevel would be
        // white.
        QCOMPARE(img.pixel(0, 0), qRgb(255, 0, 0));      // tiles start at the panel's origin
        QCOMPARE(img.pixel(5, 5), qRgb(255, 255, 255));  // transparent parts rendered on white
        // 9 is column 1 of the tile that starts at x = 8, hence red again.
        QCOMPARE(img.pixel(9, 5), qRgb(255, 0, 0));      // second tile
        panel.UserOpt()->setBackgroundPicture(QImage());
        QVERIFY(panel.UserOpt()->backgroundBmp().isNull());
    }

    void optionHolderInStep()
    {
        TGradientPanel panel;
        panel.setParentBackground(false);
        panel.resize(66, 20);
        // Changes must travel both ways: first a panel setter is read back from the holder, then a
        // holder setter is read back from the panel and checked in its painting.
        panel.setColor(clRed);
        QCOMPARE(panel.UserOpt()->Color(), clRed);
        panel.UserOpt()->setGradientEndColor(clBlue);
        QCOMPARE(panel.vlGradientEndColor(), clBlue);
        // The panel is 66 wide, so x = 64 is the last column inside the bevel. The start colour is
        // still black, which gives 255 * 63 / 64, or 251 rounded down.
        QCOMPARE(panel.grab().toImage().pixel(64, 10), qRgb(0, 0, 251));
        panel.UserOpt()->setGradientColor(false);
        QVERIFY(!panel.vlGradientColor());
        // With the gradient off, the clRed set earlier becomes visible.
        QCOMPARE(panel.grab().toImage().pixel(30, 10), qRgb(255, 0, 0));
        panel.setVlGradientStartColor(clGreen);
        QCOMPARE(panel.UserOpt()->GradientStartColor(), clGreen);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        panel.setFont(f);
        QCOMPARE(panel.UserOpt()->Font(), f);
    }

    void captionDrawn()
    {
        TGradientPanel panel;
        panel.setParentBackground(false);
        panel.resize(200, 24);
        // Reference image without a caption, for both comparisons below.
        const QImage plain = panel.grab().toImage();
        panel.setFontColor(clWhite);
        panel.setCaption(QStringLiteral("消息提示窗口"));
        const QImage titled = panel.grab().toImage();
        QVERIFY(plain != titled);
        QCOMPARE(titled.pixel(3, 12), plain.pixel(3, 12));  // centred: the left end is untouched
        panel.setShowCaption(false);
        // Hiding the caption must restore the reference exactly, although the text and font colour
        // stay set.
        QCOMPARE(panel.grab().toImage(), plain);
    }

    void parentChangeNotice()
    {
        QWidget a, b;
        auto *panel = new TGradientPanel(&a);
        // The spy is attached after construction, so the first parent is not counted.
        QSignalSpy spy(panel, &TGradientPanel::parentChanged);
        panel->setParent(&b);
        QCOMPARE(spy.count(), 1);
        // Setting the same parent again must not send a notice.
        panel->setParent(&b);
        QCOMPARE(spy.count(), 1);
        // Ending under a also decides ownership: the panel is deleted with a at the end of the
        // test.
        panel->setParent(&a);
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_MAIN(TestGradientPanel)
#include "tst_gradientpanel.moc"
