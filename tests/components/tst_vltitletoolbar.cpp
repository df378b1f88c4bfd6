// Title tool bar: gradient or solid strip, option holder kept in step both ways, own button layout.
#include "ui/components/vltitletoolbar.h"

#include <QApplication>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {
// A solid square, so any pixel inside the drawn image is pure red wherever the test samples it.
QIcon redIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    return QIcon(pm);
}
} // namespace

class TestVlTitleToolBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void defaults()
    {
        TVlTitleToolBar bar;
        QCOMPARE(bar.UserOpt()->GradientStartColor(), TColor(0));
        // The low byte is red in this order, so 0x808000 means red 0, green 128, blue 128, which
        // the strip approaches at its far end.
        QCOMPARE(bar.UserOpt()->GradientEndColor(), TColor(0x808000));
        QCOMPARE(bar.UserOpt()->GradientDirection(), vlGradientHor);
        QVERIFY(bar.vlGradientColor());
        QCOMPARE(bar.vlGradientEndColor(), TColor(0x808000));
        QCOMPARE(bar.font().pointSize(), 10);
        QCOMPARE(bar.UserOpt()->Font(), bar.font());  // the bar's font was copied into the holder
        // Stays off until Init() is called, as the layout test below shows.
        QVERIFY(!bar.customDrawing());
    }

    void gradientStrip()
    {
        TVlTitleToolBar bar;
        bar.resize(200, 30);
        QImage img = bar.grab().toImage();
        QCOMPARE(img.pixel(2, 15), qRgb(0, 0, 0));        // first band: start colour
        // Bands run from 0 to 63 and each is start + (band * difference >> 6), so the last one
        // stops just short of the end colour: 126 instead of 128.
        QCOMPARE(img.pixel(197, 15), qRgb(0, 126, 126));  // last band: (63 * 128) >> 6
        QCOMPARE(img.pixel(0, 15), qRgb(160, 160, 160));  // etched edge
        QCOMPARE(img.pixel(1, 15), qRgb(255, 255, 255));

        bar.setVlGradientDirection(vlGradientVer);
        QCOMPARE(bar.UserOpt()->GradientDirection(), vlGradientVer);
        img = bar.grab().toImage();
        // The edge takes 2 of the 30 rows at top and bottom. With 64 bands on 26 rows several fall
        // on one row and the last painted wins; band 2 gives 2 * 128 >> 6 = 4.
        QCOMPARE(img.pixel(100, 2), qRgb(0, 4, 4));  // 26 rows: the top row shows band 2
        QCOMPARE(img.pixel(100, 27), qRgb(0, 126, 126));

        bar.setVlGradientColor(false);
        img = bar.grab().toImage();
        QCOMPARE(img.pixel(100, 15), qRgb(240, 240, 240));  // solid clBtnFace
        bar.setColor(clNavy);
        QCOMPARE(bar.grab().toImage().pixel(100, 15), qRgb(0, 0, 128));
    }

    void optionHolderInStep()
    {
        TVlTitleToolBar bar;
        bar.resize(200, 30);
        bar.UserOpt()->setGradientEndColor(clRed);
        QCOMPARE(bar.vlGradientEndColor(), clRed);
        // Same band formula with a difference of 255: 63 * 255 >> 6 = 251.
        QCOMPARE(bar.grab().toImage().pixel(197, 15), qRgb(251, 0, 0));
        bar.setVlGradientStartColor(clWhite);
        QCOMPARE(bar.UserOpt()->GradientStartColor(), clWhite);

        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(12);
        bar.setFont(f);
        QCOMPARE(bar.UserOpt()->Font(), f);
        QFont g(QStringLiteral("DejaVu Sans Mono"));
        g.setPointSize(8);
        bar.UserOpt()->setFont(g, clYellow);
        QCOMPARE(bar.font(), g);
        QCOMPARE(bar.FontColor(), clYellow);
    }

    void buttonLayout()
    {
        TVlTitleToolBar bar;
        bar.resize(300, 30);
        QAction *withImage = bar.addAction(redIcon(), QStringLiteral("软件提供商"));
        QAction *plain = bar.addAction(QStringLiteral("软件信息"));
        // Called after the actions were added, and it switches the bar to its own drawing.
        bar.Init();
        QVERIFY(bar.customDrawing());
        bar.show();
        // The buttons' geometry is read below, so the tool bar must have been laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto *b1 = qobject_cast<QToolButton *>(bar.widgetForAction(withImage));
        auto *b2 = qobject_cast<QToolButton *>(bar.widgetForAction(plain));
        QVERIFY(b1 && b2);
        const auto l1 = bar.buttonLayout(b1);
        const auto l2 = bar.buttonLayout(b2);
        // The boxes are in the bar's coordinates, as geometry() is. With an image the caption
        // starts 23 px into the button, without one only 4 px.
        QCOMPARE(l1.imageBox.left(), b1->geometry().left() + 1);
        QCOMPARE(l1.captionBox.left(), b1->geometry().left() + 23);
        // Both sides are exclusive right edges: the caption box runs 24 px beyond the button
        // itself.
        QCOMPARE(l1.captionBox.right() + 1, b1->geometry().right() + 1 + 24);
        QVERIFY(l2.imageBox.isEmpty());
        QCOMPARE(l2.captionBox.left(), b2->geometry().left() + 4);
        const int bottom = b1->geometry().bottom() + 1;
        // The image is centred on half the button's bottom edge: a bottom of 30 gives 15 - 8 = 7.
        QCOMPARE(l1.imageBox.top(), bottom / 2 - 8);

        // The bar draws the image itself, without a button frame.
        const QImage img = bar.grab().toImage();
        QCOMPARE(img.pixel(l1.imageBox.topLeft() + QPoint(5, 5)), qRgb(255, 0, 0));
        // Takes screen coordinates and gives null where no button lies, as in the bar's bottom
        // right corner.
        QCOMPARE(bar.FindToolButton(b2->mapToGlobal(QPoint(3, 3))), b2);
        QCOMPARE(bar.FindToolButton(bar.mapToGlobal(QPoint(299, 29))), nullptr);
    }
};

QTEST_MAIN(TestVlTitleToolBar)
#include "tst_vltitletoolbar.moc"
