// Group box: classic frame at half the text height, etched or single, broken by the caption.
#include "ui/components/vlgroupbox.h"

#include <QApplication>
#include <QStandardPaths>
#include <QtTest>

using namespace wdorn;

class TestVlGroupBox : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this slot once before the others. Test mode moves QStandardPaths to separate
    // test folders, and the fixed style keeps the pixel checks independent of the desktop's own
    // style.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void etchedAndSingleFrames()
    {
        TvlGroupBox box;
        box.setParentBackground(false);
        box.setColor(clWhite);
        box.resize(120, 60);
        // Integer halves: a text height of 17 gives 17 / 2 - 1 = 7, so the frame's top line is in
        // row 7.
        const int top = box.fontMetrics().height() / 2 - 1;
        QCOMPARE(box.frameRect().top(), top);
        QImage img = box.grab().toImage();
        QCOMPARE(img.pixel(0, 40), qRgb(160, 160, 160));   // shadow line
        QCOMPARE(img.pixel(1, 40), qRgb(255, 255, 255));   // highlight line inside it
        QCOMPARE(img.pixel(60, top), qRgb(160, 160, 160));  // no caption: unbroken top
        QCOMPARE(img.pixel(60, top + 1), qRgb(255, 255, 255));
        // The highlight is the shadow rectangle moved one pixel right and down. At width 120 the
        // shadow spans columns 0 to 118 and the highlight 1 to 119, so the order of the two lines
        // is reversed at this edge.
        QCOMPARE(img.pixel(119, 40), qRgb(255, 255, 255));  // highlight at the right edge
        QCOMPARE(img.pixel(118, 40), qRgb(160, 160, 160));
        QCOMPARE(img.pixel(60, top - 1), qRgb(255, 255, 255));

        box.setCtl3D(false);
        // On a white face a leftover highlight line could not be told from the fill; on silver it
        // would show in column 1.
        box.setColor(clSilver);
        img = box.grab().toImage();
        QCOMPARE(img.pixel(0, 40), qRgb(100, 100, 100));    // clWindowFrame
        QCOMPARE(img.pixel(1, 40), qRgb(192, 192, 192));
        QCOMPARE(img.pixel(119, 59), qRgb(100, 100, 100));
    }

    void captionBreaksFrame()
    {
        // Blanks give the caption a width but draw no glyphs, so the pixel read inside it shows
        // only the background.
        TvlGroupBox box(QStringLiteral("    "));
        box.setParentBackground(false);
        box.setColor(clWhite);
        box.resize(120, 60);
        const QRect cap = box.captionRect();
        QCOMPARE(cap.left(), 8);
        QVERIFY(cap.width() > 4);
        const int top = box.frameRect().top();
        const QImage img = box.grab().toImage();
        QCOMPARE(img.pixel(cap.left() + 2, top), qRgb(255, 255, 255));  // frame cut under the caption
        QCOMPARE(img.pixel(cap.right() + 2, top), qRgb(160, 160, 160));
        QCOMPARE(img.pixel(4, top), qRgb(160, 160, 160));

        box.setLayoutDirection(Qt::RightToLeft);
        // QRect::right() is the last column inside, hence the + 1. Mirrored, the 8 px margin puts
        // the caption's end at 112.
        QCOMPARE(box.captionRect().right() + 1, 120 - 8);
    }

    void parentBackgroundKept()
    {
        QWidget host;
        host.resize(100, 60);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 200));
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        auto *box = new TvlGroupBox(QStringLiteral("串口"), &host);
        box->setGeometry(0, 0, 100, 60);
        // The property is still untouched here, so this also pins its default: the host's blue
        // shows through.
        QCOMPARE(host.grab().toImage().pixel(50, 40), qRgb(0, 0, 200));
        box->setParentBackground(false);
        QCOMPARE(host.grab().toImage().pixel(50, 40), qRgb(240, 240, 240));  // filled with Color
    }
};

QTEST_MAIN(TestVlGroupBox)
#include "tst_vlgroupbox.moc"
