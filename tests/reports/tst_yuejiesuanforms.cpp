// The monthly statistics query and the monthly statistics manager on the program's composition, on
// both dialects, opened from their main-menu commands and driven through their controls: the newest
// month at opening, conditions, month tabs, refusals, the monthly table previewed; users, rules
// changed and re-initialised through the rule dialog, the search box. Screenshots for docs/.
#include "admin/admintestenv.h"
#include "acquisition/yuetongji.h"
#include "admin/loginuser.h"
#include "billing/dmodule.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/reportexport.h"
#include "platform/ui/reportpageview.h"
#include "reports/formtesthelpers.h"
#include "reports/previewtesthelpers.h"
#include "reports/ui/frmaddyuetongji.h"
#include "reports/ui/frmyuejiesuan.h"
#include "reports/ui/frmyuetongjimanage.h"
#include "reports/ui/frmyuetongjirule.h"
#include "reports/ui/pfrmpreview.h"
#include "ui/frmdornmain.h"
#include "ui/programcomposition.h"
#include "ui/vlballoonhint.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;
using reporttest::child;
using reporttest::click;
using reporttest::docsFile;
using reporttest::onPreview;
using reporttest::shownWindows;

namespace {

// Seeds the extensions that the later row counts rest on: 张三 owns 8001 and 8002 in one department,
// Alice Smith owns 8003 in another. Three phones therefore make two users. Every phone gets
// settlement day 21, rent 10 and allowance 25.
void loadFixture(const QString &database)
{
    dmConnect->CreateMissingTables(database);
    const struct {
        const char *phone;
        const char16_t *user;
        const char16_t *dept;
    } phones[] = {{"8001", u"张三", u"财务部"}, {"8002", u"张三", u"财务部"}, {"8003", u"Alice Smith", u"销售部"}};
    for (const auto &p : phones)
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, Ri, YueZuJin, YueBuZhu) "
                                        "values (:p, :u, :d, 21, 10, 25)"),
                         TvlSqlParams().add(QStringLiteral("p"), QString::fromLatin1(p.phone))
                             .add(QStringLiteral("u"), QString::fromUtf16(p.user))
                             .add(QStringLiteral("d"), QString::fromUtf16(p.dept)));
}

// Needs the rows of loadFixture first: user name and department are selected from JiXiangPeiZhi by
// phone number, so a phone missing there would insert nothing and raise no error.
void insertMonths()
{
    // The sums give the totals checked later: March 2024 over the three phones is 41.45 + 0 + 12.5
    // = 53.95, and phone 8001 over its two months is 3 + 41.45 = 44.45.
    const struct {
        const char *phone;
        int year, month;
        double sum;
    } months[] = {{"8001", 2023, 12, 3}, {"8001", 2024, 3, 41.45}, {"8002", 2024, 3, 0}, {"8003", 2024, 3, 12.5}};
    // A month's period runs from the 21st of the month before to its own 21st, so March 2024
    // covers 2024-02-21 to 2024-03-21. Month 1 would step back to December of the previous year.
    // The amount :s fills both sumMoney and YingJiaoHuaFei.
    for (const auto &m : months)
        SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, UserName, Dept, Nian, Yue, Ri, QSSJ, ZZSJ, sumMoney, "
                                        "YueZuJin, YueBuZhu, YingJiaoHuaFei) select PhoneNum, UserName, Dept, :y, :m, 21, :f, :t, "
                                        ":s, 10, 25, :s from JiXiangPeiZhi where PhoneNum = :p"),
                         TvlSqlParams().add(QStringLiteral("p"), QString::fromLatin1(m.phone)).add(QStringLiteral("y"), m.year)
                             .add(QStringLiteral("m"), m.month)
                             .add(QStringLiteral("f"), VlDateTime::fromDate(m.month == 1 ? m.year - 1 : m.year, m.month == 1 ? 12 : m.month - 1, 21))
                             .add(QStringLiteral("t"), VlDateTime::fromDate(m.year, m.month, 21))
                             .add(QStringLiteral("s"), m.sum));
}

// Finds a window by its type among the shown ones, since a menu command returns no pointer to the
// form it opens. The result is null when no such window is shown, which the tests also use to
// check that a form has closed.
template<typename Form>
Form *openedWindow()
{
    for (QWidget *w : shownWindows())
        if (auto *f = qobject_cast<Form *>(w))
            return f;
    return nullptr;
}

// The balloon hint is one shared instance, so its text alone does not tell which control it
// belongs to. The text is returned only if the hint points at the centre of the given control;
// otherwise the marker makes the caller's comparison fail.
QString hintAt(QWidget *control)
{
    const TvlBalloonHint &hint = TvlBalloonHint::instance();
    if (hint.Point() != control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2)))
        return QStringLiteral("<elsewhere>");
    return hint.Description();
}

// Runs body on the next modal dialog of type T, once.
template<typename T>
void onDialog(const std::function<void(T *)> &body)
{
    // Must be armed before the click that opens the dialog, because that click does not return
    // while the dialog is modal. The timer keeps firing inside the dialog's own event loop, and
    // looks again every 20 ms until a T is the active modal widget.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before body runs: body may open a message box or another event loop, and a
        // further tick there would run it a second time.
        timer->stop();
        // Deleted later, not at once, because the running lambda belongs to this timer's
        // connection.
        timer->deleteLater();
        body(d);
    });
    timer->start();
}

// Tells a closed result (-1) from an open one without rows (0). The tests rely on the difference:
// a refused query or a changed condition gives -1, a query that matches nothing gives 0.
int shownRows()
{
    TDataSet *ds = BillingDataSet(QStringLiteral("tbYueJieSuan"));
    return ds->Active() ? ds->RecordCount() : -1;
}

} // namespace

// The program composition is built once and shared by both tests and their dialect rows. Database,
// login, billing module and main window are set up again for each row, and cleanup takes down the
// last three even when a check has failed.
class tst_YueJieSuanForms : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramComposition> m_program;

    // The tables and the administrator must exist before the login, and the billing module is
    // created last, on the filled database and with a user logged in.
    void startProgram(test::TestDatabase &db)
    {
        loadFixture(db.databaseName());
        test::useFastHashes();
        test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
        QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
        CreateBillingModule();
    }

private slots:
    void initTestCase()
    {
        // Qt draws Fusion itself, so the saved screenshots do not depend on the desktop's native
        // style.
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_program = std::make_unique<ProgramComposition>();
    }
    void cleanup()
    {
        // The tests leave their main window undeleted, so it is found here by type. QPointer turns
        // null if a window goes away together with an earlier one, and deleting null does nothing.
        QList<QPointer<QWidget>> mains;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmDornMain *>(w))
                mains << w;
        // The windows go before the billing module, because their forms work on its data sets.
        qDeleteAll(mains);
        DestroyBillingModule();
        LoginUser().Reset();
    }
    void cleanupTestCase() { m_program.reset(); }
    void queryWindow_data() { test::addDialectRows(); }
    void queryWindow();
    void manager_data() { test::addDialectRows(); }
    void manager();
};

void tst_YueJieSuanForms::queryWindow()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    startProgram(db);
    test::RecordingMessageBoxes boxes;
    auto *main = new TfrmDornMain;
    main->resize(1280, 760);
    main->show();

    // An empty table: the current month, no query.
    QVERIFY(main->Dispatcher().run(QStringLiteral("NYueTongJi")));
    auto *empty = openedWindow<TfrmYueJieSuan>();
    QVERIFY(empty);
    QCOMPARE(empty->CSpinEditQueryYear->value(), QDate::currentDate().year());
    QCOMPARE(empty->ComboBoxQueryMonth->currentIndex(), QDate::currentDate().month() - 1);
    QCOMPARE(shownRows(), -1);
    empty->close();
    QTRY_VERIFY(!openedWindow<TfrmYueJieSuan>());
    // Filled in only now, so that one database serves both the opening on an empty table and the
    // opening on existing months.
    insertMonths();

    // From the menu: the newest month, every department.
    QVERIFY(main->Dispatcher().run(QStringLiteral("NYueTongJi")));
    TfrmYueJieSuan *w = openedWindow<TfrmYueJieSuan>();
    QVERIFY(w);
    QVERIFY(main->MdiArea()->subWindowList().size() >= 1);
    QCOMPARE(w->CSpinEditQueryYear->value(), 2024);
    QCOMPARE(w->ComboBoxQueryMonth->currentText(), QStringLiteral("3"));
    // Tabs count from zero, so index 2 is March.
    QCOMPARE(w->TabControlMonth->currentIndex(), 2);
    QCOMPARE(w->tbnTitle->text(), QStringLiteral("2024年3月"));
    QCOMPARE(w->ComboBoxField->currentText(), QStringLiteral("部门名称"));
    // The three March rows; the December 2023 row of 8001 stays out.
    QCOMPARE(shownRows(), 3);
    QCOMPARE(w->Grid()->FooterText(w->Grid()->ColumnIndexOfField(QStringLiteral("PhoneNum"))), QStringLiteral("3"));
    QCOMPARE(w->Grid()->Header()->TitleOf(w->Grid()->ColumnIndexOfField(QStringLiteral("Ri"))), QStringLiteral("结算日"));
    QCOMPARE(w->Option().Description, QStringLiteral("部门名称包含所有部门   查询月份:2024年3月    结算日:21\r\n\r\n"
                                                    "起止时间: 从 2024-02-21 00:00:00 至 2024-03-21 00:00:00"));
    QVERIFY(w->grab().save(docsFile(QStringLiteral("frmyuejiesuan.png"))));

    // The monthly table of the result previews and exports.
    QTemporaryDir dir;
    bool previewed = false;
    // Armed before the click, as the preview appears during it. The flag and the PDF file are
    // checked afterwards, since a callback that never ran would otherwise pass unnoticed.
    onPreview([&](Tpfrmpreview *p) {
        previewed = true;
        QCOMPARE(p->report()->title, QStringLiteral("月统计表"));
        const QString text = QString::fromUtf8(reportToText(*p->report()));
        QVERIFY(text.contains(QStringLiteral("话费月统计表")));
        QVERIFY(text.contains(QStringLiteral("￥53.95")));
        QString error;
        QVERIFY(exportReport(*p->report(), ReportExportFormat::Pdf, dir.filePath(QStringLiteral("m.pdf")), &error));
        if (auto *view = p->findChild<ReportPageView *>())
            QVERIFY(view->widget()->grab().save(docsFile(QStringLiteral("yuetongji-preview.png"))));
    });
    click(w, "tbnYueTongJiBiao");
    QVERIFY(previewed);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("m.pdf"))));

    // One department; a typed value with a quote finds nothing, and the reports then do nothing.
    w->ComboBoxCompare->setCurrentIndex(1);
    QCOMPARE(shownRows(), -1);  // a changed condition closes the result
    // Only 8003 belongs to 销售部, hence one row.
    w->ComboBoxValue->setCurrentIndex(w->ComboBoxValue->findText(QStringLiteral("销售部")));
    click(w, "tbnQuery");
    QCOMPARE(shownRows(), 1);
    w->ComboBoxValue->setEditText(QStringLiteral("销'售"));
    click(w, "tbnQuery");
    // Zero and not -1: the quote reached the query as part of the value, and the query ran without
    // matching a department.
    QCOMPARE(shownRows(), 0);
    click(w, "tbnYueTongJiBiao");
    QCOMPARE(boxes.count(), 0);

    // The "all" entry with 不等于 is refused; an empty value is hinted.
    w->ComboBoxValue->setCurrentIndex(0);
    w->ComboBoxCompare->setCurrentIndex(2);
    click(w, "tbnQuery");
    QCOMPARE(boxes.last().text, QStringLiteral("\"部门名称 不等于 所有部门\"的含义是不需要查询。"));
    QCOMPARE(shownRows(), -1);
    w->ComboBoxValue->setEditText(QString());
    click(w, "tbnQuery");
    QCOMPARE(hintAt(w->ComboBoxValue), QStringLiteral("请选择比较值。"));

    // A month tab queries at once; a month without rows says so.
    w->ComboBoxCompare->setCurrentIndex(0);
    w->ComboBoxValue->setCurrentIndex(0);
    w->CSpinEditQueryYear->setValue(2023);
    // Index 11 is December. No click on the query button follows, so the single row of 8001 shows
    // that the tab change itself ran the query and moved the month box along.
    w->TabControlMonth->setCurrentIndex(11);
    QCOMPARE(w->ComboBoxQueryMonth->currentText(), QStringLiteral("12"));
    QCOMPARE(shownRows(), 1);
    w->TabControlMonth->setCurrentIndex(0);
    QCOMPARE(boxes.last().text, QStringLiteral("2023年1月的统计记录不存在，您可以点击按钮 '+月统计'增加该月的统计记录。"));
    QCOMPARE(shownRows(), -1);
    w->close();
}

void tst_YueJieSuanForms::manager()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    startProgram(db);
    insertMonths();
    test::RecordingMessageBoxes boxes;
    auto *main = new TfrmDornMain;
    main->resize(1280, 760);
    main->show();
    QVERIFY(main->Dispatcher().run(QStringLiteral("NYueTongJiManage")));
    TfrmYueTongJiManage *w = frmYueTongJiManage;
    QVERIFY(w && w->isVisible());
    QVERIFY(main->Dispatcher().run(QStringLiteral("NYueTongJiManage")));
    QCOMPARE(frmYueTongJiManage, w);  // one window
    QCOMPARE(w->PageControl1->count(), 2);
    QVERIFY(!w->PageControl1->isTabVisible(1));

    // The first user's extensions and the first extension's months.
    QCOMPARE(w->ListViewPhoneUser->topLevelItemCount(), 2);
    QCOMPARE(w->ListViewPhoneUser->topLevelItem(0)->text(0), QStringLiteral("Alice Smith"));
    QCOMPARE(w->tbnPhoneListTitle->text(), QStringLiteral("用户名称：Alice Smith"));
    // An item view receives its mouse events on the viewport, and visualItemRect is in viewport
    // coordinates.
    QTest::mouseClick(w->ListViewPhoneUser->viewport(), Qt::LeftButton, {},
                      w->ListViewPhoneUser->visualItemRect(w->ListViewPhoneUser->topLevelItem(1)).center());
    QCOMPARE(w->adoJxUser->RecordCount(), 2);
    // The rule grid's columns carry the captions of the monthly rule, not the field names.
    for (const auto &[field, title] : {std::pair{"PhoneNum", u"电话号码"}, std::pair{"YueZuJin", u"月租金"},
                                       std::pair{"BLeftBuZhuToZero", u"剩余补助归零"}})
        QCOMPARE(w->DBGridEhRule->Header()->TitleOf(w->DBGridEhRule->ColumnIndexOfField(QLatin1String(field))),
                 QString::fromUtf16(title));
    QCOMPARE(w->tbnTitle->text(), QStringLiteral("电话号码：8001 的月统计记录"));
    QCOMPARE(w->adoYueTongJi->RecordCount(), 2);
    QCOMPARE(w->DBGridEhYueTongJiJiLu->FooterText(w->DBGridEhYueTongJiJiLu->ColumnIndexOfField(QStringLiteral("sumMoney"))),
             QStringLiteral("￥44.45"));
    // Moving the cursor of the extension list is enough to reload the months and the title: 8002
    // has only March 2024.
    w->adoJxUser->Next();
    QCOMPARE(w->tbnTitle->text(), QStringLiteral("电话号码：8002 的月统计记录"));
    QCOMPARE(w->adoYueTongJi->RecordCount(), 1);
    w->adoJxUser->First();

    // The search box selects the first user containing the text, in any case.
    QTest::keyClicks(w->EditFindUser, QStringLiteral("SMI"));
    QCOMPARE(w->ListViewPhoneUser->currentItem()->text(0), QStringLiteral("Alice Smith"));
    // The search moves the selection in the tree but leaves 张三's extensions loaded. The rule
    // change below therefore applies to 张三, whose two phones give the count of 2, and not to the
    // highlighted Alice Smith with one.
    QCOMPARE(w->tbnTitle->text(), QStringLiteral("电话号码：8001 的月统计记录"));
    w->resize(1200, 700);
    QVERIFY(w->grab().save(docsFile(QStringLiteral("frmyuetongjimanage.png"))));

    // A rule changed for the user's phones; re-initialised for all users, which drops every month.
    onDialog<TfrmYueTongJiRule>([&boxes](TfrmYueTongJiRule *d) {
        d->ComboBoxRuleRange()->setCurrentIndex(1);
        d->EditYueZuJin()->setText(QStringLiteral("30"));
        boxes.queueAnswer(MessageBoxes::Ok);
        QTest::mouseClick(d->btnOk(), Qt::LeftButton);
    });
    QTest::mouseClick(w->btnEdit, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("确认修改该用户所有电话的月统计规则吗？"));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where YueZuJin = 30")), 2);
    QCOMPARE(w->adoJxUser->FieldByName(QStringLiteral("YueZuJin"))->AsFloat(), 30.0);
    // Changing a rule keeps the stored months: 8001 still has both.
    QCOMPARE(w->adoYueTongJi->RecordCount(), 2);
    onDialog<TfrmYueTongJiRule>([&boxes](TfrmYueTongJiRule *d) {
        d->ComboBoxRuleRange()->setCurrentIndex(2);
        boxes.queueAnswer(MessageBoxes::Ok);
        QTest::mouseClick(d->btnOk(), Qt::LeftButton);
    });
    QTest::mouseClick(w->btnInitDateTime, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("月统计初始化将删除所有用户的月统计记录，确认继续吗？"));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YueJieSuan")), 0);
    QCOMPARE(w->adoYueTongJi->RecordCount(), 0);

    // "月统计" without a month row proposes the current month; afterwards its new row is the current one.
    auto *runner = new TYueTongJiThread;
    runner->start();
    const QDate today = QDate::currentDate();
    onDialog<TfrmAddYueTongJi>([&boxes, today](TfrmAddYueTongJi *d) {
        QCOMPARE(d->CSpinEditAddNian()->value(), today.year());
        QCOMPARE(d->ComboBoxAddYue()->currentIndex(), today.month() - 1);
        boxes.queueAnswer(MessageBoxes::Yes);
        QTest::mouseClick(d->btnBeginTongJi(), Qt::LeftButton);
        // Ends the modal dialog, so that the click on tbnAddTongJi returns and the test can go on
        // to stop the worker.
        d->reject();
    });
    click(w, "tbnAddTongJi");
    runner->Stop();
    // The waiting macro keeps processing events, so messages from the worker still arrive here.
    // Deletion has to wait for the end, because destroying a running thread object aborts the
    // program.
    QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 20000);
    delete runner;
    QCOMPARE(boxes.last().text, QStringLiteral("'%1 年 %2 月'的统计记录生成完毕.").arg(today.year()).arg(today.month()));
    // The re-initialisation emptied the table, so the one row of the current extension is the
    // month just calculated.
    QCOMPARE(w->adoYueTongJi->RecordCount(), 1);
    QCOMPARE(w->adoYueTongJi->FieldByName(QStringLiteral("Yue"))->AsInteger(), today.month());

    // "查询" opens the monthly statistics query.
    click(w, "tbnChaXun");
    QVERIFY(openedWindow<TfrmYueJieSuan>());
    openedWindow<TfrmYueJieSuan>()->close();
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    // The form disappears some time after the click, and the global pointer must then be null
    // again.
    QTRY_VERIFY(!frmYueTongJiManage);
}

QTEST_MAIN(tst_YueJieSuanForms)
#include "tst_yuejiesuanforms.moc"
