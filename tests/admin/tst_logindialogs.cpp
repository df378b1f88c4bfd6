// The login and change-password dialogs, driven through their controls on both dialects.
#include "admintestenv.h"

#include "admin/ui/frmlogin.h"
#include "admin/ui/frmmodifypassword.h"
#include "admin/ui/operatorservices.h"
#include "app/shellservices.h"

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

class RecordingShell : public ShellServices {
public:
    QWidget *MainWindow() const override { return window; }
    void MdiChildChanged() override { ++refreshes; }
    void ShowBalloonHint(QWidget *control, const QString &title, const QString &text, bool beep) override
    {
        hints.append({control, title, text, beep});
    }
    struct Hint {
        QWidget *control;
        QString title;
        QString text;
        bool beep;
    };
    QWidget *window = nullptr;
    int refreshes = 0;
    QList<Hint> hints;
};

// Answers the next modal dialog of the class, once it runs, by clicking the button that pick gives.
template <class Dialog, class Pick>
void answerModal(Pick pick)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, pick] {
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        timer->stop();
        timer->deleteLater();
        pick(d)->click();
    });
    timer->start();
}

} // namespace

class tst_LoginDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installShellServices(&m_shell); }
    void cleanupTestCase() { installShellServices(nullptr); }
    void init()
    {
        m_shell.hints.clear();
        m_shell.refreshes = 0;
        m_shell.window = nullptr;
    }
    void cleanup() { LoginUser().Reset(); }

    void loginDialog_data() { addDialectRows(); }
    void loginDialog()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"), PasswordForm::Base64, QString(), QStringLiteral("A7"));
        insertAdministrator(QStringLiteral("boss"), QStringLiteral("bpw"), PasswordForm::Plain);

        TfrmLogin dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("操作员验证"));
        QStringList items;
        for (int i = 0; i < dlg.operatorBox()->count(); ++i)
            items << dlg.operatorBox()->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("li"), QStringLiteral("boss"), kBuiltInAdministrator}));
        QVERIFY(dlg.operatorBox()->currentText().isEmpty());
        QVERIFY(dlg.operatorIdBox()->text().isEmpty());
        QCOMPARE(dlg.passwordBox()->echoMode(), QLineEdit::Password);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Choosing an operator shows the number and empties the password; an administrator has none.
        dlg.passwordBox()->setText(QStringLiteral("typed"));
        dlg.operatorBox()->setCurrentIndex(0);
        QCOMPARE(dlg.operatorIdBox()->text(), QStringLiteral("A7"));
        QVERIFY(dlg.passwordBox()->text().isEmpty());
        dlg.operatorBox()->setCurrentIndex(1);
        QVERIFY(dlg.operatorIdBox()->text().isEmpty());

        // An empty name: a balloon hint, the dialog stays.
        dlg.operatorBox()->setEditText(QStringLiteral("   "));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(m_shell.hints.size(), 1);
        QCOMPARE(m_shell.hints.last().text, QStringLiteral("请输入或选择操作员."));
        QVERIFY(m_shell.hints.last().title.isEmpty());
        QVERIFY(!m_shell.hints.last().beep);
        QCOMPARE(m_shell.hints.last().control, static_cast<QWidget *>(dlg.operatorBox()));
        QVERIFY(dlg.isVisible());
        QCOMPARE(boxes.count(), 0);

        // A name in capitals with blanks around name and password, confirmed by Enter.
        dlg.operatorBox()->setEditText(QStringLiteral(" LI "));
        QCOMPARE(dlg.operatorIdBox()->text(), QStringLiteral("A7"));
        QTest::keyClicks(dlg.passwordBox(), QStringLiteral(" pw "));
        QTest::keyClick(dlg.passwordBox(), Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(LoginUser().IsLoggedIn());
        QCOMPARE(LoginUser().GetName(), QStringLiteral("li"));
        QCOMPARE(boxes.count(), 0);

        // A re-login offers the current operator; a wrong password closes with cancel.
        TfrmLogin again;
        QCOMPARE(again.operatorBox()->currentText(), QStringLiteral("li"));
        QCOMPARE(again.operatorIdBox()->text(), QStringLiteral("A7"));
        again.show();
        again.passwordBox()->setText(QStringLiteral("PW"));
        QTest::mouseClick(again.okButton(), Qt::LeftButton);
        QCOMPARE(again.result(), int(QDialog::Rejected));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("没有通过验证。"));
        QCOMPARE(boxes.last().caption, QStringLiteral("警告"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Critical);
        QVERIFY(!LoginUser().IsLoggedIn());
    }

    void showLoginDialog_data() { addDialectRows(); }
    void showLoginDialog()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        OperatorServices services;

        answerModal<TfrmLogin>([](TfrmLogin *d) {
            d->operatorBox()->setEditText(QStringLiteral("li"));
            d->passwordBox()->setText(QStringLiteral("pw"));
            return d->okButton();
        });
        QVERIFY(services.ShowLoginDialog());
        QCOMPARE(services.LoginUserName(), QStringLiteral("li"));
        QVERIFY(!services.IsAdmin());
        QCOMPARE(m_shell.refreshes, 0);  // no main window yet

        // Cancelling a re-login locks the system, and the main window refreshes its status bar.
        QWidget mainWindow;
        m_shell.window = &mainWindow;
        answerModal<TfrmLogin>([](TfrmLogin *d) { return d->cancelButton(); });
        QVERIFY(!ShowLoginDialog());
        QVERIFY(!LoginUser().IsLoggedIn());
        QVERIFY(services.LoginUserName().isEmpty());
        QCOMPARE(m_shell.refreshes, 1);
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
        QVERIFY(dlg.noteWindow());
        QVERIFY(dlg.noteWindow()->isVisible());
        QVERIFY(dlg.noteWindow()->text().startsWith(QStringLiteral("<center> <h2 >提示</h2></center><br><hr color=\"red\"><br>")));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(dlg.getPasswordButton(), &leave);
        QVERIFY(!dlg.noteWindow()->isVisible());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(dlg.getPasswordButton(), &enter);
        QVERIFY(dlg.noteWindow()->isVisible());
    }

    void modifyPassword_data() { addDialectRows(); }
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
        QCOMPARE(dlg.result(), 0);
        QVERIFY(dlg.isVisible());

        dlg.oldPasswordBox()->setText(QStringLiteral(" old "));
        dlg.newPasswordBox()->setText(QStringLiteral("New"));
        dlg.confirmBox()->setText(QStringLiteral("new"));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("因确认新口令不符，修改口令失败."));
        QVERIFY(dlg.isVisible());
        QVERIFY(VerifyPassword(QStringLiteral("old"), storedPassword(QStringLiteral("Users"), QStringLiteral("li")).first,
                               storedPassword(QStringLiteral("Users"), QStringLiteral("li")).second));

        dlg.confirmBox()->setText(QStringLiteral(" New "));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("口令修改成功."));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const auto [stored, encoded] = storedPassword(QStringLiteral("Users"), QStringLiteral("li"));
        QVERIFY(IsHashedPassword(stored));
        QVERIFY(encoded);
        QVERIFY(LoginUser().IsLoggedIn());
        QCOMPARE(LoginUser().GetLoginTime(), loginTime);
        QCOMPARE(LoginUser().GetPassword(), stored);
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("New")));

        // An empty new password is accepted and stored hashed.
        TfrmModifyPassword second;
        second.oldPasswordBox()->setText(QStringLiteral("New"));
        QTest::mouseClick(second.okButton(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("口令修改成功."));
        QVERIFY(IsHashedPassword(storedPassword(QStringLiteral("Users"), QStringLiteral("li")).first));
        QVERIFY(LoginUser().Login(QStringLiteral("li"), QString()));

        // Through the command: cancel leaves everything as it was.
        answerModal<TfrmModifyPassword>([](TfrmModifyPassword *d) { return d->cancelButton(); });
        QCOMPARE(ShowModifyPassword(nullptr), int(QDialog::Rejected));
    }

private:
    RecordingShell m_shell;
};

QTEST_MAIN(tst_LoginDialogs)
#include "tst_logindialogs.moc"
