// Rights and user groups on both dialects: the rights of administrators, of an empty group and of a
// group with rows; the refusal and lock texts; groups; saving a group's rights from the catalogue.
#include "admintestenv.h"

#include "admin/usergroup.h"

#include <QTest>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Exercises the operator login, the menu-right checks, the user groups and the catalogue of rights
// against test databases, most cases once per SQL dialect. Rights are rows of CaoZuoQuanXian: the
// tests write them directly with grant or through SaveGroupRights, then read them back with
// rightRows, GetGroupRight or the logged-in operator's HasRight and CheckRight. The list below is
// the flat menu that a provider hands over, each entry naming its parent, from which
// MainMenuRightsTree builds the nested form. The login user and the menu provider are shared by
// the whole process, so cleanup resets both after each test.
QList<TRightsItem> sampleMenu()
{
    return {
        {QStringLiteral("NSysAdmin"), QStringLiteral("系统管理(&S)"), QString()},
        {QStringLiteral("NSetConnect"), QStringLiteral("数据库连接设置(&O)"), QStringLiteral("NSysAdmin")},
        {QString(), QStringLiteral("-"), QStringLiteral("NSysAdmin")},
        {QStringLiteral("NBackAndRestore"), QStringLiteral("数据备份及恢复"), QStringLiteral("NSysAdmin")},
        {QStringLiteral("NBackupData"), QStringLiteral("数据备份(&B)"), QStringLiteral("NBackAndRestore")},
        {QStringLiteral("NRestoreData"), QStringLiteral("数据恢复(&H)"), QStringLiteral("NBackAndRestore")},
        {QStringLiteral("N1"), QStringLiteral("查询统计(&Q)"), QString()},
        {QStringLiteral("NChaXunHuaDan"), QStringLiteral("查询话单(&D)"), QStringLiteral("N1")},
        {QStringLiteral("NYueTongJiManage"), QStringLiteral("月统计管理(&G)"), QStringLiteral("N1")},
    };
}

// One stored right, its fields in the column order of the select in rightRows, which fills them by
// position.
struct RightRow {
    QString name;
    QString caption;
    int index;
    bool canUse;
};

// Reads a group's rows in the order of Id, so the position of a row tells when it was written.
// saveGroupRights relies on this to check the order in which the menu tree is walked.
QList<RightRow> rightRows(const QString &group)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group);
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select MenuItemName, MenuItemCaption, MenuIndex, BCanUse from "
                                                    "CaoZuoQuanXian where UserGroup = :UserGroup order by Id"),
                                     p);
    QList<RightRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toBool()});
    return rows;
}

// Inserts one row without looking for an existing one, so two calls with the same group and right
// leave two rows. Caption and index are fillers, as the tests that use it look only at group, name
// and flag.
void grant(const QString &group, const QString &right, bool canUse)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group);
    p.add(QStringLiteral("MenuItemName"), right);
    p.add(QStringLiteral("BCanUse"), canUse ? 1 : 0);
    SqlFunc->ExecSql(QStringLiteral("insert into CaoZuoQuanXian (UserGroup, MenuItemName, MenuItemCaption, MenuIndex, "
                                    "BCanUse) values (:UserGroup, :MenuItemName, 'x', 0, :BCanUse)"),
                     p);
}

} // namespace

class tst_Rights : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and every data row, also after a failed one. catalogue depends on it,
    // because it expects to start without a provider.
    void cleanup()
    {
        LoginUser().Reset();
        SetMainMenuRightsProvider({});
    }

    // The cut is made at the first ASCII parenthesis, which normally opens the accelerator. The
    // full-width parenthesis is a different character and belongs to the caption, so that row
    // comes back whole, while "a(b)(c)" loses both groups and leaves "a".
    void captionCut_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::newRow("accelerator") << "月统计管理(&G)" << "月统计管理";
        QTest::newRow("none") << "帐套管理" << "帐套管理";
        QTest::newRow("full-width") << "补帐（结帐后补旅客消费记录）" << "补帐（结帐后补旅客消费记录）";
        QTest::newRow("first paren") << "a(b)(c)" << "a";
    }
    void captionCut()
    {
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        QCOMPARE(CaptionBeforeParen(caption), shown);
    }

    // Goes from operators who may do everything, through one without a group, to one whose group
    // has rows. HasRight answers silently; CheckRight gives the same answer but shows a box when
    // it refuses, which is why the box count is checked between the steps.
    void rightsOfOperators_data() { addDialectRows(); }
    void rightsOfOperators()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        insertAdministrator(QStringLiteral("root"), QStringLiteral("r"));
        // This operator has an empty group and gets full rights from the last argument alone.
        insertOperator(QStringLiteral("flagged"), QStringLiteral("f"), PasswordForm::Hashed, QString(), QString(), true);
        // The group consists of two blanks and must count as no group at all.
        insertOperator(QStringLiteral("nogroup"), QStringLiteral("n"), PasswordForm::Hashed, QStringLiteral("  "));
        insertOperator(QStringLiteral("clerk"), QStringLiteral("c"), PasswordForm::Hashed, QStringLiteral("Front"));
        // Together with the next row this would let "nogroup" in if the group were simply looked
        // up, by its exact text or trimmed. The refusal further down therefore proves that an
        // empty group is turned away in spite of matching rows.
        grant(QString(), QStringLiteral("NChaXunHuaDan"), true);   // a row under the empty group
        grant(QStringLiteral("  "), QStringLiteral("NChaXunHuaDan"), true);
        grant(QStringLiteral("front"), QStringLiteral("NChaXunHuaDan"), true);  // group names without case
        // A row that exists but has its flag off; it must refuse just as a missing row does.
        grant(QStringLiteral("Front"), QStringLiteral("NHuaDanGuanLi"), false);

        QVERIFY(LoginUser().Login(QStringLiteral("root"), QStringLiteral("r")));
        // No row has this name, so the answer can only come from the operator being an
        // administrator.
        QVERIFY(LoginUser().HasRight(QStringLiteral("NoSuchRight")));
        QVERIFY(LoginUser().CheckRight(QStringLiteral("NHuaDanGuanLi"), QStringLiteral("话单管理(&L)")));
        QVERIFY(LoginUser().Login(QStringLiteral("flagged"), QStringLiteral("f")));
        QVERIFY(LoginUser().HasRight(QStringLiteral("NoSuchRight")));

        QVERIFY(LoginUser().Login(QStringLiteral("nogroup"), QStringLiteral("n")));
        QVERIFY(!LoginUser().HasRight(QStringLiteral("NChaXunHuaDan")));

        QVERIFY(LoginUser().Login(QStringLiteral("clerk"), QStringLiteral("c")));
        // The operator's group is "Front" and the granting row says "front", so this passes only
        // if case is ignored in group names. The next check does the same for the name of the
        // right.
        QVERIFY(LoginUser().HasRight(QStringLiteral("NChaXunHuaDan")));
        QVERIFY(LoginUser().HasRight(QStringLiteral("nchaxunhuadan")));
        QVERIFY(!LoginUser().HasRight(QStringLiteral("NHuaDanGuanLi")));
        // No row for this right exists yet; the grant further down adds one.
        QVERIFY(!LoginUser().HasRight(QStringLiteral("NYueTongJiManage")));
        QCOMPARE(boxes.count(), 0);

        QVERIFY(LoginUser().CheckRight(QStringLiteral("NChaXunHuaDan"), QStringLiteral("查询话单(&D)")));
        QCOMPARE(boxes.count(), 0);
        // The first refusal that shows a box. The caption passed in ends in "(&G)", and the
        // expected text has it cut off as in captionCut.
        QVERIFY(!LoginUser().CheckRight(QStringLiteral("NYueTongJiManage"), QStringLiteral("月统计管理(&G)")));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("对不起，clerk 没有 \"月统计管理\" 的操作权限。"));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Critical);
        // A caption without a parenthesis goes into the message unchanged.
        QVERIFY(!LoginUser().CheckRight(QStringLiteral("NAccountManage"), QStringLiteral("帐套管理")));
        QCOMPARE(boxes.last().text, QStringLiteral("对不起，clerk 没有 \"帐套管理\" 的操作权限。"));

        // A change counts from the next check on.
        grant(QStringLiteral("Front"), QStringLiteral("NYueTongJiManage"), true);
        // The operator has not logged in again since the grant, so rights must not be kept from
        // the time of login.
        QVERIFY(LoginUser().HasRight(QStringLiteral("NYueTongJiManage")));

        boxes.clear();
        // With nobody logged in, even a right that the last operator held is refused. The text is
        // then the lock message with the Information icon, not the Critical refusal that names an
        // operator.
        LoginUser().Reset();
        QVERIFY(!LoginUser().CheckRight(QStringLiteral("NChaXunHuaDan"), QStringLiteral("查询话单(&D)")));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("系统已被锁定,请更换操作员。"));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Information);
    }

    // Follows groups through adding, listing, renaming and deleting, with names compared without
    // case throughout. Renaming and deleting must carry the group's rows in CaoZuoQuanXian along,
    // or rights would stay behind under a name that no longer exists.
    void groups_data() { addDialectRows(); }
    void groups()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        RecordingMessageBoxes boxes;
        QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("b组"), QStringLiteral("second"))));
        QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("A组"), QStringLiteral("first"))));
        // Differs from the stored "A组" only in case, so it is refused with a warning and the list
        // stays at two groups.
        QVERIFY(!AddUserGroup(TvlUserGroup(QStringLiteral("a组"), QStringLiteral("dup"))));
        QCOMPARE(boxes.last().text, QStringLiteral("用户分组 a组 已经存在。"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Warning);
        QVERIFY(UserGroupExists(QStringLiteral("B组")));

        QStringList names;
        ListUserGroups(names);
        QCOMPARE(names.size(), 2);
        const std::vector<TvlUserGroup> groups = LoadUserGroups();
        QCOMPARE(groups.size(), size_t(2));
        // Which of the two names comes first is left open. The check only demands that
        // ListUserGroups and LoadUserGroups agree on the order, by matching the memo to the first
        // name.
        QCOMPARE(groups.at(0).StrMemo, names.at(0) == QStringLiteral("A组") ? QStringLiteral("first") : QStringLiteral("second"));

        grant(QStringLiteral("A组"), QStringLiteral("NChaXunHuaDan"), true);
        // The second argument is the old name, given here in another case than the stored one. The
        // right granted just before must afterwards be found under "C组" and no longer under "A组".
        UpdateUserGroup(TvlUserGroup(QStringLiteral("C组"), QStringLiteral("renamed")), QStringLiteral("a组"));
        QVERIFY(!UserGroupExists(QStringLiteral("A组")));
        QVERIFY(GetGroupRight(QStringLiteral("C组"), QStringLiteral("NChaXunHuaDan")));
        QVERIFY(!GetGroupRight(QStringLiteral("A组"), QStringLiteral("NChaXunHuaDan")));
        DeleteUserGroup(QStringLiteral("C组"));
        QVERIFY(!UserGroupExists(QStringLiteral("C组")));
        // Deleting the group has also removed the row that the rename had moved to it.
        QCOMPARE(rightRows(QStringLiteral("C组")).size(), 0);

        // A missing UserGroup table is re-created without a message.
        boxes.clear();
        dmConnect->DropTableIfExists(QStringLiteral("UserGroup"));
        // Emptied first, so that names left from the earlier listing cannot decide the check
        // below.
        names.clear();
        ListUserGroups(names);
        QVERIFY(names.isEmpty());
        QCOMPARE(boxes.count(), 0);

        // Both name and memo are compared without case; the next line shows that an equal memo
        // does not make up for another name.
        QVERIFY(TvlUserGroup(QStringLiteral("x"), QStringLiteral("Memo")).SameAs(TvlUserGroup(QStringLiteral("X"), QStringLiteral("memo"))));
        QVERIFY(!TvlUserGroup(QStringLiteral("x"), QStringLiteral("m")).SameAs(TvlUserGroup(QStringLiteral("y"), QStringLiteral("m"))));
    }

    // Needs no database: the tree is built from the provider's list alone. Without a provider both
    // the list and the tree are empty.
    void catalogue()
    {
        QVERIFY(MainMenuRights().isEmpty());
        QVERIFY(MainMenuRightsTree().items.empty());
        SetMainMenuRightsProvider([] { return sampleMenu(); });
        const TRightsMenuItem menu = MainMenuRightsTree();
        // Only the entries without a parent, NSysAdmin and N1, stand at the top.
        QCOMPARE(menu.items.size(), size_t(2));
        const TRightsMenuItem &sys = menu.items.at(0);
        QCOMPARE(sys.name, QStringLiteral("NSysAdmin"));
        QCOMPARE(sys.items.size(), size_t(3));
        // The separator stays in the tree and takes up a position. The submenu after it therefore
        // has menuIndex 2, not 1.
        QVERIFY(sys.items.at(1).separator);
        QCOMPARE(sys.items.at(2).menuIndex, 2);
        QCOMPARE(sys.items.at(2).items.at(1).name, QStringLiteral("NRestoreData"));
        // Positions start again at 0 under each parent, so the second child of N1 has 1.
        QCOMPARE(menu.items.at(1).items.at(1).menuIndex, 1);

        const TRightsMenuItem other = OtherRightsMenu();
        QCOMPARE(other.name, QStringLiteral("QiTaShouFeiQuanXian"));
        QCOMPARE(other.caption, QStringLiteral("其它权限"));
        // These 14 entries and their parent make up the 15 extra rows that saveGroupRights counts.
        QCOMPARE(other.items.size(), size_t(14));
        QCOMPARE(other.items.at(10).caption, QStringLiteral("补帐（结帐后补旅客消费记录）"));
    }

    // Saves a group's rights from both trees and reads them back, first as rows and then through a
    // login. A save replaces what the group had under these trees, so repeating it must not pile
    // up rows.
    void saveGroupRights_data() { addDialectRows(); }
    void saveGroupRights()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_OPERATOR_DB(db, dialect);
        SetMainMenuRightsProvider([] { return sampleMenu(); });
        const TRightsMenuItem menu = MainMenuRightsTree();
        const TRightsMenuItem other = OtherRightsMenu();
        const QString g = QStringLiteral("前台");
        // A right of another group, there to show that the delete within a save is limited to the
        // group being saved.
        grant(QStringLiteral("后台"), QStringLiteral("NChaXunHuaDan"), true);

        // NSysAdmin is included on purpose: it has children, so its row must be written without
        // the right although it is in the set.
        const QSet<QString> granted{QStringLiteral("NSetConnect"), QStringLiteral("NBackupData"),
                                    QStringLiteral("NSysAdmin"), QStringLiteral("NSetFangTai")};
        SaveGroupRights(g, menu, other, true, granted);
        SaveGroupRights(g, menu, other, true, granted);  // a second save leaves one row per node
        QList<RightRow> rows = rightRows(g);
        // The sample menu gives 8 rows, as its 9 entries include a separator that gets none. The
        // other rights give 15: 14 entries and their parent.
        QCOMPARE(rows.size(), 8 + 15);
        QCOMPARE(rows.at(0).name, QStringLiteral("NSysAdmin"));
        QCOMPARE(rows.at(0).caption, QStringLiteral("系统管理(&S)"));
        QVERIFY(!rows.at(0).canUse);  // parents never hold the right
        QCOMPARE(rows.at(1).name, QStringLiteral("NSetConnect"));
        QVERIFY(rows.at(1).canUse);
        // Rows follow the tree depth first, each parent before its children. The index is the menu
        // position, in which the separator still counts, hence 2 for the second stored child.
        QCOMPARE(rows.at(2).name, QStringLiteral("NBackAndRestore"));
        QCOMPARE(rows.at(2).index, 2);
        QCOMPARE(rows.at(3).name, QStringLiteral("NBackupData"));
        QVERIFY(rows.at(3).canUse);
        // NRestoreData has a row although it was not granted: each node is stored, with the flag
        // telling the difference.
        QVERIFY(!rows.at(4).canUse);
        // The second tree starts after the 8 menu rows, with its own root first.
        QCOMPARE(rows.at(8).name, QStringLiteral("QiTaShouFeiQuanXian"));
        QVERIFY(GetGroupRight(g, QStringLiteral("NSetFangTai")));
        QVERIFY(!GetGroupRight(g, QStringLiteral("NChaXunHuaDan")));
        QVERIFY(GetGroupRight(QStringLiteral("后台"), QStringLiteral("NChaXunHuaDan")));  // other groups untouched

        // Without the guest-room edition the other rights are removed and not written.
        SaveGroupRights(g, menu, other, false, {QStringLiteral("NChaXunHuaDan")});
        // Only the 8 menu rows are left; the 15 written by the earlier saves are gone, not merely
        // switched off.
        rows = rightRows(g);
        QCOMPARE(rows.size(), 8);
        QVERIFY(!GetGroupRight(g, QStringLiteral("NSetFangTai")));
        QVERIFY(GetGroupRight(g, QStringLiteral("NChaXunHuaDan")));

        // The rights check reads what was saved.
        insertOperator(QStringLiteral("op"), QStringLiteral("p"), PasswordForm::Hashed, g);
        QVERIFY(LoginUser().Login(QStringLiteral("op"), QStringLiteral("p")));
        QVERIFY(LoginUser().HasRight(QStringLiteral("NChaXunHuaDan")));
        // Granted by the first saves but missing from the last set, so the last save must have
        // taken it back.
        QVERIFY(!LoginUser().HasRight(QStringLiteral("NSetConnect")));

        // Removing rights of a missing table does nothing.
        dmConnect->DropTableIfExists(QStringLiteral("CaoZuoQuanXian"));
        // The call is itself the check: the table is gone, and the test passes as long as no error
        // escapes.
        DeleteGroupMenuRights(g, menu);
    }
};

// Runs on a QCoreApplication, so no display is needed; the message boxes are recorded, not shown.
QTEST_GUILESS_MAIN(tst_Rights)
#include "tst_rights.moc"
