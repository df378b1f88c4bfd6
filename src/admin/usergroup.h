#pragma once
// User groups, their rights and the catalogue of rights.
//
// Rights belong to user groups: table UserGroup (UserGroup, StrMemo) lists the groups, table
// CaoZuoQuanXian holds one row per group and menu item (UserGroup, MenuItemName, MenuItemCaption,
// MenuIndex, BCanUse). A right is the name of a main-menu item; the shell provides the main menu's
// items as the catalogue (SetMainMenuRightsProvider). Group names compare without case.
#include <QList>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace wdorn {

class TDataSet;

// The caption before its first "(" (the whole caption when it has none): "查询话单(&D)" -> "查询话单".
QString CaptionBeforeParen(const QString &caption);

class TvlUserGroup {
public:
    TvlUserGroup() = default;
    TvlUserGroup(const QString &group, const QString &memo) : UserGroup(group), StrMemo(memo) {}
    TvlUserGroup(const TvlUserGroup &) = default;
    TvlUserGroup &operator=(const TvlUserGroup &) = default;

    QString UserGroup;
    QString StrMemo;

    void Assign(const TvlUserGroup &other) { *this = other; }
    bool SameAs(const TvlUserGroup &other) const;  // both fields equal without case
    void LoadFromRecord(const QSqlRecord &record); // both fields, trimmed
    // Does nothing for a missing or closed data set.
    void LoadFromDataSet(const TDataSet *dataSet);
};

// Group names in ascending order (re-creates a missing UserGroup table silently).
void ListUserGroups(QStringList &names);
// All groups in ascending name order (same re-creation).
std::vector<TvlUserGroup> LoadUserGroups();
bool UserGroupExists(const QString &name);
// False, after "用户分组 %s 已经存在。", when the name exists; else inserts the row.
bool AddUserGroup(const TvlUserGroup &group);
// Renames / re-describes the group of oldName and moves its rights rows to the new name. The
// duplicate check is the caller's.
void UpdateUserGroup(const TvlUserGroup &group, const QString &oldName);
// Deletes the group and its rights rows.
void DeleteUserGroup(const QString &name);
// BCanUse of the group's row for the right (the first row); false when there is none.
bool GetGroupRight(const QString &group, const QString &right);

// ---- Catalogue of rights ----

// One item of a menu as the shell lists it: parent is the name of the enclosing item ("" at the
// top). Items come in menu order; an item with an empty name or the caption "-" is a separator.
struct TRightsItem {
    QString name;
    QString caption;   // full caption, accelerator included ("查询话单(&D)")
    QString parent;
};

// A menu as a tree, built from a list of items.
struct TRightsMenuItem {
    QString name;
    QString caption;
    int menuIndex = 0;           // position among its siblings, separators counted
    bool separator = false;
    std::vector<TRightsMenuItem> items;

    bool hasItems() const { return !items.empty(); }
};

// Builds the tree of a menu from its item list. Items naming an unknown parent go to the top.
// The root carries rootName / rootCaption.
TRightsMenuItem BuildRightsMenu(const QList<TRightsItem> &items, const QString &rootName = QString(),
                                const QString &rootCaption = QString());

// The main menu's items, provided by the shell. Default: none.
using RightsProvider = std::function<QList<TRightsItem>()>;
void SetMainMenuRightsProvider(RightsProvider provider);
QList<TRightsItem> MainMenuRights();
TRightsMenuItem MainMenuRightsTree();

// The other-rights menu of the guest-room edition: QiTaShouFeiQuanXian "其它权限" and its 14 items.
inline const QString kOtherRightsMenuName = QStringLiteral("QiTaShouFeiQuanXian");
inline const QString kOtherRightsMenuCaption = QStringLiteral("其它权限");
QList<TRightsItem> OtherRightsItems();
TRightsMenuItem OtherRightsMenu();

// Removes the group's rows of the item and of all its sub-items; nothing for a separator or an
// item without a name (its sub-items are skipped with it).
void DeleteGroupItemRights(const QString &group, const TRightsMenuItem &item);
// The same for every top-level item of the menu, only when table CaoZuoQuanXian exists.
void DeleteGroupMenuRights(const QString &group, const TRightsMenuItem &menu);

// Saves a group's rights: removes its rows of the main menu and of the other-rights menu, then
// writes one row per node of the rights tree (the main menu's items and, when withOtherRights, the
// other-rights menu as a last top-level node), parents before their children. BCanUse is true only
// for a leaf whose name is in granted. One transaction.
void SaveGroupRights(const QString &group, const TRightsMenuItem &mainMenu, const TRightsMenuItem &otherMenu,
                     bool withOtherRights, const QSet<QString> &granted);

} // namespace wdorn
