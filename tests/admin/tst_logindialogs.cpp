// The login and change-password dialogs, driven through their controls on both dialects.
#include "admintestenv.h"

#include "admin/passwordhash.h"
#include "admin/ui/frmlogin.h"
#include "admin/ui/frmmodifypassword.h"
#include "admin/ui/operatorservices.h"
#include "app/shellservices.h"
#include "app/vlappbase.h"
#include "ui/dornshell.h"
#include "ui/frmdornmain.h"
#include "ui/vlballoonhint.h"
#include "ui/vlhotelstatusbarmgr.h"
#include "ui/vltimedhint.h"
#include "ui/vltrayicon.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Answers the next modal dialog of the class, once it runs, by clicking the button that pick gives.
template <class Dialog, class Pick>
void answerModal(Pick pick)
{
    // The timer has no parent because the helper returns before the dialog exists; it polls every
    // 10 ms from inside the dialog's own event loop. Call the helper before the call that runs the
    // dialog, since that call blocks until the dialog closes.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // The timer and pick are captured by value, as the helper's frame is gone when the first
    // timeout comes.
    QObject::connect(timer, &QTimer::timeout, [timer, pick] {
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // With no modal widget yet, or one of another class, the timer keeps polling.
        if (!d)
            return;
        // Stopping comes before the click, because a click may run an event loop of its own in
        // which the timer would fire again and answer a second time. deleteLater() rather than
        // delete keeps the running lambda and its captured pick alive until the slot has returned.
        timer->stop();
        timer->deleteLater();
        pick(d)->click();
    });
    timer->start();
}

} // namespace

// Drives the real dialogs by mouse, keys and setters, and reads the outcome from the controls, the
// recorded message boxes and the shared LoginUser() record. Some tests build the dialog on the
// stack to look inside it; others go through ShowLoginDialog() or ShowModifyPassword(), which
// block, so their answers are armed beforehand with answerModal().
class tst_LoginDialogs : public QObject {
    Q_OBJECT
private slots:
    // Set once for the run, before showLoginDialog() creates a main window.
    void initTestCase() { TvlTrayIcon::SetAvailabilityOverride(0); }
    // Qt Test calls this after each data row, also after a failed check, which leaves the test
    // function early. Undoing the main window, the installed services and the login here means the
    // next row starts with nobody logged in.
    void cleanup()
    {
        m_shell.services().DestroyMainWindow();
        installAdminServices(nullptr);
        LoginUser().Reset();
    }

    // Qt Test runs loginDialog() once per row added here; the row supplies the "dialect" value
    // that QFETCH reads.
    void loginDialog_data() { addDialectRows(); }
    void loginDialog()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        // The two names use different stored forms, Base64 and plain. li has the number A7, while
        // boss comes from the administrators and has no number.
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"), PasswordForm::Base64, QString(), QStringLiteral("A7"));
        insertAdministrator(QStringLiteral("boss"), QStringLiteral("bpw"), PasswordForm::Plain);

        TfrmLogin dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("操作员验证"));
        QStringList items;
        for (int i = 0; i < dlg.operatorBox()->count(); ++i)
            items << dlg.operatorBox()->itemText(i);
        // Three entries for two inserted names: operators come first, then administrators, and the
        // built-in administrator is listed although the test did not insert it.
        QCOMPARE(items, (QStringList{QStringLiteral("li"), QStringLiteral("boss"), kBuiltInAdministrator}));
        // Nobody is logged in, so no name is offered; the second dialog below shows the other
        // case.
        QVERIFY(dlg.operatorBox()->currentText().isEmpty());
        QVERIFY(dlg.operatorIdBox()->text().isEmpty());
        QCOMPARE(dlg.passwordBox()->echoMode(), QLineEdit::Password);
        dlg.show();
        // The simulated clicks, the visibility checks and the global position of the balloon need
        // a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Choosing an operator shows the number and empties the password; an administrator has none.
        dlg.passwordBox()->setText(QStringLiteral("typed"));
        dlg.operatorBox()->setCurrentIndex(0);
        QCOMPARE(dlg.operatorIdBox()->text(), QStringLiteral("A7"));
        QVERIFY(dlg.passwordBox()->text().isEmpty());
        dlg.operatorBox()->setCurrentIndex(1);
        QVERIFY(dlg.operatorIdBox()->text().isEmpty());

        // An empty name: the program's balloon hint at the operator box, the dialog stays.
        TvlBalloonHint &balloon = TvlBalloonHint::instance();
        // The balloon is a single shared instance, so one still showing from earlier would satisfy
        // the wait below.
        balloon.Hide();
        // Three blanks count as an empty name.
        dlg.operatorBox()->setEditText(QStringLiteral("   "));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        // The window pointer is tested first, as Window() may be null until a balloon has been
        // shown.
        QTRY_VERIFY(balloon.Window() && balloon.Window()->isVisible());
        QCOMPARE(balloon.Description(), QStringLiteral("请输入或选择操作员."));
        QVERIFY(balloon.Title().isEmpty());
        const QWidget *box = dlg.operatorBox();
        // The balloon is anchored at the middle of the box: for a box of 200 by 24 pixels that is
        // the point (100, 12), mapped to the screen.
        QCOMPARE(balloon.Point(), box->mapToGlobal(QPoint(box->width() / 2, box->height() / 2)));
        // The balloon goes away by itself. The limit is 10 seconds because the default wait of 5
        // could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(!balloon.Window()->isVisible(), 10000);
        QVERIFY(dlg.isVisible());
        QCOMPARE(boxes.count(), 0);

        // A name in capitals with blanks around name and password, confirmed by Enter.
        dlg.operatorBox()->setEditText(QStringLiteral(" LI "));
        // Setting the text is enough to look the name up: " LI " matches li once blanks and case
        // are ignored, so the number appears before any confirmation.
        QCOMPARE(dlg.operatorIdBox()->text(), QStringLiteral("A7"));
        QTest::keyClicks(dlg.passwordBox(), QStringLiteral(" pw "));
        QTest::keyClick(dlg.passwordBox(), Qt::Key_Return);
        // The password check has ended when keyClick() returns, so the result can be compared
        // without waiting.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(LoginUser().IsLoggedIn());
        QCOMPARE(LoginUser().GetName(), QStringLiteral("li"));
        QCOMPARE(boxes.count(), 0);

        // A re-login offers the current operator; a wrong password closes with cancel.
        TfrmLogin again;
        QCOMPARE(again.operatorBox()->currentText(), QStringLiteral("li"));
        QCOMPARE(again.operatorIdBox()->text(), QStringLiteral("A7"));
        again.show();
        // Unlike the name, the password is compared with case: "PW" is not "pw".
        again.passwordBox()->setText(QStringLiteral("PW"));
        QTest::mouseClick(again.okButton(), Qt::LeftButton);
        QCOMPARE(again.result(), int(QDialog::Rejected));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("没有通过验证。"));
        QCOMPARE(boxes.last().caption, QStringLiteral("警告"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Critical);
        // The failed attempt also ends the earlier login of li; the program does not fall back to
        // the previous operator.
        QVERIFY(!LoginUser().IsLoggedIn());
    }

    // The password check (a hash of the cost new hashes get) runs while the dialog's event loop
    // goes on: a timer fires meanwhile, and a second Return, Escape and 取消 then change nothing.
    void loginAnswersDuringCheck_data() { addDialectRows(); }
    // The ticker acts in three phases: it fills in the dialog once, waits until Return has been
    // pressed, then counts its ticks while the check runs. ShowLoginDialog() blocks throughout, so
    // all input has to come from timers.
    void loginAnswersDuringCheck()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        // The cost must be set before insertOperator(), which makes the stored hash with it.
        // useFastHashes() follows afterwards and leaves that hash as slow to check as it was made.
        SetPasswordIterationsForTesting(0);
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        useFastHashes();
        installAdminServices(&m_operators);
        bool returned = false;
        int ticksDuringCheck = 0;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [&] {
            auto *d = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
            // Before the dialog opens and after it closes there is nothing to drive, and such
            // ticks are not counted.
            if (!d)
                return;
            if (!returned) {
                // The empty name marks the first tick. Later ticks find "li" there and do not type
                // the password a second time.
                if (d->operatorBox()->currentText().isEmpty()) {
                    d->operatorBox()->setEditText(QStringLiteral("li"));
                    QTest::keyClicks(d->passwordBox(), QStringLiteral("pw"));
                    // Return is pressed from a separate timer event. Pressed directly here, the
                    // check would run inside the ticker's own slot, and Qt does not fire a timer
                    // again while its slot is still running, so no tick could be counted.
                    QTimer::singleShot(0, d, [&returned, d] {
                        // Set before the key press, because that call runs the whole check and the
                        // ticks arriving meanwhile must already see it.
                        returned = true;
                        QTest::keyClick(d->passwordBox(), Qt::Key_Return);
                    });
                }
                return;
            }
            // The extra Return, Escape and cancel are sent on the first tick of the check; later
            // ticks only count.
            if (++ticksDuringCheck == 1) {
                QTest::keyClick(d->passwordBox(), Qt::Key_Return);
                QTest::keyClick(d, Qt::Key_Escape);
                d->cancelButton()->click();
            }
        });
        ticker.start();
        // True although cancel was clicked during the check: the first Return decides.
        QVERIFY(ShowLoginDialog());
        ticker.stop();
        QVERIFY(returned);
        // If the check blocked the event loop, the count would stay at 0.
        QVERIFY2(ticksDuringCheck > 0, "no timer fired while the password was checked");
        QVERIFY(LoginUser().IsLoggedIn());
        QCOMPARE(LoginUser().GetName(), QStringLiteral("li"));
        QCOMPARE(boxes.count(), 0);
    }

    // The login through the admin services, with the program's main window following the operator.
    void showLoginDialog_data() { addDialectRows(); }
    void showLoginDialog()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        OperatorServices &services = m_operators;
        installAdminServices(&services);
        // Arms the answer first and then opens the dialog; the other order would block before the
        // timer exists.
        auto login = [](const QString &name, const QString &password) {
            answerModal<TfrmLogin>([name, password](TfrmLogin *d) {
                d->operatorBox()->setEditText(name);
                d->passwordBox()->setText(password);
                return d->okButton();
            });
            return ShowLoginDialog();
        };
        QVERIFY(login(QStringLiteral("li"), QStringLiteral("pw")));
        QCOMPARE(services.LoginUserName(), QStringLiteral("li"));
        QVERIFY(!services.IsAdmin());

        // Panel 3 shows the operator's login time (the database's clock) and follows each login.
        m_shell.services().CreateMainWindow();
        auto *main = qobject_cast<TfrmDornMain *>(m_shell.services().MainWindow());
        QVERIFY(main);
        TvlRuskStatusBarMgr *bar = main->StatusBarMain();
        // The main window is created after the login, so it has to pick up the current operator
        // when it is built and not just react to later logins.
        QCOMPARE(bar->PanelText(1), QStringLiteral("li"));
        QCOMPARE(bar->PanelText(3), AppDateTimeToText(LoginUser().GetLoginTime().toQDateTime()));
        const VlDateTime first = LoginUser().GetLoginTime();
        // A little over one second, so that the two login times differ even if the database clock
        // gives whole seconds.
        QTest::qWait(1100);
        QVERIFY(login(QStringLiteral("li"), QStringLiteral("pw")));
        QVERIFY(LoginUser().GetLoginTime() > first);
        QCOMPARE(bar->PanelText(3), AppDateTimeToText(LoginUser().GetLoginTime().toQDateTime()));

        // Cancelling a re-login locks the system, and the main window's status bar says so.
        answerModal<TfrmLogin>([](TfrmLogin *d) { return d->cancelButton(); });
        // The operator who was logged in before the cancelled dialog is logged out as well.
        QVERIFY(!ShowLoginDialog());
        QVERIFY(!LoginUser().IsLoggedIn());
        QVERIFY(services.LoginUserName().isEmpty());
        QVERIFY(bar->PanelText(1).isEmpty());
        QVERIFY(bar->PanelText(3).isEmpty());
        // With nobody logged in the right is refused and the locked message shown. This text ends
        // with a Chinese full stop, while the one from EnsureLoggedIn() ends with a plain dot;
        // both are compared exactly.
        QVERIFY(!LoginUser().CheckRight(QStringLiteral("NChaXunHuaDan"), QStringLiteral("查询话单(&D)")));
        QCOMPARE(boxes.last().text, QStringLiteral("系统已被锁定,请更换操作员。"));
    }

    void operatorNote_data() { addDialectRows(); }
    void operatorNote()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        TfrmLogin dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(dlg.getPasswordButton(), Qt::LeftButton);
        // The note shows in the shell's on-demand hint.
        TvlManualHintWnd *note = dynamic_cast<DornShellServices &>(shellServices()).ManualHint();
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        // The comparison is exact down to the blank inside the h2 tag, but covers just the start
        // of the note.
        QVERIFY(note->ShownText().startsWith(QStringLiteral("<center> <h2 >提示</h2></center><br><hr color=\"red\"><br>")));
        // sendEvent() delivers the event before it returns and hiding is immediate, so no wait is
        // needed here; showing the note is waited for.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(dlg.getPasswordButton(), &leave);
        QVERIFY(!note->isVisible());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(dlg.getPasswordButton(), &enter);
        QTRY_VERIFY(note->isVisible());
    }

    void modifyPassword_data() { addDialectRows(); }
    // One dialog goes through a wrong old password, a wrong confirmation and then success, which
    // shows that a refused attempt leaves it open and usable.
    void modifyPassword()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertOperator(QStringLiteral("li"), QStringLiteral("old"), PasswordForm::Plain);

        // Nobody logged in: the locked message and no dialog.
        QCOMPARE(ShowModifyPassword(nullptr), int(QDialog::Rejected));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("系统已被锁定,请更换操作员.")});
        boxes.clear();

        // This login already replaces the plain password in the table by its hash.
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("old")));
        const VlDateTime loginTime = LoginUser().GetLoginTime();
        TfrmModifyPassword dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("修改口令"));
        QCOMPARE(dlg.operatorLabel()->text(), QStringLiteral("li"));
        dlg.show();

        dlg.oldPasswordBox()->setText(QStringLiteral("OLD"));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("因旧口令不符，修改口令失败."));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        // 0 is both the initial result and the value of Rejected, so the visibility check on the
        // next line is what shows that the dialog did not close.
        QCOMPARE(dlg.result(), 0);
        QVERIFY(dlg.isVisible());

        // Blanks around the old password are ignored, so this attempt passes the first check and
        // fails at the confirmation, where "New" and "new" differ by case.
        dlg.oldPasswordBox()->setText(QStringLiteral(" old "));
        dlg.newPasswordBox()->setText(QStringLiteral("New"));
        dlg.confirmBox()->setText(QStringLiteral("new"));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("因确认新口令不符，修改口令失败."));
        QVERIFY(dlg.isVisible());
        // The refused change left the table alone. storedPassword() gives the stored text and its
        // encoded flag, the two values VerifyPassword() needs.
        QVERIFY(VerifyPassword(QStringLiteral("old"), storedPassword(QStringLiteral("Users"), QStringLiteral("li")).first,
                               storedPassword(QStringLiteral("Users"), QStringLiteral("li")).second));

        // Just the confirmation is retyped; the other boxes kept their text, and " New " equals
        // "New" without its blanks.
        dlg.confirmBox()->setText(QStringLiteral(" New "));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("口令修改成功."));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const auto [stored, encoded] = storedPassword(QStringLiteral("Users"), QStringLiteral("li"));
        QVERIFY(IsHashedPassword(stored));
        QVERIFY(encoded);
        QVERIFY(LoginUser().IsLoggedIn());
        // Changing the password is not a new login: the time stays, while the record in memory
        // takes over the new hash.
        QCOMPARE(LoginUser().GetLoginTime(), loginTime);
        QCOMPARE(LoginUser().GetPassword(), stored);
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("New")));

        // An empty new password is accepted and stored hashed.
        TfrmModifyPassword second;
        // The new password and its confirmation stay empty, which counts as a match.
        second.oldPasswordBox()->setText(QStringLiteral("New"));
        QTest::mouseClick(second.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("口令修改成功."));
        QVERIFY(IsHashedPassword(storedPassword(QStringLiteral("Users"), QStringLiteral("li")).first));
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QString()));

        // Through the command: cancel leaves everything as it was.
        answerModal<TfrmModifyPassword>([](TfrmModifyPassword *d) { return d->cancelButton(); });
        // li is logged in now, so the dialog does open and Rejected comes from the cancel button,
        // not from the locked message as at the start.
        QCOMPARE(ShowModifyPassword(nullptr), int(QDialog::Rejected));
    }

private:
    // Declared before m_operators, so it is constructed first and destroyed last.
    ShellInstallation m_shell;
    // Installed by pointer in some tests; cleanup() removes the pointer after each of them, long
    // before this member is destroyed.
    OperatorServices m_operators;
};

// The dialogs are widgets and need the QApplication that this macro creates.
QTEST_MAIN(tst_LoginDialogs)
#include "tst_logindialogs.moc"
