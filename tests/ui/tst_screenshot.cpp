// Pictures of the main window with the live screen, for a person to look at: written as PNG files
// into <build>/screenshots (or $WDORN_SCREENSHOT_DIR). The main window runs on the program's own
// services as the README sets it up: the built-in administrator logged in with the initial
// password, TCP-listen reception with a comma-separated record format, call records sent to the
// port and rated by the pipeline.
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "admin/loginuser.h"
#include "admin/ui/operatorservices.h"
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "formats/vlhdgsclasses.h"
#include "start/vlqorvappmgr.h"
#include "ui/frmcomminfo.h"
#include "ui/frmdornmain.h"
#include "ui/frmhuadanliushui.h"
#include "ui/components/frmlengthyhint.h"
#include "ui/components/frmprogress.h"
#include "ui/frmstartwindow.h"
#include "ui/frmtraymsghint.h"
#include "ui/vltrayicon.h"

#include <QDir>
#include <QMdiArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;

namespace {

// The environment variable wins; otherwise the folder lies beside the one holding the executable.
// mkpath also succeeds when the folder exists, so later runs overwrite pictures of the same name.
QString outputDir()
{
    QString dir = qEnvironmentVariable("WDORN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

void save(QWidget *w, const QString &name)
{
    // grab paints the widget itself, so other windows on the desktop do not get into the picture.
    // A failed QVERIFY leaves only this helper: the test is marked as failed, but its caller goes
    // on.
    const QImage img = w->grab().toImage();
    QVERIFY(!img.isNull());
    const QString path = outputDir() + QLatin1Char('/') + name;
    QVERIFY2(img.save(path), qPrintable(path));
    qInfo("wrote %s", qPrintable(path));
}

// Port 0 lets the system pick an unused port. The probe closes when the function returns, which
// frees the number for the reception to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestScreenshot : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> m_db;
    // Handed over by address in initTestCase, so it must live until cleanupTestCase has taken it
    // out again.
    OperatorServices m_operators;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        vlAppMgr.SetEditionCode(2);
        SetAppLocaleFormats();
        m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
        // The tables must exist before the operator list is read, and that reading must precede
        // the login, since it adds the account that logs in.
        dmConnect->CreateMissingTables(m_db->databaseName());
        QStringList names;
        ListOperatorNames(names);  // adds the built-in administrator
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("abc")));
        installAdminServices(&m_operators);
        InstallAcquisitionPipeline();
        RegisterLinkWorkers();
    }
    void cleanupTestCase()
    {
        // Threads stop first, while services and database still exist; the database goes last.
        // This also covers a test that failed before its own stop.
        StopAllThreads();
        installAcquisitionServices(nullptr);
        installAdminServices(nullptr);
        LoginUser().Reset();
        m_db.reset();
    }

    void mainWindowWithLiveScreen()
    {
        ThdgsOfSep format;
        format.MachineName = QStringLiteral("逗号分隔话单");
        format.zjIndex = 1;
        format.bjIndex = 2;
        format.trkIndex = 3;
        format.qsDateTimeIndex = 4;
        format.durationIndex = 5;
        QVERIFY(format.SaveToRegistry());
        TvlDataRecvStyle style;
        style.m_RecvStyleId = 2;
        style.m_StyleDesc = RecvStyleDescription(2);
        style.SaveToRegistry();
        TTcpServerRecvOpt server;
        server.SrvPort = freePort();
        // Format, reception style and port are all saved before StartAllThreads, and the port
        // stays in server for the socket to connect to.
        server.SaveSettings();

        // A fixed height of 768 makes the live screen independent of the machine's display; the
        // empty source at the end of the test takes the override away.
        TfrmHuaDanLiuShui::SetScreenHeightSource([] { return 768; });
        TfrmDornMain main;
        main.resize(1024, 720);
        main.show();
        ShowHuaDanLiuShui(&main, true);
        acquisitionServices().StartAllThreads();

        QTcpSocket exchange;
        // The listener may not be up yet, so each try connects anew and waits up to 500 ms. The
        // comma expression yields the result of waitForConnected.
        QTRY_VERIFY_WITH_TIMEOUT((exchange.connectToHost(QHostAddress::LocalHost, quint16(server.SrvPort)),
                                  exchange.waitForConnected(500)), 20000);
        const char *called[] = {"13900001111", "057188990011", "114", "02161234567", "075583334444", "13812345678"};
        const int count = 24;
        QByteArray lines;
        // The remainders vary the fields without random values, so each run draws the same rows.
        // For i = 13 the line has extension 8011, number 057188990011, trunk T02, minute 26,
        // second 41 (221 % 60) and duration 101 (20 + 481 % 400). The last minute is 46, so 24
        // lines stay within one hour.
        for (int i = 0; i < count; ++i)
            lines += QStringLiteral("80%1,%2,T0%3,2026-12-14 09:%4:%5,%6,\r\n")
                         .arg(10 + i % 12)
                         .arg(QString::fromLatin1(called[i % 6]))
                         .arg(1 + i % 3)
                         .arg(i * 2, 2, 10, QLatin1Char('0'))
                         .arg((i * 17) % 60, 2, 10, QLatin1Char('0'))
                         .arg(20 + (i * 37) % 400)
                         .toLatin1();
        exchange.write(lines);
        QVERIFY(exchange.waitForBytesWritten(5000));
        // Rows appear only after the lines have passed through the worker threads, so the test
        // waits for all 24 of them instead of a fixed time.
        QTRY_COMPARE_WITH_TIMEOUT(LiveScreen()->ListView1()->topLevelItemCount(), count, 30000);
        QTest::qWait(1200);  // the clock and the message window catch up
        save(&main, QStringLiteral("mainwindow-livescreen.png"));
        exchange.disconnectFromHost();
        acquisitionServices().StopAllThreads();

        // The frame without work window: menu and tool bar.
        delete LiveScreen();
        // Lets the main window handle the events left by the deleted child before it is painted
        // again.
        QTest::qWait(50);
        save(&main, QStringLiteral("mainwindow-empty.png"));
        TfrmHuaDanLiuShui::SetScreenHeightSource({});
    }

    void feedbackWindows()
    {
        TfrmTrayMsgHint popup(QString(), QStringLiteral("计费数据更新完毕."), 20000);
        popup.show();
        save(&popup, QStringLiteral("popup.png"));
        TfrmStartWindow splash;
        splash.show();
        save(&splash, QStringLiteral("splash.png"));
        TvlVclProgressHint progress;
        progress.ShowProgress(nullptr, 0, 9, true);
        progress.StepProgress(QStringLiteral("正在过滤GJHD的重复记录，请稍后..."), 3);
        // Refreshes the times by a direct call, so the picture does not depend on when they would
        // next be updated.
        progress.Form()->UpdateTimes();
        save(progress.Form(), QStringLiteral("progress.png"));
        TvlLengthyHint wait;
        wait.SetHintText(QStringLiteral("正在关闭线程 THdExtractThread ，请稍后..."));
        save(wait.Window(), QStringLiteral("pleasewait.png"));
    }
};

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
