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
#include "app/ui/frmwebbrowser.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlwebbrowser.h"
#include "app/vlcommonfunc.h"
#include "common/testdb.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/startgraph.h"
#include "db/vlsqlfunction.h"
#include "platform/vlexception.h"
#include "start/vlqorvappmgr.h"
#include "billing/ui/frmsoftclient.h"
#include "ui/components/vlmenumgr.h"
#include "ui/frmabout.h"
#include "ui/components/frmprogress.h"
#include "ui/frmcontrolpanel.h"
#include "ui/frmdornmain.h"
#include "ui/frmmachinelog.h"
#include "ui/frmoemset.h"
#include "ui/maintenancecmds.h"
#include "ui/vlhotelstatusbarmgr.h"
#include "ui/vlmdichildmgr.h"
#include "ui/vltrayicon.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QStyleOptionMenuItem>
#include <QtTest>

using namespace wdorn;

namespace {

// Looks the worker up by its registered class name and gives null when none runs. Tests keep the
// result to tell a restarted worker from the one before.
TJfThread *extractor()
{
    return FindThreadOfClass(QString::fromLatin1(THdExtractThread::Class.name));
}

// Both arguments are pasted into the statement as they are, so pass only fixed texts; where has to
// bring its own keyword, as in "where CZY = 'b'". Without it the whole table is counted.
int count(const QString &table, const QString &where = QString())
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1 %2").arg(table, where));
}

// The progress windows shown while it is installed (the form at its least size).
class ProgressWindows : public QObject {
public:
    // Installed on the application object, the filter sees the events of all widgets without
    // knowing which window a command will open. The destructor takes it out, so recording lasts
    // exactly as long as the object's scope.
    ProgressWindows() { qApp->installEventFilter(this); }
    ~ProgressWindows() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    // Show events are noted in order, so a test can compare the whole list: a second form, or a
    // separate bar, would appear as an extra entry. A form under 530 by 66 pixels gets " too
    // small" added and no longer equals the plain name.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            if (auto *form = qobject_cast<TfrmProgress *>(watched))
                shown << QStringLiteral("TfrmProgress%1")
                             .arg(form->width() >= 530 && form->height() >= 66 ? QString() : QStringLiteral(" too small"));
            else if (watched->inherits("wdorn::TvlProgressBar"))
                shown << QStringLiteral("TvlProgressBar");
        }
        // False passes the event on; true would keep the watched windows from ever handling it.
        return false;
    }
};

} // namespace

class TestShellTools : public QObject {
    Q_OBJECT
    test::TestHome m_home;  // one program folder for the whole run: the log stays in one place
    // Declared after m_home and so destroyed before it: the database goes while the program folder
    // is still there.
    std::unique_ptr<test::TestDatabase> m_db;
    // Takes the place of real message boxes: it keeps their texts and gives the queued answers, so
    // no test blocks on a dialog. Clear it before counting the boxes of one step.
    test::RecordingMessageBoxes m_boxes;
    OperatorServices m_operators;

    // A fresh database of the dialect with two operators, the administrator logged in and the
    // workers running.
    bool open(const QString &dialect)
    {
        // The old workers must be stopped before their database is dropped, and the old database
        // dropped before the next one is made.
        acquisitionServices().StopAllThreads();
        m_db.reset();
        test::TestDatabase::Options options;
        // Keeps the folder of m_home instead of making another, so the operation log goes on
        // growing across databases. Tests of the log must therefore compare with its length
        // beforehand.
        options.home = test::TestDatabase::CurrentHome;
        m_db = std::make_unique<test::TestDatabase>(dialect, options);
        if (!m_db->isOpen())
            return false;
        // The order matters: tables, then the operators stored in them, then the login, and only
        // then the workers.
        dmConnect->CreateMissingTables(m_db->databaseName());
        test::insertAdministrator(QStringLiteral("admin"), QStringLiteral("pw"));
        test::insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        if (!LoginUser().Login(QStringLiteral("admin"), QStringLiteral("pw")))
            return false;
        acquisitionServices().StartAllThreads();
        // Boxes raised while opening do not count for the test, which starts with an empty record.
        m_boxes.clear();
        // An open database alone is not enough: without a running extractor the maintenance test
        // would have no worker to compare.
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
        // The pipeline is installed once, before the first init, because open starts and stops the
        // workers through acquisitionServices.
        InstallAcquisitionPipeline();
    }
    // Qt Test calls this before each test function and again before each data row, so each starts
    // on a new SQLite database with admin logged in, whoever was logged in at the end of the one
    // before.
    void init() { QVERIFY(open(QStringLiteral("sqlite"))); }
    // Takes things down in the reverse order of their use: workers, then the services, then the
    // login, then the database.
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
        TvlRuskStatusBarMgr *bar = main.StatusBarMain();
        // Sets the text that is expected again below as the hint of panel 5.
        main.SetHdgsStatus(QStringLiteral("话单格式: 示例"));
        QCOMPARE(bar->PanelText(1), QStringLiteral("admin"));
        // A round trip: the centre of each panel's rectangle must lead back to the same index.
        for (int i = 0; i < TvlRuskStatusBarMgr::kPanelCount; ++i)
            QCOMPARE(bar->PanelAt(bar->GetPanelRect(i).center()), i);
        // Two pixels left of panel 1 lies the gap after panel 0, which belongs to no panel and
        // gives -1.
        QCOMPARE(bar->PanelAt(QPoint(bar->GetPanelRect(1).left() - 2, 5)), -1);
        // Panels without a hint give an empty string, which differs from the hints of panels 1, 5
        // and 7 checked next.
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
        // Running the command by name goes through the same dispatcher as the menu; the panel then
        // has to be the active child window of the main window.
        QVERIFY(main.Dispatcher().run(QStringLiteral("NCtrlPanel")));
        auto *panel = qobject_cast<TfrmControlPanel *>(main.MdiArea()->activeSubWindow()->widget());
        QVERIFY(panel);
        QCOMPARE(panel->TreeView()->topLevelItemCount(), 4);
        QCOMPARE(panel->Title(), QStringLiteral("系统管理"));
        // The first list is filled before the panel becomes the active window; a refill leaves out the
        // control panel's own command, disabled while the panel is active.
        QVERIFY(panel->ListedItems().contains(QStringLiteral("NCtrlPanel")));
        // Clicking the first node fills the list a second time, now with the panel active, so its
        // own command must be gone from the result.
        panel->TreeViewClick(panel->TreeView()->topLevelItem(0));
        const QStringList listed = panel->ListedItems();
        // Hidden by the edition, disabled, separators: all left out.
        for (const char *absent : {"NAccountManage", "NCtrlPanel", "N20"})
            QVERIFY2(!listed.contains(QLatin1String(absent)), absent);
        for (const char *present : {"NDataRecvStyle", "NPhoneUserAndAccount", "NCompactMDB", "NCloseSystem"})
            QVERIFY2(listed.contains(QLatin1String(present)), present);

        // A sub-menu opens in place; its node is selected, the title stays.
        panel->OpenListItem(QStringLiteral("NPhoneUserAndAccount"));
        // The list is compared in full and in order, so an extra or a missing entry of the
        // sub-menu fails here.
        QCOMPARE(panel->ListedItems(), QStringList({"NYongHuSheZhi", "NPhoneAccount"}));
        QCOMPARE(panel->Title(), QStringLiteral("系统管理"));
        QCOMPARE(panel->TreeView()->currentItem()->text(0), QStringLiteral("电话用户、帐号设置"));
        // Unlike opening a sub-menu from the list, choosing another top-level node changes the
        // title.
        panel->TreeViewClick(panel->TreeView()->topLevelItem(3));
        QCOMPARE(panel->Title(), QStringLiteral("帮助"));

        // The same panel comes forward; a command goes through the operator's rights.
        QCOMPARE(ShowControlPanel(&main), panel);
        // The operator changes while the panel stays open, so the refusal shows that rights are
        // looked up when a command runs and not when the list was filled. Exactly one box must
        // appear, naming the operation log.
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
        TvlMenuMgr mgr(&context);
        // The manager has no menu of its own yet, so even a valid target and source are refused by
        // an exception; SetMenu has to come first.
        QVERIFY_THROWS_EXCEPTION(Exception, mgr.AssignItemToMenu(&context, main.MenuAction(QStringLiteral("NAbout"))));
        mgr.SetMenu(&context);
        QCOMPARE(context.style(), TvlMenuMgr::MenuStyle());
        // A title is an ordinary action that is disabled, so it cannot be chosen, and marked with
        // Tag 1.
        QAction *title = mgr.AddMenuItemTitle(QStringLiteral("话单"));
        QVERIFY(!title->isEnabled());
        QCOMPARE(title->property("Tag").toInt(), 1);
        QVERIFY(mgr.NewBottomLine(&context)->isSeparator());
        // A plain command gives 0; the sub-menu at the end of this test gives 2, the number of
        // items copied beneath it.
        QCOMPARE(mgr.AssignItemToMenu(&context, main.MenuAction(QStringLiteral("NMachineLog"))), 0);
        QAction *copy = context.actions().last();
        QCOMPARE(copy->text(), QStringLiteral("操作日志(&L)"));
        QStringList ran;
        // The handler is replaced by one that only writes to ran, so a permitted run leaves a
        // trace without opening the log viewer.
        main.Dispatcher().setHandler(QStringLiteral("NMachineLog"), [&ran] { ran << "log"; });
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("pw")));
        copy->trigger();
        QVERIFY(m_boxes.count() == 0 && ran.isEmpty());  // posted: nothing runs inside the click
        // The wait runs the event loop, which delivers the posted command; only then does the
        // refusal appear, and the handler still has not run.
        QTRY_COMPARE(m_boxes.count(), 1);
        QVERIFY(m_boxes.last().text.contains(QStringLiteral("操作日志")));
        QVERIFY(ran.isEmpty());
        QVERIFY(LoginUser().Login(QStringLiteral("admin"), QStringLiteral("pw")));
        // The same copy, made before either login, now reaches the handler: nothing about the
        // operator was stored in it.
        copy->trigger();
        QTRY_COMPARE(ran, QStringList{"log"});
        // A sub-menu is copied with its items.
        QCOMPARE(mgr.AssignItemToMenu(&context, main.MenuAction(QStringLiteral("NBackAndRestore"))), 2);
        QCOMPARE(context.actions().last()->menu()->actions().size(), 2);
    }

    // The owner-drawn look: an outlined pop-up, an item drawn with its image index's image of the
    // manager's list, menu-bar items as wide as their text plus 2 pixels.
    void menuLook()
    {
        QWidget form;
        QMenu menu(&form);
        TvlMenuMgr mgr(&form, &menu);
        QPixmap red(16, 16), blue(16, 16);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        mgr.SetImageList({QIcon(red), QIcon(blue)});
        QAction *item = menu.addAction(QStringLiteral("话单"));
        // The index counts from zero, so 1 picks the blue image. Red at index 0 would show up if
        // the property were ignored.
        item->setProperty("ImageIndex", 1);
        menu.adjustSize();
        const QImage shot = menu.grab().toImage();
        // A pixel on the left edge at half height, away from the corners, must have the colour of
        // the outline.
        QCOMPARE(QColor(shot.pixel(0, shot.height() / 2)), tcolorToQColor(clBtnShadow));
        const QRect r = menu.actionGeometry(item);
        // The image starts 2 pixels inside the item's corner and is 16 pixels wide, so an offset
        // of 2 + 8 hits its middle, where no edge or smoothing disturbs the colour.
        QCOMPARE(QColor(shot.pixel(r.left() + 2 + 8, r.top() + 2 + 8)), QColor(Qt::blue));

        QStyleOptionMenuItem bar;
        bar.text = QStringLiteral("系统设置(&S)");
        bar.font = form.font();
        bar.menuItemType = QStyleOptionMenuItem::Normal;
        // The 10 by 10 contents size is far smaller than the text; the width checked below must
        // come from the text itself.
        const QSize size = TvlMenuMgr::MenuStyle()->sizeFromContents(QStyle::CT_MenuBarItem, &bar, QSize(10, 10), nullptr);
        // As wide as the painted title needs (its advance or its ink, whichever is wider), plus 2.
        const QFontMetrics fm(bar.font);
        // The & only marks the shortcut and is not painted. TextShowMnemonic makes boundingRect
        // treat it so, while the plain advance is measured on a text written without it.
        const int painted = fm.boundingRect(QRect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, bar.text).width();
        QCOMPARE(size.width(), std::max(fm.horizontalAdvance(QStringLiteral("系统设置(S)")), painted) + 2);
    }

    // What the manager copies into a pop-up menu, and what it refuses without one.
    void menuManager_data()
    {
        QTest::addColumn<QString>("operation");
        // A result of -1 stands for an expected refusal: such rows are checked by the text of the
        // exception, and their items column is not read.
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("items");  // the menu's item texts afterwards ("-" a line)
        QTest::newRow("tool bar") << QStringLiteral("toolbar") << 4 << QStringList{"查询", "报表"};
        // Adding the same bar twice must end with the same two items as adding it once, because
        // the last argument clears the menu before the second filling.
        QTest::newRow("tool bar again, cleared") << QStringLiteral("toolbar twice") << 4 << QStringList{"查询", "报表"};
        QTest::newRow("source item twice") << QStringLiteral("source twice") << 1 << QStringList{"标题", "原有"};
        QTest::newRow("speed and push buttons") << QStringLiteral("buttons") << 0 << QStringList{"速按", "按钮"};
        QTest::newRow("panel of tool buttons") << QStringLiteral("panel") << 2 << QStringList{"第一页", "打印"};
        QTest::newRow("no menu: add") << QStringLiteral("no menu") << -1 << QStringList{};
        QTest::newRow("no menu: button") << QStringLiteral("no menu button") << -1 << QStringList{};
        QTest::newRow("no menu: images") << QStringLiteral("no menu images") << -1 << QStringList{};
        QTest::newRow("null menu") << QStringLiteral("null menu") << -1 << QStringList{};
    }
    void menuManager()
    {
        QFETCH(QString, operation);
        QFETCH(int, result);
        QFETCH(QStringList, items);
        QWidget form;
        QMenu menu(&form);
        // Made without a menu, so the rows that start with "no menu" can meet each refusal; the
        // others assign one below.
        TvlMenuMgr mgr(&form);
        QToolBar bar(&form);
        auto *query = new QToolButton(&bar);
        query->setText(QStringLiteral("查询"));
        bar.addWidget(query);
        // The separator and the checkable button are there to be left out: the expected items name
        // only 查询 and 报表.
        bar.addSeparator();
        auto *check = new QToolButton(&bar);
        check->setText(QStringLiteral("选中"));
        check->setCheckable(true);
        bar.addWidget(check);
        auto *drop = new QToolButton(&bar);
        drop->setText(QStringLiteral("报表"));
        auto *dropMenu = new QMenu(drop);
        dropMenu->addAction(QStringLiteral("列表"));
        dropMenu->addAction(QStringLiteral("明细"));
        drop->setMenu(dropMenu);
        bar.addWidget(drop);
        int clicked = 0;
        // Counts clicks on the source button, to show further down that triggering its copy really
        // clicks it.
        connect(query, &QToolButton::clicked, this, [&clicked] { ++clicked; });
        QString refusal;
        try {
            // This call throws, so the row goes straight to the catch block and skips the rest.
            if (operation == QLatin1String("null menu"))
                mgr.SetMenu(nullptr);
            // The prefix covers the three refusal rows that work without any menu: adding a bar,
            // adding a button and setting images.
            if (!operation.startsWith(QLatin1String("no menu")))
                mgr.SetMenu(&menu);
            int got = 0;
            if (operation == QLatin1String("toolbar") || operation == QLatin1String("no menu")) {
                got = mgr.AddToolBarToMenu(&form, &bar, true);
            } else if (operation == QLatin1String("toolbar twice")) {
                mgr.AddToolBarToMenu(&form, &bar, true);
                got = mgr.AddToolBarToMenu(&form, &bar, true);
            } else if (operation == QLatin1String("source twice")) {
                mgr.AddMenuItemTitle(QStringLiteral("标题"));
                auto *own = new QAction(QStringLiteral("原有"), &form);
                // The first adding gives 0. The second one of the same action gives 1 and must
                // leave a single 原有 in the menu.
                QCOMPARE(mgr.AddSrcItemToMenu(own), 0);
                got = mgr.AddSrcItemToMenu(own);
            } else if (operation == QLatin1String("buttons") || operation == QLatin1String("no menu button")) {
                // Both buttons die at the end of this branch, while the menu is read later. The
                // entries must therefore be actions owned elsewhere, whose texts outlast the
                // buttons.
                QPushButton push(QStringLiteral("按钮"), &form);
                QToolButton speed(&form);
                speed.setText(QStringLiteral("速按"));
                if (operation == QLatin1String("buttons"))
                    mgr.AddSpeedButtonToMenu(&form, &speed);
                // Without a menu this call throws and got is never compared; with one, a returned
                // action becomes 0 and null becomes 1.
                got = mgr.AddButtonToMenu(&form, &push) ? 0 : 1;
                QCOMPARE(mgr.AddButtonToMenu(&form, &speed), nullptr);  // not a push button
            } else if (operation == QLatin1String("panel")) {
                QWidget panel(&form);
                auto *lay = new QHBoxLayout(&panel);
                for (const char16_t *text : {u"第一页", u"打印"}) {
                    auto *b = new QToolButton(&panel);
                    b->setText(QString::fromUtf16(text));
                    lay->addWidget(b);
                }
                // The label shares the layout with the two buttons but is not a tool button, so it
                // must give no entry: the result stays 2.
                lay->addWidget(new QLabel(QStringLiteral("页码"), &panel));
                got = mgr.AddToolBarToMenu(&form, &panel, true);
            } else if (operation == QLatin1String("no menu images")) {
                mgr.SetImageList({});
            }
            QCOMPARE(got, result);
        } catch (const Exception &e) {
            // Stays empty when nothing was thrown, so a refusal row that goes through fails on the
            // comparison of texts below.
            refusal = e.message();
        }
        if (result < 0) {
            // The texts are compared exactly, including the leading space of " Menu is null".
            const QString expected = operation == QLatin1String("null menu") ? QStringLiteral(" Menu is null")
                : operation == QLatin1String("no menu images")               ? QStringLiteral("m_Menu can not be null.")
                : operation == QLatin1String("no menu button")               ? QStringLiteral("Please assign Menu to TvlMenuMgr")
                                                                             : QStringLiteral("Please specify Menu of TvlMenuMgr");
            QCOMPARE(refusal, expected);
            return;
        }
        QStringList texts;
        for (QAction *a : menu.actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, items);
        if (operation.startsWith(QLatin1String("toolbar"))) {
            // Position 1 is 报表, whose own menu had two entries; they have to arrive as a sub-menu
            // with two actions of its own.
            QCOMPARE(menu.actions().at(1)->menu()->actions().size(), 2);  // the drop-down's copies
            menu.actions().at(0)->trigger();
            // Compared right after the trigger, with no wait: the copy of a tool button clicks its
            // source directly, unlike a copied main-menu command, which is posted.
            QCOMPARE(clicked, 1);
        }
    }

    // Each command keeps every distinct row and restarts the workers, also when a table fails.
    void maintenance_data() { test::addDialectRows(); }
    void maintenance()
    {
        QFETCH(QString, dialect);
        // init has already opened SQLite; this replaces it with the row's dialect and skips the
        // row if that one cannot be reached.
        if (!open(dialect))
            QSKIP("no database of this dialect");
        TfrmDornMain main;
        main.show();
        const QString ins = QStringLiteral("insert into gjhd(PhoneNum, callNum, callMoney) values(:p, :c, 1.5)");
        // Three rows with one exact double: filtering has to leave 2, one for 8001 and one for
        // 8002.
        for (const auto &[p, c] : {std::pair{"8001", "0101"}, {"8001", "0101"}, {"8002", "0102"}}) {
            TvlSqlParams params;
            params.add(QStringLiteral("p"), QString::fromLatin1(p));
            params.add(QStringLiteral("c"), QString::fromLatin1(c));
            SqlFunc->ExecSql(ins, params);
        }
        // These two differ only in LSH, so both count as distinct and must survive the filter.
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(7, 'a')"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(8, 'a')"));

        // Cancel at the first question: nothing stopped.
        QPointer<TJfThread> running = extractor();
        // The extractor is held in a QPointer, which turns null when the object is deleted. After
        // Cancel the same worker must still be there; after a completed command the pointer must
        // become null.
        m_boxes.queueAnswer(MessageBoxes::Cancel);
        main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
        QCOMPARE(extractor(), running.data());

        // The network edition asks as well whether the other operators have left the account set.
        const auto answerNetworkQuestion = [this] {
            // Answers are used in the order queued: Ok for the first question, Yes for the one
            // about the other operators. On SQLite nothing is queued, and the recorder's own
            // answer lets the command go on. Queue them again before each run.
            if (m_db->isPostgres()) {
                m_boxes.queueAnswer(MessageBoxes::Ok);
                m_boxes.queueAnswer(MessageBoxes::Yes);
            }
        };
        answerNetworkQuestion();
        {
            // The scope ends right after the check, so the filter does not record windows of the
            // later commands.
            ProgressWindows progress;
            main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
            QCOMPARE(progress.shown, QStringList{QStringLiteral("TfrmProgress")});
        }
        QCOMPARE(m_boxes.texts().last(), QStringLiteral("过滤完毕."));
        QCOMPARE(count(QStringLiteral("gjhd")), 2);
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 2);
        // The old worker may be deleted only when events are handled, hence the wait; a new one
        // must already be there.
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        // A failure in the middle: the business-hall table holds rows its script refuses (one
        // serial number twice), so its copy-back fails; its rows stay, the workers run again.
        SqlFunc->ExecSql(QStringLiteral("drop table YinYeTingHD"));
        // Made by hand without a unique rule on LSH, so serial number 5 can be stored twice, which
        // the program's own table would refuse.
        SqlFunc->ExecSql(QStringLiteral("create table YinYeTingHD (id integer primary key, LSH integer, CZY varchar(100))"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(id, LSH, CZY) values(1, 5, 'a')"));
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(id, LSH, CZY) values(2, 5, 'b')"));
        // Taken again, because the earlier pointer turned null with the first restart and would
        // pass the check at once.
        running = extractor();
        m_boxes.clear();
        answerNetworkQuestion();
        main.Dispatcher().run(QStringLiteral("NFilterHuaDan"));
        QVERIFY(m_boxes.count() >= 2);  // the question and the error
        // The closing message must not be shown for a run that failed on one table.
        QVERIFY(!m_boxes.texts().contains(QStringLiteral("过滤完毕.")));
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 2);
        // The count alone could hide a changed row, so the second of the two equal numbers is
        // looked for by its operator.
        QCOMPARE(count(QStringLiteral("YinYeTingHD"), QStringLiteral("where CZY = 'b'")), 1);
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        // The serial-number reset empties the table and keeps its rule.
        running = extractor();
        m_boxes.clear();
        // The table emptied here is still the hand-made one, which accepted 5 twice. The reset
        // must therefore bring the unique rule back as well as remove the rows.
        main.Dispatcher().run(QStringLiteral("N43"));
        QCOMPARE(m_boxes.texts().last(), QStringLiteral("营业厅流水号重置完毕。"));
        QCOMPARE(count(QStringLiteral("YinYeTingHD")), 0);
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(1, 'a')"));
        bool refused = false;
        try {
            // The same serial number with another operator: only a rule on LSH itself refuses it,
            // since the rows as a whole differ.
            SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD(LSH, CZY) values(1, 'b')"));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QTRY_VERIFY(running.isNull());
        QVERIFY(extractor());

        // Compacting is tried only on the file-based dialect. It must leave the two filtered
        // records alone and, like the other commands, replace the worker.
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
            // With no company details stored, the box opens on the program's own page, whose grid
            // has five rows.
            QCOMPARE(about.PageName(), QStringLiteral("TabSheetAbout"));
            QCOMPARE(about.Grid()->rowCount(), 5);
            QCOMPARE(about.Grid()->item(0, 0)->text(), QStringLiteral("版本号:"));
            QCOMPARE(about.windowTitle(), QStringLiteral("关于") + vlAppMgr.GetTitle());
        }
        // An empty file is enough: the test compares only the stored path, never a picture drawn
        // from it.
        const QString picture = m_home.writeFile(QStringLiteral("start.png"), QByteArray());
        TvlStartGraph().StoreFileName(picture);
        {
            // Cancel forgets the picture and keeps the record.
            TfrmOemSet oem(&main);
            // The dialog shows the stored path as the tool tip of its preview, which proves that
            // it read the record StoreFileName wrote.
            QCOMPARE(oem.Preview()->toolTip(), picture);
            oem.Edit(QStringLiteral("EditCompanyName"))->setText(QStringLiteral("不存"));
            oem.btnCancelClick();
            // The two halves of Cancel differ: the picture's path is cleared in the store, while
            // the company name typed a moment ago must not get there.
            QCOMPARE(TvlStartGraph().ReadFileName(), QString());
            QCOMPARE(TSoftVender().CompanyName, QString());
        }
        {
            TfrmOemSet oem(&main);
            oem.Edit(QStringLiteral("EditCompanyName"))->setText(QStringLiteral("东方通信"));
            oem.Edit(QStringLiteral("EditEmail"))->setText(QStringLiteral("help@example.com"));
            // Closing by this button is what saves the fields; the next About box reads them back.
            oem.btnCloseClick();
        }
        // A new box is needed, since the page is chosen from the stored details: it now opens on
        // the vendor's page instead of TabSheetAbout.
        TfrmAbout about(&main);
        QCOMPARE(about.PageName(), QStringLiteral("TabSheetOem"));
        QCOMPARE(about.Field(QStringLiteral("lblCompanyName"))->text(), QStringLiteral("东方通信"));
        QCOMPARE(about.Field(QStringLiteral("lblEmail"))->text(), QStringLiteral("help@example.com"));
    }

    // Each of these dialogs writes its opening and closing lines to the operation log.
    void dialogLogLines_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("about") << QStringLiteral("about");
        QTest::newRow("oem") << QStringLiteral("oem");
        QTest::newRow("client") << QStringLiteral("client");
    }
    void dialogLogLines()
    {
        QFETCH(QString, form);
        TfrmDornMain main;
        const QString log = TTraceInfo::DefaultLogPath();
        // Counted after the main window is built, so lines it may write are not taken for the
        // dialog's. The log is shared by the whole run: with 40 lines before, mid(40) leaves just
        // the new ones.
        const int before = LoadTraceLines(log).size();
        QString module;
        {
            // The block destroys the dialog before the log is read again, as the closing line must
            // have been written by then.
            std::unique_ptr<QDialog> dialog;
            if (form == QLatin1String("about"))
                dialog = std::make_unique<TfrmAbout>(&main);
            else if (form == QLatin1String("oem"))
                dialog = std::make_unique<TfrmOemSet>(&main);
            else
                dialog = std::make_unique<TfrmSoftClient>(&main);
            // Taken while the dialog still exists, because the text is made from the live object.
            module = TTraceInfo::MakeModuleText(dialog.get());
        }
        const QStringList lines = LoadTraceLines(log).mid(before);
        QCOMPARE(lines.size(), 2);
        // The opening line must come first and the closing one second, both naming the module of
        // this very dialog.
        QVERIFY2(lines.at(0).contains(QStringLiteral("进入") + module), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("退出") + module), qPrintable(lines.at(1)));
    }

    // The hand cursor only over the web-address and e-mail values of the About grid.
    void aboutLinkCursor_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        // The shape travels as an int, so that the enum needs no registration as a test data type
        // and a failure prints a plain number.
        QTest::addColumn<int>("shape");
        QTest::newRow("version value") << 0 << 1 << int(Qt::ArrowCursor);
        QTest::newRow("web label") << 2 << 0 << int(Qt::ArrowCursor);
        QTest::newRow("web value") << 2 << 1 << int(Qt::PointingHandCursor);
        QTest::newRow("mail value") << 3 << 1 << int(Qt::PointingHandCursor);
        QTest::newRow("empty row") << 4 << 1 << int(Qt::ArrowCursor);
    }
    void aboutLinkCursor()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, shape);
        TfrmAbout about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QWidget *viewport = about.Grid()->viewport();
        const QRect label = about.Grid()->visualRect(about.Grid()->model()->index(0, 0));
        // Two moves prepare the cell under test. The first goes to a label, so that the second is
        // a real change of position wherever the pointer was left before.
        QTest::mouseMove(viewport, label.center());
        const QRect hand = about.Grid()->visualRect(about.Grid()->model()->index(2, 1));
        QTest::mouseMove(viewport, hand.center());  // start from the hand
        // Without this start the arrow rows would pass even if the cursor never changed, as the
        // arrow is also the shape a widget begins with.
        QTRY_COMPARE(int(viewport->cursor().shape()), int(Qt::PointingHandCursor));
        const QRect cell = about.Grid()->visualRect(about.Grid()->model()->index(row, column));
        QTest::mouseMove(viewport, cell.center());
        QTRY_COMPARE(int(viewport->cursor().shape()), shape);
    }

    // Every help topic the windows ask for has its compiled-in page and anchor.
    void helpPages_data()
    {
        // A topic names a help file, a page in it and, after #, an anchor that may be missing, as
        // with help.chm::/index.htm.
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
        // An empty resource name means that the topic has no page; the topic is printed because
        // several of them lead to similar pages.
        QVERIFY2(!resource.isEmpty(), qPrintable(topic));
        QFile page(resource);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains(QStringLiteral("<title>")));
        // Topics without an anchor open the page at its top, so there is no name to look for.
        if (!parsed.anchor.isEmpty())
            QVERIFY(html.contains(QStringLiteral("name=\"%1\"").arg(parsed.anchor)));
        // Beyond the separate steps above, the call the windows themselves use has to accept the
        // topic.
        QVERIFY(ShowHtmlHelp(topic));
    }

    // The help window's caption follows the page a clicked link shows.
    void helpCaptionFollowsLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("caption");
        QTest::newRow("queries") << QStringLiteral("查询与统计") << QStringLiteral("查询与统计");
        QTest::newRow("extensions") << QStringLiteral("用户与区号设置") << QStringLiteral("用户与区号设置");
        QTest::newRow("upgrade") << QStringLiteral("升级说明") << QStringLiteral("升级说明");
    }
    void helpCaptionFollowsLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, caption);
        QVERIFY(ShowHtmlHelp(QStringLiteral("help.chm::/index.htm")));
        TfrmWebBrowser *window = nullptr;
        // The window is found among the top-level widgets, as ShowHtmlHelp returns only success.
        // Invisible ones are passed over, so a closed window that still waits for deletion is not
        // taken.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TfrmWebBrowser *>(w); f && f->isVisible())
                window = f;
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("系统帮助"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        TvlWebBrowser *browser = window->Browser();
        QTextCursor found = browser->document()->find(link);
        // Each search starts from the last hit, so it moves forward through the page. It ends at a
        // hit inside a link or with a null cursor, which the next check reports.
        while (!found.isNull() && !found.charFormat().isAnchor())
            found = browser->document()->find(link, found);  // the link, not the same words in the text
        QVERIFY(!found.isNull());
        QTextCursor at(browser->document());
        // One character into the link, so the click point lies within its text and not on its left
        // edge, where it could miss.
        at.setPosition(found.selectionStart() + 1);
        const QPoint point = browser->cursorRect(at).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
        QTRY_COMPARE(window->windowTitle(), caption);
        // Waits until the closed window is really deleted, so the next row starts with a new one
        // that has the index caption again.
        QPointer<TfrmWebBrowser> closing = window;
        window->close();
        QTRY_VERIFY(closing.isNull());
    }

    void machineLog()
    {
        TfrmDornMain main;
        main.show();
        TfrmMachineLog viewer(&main);
        // The viewer reads the log while it is constructed, and its own opening line is already
        // the last one.
        const QStringList lines = viewer.Memo()->toPlainText().split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.last().contains(QStringLiteral("操作日志.")), qPrintable(lines.last()));
        // A byte order mark at the start of the log file must not reach the text as a character.
        QVERIFY(!lines.first().startsWith(QChar(0xFEFF)));
        // The operator and module-kind columns end at tab stops past their widest texts, so the
        // module texts start at one place whatever the operator's name.
        const QString mainModule = TTraceInfo::MakeModuleText(&main);
        // Leaves off the first 16 characters of the module text; the rest must follow directly
        // after the second tab.
        const QString caption = mainModule.mid(16);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.contains(QStringLiteral("窗口,\t") + caption);
        }));
        const QList<QTextOption::Tab> tabs = viewer.Memo()->document()->defaultTextOption().tabs();
        // Two tab stops part a line into three columns: what comes before the first tab, the
        // module kind, and the module text.
        QCOMPARE(tabs.size(), 2);
        const QFontMetrics fm(viewer.Memo()->font());
        for (const QString &l : lines) {
            const QStringList parts = l.split(QLatin1Char('\t'));
            // Only lines with exactly two tabs have the three columns; others are left unmeasured.
            if (parts.size() == 3) {
                QVERIFY2(fm.horizontalAdvance(parts.at(0)) < tabs.at(0).position, qPrintable(l));
                // The second column starts at the first stop, so its width is added to that
                // position: with a stop at 100 and a text 60 wide, the second stop must lie beyond
                // 160. Otherwise the tab would jump further and the module texts would no longer
                // line up.
                QVERIFY2(tabs.at(0).position + fm.horizontalAdvance(parts.at(1)) < tabs.at(1).position, qPrintable(l));
            }
        }
    }
};

QTEST_MAIN(TestShellTools)
#include "tst_shelltools.moc"
