// The group query as an office runs it in the main window: 自定义分组查询 from the menu, a group named
// with blanks around it, members, a run whose statistics view opens as a maximised work window, the
// group deleted again, and the views closing with their query window.
#include "admin/admintestenv.h"
#include "admin/loginuser.h"
#include "billing/dmodule.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/vlsqlfunction.h"
#include "reports/callfixture.h"
#include "reports/formtesthelpers.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "ui/frmdornmain.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;
using reporttest::answerInput;
using reporttest::child;
using reporttest::click;

namespace {

int groupRows(const QString &table)
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(table));
}

} // namespace

class tst_GroupQueryWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramComposition> m_program;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_program = std::make_unique<ProgramComposition>();
    }
    void cleanupTestCase() { m_program.reset(); }

    // The typed name with its blanks; every row is filed and deleted under the trimmed name.
    void groupInTheMainWindow_data()
    {
        test::addDialectRows();
    }
    void groupInTheMainWindow()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_TEST_DB(db, dialect);
        reporttest::loadCallFixture(db.databaseName());
        test::useFastHashes();
        test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
        QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
        CreateBillingModule();
        test::RecordingMessageBoxes boxes;
        auto main = std::make_unique<TfrmDornMain>();
        main->resize(1280, 760);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));

        // A group and its member saved with blanks around the name by an earlier version.
        SqlFunc->ExecSql(QStringLiteral("insert into groupname (groupname) values (' 仓库 ')"));
        SqlFunc->ExecSql(QStringLiteral("insert into groupuser (groupname, PhoneNum, UserName) values (' 仓库 ', '8003', 'x')"));

        QVERIFY(main->Dispatcher().run(QStringLiteral("NFenZuChaXun")));
        QPointer<TfrmFenZuChaXun> query = main->findChild<TfrmFenZuChaXun *>();
        QVERIFY(query);

        // The add and delete buttons share their caption and differ in their pictures.
        const QImage addPicture = child<QToolButton>(query, "sbtnAddFenZu")->icon().pixmap(16, 16).toImage();
        const QImage delPicture = child<QToolButton>(query, "sbtnDelFenZu")->icon().pixmap(16, 16).toImage();
        QVERIFY(!addPicture.isNull() && !delPicture.isNull());
        QVERIFY(addPicture != delPicture);

        answerInput(QStringLiteral(" 销售 "));
        click(query, "sbtnAddFenZu");
        QCOMPARE(child<QLabel>(query, "DBTextGroupName")->text(), QStringLiteral("销售"));
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from groupname where groupname = '销售'")), 1);
        QTest::keyClicks(child<QLineEdit>(query, "Edit1"), QStringLiteral("8002"));
        click(query, "sbtnAddToGroupUser");
        QCOMPARE(query->Members()->RecordCount(), 1);

        // The run opens its view as a maximised work window of the main window.
        for (const char *p : {"DateFrom", "DateTo"})
            child<QDateTimeEdit>(query, p)->setDate(QDate(2024, 3, 15));
        QTest::mouseClick(child<QPushButton>(query, "BtnChaXun"), Qt::LeftButton);
        QPointer<TfrmFenZuTongJi> view = query->View();
        QVERIFY(view);
        QMdiSubWindow *sub = nullptr;
        for (QMdiSubWindow *s : main->MdiArea()->subWindowList())
            if (s->widget() == view)
                sub = s;
        QVERIFY(sub);
        QTRY_VERIFY(sub->isMaximized());
        QCOMPARE(view->windowTitle(), QStringLiteral("自定义分组名:销售"));

        // The view's own 关闭 takes its work window along; the query comes back to the front.
        click(view, "ToolButton7");
        QTRY_VERIFY(view.isNull());
        QTRY_COMPARE(main->MdiArea()->subWindowList().size(), 1);
        QTRY_COMPARE(main->MdiArea()->activeSubWindow(), qobject_cast<QMdiSubWindow *>(query->parentWidget()));
        QTest::mouseClick(child<QPushButton>(query, "BtnChaXun"), Qt::LeftButton);
        view = query->View();
        QVERIFY(view);

        // Deleting the group takes its members along.
        main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(query->parentWidget()));
        boxes.queueAnswer(MessageBoxes::Ok);
        click(query, "sbtnDelFenZu");
        QCOMPARE(groupRows(QStringLiteral("groupname")), 1);
        QCOMPARE(groupRows(QStringLiteral("groupuser")), 1);

        // The old group reads and deletes under its trimmed name.
        QVERIFY(query->Groups()->Locate(QStringLiteral("groupname"), QStringLiteral(" 仓库 "), loCaseInsensitive));
        QCOMPARE(child<QLabel>(query, "DBTextGroupName")->text(), QStringLiteral("仓库"));
        QCOMPARE(query->Members()->RecordCount(), 1);
        boxes.queueAnswer(MessageBoxes::Ok);
        click(query, "sbtnDelFenZu");
        QCOMPARE(groupRows(QStringLiteral("groupname")), 0);
        QCOMPARE(groupRows(QStringLiteral("groupuser")), 0);

        // The view reads its query window's conditions: it goes when that window goes.
        query->close();
        QTRY_VERIFY(query.isNull());
        QTRY_VERIFY(view.isNull());
        main.reset();
        DestroyBillingModule();
        LoginUser().Reset();
    }
};

QTEST_MAIN(tst_GroupQueryWindow)
#include "tst_groupquerywindow.moc"
