// Panel, button, check box and list view: the panel's option holder both ways and floating, the
// button's rounded region, the check box's own rectangles and caption colours, the list view's sort
// marks, column images, end-of-drag event and created-window event; pictures through grab().
#include "ui/components/vlbutton.h"
#include "ui/components/vlcheckbox.h"
#include "ui/components/vllistview.h"
#include "ui/components/vlpanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace wdorn;

namespace {

// A parent with a plain yellow background, so that what a control does not paint shows.
struct Backdrop {
    QWidget w;
    Backdrop()
    {
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, Qt::yellow);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        // Large enough for the biggest child used here: the 120 x 60 button placed at 20,20 ends
        // at 139,79.
        w.resize(220, 120);
    }
};

// Counts the pixels of r whose red, green and blue each differ from colour by no more than
// tolerance; 0 asks for an exact match. Both edges of r are included, and r has to lie inside img
// because pixel() does no clipping.
int pixelsNear(const QImage &img, const QRect &r, QRgb colour, int tolerance = 24)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += std::abs(qRed(c) - qRed(colour)) <= tolerance && std::abs(qGreen(c) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(c) - qBlue(colour)) <= tolerance;
        }
    return n;
}

// Turns the text in a data row into an alignment. Any name other than "right" or "center" gives
// left.
Qt::Alignment alignmentOf(const QString &name)
{
    return name == u"right" ? Qt::AlignRight : name == u"center" ? Qt::AlignHCenter : Qt::AlignLeft;
}

} // namespace

// Each test builds its own controls, so none relies on what another left behind. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class TestVlOtherControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void panelOptionsBothWays()
    {
        TvlPanel panel;
        TvlPanelOpt *opt = panel.UserOpt();
        QCOMPARE(opt->Font().family(), QStringLiteral("宋体"));
        QCOMPARE(opt->Font().pointSize(), 10);
        QCOMPARE(opt->FontColor(), clBlack);
        QCOMPARE(opt->BackColor(), clBtnFace);
        // The spies start after the defaults were read, so the counts below cover only the changes
        // made from here on.
        QSignalSpy backs(opt, &TvlPanelOpt::backColorChanged);
        QSignalSpy fonts(opt, &TvlPanelOpt::fontChanged);

        panel.setColor(clMoneyGreen);
        QCOMPARE(opt->BackColor(), clMoneyGreen);
        opt->setBackColor(clSkyBlue);
        QCOMPARE(panel.Color(), clSkyBlue);
        opt->setBackColor(clSkyBlue);   // unchanged: no event
        // One event comes from the panel's setColor and one from the first setBackColor; the
        // repeated value adds none. A change made on either side is therefore reported exactly
        // once.
        QCOMPARE(backs.count(), 2);

        QFont f(QStringLiteral("DejaVu Sans"));
        // A font sized in pixels has no point size (pointSize() gives -1), so the holder is
        // checked through pixelSize().
        f.setPixelSize(17);
        panel.setFont(f);
        QCOMPARE(opt->Font().pixelSize(), 17);
        QFont g(QStringLiteral("DejaVu Serif"));
        g.setPointSize(12);
        opt->setFont(g, clRed);
        QCOMPARE(panel.font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(panel.FontColor(), clRed);
        // One event for the panel's setFont and one for the holder's, although the second call
        // changes font and colour together.
        QCOMPARE(fonts.count(), 2);
    }

    void panelPictureAndFloating()
    {
        Backdrop back;
        auto *panel = new TvlPanel(&back.w);
        panel->setGeometry(10, 10, 80, 40);
        panel->setColor(clMoneyGreen);
        const QImage img = back.w.grab().toImage();
        QCOMPARE(img.pixel(50, 30), qRgb(0xC0, 0xDC, 0xC0));
        QCOMPARE(img.pixel(5, 5), qRgb(255, 255, 0));

        // The backdrop itself is never shown, so the panel can only become visible by turning into
        // a window of its own.
        panel->ShowFloatDlg(QStringLiteral("浮动面板"));
        QVERIFY(panel->isWindow());
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowTitle(), QStringLiteral("浮动面板"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred on the whole primary screen, with the size it had as a child. On an 800 x 600
        // screen at 0,0 that gives (800 - 80) / 2 = 360 and (600 - 40) / 2 = 280.
        QCOMPARE(panel->pos(), QPoint(screen.x() + (screen.width() - 80) / 2, screen.y() + (screen.height() - 40) / 2));
        QCOMPARE(panel->size(), QSize(80, 40));
        // Safe to do before the backdrop goes out of scope: a QObject takes itself off its
        // parent's child list when destroyed, so it is not deleted twice.
        delete panel;
    }

    void buttonRoundedAfterResize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("75 x 25") << QSize(75, 25);
        QTest::newRow("40 x 20") << QSize(40, 20);
        QTest::newRow("120 x 60") << QSize(120, 60);
    }
    void buttonRoundedAfterResize()
    {
        QFETCH(QSize, size);
        Backdrop back;
        auto *button = new TvlButton(QStringLiteral("确定"), &back.w);
        button->move(20, 20);
        button->resize(size);
        back.w.show();   // a hidden widget receives its resize events when it is shown
        const QRegion mask = button->mask();
        const int w = size.width(), h = size.height();
        // The region leaves out row 0 and column 0 but reaches the last row and column: for 75 x
        // 25 it spans columns 1 to 74 and rows 1 to 24. These points lie just inside its cut
        // corners, and the next list holds their neighbours just outside.
        for (const QPoint &in : {QPoint(w / 2, h / 2), QPoint(3, 1), QPoint(2, 2), QPoint(1, 3), QPoint(w - 1, 3),
                                 QPoint(w - 2, h - 2), QPoint(w - 3, h - 1)})
            QVERIFY2(mask.contains(in), qPrintable(QStringLiteral("%1,%2 inside").arg(in.x()).arg(in.y())));
        for (const QPoint &out : {QPoint(0, 0), QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(w - 1, h - 1),
                                  QPoint(w - 2, h - 1), QPoint(0, h / 2), QPoint(w / 2, 0)})
            QVERIFY2(!mask.contains(out), qPrintable(QStringLiteral("%1,%2 outside").arg(out.x()).arg(out.y())));
        const QImage img = back.w.grab().toImage();
        QCOMPARE(img.pixel(20 + 1, 20 + 1), qRgb(255, 255, 0));   // the parent shows at the corner
        QVERIFY(img.pixel(20 + w / 2, 20 + 2) != qRgb(255, 255, 0));
        button->setEnabled(false);
        // A change of state must not reset or rebuild the region differently.
        QCOMPARE(button->mask(), mask);
    }

    void checkBoxStates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        // The expected caption colour travels as a plain uint and is cast back to TColor for the
        // comparison. The last row shows that disabling overrides the red set through
        // setFontColor.
        QTest::addColumn<uint>("caption");
        QTest::newRow("enabled") << true << false << uint(clRed);
        QTest::newRow("enabled, checked") << true << true << uint(clRed);
        QTest::newRow("disabled is silver") << false << true << uint(clSilver);
    }
    void checkBoxStates()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(uint, caption);
        Backdrop back;
        auto *box = new TvlCheckBox(QStringLiteral("启用自动备份"), &back.w);
        box->setGeometry(10, 10, 150, 20);
        box->setFontColor(clRed);
        box->setChecked(checked);
        box->setEnabled(enabled);
        // The two rectangles split the control without a gap: 16 px for the mark and 150 - 16 =
        // 134 px for the caption, both at full height.
        QCOMPARE(box->checkRect(), QRect(0, 0, 16, 20));
        QCOMPARE(box->textRect(), QRect(16, 0, 134, 20));
        QCOMPARE(box->captionColor(), TColor(caption));
        const QImage img = back.w.grab().toImage();
        // The picture is of the backdrop, so rectangles in the box's own coordinates have to be
        // moved by its position, 10,10.
        const QRect text = box->textRect().translated(10, 10);
        // Smoothed glyph edges blend with the yellow behind them, so the match is loose and only a
        // handful of pixels is required.
        QVERIFY(pixelsNear(img, text, colorrefToQRgb(caption), 40) > 5);
        QCOMPARE(img.pixel(text.right() - 1, text.top() + 1), qRgb(255, 255, 0));   // parent's background
        // An untouched mark area would hold 16 * 20 = 320 yellow pixels; fewer means that a mark
        // was drawn.
        QVERIFY(pixelsNear(img, box->checkRect().translated(10, 10), qRgb(255, 255, 0), 0) < 16 * 20);
    }

    void checkBoxCaptionToggles()
    {
        TvlCheckBox box(QStringLiteral("选择"));
        box.resize(120, 20);
        box.show();
        // x = 100 is well past the 16 px mark area, so it is the caption that has to react to the
        // click.
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(100, 10));
        QVERIFY(box.isChecked());
        box.setWordWrap(true);
        QVERIFY(box.WordWrap());
    }

    void listViewSortMarks_data()
    {
        QTest::addColumn<QString>("align");
        QTest::addColumn<int>("mark");
        // In these rows the low digit follows the alignment (0 left, 1 right, 2 centre), 0x4000 is
        // always present, and the mark adds 0x0400 for up or 0x0200 for down.
        QTest::addColumn<int>("format");
        QTest::newRow("left up") << "left" << int(vlsmUp) << 0x4400;
        QTest::newRow("right down") << "right" << int(vlsmDown) << 0x4201;
        QTest::newRow("centre none") << "center" << int(vlsmNone) << 0x4002;
    }
    void listViewSortMarks()
    {
        QFETCH(QString, align);
        QFETCH(int, mark);
        TvlListView list;
        list.setHeaderLabels({QStringLiteral("分机"), QStringLiteral("金额")});
        list.headerItem()->setTextAlignment(1, alignmentOf(align));
        list.SetHeaderImages({QIcon()});
        // The image goes in first so that the mark has something to replace; in the other order
        // the check for -1 would prove nothing.
        QVERIFY(list.SetColumnImageIdx(1, 0));
        QVERIFY(list.SetColumnSortMark(1, TvlLvSortMark(mark)));
        QTEST(list.HeaderFormat(1), "format");
        QCOMPARE(list.HeaderImageIndex(1), -1);   // the mark replaces the format, image included
        QCOMPARE(list.HeaderFormat(0), 0x4000);
        // With two columns only 0 and 1 are valid; an index on either side of that range is
        // refused with false.
        QVERIFY(!list.SetColumnSortMark(2, vlsmUp));
        QVERIFY(!list.SetColumnSortMark(-1, vlsmUp));
    }

    void listViewColumnImages_data()
    {
        QTest::addColumn<QString>("align");
        QTest::addColumn<int>("image");
        // Having an image adds 0x0800, and in the left-aligned row 0x1000 as well, which places it
        // to the right of the text. An index of -1 takes both away and keeps the alignment.
        QTest::addColumn<int>("format");
        QTest::newRow("left: image on the right") << "left" << 0 << 0x5800;
        QTest::newRow("right") << "right" << 1 << 0x4801;
        QTest::newRow("centre") << "center" << 1 << 0x4802;
        QTest::newRow("removed, text kept") << "left" << -1 << 0x4000;
        QTest::newRow("removed, right") << "right" << -1 << 0x4001;
    }
    void listViewColumnImages()
    {
        QFETCH(QString, align);
        QFETCH(int, image);
        TvlListView list;
        list.setHeaderLabels({QStringLiteral("时间"), QStringLiteral("号码")});
        list.headerItem()->setTextAlignment(0, alignmentOf(align));
        // No header images were supplied, so the index is stored without being checked against a
        // list. Passing -1 to remove an image also counts as success.
        QVERIFY(list.SetColumnImageIdx(0, image));
        QTEST(list.HeaderFormat(0), "format");
        QCOMPARE(list.ColumnImageIndex(0), image);
        QCOMPARE(list.HeaderImageIndex(0), image);
        QVERIFY(!list.SetColumnImageIdx(2, 0));
        list.ClearAllColumnImageIdx();
        QCOMPARE(list.HeaderImageIndex(0), -1);
        QCOMPARE(list.ColumnImageIndex(0), -1);
        list.setHeaderHidden(true);   // no header control: the column keeps the index
        // False here means only that no header took the image. The index is stored all the same,
        // as the next check shows, so callers must not read false as "nothing changed".
        QVERIFY(!list.SetColumnImageIdx(1, 1));
        QCOMPARE(list.ColumnImageIndex(1), 1);
    }

    void listViewHeaderPicture()
    {
        QPixmap red(12, 12);
        red.fill(Qt::red);
        TvlListView list;
        list.resize(240, 100);
        list.setHeaderLabels({QStringLiteral("分机"), QStringLiteral("金额")});
        list.header()->resizeSection(0, 120);
        list.SetHeaderImages({QIcon(red)});
        list.SetColumnImageIdx(0, 0);
        list.show();
        const QImage header = list.header()->grab().toImage();
        const int h = header.height();
        // The solid icon has 12 * 12 = 144 red pixels; asking for just over 20 leaves room for the
        // style to scale or shift it.
        QVERIFY(pixelsNear(header, QRect(60, 0, 59, h), qRgb(255, 0, 0), 0) > 20);   // right half of column 0
        QCOMPARE(pixelsNear(header, QRect(0, 0, 50, h), qRgb(255, 0, 0), 0), 0);
        list.SetColumnImageIdx(0, -1);
        QCOMPARE(pixelsNear(list.header()->grab().toImage(), QRect(0, 0, 120, h), qRgb(255, 0, 0), 0), 0);
    }

    void listViewEndTrackAndCreation()
    {
        TvlListView list;
        list.resize(300, 120);
        list.setHeaderLabels({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Otherwise the last column would stretch to fill the 300 px list, and the three sections
        // would not all keep the 80 px that the mouse positions rely on.
        list.header()->setStretchLastSection(false);
        for (int c = 0; c < 3; ++c)
            list.header()->resizeSection(c, 80);
        // Both spies must exist before show(), because the created-window event is already counted
        // right after the list is exposed.
        QSignalSpy created(&list, &TvlListView::OnCreateWnd);
        QSignalSpy ended(&list, &TvlListView::OnColumnHeaderEndTrack);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(created.count(), 1);

        QWidget *vp = list.header()->viewport();
        const int y = list.header()->height() / 2;
        // Sections of 80 px put b in columns 80 to 159, so 159 is its last pixel and falls within
        // the grip for resizing b.
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(159, y));   // the edge between b and c
        // Built by hand so that it carries the left button as held; QHeaderView drops the resize
        // when a move arrives with no button down.
        QMouseEvent move(QEvent::MouseMove, QPointF(190, y), vp->mapToGlobal(QPointF(190, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(190, y));
        QCOMPARE(ended.count(), 1);
        // The event's first argument is the column that was resized: 1, which is b.
        QCOMPARE(ended.at(0).at(0).toInt(), 1);
        QVERIFY(list.header()->sectionSize(1) > 80);

        // x = 40 is the middle of column a, far from any grip.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(40, y));   // a click resizes nothing
        QCOMPARE(ended.count(), 1);
        list.hide();
        list.show();
        // Hiding and showing again keeps the same native window, so the event marks creation and
        // not each show.
        QCOMPARE(created.count(), 1);
    }
};

QTEST_MAIN(TestVlOtherControls)
#include "tst_vlothercontrols.moc"
