// The operators and rights dialog with its operator editor and group dialog, driven through their
// controls on both dialects over the main menu's real catalogue of rights; the department and
// tax-kind helpers the editor and the pickers use.
#include "admintestenv.h"

#include "admin/ui/frmczyopts.h"
#include "admin/ui/frmczyset.h"
#include "admin/ui/frmusergroup.h"
#include "admin/userdataset.h"
#include "admin/usergroup.h"
#include "app/shellservices.h"
#include "billing/dmodulesets.h"
#include "db/dataset.h"
#include "ui/components/vlmenumgr.h"
#include "ui/dornshell.h"
#include "ui/mainmenutable.h"
#include "ui/vlballoonhint.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// The balloon hint last shown by the program's shell: its text, and whether it points at the control.
QString hintText()
{
    // Reads the text kept by the shared balloon, so it can be compared without waiting for a
    // window.
    return TvlBalloonHint::instance().Description();
}

// The balloon points at the middle of its control. For a control of 100 by 20 pixels whose corner
// is at (300, 200) on the screen, that is (350, 210).
bool hintPointsAt(QWidget *control)
{
    return TvlBalloonHint::instance().Point()
        == control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
}

// An empty text at a point off the controls replaces what the shared balloon kept from an earlier
// test, which could otherwise pass for a new hint.
void clearHint()
{
    TvlBalloonHint::instance().ShowAtPoint(QString(), QString(), QPoint(-1, -1), false);
}

// Answers the next group dialog: fills name and description, then confirms (or cancels).
void answerGroupDialog(const QString &name, const QString &memo, bool confirm, QString *caption = nullptr)
{
    // Started before the click that opens the dialog, as that click returns after the dialog has
    // closed. The lambda copies its values, but caption is copied as a pointer, so the caller's
    // string must live until then.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *d = qobject_cast<TfrmUserGroup *>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before the buttons are clicked, so one call answers one dialog; the deletion
        // waits until the slot is done.
        timer->stop();
        timer->deleteLater();
        if (caption)
            *caption = d->windowTitle();
        d->EditGroupName->setText(name);
        d->MemoGroupMemo->setPlainText(memo);
        (confirm ? d->btnOk : d->btnCancel)->click();
        // A refused input leaves the dialog open, and the call that runs it would not return.
        // Cancelling ends it, so a test can check the hint or the message afterwards.
        if (d->isVisible())  // refused: leave the dialog
            d->btnCancel->click();
    });
    timer->start();
}

// Turns the menu's catalogue into the list that the rights code asks for through the provider. The
// function is stored and called later, so it captures nothing.
void installCatalogue()
{
    SetMainMenuRightsProvider([] {
        QList<TRightsItem> items;
        for (const RightsCatalogueRow &row : MainMenuRightsCatalogue())
            items.append(TRightsItem{row.name, row.caption, row.group});
        return items;
    });
}

// Searches all levels and compares case, so "Night" does not find "night". It gives the first
// match or null.
QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Finds a node by the name of its right, not by its caption, which is shortened for display. The
// walk goes depth first and looks at a parent before its children; the result is null when no node
// has the right.
QTreeWidgetItem *rightNode(QTreeWidget *tree, const QString &right)
{
    QTreeWidgetItem *hit = nullptr;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *n) {
        if (TfrmCzyOpts::NodeRight(n) == right)
            hit = n;
        // Testing hit in the loop condition ends the search on all levels once a node is found.
        for (int i = 0; i < n->childCount() && !hit; ++i)
            walk(n->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount() && !hit; ++i)
        walk(tree->topLevelItem(i));
    return hit;
}

// Counts parents as well as leaves, so a parent with two children makes 3. Saving a group writes
// one row per node, and the tests compare the row count with this number.
int countNodes(QTreeWidget *tree)
{
    int n = 0;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        ++n;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return n;
}

// Counts the stored rows of the group, granted or not; GetGroupRight() tells whether a right is
// given. The group name is bound as a parameter.
int rightsRows(const QString &group)
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from CaoZuoQuanXian where UserGroup = :g"),
                                 TvlSqlParams().add(QStringLiteral("g"), group));
}

// A fresh operator data set per test (the connection changes between tests).
struct FreshUsers {
    // The member is complete before the constructor body registers it, and the destructor takes
    // the registration back before the member dies. Declare the struct after the database is
    // opened and before the dialog, so that it outlives the dialog.
    TUserDataSet users;
    FreshUsers() { SetUserDataSet(&users); }
    ~FreshUsers() { SetUserDataSet(nullptr); }
};

} // namespace

// The tests share the catalogue provider, the balloon and LoginUser(), while each opens its own
// database and data set. They click buttons where they can and call the dialog's handlers directly
// where a click adds nothing, then compare the controls with the stored rows.
class tst_OperatorSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installCatalogue(); }
    // Runs before each data row, so a hint found in a test was given during that test.
    void init() { clearHint(); }
    void cleanup() { LoginUser().Reset(); }

    void rightsTreeFromCatalogue();
    void ticksStoredOnLeavingGroupAndClosing_data() { addDialectRows(); }
    void ticksStoredOnLeavingGroupAndClosing();
    void rightsTickedByClickAndSpace();
    void groupsAddRenameDelete_data() { addDialectRows(); }
    void groupsAddRenameDelete();
    void operatorInputChecks_data();
    void operatorInputChecks();
    void operatorsAddModifyDelete_data() { addDialectRows(); }
    void operatorsAddModifyDelete();
    void departmentsAndTaxKinds_data() { addDialectRows(); }
    void departmentsAndTaxKinds();

private:
    ShellInstallation m_shell;
};

// Runs on one dialect, as the tree is built from the menu's catalogue and not from stored rows.
void tst_OperatorSettings::rightsTreeFromCatalogue()
{
    WDORN_OPEN_OPERATOR_DB(db, QStringLiteral("sqlite"));
    FreshUsers users;
    // The tree of rights is handed to the dialog here, whereas ShowOperatorSettings() below has to
    // get its catalogue from the provider.
    TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
    QTreeWidget *tree = dialog.TreeViewGroupRight;
    // Captions are cut before "(", parents carry no tick, the billing edition has no other rights.
    QTreeWidgetItem *query = rightNode(tree, QStringLiteral("NChaXunHuaDan"));
    QVERIFY(query);
    // The menu's caption 查询话单(&D) loses everything from the bracket on, including the shortcut.
    QCOMPARE(query->text(0), QStringLiteral("查询话单"));
    // The states are -1 for a node that carries no tick, 1 for a right not granted and 2 for a
    // granted one.
    QCOMPARE(TfrmCzyOpts::NodeState(query), 1);
    QTreeWidgetItem *parent = rightNode(tree, QStringLiteral("NPhoneUserAndAccount"));
    QVERIFY(parent && parent->childCount() == 2);
    QCOMPARE(TfrmCzyOpts::NodeState(parent), -1);
    QVERIFY(!findNode(tree, kOtherRightsMenuCaption));
    QCOMPARE(dialog.PageControl->tabText(0), QStringLiteral("操作员设置"));
    QCOMPARE(dialog.PageControl->tabText(1), QStringLiteral("分组权限设置"));
    // The group list's pop-up menu: the manager's copies of the bottom buttons.
    QCOMPARE(dialog.PopupMenu1->style(), TvlMenuMgr::MenuStyle());
    QStringList items;
    for (QAction *a : dialog.PopupMenu1->actions())
        items << a->text();
    // The pop-up menu has five entries, the first with the text of the button that adds a group.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items.first(), dialog.tbnNewUserGroup->text());
    // Without a catalogue the command refuses with the known text.
    SetMainMenuRightsProvider({});
    // The error comes before any dialog is opened, so this call does not block. The blank at the
    // end of the text belongs to it.
    try {
        ShowOperatorSettings(nullptr);
        QFAIL("no error without a menu");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("pMenu is NULL "));
    }
    // The provider is shared by the whole program and initTestCase() runs just once, so it has to
    // be put back for the tests that follow.
    installCatalogue();
}

// Ticks live in the tree until something saves them. The test goes through the three occasions:
// choosing another group, closing the dialog and leaving the rights tab.
void tst_OperatorSettings::ticksStoredOnLeavingGroupAndClosing()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_OPERATOR_DB(db, dialect);
    FreshUsers users;
    RecordingMessageBoxes boxes;
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("话务"), QStringLiteral("话务员"))));
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("财务"), QString())));
    // li belongs to 财务, one of two groups, so the rights tab must follow the operator to open on
    // the right one.
    insertOperator(QStringLiteral("li"), QStringLiteral("pw"), PasswordForm::Hashed, QStringLiteral("财务"),
                   QStringLiteral("7"));
    QVERIFY(LoginUser().Login(QStringLiteral("li"), QStringLiteral("pw")));
    // The group has no stored rights yet, and a right without a row is refused.
    QVERIFY(!LoginUser().HasRight(QStringLiteral("NChaXunHuaDan")));

    // Declared outside the block, because the dialog and its tree are gone when the rows are
    // counted.
    int nodes = 0;
    {
        TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
        // The rights tab opens on the highlighted operator's group.
        dialog.PageControl->setCurrentIndex(1);
        QCOMPARE(dialog.SelectedGroup(), QStringLiteral("财务"));
        QCOMPARE(dialog.TreeViewGroupRight->headerItem()->text(0), QStringLiteral("财务 的操作权限"));
        QTreeWidget *tree = dialog.TreeViewGroupRight;
        // Calls the handler of a double click directly; rightsTickedByClickAndSpace() covers the
        // real mouse.
        dialog.TreeViewGroupRightDblClick(rightNode(tree, QStringLiteral("NChaXunHuaDan")));
        dialog.TreeViewGroupRightDblClick(rightNode(tree, QStringLiteral("N1")));  // a parent: no tick
        QCOMPARE(TfrmCzyOpts::NodeState(rightNode(tree, QStringLiteral("N1"))), -1);
        // Leaving the group stores its ticks; the operator's right follows at once.
        dialog.TvUserGroup->setCurrentItem(findNode(dialog.TvUserGroup, QStringLiteral("话务")));
        // No new login was needed: the operator's rights follow the stored rows of the group.
        QVERIFY(LoginUser().HasRight(QStringLiteral("NChaXunHuaDan")));
        QVERIFY(!LoginUser().HasRight(QStringLiteral("NHuaFeiTongJi")));
        // The tree now shows the second group, so the tick just set for the first one must not
        // remain visible.
        QCOMPARE(TfrmCzyOpts::NodeState(rightNode(tree, QStringLiteral("NChaXunHuaDan"))), 1);
        // Granting everything to the second group, stored by closing right after.
        boxes.queueAnswer(MessageBoxes::Yes);
        // The answer was queued before the click, because the question is asked and answered
        // within it.
        dialog.tbnCheckAll->click();
        QCOMPARE(boxes.last().text, QStringLiteral("是否为分组 话务 开放所有权限？"));
        // Taken while the tree still exists, for the comparison with the stored rows.
        nodes = countNodes(tree);
        // Closing saves the group that is current, without changing to another one first.
        dialog.tbnUserGroupClose->click();
    }
    // One row per tree node for each saved group, parents included, even after a second save.
    QCOMPARE(rightsRows(QStringLiteral("财务")), nodes);
    QCOMPARE(rightsRows(QStringLiteral("话务")), nodes);
    QVERIFY(GetGroupRight(QStringLiteral("话务"), QStringLiteral("NHuaDanGuanLi")));
    // A parent gets a row like the others, but it is not granted, even after everything was opened
    // for the group.
    QVERIFY(!GetGroupRight(QStringLiteral("话务"), QStringLiteral("N1")));
    {
        // Nothing is ticked here; the visit to the tab saves the same rights again. The rows must
        // be replaced and not added: with 40 nodes, a count of 80 would mean that the old rows had
        // stayed.
        TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
        dialog.PageControl->setCurrentIndex(1);
        dialog.PageControl->setCurrentIndex(0);  // leaving the tab saves as well
    }
    QCOMPARE(rightsRows(QStringLiteral("财务")), nodes);
}

// Sends real mouse and key events through the tree, where the test before called the handler.
void tst_OperatorSettings::rightsTickedByClickAndSpace()
{
    WDORN_OPEN_OPERATOR_DB(db, QStringLiteral("sqlite"));
    FreshUsers users;
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("话务"), QString())));
    TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
    // Gives the tree room for its rows; the dialog must also be on screen, as item positions are
    // taken from the laid-out view.
    dialog.resize(800, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PageControl->setCurrentIndex(1);
    QTreeWidget *tree = dialog.TreeViewGroupRight;
    QTreeWidgetItem *query = rightNode(tree, QStringLiteral("NChaXunHuaDan"));
    QTreeWidgetItem *stats = rightNode(tree, QStringLiteral("NHuaFeiTongJi"));
    QTreeWidgetItem *parent = rightNode(tree, QStringLiteral("N1"));
    // Scrolls first and measures afterwards, since the rectangle is relative to the viewport and
    // moves with scrolling. An item out of sight would give a point that the click cannot reach.
    const auto centre = [tree](QTreeWidgetItem *node) {
        tree->scrollToItem(node);
        return tree->visualItemRect(node).center();
    };
    // One click ticks a right and the next clears it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(query));
    // The click goes to the viewport, the child widget in which a tree receives its mouse events.
    QCOMPARE(TfrmCzyOpts::NodeState(query), 2);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(query));
    QCOMPARE(TfrmCzyOpts::NodeState(query), 1);
    // A second right is ticked and left that way, so that two rights are there to be saved at the
    // end.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(stats));
    QCOMPARE(TfrmCzyOpts::NodeState(stats), 2);
    // A node with sub-items carries no tick.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(parent));
    QCOMPARE(TfrmCzyOpts::NodeState(parent), -1);
    // Space ticks the current right.
    tree->setFocus();
    tree->setCurrentItem(query);
    // Making the item current did not tick it: it was cleared before, and one press of Space
    // brings it to 2.
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(TfrmCzyOpts::NodeState(query), 2);
    // The close button stores the ticks, whichever way they were set.
    dialog.tbnUserGroupClose->click();
    QVERIFY(GetGroupRight(QStringLiteral("话务"), QStringLiteral("NChaXunHuaDan")));
    QVERIFY(GetGroupRight(QStringLiteral("话务"), QStringLiteral("NHuaFeiTongJi")));
}

// Follows two groups through one open dialog, so each step starts with the selection the step
// before left. Changes are checked both in the list and in the tables.
void tst_OperatorSettings::groupsAddRenameDelete()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_OPERATOR_DB(db, dialect);
    FreshUsers users;
    RecordingMessageBoxes boxes;
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("Night"), QStringLiteral("old"))));
    TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
    dialog.PageControl->setCurrentIndex(1);

    // An empty name stays in the dialog with the balloon.
    answerGroupDialog(QStringLiteral("  "), QString(), true);
    // Returns after the helper has tried OK and then cancelled, so the list still has its one
    // group.
    dialog.tbnNewUserGroup->click();
    // The text includes the blank at its end.
    QCOMPARE(hintText(), QStringLiteral("请输入分组名。 "));
    QCOMPARE(dialog.TvUserGroup->topLevelItemCount(), 1);

    // A new group is added, selected and shown without rights.
    QString caption;
    answerGroupDialog(QStringLiteral(" Day "), QStringLiteral("白班"), true, &caption);
    dialog.tbnNewUserGroup->click();
    QCOMPARE(caption, QStringLiteral("新增用户分组"));
    // The blanks around " Day " were dropped, and the selection moved to the new group.
    QCOMPARE(dialog.SelectedGroup(), QStringLiteral("Day"));
    QVERIFY(UserGroupExists(QStringLiteral("Day")));

    // A duplicate name (without case) is refused by the table operation's message.
    answerGroupDialog(QStringLiteral("night"), QString(), true);
    dialog.tbnNewUserGroup->click();
    // The message repeats the name as typed, although it clashes with "Night" in another case.
    QCOMPARE(boxes.last().text, QStringLiteral("用户分组 night 已经存在。"));
    QCOMPARE(dialog.TvUserGroup->topLevelItemCount(), 2);

    // Renaming to another group's name is refused; a description change alone is stored.
    boxes.clear();
    // Day is still selected from the step before, so this is an attempt to rename Day to the name
    // of another group.
    answerGroupDialog(QStringLiteral("NIGHT"), QStringLiteral("白班"), true, &caption);
    dialog.tbnModifyUserGroupClick();
    QCOMPARE(caption, QStringLiteral("修改用户分组"));
    QCOMPARE(boxes.last().text, QStringLiteral("用户分组 NIGHT 已经存在。"));
    dialog.TvUserGroup->setCurrentItem(findNode(dialog.TvUserGroup, QStringLiteral("Night")));
    // Ticked but not saved yet. The row is needed for the renaming below, which has to carry it
    // along.
    dialog.TreeViewGroupRightDblClick(rightNode(dialog.TreeViewGroupRight, QStringLiteral("NBackupData")));
    boxes.clear();
    // The group keeps its own name, which must not count as a duplicate of itself.
    answerGroupDialog(QStringLiteral("Night"), QStringLiteral("夜班"), true);
    dialog.tbnModifyUserGroupClick();
    QCOMPARE(boxes.count(), 0);
    // Read again from the table; with Day and Night stored, Night is the last entry.
    QCOMPARE(LoadUserGroups().back().UserGroup, QStringLiteral("Night"));
    QCOMPARE(LoadUserGroups().back().StrMemo, QStringLiteral("夜班"));
    // Renaming moves the rights rows with the group.
    dialog.SaveGroupRights();
    // The ticks were saved just before, so rows exist under the old name and the test can see them
    // move.
    answerGroupDialog(QStringLiteral("Late"), QStringLiteral("夜班"), true);
    dialog.tbnModifyUserGroupClick();
    QCOMPARE(dialog.TvUserGroup->currentItem()->text(0), QStringLiteral("Late"));
    QCOMPARE(dialog.TreeViewGroupRight->headerItem()->text(0), QStringLiteral("Late 的操作权限"));
    QVERIFY(GetGroupRight(QStringLiteral("Late"), QStringLiteral("NBackupData")));
    // No row stays behind under Night, where it would give rights to a later group of that name.
    QCOMPARE(rightsRows(QStringLiteral("Night")), 0);

    // Deleting asks, then removes the group and its rows without saving its ticks.
    boxes.queueAnswer(MessageBoxes::No);
    dialog.tbnDeleteUserGroup->click();
    QCOMPARE(boxes.last().text, QStringLiteral("真的删除用户组 Late 吗？"));
    // Answered with No, so the group is still there.
    QVERIFY(UserGroupExists(QStringLiteral("Late")));
    boxes.queueAnswer(MessageBoxes::Yes);
    dialog.tbnDeleteUserGroup->click();
    QVERIFY(!UserGroupExists(QStringLiteral("Late")));
    // Deleting takes the selection to another group, which normally saves the ticks. Were that
    // done here, rows for the deleted group would come back.
    QCOMPARE(rightsRows(QStringLiteral("Late")), 0);
    QCOMPARE(dialog.TvUserGroup->topLevelItemCount(), 1);
    // Without a selected group both buttons refuse with a message. The two texts differ by the
    // final dot.
    dialog.TvUserGroup->setCurrentItem(nullptr);
    boxes.clear();
    dialog.tbnDeleteUserGroup->click();
    QCOMPARE(boxes.last().text, QStringLiteral("请选择用户分组."));
    dialog.tbnModifyUserGroup->click();
    QCOMPARE(boxes.last().text, QStringLiteral("请选择用户分组"));
}

// In each row one input is wrong and the others are valid, so the hint can have just one cause.
// The column "control" is the object name of the widget the hint must point at, and "group" tells
// whether a group is chosen.
void tst_OperatorSettings::operatorInputChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dept");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("hint");
    // A single blank counts as no name.
    QTest::newRow("no name") << " " << "Ops" << "9" << "" << "" << true << "EditName" << "请输入操作员姓名";
    QTest::newRow("no dept") << "wu" << "" << "9" << "" << "" << true << "EditDept" << "请选择部门";
    QTest::newRow("no number") << "wu" << "Ops" << " " << "" << "" << true << "EditOperatorId"
                               << "请输入操作员工号.";
    // The passwords differ by case alone, which is enough to refuse them.
    QTest::newRow("case differs") << "wu" << "Ops" << "9" << "Abc" << "abc" << true << "EditConfirm"
                                  << "初始口令和确认口令不相符";
    QTest::newRow("no group") << "wu" << "Ops" << "9" << "" << "" << false << "cbGroup" << "请选择用户权限分组";
}

// Runs on one dialect, because the input is refused before anything is written.
void tst_OperatorSettings::operatorInputChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, dept);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, group);
    QFETCH(QString, control);
    QFETCH(QString, hint);
    WDORN_OPEN_OPERATOR_DB(db, QStringLiteral("sqlite"));
    FreshUsers users;
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("G"), QString())));
    TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
    // The editor is part of the dialog and is created with it; the dialog does not have to be
    // shown for its controls to work.
    TfrmCzySet *editor = dialog.frmCzySet;
    QVERIFY(editor);
    editor->EditName->setText(name);
    editor->EditDept->setText(dept);
    editor->EditOperatorId->setText(number);
    editor->EditPassword->setText(password);
    editor->EditConfirm->setText(confirm);
    // G is the one group in the list, so index 0 chooses it and -1 leaves the box without a
    // choice.
    editor->cbGroup->setCurrentIndex(group ? 0 : -1);
    // The department box says it is compulsory before 新增 is pressed.
    QVERIFY(!editor->EditDept->placeholderText().isEmpty());
    // The dialog is not shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the label would appear together with the editor.
    QVERIFY(editor->findChild<QLabel *>(QStringLiteral("lblDeptRequired"))->isVisibleTo(editor));
    editor->btnAdd->click();
    QCOMPARE(hintText(), hint);
    // The control is found by its object name, so renaming one in the editor has to be matched in
    // the data rows.
    QVERIFY(hintPointsAt(editor->findChild<QWidget *>(control)));
    // No row was written, whichever input was refused.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from Users")), 0);
}

// Goes through one editor from adding to deleting. The data set behind it decides which operator a
// change or a deletion is for, so its current record matters at each step.
void tst_OperatorSettings::operatorsAddModifyDelete()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_OPERATOR_DB(db, dialect);
    FreshUsers users;
    RecordingMessageBoxes boxes;
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("A"), QString())));
    QVERIFY(AddUserGroup(TvlUserGroup(QStringLiteral("B"), QString())));
    // Inserted explicitly, so that the name is taken when the first attempt below tries to use it.
    insertAdministrator(kBuiltInAdministrator, QStringLiteral("abc"));
    insertOperator(QStringLiteral("zhao"), QStringLiteral("old"), PasswordForm::Hashed, QStringLiteral("A"),
                   QStringLiteral("01"), false, QStringLiteral("Ops"));
    TfrmCzyOpts dialog(nullptr, MainMenuRightsTree());
    TfrmCzySet *editor = dialog.frmCzySet;
    // The editor opens with the current operator's data already in its boxes.
    QCOMPARE(editor->EditName->text(), QStringLiteral("zhao"));
    QCOMPARE(editor->cbGroup->currentText(), QStringLiteral("A"));
    // Fills in a complete and valid input: the confirmation repeats the password and the
    // department is fixed, so a refusal can come only from the name or the number. A group that is
    // not in the list would give -1, which means no choice.
    auto fill = [&](const QString &name, const QString &number, const QString &pw, const QString &group) {
        editor->EditName->setText(name);
        editor->EditDept->setText(QStringLiteral("Ops"));
        editor->EditOperatorId->setText(number);
        editor->EditPassword->setText(pw);
        editor->EditConfirm->setText(pw);
        editor->cbGroup->setCurrentIndex(editor->cbGroup->findText(group));
    };
    // An administrator's name and an existing number are refused.
    fill(kBuiltInAdministrator, QStringLiteral("02"), QString(), QStringLiteral("B"));
    editor->btnAdd->click();
    QCOMPARE(boxes.last().text, QStringLiteral("操作员 系统管理员 已经存在."));
    // The name is free this time, but 01 is the number of zhao.
    fill(QStringLiteral("qian"), QStringLiteral("01"), QString(), QStringLiteral("B"));
    editor->btnAdd->click();
    QCOMPARE(boxes.last().text, QStringLiteral("工号 01 已经存在."));
    // A new operator with an empty password: stored hashed, highlighted afterwards.
    fill(QStringLiteral("qian"), QStringLiteral("02"), QString(), QStringLiteral("B"));
    editor->cbAdmin->setChecked(true);
    editor->btnAdd->click();
    // The data set stands on the new record after adding.
    QCOMPARE(editor->Users()->FieldByName(QStringLiteral("strName"))->AsString(), QStringLiteral("qian"));
    // The flag is displayed as a tick mark, not as its stored value.
    QCOMPARE(editor->Users()->FieldByName(QStringLiteral("isAdmin"))->DisplayText(), QStringLiteral("√"));
    TLoginUser qian;
    qian.LoadByName(QStringLiteral("QIAN"));
    // An operator row can carry the administrator flag itself. Unlike a name from the
    // administrators' table, qian keeps a group.
    QVERIFY(qian.IsAdmin());
    QVERIFY(qian.IsEncoded());
    // When adding, an empty password is a real password and is stored as a hash.
    QVERIFY(qian.VerifyPassword(QString()));
    QCOMPARE(qian.GetUserGroup(), QStringLiteral("B"));

    // Modifying without passwords keeps the stored one; the same name and number pass.
    QVERIFY(editor->Users()->Locate(QStringLiteral("strName"), QStringLiteral("zhao"), loCaseInsensitive));
    // Kept for the comparison after the change. Hashes are salted, so even the same password
    // hashed again would give another text.
    const QString stored = storedPassword(QStringLiteral("Users"), QStringLiteral("zhao")).first;
    // When modifying, empty password boxes mean that the password stays, unlike when adding. Just
    // the group changes here, from A to B.
    fill(QStringLiteral("zhao"), QStringLiteral("01"), QString(), QStringLiteral("B"));
    editor->btnModify->click();
    QCOMPARE(boxes.last().text, QStringLiteral("修改完毕."));
    QCOMPARE(storedPassword(QStringLiteral("Users"), QStringLiteral("zhao")).first, stored);
    TLoginUser zhao;
    zhao.LoadByName(QStringLiteral("zhao"));
    QCOMPARE(zhao.GetUserGroup(), QStringLiteral("B"));
    QVERIFY(zhao.VerifyPassword(QStringLiteral("old")));
    // Renaming to another operator's name is refused; a new password is stored hashed.
    fill(QStringLiteral("Qian"), QStringLiteral("01"), QString(), QStringLiteral("B"));
    // Qian clashes with qian, since names are compared without case.
    editor->btnModify->click();
    QCOMPARE(boxes.last().text, QStringLiteral("操作员 Qian 已经存在."));
    // The refused change left zhao as the current record, so this one applies to the same
    // operator.
    fill(QStringLiteral("zhao"), QStringLiteral("01"), QStringLiteral("new"), QStringLiteral("B"));
    editor->btnModify->click();
    // The object holds what it loaded earlier, so it has to load again to see the new hash.
    zhao.LoadByName(QStringLiteral("zhao"));
    QVERIFY(zhao.VerifyPassword(QStringLiteral("new")));

    // Deleting asks with OK / Cancel.
    boxes.queueAnswer(MessageBoxes::Cancel);
    // The question offers OK and Cancel, where the one for groups is answered with Yes or No, so
    // the queued answers differ as well.
    editor->btnDelete->click();
    QCOMPARE(boxes.last().text, QStringLiteral("确认删除操作员：zhao 吗？"));
    QVERIFY(OperatorNameExists(QStringLiteral("zhao")));
    boxes.queueAnswer(MessageBoxes::Ok);
    editor->btnDelete->click();
    QVERIFY(!OperatorNameExists(QStringLiteral("zhao")));
    // qian is left. The built-in administrator is in another table and does not count here.
    QCOMPARE(editor->Users()->RecordCount(), 1);
    // Groups added on the rights tab are offered when the operators tab shows again.
    dialog.PageControl->setCurrentIndex(1);
    // The new group is added while the operators tab is hidden, so its box cannot know it yet.
    answerGroupDialog(QStringLiteral("C"), QString(), true);
    dialog.tbnNewUserGroup->click();
    dialog.PageControl->setCurrentIndex(0);
    // findText() gives -1 for a missing entry, so 0 or more means that the box was filled again
    // when the tab was shown.
    QVERIFY(editor->cbGroup->findText(QStringLiteral("C")) >= 0);
}

// Uses a plain test database and creates the one table it needs; no operator or data set is
// involved.
void tst_OperatorSettings::departmentsAndTaxKinds()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->RecreateTable(QStringLiteral("BuMenSheZhi"));
    // Inserted out of order, so that the comparison below shows the sorting. fromUtf8() is needed
    // because the literals are plain bytes.
    for (const char *n : {"销售部", "Admin", "财务部"})
        SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values (:n)"),
                         TvlSqlParams().add(QStringLiteral("n"), QString::fromUtf8(n)));
    QStringList expected = {QStringLiteral("Admin"), QStringLiteral("财务部"), QStringLiteral("销售部")};
    // QString compares by character code, so Admin comes first, then 财 (U+8D22), then 销 (U+9500).
    std::sort(expected.begin(), expected.end());
    QCOMPARE(ListDepartments(), expected);
    TDataSet set;
    set.SetSql(QStringLiteral("select * from BuMenSheZhi where BuMenName = 'Admin'"));
    TBuMenOpt opt;
    // Loading from a data set that is not open leaves the name empty and throws nothing; the same
    // call works after Open().
    opt.LoadFromDataSet(&set);
    QVERIFY(opt.BuMenName.isEmpty());
    set.Open();
    opt.LoadFromDataSet(&set);
    QCOMPARE(opt.BuMenName, QStringLiteral("Admin"));

    QCOMPARE(GetTaxKindName(0), QStringLiteral("营业税"));
    QCOMPARE(GetTaxKindName(1), QStringLiteral("增值税"));
    QCOMPARE(GetTaxKindName(2), QStringLiteral("所得税"));
    // Numbers outside 0 to 2 give an empty name, negative ones included.
    QVERIFY(GetTaxKindName(3).isEmpty());
    QVERIFY(GetTaxKindName(-1).isEmpty());
    // The list offers the first two kinds; the third has a name but cannot be picked.
    QCOMPARE(ListTaxKinds(), QStringList({QStringLiteral("营业税"), QStringLiteral("增值税")}));
}

// The tests create widgets, so they need the QApplication that this macro sets up.
QTEST_MAIN(tst_OperatorSettings)
#include "tst_operatorsettings.moc"
