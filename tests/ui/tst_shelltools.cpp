// The main window's everyday tools on the program's own services: status-bar hints and targets, the
// control panel built from the menu, the maintenance commands on both dialects (with a failure in the
// middle), the About box and the OEM settings, and the operation-log viewer.
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "admin/admintestenv.h"
#include "admin/ui/operatorservices.h"
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlcommonfunc.h"
#include "common/testdb.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/startgraph.h"
#include "db/vlsqlfunction.h"
#include "platform/vlexception.h"
#include "start/vlqorvappmgr.h"
#include "ui/frmabout.h"
#include "ui/frmcontrolpanel.h"
#include "ui/frmdornmain.h"
#include "ui/mainstatusbar.h"
#include "ui/maintenancecmds.h"
#include "ui/vlmdichildmgr.h"
#include "ui/vlmenumgr.h"
#include "ui/vltrayicon.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;

namespace {

TJfThread *extractor()
{
    return FindThreadOfClass(QString::fromLatin1(THdExtractThread::Class.name));
}

int count(const QString &table, const QString &where = QString())
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1 %2").arg(table, where));
}

} // namespace

class TestShellTools : public QObject {
    Q_OBJECT
    test::TestHome m_home;  // one program folder for the whole run: the log stays in one place
    std::unique_ptr<test::TestDatabase> m_db;
    test::RecordingMessageBoxes m_boxes;
    OperatorServices m_operators;

    // A fresh database of the dialect with two operators, the administrator logged in and the
    // workers running.
    bool open(const QString &dialect)
    {
        acquisitionServices().StopAllThreads();
        m_db.reset();
        test::TestDatabase::Options options;
        options.home = test::TestDatabase::CurrentHome;
        m_db = std::make_unique<test::TestDatabase>(dialect, options);
        if (!m_db->isOpen())
            return false;
        dmConnect->CreateMissingTables(m_db->databaseName());
        test::insertAdministrator(QStringLiteral("admin"), QStringLiteral("pw"));
        test::insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        if (!LoginUser().Login(QStringLiteral("admin"), QStringLiteral("pw")))
            return false;
        acquisitionServices().StartAllThreads();
        m_boxes.clear();
        return extractor() != nullptr;
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
        vlAppMgr.SetEditionCode(2);
        vlAppMgr.AddRunOpt(0);
        test::useFastHashes();
        installAdminServices(&m_operators);
        InstallAcquisitionPipeline();
    }
    void init() { QVERIFY(open(QStringLiteral("sqlite"))); }
    void cleanupTestCase()
    {
        acquisitionServices().StopAllThreads();
        installAcquisitionServices(nullptr);
        installAdminServices(nullptr);
        LoginUser().Reset();
        m_db.reset();
    }

    void statusPanels()
    {
        TfrmDornMain main;
        main.resize(1000, 600);
        main.show();
        MainStatusBar *bar = main.StatusBarMain();
        main.SetHdgsStatus(QStringLiteral("话单格式: 示例"));
        QCOMPARE(bar->PanelText(1), QStringLiteral("admin"));
        for (int i = 0; i < MainStatusBar::kPanelCount; ++i)
            QCOMPARE(bar->PanelAt(bar->GetPanelRect(i).center()), i);
        QCOMPARE(bar->PanelAt(QPoint(bar->GetPanelRect(1).left() - 2, 5)), -1);
        QCOMPARE(bar->PanelHint(0), QString());
        QCOMPARE(bar->PanelHint(4), QString());
        QVERIFY(bar->PanelHint(1).endsWith(QStringLiteral("双击该状态区可以“更换操作员”")));
        QCOMPARE(bar->PanelHint(5), QStringLiteral("话单格式: 示例"));
        QCOMPARE(bar->PanelHint(7), CurrentDbAccount.GetInfoHtml());
    }

    void controlPanel()
    {
        TfrmDornMain main;
        main.show();
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCtrlPanel")));
        auto *panel = qobject_cast<TfrmControlPanel *>(main.MdiArea()->activeSubWindow()->widget());
        QVERIFY(panel);
        QCOMPARE(panel->TreeView()->topLevelItemCount(), 4);
        QCOMPARE(panel->Title(), QStringLiteral("系统管理"));
        // The first list is filled before the panel becomes the active window; a refill leaves out the
        // control panel's own command, disabled while the panel is active.
        QVERIFY(panel->ListedItems().contains(QStringLiteral("NCtrlPanel")));
        panel->TreeViewClick(panel->TreeView()->topLevelItem(0));
        const QStringList listed = panel->ListedItems();
        // Hidden by the edition, disabled, separators: all left out.
        for (const char *absent : {"NAccountManage", "NCtrlPanel", "N20"})
            QVERIFY2(!listed.contains(QLatin1String(absent)), absent);
        for (const char *present : {"NDataRecvStyle", "NPhoneUserAndAccount", "NCompactMDB", "NCloseSystem"})
            QVERIFY2(listed.contains(QLatin1String(present)), present);

        // A sub-menu opens in place; its node is selected, the title stays.
        panel->OpenListItem(QStringLiteral("NPhoneUserAndAccount"));
        QCOMPARE(panel->ListedItems(), QStringList({"NYongHuSheZhi", "NPhoneAccount"}));
        QCOMPARE(panel->Title(), QStringLiteral("系统管理"));
        QCOMPARE(panel->TreeView()->currentItem()->text(0), QStringLiteral("电话用户、帐号设置"));
        panel->TreeViewClick(panel->TreeView()->topLevelItem(3));
        QCOMPARE(panel->Title(), QStringLiteral("帮助"));

        // The same panel comes forward; a command goes through the operator's rights.
        QCOMPARE(ShowControlPanel(&main), panel);
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("pw")));
        m_boxes.clear();
        panel->OpenListItem(QStringLiteral("NMachineLog"));
        QCOMPARE(m_boxes.count(), 1);
        QVERIFY2(m_boxes.last().text.contains(QStringLiteral("操作日志")), qPrintable(m_boxes.last().text));
        QVERIFY(m_boxes.last().text.contains(QStringLiteral("没有")));
    }

    // A copied command posts the source's command: the operator's rights decide, as in the main menu.
    void menuCopies()
    {
        TfrmDornMain main;
        main.show();
        QMenu context;
        QVERIFY_THROWS_EXCEPTION(Exception, TvlMenuMgr::AssignItemToMenu(nullptr, QStringLiteral("NAbout")));
        QVERIFY(!TvlMenuMgr::AddMenuItemTitle(&context, QStringLiteral("话单"))->isEnabled());
        QVERIFY(TvlMenuMgr::NewBottomLine(&context)->isSeparator());
        QCOMPARE(TvlMenuMgr::AssignItemToMenu(&context, QStringLiteral("NoSuchItem")), nullptr);
        QAction *copy = TvlMenuMgr::AssignItemToMenu(&context, QStringLiteral("NMachineLog"));
        QCOMPARE(copy->text(), QStringLiteral("操作日志(&L)"));
        QStringList ran;
        main.Dispatcher().setHandler(QStringLiteral("NMachineLog"), [&ran] { ran << "log"; });
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("pw")));
        copy->trigger();
        QTRY_COMPARE(m_boxes.count(), 1);
        QVERIFY(m_boxes.last().text.contains(QStringLiteral("操作日志")));
        QVERIFY(ran.isEmpty());
        QVERIFY(LoginUser().Login(QStringLiteral("admin"), QStringLiteral("pw")));
        copy->trigger();
        QTRY_COMPARE(ran, QStringList{"log"});
    }

    // Each command keeps every distinct row and restarts the workers, also when a table fails.
    void maintenance_data() { test::addDialectRows(); }
    void maintenance()
    {
        QFETCH(QString, dialect);
        if (!open(dialect))
            QSKIP("no database of this dialect");
        TfrmDornMain main;
        main.show();
        const QString ins = QStringLiteral("insert into gjhd(PhoneNum, callNum, callMoney) values(:p, :c, 1.5)");
        for (const auto &[p, c] : {std::pair{"8001", "0101"}, {"8001", "0101"}, {"8002", "0102"}}) {
            TvlSqlParams params;
            params.add(QStringLiteral("p"), QString::fromLatin1(p));
            params.add(QStringLiteral("c"), QString::fromLatin1(c));
            SqlFunc->ExecSql(ins, params);
        }
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(7, 'a')"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(8, 'a')"));

        // Cancel at the first question: nothing stopped.
        QPointer<TJfThread> running = extractor();
        m_boxes.queueAnswer(MessageBoxes::Cancel);
        main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
        QCOMPARE(extractor(), running.data());

        // The network edition asks as well whether the other operators have left the account set.
        const auto answerNetworkQuestion = [this] {
            if (m_db->isPostgres()) {
                m_boxes.queueAnswer(MessageBoxes::Ok);
                m_boxes.queueAnswer(MessageBoxes::Yes);
            }
        };
        answerNetworkQuestion();
        main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
        QCOMPARE(m_boxes.texts().last(), QStringLiteral("过滤完毕."));
        QCOMPARE(count(QStringLiteral("gjhd")), 2);
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 2);
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        // A failure in the middle: the business-hall table holds rows its script refuses (one
        // serial number twice), so its copy-back fails; its rows stay, the workers run again.
        SqlFunc->ExecSql(QStringLiteral("drop table YinYeTingHD"));
        SqlFunc->ExecSql(QStringLiteral("create table YinYeTingHD (id integer primary key, LSH integer, CZY varchar(100))"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(id, LSH, CZY) values(1, 5, 'a')"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(id, LSH, CZY) values(2, 5, 'b')"));
        running = extractor();
        m_boxes.clear();
        answerNetworkQuestion();
        main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
        QVERIFY(m_boxes.count() >= 2);  // the question and the error
        QVERIFY(!m_boxes.texts().contains(QStringLiteral("过滤完毕.")));
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 2);
        QCOMPARE(count(QStringLiteral("YinYeTingHD"), QStringLiteral("where CZY = 'b'")), 1);
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        // The serial-number reset empties the table and keeps its rule.
        running = extractor();
        m_boxes.clear();
        main.Dispatcher().run(QStringLiteral("N43"));
        QCOMPARE(m_boxes.texts().last(), QStringLiteral("营业厅流水号重置完毕。"));
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 0);
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(1, 'a')"));
        bool refused = false;
        try {
            SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(1, 'b')"));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        if (!m_db->isPostgres()) {
            running = extractor();
            m_boxes.clear();
            main.Dispatcher().run(QStringLiteral("NCompactMDB"));
            QCOMPARE(m_boxes.texts().last(), QStringLiteral("优化数据库成功."));
            QCOMPARE(count(QStringLiteral("gjhd")), 2);
            QTRY_VERIFY(running.isNull());
            QVERIFY(extractor());
        }
    }

    void aboutAndOem()
    {
        TfrmDornMain main;
        {
            TfrmAbout about(&main);
            QCOMPARE(about.PageName(), QStringLiteral("TabSheetAbout"));
            QCOMPARE(about.Grid()->rowCount(), 5);
            QCOMPARE(about.Grid()->item(0, 0)->text(), QStringLiteral("版本号:"));
            QCOMPARE(about.windowTitle(), QStringLiteral("关于") + vlAppMgr.GetTitle());
        }
        const QString picture = m_home.writeFile(QStringLiteral("start.png"), QByteArray());
        TvlStartGraph().StoreFileName(picture);
        {
            // Cancel forgets the picture and keeps the record.
            TfrmOemSet oem(&main);
            QCOMPARE(oem.Preview()->toolTip(), picture);
            oem.Edit(QStringLiteral("EditCompanyName"))->setText(QStringLiteral("不存"));
            oem.btnCancelClick();
            QCOMPARE(TvlStartGraph().ReadFileName(), QString());
            QCOMPARE(TSoftVender().CompanyName, QString());
        }
        {
            TfrmOemSet oem(&main);
            oem.Edit(QStringLiteral("EditCompanyName"))->setText(QStringLiteral("东方通信"));
            oem.Edit(QStringLiteral("EditEmail"))->setText(QStringLiteral("help@example.com"));
            oem.btnCloseClick();
        }
        TfrmAbout about(&main);
        QCOMPARE(about.PageName(), QStringLiteral("TabSheetOem"));
        QCOMPARE(about.Field(QStringLiteral("lblCompanyName"))->text(), QStringLiteral("东方通信"));
        QCOMPARE(about.Field(QStringLiteral("lblEmail"))->text(), QStringLiteral("help@example.com"));
    }

    // Every help topic the windows ask for has its compiled-in page and anchor.
    void helpPages_data()
    {
        QTest::addColumn<QString>("topic");
        for (const char *t : {"help.chm::/index.htm", "AboutUpdate.chm::/index.htm",
                              "dazudoza.rov::/instdoc.htm#PhoneUserSet", "dazudoza.rov::/instdoc.htm#GjGnIdSet",
                              "quon.chm::/quon.htm#ChaXunHuaDan", "quon.chm::/quon.htm#FeiLvSet",
                              "quon.chm::/quon.htm#HuaFeiTongJi", "quon.chm::/quon.htm#ZhangHaoTongJi",
                              "tolm.chm::/tolm.htm#UserGroupRight", "dorn.chm::/dorn.htm#UserGroupRight",
                              "dazudoza.rov::/instdoc.htm#FeiLvSet", "dazudoza.rov::/instdoc.htm#HuaDanGeShiSet",
                              "dorn.chm::/dorn.htm#ChaXunHuaDan", "dorn.chm::/dorn.htm#HuaFeiTongJi",
                              "dorn.chm::/dorn.htm#ZhangHaoTongJi", "dorn.chm::/dorn.htm#YueTongJi",
                              "dorn.chm::/dorn.htm#YueTongJiManage", "dorn.chm::/dorn.htm#BackUpShuJu",
                              "tolm.chm::/tolm.htm#BackUpShuJu"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void helpPages()
    {
        QFETCH(QString, topic);
        TvlHelpTopic parsed;
        QVERIFY(ParseHelpTopic(topic, parsed));
        const QString resource = HelpPageResource(parsed);
        QVERIFY2(!resource.isEmpty(), qPrintable(topic));
        QFile page(resource);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains(QStringLiteral("<title>")));
        if (!parsed.anchor.isEmpty())
            QVERIFY(html.contains(QStringLiteral("name=\"%1\"").arg(parsed.anchor)));
        QVERIFY(ShowHtmlHelp(topic));
    }

    void machineLog()
    {
        TfrmDornMain main;
        main.show();
        TfrmMachineLog viewer(&main);
        const QStringList lines = viewer.Memo()->toPlainText().split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.last().contains(QStringLiteral("操作日志.")), qPrintable(lines.last()));
        QVERIFY(!lines.first().startsWith(QChar(0xFEFF)));
        // The operator and module-kind columns end at tab stops past their widest texts, so the
        // module texts start at one place whatever the operator's name.
        const QString mainModule = TTraceInfo::MakeModuleText(&main);
        const QString caption = mainModule.mid(16);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.contains(QStringLiteral("窗口,\t") + caption);
        }));
        const QList<QTextOption::Tab> tabs = viewer.Memo()->document()->defaultTextOption().tabs();
        QCOMPARE(tabs.size(), 2);
        const QFontMetrics fm(viewer.Memo()->font());
        for (const QString &l : lines) {
            const QStringList parts = l.split(QLatin1Char('\t'));
            if (parts.size() == 3) {
                QVERIFY2(fm.horizontalAdvance(parts.at(0)) < tabs.at(0).position, qPrintable(l));
                QVERIFY2(tabs.at(0).position + fm.horizontalAdvance(parts.at(1)) < tabs.at(1).position, qPrintable(l));
            }
        }
    }
};

QTEST_MAIN(TestShellTools)
#include "tst_shelltools.moc"
