// Pictures of the main window with the live screen, for a person to look at: written as PNG files
// into <build>/screenshots (or $WDORN_SCREENSHOT_DIR).
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/vlqorvappmgr.h"
#include "common/testenv.h"
#include "ui/frmcomminfo.h"
#include "ui/frmdornmain.h"
#include "ui/frmhuadanliushui.h"
#include "ui/frmlengthyhint.h"
#include "ui/frmprogress.h"
#include "ui/frmstartwindow.h"
#include "ui/frmtraymsghint.h"
#include "ui/vltrayicon.h"

#include <QDir>
#include <QMdiArea>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;

namespace {

class Operator : public AdminServices {
public:
    QString LoginUserName() const override { return QStringLiteral("管理员"); }
    bool IsAdmin() const override { return true; }
};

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
    const QImage img = w->grab().toImage();
    QVERIFY(!img.isNull());
    const QString path = outputDir() + QLatin1Char('/') + name;
    QVERIFY2(img.save(path), qPrintable(path));
    qInfo("wrote %s", qPrintable(path));
}

} // namespace

class TestScreenshot : public QObject {
    Q_OBJECT
    test::TestHome m_home;
    Operator m_operator;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        installAdminServices(&m_operator);
        vlAppMgr.SetEditionCode(2);
        SetAppLocaleFormats();
    }
    void cleanupTestCase() { installAdminServices(nullptr); }

    void mainWindowWithLiveScreen()
    {
        TfrmHuaDanLiuShui::SetScreenHeightSource([] { return 768; });
        TfrmDornMain main;
        main.resize(1024, 720);
        main.show();
        ShowHuaDanLiuShui(&main, true);
        main.SetHdgsStatus(QStringLiteral("通用格式 (串口 COM1)"));
        const char *places[] = {"北京", "上海", "广州", "本地", "深圳", "杭州"};
        for (int i = 0; i < 30; ++i) {
            LiveRow r;
            r.callerNum = QStringLiteral("80%1").arg(10 + i);
            r.account = i % 3 == 0 ? QStringLiteral("1%1").arg(200 + i) : QString();
            r.trunkNum = QString::number(1 + i % 4);
            r.calledNum = QStringLiteral("0%1").arg(qint64(1062345600) + i * 7919);
            r.calledPlace = QString::fromUtf8(places[i % 6]);
            r.startDateTime = VlDateTime::fromDateTime(QDate(2026, 12, 14), QTime(9, i, (i * 7) % 60));
            r.durationText = QStringLiteral("00:%1:%2").arg(i % 10, 2, 10, QLatin1Char('0')).arg((i * 13) % 60, 2, 10, QLatin1Char('0'));
            r.coefficientText = i % 5 == 0 ? QStringLiteral("50%") : QStringLiteral("100%");
            r.charge = 0.1 * (i % 10) + 0.55 * (i % 3);
            PostLiveRow(r);
        }
        PostCommInfoLine(QStringLiteral("串口 COM1 已打开，开始接收话单。"), 0xFFFFFF);
        PostCommInfoLine(QStringLiteral("交换机命令发送失败"), 0x00FFFF);
        QTRY_COMPARE(LiveScreen()->ListView1()->topLevelItemCount(), 30);
        QTest::qWait(100);
        save(&main, QStringLiteral("mainwindow-livescreen.png"));

        // The frame without work window: menu and tool bar.
        delete LiveScreen();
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
        progress.Form()->UpdateTimes();
        save(progress.Form(), QStringLiteral("progress.png"));
        TvlLengthyHint wait;
        wait.SetHintText(QStringLiteral("正在关闭线程 THdExtractThread ，请稍后..."));
        save(wait.Window(), QStringLiteral("pleasewait.png"));
    }
};

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
