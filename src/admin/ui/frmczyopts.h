#pragma once
// The operators and rights dialog "操作员、操作权限设置": the operator editor on its first tab, the
// user groups and the rights of the selected group on its second. A group's ticks are stored when
// the user leaves the group, the tab or the dialog.
#include "admin/usergroup.h"

#include <QDialog>

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace wdorn {

class TfrmCzySet;

class TfrmCzyOpts : public QDialog {
    Q_OBJECT
public:
    // mainMenu: the catalogue of rights (the main menu's items as a tree).
    TfrmCzyOpts(QWidget *owner, const TRightsMenuItem &mainMenu);
    ~TfrmCzyOpts() override;

    // Tick state of a rights node: 2 granted, 1 not granted, -1 a node with sub-items.
    static int NodeState(const QTreeWidgetItem *node);
    static void SetNodeState(QTreeWidgetItem *node, int state);
    // The right (menu item name) of a rights node.
    static QString NodeRight(const QTreeWidgetItem *node);

    void LoadGroups();
    void BuildRightsTree();
    void LoadGroupRights(const QString &group);
    void SaveGroupRights();

    void TabSheetSetCaoZuoYuanShow();
    void TabSheetUserGroupRightsShow();
    void TabSheetUserGroupRightsHide();
    void TreeViewGroupRightDblClick(QTreeWidgetItem *node);
    void tbnCheckAllClick();
    void tbnUnCheckAllClick();
    void tbnNewUserGroupClick();
    void tbnModifyUserGroupClick();
    void tbnDeleteUserGroupClick();
    void tbnHelpClick();
    void tbnUserGroupCloseClick();

    // The group of the selected node ("" without a selection).
    QString SelectedGroup() const;

    QTabWidget *PageControl = nullptr;
    QWidget *TabSheetSetCaoZuoYuan = nullptr;
    QWidget *TabSheetUserGroupRights = nullptr;
    QTreeWidget *TvUserGroup = nullptr;
    QTreeWidget *TreeViewGroupRight = nullptr;
    QToolButton *tbnCheckAll = nullptr;
    QToolButton *tbnUnCheckAll = nullptr;
    QPushButton *tbnNewUserGroup = nullptr;
    QPushButton *tbnModifyUserGroup = nullptr;
    QPushButton *tbnDeleteUserGroup = nullptr;
    QPushButton *tbnHelp = nullptr;
    QPushButton *tbnUserGroupClose = nullptr;
    QMenu *PopupMenu1 = nullptr;
    TfrmCzySet *frmCzySet = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormClose();
    void TvUserGroupChange(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void saveGroupRights(const QString &group);
    void setAllLeaves(int state);
    void selectGroupNode(QTreeWidgetItem *node);
    void guarded(void (TfrmCzyOpts::*step)());

    TRightsMenuItem m_mainMenu;
    TRightsMenuItem m_otherMenu;
    std::vector<TvlUserGroup> m_groups;  // in the order of the group tree
    bool m_quiet = false;                // selection changes that neither save nor load
    bool m_closed = false;
    int m_rightsTab = -1;
};

// Runs the dialog modally over the main menu's catalogue of rights.
void ShowOperatorSettings(QWidget *owner);

} // namespace wdorn
