// The main window: the refresh by active work window, the status panels, the live screen's buttons,
// closing (the close box minimises, the exit command asks and stops the workers once).
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/vlqorvappmgr.h"
#include "common/testenv.h"
#include "ui/commanddispatcher.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmdornmain.h"
#include "ui/frmhuadanliushui.h"
#include "ui/mainstatusbar.h"
#include "ui/vlmdichildmgr.h"
#include "ui/vltrayicon.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

class CountingWorkers : public AcquisitionServices {
public:
    int starts = 0;
    int stops = 0;
    bool throwOnStop = false;
    void StartAllThreads() override { ++starts; }
    void StopAllThreads() override
    {
        ++stops;
        if (throwOnStop)
            throw std::runtime_error("线程停止失败");
    }
};

class FakeAdmin : public AdminServices {
public:
    QString user = QStringLiteral("admin");
    int logins = 0;
    bool ShowLoginDialog() override { ++logins; return true; }
    QString LoginUserName() const override { return user; }
    bool IsAdmin() const override { return true; }
};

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
    test::TestHome m_home;
    test::RecordingMessageBoxes m_boxes;
    CountingWorkers m_workers;
    FakeAdmin m_admin;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        installAcquisitionServices(&m_workers);
        installAdminServices(&m_admin);
        vlAppMgr.SetEditionCode(2);
    }
    void cleanupTestCase()
    {
        installAcquisitionServices(nullptr);
        installAdminServices(nullptr);
    }
    void init()
    {
        m_workers = CountingWorkers();
        m_boxes.clear();
    }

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

    void statusPanels()
    {
        TfrmDornMain main;
        main.resize(1000, 600);
        main.show();
        MainStatusBar *bar = main.StatusBarMain();
        QCOMPARE(bar->PanelText(0), QStringLiteral("操作员"));
        QCOMPARE(bar->PanelText(1), QStringLiteral("admin"));
        QCOMPARE(bar->PanelText(2), QStringLiteral("登入时间"));
        QCOMPARE(bar->PanelText(4), QStringLiteral("话单格式"));
        QCOMPARE(bar->PanelText(6), QStringLiteral("帐套信息"));
        QVERIFY(!bar->PanelText(3).isEmpty());
        // A name differing only in case is not rewritten.
        QVERIFY(!bar->SetPanelText(1, QStringLiteral("ADMIN"), Qt::CaseInsensitive));
        QCOMPARE(bar->GetPanelRect(1).left(), 45 + 2);
        QCOMPARE(bar->GetPanelRect(8), QRect());
        QVERIFY(QMetaObject::invokeMethod(&main, "SetHdgsStatus", Qt::QueuedConnection,
                                          Q_ARG(QString, QStringLiteral("MD110 话单格式"))));
        QTRY_COMPARE(bar->PanelText(5), QStringLiteral("MD110 话单格式"));
        QTRY_VERIFY(bar->PanelWidth(7) > 80);
    }

    void liveScreenButtons()
    {
        QStringList asked;
        SetRightChecker([&asked](const QString &name, const QString &) { asked << name; return true; });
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
        QTRY_COMPARE(ran.size(), 4);
        QCOMPARE(ran, QStringList({"NChaXunHuaDan", "NHuaFeiTongJi", "NYongHuSheZhi", "NCtrlPanel"}));
        // The control panel from the live screen is not rights-checked.
        QCOMPARE(asked, QStringList({"NChaXunHuaDan", "NHuaFeiTongJi", "NYongHuSheZhi"}));
        // A hidden main window takes no requests.
        main.hide();
        live->SpeedButton(1)->click();
        QTest::qWait(20);
        QCOMPARE(ran.size(), 4);
        delete live;
        SetRightChecker({});
    }

    void closeBoxMinimisesWithoutStopping()
    {
        TfrmDornMain main;
        main.show();
        QVERIFY(!main.close());
        QVERIFY(main.isMinimized() || main.IsInTray());
        QCOMPARE(m_workers.stops, 0);
        QCOMPARE(m_boxes.count(), 0);  // no exit question
        main.RestoreFromTray();
        QVERIFY(main.isVisible());
    }

    void exitAsksAndStopsWorkersOnce_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("stops");
        QTest::newRow("cancel") << int(MessageBoxes::Cancel) << 0;
        QTest::newRow("ok") << int(MessageBoxes::Ok) << 1;
    }
    void exitAsksAndStopsWorkersOnce()
    {
        QFETCH(int, answer);
        QFETCH(int, stops);
        TfrmDornMain main;
        main.show();
        m_boxes.queueAnswer(answer);
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCloseSystem")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("确定关闭\" ") + vlAppMgr.GetTitle() + QStringLiteral("\" 吗？"));
        QCOMPARE(m_boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(m_workers.stops, stops);
        QCOMPARE(main.isVisible(), stops == 0);
        main.close();  // a second close does not stop again
        QCOMPARE(m_workers.stops, stops);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void failedStopIsShownAndCursorRestored()
    {
        m_workers.throwOnStop = true;
        TfrmDornMain main;
        main.show();
        main.CloseSystem();
        QCOMPARE(m_workers.stops, 1);
        QCOMPARE(m_boxes.last().text, QStringLiteral("线程停止失败"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!main.isVisible());
    }

    void restoreRestartsWorkersEvenOnFailure()
    {
        SetRightChecker([](const QString &, const QString &) { return true; });
        RegisterCommandWindow(QStringLiteral("NRestoreData"), [](QWidget *) { throw std::runtime_error("恢复失败"); });
        TfrmDornMain main;
        m_boxes.queueAnswer(MessageBoxes::Ok);
        main.Dispatcher().run(QStringLiteral("NRestoreData"));
        QCOMPARE(m_workers.stops, 1);
        QCOMPARE(m_workers.starts, 1);
        QCOMPARE(m_boxes.last().text, QStringLiteral("恢复失败"));
        m_boxes.queueAnswer(MessageBoxes::Cancel);
        main.Dispatcher().run(QStringLiteral("NRestoreData"));
        QCOMPARE(m_workers.stops, 1);
        RegisterCommandWindow(QStringLiteral("NRestoreData"), {});
        SetRightChecker({});
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
