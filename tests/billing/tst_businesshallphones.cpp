// The business-hall phone list on both dialects, with operators logged in through the program's own
// operator services: administrators add and remove phones, anyone sets the print option.
#include "admin/admintestenv.h"
#include "admin/ui/operatorservices.h"
#include "billing/dmodule.h"
#include "billing/ui/frmjkshezhi.h"
#include "billing/ui/frmyingyetingdianhua.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/ui/grideh.h"
#include "ui/components/vlmenumgr.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;

namespace {

// Drives the business-hall phone window as an administrator and as a plain operator on each
// dialect, comparing list, message texts and tables. phones_data() yields the dialect and the
// admin flag; phones() creates the tables, logs the operator in and takes one window through menu,
// search, adding, print option, deletion and closing. Each step starts from the list the step
// before has left, so their order matters. listRows() turns the tree into comparable text, and
// selectPhone() sets the row the next button acts on.
QStringList listRows(const TfrmYingYeTingDianHua &form)
{
    QStringList rows;
    for (int i = 0; i < form.ListViewYYT->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = form.ListViewYYT->topLevelItem(i);
        // Number and print mark are joined with a blank, as in "8005 ×"; column 1 is left out of
        // the comparison.
        rows << it->text(0) + QLatin1Char(' ') + it->text(2);
    }
    return rows;
}

// Matches the whole number in column 0, so 800 would not find 8004. The QVERIFY returns from this
// helper alone; the caller still runs on after a failure.
void selectPhone(TfrmYingYeTingDianHua &form, const QString &phone)
{
    const auto found = form.ListViewYYT->findItems(phone, Qt::MatchExactly, 0);
    QVERIFY(!found.isEmpty());
    form.ListViewYYT->setCurrentItem(found.first());
}

} // namespace

class tst_BusinessHallPhones : public QObject {
    Q_OBJECT
private slots:
    void phones_data();
    void phones();
};

// Both roles run the same steps, and phones() picks the expected result by the flag where adding
// and deleting differ.
void tst_BusinessHallPhones::phones_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("admin");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" administrator"))) << d << true;
        QTest::newRow(qPrintable(d + QStringLiteral(" operator"))) << d << false;
    }
}

void tst_BusinessHallPhones::phones()
{
    QFETCH(QString, dialect);
    QFETCH(bool, admin);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    test::createOperatorTables();
    test::useFastHashes();
    test::insertOperator(QStringLiteral("值班员"), QStringLiteral("pw"), test::PasswordForm::Hashed, QString(), QString(), admin);
    OperatorServices operators;
    installAdminServices(&operators);
    // The window takes the rights from this global login, which is why the test ends with Reset():
    // a login left behind would carry over into the next row.
    QVERIFY(LoginUser().Login(QStringLiteral("值班员"), QStringLiteral("pw")));
    // Records the messages and answers questions from a queue, so no real box waits for a person.
    test::RecordingMessageBoxes boxes;
    billingtest::RecordingAcquisition acq;
    installAcquisitionServices(&acq);
    Tdmodule module;
    const QString noAdd = QStringLiteral("对不起,您不是系统管理员，没有权限.");
    const QString noDelete = QStringLiteral("对不起,您不是系统管理员，不能删除营业厅电话.");
    {
        TfrmYingYeTingDianHua form;
        QCOMPARE(form.windowTitle(), QStringLiteral("营业厅电话设置"));
        QCOMPARE(listRows(form), (QStringList{QStringLiteral("8003 √打印话单"), QStringLiteral("8004 √打印收据"),
                                              QStringLiteral("8005 ×")}));
        TDataSet *ext = form.DBGridPhoneUser->DataSet();
        // The list's pop-up menu: the manager's copies of the three tool buttons.
        emit form.ListViewYYT->customContextMenuRequested(QPoint(4, 4));
        QCOMPARE(form.PopupMenu1->style(), TvlMenuMgr::MenuStyle());
        QCOMPARE(form.PopupMenu1->actions().size(), 3);
        // Closes the pop-up again so that it does not stay open over the following steps.
        form.PopupMenu1->hide();

        // Search: a prefix moves the grid, an unknown one leaves it.
        form.Edit1->setText(QStringLiteral("8002"));
        QCOMPARE(ext->FieldByName(QStringLiteral("PhoneNum"))->AsString(), QStringLiteral("8002"));
        form.Edit1->setText(QStringLiteral("9"));
        QCOMPARE(ext->FieldByName(QStringLiteral("PhoneNum"))->AsString(), QStringLiteral("8002"));

        // Adding: an existing business-hall phone is refused, a new one listed without printing.
        ext->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8003"));
        form.BitBtnAddToYYT->click();
        // 8003 is already listed, yet the operator gets the message about rights: these are
        // checked before the phone is.
        QCOMPARE(boxes.last().text, admin ? QStringLiteral(" 该电话已经属于营业厅.") : noAdd);
        ext->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8001"));
        form.BitBtnAddToYYT->click();
        // One comparison covers both roles: the administrator's list now has four rows with 8001,
        // the operator's still has three without it.
        QCOMPARE(listRows(form).contains(QStringLiteral("8001 ×")), admin);
        if (!admin)
            QCOMPARE(boxes.last().text, noAdd);

        // Print option: without a selection a reminder; chosen in the dialog and stored.
        form.ListViewYYT->setCurrentItem(nullptr);
        form.tbnMonitorSet->click();
        QCOMPARE(boxes.last().text, QStringLiteral("请先选择营业厅电话，再按 <监控设置> 按扭，或者双击营业厅电话。"));
        selectPhone(form, QStringLiteral("8005"));
        // The dialog is modal and keeps the click below from returning. The timer is therefore
        // queued first and runs inside the dialog's event loop, where it picks the option and
        // closes the dialog.
        QTimer::singleShot(0, [] {
            QVERIFY(frmjkshezhi);
            QCOMPARE(frmjkshezhi->LabelPhoneNum->text(), QStringLiteral("8005"));
            QVERIFY(frmjkshezhi->RadioPrintStyle->button(0)->isChecked());
            frmjkshezhi->RadioPrintStyle->button(2)->click();
            frmjkshezhi->BitBtn1->click();
        });
        form.tbnMonitorSet->click();
        QVERIFY(listRows(form).contains(QStringLiteral("8005 √打印收据")));
        // The stored number equals the id of the button clicked in the dialog, here 2.
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select yytPrintStyle from JiXiangPeiZhi where PhoneNum = '8005'")), 2);

        // Deleting asks first and keeps the extension itself.
        selectPhone(form, QStringLiteral("8004"));
        boxes.queueAnswer(MessageBoxes::Cancel);
        form.tbnDelete->click();
        if (admin) {
            QCOMPARE(boxes.last().text, QStringLiteral("请确认要删除营业厅电话:8004吗？"));
            // Cancel leaves the three phones from the start plus 8001; after OK three remain.
            QCOMPARE(listRows(form).size(), 4);
            selectPhone(form, QStringLiteral("8004"));
            boxes.queueAnswer(MessageBoxes::Ok);
            form.tbnDelete->click();
            QCOMPARE(listRows(form).size(), 3);
            QVERIFY(!listRows(form).contains(QStringLiteral("8004 √打印收据")));
            // The extension set still finds 8004, so deletion ended its business-hall membership
            // and kept its row.
            QVERIFY(ext->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8004")));
        } else {
            QCOMPARE(boxes.last().text, noDelete);
            QCOMPARE(listRows(form).size(), 3);
        }
        form.tbnClose->click();
        // Closing asks for one reload, however many changes were made in the window.
        QCOMPARE(acq.reloads, 1);
        QVERIFY(!ext->Active());
    }
    // Both service objects are locals, so the global pointers to them are withdrawn before they go
    // out of scope.
    installAcquisitionServices(nullptr);
    installAdminServices(nullptr);
    LoginUser().Reset();
}

QTEST_MAIN(tst_BusinessHallPhones)
#include "tst_businesshallphones.moc"
