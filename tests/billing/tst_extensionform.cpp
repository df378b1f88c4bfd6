// The extension settings window on both dialects: state rules, search, sort, the department and
// billing-mode pickers, batch setting, deletion and the exchange services of selected extensions,
// with the billing data module and the shell's pickers.
#include "billing/dmodule.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmphoneservice.h"
#include "billing/ui/frmselectdept.h"
#include "billing/ui/frmselectjfstyle.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dbservices.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "formats/vlhdgsclasses.h"
#include "ui/billingformhooks.h"
#include "ui/frmselfieldvalue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

namespace {

// Takes the extension window and its dialogs through real clicks and keys on each dialect, then
// checks grid, messages and stored rows. World prepares the schema, tariff, shared format, module
// and recording services, and takes the global pointers back at the end; it has to outlive the
// form. serviceFormat() builds the exchange format, with or without offered services, that decides
// which columns and buttons are usable. Modal dialogs are handled by zero timers queued before the
// action that opens them. selectPhones() and dbText() are the common ways to choose rows and to
// read the table past the grid.
std::shared_ptr<ThdgsBase> serviceFormat(bool withServices)
{
    auto f = std::make_shared<ThdgsBase>();
    f->MachineName = QStringLiteral("测试交换机");
    f->CmdOpt.cmdSendStyle = 1;
    // The words PortNum, CallRight, HH and MM are replaced by values: port 5 with right 3 gives
    // "CR 5 3", and a wake time of 07:05 gives "WK 5 7 5", without leading zeros.
    f->CmdOpt.cmdCallRightFormat = QStringLiteral("CR PortNum CallRight");
    f->CmdOpt.cmdWakeCallFormat = QStringLiteral("WK PortNum HH MM");
    f->CmdOpt.cmdLockPhoneFormat = QStringLiteral("LK PortNum");
    f->CmdOpt.cmdUnlockPhoneFormat = QStringLiteral("ULK PortNum");
    TCallRightItem local;
    // The codes 1 and 3 differ from the positions 0 and 1 in the list, so a test that picks by
    // position shows whether the code is what gets stored.
    local.CallRight = 1;
    local.strMemo = QStringLiteral("市话");
    TCallRightItem national;
    national.CallRight = 3;
    national.strMemo = QStringLiteral("国内长途");
    f->CallRights.Add(local);
    f->CallRights.Add(national);
    // The do-not-disturb service is left out even here, so its column stays hidden and its check
    // box disabled in both variants.
    if (withServices)
        for (TPbxService s : {svCallRight, svWakeCall, svLockPhone})
            f->PbxServices.insert(s);
    return f;
}

// The call-billing edition's run option 0 as the billing windows see it.
struct BillingEdition : DbServices {
    bool HasRunOpt(int option) const override { return option == 0; }
};

// Keeps the objects behind the global service pointers alive for one test. The destructor body
// first withdraws those pointers; after it the members go in reverse order, the module before the
// services it was built with.
struct World {
    test::RecordingMessageBoxes boxes;
    BillingEdition edition;
    billingtest::RecordingAcquisition acq;
    std::unique_ptr<Tdmodule> module;
    World(test::TestDatabase &db, bool services)
    {
        billingtest::createSchema(db);
        billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
        // Adds the department that the pickers and the new extension use later.
        SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values ('工程部')"));
        // The run option and the format are in place before the module is created, so it finds
        // them from the start.
        installDbServices(&edition);
        SetSharedFormatSnapshot(serviceFormat(services));
        module = std::make_unique<Tdmodule>();
        installAcquisitionServices(&acq);
        InstallBillingFormServices();
    }
    ~World()
    {
        installAcquisitionServices(nullptr);
        SetSharedFormatSnapshot(nullptr);
        installDbServices(nullptr);
    }
};

// Locate() moves the current row and the row is then marked, so the last phone given stays
// current: after 8001 and 8002 that is 8002. A number that is not found fails the test and ends
// the helper.
void selectPhones(TDBGridEh *grid, const QStringList &phones)
{
    grid->ClearSelection();
    for (const QString &p : phones) {
        QVERIFY(grid->DataSet()->Locate(QStringLiteral("PhoneNum"), p));
        grid->SetCurrentRowSelected(true);
    }
}

// Asks the table itself, so an edit that lives only in the data set does not show. The column name
// is pasted in because a parameter can stand only for a value; the phone is bound. Without a
// matching row the result is empty.
QString dbText(const QString &column, const QString &phone)
{
    QStringList v;
    TvlSqlParams p;
    p.add(QStringLiteral("p"), phone);
    SqlFunc->FillStrings(QStringLiteral("select %1 from JiXiangPeiZhi where PhoneNum = :p").arg(column), column, v, &p);
    return v.value(0);
}

} // namespace

class tst_ExtensionForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSqlDatabasePrivate::database"))); }
    void serviceColumnsAndStates_data();
    void serviceColumnsAndStates();
    void pickersAndBatch_data() { test::addDialectRows(); }
    void pickersAndBatch();
    void services_data();
    void services();
};

void tst_ExtensionForm::serviceColumnsAndStates_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("services");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" with services"))) << d << true;
        QTest::newRow(qPrintable(d + QStringLiteral(" without services"))) << d << false;
    }
}

// One form goes through adding, searching, sorting and deleting, and the count in the status panel
// follows: 5 extensions at the start, 6 after 8100 is added, 4 after two are deleted. Later steps
// rely on the rows of earlier ones.
void tst_ExtensionForm::serviceColumnsAndStates()
{
    QFETCH(QString, dialect);
    QFETCH(bool, services);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db, services);
    auto *form = new TfrmJiXiangPeiZhi;
    QCOMPARE(form->windowTitle(), QStringLiteral("电话用户设置"));
    TDBGridEh *grid = form->DBGridJxUsers;
    TDataSet *ds = grid->DataSet();
    QCOMPARE(form->StatusPanel1->text(), QStringLiteral("5"));
    QCOMPARE(grid->FrozenCols(), 1);
    QCOMPARE(grid->ColumnOfField(QStringLiteral("PhoneNum"))->SortMarker, TSortMarker::smUp);
    QCOMPARE(grid->ColumnOfField(QStringLiteral("CallRight"))->Visible, services);
    QCOMPARE(grid->ColumnOfField(QStringLiteral("WakeTime"))->Visible, services);
    QCOMPARE(grid->ColumnOfField(QStringLiteral("BLockPhone"))->Visible, services);
    // Holds in both variants, because serviceFormat() never offers this service.
    QVERIFY(!grid->ColumnOfField(QStringLiteral("BFreeDisturb"))->Visible);
    QCOMPARE(grid->ColumnOfField(QStringLiteral("Dept"))->ButtonStyle, TButtonStyle::cbsEllipsis);
    QCOMPARE(form->sbtnPhoneService->isEnabled(), services);
    QVERIFY(form->sbtnNew->isEnabled() && !form->sbtnApply->isEnabled());

    // Editing: Apply and Cancel on, New and Delete off; the service button follows the format only.
    QTest::mouseClick(form->sbtnNew, Qt::LeftButton);
    QCOMPARE(ds->State(), TDataSetState::dsInsert);
    QVERIFY(form->sbtnApply->isEnabled() && form->sbtnCancel->isEnabled() && !form->sbtnNew->isEnabled());
    QCOMPARE(form->sbtnPhoneService->isEnabled(), services);
    // The row check refuses an existing number (trimmed) and keeps the row.
    auto *model = grid->Model();
    // Values are entered through the model's edit role, with RecNo() as the row of the new record.
    // The blanks around 8001 must not get it past the duplicate check, whose message shows the
    // trimmed number.
    QVERIFY(model->setData(model->index(ds->RecNo(), grid->ColumnIndexOfField(QStringLiteral("PhoneNum"))),
                           QStringLiteral(" 8001 "), Qt::EditRole));
    QVERIFY(model->setData(model->index(ds->RecNo(), grid->ColumnIndexOfField(QStringLiteral("UserName"))),
                           QStringLiteral("新用户"), Qt::EditRole));
    QVERIFY(model->setData(model->index(ds->RecNo(), grid->ColumnIndexOfField(QStringLiteral("Dept"))),
                           QStringLiteral("工程部"), Qt::EditRole));
    // Moves the selection away from the number, so that finding it on PhoneNum after the refusal
    // shows that the window has moved it back.
    grid->SetSelectedField(QStringLiteral("Dept"));
    QTest::mouseClick(form->sbtnApply, Qt::LeftButton);
    QCOMPARE(w.boxes.last().text, QStringLiteral("电话号码 8001 已经存在。"));
    QCOMPARE(grid->SelectedField()->FieldName().toLower(), QStringLiteral("phonenum"));
    QCOMPARE(ds->State(), TDataSetState::dsInsert);
    // Only the number is corrected; the user name and department entered before the refusal are
    // still in the pending row.
    QVERIFY(model->setData(model->index(ds->RecNo(), grid->ColumnIndexOfField(QStringLiteral("PhoneNum"))),
                           QStringLiteral("8100"), Qt::EditRole));
    QTest::mouseClick(form->sbtnApply, Qt::LeftButton);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(form->StatusPanel1->text(), QStringLiteral("6"));
    // The test never typed this 21, so the new row received it on its way to the table.
    QCOMPARE(dbText(QStringLiteral("Ri"), QStringLiteral("8100")), QStringLiteral("21"));

    // Search by number (case-sensitive leading part) and by user; a title click sorts.
    form->Edit1->setText(QStringLiteral("800"));
    // Several numbers begin with 800; the search stops at 8001.
    QCOMPARE(ds->FieldByName(QStringLiteral("PhoneNum"))->AsString(), QStringLiteral("8001"));
    // Index 1 switches the search from the number to the user name.
    form->ComboBoxFindField->setCurrentIndex(1);
    form->Edit1->setText(QStringLiteral("李"));
    QCOMPARE(ds->FieldByName(QStringLiteral("PhoneNum"))->AsString(), QStringLiteral("8002"));
    form->DBGridJxUsersTitleClick(grid->ColumnIndexOfField(QStringLiteral("UserName")));
    QCOMPARE(ds->IndexFieldNames(), QStringLiteral("UserName"));
    QCOMPARE(grid->ColumnOfField(QStringLiteral("UserName"))->SortMarker, TSortMarker::smUp);
    // The marker has moved with the sort order and is not left on the old column.
    QCOMPARE(grid->ColumnOfField(QStringLiteral("PhoneNum"))->SortMarker, TSortMarker::smNone);

    // Delete: a reminder without selection; the selected rows after OK.
    grid->ClearSelection();
    QTest::mouseClick(form->sbtnDelete, Qt::LeftButton);
    QCOMPARE(w.boxes.last().text, QStringLiteral("请选择要删除的记录，Ctrl键+鼠标左键可选多项。"));
    selectPhones(grid, {QStringLiteral("8100"), QStringLiteral("8002")});
    // Queued before the click, since the question is asked and answered while the click is still
    // running.
    w.boxes.queueAnswer(MessageBoxes::Ok);
    QTest::mouseClick(form->sbtnDelete, Qt::LeftButton);
    QCOMPARE(w.boxes.last().text, QStringLiteral("确认删除所选记录吗?"));
    // 8100 and 8002 are gone: 6 - 2 = 4.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi")), 4);
    QCOMPARE(form->StatusPanel1->text(), QStringLiteral("4"));

    QVERIFY(form->close());
    QCOMPARE(w.acq.reloads, 1);
    // Deleting the form must also clear the global pointer to it, which the next line checks.
    delete form;
    QVERIFY(!frmJiXiangPeiZhi);
}

// The selected field decides which picker opens: Dept leads to the departments, jfStyle to the
// billing modes. The final count depends on the first step, which gives 8001 its new department.
void tst_ExtensionForm::pickersAndBatch()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db, true);
    auto *form = new TfrmJiXiangPeiZhi;
    form->resize(1000, 500);
    // The form is shown here because a key press is sent to the grid's view.
    form->show();
    TDBGridEh *grid = form->DBGridJxUsers;
    TDataSet *ds = grid->DataSet();

    // Department of a browsing row: picked and posted at once.
    ds->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8001"));
    grid->SetSelectedField(QStringLiteral("Dept"));
    // Runs inside the picker's event loop; without it the key press below would not return.
    QTimer::singleShot(0, [] {
        QVERIFY(frmSelectDept);
        frmSelectDept->DBGridEhDept->DataSet()->Locate(QStringLiteral("BuMenName"), QStringLiteral("工程部"));
        QTest::mouseClick(frmSelectDept->BtnSelect, Qt::LeftButton);
    });
    // The key opens the picker instead of putting an A into the department.
    QTest::keyClick(grid->View(), Qt::Key_A);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(dbText(QStringLiteral("Dept"), QStringLiteral("8001")), QStringLiteral("工程部"));

    // Billing mode: mode 1 opens on delay billing; polarity reversal is stored as 2.
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set jfStyle = 1 where PhoneNum = '8003'"));
    // The mode was changed by SQL behind the data set, so the set has to be read again before the
    // picker can open on mode 1.
    RefreshDataSet(ds);
    ds->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8003"));
    grid->SetSelectedField(QStringLiteral("jfStyle"));
    QTimer::singleShot(0, [] {
        QVERIFY(frmSelectJfStyle);
        QCOMPARE(frmSelectJfStyle->windowTitle(), QStringLiteral("分机 8003 的计费方式设置为"));
        QVERIFY(frmSelectJfStyle->RadioJfsDelay->isChecked());
        frmSelectJfStyle->RadioJfsFanJi->setChecked(true);
        QTest::mouseClick(frmSelectJfStyle->btnSelect, Qt::LeftButton);
    });
    // Works on the current row and field, which is why both were set first. The picker's title
    // names the same extension, 8003.
    form->DBGridJxUsersDblClick();
    QCOMPARE(dbText(QStringLiteral("jfStyle"), QStringLiteral("8003")), QStringLiteral("2"));
    QCOMPARE(ds->FieldByName(QStringLiteral("jfStyle"))->DisplayText(), QStringLiteral("反极计费"));

    // The batch menu offers the department only; its value goes to every selected row at once.
    form->PopupMenu1Popup();
    QStringList items;
    for (QAction *a : form->PopupMenu1->actions())
        if (a->objectName().startsWith(QLatin1String("batch_")))
            items << a->text();
    QCOMPARE(items, QStringList{QStringLiteral("部门名称")});
    selectPhones(grid, {QStringLiteral("8002"), QStringLiteral("8004")});
    QTimer::singleShot(0, [] {
        // The dialog is found as the active modal widget, and the cast makes sure that it is the
        // expected one.
        auto *dialog = qobject_cast<TfrmSelFieldValue *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->DBComboBox->setCurrentText(QStringLiteral("工程部"));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    form->BatchMenuItemClick(ds->FieldByName(QStringLiteral("Dept")));
    // 8002 and 8004 from the batch and 8001 from the picker above make 3.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where Dept = '工程部'")), 3);

    QVERIFY(form->close());
    delete form;
    QVERIFY(!frmJiXiangPeiZhi);
}

// Exchange services: with a running sender every selected extension's commands are queued and its
// services stored; without one nothing is claimed and nothing stored.
void tst_ExtensionForm::services_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("senderRunning");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" sender running"))) << d << true;
        QTest::newRow(qPrintable(d + QStringLiteral(" no sender"))) << d << false;
    }
}

void tst_ExtensionForm::services()
{
    QFETCH(QString, dialect);
    QFETCH(bool, senderRunning);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db, true);
    // Set before the dialog is confirmed, since this decides whether commands can be queued.
    w.acq.senderRunning = senderRunning;
    auto *form = new TfrmJiXiangPeiZhi;
    TDBGridEh *grid = form->DBGridJxUsers;
    grid->ClearSelection();
    // No timer is queued for this click: with nothing selected a reminder appears and the dialog
    // does not open.
    form->sbtnPhoneService->click();
    QCOMPARE(w.boxes.last().text, QStringLiteral("请选择要设置的记录，Ctrl键+鼠标左键可选多项。"));

    selectPhones(grid, {QStringLiteral("8001"), QStringLiteral("8002")});
    QTimer::singleShot(0, [] {
        QVERIFY(frmPhoneService);
        // The dialog shows the current row, the last one selected, although its settings go to
        // both extensions.
        QCOMPARE(frmPhoneService->lblPhoneNum->text(), QStringLiteral("8002"));
        QCOMPARE(frmPhoneService->ComboBoxCallRight->count(), 2);
        QVERIFY(!frmPhoneService->CheckBoxFreeDisturb->isEnabled());
        // Position 1 is the second call right, 国内长途, whose code 3 appears in the commands and in
        // the table.
        frmPhoneService->ComboBoxCallRight->setCurrentIndex(1);
        frmPhoneService->CheckBoxWakeCall->setChecked(true);
        frmPhoneService->CSpinEditHour->setValue(7);
        frmPhoneService->CSpinEditMin->setValue(5);
        frmPhoneService->CheckBoxLockPhone->setChecked(true);
        QTest::mouseClick(frmPhoneService->BitBtnOk, Qt::LeftButton);
    });
    form->sbtnPhoneService->click();
    QVERIFY(!frmPhoneService);
    if (senderRunning) {
        // 8001 is served through port 5 and 8002 through port 6. The commands come extension by
        // extension, in the order call right, wake time, lock.
        QCOMPARE(w.acq.commands, (QStringList{QStringLiteral("CR 5 3"), QStringLiteral("WK 5 7 5"), QStringLiteral("LK 5"),
                                              QStringLiteral("CR 6 3"), QStringLiteral("WK 6 7 5"), QStringLiteral("LK 6")}));
        QCOMPARE(w.boxes.last().text, QStringLiteral("分机服务设置完毕。"));
        for (const QString &p : {QStringLiteral("8001"), QStringLiteral("8002")}) {
            QCOMPARE(dbText(QStringLiteral("CallRight"), p), QStringLiteral("3"));
            QCOMPARE(dbText(QStringLiteral("strKTState"), p), QStringLiteral("国内长途"));
        }
        // Stored as a time and shown with leading zeros, unlike the 7 and 5 in the command.
        QCOMPARE(grid->DataSet()->FieldByName(QStringLiteral("WakeTime"))->DisplayText(), QStringLiteral("07:05"));
    } else {
        QVERIFY(w.acq.commands.isEmpty());
        QVERIFY(w.boxes.last().text.contains(QStringLiteral("没有发送")));
        QVERIFY(w.boxes.last().text.contains(QStringLiteral("8001")));
        // The report has an entry for both extensions, so a failure at the first does not end the
        // run.
        QCOMPARE(form->LastServiceReport().size(), 2);
        // The call right is still 0: a service is not stored when its command could not be queued.
        QCOMPARE(dbText(QStringLiteral("CallRight"), QStringLiteral("8001")), QStringLiteral("0"));
    }
    delete form;
}

QTEST_MAIN(tst_ExtensionForm)
#include "tst_extensionform.moc"
