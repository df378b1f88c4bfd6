// The program's own database-connection settings (in place of the outside administration tool):
// driven through its controls; passwords go only to the owner-only credentials file.
#include "common/testenv.h"

#include "app/ui/connectionsettingsdialog.h"
#include "app/vlqorvappmgr.h"
#include "db/dbaccount.h"
#include "platform/settingsstore.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace wdorn;

class TestConnectionSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_home = std::make_unique<test::TestHome>(); }
    void savesThroughControls();
    void emptyPasswordKeepsStoredOne();
    void cancelWritesNothing();
    void runSysAdminOpensSettings();

private:
    static void fill(ConnectionSettingsDialog &d, const QString &server, int protocol, int style,
                     const QString &user, const QString &password)
    {
        d.findChild<QLineEdit *>(QStringLiteral("editServer"))->setText(server);
        d.findChild<QComboBox *>(QStringLiteral("comboProtocol"))->setCurrentIndex(protocol);
        d.findChild<QComboBox *>(QStringLiteral("comboLoginStyle"))->setCurrentIndex(style);
        d.findChild<QLineEdit *>(QStringLiteral("editUser"))->setText(user);
        d.findChild<QLineEdit *>(QStringLiteral("editPassword"))->setText(password);
    }
    static void press(ConnectionSettingsDialog &d, QDialogButtonBox::StandardButton which)
    {
        d.findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(which)->click();
    }

    std::unique_ptr<test::TestHome> m_home;
};

void TestConnectionSettings::savesThroughControls()
{
    ConnectionSettingsDialog d;
    fill(d, QStringLiteral(" db.example.net:5433 "), 0, 0, QStringLiteral("billing"), QStringLiteral("s3cret!"));
    d.show();
    press(d, QDialogButtonBox::Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));

    TLoginParam p;
    p.LoadFromRegistry();
    QCOMPARE(p.ServerName, QStringLiteral("db.example.net:5433"));
    QCOMPARE(p.UserName, QStringLiteral("billing"));
    QCOMPARE(p.ConnProtocol, 0);
    QCOMPARE(p.LoginStyle, 0);
    QCOMPARE(p.Password, QStringLiteral("s3cret!"));
    // The secret is in the owner-only file, not in the settings.
    QFile settings(SettingsStore::hklm().filePath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!settings.readAll().contains("s3cret"));
    QCOMPARE(QFile::permissions(TLoginParam::CredentialsFileName()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    // A new dialog never shows it.
    ConnectionSettingsDialog again;
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("editPassword"))->text(), QString());
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("editServer"))->text(), QStringLiteral("db.example.net:5433"));
}

void TestConnectionSettings::emptyPasswordKeepsStoredOne()
{
    ConnectionSettingsDialog d;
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
    fill(d, QStringLiteral("other-host"), 0, 2, QStringLiteral("x"), QStringLiteral("y"));
    d.show();
    press(d, QDialogButtonBox::Cancel);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    TLoginParam p;
    p.LoadFromRegistry();
    QCOMPARE(p.ServerName, QStringLiteral("/run/postgresql"));
    QCOMPARE(p.Password, QStringLiteral("s3cret!"));
}

void TestConnectionSettings::runSysAdminOpensSettings()
{
    QVERIFY(!RunSysAdmin());  // nothing installed: nothing started
    int opened = 0;
    SetConnectionSettingsOpener([&opened] { ++opened; return true; });
    QVERIFY(RunSysAdmin());
    QCOMPARE(opened, 1);
    SetConnectionSettingsOpener({});
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestConnectionSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connectionsettings.moc"
