// The main menu as command table and rights catalogue, and the rights-checked dispatch from the menu,
// the tool bar, the tray copies and the live screen.
#include "admin/admintestenv.h"
#include "admin/usergroup.h"
#include "app/acquisitionservices.h"
#include "common/testenv.h"
#include "start/vlqorvappmgr.h"
#include "ui/commanddispatcher.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"
#include "ui/vltrayicon.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

// An operator of group "g" holding the given rights, logged in on a fresh SQLite database.
struct OperatorWithRights {
    // The order matters: the hash setting precedes the hashed password, the tables precede their
    // rows, and the rights are in place before the login. The database member is already open when
    // the body starts.
    explicit OperatorWithRights(const QStringList &rights) : db(QStringLiteral("sqlite"))
    {
        test::useFastHashes();
        test::createOperatorTables();
        test::insertOperator(QStringLiteral("op"), QStringLiteral("pw"), test::PasswordForm::Hashed, QStringLiteral("g"));
        for (const QString &right : rights)
            grant(right);
        LoginUser().Login(QStringLiteral("op"), QStringLiteral("pw"));
    }
    // The body runs before the members are destroyed, so the operator is logged out while the
    // database still exists.
    ~OperatorWithRights() { LoginUser().Reset(); }
    // Gives the right to the whole group "g", to which the operator belongs. It may also be called
    // after the login, as everyRouteChecked does, and counts from the next check on.
    void grant(const QString &right)
    {
        TvlSqlParams p;
        p.add(QStringLiteral("MenuItemName"), right);
        SqlFunc->ExecSql(QStringLiteral("insert into CaoZuoQuanXian (UserGroup, MenuItemName, MenuItemCaption, "
                                        "MenuIndex, BCanUse) values ('g', :MenuItemName, 'x', 0, 1)"),
                         p);
    }
    test::TestDatabase db;
};

} // namespace

class TestCommandDispatch : public QObject {
    Q_OBJECT
    test::TestHome m_home;
    // Collects message boxes so that tests can read their text, caption and icon afterwards.
    test::RecordingMessageBoxes m_boxes;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
    }
    // Runs after each test function and each data row, so the counts and last() refer to the
    // current case.
    void cleanup() { m_boxes.clear(); }

    void tableShape()
    {
        QCOMPARE(MainMenuChildren(QString()).size(), 5);
        QCOMPARE(MainMenuChildren(QStringLiteral("NKeFangGuanLi")).size(), 1);
        QCOMPARE(MainMenuChildren(QStringLiteral("NSysAdmin")).size(), 27);  // 19 items, 8 separators
        QCOMPARE(MainMenuChildren(QStringLiteral("N1")).size(), 8);
        QCOMPARE(MainMenuChildren(QStringLiteral("N21")).size(), 5);
        QCOMPARE(MainMenuChildren(QStringLiteral("N15")).size(), 7);
        const QList<RightsCatalogueRow> rights = MainMenuRightsCatalogue();
        // The 46 rows split into 7 that are not marked as granted, counted below as the sub-menus,
        // and 39 that are.
        QCOMPARE(rights.size(), 46);
        int subMenus = 0;
        for (const RightsCatalogueRow &r : rights)
            subMenus += r.granted ? 0 : 1;
        QCOMPARE(subMenus, 7);
        QCOMPARE(MainMenuIndex(QStringLiteral("NCloseSystem")), 26);
        QCOMPARE(MainMenuIndex(QStringLiteral("NCtrlPanel")), 22);
        QCOMPARE(MainMenuIndex(QStringLiteral("NZhangHaoTongJi")), 7);
        QCOMPARE(MainMenuIndex(QStringLiteral("N43")), 4);
        QCOMPARE(MainMenuIndex(QStringLiteral("NRestoreData")), 1);
        // Cuts the caption before the bracket, dropping the access key. The refusal messages quote
        // captions in this short form.
        QCOMPARE(CaptionBeforeParen(QStringLiteral("费率管理(&F)")), QStringLiteral("费率管理"));
        // The lookup ignores case: the table's name is "NChangeCZY".
        QCOMPARE(FindMainMenuItem(QStringLiteral("nchangeczy"))->shortcut, QStringLiteral("Ctrl+G"));
    }

    // run gives false both for a refused item and for an ignored one. The refusal column separates
    // them: text for a refusal, empty when nothing may be shown.
    void dispatch_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("refusal");
        const QString refused = QStringLiteral("对不起，op 没有 \"费率管理\" 的操作权限。");
        QTest::newRow("refused without the right") << "NFeiLvGuanLi" << QStringList() << false << refused;
        QTest::newRow("runs with the right") << "NFeiLvGuanLi" << QStringList{"NFeiLvGuanLi"} << true << "";
        QTest::newRow("other right does not help") << "NChaXunHuaDan" << QStringList{"NFeiLvGuanLi"} << false
                                                   << "对不起，op 没有 \"查询话单\" 的操作权限。";
        QTest::newRow("password change is exempt") << "NModifyPassword" << QStringList() << true << "";
        QTest::newRow("operator change is exempt") << "NChangeCZY" << QStringList() << true << "";
        QTest::newRow("case of the name ignored") << "nfeilvguanli" << QStringList{"NFeiLvGuanLi"} << true << "";
        QTest::newRow("unknown name ignored") << "NNoSuchItem" << QStringList() << false << "";
        QTest::newRow("separator ignored") << "N20" << QStringList() << false << "";
    }
    void dispatch()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, granted);
        QFETCH(bool, runs);
        QFETCH(QString, refusal);
        // Each row gets a fresh database and login, so rights from an earlier row do not carry
        // over.
        OperatorWithRights op(granted);
        CommandDispatcher d;
        int ran = 0;
        // Each table entry gets a handler, separators included. A row that does not run was
        // therefore stopped by the dispatcher and not by a missing handler.
        for (const MainMenuItem &m : MainMenuItems())
            d.setHandler(m.name, [&ran] { ++ran; });
        QCOMPARE(d.run(item), runs);
        // The counter is shared by all the handlers, so 1 means that exactly one of them ran,
        // once.
        QCOMPARE(ran, runs ? 1 : 0);
        QCOMPARE(m_boxes.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    }

    // Without an installed check the logged-in operator's own check answers, with its texts.
    void operatorCheckMessages_data() { test::addDialectRows(); }
    // Goes through three states with one dispatcher: nobody logged in, an operator without rights,
    // and an administrator. Each gets its own answer for the same item, and the handler runs for
    // the last alone.
    void operatorCheckMessages()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        test::insertOperator(QStringLiteral("张三"), QStringLiteral("pw"));
        test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("bpw"));
        CommandDispatcher d;
        int ran = 0;
        d.setHandler(QStringLiteral("NFeiLvGuanLi"), [&ran] { ++ran; });
        // Nobody is logged in yet, which gives the text about the locked system instead of one
        // naming an operator.
        QVERIFY(!d.run(QStringLiteral("NFeiLvGuanLi")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("系统已被锁定,请更换操作员。"));
        QCOMPARE(m_boxes.last().caption, QStringLiteral("提示"));
        QVERIFY(LoginUser().Login(QStringLiteral("张三"), QStringLiteral("pw")));
        QVERIFY(!d.run(QStringLiteral("NFeiLvGuanLi")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("对不起，张三 没有 \"费率管理\" 的操作权限。"));
        QCOMPARE(m_boxes.last().icon, MessageBoxes::Critical);
        QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("bpw")));
        // The administrator was given no rights row in this test and still passes the check.
        QVERIFY(d.run(QStringLiteral("NFeiLvGuanLi")));
        QCOMPARE(ran, 1);
        LoginUser().Reset();
    }

    void handlerExceptionShownAndContained()
    {
        OperatorWithRights op({QStringLiteral("NHuaDanGuanLi")});
        CommandDispatcher d;
        d.setHandler(QStringLiteral("NHuaDanGuanLi"), [] { throw std::runtime_error("表不存在"); });
        // The result says that the handler was called, not that it succeeded. The exception's text
        // goes to a message box and the exception does not leave run.
        QVERIFY(d.run(QStringLiteral("NHuaDanGuanLi")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("表不存在"));
    }

    // One refusal for the menu item, its tool button and its tray copy.
    void everyRouteChecked()
    {
        // Built before the main window and so destroyed after it, which keeps the login and the
        // database available for the window's whole life.
        OperatorWithRights op({});
        TfrmDornMain main;
        int closes = 0;
        // Replaces the window's own action for this item with a counter, so the test can trigger
        // it and go on.
        main.Dispatcher().setHandler(QStringLiteral("NCloseSystem"), [&closes] { ++closes; });
        main.MenuAction(QStringLiteral("NCloseSystem"))->trigger();
        main.ToolButton(QStringLiteral("tbnClose"))->click();
        // The copy in the tray menu carries the same object name as the original menu action.
        QAction *trayCopy = main.TrayMenu()->findChild<QAction *>(QStringLiteral("NCloseSystem"));
        QVERIFY(trayCopy);
        trayCopy->trigger();
        // Polls while events are processed, so a route that dispatches after the click has
        // returned is still counted. Three routes must give three messages.
        QTRY_COMPARE(m_boxes.count(), 3);
        QCOMPARE(m_boxes.texts().count(QStringLiteral("对不起，op 没有 \"退出系统\" 的操作权限。")), 3);
        QCOMPARE(closes, 0);
        // Granted without a new login: the next click must already see the right in the database.
        op.grant(QStringLiteral("NCloseSystem"));
        main.ToolButton(QStringLiteral("tbnClose"))->click();
        QTRY_COMPARE(closes, 1);
        // The permitted click adds no message, so the count stays at the three refusals.
        QCOMPARE(m_boxes.count(), 3);
    }

    void menuBuiltFromTable_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("stand-alone") << false;
        QTest::newRow("network edition") << true;
    }
    void menuBuiltFromTable()
    {
        QFETCH(bool, network);
        // The last test: option 8 stays set once the network row has run.
        if (network)
            vlAppMgr.AddRunOpt(8);
        TfrmDornMain main;
        // Each table entry must have an action, separators too. The MenuIndex property has to
        // agree with MainMenuIndex, which ties the built menu to the rights catalogue's numbering.
        for (const MainMenuItem &m : MainMenuItems()) {
            QAction *a = main.MenuAction(m.name);
            QVERIFY2(a, qPrintable(m.name));
            QCOMPARE(a->isSeparator(), m.separator);
            QCOMPARE(a->property("MenuIndex").toInt(), MainMenuIndex(m.name));
            if (!m.separator)
                QCOMPARE(a->text(), m.caption);
        }
        QVERIFY(main.MenuAction(QStringLiteral("NSetConnect"))->isVisible());  // the edition is chosen there
        // These two items are opposites: account management shows in the network edition,
        // compacting the database in the stand-alone one.
        QCOMPARE(main.MenuAction(QStringLiteral("NAccountManage"))->isVisible(), network);
        QCOMPARE(main.MenuAction(QStringLiteral("NCompactMDB"))->isVisible(), !network);
        // The guest-room edition's menu is there and hidden without its run option.
        QCOMPARE(main.menuBar()->actions().size(), 5);
        // A hidden menu still counts among the five entries of the menu bar above.
        QVERIFY(!main.MenuAction(QStringLiteral("NKeFangGuanLi"))->isVisible());
        QCOMPARE(main.MenuAction(QStringLiteral("NChangeCZY"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
        // Turns the tray menu into names, with "-" for a separator, so that its order and its
        // separators can be compared with the layout in one step.
        const QStringList trayNames = [&] {
            QStringList out;
            for (QAction *a : main.TrayMenu()->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
            return out;
        }();
        QCOMPARE(trayNames, TrayMenuLayout());
    }
};

// The macro creates the application object before the test object, so the test's members are built
// and destroyed while it exists.
QTEST_MAIN(TestCommandDispatch)
#include "tst_commanddispatch.moc"
