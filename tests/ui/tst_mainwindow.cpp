// The main window on the program's own services: the logged-in operator of a test database, the
// acquisition pipeline and its workers. The refresh by active work window, the status panels, the
// live screen's buttons, closing (the close box minimises, the exit command asks and stops the
// workers once), and commands whose window is missing.
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "admin/admintestenv.h"
#include "admin/ui/operatorservices.h"
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/vlappbase.h"
#include "common/testenv.h"
#include "hotel/ui/frmfangtaitu.h"
#include "reports/ui/pfrmpreview.h"
#include "start/vlqorvappmgr.h"
#include "ui/commanddispatcher.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmdornmain.h"
#include "ui/frmhuadanliushui.h"
#include "ui/vlhotelstatusbarmgr.h"
#include "ui/vlmdichildmgr.h"
#include "ui/vltrayicon.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

// A stop that fails: the one failure the real pipeline cannot be made to produce on demand.
class FailingStop : public AcquisitionServices {
public:
    int stops = 0;
    void StopAllThreads() override
    {
        ++stops;
        throw std::runtime_error("线程停止失败");
    }
};

// The running line extractor: every reception style starts one, and a restart makes a new one.
TJfThread *extractor()
{
    return FindThreadOfClass(QString::fromLatin1(THdExtractThread::Class.name));
}

} // namespace

// Stand-ins of later work windows, told apart by class name.
class TfrmControlPanel : public QWidget {
    Q_OBJECT
};
class TfrmChaXunHuaDan : public QWidget {
    Q_OBJECT
};

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> m_db;
    test::RecordingMessageBoxes m_boxes;
    OperatorServices m_operators;

    void login(const QString &name) { QVERIFY(LoginUser().Login(name, QStringLiteral("pw"))); }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        vlAppMgr.SetEditionCode(2);
        m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
        dmConnect->CreateMissingTables(m_db->databaseName());
        test::useFastHashes();
        test::insertAdministrator(QStringLiteral("admin"), QStringLiteral("pw"));
        test::insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        installAdminServices(&m_operators);
        InstallAcquisitionPipeline();
    }
    void cleanupTestCase()
    {
        StopAllThreads();
        installAcquisitionServices(nullptr);
        installAdminServices(nullptr);
        LoginUser().Reset();
        m_db.reset();
    }
    void init()
    {
        login(QStringLiteral("admin"));
        acquisitionServices().StartAllThreads();
        QVERIFY(extractor());
        m_boxes.clear();
    }
    void cleanup() { acquisitionServices().StopAllThreads(); }

    void refreshByActiveChild()
    {
        TfrmDornMain main;
        main.show();
        QVERIFY(main.menuBar()->isVisible());
        QVERIFY(main.ToolBarMain()->isVisible());
        QCOMPARE(main.windowTitle(), vlAppMgr.GetTitle());

        auto *panel = new TfrmControlPanel;
        SetAsMDIChildForm(panel);
        QTRY_COMPARE(main.MdiArea()->activeSubWindow(), MdiSubWindowOf(panel));
        QVERIFY(main.menuBar()->isVisible());
        QVERIFY(main.ToolBarMain()->isVisible());
        QVERIFY(!main.MenuAction(QStringLiteral("NCtrlPanel"))->isEnabled());
        QVERIFY(!main.ToolButton(QStringLiteral("tbnCtrlPanel"))->isEnabled());

        TfrmHuaDanLiuShui *live = ShowHuaDanLiuShui(&main, true);
        QTRY_COMPARE(main.MdiArea()->activeSubWindow(), MdiSubWindowOf(live));
        QVERIFY(main.menuBar()->isVisible());
        QVERIFY(!main.ToolBarMain()->isVisible());
        QVERIFY(main.MenuAction(QStringLiteral("NCtrlPanel"))->isEnabled());
        QVERIFY(!main.MenuAction(QStringLiteral("NHuaDanLiuShui"))->isEnabled());

        auto *query = new TfrmChaXunHuaDan;
        SetAsMDIChildForm(query);
        QTRY_COMPARE(main.MdiArea()->activeSubWindow(), MdiSubWindowOf(query));
        QVERIFY(!main.menuBar()->isVisible());
        QVERIFY(!main.ToolBarMain()->isVisible());
        QVERIFY(MdiSubWindowOf(query)->isMaximized());

        MdiSubWindowOf(query)->close();
        main.MdiArea()->setActiveSubWindow(MdiSubWindowOf(panel));
        QTRY_VERIFY(main.menuBar()->isVisible());
        QVERIFY(main.ToolBarMain()->isVisible());
        QVERIFY(!main.MenuAction(QStringLiteral("NCtrlPanel"))->isEnabled());
        QVERIFY(main.MenuAction(QStringLiteral("NHuaDanLiuShui"))->isEnabled());
        delete live;
    }

    // Every title of the main menu bar painted whole: its item holds the title's bounding rect
    // with a pixel to spare on either side, and no ink reaches the item's edges.
    void menuBarTitlesWhole()
    {
        TfrmDornMain main;
        main.resize(1366, 700);
        main.show();
        QMenuBar *bar = main.menuBar();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QImage image = bar->grab().toImage();
        const qreal scale = image.devicePixelRatio();
        const QFontMetrics fm(bar->font());
        int titles = 0;
        for (QAction *a : bar->actions()) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            const QRect r = bar->actionGeometry(a);
            const QRect text = fm.boundingRect(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, a->text());
            QVERIFY2(r.adjusted(1, 0, -1, 0).contains(text),
                     qPrintable(QStringLiteral("%1: item %2..%3, text %4..%5").arg(a->text()).arg(r.left()).arg(r.right())
                                    .arg(text.left()).arg(text.right())));
            for (const int x : {r.left(), r.right()})
                for (int y = r.top(); y <= r.bottom(); ++y)
                    QVERIFY2(qGray(image.pixel(int(x * scale), int(y * scale))) > 96,
                             qPrintable(QStringLiteral("%1: ink at the item's edge x=%2").arg(a->text()).arg(x)));
            ++titles;
        }
        QVERIFY(titles >= 4);
    }

    void statusPanels()
    {
        TfrmDornMain main;
        main.resize(1000, 600);
        main.show();
        TvlRuskStatusBarMgr *bar = main.StatusBarMain();
        QCOMPARE(bar->PanelText(0), QStringLiteral("操作员"));
        QCOMPARE(bar->PanelText(1), QStringLiteral("admin"));
        QCOMPARE(bar->PanelText(2), QStringLiteral("登入时间"));
        QCOMPARE(bar->PanelText(4), QStringLiteral("话单格式"));
        QCOMPARE(bar->PanelText(6), QStringLiteral("帐套信息"));
        QCOMPARE(bar->PanelText(3), AppDateTimeToText(LoginUser().GetLoginTime().toQDateTime()));
        // A name differing only in case is not rewritten.
        QVERIFY(!bar->SetPanelText(1, QStringLiteral("ADMIN"), Qt::CaseInsensitive));
        QCOMPARE(bar->GetPanelRect(1).left(), bar->PanelWidth(0) + 2);
        // Every label and the login time fit their panels in the font used.
        for (int i : {0, 2, 3, 4, 6}) {
            const int room = bar->GetPanelRect(i).width() - 2;
            QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->PanelText(i)) <= room, qPrintable(bar->PanelText(i)));
            QVERIFY(bar->PanelWidth(i) >= TvlRuskStatusBarMgr::kWidths[i]);
        }
        QCOMPARE(bar->GetPanelRect(8), QRect());
        QVERIFY(QMetaObject::invokeMethod(&main, "SetHdgsStatus", Qt::QueuedConnection,
                                          Q_ARG(QString, QStringLiteral("MD110 话单格式"))));
        QTRY_COMPARE(bar->PanelText(5), QStringLiteral("MD110 话单格式"));
        QTRY_VERIFY(bar->PanelWidth(7) > 80);
    }

    // The buttons go through the rights check, except the control panel's.
    void liveScreenButtons()
    {
        login(QStringLiteral("li"));  // an operator without rights
        TfrmDornMain main;
        main.show();
        QStringList ran;
        for (const char *n : {"NChaXunHuaDan", "NHuaFeiTongJi", "NYongHuSheZhi", "NCtrlPanel"}) {
            const QString name = QString::fromLatin1(n);
            main.Dispatcher().setHandler(name, [&ran, name] { ran << name; });
        }
        TfrmHuaDanLiuShui *live = ShowHuaDanLiuShui(&main, true);
        for (int b : {1, 4, 2, 3})
            live->SpeedButton(b)->click();
        QTRY_COMPARE(m_boxes.count(), 3);
        QTRY_COMPARE(ran, QStringList({"NCtrlPanel"}));
        QCOMPARE(m_boxes.last().text, QStringLiteral("对不起，li 没有 \"用户设置\" 的操作权限。"));
        // An administrator holds every right; a hidden main window takes no requests.
        login(QStringLiteral("admin"));
        live->SpeedButton(1)->click();
        QTRY_COMPARE(ran, QStringList({"NCtrlPanel", "NChaXunHuaDan"}));
        main.hide();
        live->SpeedButton(1)->click();
        QTest::qWait(20);
        QCOMPARE(ran.size(), 2);
        delete live;
    }

    void closeBoxMinimisesWithoutStopping()
    {
        TfrmDornMain main;
        main.show();
        QPointer<TJfThread> running = extractor();
        QVERIFY(!main.close());
        QVERIFY(main.isMinimized() || main.IsInTray());
        QVERIFY(running);
        QCOMPARE(extractor(), running.data());
        QCOMPARE(m_boxes.count(), 0);  // no exit question
        main.RestoreFromTray();
        QVERIFY(main.isVisible());
    }

    void exitAsksAndStopsWorkersOnce_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("cancel") << int(MessageBoxes::Cancel) << false;
        QTest::newRow("ok") << int(MessageBoxes::Ok) << true;
    }
    void exitAsksAndStopsWorkersOnce()
    {
        QFETCH(int, answer);
        QFETCH(bool, stopped);
        TfrmDornMain main;
        main.show();
        m_boxes.queueAnswer(answer);
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCloseSystem")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("确定关闭\" ") + vlAppMgr.GetTitle() + QStringLiteral("\" 吗？"));
        QCOMPARE(m_boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(extractor() == nullptr, stopped);
        QCOMPARE(main.isVisible(), !stopped);
        // A second close stops nothing (the close box minimises; a closed window stays closed).
        acquisitionServices().StartAllThreads();
        QPointer<TJfThread> running = extractor();
        main.close();
        QVERIFY(running);
        QCOMPARE(extractor(), running.data());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The exit command leaves the program running while a print preview is open, and shows it.
    // A preview closes: the window it was opened from is active again and fills the area, as do
    // the others when they come to the front; Ctrl+F4 closes the active work window.
    void workWindowsAfterPreview()
    {
        TfrmDornMain main;
        main.resize(900, 700);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QMdiArea *area = main.MdiArea();
        QPointer<QWidget> panel = new TfrmControlPanel;
        SetAsMDIChildForm(panel);
        QPointer<QWidget> live = ShowHuaDanLiuShui(&main, true);
        QPointer<QWidget> query = new TfrmChaXunHuaDan;
        query->setAttribute(Qt::WA_DeleteOnClose);
        SetAsMDIChildForm(query);
        QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(query));

        auto *preview = new Tpfrmpreview;
        SetAsMDIChildForm(preview);
        QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(preview));
        QVERIFY(MdiSubWindowOf(preview)->isMaximized());
        delete preview;
        QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(query));
        QTRY_VERIFY(MdiSubWindowOf(query)->isMaximized());
        QCOMPARE(area->subWindowList().size(), 3);

        for (const QPointer<QWidget> &next : {live, panel}) {
            QTest::keyClick(&main, Qt::Key_F4, Qt::ControlModifier);
            QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(next));
            QTRY_VERIFY(MdiSubWindowOf(next)->isMaximized());
        }
        QTRY_VERIFY(!query);
        QTest::keyClick(&main, Qt::Key_F4, Qt::ControlModifier);
        QTRY_VERIFY(area->subWindowList().isEmpty());
        QVERIFY(main.menuBar()->isVisible());
        QVERIFY(main.ToolBarMain()->isVisible());
    }

    // A bill's preview over the room board stays in front: the area hides and shows the board again
    // as it restores it for the preview, and the board does not take the focus back then; closed,
    // the board is in front again with its rooms taking the keys.
    void previewStaysInFrontOfRoomBoard()
    {
        TfrmDornMain main;
        main.resize(900, 700);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QMdiArea *area = main.MdiArea();
        QPointer<TfrmFangTaiTu> board = new TfrmFangTaiTu;
        board->setAttribute(Qt::WA_DeleteOnClose);
        SetAsMDIChildForm(board);
        QTRY_VERIFY(board->Board->hasFocus());

        auto *preview = new Tpfrmpreview;
        SetAsMDIChildForm(preview);
        QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(preview));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(area->activeSubWindow(), MdiSubWindowOf(preview));
        QVERIFY(!board->Board->hasFocus());
        delete preview;
        QTRY_COMPARE(area->activeSubWindow(), MdiSubWindowOf(board));
        QTRY_VERIFY(board->Board->hasFocus());
        delete board;
    }

    void openPreviewKeepsProgramRunning()
    {
        TfrmDornMain main;
        main.show();
        auto *preview = new Tpfrmpreview;
        preview->show();
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCloseSystem")));
        main.CloseSystem();
        QCOMPARE(m_boxes.count(), 0);
        QVERIFY(main.isVisible());
        QVERIFY(extractor());
        delete preview;
        m_boxes.queueAnswer(MessageBoxes::Ok);
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCloseSystem")));
        QVERIFY(!main.isVisible());
        QVERIFY(!extractor());
    }

    void failedStopIsShownAndCursorRestored()
    {
        FailingStop failing;
        installAcquisitionServices(&failing);
        TfrmDornMain main;
        main.show();
        main.CloseSystem();
        InstallAcquisitionPipeline();
        QCOMPARE(failing.stops, 1);
        QCOMPARE(m_boxes.last().text, QStringLiteral("线程停止失败"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!main.isVisible());
    }

    void restoreRestartsWorkersEvenOnFailure()
    {
        RegisterCommandWindow(QStringLiteral("NRestoreData"), [](QWidget *) {
            if (extractor())
                throw std::runtime_error("workers still running");
            throw std::runtime_error("恢复失败");
        });
        TfrmDornMain main;
        QPointer<TJfThread> before = extractor();
        m_boxes.queueAnswer(MessageBoxes::Ok);
        main.Dispatcher().run(QStringLiteral("NRestoreData"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("恢复失败"));
        QTRY_VERIFY(before.isNull());  // stopped, then started again
        QVERIFY(extractor());
        before = extractor();
        m_boxes.queueAnswer(MessageBoxes::Cancel);
        main.Dispatcher().run(QStringLiteral("NRestoreData"));
        QVERIFY(before);
        QCOMPARE(extractor(), before.data());
        RegisterCommandWindow(QStringLiteral("NRestoreData"), {});
    }

    // A command whose window is not part of the program says so and leaves reception running.
    void missingWindowLeavesReception_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        QTest::newRow("restore") << "NRestoreData" << "数据恢复";
        QTest::newRow("account sets") << "NAccountManage" << "帐套管理";
        QTest::newRow("statistics manager") << "NYueTongJiManage" << "月统计管理";
    }
    void missingWindowLeavesReception()
    {
        QFETCH(QString, item);
        QFETCH(QString, caption);
        vlAppMgr.AddRunOpt(0);
        TfrmDornMain main;
        main.show();
        QPointer<TJfThread> running = extractor();
        QVERIFY(main.Dispatcher().run(item));
        QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("“%1”在本版本中尚不可用。").arg(caption)});
        QVERIFY(running);
        QCOMPARE(extractor(), running.data());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
