// The query form, the charge statistics window, the record manager and the free-direction editor
// driven offscreen through their controls on both dialects over a day of calls of every kind;
// reports previewed from the windows' buttons; screenshots under docs/ for a person to look at.
#include "admin/admintestenv.h"
#include "admin/ui/frmlogin.h"
#include "admin/ui/operatorservices.h"
#include "app/adminservices.h"
#include "app/shellservices.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/sqldialect.h"
#include "db/ui/grideh.h"
#include "platform/reportexport.h"
#include "platform/ui/reportpageview.h"
#include "reports/callfixture.h"
#include "reports/formtesthelpers.h"
#include "reports/previewtesthelpers.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "reports/ui/frmhuadanguanli.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/pfrmpreview.h"
#include "ui/dornshell.h"
#include "ui/vlballoonhint.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QInputDialog>
#include <QTextEdit>
#include <QLabel>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;
using reporttest::child;
using reporttest::click;
using reporttest::setDay;
using reporttest::docsFile;
using reporttest::onPreview;

namespace {

// The text of the balloon hint last shown, when it points at the control's centre.
QString hintAt(QWidget *control)
{
    // The hint object is shared by the whole program, so the position is compared before the text
    // is returned. A hint at another control gives a marker that equals no expected text, and the
    // failed comparison then shows that the place was wrong.
    const TvlBalloonHint &hint = TvlBalloonHint::instance();
    if (hint.Point() != control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2)))
        return QStringLiteral("<elsewhere>");
    return hint.Description();
}

// Answers the next login dialog with the operator and password.
void answerLogin(const QString &name, const QString &password)
{
    // Call this before the action that opens the dialog: a modal dialog keeps the caller waiting,
    // and only a timer running in the dialog's own event loop can fill it in. The timer is on the
    // heap because it must outlive this function.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // The captures are copies, since the arguments are gone when the timer first fires.
    QObject::connect(timer, &QTimer::timeout, [timer, name, password] {
        auto *d = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!d || !d->okButton()->isEnabled())   // none yet, or one still checking a password
            return;
        // Stopped before the button is clicked. The click may run an event loop of its own, and a
        // timer still going would then answer a second time.
        timer->stop();
        timer->deleteLater();
        d->operatorBox()->setEditText(name);
        d->passwordBox()->setText(password);
        d->okButton()->click();
    });
    timer->start();
}

// The operators of the fixture: an administrator and an operator without rights.
void addOperators()
{
    test::useFastHashes();
    test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
    test::insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
    // Nobody is logged in after this, so an action that needs a right has to ask for a login
    // first.
    LoginUser().Reset();
}

void selectValue(QWidget *w, const QString &text)
{
    auto *v = child<QComboBox>(w, "ComboBoxValue");
    // findText gives -1 for a text that is not in the list, such as "abc" as an amount of money.
    // That text is typed into the box, while a listed one is chosen by its index.
    const int i = v->findText(text);
    if (i >= 0)
        v->setCurrentIndex(i);
    else
        v->setEditText(text);
}

} // namespace

// The tests share the shell, the operator services and the report context, but each row opens its
// own database and window. What one row leaves in the login is cleared by cleanup.
class tst_QueryForms : public QObject {
    Q_OBJECT
private:
    ShellInstallation m_shell;
    // Installed by address in initTestCase and taken out again in cleanupTestCase, so no pointer
    // to it stays installed when the test object is destroyed.
    OperatorServices m_operators;

private slots:
    void initTestCase()
    {
        installAdminServices(&m_operators);
        ReportContext c;
        // Fixed texts for footer and operator keep the reports the same on every run. Only run
        // option 0 counts as set.
        c.footerText = [] { return QStringLiteral("示例酒店   电话:010-12345678    地址:北京市海淀区"); };
        c.reportOperator = [] { return QStringLiteral("张管理"); };
        c.hasRunOpt = [](int opt) { return opt == 0; };
        installReportContext(c);
    }
    // Qt Test calls this after every data row, so an operator logged in under one dialect is not
    // still logged in under the next.
    void cleanup() { LoginUser().Reset(); }
    void cleanupTestCase()
    {
        installAdminServices(nullptr);
        installReportContext({});
    }
    void queryForm_data() { test::addDialectRows(); }
    void queryForm();
    void chargeStatistics_data() { test::addDialectRows(); }
    void chargeStatistics();
    void recordManager_data() { test::addDialectRows(); }
    void recordManager();
    // Has no _data function, so it runs once, on the sqlite database it names itself.
    void recordManagerResultsFileGone();
    void groupQuery_data() { test::addDialectRows(); }
    void groupQuery();
    void freeDirectionEditor_data() { test::addDialectRows(); }
    void freeDirectionEditor();
};

void tst_QueryForms::queryForm()
{
    // Walks one window through refused conditions, a query, the context menu, a second query by
    // department and a report of its result. The steps build on each other: the controls keep what
    // an earlier step has set.
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    TfrmChaXunHuaDan w;
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(child<QComboBox>(&w, "ComboBoxField")->currentText(), QStringLiteral("主叫号码"));

    // No value: a hint; a report without a result: the refusal.
    child<QComboBox>(&w, "ComboBoxValue")->setCurrentIndex(-1);
    child<QComboBox>(&w, "ComboBoxValue")->setEditText(QString());
    click(&w, "tbnQuery");
    QCOMPARE(hintAt(child<QComboBox>(&w, "ComboBoxValue")), QStringLiteral("请选择比较值."));
    click(&w, "tbnHuaDanList");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先查询记录.")});

    // "all" with 不等于 is refused; money that is not a number is refused at its box.
    selectValue(&w, QStringLiteral("全部电话"));
    // The messages and descriptions expected in this test show the order of the list: index 0 is
    // 包含 and index 2 is 不等于.
    child<QComboBox>(&w, "ComboBoxCompare")->setCurrentIndex(2);
    setDay(&w);
    click(&w, "tbnQuery");
    QCOMPARE(boxes.last().text, QStringLiteral("\"主叫号码 不等于 全部电话\"的含义是不需要查询！"));
    // A refused condition must not leave an open result behind.
    QVERIFY(!w.Result()->Active());

    child<QComboBox>(&w, "ComboBoxCompare")->setCurrentIndex(0);
    click(&w, "tbnQuery");
    QVERIFY(w.Result()->Active());
    QCOMPARE(w.Result()->RecordCount(), 8);
    // The footer of the number column counts the rows, so it has to agree with the record count.
    QCOMPARE(w.Grid()->FooterText(w.Grid()->ColumnIndexOfField(QStringLiteral("PhoneNum"))), QStringLiteral("8"));
    QVERIFY(w.Option().Description.startsWith(QStringLiteral("主叫号码包含全部电话\r\n\r\n查询话单：国际长途√")));
    QVERIFY(w.grab().save(docsFile(QStringLiteral("query-form.png"))));

    // The grid's context menu repeats the tool bar.
    QStringList menuTexts;
    // Started before the event is sent, because an open menu can hold up sendEvent until it
    // closes. The timer collects the texts and closes the menu. If no menu is up, the list stays
    // empty and the size check fails.
    QTimer::singleShot(50, [&] {
        if (auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : m->actions())
                menuTexts << a->text();
            m->close();
        }
    });
    // A scroll area gets its mouse and context menu events through its viewport, so the event goes
    // there. It carries the same point in local and in global coordinates.
    QWidget *viewport = w.Grid()->View()->viewport();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &menuEvent);
    // QMenu lists separators among its actions, so any separators are part of the twelve.
    QCOMPARE(menuTexts.size(), 12);
    QCOMPARE(menuTexts.first(), QStringLiteral("查询"));

    // A changed condition closes the result; the department field gives its values.
    child<QComboBox>(&w, "ComboBoxField")->setCurrentIndex(child<QComboBox>(&w, "ComboBoxField")->findText(QStringLiteral("部门名称")));
    QVERIFY(!w.Result()->Active());
    QVERIFY(!child<QToolButton>(&w, "tbnAccHuaDan")->isEnabled());
    selectValue(&w, QStringLiteral("销售部"));
    child<QComboBox>(&w, "ComboBoxCompare")->setCurrentIndex(1);
    click(&w, "tbnQuery");
    QCOMPARE(w.Result()->RecordCount(), 3);

    // The master-detail report of the result previews grouped by department; it exports to PDF.
    QTemporaryDir dir;
    // Set by the callback and checked after the click. Without it a preview that never opened
    // would pass unnoticed, because the checks inside the callback would not run.
    bool previewed = false;
    onPreview([&](Tpfrmpreview *p) {
        previewed = true;
        QCOMPARE(p->report()->title, QStringLiteral("话单明细表"));
        QString error;
        // A failed QVERIFY or QCOMPARE in here leaves only the lambda. Qt Test still records the
        // failure, but the test function itself goes on.
        QVERIFY(exportReport(*p->report(), ReportExportFormat::Pdf, dir.filePath(QStringLiteral("d.pdf")), &error));
        const QString text = QString::fromUtf8(reportToText(*p->report()));
        QVERIFY(text.contains(QStringLiteral("部门'话单明细表'")));
        QVERIFY(text.contains(QStringLiteral("￥4.90")));
    });
    // The callback must be in place before this click, which opens the preview.
    click(&w, "tbnDeptDetail");
    QVERIFY(previewed);
    // The click has left the department as master field in the window's option, which is what
    // groups the report.
    QCOMPARE(w.Option().MasterField, QStringLiteral("Dept"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("d.pdf"))));

    // Money that is not a number never reaches a statement.
    child<QComboBox>(&w, "ComboBoxField")->setCurrentIndex(child<QComboBox>(&w, "ComboBoxField")->findText(QStringLiteral("话费")));
    // "abc" is not in the value list, so it reaches the box as typed text.
    selectValue(&w, QStringLiteral("abc"));
    click(&w, "tbnQuery");
    QCOMPARE(hintAt(child<QComboBox>(&w, "ComboBoxValue")), QStringLiteral("话费的比较值必须是数字."));
}

void tst_QueryForms::chargeStatistics()
{
    // Runs the statistics over one day, first for all departments, then with a duration filter,
    // and previews the filtered result.
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    TfrmHuaFeiTongJi w;
    w.resize(1200, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(child<QComboBox>(&w, "ComboBoxField")->currentText(), QStringLiteral("部门名称"));
    QCOMPARE(child<QComboBox>(&w, "ComboBoxValue")->currentText(), QStringLiteral("所有部门"));
    setDay(&w);
    click(&w, "tbnQuery");
    // The result lies in a data set reached through a function, not through the window. The group
    // statistics in groupQuery read the same one.
    TDataSet *ds = HdTongJiDataSet();
    QVERIFY(ds->Active());
    QCOMPARE(ds->RecordCount(), 3);
    // The footer adds up the column over the three result rows.
    QCOMPARE(w.Grid()->FooterText(w.Grid()->ColumnIndexOfField(QStringLiteral("ptCS"))), QStringLiteral("4"));
    QCOMPARE(w.Option().Description,
             QStringLiteral("部门名称包含所有部门      \r\n\r\n起止时间: 从 2024-03-15 至 2024-03-15 23:59:59"));

    // The duration filter (ticked by choosing the time) narrows the totals.
    child<QTimeEdit>(&w, "DateTimePickerDur")->setTime(QTime(0, 3, 0));
    // Setting the time is enough to close the old result, so figures from before the filter cannot
    // be taken for filtered ones.
    QVERIFY(!ds->Active());
    click(&w, "tbnQuery");
    ds->First();
    // Both fields are read from the current record, hence the First() above. With the filter at
    // three minutes, the first row is 8001 with a total of 30.
    QCOMPARE(ds->FieldByName(QStringLiteral("PhoneNum"))->AsString(), QStringLiteral("8001"));
    QCOMPARE(ds->FieldByName(QStringLiteral("sumMoney"))->AsFloat(), 30.0);

    bool previewed = false;
    onPreview([&](Tpfrmpreview *p) {
        previewed = true;
        QCOMPARE(p->report()->title, QStringLiteral("话单统计列表"));
        auto *view = p->findChild<ReportPageView *>();
        QVERIFY(view);
        p->setPage(1);
        QVERIFY(view->widget()->grab().save(docsFile(QStringLiteral("statistics-preview.png"))));
    });
    click(&w, "tbnHuaDanSumList");
    QVERIFY(previewed);
    // Neither the queries nor the report may have shown a message box.
    QVERIFY(boxes.texts().isEmpty());
}

void tst_QueryForms::recordManager()
{
    // The record count is followed through the whole test: 13 at first, still 13 after a cancelled
    // and a refused deletion, 11 after two rows are deleted, and 11 less the rows of 8002 at the
    // end.
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    // The operators go into the database opened above, so this has to follow the opening.
    addOperators();
    TfrmHuaDanGuanLi w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(child<QComboBox>(&w, "ComboBoxValue")->currentText(), QStringLiteral("所有电话"));
    // Both ends of the range are set, so the list holds the day of the fixture whatever today's
    // date is.
    child<QDateTimeEdit>(&w, "DateTimeQSSJ")->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    child<QDateTimeEdit>(&w, "DateTimeZZSJ")->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59)));
    click(&w, "tbnQuery");
    QCOMPARE(w.List()->RecordCount(), 13);
    QCOMPARE(child<QLabel>(&w, "lblCount")->text(), QStringLiteral("13"));

    // Nothing selected; then two rows: cancelled, refused without the right, deleted with it.
    click(&w, "tbnDelete");
    QCOMPARE(boxes.last().text, QStringLiteral("请选择要删除的话单，Ctrl+鼠标左键可选多项."));
    // The two rows are selected once for all three attempts. A cancelled or refused deletion must
    // therefore keep the selection, or the last attempt would have nothing to delete.
    w.Grid()->SelectBookmark(w.List()->BookmarkOfRow(0));
    w.Grid()->SelectBookmark(w.List()->BookmarkOfRow(1));
    // No login is prepared here: Cancel has to end the deletion before the login dialog comes up.
    boxes.queueAnswer(MessageBoxes::Cancel);
    click(&w, "tbnDelete");
    QCOMPARE(boxes.last().text, QStringLiteral("请谨慎考虑，是否要删除所选择的话单？"));
    QCOMPARE(boxes.last().caption, QStringLiteral("警告"));
    QCOMPARE(w.List()->RecordCount(), 13);
    // The confirmation comes first and the login second. Both answers are prepared before the
    // click, which returns only when the two dialogs are done.
    boxes.queueAnswer(MessageBoxes::Ok);
    answerLogin(QStringLiteral("li"), QStringLiteral("pw"));
    click(&w, "tbnDelete");
    QCOMPARE(boxes.last().text, QStringLiteral("对不起，li 没有 \"话单管理\" 的操作权限。"));
    QCOMPARE(w.List()->RecordCount(), 13);
    boxes.queueAnswer(MessageBoxes::Ok);
    answerLogin(QStringLiteral("boss"), QStringLiteral("pw"));
    click(&w, "tbnDelete");
    QCOMPARE(w.List()->RecordCount(), 11);

    // One number, every row selected: deleted by range and condition in every table.
    selectValue(&w, QStringLiteral("8002"));
    click(&w, "tbnQuery");
    // Counted here instead of written as a number, so the last check follows the fixture. It must
    // be above 0, or the deletion below would prove nothing.
    const int rows8002 = w.List()->RecordCount();
    QVERIFY(rows8002 > 0);
    click(&w, "tbnSelectAll");
    boxes.queueAnswer(MessageBoxes::Ok);
    answerLogin(QStringLiteral("boss"), QStringLiteral("pw"));
    click(&w, "tbnDelete");
    QCOMPARE(w.List()->RecordCount(), 0);
    selectValue(&w, QStringLiteral("所有电话"));
    click(&w, "tbnQuery");
    // Listing all numbers again shows that the rows of 8002 are gone and that no other row went
    // with them.
    QCOMPARE(w.List()->RecordCount(), 11 - rows8002);
}

// 话单管理 over a list whose rows are read page by page: the results file goes under the open list,
// rows far down are read: one box names the file; the closed list counts nothing and its columns
// keep their titles. The next 查询 lists every row, also after another database was moved over
// the file (its -wal and -shm left).
void tst_QueryForms::recordManagerResultsFileGone()
{
    // Takes the results file away twice: first by deleting it under an open list, which must close
    // with a single message, then by moving another database over it, after which a new query must
    // work without a message.
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    const QString results = db::resultsFilePath(db.databaseName());
    TfrmHuaDanGuanLi w;
    w.resize(1200, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Small pages, together with the low window, leave the rows at the end of the 13 unread when
    // the file disappears. With the whole list already read, the missing file would not be
    // noticed.
    w.List()->SetPageSize(2, 2);
    child<QDateTimeEdit>(&w, "DateTimeQSSJ")->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    child<QDateTimeEdit>(&w, "DateTimeZZSJ")->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59)));
    click(&w, "tbnQuery");
    QCOMPARE(w.List()->RecordCount(), 13);
    QCOMPARE(child<QLabel>(&w, "lblCount")->text(), QStringLiteral("13"));
    const int phone = w.Grid()->ColumnIndexOfField(QStringLiteral("PhoneNum"));
    QVERIFY(phone >= 0);
    // Kept while the list is open, to compare with after it has closed. The check below makes sure
    // that it differs from the field name, so a header falling back to field names would be
    // caught.
    const QString title = w.Grid()->Header()->TitleOf(phone);
    QVERIFY(title != QLatin1String("PhoneNum"));

    QVERIFY(QFile::remove(results));
    QTest::qWait(1100);  // the file is looked at at most once a second
    // Ctrl+End moves to the last row, and grabbing the window forces it to be painted, which makes
    // the grid ask for rows not yet read.
    QTest::keyClick(w.Grid()->View(), Qt::Key_End, Qt::ControlModifier);
    (void)w.grab();
    QTRY_VERIFY(!w.List()->Active());
    // Leaves time for a second message to appear. Each failed read could bring its own box, and
    // only one is allowed.
    QTest::qWait(100);
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QDir::toNativeSeparators(results)), qPrintable(boxes.last().text));
    QVERIFY2(child<QLabel>(&w, "lblCount")->text().isEmpty(), qPrintable(child<QLabel>(&w, "lblCount")->text()));
    QCOMPARE(w.Grid()->Header()->TitleOf(phone), title);

    // The same window recovers by a plain new query; it is not reopened.
    click(&w, "tbnQuery");
    QCOMPARE(w.List()->RecordCount(), 13);
    QCOMPARE(child<QLabel>(&w, "lblCount")->text(), QStringLiteral("13"));

    // The next step is meant to leave the old -wal file beside a foreign database, so that file
    // has to exist beforehand.
    QVERIFY(QFile::exists(results + QStringLiteral("-wal")));
    QVERIFY(test::moveDatabaseOver(results));
    QTest::qWait(1100);
    click(&w, "tbnQuery");
    QCOMPARE(w.List()->RecordCount(), 13);
    // Reads the far rows once more. The list must stay open, and the box count must still be the 1
    // from the deleted file.
    QTest::keyClick(w.Grid()->View(), Qt::Key_End, Qt::ControlModifier);
    (void)w.grab();
    QTest::qWait(100);
    QVERIFY(w.List()->Active());
    QCOMPARE(boxes.count(), 1);
}

void tst_QueryForms::groupQuery()
{
    // Goes through the life of a group: created, filled with members, evaluated in two views,
    // refilled with every extension and deleted.
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    TfrmFenZuChaXun w;
    w.resize(1100, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // No group yet; then a group named through the input box.
    click(&w, "sbtnAddToGroupUser");
    QCOMPARE(boxes.last().text, QStringLiteral("请先增加分组!"));
    // Queued before the click because the input box is modal: the timer fires in its event loop,
    // enters the name and accepts.
    QTimer::singleShot(0, [] {
        auto *in = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(in);
        in->setTextValue(QStringLiteral("财务组"));
        in->accept();
    });
    click(&w, "sbtnAddFenZu");
    QCOMPARE(w.Groups()->RecordCount(), 1);
    QCOMPARE(child<QLabel>(&w, "DBTextGroupName")->text(), QStringLiteral("财务组"));

    // Members: the indexed extension, a duplicate refused, the unregistered number kept.
    QTest::keyClicks(child<QLineEdit>(&w, "Edit1"), QStringLiteral("8003"));
    click(&w, "sbtnAddToGroupUser");
    // The second click offers the same number again and must be refused.
    click(&w, "sbtnAddToGroupUser");
    QCOMPARE(boxes.last().text, QStringLiteral("分组用户中已有该用户"));
    // Written straight into the table, since this number stands for one that is no longer
    // registered. The form shows it after the next member is added: 8003, 9999 and 8001 make
    // three.
    SqlFunc->ExecSql(QStringLiteral("insert into groupuser (groupname, PhoneNum, UserName) values ('财务组', '9999', '旧用户')"));
    child<QLineEdit>(&w, "Edit1")->clear();
    QTest::keyClicks(child<QLineEdit>(&w, "Edit1"), QStringLiteral("8001"));
    click(&w, "sbtnAddToGroupUser");
    QCOMPARE(w.Members()->RecordCount(), 3);

    for (const char *p : {"DateFrom", "DateTo"})
        child<QDateTimeEdit>(&w, p)->setDate(QDate(2024, 3, 15));
    QTest::mouseClick(child<QPushButton>(&w, "BtnChaXun"), Qt::LeftButton);
    // View() gives the view opened last, so this pointer is kept to compare the first view with
    // the second one.
    TfrmFenZuTongJi *view = w.View();
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("自定义分组名:财务组"));
    QVERIFY(view->Memo()->toPlainText().startsWith(QStringLiteral("查询条件:")));
    QCOMPARE(HdTongJiDataSet()->RecordCount(), 3);
    // Thousands separators are removed before the search, so the check does not depend on how the
    // footer groups its digits.
    QCOMPARE(view->Grid()->FooterText(view->Grid()->ColumnIndexOfField(QStringLiteral("sumMoney"))).remove(u',').contains(QStringLiteral("33.8")), true);
    bool previewed = false;
    onPreview([&](Tpfrmpreview *p) {
        previewed = true;
        // The name exists only in the member row inserted above, so the report must have taken it
        // from the group.
        QVERIFY(QString::fromUtf8(reportToText(*p->report())).contains(QStringLiteral("旧用户")));
    });
    click(view, "ToolButton6");
    QVERIFY(previewed);
    // A second run opens a second view; both show the shared, latest result.
    QTest::mouseClick(child<QPushButton>(&w, "BtnChaXun"), Qt::LeftButton);
    QCOMPARE(w.findChildren<TfrmFenZuTongJi *>().size(), 2);
    QCOMPARE(view->Grid()->DataSet(), w.View()->Grid()->DataSet());

    // "<<" replaces the members by every extension once.
    boxes.queueAnswer(MessageBoxes::Ok);
    click(&w, "sbtnAddAllUser");
    // 25 in all, not 25 added to the three members from before, so the unregistered number is gone
    // too.
    QCOMPARE(w.Members()->RecordCount(), 25);
    boxes.queueAnswer(MessageBoxes::Ok);
    click(&w, "sbtnDelFenZu");
    QCOMPARE(w.Groups()->RecordCount(), 0);
    // Deleting the group has to remove its members as well. The table is asked directly, because
    // the form has no group left to show them under.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from groupuser")), 0);
}

void tst_QueryForms::freeDirectionEditor()
{
    // Tries the editor without a login, then adds a record and deletes it as administrator,
    // reopening the dialog in between.
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    reporttest::loadCallFixture(db.databaseName());
    test::RecordingMessageBoxes boxes;
    addOperators();
    // Nobody logged in: refused; the administrator may.
    QVERIFY(!ShowFreeJuXiangDialog(nullptr, QPoint(10, 10)));
    QCOMPARE(boxes.last().text, QStringLiteral("系统已被锁定,请更换操作员。"));
    answerLogin(QStringLiteral("boss"), QStringLiteral("pw"));
    // Logs in through the services installed for all tests. The login lasts until cleanup, so both
    // openings below need no further answer.
    QVERIFY(m_operators.ShowLoginDialog());
    // The dialog blocks the call that shows it, so its controls are worked from a timer queued
    // beforehand. CurrentFreeJuXiangDialog gives access to the open dialog.
    QTimer::singleShot(0, [&] {
        Tfrmmianfeijuxiang *e = CurrentFreeJuXiangDialog();
        QVERIFY(e);
        QTest::mouseClick(child<QPushButton>(e, "btnAdd"), Qt::LeftButton);
        // The new record is not saved by a step of its own. The count of 1 after the dialog closes
        // shows that leaving by the exit button stores it.
        e->tbmianfeijuxiang()->FieldByName(QStringLiteral("Juxiang"))->SetText(QStringLiteral(" 800 "));
        QTest::mouseClick(child<QPushButton>(e, "btnExit"), Qt::LeftButton);
    });
    QVERIFY(ShowFreeJuXiangDialog(nullptr, QPoint(10, 10)));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from MianFeiJuXiang")), 1);
    QTimer::singleShot(0, [&] {
        Tfrmmianfeijuxiang *e = CurrentFreeJuXiangDialog();
        // The answer must be queued before the click on the delete button, which asks for
        // confirmation.
        boxes.queueAnswer(MessageBoxes::Yes);
        QTest::mouseClick(child<QPushButton>(e, "btnDelete"), Qt::LeftButton);
        e->close();
    });
    QVERIFY(ShowFreeJuXiangDialog(nullptr, QPoint(10, 10)));
    QCOMPARE(boxes.last().text, QStringLiteral("确认删除该记录吗?"));
    // Counted in the table itself, so the deletion has reached the database and not only the
    // dialog's data set.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from MianFeiJuXiang")), 0);
}

QTEST_MAIN(tst_QueryForms)
#include "tst_queryforms.moc"
