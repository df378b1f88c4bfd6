// The logged-in operator on both dialects: login with each stored password form, names without
// case, administrators, the operator list with its table re-creation and the built-in administrator.
#include "admintestenv.h"

#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QTest>

using namespace wdorn;
using namespace wdorn::test;

// Works without dialogs: rows are inserted straight into the tables, then the login functions are
// called and both the record in memory and the stored rows are compared. LoginUser() is the one
// shared record of the program, while a local TLoginUser is a separate object that can load a name
// without logging anybody in.
class tst_LoginUser : public QObject {
    Q_OBJECT
private slots:
    // The shared record would otherwise carry a login into the next row, whose database is a new
    // one.
    void cleanup() { LoginUser().Reset(); }

    // Crosses the dialects with the three stored forms, so two dialects give six rows, with names
    // such as "sqlite plain". The form travels as int and is cast back in the test.
    void loginWithEachForm_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<int>("form");
        for (const QString &d : testDialects()) {
            QTest::newRow(qPrintable(d + QStringLiteral(" plain"))) << d << int(PasswordForm::Plain);
            QTest::newRow(qPrintable(d + QStringLiteral(" base64"))) << d << int(PasswordForm::Base64);
            QTest::newRow(qPrintable(d + QStringLiteral(" hashed"))) << d << int(PasswordForm::Hashed);
        }
    }
    void loginWithEachForm()
    {
        QFETCH(QString, dialect);
        QFETCH(int, form);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        // The password holds a capital, a blank and Chinese characters, so a form that lost case
        // or encoding would fail. After the form come the group, the number, the administrator
        // flag and the department, which the getters below return.
        insertOperator(QStringLiteral("zhang"), QStringLiteral("Pass 口令"), PasswordForm(form), QStringLiteral("前台"),
                       QStringLiteral("007"), false, QStringLiteral("财务"));

        // A wrong password (another case) fails and leaves the record reset.
        QVERIFY(!LoginUser().Login(QStringLiteral("zhang"), QStringLiteral("pass 口令")));
        QVERIFY(!LoginUser().IsLoggedIn());
        // A failed login leaves neither a time nor a name behind, so the record cannot be taken
        // for that of a half logged-in operator.
        QVERIFY(LoginUser().GetLoginTime().isEmpty());
        QVERIFY(LoginUser().GetName().isEmpty());

        // The failed attempt before does not stand in the way of a correct one.
        QVERIFY(LoginUser().Login(QStringLiteral("zhang"), QStringLiteral("Pass 口令")));
        QVERIFY(LoginUser().IsLoggedIn());
        QVERIFY(!LoginUser().GetLoginTime().isEmpty());
        QCOMPARE(LoginUser().GetName(), QStringLiteral("zhang"));
        QCOMPARE(LoginUser().GetDept(), QStringLiteral("财务"));
        QCOMPARE(LoginUser().GetUserGroup(), QStringLiteral("前台"));
        QCOMPARE(LoginUser().GetOperatorId(), QStringLiteral("007"));
        QVERIFY(!LoginUser().IsAdmin());
        // Reports name an operator by number; an administrator without one appears by name, as
        // administratorWinsOverOperator() shows.
        QCOMPARE(LoginUser().GetReportOperator(), QStringLiteral("007"));

        // Every form ends up hashed, and the same password still logs in.
        const auto [stored, encoded] = storedPassword(QStringLiteral("Users"), QStringLiteral("zhang"));
        // On failure the stored text is printed, which tells which form was left in the table.
        QVERIFY2(IsHashedPassword(stored), qPrintable(stored));
        QVERIFY(encoded);
        // The record in memory has to follow the rewritten row; otherwise it would still hold the
        // old form.
        QCOMPARE(LoginUser().GetPassword(), stored);
        // The first login was checked against the original form. After the reset, the second one
        // is checked against the hash that the first one wrote.
        LoginUser().Reset();
        QVERIFY(LoginUser().Login(QStringLiteral("zhang"), QStringLiteral("Pass 口令")));
        // Login() itself stays silent, even when it fails; the message about a failed check
        // belongs to the login dialog.
        QCOMPARE(boxes.count(), 0);
    }

    void namesWithoutCase_data() { addDialectRows(); }
    void namesWithoutCase()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        insertOperator(QStringLiteral("wang"), QStringLiteral("pw"));
        insertAdministrator(QStringLiteral("Boss"), QStringLiteral("pw2"));

        // The record takes the spelling of the table, "wang", not the one typed.
        QVERIFY(LoginUser().Login(QStringLiteral("WANG"), QStringLiteral("pw")));
        QCOMPARE(LoginUser().GetName(), QStringLiteral("wang"));
        // Administrators are found in the same way, with surrounding blanks dropped as well.
        QVERIFY(LoginUser().Login(QStringLiteral("  bOsS "), QStringLiteral("pw2")));
        QVERIFY(LoginUser().IsAdmin());
        // Boss is still logged in here, and a failed attempt with an unknown name ends that login
        // too.
        QVERIFY(!LoginUser().Login(QStringLiteral("nobody"), QStringLiteral("pw")));
        QVERIFY(!LoginUser().IsLoggedIn());

        // Both kinds of names count: WANG is found among the operators and boss among the
        // administrators.
        QVERIFY(OperatorNameExists(QStringLiteral("WANG")));
        QVERIFY(OperatorNameExists(QStringLiteral("boss")));
        QVERIFY(!OperatorNameExists(QStringLiteral("nobody")));
        // A name of blanks is no name, so it does not exist.
        QVERIFY(!OperatorNameExists(QStringLiteral("   ")));
        // The unique name columns refuse a second spelling of the same name.
        QVERIFY_THROWS_EXCEPTION(std::exception, insertOperator(QStringLiteral("Wang"), QStringLiteral("x")));
    }

    void operatorIdExists_data() { addDialectRows(); }
    void operatorIdExists()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        insertOperator(QStringLiteral("li"), QString(), PasswordForm::Hashed, QString(), QStringLiteral("A01"));
        // Blanks around the number are dropped before the comparison.
        QVERIFY(OperatorIdExists(QStringLiteral(" A01 ")));
        QVERIFY(!OperatorIdExists(QStringLiteral("A02")));
        // Blanks alone are treated as no number and match nobody.
        QVERIFY(!OperatorIdExists(QStringLiteral("  ")));
    }

    void administratorWinsOverOperator_data() { addDialectRows(); }
    void administratorWinsOverOperator()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        // The helpers write to the tables directly, so the same name can stand in both. Group,
        // number and department are filled in so that the checks below would notice any of them
        // leaking into the administrator's record.
        insertOperator(QStringLiteral("chen"), QStringLiteral("user-pw"), PasswordForm::Hashed, QStringLiteral("g"),
                       QStringLiteral("9"), false, QStringLiteral("d"));
        insertAdministrator(QStringLiteral("chen"), QStringLiteral("admin-pw"), PasswordForm::Plain);

        TLoginUser user;
        // LoadByName() fills the record but sets no login; that takes Login() with a password.
        user.LoadByName(QStringLiteral("chen"));
        QVERIFY(user.IsAdmin());
        QVERIFY(user.GetDept().isEmpty());
        QVERIFY(user.GetUserGroup().isEmpty());
        QVERIFY(user.GetOperatorId().isEmpty());
        QVERIFY(!user.IsLoggedIn());

        // The operator's password is refused: the administrator row hides the operator row
        // completely, and there is no second try with the other table.
        QVERIFY(!LoginUser().Login(QStringLiteral("chen"), QStringLiteral("user-pw")));
        QVERIFY(LoginUser().Login(QStringLiteral("chen"), QStringLiteral("admin-pw")));
        // The administrator has no number, so the name stands in for it.
        QCOMPARE(LoginUser().GetReportOperator(), QStringLiteral("chen"));
        // The plain administrator row was rewritten; the operator row is untouched.
        QVERIFY(IsHashedPassword(storedPassword(QStringLiteral("GuanLiYuan"), QStringLiteral("chen")).first));
        // The last argument says that the stored text is encoded.
        QVERIFY(VerifyPassword(QStringLiteral("user-pw"),
                               storedPassword(QStringLiteral("Users"), QStringLiteral("chen")).first, true));

        // A change of password goes to the administrator row only.
        ChangeOperatorPassword(QStringLiteral("CHEN"), QStringLiteral("new"));
        // The name was given as "CHEN" and still reached the row of chen.
        QVERIFY(VerifyPassword(QStringLiteral("new"), storedPassword(QStringLiteral("GuanLiYuan"), QStringLiteral("chen")).first, true));
        QVERIFY(VerifyPassword(QStringLiteral("user-pw"), storedPassword(QStringLiteral("Users"), QStringLiteral("chen")).first, true));
    }

    void unknownNameLoadsEmpty_data() { addDialectRows(); }
    void unknownNameLoadsEmpty()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        TLoginUser user;
        // Set beforehand, so that the checks show LoadByName() clearing old values and not merely
        // leaving a new record alone.
        user.SetName(QStringLiteral("x"));
        user.SetAdmin(true);
        user.LoadByName(QStringLiteral("ghost"));
        QVERIFY(user.GetName().isEmpty());
        QVERIFY(!user.IsAdmin());
        // This differs from Reset(), after which the encoded flag is true; see resetState().
        QVERIFY(!user.IsEncoded());
        // An injection attempt is only a name.
        QVERIFY(!LoginUser().Login(QStringLiteral("' or '1'='1"), QStringLiteral("' or '1'='1")));
    }

    // Needs no database, because with nobody logged in the refusal comes without any lookup.
    void lockedTexts()
    {
        RecordingMessageBoxes boxes;
        LoginUser().Reset();
        // EnsureLoggedIn() tells the user and returns false, so a caller can simply stop.
        QVERIFY(!LoginUser().EnsureLoggedIn());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("系统已被锁定,请更换操作员."));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Information);
        // GetReportOperator() has no value that could mean "nobody", so it throws, with the same
        // text the message box showed.
        try {
            LoginUser().GetReportOperator();
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("系统已被锁定,请更换操作员."));
        }
    }

    void resetState()
    {
        TLoginUser u;
        u.SetName(QStringLiteral("a"));
        // Each value is set to the opposite of what Reset() gives, so a field it forgot would
        // show.
        u.SetEncoded(false);
        u.SetAdmin(true);
        u.Reset();
        QVERIFY(u.GetName().isEmpty());
        // An empty record counts as encoded.
        QVERIFY(u.IsEncoded());
        QVERIFY(!u.IsAdmin());
        QVERIFY(!u.IsLoggedIn());
        QVERIFY(u.GetLoginTime().isEmpty());
    }

    void builtInAdministratorReAdded_data() { addDialectRows(); }
    // Covers the life of the built-in row: created while listing, kept when it exists, and created
    // again after deletion. The initial password comes from a setting and not from the row, so it
    // still works after the row's own password was changed and lost.
    void builtInAdministratorReAdded()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        // Set before the first list, which creates the row from this setting. The blanks are
        // dropped: the login below uses "start1".
        SetInitialAdminPassword(QStringLiteral(" start1 "));
        // The setting holds a hash, so the password cannot be read back from it.
        const QString setting = SettingsStore::hklm().readString(kInitialPasswordKey, kInitialPasswordValue);
        QVERIFY(IsHashedPassword(setting));
        QVERIFY(!setting.contains(QStringLiteral("start1")));

        // Inserted as b before a, so that the list shows the order of insertion and not an
        // alphabetical one.
        insertOperator(QStringLiteral("b-op"), QStringLiteral("1"));
        insertOperator(QStringLiteral("a-op"), QStringLiteral("1"));
        QStringList names;
        // Listing has a side effect: it adds the built-in administrator if the row is missing.
        ListOperatorNames(names);
        QCOMPARE(names, (QStringList{QStringLiteral("b-op"), QStringLiteral("a-op"), kBuiltInAdministrator}));
        // A missing row is added silently; a message comes when a whole table had to be created
        // again.
        QCOMPARE(boxes.count(), 0);
        // The row receives the very hash of the setting, with no second hashing.
        QCOMPARE(storedPassword(QStringLiteral("GuanLiYuan"), kBuiltInAdministrator).first, setting);
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("start1")));
        QVERIFY(LoginUser().IsAdmin());

        // A second list keeps the one row; deleting it brings it back with the initial password.
        ChangeOperatorPassword(kBuiltInAdministrator, QStringLiteral("changed"));
        // Emptied before listing again, so that the count below comes from this call alone.
        names.clear();
        ListOperatorNames(names);
        QCOMPARE(names.count(kBuiltInAdministrator), 1);
        // Had the second list written the row again, the password would be back at "start1".
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("changed")));
        // Removes the rows but leaves the table, so this is the silent case again.
        SqlFunc->ExecSql(QStringLiteral("delete from GuanLiYuan"));
        names.clear();
        ListOperatorNames(names);
        QCOMPARE(names.last(), kBuiltInAdministrator);
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("start1")));
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from GuanLiYuan")), 1);
    }

    void shippedInitialPassword_data() { addDialectRows(); }
    void shippedInitialPassword()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        // A new installation: no setting yet; a hash of "abc" with the installation's own salt is
        // written, and another installation gets another salt.
        QVERIFY(!SettingsStore::hklm().valueExists(kInitialPasswordKey, kInitialPasswordValue));
        // Writes the setting when there is none, and puts the row into the table with the same
        // password.
        ResetBuiltInAdministrator();
        const QString first = SettingsStore::hklm().readString(kInitialPasswordKey, kInitialPasswordValue);
        QVERIFY(IsHashedPassword(first));
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("abc")));
        // Without the setting the program is in the state of a new installation, so the next call
        // has to make a new hash.
        QVERIFY(SettingsStore::hklm().deleteValue(kInitialPasswordKey, kInitialPasswordValue));
        ResetBuiltInAdministrator();
        const QString second = SettingsStore::hklm().readString(kInitialPasswordKey, kInitialPasswordValue);
        // Counting starts at 0, so section 3 is the fourth part between the $ signs: in "w$x$y$z"
        // it is "z". That part is the salt.
        QVERIFY(second.section(u'$', 3, 3) != first.section(u'$', 3, 3));
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("abc")));
        // A password written into the setting by hand is replaced by its hash at first use.
        SettingsStore::hklm().writeString(kInitialPasswordKey, kInitialPasswordValue, QStringLiteral("xyz"));
        // The plain text is turned into a hash and written back to the setting, so it does not
        // stay readable after this call.
        ResetBuiltInAdministrator();
        QVERIFY(IsHashedPassword(SettingsStore::hklm().readString(kInitialPasswordKey, kInitialPasswordValue)));
        QVERIFY(LoginUser().Login(kBuiltInAdministrator, QStringLiteral("xyz")));
    }

    void missingTablesRecreated_data() { addDialectRows(); }
    void missingTablesRecreated()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertOperator(QStringLiteral("keep"), QStringLiteral("1"));
        // Two of the three tables go and Users stays, so the operator in it must survive the
        // repair.
        dmConnect->DropTableIfExists(QStringLiteral("GuanLiYuan"));
        dmConnect->DropTableIfExists(QStringLiteral("CaoZuoQuanXian"));
        QStringList names;
        // Listing creates the missing tables first and then reads the names, which is why the
        // built-in administrator is already there.
        ListOperatorNames(names);
        QCOMPARE(names, (QStringList{QStringLiteral("keep"), kBuiltInAdministrator}));
        // One message per table, the administrators before the rights.
        QCOMPARE(boxes.texts(),
                 (QStringList{QStringLiteral("没有找到管理员表，可能已被非法删除，系统已经重建该表。\r\n\r\n"
                                             "通过系统验证后，应该修改系统管理员的口令。"),
                              QStringLiteral("操作权限表不存在，可能已经被非法删除，系统已经重建该表。\r\n\r\n"
                                             "需要重新设置操作员权限。")}));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QVERIFY(dmConnect->TableExists(QStringLiteral("CaoZuoQuanXian")));

        boxes.clear();
        // The other two tables exist again by now, so just one message is expected, and the
        // operators are lost with their table.
        dmConnect->DropTableIfExists(QStringLiteral("Users"));
        names.clear();
        ListOperatorNames(names);
        QCOMPARE(names, QStringList{kBuiltInAdministrator});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("没有找到操作员表，可能已被非法删除，系统已经重建该表！\r\n\r\n"
                                                           "通过系统验证后，需要重新建立操作员及权限。")});
    }
};

// Creates a QCoreApplication without a GUI, so these tests must not create widgets;
// RecordingMessageBoxes takes the messages instead.
QTEST_GUILESS_MAIN(tst_LoginUser)
#include "tst_loginuser.moc"
