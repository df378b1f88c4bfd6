// Hint windows, menu hints, the tool bar's and the menus' own drawing and the F1 help, on the
// program's composition: the main window on the program's services, driven with the mouse and the
// keyboard offscreen, checked by what shows (hint texts, where the tail points, pixels).
#include "admin/admintestenv.h"
#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"
#include "app/shellservices.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dmconnect.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "start/vlqorvappmgr.h"
#include "app/ui/vlcommonfuncui.h"
#include "ui/frmabout.h"
#include "ui/frmdornmain.h"
#include "ui/mainstatusbar.h"
#include "ui/programcomposition.h"
#include "ui/vlhintwindow.h"
#include "ui/vlmenuhint.h"
#include "ui/vlmenumgr.h"
#include "ui/vltimedhint.h"
#include "ui/components/vltoolbarmgr.h"
#include "ui/vltrayicon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

const QRect kScreen(0, 0, 800, 600);

QTextBrowser *helpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QTextBrowser *>(w); b && b->isVisible())
            return b;
    return nullptr;
}

QWidget *findQueryForm()
{
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<TfrmChaXunHuaDan *>(w) && w->isVisible())
            return w;
    return nullptr;
}

void closeHelp()
{
    if (QTextBrowser *b = helpWindow())
        b->close();
    QCoreApplication::processEvents();
}

QColor pixel(const QImage &img, QPoint p)
{
    return img.pixelColor(p);
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString shotDir()
{
    QString dir = qEnvironmentVariable("WDORN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/');
}

// The main window with a hint window drawn where it shows on the screen, for a person to look at.
void saveWithHint(QWidget *main, TvlHintWindow *hint, const QString &name)
{
    QImage img = main->grab().toImage();
    if (hint && hint->isVisible()) {
        QPainter p(&img);
        p.drawImage(hint->geometry().topLeft() - main->geometry().topLeft(), hint->grab().toImage());
    }
    QVERIFY(img.save(shotDir() + name));
}

} // namespace

class TestHintWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<test::RecordingMessageBoxes> m_boxes;
    std::unique_ptr<ProgramComposition> m_program;
    std::unique_ptr<TfrmDornMain> m_main;

    TfrmDornMain &main() { return *m_main; }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        vlAppMgr.SetEditionCode(2);
        m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
        dmConnect->CreateMissingTables(m_db->databaseName());
        m_boxes = std::make_unique<test::RecordingMessageBoxes>();
        m_program = std::make_unique<ProgramComposition>();
        test::useFastHashes();
        test::insertAdministrator(QStringLiteral("admin"), QStringLiteral("pw"));
        QVERIFY(LoginUser().Login(QStringLiteral("admin"), QStringLiteral("pw")));
        m_main = std::make_unique<TfrmDornMain>();
        m_main->setGeometry(0, 0, 790, 560);
        m_main->show();
        m_main->MdiChildChanged();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QVERIFY(ApplicationHintWindow());
    }
    void init()
    {
        QCursor::setPos(790, 590);
        HideApplicationHint();
        QTest::qWait(TvlHintWindow::kActivationPauseMs + 20);  // past the previous activation
    }
    void cleanupTestCase()
    {
        closeHelp();
        m_main.reset();
        LoginUser().Reset();
        m_program.reset();
        m_boxes.reset();
        m_db.reset();
    }

    // The tail goes where the window stays on the screen and its tip still lands on the anchor.
    void tailChoice_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QSize>("body");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QPoint>("tip");
        const QSize body(100, 40);
        QTest::newRow("room everywhere") << 16 << QPoint(400, 300) << body << 16 << QPoint(16, 56);
        QTest::newRow("right edge") << 16 << QPoint(790, 300) << body << 17 << QPoint(90, 56);
        QTest::newRow("top edge") << 16 << QPoint(400, 10) << body << 0 << QPoint(16, 0);
        QTest::newRow("top right corner") << 16 << QPoint(790, 10) << body << 1 << QPoint(90, 0);
        QTest::newRow("bottom edge") << 0 << QPoint(400, 590) << body << 16 << QPoint(16, 56);
        QTest::newRow("right corner wanted, left edge") << 1 << QPoint(20, 300) << body << 0 << QPoint(16, 0);
        QTest::newRow("wider than the screen") << 16 << QPoint(400, 300) << QSize(900, 40) << 18 << QPoint(400, 56);
        QTest::newRow("centred near left") << 18 << QPoint(5, 300) << body << 16 << QPoint(5, 56);
        QTest::newRow("centred near right") << 18 << QPoint(795, 300) << body << 17 << QPoint(95, 56);
        QTest::newRow("centred") << 2 << QPoint(400, 300) << body << 2 << QPoint(50, 0);
        QTest::newRow("left side, right edge") << 32 << QPoint(750, 300) << body << 48 << QPoint(116, 16);
        QTest::newRow("right side, left edge") << 48 << QPoint(50, 300) << body << 32 << QPoint(0, 16);
        QTest::newRow("right side centred, top") << 50 << QPoint(400, 5) << body << 48 << QPoint(116, 5);
    }
    void tailChoice()
    {
        QFETCH(int, code);
        QFETCH(QPoint, anchor);
        QFETCH(QSize, body);
        QFETCH(int, chosen);
        QFETCH(QPoint, tip);
        const HintTailChoice c = ChooseHintTail(code, anchor, body, 16, 16, kScreen);
        QCOMPARE(c.code, chosen);
        QCOMPARE(c.tip, tip);
        const QRect placed(anchor - c.tip, c.window);
        if (body.width() <= kScreen.width())
            QVERIFY2(kScreen.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y())
                                                              .arg(placed.width()).arg(placed.height())));
        else
            QCOMPARE(placed.left(), kScreen.left());
    }

    // Shapes, the empty text, the rounded shape's anchor and the pause between activations.
    void shapesAndActivation()
    {
        TvlHintWindow::SetScreenOverride(kScreen);
        TvlHintWindow w;
        QCOMPARE(w.ShapeMetric(4), 12);  // a callout to start with
        QCOMPARE(w.ShapeMetric(5), 16);
        w.SetHintShape(7);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(w.ShapeMetric(i), (i == 2 || i == 3) ? 10 : 0);
        w.SetHintShape(2);
        w.setWindowTitle(QStringLiteral("窗口标题"));
        const QRect r = w.LayoutHint(QPoint(300, 300), QString());
        QCOMPARE(w.PendingTip().Text, QStringLiteral("窗口标题"));
        QCOMPARE(r.bottomLeft() + QPoint(0, 1), QPoint(300, 300));  // no tail: the anchor on the corner
        QCOMPARE(w.Shape().boundingRect().toRect(), QRect(QPoint(0, 0), r.size()));
        QCOMPARE(w.WindowRect().size(), r.size() + QSize(1, 1));    // the shadow offset

        qint64 now = 0;
        w.SetClock([&now] { return now; });
        now = 200;
        QVERIFY(!w.ActivateHint());
        now = 260;
        QVERIFY(w.ActivateHint());
        now = 400;
        QVERIFY(!w.ActivateHint());
        now = 520;
        QVERIFY(w.ActivateHint());
        TvlHintWindow::SetScreenOverride(QRect());
    }

    // Cut to its shape (X11 without a compositor), a hint shows its whole body, its tail and its
    // shadow: the text rectangle, the tail's middle and the shadow's edge lie inside the region, the
    // rounded corners outside.
    void maskCoversBody_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("code");
        QTest::addColumn<QPoint>("anchor");
        QTest::newRow("callout, tail below") << 1 << 16 << QPoint(400, 300);
        QTest::newRow("callout, tail on top") << 1 << 0 << QPoint(400, 300);
        QTest::newRow("callout, tail left") << 1 << 32 << QPoint(400, 300);
        QTest::newRow("callout, tail right") << 1 << 48 << QPoint(400, 300);
        QTest::newRow("callout, right corner") << 1 << 16 << QPoint(790, 300);
        QTest::newRow("rounded rectangle") << 2 << 16 << QPoint(400, 300);
        QTest::newRow("rectangle") << 0 << 16 << QPoint(400, 300);
    }
    void maskCoversBody()
    {
        QFETCH(int, shape);
        QFETCH(int, code);
        QFETCH(QPoint, anchor);
        TvlHintWindow::SetScreenOverride(kScreen);
        TvlHintWindow w;
        w.SetHintShape(shape);
        w.SetTailPosition(code);
        w.LayoutHint(anchor, QStringLiteral("<b>话单接收</b><br>正在接收数据"));
        const QRegion mask = HintWindowMask(w.Shape(), w.WindowRect().size(), QPoint(1, 1));
        const QRect text = w.TextRect();
        for (int y = text.top(); y <= text.bottom(); y += 2)
            for (int x = text.left(); x <= text.right(); x += 2)
                QVERIFY2(mask.contains(QPoint(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        const QRect body = w.BodyRect();
        QVERIFY(mask.contains(body.center()));
        QVERIFY(mask.contains(QPoint(body.right() + 1, body.center().y())));   // the shadow
        QVERIFY(mask.contains(QPoint(body.center().x(), body.bottom() + 1)));
        // Every pixel well inside the outline (the tail included) is shown.
        int tailPixels = 0;
        const QRect window(QPoint(0, 0), w.WindowRect().size());
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x) {
                const QPointF c(x + 0.5, y + 0.5);
                if (!w.Shape().contains(c) || !w.Shape().contains(c + QPointF(1, 0)) || !w.Shape().contains(c - QPointF(1, 0))
                    || !w.Shape().contains(c + QPointF(0, 1)) || !w.Shape().contains(c - QPointF(0, 1)))
                    continue;
                QVERIFY2(mask.contains(QPoint(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                tailPixels += !body.contains(QPoint(x, y));
            }
        if (w.ShapeMetric(5) > 0)
            QVERIFY(tailPixels > 40);
        if (w.ShapeMetric(0) > 0)
            QVERIFY(!mask.contains(body.topLeft()));
        QVERIFY(!mask.contains(QPoint(-1, -1)));
        TvlHintWindow::SetScreenOverride(QRect());
    }

    // The hot frame follows the mouse: silver edge over a light gradient; none while the left
    // button is held, none on a disabled button.
    void toolBarLook()
    {
        TToolBarMgr *mgr = main().ToolBarMgr();
        QToolButton *ctrl = main().ToolButton(QStringLiteral("tbnHuaDanLiuShui"));
        QToolButton *close = main().ToolButton(QStringLiteral("tbnClose"));
        QVERIFY(mgr && ctrl && close);
        QVERIFY(mgr->DrawsButton(ctrl));
        QTest::mouseMove(main().MdiArea(), QPoint(300, 200));
        QTRY_VERIFY(!close->underMouse());
        QVERIFY(!mgr->HotFrameShown(close));
        const QColor plain = pixel(close->grab().toImage(), QPoint(3, close->height() / 2));
        QTest::mouseMove(close, QPoint(close->width() / 2, close->height() - 3));
        QTRY_VERIFY(close->underMouse());
        QVERIFY(mgr->HotFrameShown(close));
        QImage img = close->grab().toImage();
        QVERIFY2(near(pixel(img, QPoint(0, close->height() / 2)), QColor(0xC0, 0xC0, 0xC0)),
                 qPrintable(pixel(img, QPoint(0, close->height() / 2)).name()));
        QVERIFY(near(pixel(img, QPoint(2, 3)), QColor(242, 242, 239), 4));
        QVERIFY(near(pixel(img, QPoint(close->width() - 3, 3)), QColor(220, 220, 220), 4));
        saveWithHint(&main(), ApplicationHintWindow(), QStringLiteral("toolbar-hot.png"));

        QTest::mousePress(close, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!mgr->HotFrameShown(close));
        QVERIFY2(near(pixel(close->grab().toImage(), QPoint(3, close->height() / 2)), plain, 2),
                 qPrintable(pixel(close->grab().toImage(), QPoint(3, close->height() / 2)).name() + plain.name()));
        QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), close->mapToGlobal(QPointF(6, 6)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(close, &move);
        QVERIFY(mgr->HotFrameShown(close));
        // Let go outside the button: nothing runs.
        QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(-20, -20));

        close->setEnabled(false);
        QVERIFY(!mgr->HotFrameShown(close));
        close->setEnabled(true);
        QTest::mouseMove(main().MdiArea(), QPoint(300, 200));
    }

    // Other windows' bars keep the standard look unless run option 1 is set; buttons with a menu
    // or a check state always keep it.
    void toolBarRunOption()
    {
        QWidget form;
        QToolBar bar(&form);
        auto *plain = new QToolButton(&bar);
        auto *drop = new QToolButton(&bar);
        drop->setMenu(new QMenu(drop));
        auto *check = new QToolButton(&bar);
        check->setCheckable(true);
        for (QToolButton *b : {plain, drop, check})
            bar.addWidget(b);
        TToolBarMgr mgr(&form, &bar);
        bool option1 = false;
        TToolBarMgr::SetRunOptionSource([&option1](int opt) { return opt == 1 && option1; });
        QVERIFY(!mgr.DrawsButton(plain));
        option1 = true;
        QVERIFY(mgr.DrawsButton(plain));
        QVERIFY(!mgr.DrawsButton(drop));
        QVERIFY(!mgr.DrawsButton(check));
        TToolBarMgr::SetRunOptionSource({});
    }

    // A tool button's hint shows in the callout, its tail on the mouse; the body is drawn, the
    // corners outside the shape are clear.
    void toolButtonHint()
    {
        QToolButton *close = main().ToolButton(QStringLiteral("tbnClose"));
        QVERIFY(close && close->isVisible());
        const QPoint at(close->width() / 2, close->height() / 2);
        QTest::mouseMove(close, at);
        TvlHintWindow *hint = ApplicationHintWindow();
        QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), 5000);
        QCOMPARE(hint->PendingTip().Text, QStringLiteral("关闭系统"));
        QCOMPARE(hint->AnchorPoint(), close->mapToGlobal(at));
        QCOMPARE(hint->geometry().topLeft() + hint->TailTip(), hint->AnchorPoint());
        const QImage img = hint->grab().toImage();
        const QRect body = hint->BodyRect();
        QVERIFY(hint->Shape().contains(QPointF(body.center())));
        const QColor inside = pixel(img, body.center());
        QVERIFY2(inside.red() > 200 && inside.green() > 200 && inside.blue() > 200, qPrintable(inside.name()));
        if (TvlHintWindow::Translucent()) {
            // The far end of the tail band holds nothing.
            const QPoint outside(hint->TailTip().x() < body.center().x() ? body.right() - 3 : body.left() + 3,
                                 hint->ChosenTail() >= 16 ? hint->height() - 3 : 2);
            QVERIFY(!hint->Shape().contains(QPointF(outside)));
            QCOMPARE(img.pixelColor(outside).alpha(), 0);
        }
        saveWithHint(&main(), hint, QStringLiteral("hint-window.png"));
        QTest::mouseMove(main().MdiArea(), QPoint(300, 200));
        QTRY_VERIFY(!hint->isVisible());
    }

    void statusBarHint()
    {
        MainStatusBar *bar = main().StatusBarMain();
        const QPoint at = bar->GetPanelRect(1).center();
        QTest::mouseMove(bar, at);
        TvlHintWindow *hint = ApplicationHintWindow();
        QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), 5000);
        QVERIFY(hint->PendingTip().Text.endsWith(QStringLiteral("双击该状态区可以“更换操作员”")));
        QCOMPARE(hint->geometry().topLeft() + hint->TailTip(), bar->mapToGlobal(at));
        // Near the top of the screen? No: the bar is at the bottom, so the hint lies above the mouse.
        QVERIFY(hint->ChosenTail() >= 16 && hint->ChosenTail() <= 18);
        saveWithHint(&main(), hint, QStringLiteral("mainwindow-statushint.png"));
        // Moving to a panel without a hint hides it.
        QTest::mouseMove(bar, bar->GetPanelRect(0).center());
        QTRY_VERIFY(!hint->isVisible());
    }

    // A main-menu item's long hint shows above the item also when it is chosen with the keys; an
    // item without one shows nothing; closing the menu hides it.
    void mainMenuHint()
    {
        QMenu *menu = main().SubMenu(QStringLiteral("N15"));
        QAction *about = main().MenuAction(QStringLiteral("NAbout"));
        QAction *help = main().MenuAction(QStringLiteral("NSysHelp"));
        QVERIFY(menu && about && help);
        about->setStatusTip(QStringLiteral("关于|显示版本与版权信息"));
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        TvlTimedHintWnd &hint = main().MenuHint()->HintWindow();
        menu->setActiveAction(about);
        QTRY_VERIFY(hint.isVisible());
        QCOMPARE(hint.ShownText(), QStringLiteral("显示版本与版权信息"));
        const QRect item(menu->mapToGlobal(menu->actionGeometry(about).topLeft()), menu->actionGeometry(about).size());
        QCOMPARE(hint.Anchor(), QPoint(item.left() + item.width() / 2, item.top() + item.height() / 2));
        QCOMPARE(hint.geometry().topLeft() + hint.TailTip(), hint.Anchor());
        QCOMPARE(hint.ChosenTail(), 16);
        menu->setActiveAction(help);
        QTRY_VERIFY(!hint.isVisible());
        menu->setActiveAction(about);
        QTRY_VERIFY(hint.isVisible());
        menu->close();
        QTRY_VERIFY(!hint.isVisible());
        about->setStatusTip(QString());
    }

    // A pop-up menu (the tray menu) shows an item's hint only while the mouse is over the item.
    void popupMenuHint()
    {
        QMenu *tray = main().TrayMenu();
        QAction *copy = nullptr;
        for (QAction *a : tray->actions())
            if (a->objectName() == QLatin1String("NAbout"))
                copy = a;
        QVERIFY(copy);
        copy->setStatusTip(QStringLiteral("关于本系统"));
        tray->popup(QPoint(200, 150));
        QVERIFY(QTest::qWaitForWindowExposed(tray));
        TvlTimedHintWnd &hint = main().PopupMenuHint()->HintWindow();
        QCursor::setPos(5, 5);
        tray->setActiveAction(copy);
        QTest::qWait(100);
        QVERIFY(!hint.isVisible());
        const QRect geo = tray->actionGeometry(copy);
        QCursor::setPos(tray->mapToGlobal(geo.center()));
        tray->setActiveAction(nullptr);
        tray->setActiveAction(copy);
        QTRY_VERIFY(hint.isVisible());
        QCOMPARE(hint.ShownText(), QStringLiteral("关于本系统"));
        tray->close();
        QTRY_VERIFY(!hint.isVisible());
        copy->setStatusTip(QString());
    }

    // The menus' own look: the icon column, the text area, the selected item, the separator line.
    void menuLook()
    {
        QMenu *menu = main().SubMenu(QStringLiteral("NSysAdmin"));
        QVERIFY(menu);
        QCOMPARE(menu->style(), TvlMenuMgr::MenuStyle());
        menu->popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction *first = main().MenuAction(QStringLiteral("NSetConnect"));
        QAction *line = nullptr;
        for (QAction *a : menu->actions())
            if (a->isSeparator() && a->isVisible()) {
                line = a;
                break;
            }
        QVERIFY(first && line);
        menu->setActiveAction(first);
        QImage img = menu->grab().toImage();
        const QRect item = menu->actionGeometry(first);
        const QRect sep = menu->actionGeometry(line);
        const int iconColumn = item.left() + 3;
        const int textArea = item.left() + 16 + 5 + 2;
        QVERIFY2(near(pixel(img, QPoint(iconColumn, item.bottom() - 1)), tcolorToQColor(clBtnFace), 1),
                 qPrintable(pixel(img, QPoint(iconColumn, item.bottom() - 1)).name()));
        QVERIFY2(near(pixel(img, QPoint(item.right() - 20, item.top() + 3)), QColor(170, 180, 200), 1),
                 qPrintable(pixel(img, QPoint(item.right() - 20, item.top() + 3)).name()));
        QVERIFY(near(pixel(img, QPoint(textArea + 40, sep.top() + sep.height() / 2)), QColor(215, 215, 215), 1));
        QVERIFY(near(pixel(img, QPoint(textArea + 40, sep.top())), QColor(240, 240, 240), 1));
        // Every item is wide enough for its icon column, caption and 30 pixels more.
        const QFontMetrics fm(menu->font());
        QVERIFY(item.width() >= fm.horizontalAdvance(QStringLiteral("数据库连接设置")) + 16 + 30);
        QVERIFY(img.save(shotDir() + QStringLiteral("menu-look.png")));
        menu->close();
    }

    // F1 opens the help of the window it is pressed in: the work window's own topic, else the
    // program's help.
    void helpKey()
    {
        closeHelp();
        QTest::keyClick(main().MdiArea(), Qt::Key_F1);
        QTRY_VERIFY(helpWindow());
        QVERIFY2(helpWindow()->source().path().endsWith(QLatin1String("help/help/index.htm")),
                 qPrintable(helpWindow()->source().toString()));
        closeHelp();

        main().Dispatcher().run(QStringLiteral("NChaXunHuaDan"));
        QWidget *form = nullptr;
        QTRY_VERIFY((form = findQueryForm()));
        QWidget *inner = form->findChild<QLineEdit *>();
        QVERIFY(inner);
        QTest::keyClick(inner, Qt::Key_F1);
        QTRY_VERIFY(helpWindow());
        QCOMPARE(helpWindow()->source().fragment(), QStringLiteral("ChaXunHuaDan"));
        QVERIFY(helpWindow()->source().path().endsWith(QLatin1String("dorn/dorn.htm")));
        closeHelp();
        form->close();
    }

    // The login's operator note shows in the shell's rounded on-demand hint while the mouse is on
    // "获取口令", its corner at 10 pixels right of the button's left edge, half-way down.
    void loginNote()
    {
        TfrmLogin login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QPushButton *button = login.getPasswordButton();
        // The mouse comes onto the button (a second window gets no enter events offscreen).
        QEnterEvent enter(QPointF(20, 5), QPointF(20, 5), button->mapToGlobal(QPointF(20, 5)));
        QApplication::sendEvent(button, &enter);
        auto *shell = dynamic_cast<DornShellServices *>(&shellServices());
        QVERIFY(shell);
        QTRY_VERIFY(shell->ManualHint() && shell->ManualHint()->isVisible());
        TvlManualHintWnd *hint = shell->ManualHint();
        QVERIFY(hint->ShownText().startsWith(QStringLiteral("<center> <h2 >提示</h2></center><br><hr color=\"red\">")));
        QCOMPARE(hint->ShapeMetric(5), 0);
        const QPoint anchor = button->mapToGlobal(QPoint(10, button->height() / 2));
        QCOMPARE(hint->Anchor(), anchor);
        QCOMPARE(hint->geometry().topLeft() + hint->TailTip(), anchor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QTRY_VERIFY(!hint->isVisible());
        login.close();
    }

    // Pictures of the control panel, the About box and the help window, for a person to look at.
    void screenshots()
    {
        main().Dispatcher().run(QStringLiteral("NCtrlPanel"));
        QTRY_VERIFY(main().MdiArea()->activeSubWindow());
        QVERIFY(main().grab().save(shotDir() + QStringLiteral("control-panel.png")));
        main().MdiArea()->closeAllSubWindows();

        TfrmAbout about(&main());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.grab().save(shotDir() + QStringLiteral("about-box.png")));
        about.close();

        QVERIFY(ShowHtmlHelp(QStringLiteral("help.chm::/index.htm")));
        QTRY_VERIFY(helpWindow());
        QVERIFY(helpWindow()->grab().save(shotDir() + QStringLiteral("help-window.png")));
        closeHelp();
    }
};

QTEST_MAIN(TestHintWindows)
#include "tst_hintwindows.moc"
