// The program's own database-connection settings (in place of the outside administration tool):
// driven through its controls; passwords go only to the owner-only credentials file.
#include "common/testdb.h"
#include "common/testenv.h"

#include "app/ui/connectionsettingsdialog.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "platform/settingsstore.h"
#include "start/startup.h"
#include "start/vlqorvappmgr.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace wdorn;

// Drives the connection dialog through its named controls and reads the result back with fresh
// objects, as a later start would. All tests share one test home, created once, and Qt Test runs
// the slots in the order of their declaration. The second test needs the password saved by the
// first, and the third expects the server written by the second, so the order must be kept.
class TestConnectionSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_home = std::make_unique<test::TestHome>(); }
    void savesThroughControls();
    void emptyPasswordKeepsStoredOne();
    void cancelWritesNothing();
    void runSysAdminOpensSettings();
    void networkEditionChosen();

private:
    // Sets all five fields, so an empty password here means a field left blank. The controls are
    // found by object name; findChild returns null for an unknown one, so renaming a control in
    // the dialog means changing it here too.
    static void fill(ConnectionSettingsDialog &d, const QString &server, int protocol, int style,
                     const QString &user, const QString &password)
    {
        d.findChild<QLineEdit *>(QStringLiteral("editServer"))->setText(server);
        d.findChild<QComboBox *>(QStringLiteral("comboProtocol"))->setCurrentIndex(protocol);
        d.findChild<QComboBox *>(QStringLiteral("comboLoginStyle"))->setCurrentIndex(style);
        d.findChild<QLineEdit *>(QStringLiteral("editUser"))->setText(user);
        d.findChild<QLineEdit *>(QStringLiteral("editPassword"))->setText(password);
    }
    // Clicks the real button, so the dialog's own connections run and set result() before this
    // returns.
    static void press(ConnectionSettingsDialog &d, QDialogButtonBox::StandardButton which)
    {
        d.findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(which)->click();
    }

    std::unique_ptr<test::TestHome> m_home;
};

void TestConnectionSettings::savesThroughControls()
{
    ConnectionSettingsDialog d;
    // The blanks around the server name are deliberate; the saved value is expected without them.
    fill(d, QStringLiteral(" db.example.net:5433 "), 0, 0, QStringLiteral("billing"), QStringLiteral("s3cret!"));
    // Shown without exec(), which would block in its own event loop before the button could be
    // pressed.
    d.show();
    press(d, QDialogButtonBox::Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));

    TLoginParam p;
    // Reads into a new object, so the values can only come from what the dialog stored.
    p.LoadFromRegistry();
    QCOMPARE(p.ServerName, QStringLiteral("db.example.net:5433"));
    QCOMPARE(p.UserName, QStringLiteral("billing"));
    QCOMPARE(p.ConnProtocol, 0);
    QCOMPARE(p.LoginStyle, 0);
    QCOMPARE(p.Password, QStringLiteral("s3cret!"));
    // The secret is in the owner-only file, not in the settings.
    QFile settings(SettingsStore::hklm().filePath());
    // Looks at the raw bytes of the settings file, so the password would be found under whatever
    // key it was written.
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!settings.readAll().contains("s3cret"));
    // Masks out all but the read bits of group and others; neither may be set.
    QCOMPARE(QFile::permissions(TLoginParam::CredentialsFileName()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    // A new dialog never shows it.
    ConnectionSettingsDialog again;
    // The field starts out blank even though a password is stored, which is why saving a blank one
    // must mean keeping the old one.
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("editPassword"))->text(), QString());
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("editServer"))->text(), QStringLiteral("db.example.net:5433"));
}

void TestConnectionSettings::emptyPasswordKeepsStoredOne()
{
    ConnectionSettingsDialog d;
    // Everything but the user name changes and the password stays blank, so the old password must
    // survive a save that rewrites the rest.
    fill(d, QStringLiteral("/run/postgresql"), 1, 1, QStringLiteral("billing"), QString());
    QVERIFY(d.save());
    TLoginParam p;
    p.LoadFromRegistry();
    QCOMPARE(p.ConnProtocol, 1);
    QCOMPARE(p.LoginStyle, 1);
    QCOMPARE(p.Password, QStringLiteral("s3cret!"));
}

void TestConnectionSettings::cancelWritesNothing()
{
    ConnectionSettingsDialog d;
    // Every field differs from what is stored, so any write on Cancel would show in the checks
    // below.
    fill(d, QStringLiteral("other-host"), 0, 2, QStringLiteral("x"), QStringLiteral("y"));
    d.show();
    press(d, QDialogButtonBox::Cancel);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    TLoginParam p;
    p.LoadFromRegistry();
    // Still the server saved by emptyPasswordKeepsStoredOne.
    QCOMPARE(p.ServerName, QStringLiteral("/run/postgresql"));
    QCOMPARE(p.Password, QStringLiteral("s3cret!"));
}

void TestConnectionSettings::runSysAdminOpensSettings()
{
    // Neither an outside tool nor an opener is present yet, so the call reports failure. Once an
    // opener is set, its result is passed on.
    QVERIFY(!RunSysAdmin());  // nothing installed: nothing started
    int opened = 0;
    SetConnectionSettingsOpener([&opened] { ++opened; return true; });
    QVERIFY(RunSysAdmin());
    QCOMPARE(opened, 1);
    // The opener holds a reference to the local counter and must be gone before this function
    // returns.
    SetConnectionSettingsOpener({});
}

// The network edition set up through the dialog alone: edition, server, a database that the test
// button creates, then OK; the next start reads all of it.
void TestConnectionSettings::networkEditionChosen()
{
    test::TestDatabase::Options options;
    options.createModule = false;
    WDORN_OPEN_TEST_DB(server, QStringLiteral("postgresql"), options);
    test::RecordingMessageBoxes boxes;
    // A name derived from the test database, for a database that does not exist yet. It is handed
    // to the test server for dropping before the dialog creates it.
    const QString database = server.databaseName() + QStringLiteral("_new");
    server.dropAtEnd(database);
    TLoginParam written;
    written.LoadFromRegistry();  // the test server's address and user

    ConnectionSettingsDialog d;
    // Index 0 is the edition without a server, so the server field is disabled; index 1 is the
    // network edition.
    d.findChild<QComboBox *>(QStringLiteral("comboEdition"))->setCurrentIndex(0);
    QVERIFY(!d.findChild<QLineEdit *>(QStringLiteral("editServer"))->isEnabled());
    d.findChild<QComboBox *>(QStringLiteral("comboEdition"))->setCurrentIndex(1);
    fill(d, written.ServerName, written.ConnProtocol, 0, written.UserName, written.Password);
    d.findChild<QLineEdit *>(QStringLiteral("editDatabase"))->setText(database);
    // Queued before the click, because the click asks its question and goes on with the answer
    // before it returns.
    boxes.queueAnswer(MessageBoxes::Yes);
    d.findChild<QPushButton *>(QStringLiteral("btnTest"))->click();
    // First the question that names the missing database, then the report that it was created.
    QCOMPARE(boxes.count(), 2);
    QVERIFY(boxes.boxes().at(0).text.contains(database));
    QCOMPARE(boxes.last().text, QStringLiteral("数据库 %1 已创建。").arg(database));
    d.findChild<QPushButton *>(QStringLiteral("btnTest"))->click();  // now it exists
    QCOMPARE(boxes.last().text, QStringLiteral("连接成功，数据库 %1 已经存在。").arg(database));
    QVERIFY(d.save());
    QCOMPARE(boxes.last().text, QStringLiteral("设置已保存，重新启动程序后生效。"));

    // The chosen edition is kept as a run option in the settings, apart from the login data; index
    // 1 of the combo box is stored as "8".
    QCOMPARE(SettingsStore::hklm().readString(kRunOptionsKey, kRunOptionsValue, QString()), QStringLiteral("8"));
    TvlDbAccount current;
    // The database name is read back through the account object, not through TLoginParam.
    current.LoadFromIni();
    QCOMPARE(current.DataBaseName, database);
    QVERIFY(DatabaseExists(database));

    // A wrong server is reported, nothing created.
    fill(d, QStringLiteral("127.0.0.1:1"), 0, 0, written.UserName, QString());
    d.findChild<QPushButton *>(QStringLiteral("btnTest"))->click();
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("连接 127.0.0.1 失败")));
    // Takes back the edition saved above, which would otherwise stay in the settings store.
    SettingsStore::hklm().deleteValue(kRunOptionsKey, kRunOptionsValue);
}

// Widgets need a QApplication, and it has to exist before the first dialog is built.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestConnectionSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connectionsettings.moc"
