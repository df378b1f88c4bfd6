// Speed button: gradient face inset 2 px, swapped while the mouse is over it; standard look when off.
#include "ui/components/vlspeedbutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QStandardPaths>
#include <QtTest>

using namespace wdorn;

// Enter and leave events are sent by hand, so the hover tests need neither a visible window nor
// the real mouse pointer.
class TestVlSpeedButton : public QObject {
    Q_OBJECT
private:
    static void enter(QWidget *w)
    {
        // The three points are the position in the widget, in its window and on the screen. The
        // first two agree because the button is itself the top-level widget.
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget *w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void defaults()
    {
        TVlSpeedButton b;
        QVERIFY(b.vlGradientColor());
        QCOMPARE(b.vlGradientDirection(), vlGradientHor);
        QCOMPARE(b.vlGradientStartColor(), clBtnFace);
        QCOMPARE(b.vlGradientEndColor(), clBtnHighlight);
    }

    void gradientSwapsOnHover_data()
    {
        QTest::addColumn<bool>("flat");
        QTest::newRow("flat") << true;
        QTest::newRow("raised") << false;
    }
    // The swap must not depend on the flat setting, so both rows expect the same pixels.
    void gradientSwapsOnHover()
    {
        QFETCH(bool, flat);
        TVlSpeedButton b;
        b.setFlat(flat);
        b.setVlGradientStartColor(clBlack);
        b.setVlGradientEndColor(clWhite);
        b.resize(40, 20);
        QImage img = b.grab().toImage();
        // With a 2 px inset the face of a 40 px button spans columns 2 to 37, and its outermost
        // columns carry the pure start and end colours.
        QCOMPARE(img.pixel(2, 10), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(37, 10), qRgb(255, 255, 255));
        enter(&b);
        QVERIFY(b.mouseInControl());
        img = b.grab().toImage();
        QCOMPARE(img.pixel(2, 10), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(37, 10), qRgb(0, 0, 0));
        leave(&b);
        // A new picture is needed after each event, since img is a copy and does not follow the
        // button.
        img = b.grab().toImage();
        QCOMPARE(img.pixel(2, 10), qRgb(0, 0, 0));
    }

    void verticalFromTopToBottom()
    {
        TVlSpeedButton b;
        b.setVlGradientDirection(vlGradientVer);
        b.setVlGradientStartColor(clNavy);
        b.setVlGradientEndColor(clYellow);
        b.resize(20, 40);
        const QImage img = b.grab().toImage();
        QCOMPARE(img.pixel(10, 2), qRgb(0, 0, 128));
        // 40 rows less 2 at each end leave rows 2 to 37, so 37 is the last row of the gradient.
        QCOMPARE(img.pixel(10, 37), qRgb(255, 255, 0));
    }

    void standardLookWhenOff()
    {
        TVlSpeedButton b;
        b.setVlGradientColor(false);
        b.setText(QStringLiteral("确定"));
        b.resize(60, 24);
        // A stock button with the same text and size serves as the reference. Its style has to be
        // set to text beside icon because QToolButton shows only the icon by default.
        QToolButton plain;
        plain.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        plain.setText(QStringLiteral("确定"));
        plain.resize(60, 24);
        // Compares the whole pictures, so a single differing pixel fails the test.
        QCOMPARE(b.grab().toImage(), plain.grab().toImage());
    }

    void leftButtonTracked()
    {
        TVlSpeedButton b;
        b.resize(30, 20);
        // Press and release are sent separately because a full click would leave no moment at
        // which the button is still down.
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(b.leftButtonDown());
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!b.leftButtonDown());
    }
};

QTEST_MAIN(TestVlSpeedButton)
#include "tst_vlspeedbutton.moc"
