/*
 * Runs the dialog that edits user groups and the rights granted to each, with an operator form on
 * its first tab. The rights tree mirrors the menu tree, and the ticks in it belong to one group at
 * a time: choosing another group, leaving the tab or closing the dialog stores them, and choosing
 * a group loads its own. The group list and m_groups run in parallel, so the position of a
 * top-level node is the index of its group, and additions and deletions must change both. While
 * m_quiet is set, a change of the current group neither saves nor loads.
 */
#include "admin/ui/frmczyopts.h"

#include "admin/loginuser.h"
#include "admin/ui/frmczyset.h"
#include "admin/ui/frmusergroup.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "platform/vlexception.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Data kept on column 0 of a rights node: the name its right is stored under, and its state, which
// is 2 for granted, 1 for not granted and -1 for a node with children, which carries no tick of
// its own.
constexpr int kRightRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

// The tool tip is rich text, so the name and the memo are escaped; a group called "A<B" would
// otherwise be taken for markup.
QString groupHint(const TvlUserGroup &group)
{
    return QStringLiteral("<h4><center>%1</center></h4><br><hr color=#ff0000><br>").arg(group.UserGroup.toHtmlEscaped())
        + group.StrMemo.toHtmlEscaped();
}

// Copies one menu level below parent, or to the top level of the tree when parent is null, and
// recurses into each item. An item without entries ends the recursion and becomes a leaf that can
// be ticked. States are not set here; BuildRightsTree does that once the child counts are final.
void addRightsNodes(QTreeWidgetItem *parent, QTreeWidget *tree, const TRightsMenuItem &menu)
{
    for (const TRightsMenuItem &item : menu.items) {
        if (item.separator)
            continue;
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, CaptionBeforeParen(item.caption));
        node->setData(0, kRightRole, item.name);
        // Leaving out Qt::ItemIsUserCheckable stops Qt from toggling the box itself. The state
        // changes through SetNodeState alone, so the box and kStateRole cannot drift apart.
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        addRightsNodes(node, tree, item);
    }
}

// Visits each node before its children, from the first top-level node to the last. The lambda goes
// through a std::function because it has to call itself. fn may change a node's data but must not
// add or remove nodes, as the loops count by index.
template <class Fn>
void forEachNode(QTreeWidget *tree, Fn fn)
{
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        fn(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
}

// Hourglass and a disabled dialog for the span of a load or save, restored also on failure.
class BusyDialog {
public:
    explicit BusyDialog(QWidget *dialog) : m_dialog(dialog) { m_dialog->setEnabled(false); }
    ~BusyDialog() { m_dialog->setEnabled(true); }

private:
    WaitCursor m_wait;
    QWidget *m_dialog;
};

} // namespace

TfrmCzyOpts::TfrmCzyOpts(QWidget *owner, const TRightsMenuItem &mainMenu) : QDialog(owner), m_mainMenu(mainMenu)
{
    setObjectName(QStringLiteral("frmCzyOpts"));
    setWindowTitle(QStringLiteral("操作员、操作权限设置"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabSheetSetCaoZuoYuan = new QWidget;
    TabSheetSetCaoZuoYuan->setObjectName(QStringLiteral("TabSheetSetCaoZuoYuan"));
    TabSheetUserGroupRights = new QWidget;
    TabSheetUserGroupRights->setObjectName(QStringLiteral("TabSheetUserGroupRights"));
    PageControl->addTab(TabSheetSetCaoZuoYuan, QStringLiteral("操作员设置"));
    // The index is kept so that the tab handler can tell this page from the other one.
    m_rightsTab = PageControl->addTab(TabSheetUserGroupRights, QStringLiteral("分组权限设置"));
    // The page needs its layout before TabSheetSetCaoZuoYuanShow runs, which adds the operator
    // form to it.
    new QVBoxLayout(TabSheetSetCaoZuoYuan);
    TabSheetSetCaoZuoYuan->layout()->setContentsMargins(0, 0, 0, 0);

    TvUserGroup = new QTreeWidget(TabSheetUserGroupRights);
    TvUserGroup->setObjectName(QStringLiteral("TvUserGroup"));
    TvUserGroup->setHeaderLabel(QStringLiteral("分组名"));
    TvUserGroup->setRootIsDecorated(false);
    TvUserGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TvUserGroup->setMouseTracking(true);
    TvUserGroup->setContextMenuPolicy(Qt::CustomContextMenu);

    TreeViewGroupRight = new QTreeWidget(TabSheetUserGroupRights);
    TreeViewGroupRight->setObjectName(QStringLiteral("TreeViewGroupRight"));
    TreeViewGroupRight->setHeaderLabel(QStringLiteral("分组权限"));
    TreeViewGroupRight->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeViewGroupRight->setIndentation(20);
    // Double clicks are meant for ticking, so they must not fold a branch as well.
    TreeViewGroupRight->setExpandsOnDoubleClick(false);

    tbnCheckAll = new QToolButton(TabSheetUserGroupRights);
    tbnCheckAll->setObjectName(QStringLiteral("tbnCheckAll"));
    tbnCheckAll->setText(QStringLiteral("开放所有权限"));
    tbnCheckAll->setToolTip(QStringLiteral("开放该分组的所有权限"));
    tbnUnCheckAll = new QToolButton(TabSheetUserGroupRights);
    tbnUnCheckAll->setObjectName(QStringLiteral("tbnUnCheckAll"));
    tbnUnCheckAll->setText(QStringLiteral("取消所有权限"));
    tbnUnCheckAll->setToolTip(QStringLiteral("取消该分组的所有权限"));

    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, TabSheetUserGroupRights);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    tbnNewUserGroup = button(QStringLiteral("新增分组"), "tbnNewUserGroup");
    tbnModifyUserGroup = button(QStringLiteral("修改分组"), "tbnModifyUserGroup");
    tbnDeleteUserGroup = button(QStringLiteral("删除分组"), "tbnDeleteUserGroup");
    tbnHelp = button(QStringLiteral("帮助"), "tbnHelp");
    tbnUserGroupClose = button(QStringLiteral("关闭"), "tbnUserGroupClose");

    auto *rightsBar = new QHBoxLayout;
    rightsBar->addWidget(tbnCheckAll);
    rightsBar->addWidget(tbnUnCheckAll);
    rightsBar->addStretch(1);
    auto *rightsColumn = new QVBoxLayout;
    rightsColumn->addLayout(rightsBar);
    rightsColumn->addWidget(TreeViewGroupRight, 1);
    auto *trees = new QHBoxLayout;
    trees->addWidget(TvUserGroup, 2);
    trees->addLayout(rightsColumn, 3);
    auto *bottom = new QHBoxLayout;
    for (QPushButton *b : {tbnNewUserGroup, tbnModifyUserGroup, tbnDeleteUserGroup, tbnHelp, tbnUserGroupClose})
        bottom->addWidget(b);
    bottom->addStretch(1);
    auto *rightsPage = new QVBoxLayout(TabSheetUserGroupRights);
    rightsPage->addLayout(trees, 1);
    rightsPage->addLayout(bottom);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    main->addWidget(PageControl);
    resize(760, 480);

    // The pop-up menu offers copies of the bottom buttons, in their state when it opens, in the
    // menu manager's own look.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto *menuMgr = new TvlMenuMgr(this, PopupMenu1);
    // Rebuilt on every opening, since the copied entries would otherwise keep the button states of
    // an earlier moment.
    const auto fillMenu = [this, menuMgr] {
        PopupMenu1->clear();
        for (QPushButton *b : {tbnNewUserGroup, tbnModifyUserGroup, tbnDeleteUserGroup, tbnHelp, tbnUserGroupClose})
            menuMgr->AddButtonToMenu(PopupMenu1, b);
    };
    fillMenu();
    connect(PopupMenu1, &QMenu::aboutToShow, this, fillMenu);
    // An item view reports this position relative to its viewport. Mapping it through the widget
    // itself would shift the menu by the height of the header.
    connect(TvUserGroup, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(TvUserGroup->viewport()->mapToGlobal(pos)); });

    // The steps that may raise run through guarded, because an exception must not leave a slot and
    // travel through Qt's event loop.
    connect(tbnCheckAll, &QToolButton::clicked, this, [this] { guarded(&TfrmCzyOpts::tbnCheckAllClick); });
    connect(tbnUnCheckAll, &QToolButton::clicked, this, [this] { guarded(&TfrmCzyOpts::tbnUnCheckAllClick); });
    connect(tbnNewUserGroup, &QPushButton::clicked, this, [this] { guarded(&TfrmCzyOpts::tbnNewUserGroupClick); });
    connect(tbnModifyUserGroup, &QPushButton::clicked, this,
            [this] { guarded(&TfrmCzyOpts::tbnModifyUserGroupClick); });
    connect(tbnDeleteUserGroup, &QPushButton::clicked, this,
            [this] { guarded(&TfrmCzyOpts::tbnDeleteUserGroupClick); });
    connect(tbnHelp, &QPushButton::clicked, this, &TfrmCzyOpts::tbnHelpClick);
    connect(tbnUserGroupClose, &QPushButton::clicked, this, &TfrmCzyOpts::tbnUserGroupCloseClick);
    // A click on a right (a double click starts with one) or Space on the current one ticks it.
    connect(TreeViewGroupRight, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *node) { TreeViewGroupRightDblClick(node); });
    TreeViewGroupRight->installEventFilter(this);
    connect(TvUserGroup, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) {
                try {
                    TvUserGroupChange(current, previous);
                } catch (const std::exception &e) {
                    showError(ExceptionMessage(e));
                }
            });

    // Must be filled before BuildRightsTree, which reads it.
    m_otherMenu = OtherRightsMenu();
    LoadGroups();
    BuildRightsTree();
    PageControl->setCurrentIndex(0);
    // Called directly because the tab handler is connected only below, so setting the first index
    // does not trigger it.
    TabSheetSetCaoZuoYuanShow();
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        try {
            if (index == m_rightsTab)
                TabSheetUserGroupRightsShow();
            else {
                // The ticks are saved before the operator page is shown, while the tree still
                // holds those of the selected group.
                TabSheetUserGroupRightsHide();
                TabSheetSetCaoZuoYuanShow();
            }
        } catch (const std::exception &e) {
            showError(ExceptionMessage(e));
        }
    });
    CreateTraceInfo(this);
}

TfrmCzyOpts::~TfrmCzyOpts() = default;

// Calls one of the dialog's click steps and turns a std::exception into an error box. This is why
// the steps can simply throw to stop with a message, as tbnModifyUserGroupClick does when no group
// is selected.
void TfrmCzyOpts::guarded(void (TfrmCzyOpts::*step)())
{
    try {
        (this->*step)();
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
}

// Gives 0 for a null node and for one whose state was never set; neither counts as granted.
int TfrmCzyOpts::NodeState(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kStateRole).toInt() : 0;
}

// Stores the state and makes the box follow it: 2 shows a ticked box, 1 an empty one. For any
// other value the check role is cleared, and Qt then draws no box at all, which is how parent
// nodes appear.
void TfrmCzyOpts::SetNodeState(QTreeWidgetItem *node, int state)
{
    node->setData(0, kStateRole, state);
    if (state == 2 || state == 1)
        node->setCheckState(0, state == 2 ? Qt::Checked : Qt::Unchecked);
    else
        node->setData(0, Qt::CheckStateRole, QVariant());
}

QString TfrmCzyOpts::NodeRight(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kRightRole).toString() : QString();
}

// Fills m_groups and the list in the same order, which the lookups by index depend on. m_quiet
// keeps the clearing and refilling from being taken for a change of group. No group is current
// afterwards, so SelectedGroup gives an empty name until one is picked.
void TfrmCzyOpts::LoadGroups()
{
    m_quiet = true;
    m_groups = LoadUserGroups();
    TvUserGroup->clear();
    for (const TvlUserGroup &g : m_groups) {
        auto *node = new QTreeWidgetItem(TvUserGroup, QStringList(g.UserGroup));
        node->setToolTip(0, groupHint(g));
    }
    TvUserGroup->setCurrentItem(nullptr);
    m_quiet = false;
}

void TfrmCzyOpts::BuildRightsTree()
{
    TreeViewGroupRight->setUpdatesEnabled(false);
    TreeViewGroupRight->clear();
    addRightsNodes(nullptr, TreeViewGroupRight, m_mainMenu);
    // The extra branch appears only with this run option. saveGroupRights passes the result of the
    // same test on, so the two conditions must stay alike.
    if (vlApp && vlApp->HasRunOpt(2)) {
        auto *other = new QTreeWidgetItem(TreeViewGroupRight, QStringList(kOtherRightsMenuCaption));
        other->setData(0, kRightRole, m_otherMenu.name);
        other->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        addRightsNodes(other, TreeViewGroupRight, m_otherMenu);
    }
    // Parents get -1 and leaves 1, so everything starts unticked until a group's rights are
    // loaded.
    forEachNode(TreeViewGroupRight, [](QTreeWidgetItem *node) { SetNodeState(node, node->childCount() ? -1 : 1); });
    TreeViewGroupRight->expandAll();
    TreeViewGroupRight->setUpdatesEnabled(true);
}

// Asks GetGroupRight once for each leaf and overwrites its state, so ticks not yet saved are lost;
// callers save the group being left first. The caption names the group whose ticks are on show.
void TfrmCzyOpts::LoadGroupRights(const QString &group)
{
    BusyDialog busy(this);
    TreeViewGroupRight->setUpdatesEnabled(false);
    try {
        forEachNode(TreeViewGroupRight, [&group](QTreeWidgetItem *node) {
            SetNodeState(node, node->childCount() ? -1 : (GetGroupRight(group, NodeRight(node)) ? 2 : 1));
        });
    } catch (...) {
        TreeViewGroupRight->headerItem()->setText(0, group + QStringLiteral(" 的操作权限"));
        // Painting has to be switched on again before the exception goes on, or the tree would
        // stay frozen behind the error box.
        TreeViewGroupRight->setUpdatesEnabled(true);
        throw;
    }
    TreeViewGroupRight->headerItem()->setText(0, group + QStringLiteral(" 的操作权限"));
    TreeViewGroupRight->setUpdatesEnabled(true);
}

// Collects the names of the ticked leaves and hands them over as the full set for the group. The
// tree must be showing this very group when it is called, since the ticks themselves do not say
// whose they are. An empty name, meaning no group is selected, saves nothing.
void TfrmCzyOpts::saveGroupRights(const QString &group)
{
    if (group.isEmpty())
        return;
    QSet<QString> granted;
    forEachNode(TreeViewGroupRight, [&granted](QTreeWidgetItem *node) {
        if (!node->childCount() && NodeState(node) == 2)
            granted.insert(NodeRight(node));
    });
    BusyDialog busy(this);
    // The qualifier is needed: inside the class the plain name finds the member SaveGroupRights,
    // which takes no arguments and hides the namespace function.
    wdorn::SaveGroupRights(group, m_mainMenu, m_otherMenu, vlApp && vlApp->HasRunOpt(2), granted);
}

void TfrmCzyOpts::SaveGroupRights()
{
    saveGroupRights(SelectedGroup());
}

// Goes by the node's position rather than its text. Gives an empty string when no node is current
// or the index lies outside m_groups.
QString TfrmCzyOpts::SelectedGroup() const
{
    const QTreeWidgetItem *node = TvUserGroup->currentItem();
    const int index = node ? TvUserGroup->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node)) : -1;
    return index >= 0 && index < int(m_groups.size()) ? m_groups[size_t(index)].UserGroup : QString();
}

// Saves before it loads, because both groups use the same tree and loading overwrites the ticks.
// Either half is skipped when its node is null, as with the first selection, where there is
// nothing to save.
void TfrmCzyOpts::TvUserGroupChange(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (m_quiet)
        return;
    // The ticks on show belong to the group being left.
    const int prev = previous ? TvUserGroup->indexOfTopLevelItem(previous) : -1;
    if (prev >= 0 && prev < int(m_groups.size()))
        saveGroupRights(m_groups[size_t(prev)].UserGroup);
    const int cur = current ? TvUserGroup->indexOfTopLevelItem(current) : -1;
    if (cur >= 0 && cur < int(m_groups.size()))
        LoadGroupRights(m_groups[size_t(cur)].UserGroup);
}

// Unless m_quiet is set, this runs TvUserGroupChange through the signal, with its save and load.
void TfrmCzyOpts::selectGroupNode(QTreeWidgetItem *node)
{
    TvUserGroup->setCurrentItem(node);
}

// The operator form is built on the first visit and kept. Later visits call FillGroups, as groups
// may have been added, renamed or deleted on the other tab in the meantime.
void TfrmCzyOpts::TabSheetSetCaoZuoYuanShow()
{
    if (!frmCzySet) {
        frmCzySet = new TfrmCzySet(TabSheetSetCaoZuoYuan);
        TabSheetSetCaoZuoYuan->layout()->addWidget(frmCzySet);
    } else {
        frmCzySet->FillGroups();
    }
    frmCzySet->show();
}

// Opens the page on the group of the operator highlighted on the first tab, compared without case.
// Without a match the last group is taken: with three groups and no operator highlighted, pick
// stays at index 2 unless a name happens to match.
void TfrmCzyOpts::TabSheetUserGroupRightsShow()
{
    TLoginUser highlighted;
    if (frmCzySet && frmCzySet->Users()->Active() && !frmCzySet->Users()->IsEmpty())
        highlighted.LoadFromDataSet(*frmCzySet->Users());
    const int count = TvUserGroup->topLevelItemCount();
    if (count == 0)
        return;
    QTreeWidgetItem *pick = TvUserGroup->topLevelItem(count - 1);
    for (int i = 0; i < count; ++i) {
        if (TvUserGroup->topLevelItem(i)->text(0).compare(highlighted.GetUserGroup().trimmed(), Qt::CaseInsensitive)
            == 0) {
            pick = TvUserGroup->topLevelItem(i);
            break;
        }
    }
    // The group selected earlier was already saved when the page was left, so this change of
    // selection must not save it again.
    m_quiet = true;
    selectGroupNode(pick);
    m_quiet = false;
    // Loaded explicitly, since the signal is muted, and Qt would not send one anyway if pick was
    // already the current node.
    LoadGroupRights(SelectedGroup());
}

void TfrmCzyOpts::TabSheetUserGroupRightsHide()
{
    SaveGroupRights();
}

// Flips a leaf between 2 and 1; null and parent nodes are ignored. Only the tree changes here, and
// the group's rights are stored with the next save.
void TfrmCzyOpts::TreeViewGroupRightDblClick(QTreeWidgetItem *node)
{
    if (!node || node->childCount())
        return;
    SetNodeState(node, NodeState(node) == 2 ? 1 : 2);
}

bool TfrmCzyOpts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeViewGroupRight && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            TreeViewGroupRightDblClick(TreeViewGroupRight->currentItem());
            // Reporting the key as handled keeps the tree from acting on Space as well. With a
            // modifier held, the key goes on to the tree as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCzyOpts::setAllLeaves(int state)
{
    forEachNode(TreeViewGroupRight, [state](QTreeWidgetItem *node) {
        if (!node->childCount())
            SetNodeState(node, state);
    });
}

// Does nothing without a selected group, not even ask. The ticks are set in the tree only and
// stored when the group, the tab or the dialog is left.
void TfrmCzyOpts::tbnCheckAllClick()
{
    const QTreeWidgetItem *node = TvUserGroup->currentItem();
    if (node && askYesNo(QStringLiteral("是否为分组 %1 开放所有权限？").arg(node->text(0))))
        setAllLeaves(2);
}

void TfrmCzyOpts::tbnUnCheckAllClick()
{
    const QTreeWidgetItem *node = TvUserGroup->currentItem();
    if (node && askYesNo(QStringLiteral("是否取消分组 %1 的所有权限？").arg(node->text(0))))
        setAllLeaves(1);
}

void TfrmCzyOpts::tbnNewUserGroupClick()
{
    TvlUserGroup group;
    const bool ok = EditUserGroup(this, QStringLiteral("新增用户分组"), group);
    // Handles pending events, such as the repaint where the edit dialog stood, before the group is
    // added.
    QCoreApplication::processEvents();
    if (!ok || !AddUserGroup(group))
        return;
    // Must come before the node is selected. With three groups the new node has index 3, which
    // TvUserGroupChange accepts only once m_groups holds four entries; otherwise the rights of the
    // new group would not be loaded.
    m_groups.push_back(group);
    auto *node = new QTreeWidgetItem(TvUserGroup, QStringList(group.UserGroup));
    node->setToolTip(0, groupHint(group));
    selectGroupNode(node);  // saves the group being left, loads the new one
}

void TfrmCzyOpts::tbnModifyUserGroupClick()
{
    QTreeWidgetItem *node = TvUserGroup->currentItem();
    const int index = node ? TvUserGroup->indexOfTopLevelItem(node) : -1;
    if (index < 0 || index >= int(m_groups.size()))
        throw Exception(QStringLiteral("请选择用户分组"));
    // A copy, because the entry is overwritten below while the former name is still needed to find
    // the stored group.
    const TvlUserGroup old = m_groups[size_t(index)];
    TvlUserGroup edited = old;
    if (!EditUserGroup(this, QStringLiteral("修改用户分组"), edited) || edited.SameAs(old))
        return;
    // A rename that differs only in case, such as "Sales" to "SALES", skips the test, since the
    // name found could be that of the group itself.
    if (edited.UserGroup.compare(old.UserGroup, Qt::CaseInsensitive) != 0 && UserGroupExists(edited.UserGroup)) {
        showWarning(QStringLiteral("用户分组 %1 已经存在。").arg(edited.UserGroup));
        return;
    }
    // Comes before the changes to m_groups and the node, so if it raises, the list still shows the
    // former values.
    UpdateUserGroup(edited, old.UserGroup);
    m_groups[size_t(index)] = edited;
    node->setText(0, edited.UserGroup);
    node->setToolTip(0, groupHint(edited));
    TreeViewGroupRight->headerItem()->setText(0, edited.UserGroup + QStringLiteral(" 的操作权限"));
}

void TfrmCzyOpts::tbnDeleteUserGroupClick()
{
    QTreeWidgetItem *node = TvUserGroup->currentItem();
    const int index = node ? TvUserGroup->indexOfTopLevelItem(node) : -1;
    if (index < 0 || index >= int(m_groups.size())) {
        showInfo(QStringLiteral("请选择用户分组."));
        return;
    }
    // Copied, since the entry is erased before the method ends.
    const QString name = m_groups[size_t(index)].UserGroup;
    if (!askYesNo(QStringLiteral("真的删除用户组 %1 吗？").arg(name)))
        return;
    DeleteUserGroup(name);
    // Entry and node go together to keep the indexes in step: after deleting index 1 of three
    // groups, the former index 2 is 1 in both.
    m_groups.erase(m_groups.begin() + index);
    // The deleted group's ticks are not saved; the next group's rights are loaded.
    m_quiet = true;
    delete node;
    m_quiet = false;
    // Deleting the current node may make Qt choose a neighbour as current. Its rights are loaded
    // here because m_quiet held back the handler; after the last group the name is empty and
    // nothing is loaded.
    if (const QString next = SelectedGroup(); !next.isEmpty())
        LoadGroupRights(next);
}

void TfrmCzyOpts::tbnHelpClick()
{
    ShowHtmlHelp(OperatorHelpTopic());
}

void TfrmCzyOpts::tbnUserGroupCloseClick()
{
    reject();
}

// Removes the rows of the table that carry a UserName, then stores the ticks of the selected
// group, if there is one.
void TfrmCzyOpts::FormClose()
{
    SqlFunc->ExecSql(QStringLiteral(" delete from CaoZuoQuanXian Where UserName is not NULL "));
    SaveGroupRights();
}

// The close button, Escape and the window's own close all end here by way of reject, so the
// closing work sits in one place. m_closed is set before that work starts, so a second call does
// not repeat it. An error is shown but does not keep the dialog open.
void TfrmCzyOpts::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        try {
            FormClose();
        } catch (const std::exception &e) {
            showError(ExceptionMessage(e));
        }
    }
    QDialog::done(result);
}

// Refuses to open without menu items, as there would be no rights to build the tree from. The menu
// is declared before the dialog and therefore outlives it. The call returns once the dialog is
// closed.
void ShowOperatorSettings(QWidget *owner)
{
    const TRightsMenuItem menu = MainMenuRightsTree();
    if (menu.items.empty())
        throw Exception(QStringLiteral("pMenu is NULL "));
    TfrmCzyOpts dialog(owner, menu);
    dialog.exec();
}

} // namespace wdorn
