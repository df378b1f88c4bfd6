// The department picker and the customer-organisation form, driven through their controls on both
// dialects; a screenshot of the picker with rows for a person to look at.
#include "billing/dmodulesets.h"
#include "billing/ui/frmselectdept.h"
#include "billing/ui/frmsoftclient.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace wdorn;

namespace {

// Empties the table before inserting, so each caller starts from exactly the names it lists, in
// that order. An empty list just leaves the table empty. The table has to exist already, so
// CreateMissingTables runs before this in each test.
void addDepartments(const QStringList &names)
{
    SqlFunc->ExecSql(QStringLiteral("delete from BuMenSheZhi"));
    for (const QString &n : names)
        SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values (:n)"),
                         TvlSqlParams().add(QStringLiteral("n"), n));
}

// Counts with SQL instead of asking the grid's data set, so a row that is still pending in insert
// state is not included.
int deptCount()
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BuMenSheZhi"));
}

// A fresh department data set per test (the connection changes between tests).
struct FreshDept {
    // Held by value and registered by pointer for as long as this object lives. Tests declare it
    // after the database is open and before the form. Destruction then runs backwards: the form
    // goes first, then the registration is cleared, then the data set goes.
    TDeptDataSet dept;
    FreshDept() { SetDeptDataSet(&dept); }
    ~FreshDept() { SetDeptDataSet(nullptr); }
};

} // namespace

class tst_FrmSelectDept : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSqlDatabasePrivate::database"))); }
    void opensOnNamedDepartment_data();
    void opensOnNamedDepartment();
    void newApplyAndKeyChecks_data() { test::addDialectRows(); }
    void newApplyAndKeyChecks();
    void closeRefusedKeepsOpen_data() { test::addDialectRows(); }
    void closeRefusedKeepsOpen();
    void deleteAsksFirst_data() { test::addDialectRows(); }
    void deleteAsksFirst();
    void selectAtAndHandlerGivenBack_data() { test::addDialectRows(); }
    void selectAtAndHandlerGivenBack();
    void softClientSaves_data() { test::addDialectRows(); }
    void softClientSaves();
    void screenshot();
};

// The rows expected here rest on the order in which opensOnNamedDepartment inserts its names: 财务部
// is 0, AB is 1 and 工程部 is 2. An absent name falls back to row 0.
void tst_FrmSelectDept::opensOnNamedDepartment_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" present"))) << d << QStringLiteral("工程部") << 2;
        QTest::newRow(qPrintable(d + QStringLiteral(" absent"))) << d << QStringLiteral("没有") << 0;
        // A match that ignored case would stop on AB at row 1, so the expected 0 proves that the
        // opening lookup is case sensitive.
        QTest::newRow(qPrintable(d + QStringLiteral(" other case"))) << d << QStringLiteral("ab") << 0;
    }
}

void tst_FrmSelectDept::opensOnNamedDepartment()
{
    QFETCH(QString, dialect);
    QFETCH(QString, name);
    QFETCH(int, row);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    addDepartments({QStringLiteral("财务部"), QStringLiteral("AB"), QStringLiteral("工程部")});
    FreshDept fresh;
    QString dept = name;
    TfrmSelectDept form(nullptr, &dept);
    QCOMPARE(form.windowTitle(), QStringLiteral("选择部门"));
    // RecNo counts from 0, so the third inserted name gives 2.
    QCOMPARE(form.DBGridEhDept->DataSet()->RecNo(), row);
    QCOMPARE(form.StatusPanel1->text(), QStringLiteral("3"));
    QCOMPARE(form.DBGridEhDept->Header()->TitleOf(0), QStringLiteral("部门名称"));
    QCOMPARE(form.DBGridEhDept->Model()->columnCount(), 1);  // the Id is hidden
}

// Takes one picker through insert, rename, cancel and select. Each step starts from the state the
// step before it left, so the steps can't be reordered or dropped singly.
void tst_FrmSelectDept::newApplyAndKeyChecks()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    // Collects the messages the form raises, so the checks below can read their text. It has to
    // exist before the first click that can raise one.
    test::RecordingMessageBoxes boxes;
    addDepartments({QStringLiteral("财务部"), QStringLiteral("工程部")});
    FreshDept fresh;
    QString dept;
    TfrmSelectDept form(nullptr, &dept);
    QVERIFY(!form.BtnApply->isEnabled());
    QTest::mouseClick(form.BtnNew, Qt::LeftButton);
    QVERIFY(!form.BtnNew->isEnabled());
    QVERIFY(form.BtnApply->isEnabled() && form.BtnCancel->isEnabled());
    TDataSet *ds = form.DBGridEhDept->DataSet();
    QCOMPARE(ds->State(), TDataSetState::dsInsert);

    // Empty name: refused, the row stays in insert.
    QTest::mouseClick(form.BtnApply, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("部门名称不能为空."));
    // The refused post leaves the same new row pending, which is why the next steps can type into
    // it without clicking New again.
    QCOMPARE(ds->State(), TDataSetState::dsInsert);

    // Typed through the grid's model: an existing name (any case) is refused.
    auto *model = form.DBGridEhDept->View()->model();
    // RecNo serves as the model row because the grid shows records in data set order. The blanks
    // around the name are deliberate: the message below quotes 财务部 without them, so the name is
    // trimmed before it is compared.
    QVERIFY(model->setData(model->index(ds->RecNo(), 0), QStringLiteral("  财务部 "), Qt::EditRole));
    QTest::mouseClick(form.BtnApply, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("部门 财务部 已经存在."));
    QCOMPARE(deptCount(), 2);

    // Overwrites the refused text in the row still being inserted. Two stored rows plus this one
    // give the 3 checked below.
    QVERIFY(model->setData(model->index(ds->RecNo(), 0), QStringLiteral("销售部"), Qt::EditRole));
    QTest::mouseClick(form.BtnApply, Qt::LeftButton);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(deptCount(), 3);
    QCOMPARE(ds->FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("销售部"));  // on the posted row
    QCOMPARE(form.StatusPanel1->text(), QStringLiteral("3"));
    QVERIFY(form.BtnNew->isEnabled() && !form.BtnApply->isEnabled());

    // Renaming to another row's name: the warning is shown and the edit cancelled.
    ds->First();
    // Drops the messages of the insert steps, so the count of 1 further down belongs to the rename
    // alone.
    boxes.clear();
    QVERIFY(model->setData(model->index(0, 0), QStringLiteral("工程部"), Qt::EditRole));
    // Writing through the model is enough to move the data set from browse to edit; no button was
    // clicked.
    QCOMPARE(ds->State(), TDataSetState::dsEdit);
    QTest::mouseClick(form.BtnApply, Qt::LeftButton);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().text, QStringLiteral("部门 工程部 已经存在."));
    // A refused rename ends differently from a refused insert: the data set returns to browse and
    // the old name is restored, whereas the new row stayed pending.
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(ds->FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("财务部"));

    // Cancel drops a pending edit.
    QVERIFY(model->setData(model->index(0, 0), QStringLiteral("后勤部"), Qt::EditRole));
    QTest::mouseClick(form.BtnCancel, Qt::LeftButton);
    QCOMPARE(ds->FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("财务部"));

    // Select takes the current row's trimmed name and ends the picker with OK.
    form.show();
    QTest::mouseClick(form.BtnSelect, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(dept, QStringLiteral("财务部"));
}

void tst_FrmSelectDept::closeRefusedKeepsOpen()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    test::RecordingMessageBoxes boxes;
    addDepartments({});
    FreshDept fresh;
    // A marker value: if Select wrote anything back from the empty table, x would be gone.
    QString dept = QStringLiteral("x");
    TfrmSelectDept form(nullptr, &dept);
    // The form has to be shown, because the test tells a refused close from a completed one by
    // isVisible().
    form.show();
    // Select on an empty table does nothing; the picker stays open.
    QTest::mouseClick(form.BtnSelect, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(dept, QStringLiteral("x"));

    QTest::mouseClick(form.BtnNew, Qt::LeftButton);
    QTest::mouseClick(form.BtnClose, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("部门名称不能为空."));
    QVERIFY(form.isVisible());
    // The data set reached through the registered module is the one the grid edits, and its
    // pending row has survived the refused close.
    QCOMPARE(fresh.dept.tbbumen()->State(), TDataSetState::dsInsert);

    // A valid pending row is posted on close.
    fresh.dept.tbbumen()->FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("前台"));
    QTest::mouseClick(form.BtnClose, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // Posting the pending row is not choosing it. Close still ends with Rejected, although 前台 is
    // now stored.
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(deptCount(), 1);
    // Closing the picker also closes the data set, so it has to be opened again before its next
    // use.
    QVERIFY(!fresh.dept.tbbumen()->Active());
}

void tst_FrmSelectDept::deleteAsksFirst()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    test::RecordingMessageBoxes boxes;
    addDepartments({QStringLiteral("财务部"), QStringLiteral("工程部"), QStringLiteral("销售部")});
    FreshDept fresh;
    QString dept = QStringLiteral("工程部");
    TfrmSelectDept form(nullptr, &dept);
    // The answer is queued before the click, because the question is raised and answered while
    // mouseClick is still running.
    boxes.queueAnswer(MessageBoxes::Cancel);
    QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("确认删除部门：\"工程部\"  吗？"));
    QCOMPARE(boxes.last().icon, MessageBoxes::Question);
    QCOMPARE(deptCount(), 3);
    boxes.queueAnswer(MessageBoxes::Ok);
    QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
    QCOMPARE(deptCount(), 2);
    QCOMPARE(form.StatusPanel1->text(), QStringLiteral("2"));
    // After the deletion the row that followed takes its place: with 财务部, 工程部, 销售部 and the middle
    // one gone, the current row is 销售部.
    QCOMPARE(fresh.dept.tbbumen()->FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("销售部"));
}

void tst_FrmSelectDept::selectAtAndHandlerGivenBack()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    addDepartments({QStringLiteral("财务部"), QStringLiteral("工程部")});
    FreshDept fresh;
    int callerHandlerCalls = 0;
    // Set before the picker opens, so there is a caller's handler for it to put aside and later
    // restore.
    fresh.dept.dsbumen()->OnStateChange = [&](TDataSource *) { ++callerHandlerCalls; };

    QString dept = QStringLiteral("工程部");
    bool sawPicker = false;
    QPoint placed;
    // The modal loop is answered from inside it, through the picker's own controls.
    QTimer::singleShot(0, [&] {
        QVERIFY(frmSelectDept);
        // A QVERIFY that fails inside the lambda leaves only the lambda, so this flag lets the
        // outer function check that the steps ran.
        sawPicker = true;
        placed = frmSelectDept->pos();
        // Moves off 工程部, the name passed in, so that the returned name can be told from the
        // unchanged input.
        frmSelectDept->DBGridEhDept->DataSet()->First();
        QTest::mouseClick(frmSelectDept->BtnSelect, Qt::LeftButton);
    });
    const int before = callerHandlerCalls;
    QVERIFY(SelectDeptAt(nullptr, dept, QPoint(20, 30)));
    QVERIFY(sawPicker);
    QCOMPARE(placed, QPoint(20, 30));
    QCOMPARE(dept, QStringLiteral("财务部"));
    // The global pointer is set only while a picker is open, so code that uses it has to run
    // inside the modal loop.
    QCOMPARE(frmSelectDept, nullptr);
    QCOMPARE(callerHandlerCalls, before);  // the picker's handler ran while it was open
    // The caller's handler is back.
    fresh.dept.tbbumen()->Open();
    // Opening the closed data set changes its state, which calls whatever handler is installed at
    // that moment.
    QVERIFY(callerHandlerCalls > before);

    QTimer::singleShot(0, [&] { QTest::mouseClick(frmSelectDept->BtnClose, Qt::LeftButton); });
    // Leaving by Close returns false and keeps the caller's text, here the 财务部 chosen in the first
    // round.
    QVERIFY(!SelectDeptAt(nullptr, dept, QPoint(0, 0)));
    QCOMPARE(dept, QStringLiteral("财务部"));
}

void tst_FrmSelectDept::softClientSaves()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from SoftClient"));
    SqlFunc->ExecSql(QStringLiteral("insert into SoftClient (ClientName, Area) values ('旧单位', '旧地区')"));
    {
        // The inner scope destroys the form before the table is read back, so the checks see what
        // was stored and not what the boxes hold.
        TfrmSoftClient form(nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("单位设置"));
        QCOMPARE(form.EditClientName->text(), QStringLiteral("旧单位"));
        form.EditClientName->setText(QStringLiteral("海滨大酒店"));
        form.EditPhoneNum->setText(QStringLiteral("0755-1234567"));
        form.EditContactPerson->setText(QStringLiteral("张三"));
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
        // Cancel leaves the stored row alone, yet the typed texts stay in the boxes, and the OK
        // click that follows saves them.
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from SoftClient where ClientName = '旧单位'")), 1);
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    }
    // Saving replaces the existing row; a plain insert would give 2 here.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from SoftClient")), 1);
    TSoftClient c;
    c.Load();
    QCOMPARE(c.ClientName, QStringLiteral("海滨大酒店"));
    QCOMPARE(c.Area, QStringLiteral("旧地区"));  // the loaded box, saved as it stood
    QCOMPARE(c.PhoneNum, QStringLiteral("0755-1234567"));
    QCOMPARE(c.ContactPerson, QStringLiteral("张三"));
    // The address is empty, but its label is still printed. The labels and the spacing are fixed
    // parts of the footer.
    QCOMPARE(c.GetFooterText(), QStringLiteral("海滨大酒店   电话:0755-1234567    地址:"));

    // All boxes empty: one row of empty texts.
    {
        TfrmSoftClient form(nullptr);
        // findChildren searches the whole widget tree, so boxes this test doesn't name are cleared
        // as well.
        for (QLineEdit *e : form.findChildren<QLineEdit *>())
            e->clear();
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    }
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from SoftClient")), 1);
    // Starts from a blank object, so a name left from the first Load can't pass for a loaded one.
    c = TSoftClient();
    c.Load();
    QCOMPARE(c.ClientName, QString());
    QCOMPARE(c.GetFooterText(), QStringLiteral("   电话:    地址:"));
}

void tst_FrmSelectDept::screenshot()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    addDepartments({QStringLiteral("总经理办公室"), QStringLiteral("财务部"), QStringLiteral("工程部"),
                    QStringLiteral("客房部"), QStringLiteral("餐饮部"), QStringLiteral("销售部"),
                    QStringLiteral("保安部")});
    FreshDept fresh;
    QString dept = QStringLiteral("工程部");
    TfrmSelectDept form(nullptr, &dept);
    form.resize(360, 280);
    form.show();
    // Waits until the window is really on screen before it is grabbed; a timeout returns false and
    // fails the test.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage image = form.grab().toImage();
    QVERIFY(!image.isNull());
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Creates missing parent folders too, and succeeds if the folder already exists. The picture
    // is not compared with a reference; the test checks only that it could be taken and saved.
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/frmselectdept.png");
    QVERIFY(image.save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

QTEST_MAIN(tst_FrmSelectDept)
#include "tst_frmselectdept.moc"
