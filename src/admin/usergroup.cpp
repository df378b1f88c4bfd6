/*
 * Stores user groups and their rights through SqlFunc, and turns flat menu lists into trees whose
 * nodes name those rights. A catalogue goes from the registered provider or the built-in table
 * through BuildRightsMenu. SaveGroupRights walks the resulting trees, deletes the group's old rows
 * by item name and inserts one per named node; GetGroupRight reads a single row back. Group names
 * are trimmed before they are bound to SQL, so outer blanks do not make a different group.
 */
#include "admin/usergroup.h"

#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"

#include <QHash>
#include <QMutex>

namespace wdorn {

namespace {

const QString kRightsTable = QStringLiteral("CaoZuoQuanXian");

// With a null dmConnect the check is skipped and the caller's query runs regardless.
void ensureUserGroupTable()
{
    if (dmConnect && !dmConnect->TableExists(QStringLiteral("UserGroup")))
        dmConnect->RecreateTable(QStringLiteral("UserGroup"));
}

QMutex g_providerLock;
RightsProvider g_provider;

// Moves the unused items filed under parentKey into node, descending into each before its next
// sibling. When two items share a name, their common children therefore go under the first, and
// used keeps the second from getting copies.
void addChildren(TRightsMenuItem &node, const QString &parentKey, const QMultiHash<QString, int> &children,
                 const QList<TRightsItem> &items, QSet<int> &used)
{
    // QMultiHash::values gives the most recent first; the list order is restored by sorting.
    QList<int> idx = children.values(parentKey);
    std::sort(idx.begin(), idx.end());
    for (int i : idx) {
        if (used.contains(i))
            continue;
        used.insert(i);
        const TRightsItem &it = items.at(i);
        TRightsMenuItem child;
        child.name = it.name.trimmed();
        child.caption = it.caption;
        // The size before the append is the position: after one command and one separator, the
        // next item gets 2.
        child.menuIndex = int(node.items.size());
        child.separator = child.name.isEmpty() || it.caption == QLatin1String("-");
        // The empty key holds the top-level items, so descending from a nameless item would pull
        // the rest of the top level beneath it.
        if (!child.separator)
            addChildren(child, child.name.toLower(), children, items, used);
        node.items.push_back(std::move(child));
    }
}

// Works by item name, so rows whose names are not in the tree stay in the table.
void deleteItemRights(const QString &group, const TRightsMenuItem &item)
{
    if (item.separator || item.name.isEmpty())
        return;
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group);
    p.add(QStringLiteral("ItemName"), item.name);
    SqlFunc->ExecSql(
        QStringLiteral(" delete from CaoZuoQuanXian where UserGroup = :UserGroup and MenuItemName = :ItemName "), p);
    for (const TRightsMenuItem &sub : item.items)
        deleteItemRights(group, sub);
}

void insertNode(const QString &group, const TRightsMenuItem &item, const QSet<QString> &granted)
{
    if (item.separator || item.name.isEmpty())
        return;
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group);
    p.add(QStringLiteral("MenuItemName"), item.name);
    p.add(QStringLiteral("MenuItemCaption"), item.caption);
    p.add(QStringLiteral("MenuIndex"), item.menuIndex);
    // Only leaves carry a right: an item with sub-items gets 0 even when granted holds its name.
    // This lookup is case-sensitive, unlike the parent matching in BuildRightsMenu.
    p.add(QStringLiteral("BCanUse"), (!item.hasItems() && granted.contains(item.name)) ? 1 : 0);
    SqlFunc->ExecSql(QStringLiteral(" insert into CaoZuoQuanXian (UserGroup, MenuItemName, MenuItemCaption, "
                                    "MenuIndex, BCanUse) values (:UserGroup, :MenuItemName, :MenuItemCaption, "
                                    ":MenuIndex, :BCanUse) "),
                     p);
    for (const TRightsMenuItem &sub : item.items)
        insertNode(group, sub, granted);
}

} // namespace

QString CaptionBeforeParen(const QString &caption)
{
    // Only the ASCII parenthesis cuts: "(&D)" gives an empty string, while a caption with the
    // full-width "（" comes back whole.
    const qsizetype i = caption.indexOf(QLatin1Char('('));
    return i < 0 ? caption : caption.left(i);
}

bool TvlUserGroup::SameAs(const TvlUserGroup &other) const
{
    return UserGroup.compare(other.UserGroup, Qt::CaseInsensitive) == 0
        && StrMemo.compare(other.StrMemo, Qt::CaseInsensitive) == 0;
}

void TvlUserGroup::LoadFromRecord(const QSqlRecord &record)
{
    // A column missing from the record gives an invalid value and so an empty string.
    UserGroup = record.value(QStringLiteral("UserGroup")).toString().trimmed();
    StrMemo = record.value(QStringLiteral("StrMemo")).toString().trimmed();
}

void TvlUserGroup::LoadFromDataSet(const TDataSet *dataSet)
{
    // The early return leaves both fields as they were instead of clearing them.
    if (!dataSet || dataSet->State() == TDataSetState::dsInactive)
        return;
    LoadFromRecord(dataSet->CurrentRecord());
}

void ListUserGroups(QStringList &names)
{
    ensureUserGroupTable();
    SqlFunc->FillStrings(QStringLiteral(" select distinct UserGroup from UserGroup order by UserGroup "),
                         QStringLiteral("UserGroup"), names);
}

std::vector<TvlUserGroup> LoadUserGroups()
{
    ensureUserGroupTable();
    std::vector<TvlUserGroup> groups;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from UserGroup order by UserGroup "));
    while (q.next()) {
        TvlUserGroup g;
        g.LoadFromRecord(q.record());
        groups.push_back(g);
    }
    return groups;
}

bool UserGroupExists(const QString &name)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), name.trimmed());
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(*) from UserGroup where UserGroup = :UserGroup "), p)
        > 0;
}

bool AddUserGroup(const TvlUserGroup &group)
{
    if (UserGroupExists(group.UserGroup)) {
        showWarning(QStringLiteral("用户分组 %1 已经存在。").arg(group.UserGroup));
        return false;
    }
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group.UserGroup.trimmed());
    // The memo is stored untrimmed; LoadFromRecord trims it when the group is read back.
    p.add(QStringLiteral("StrMemo"), group.StrMemo);
    SqlFunc->ExecSql(QStringLiteral(" insert into UserGroup (UserGroup, StrMemo) values (:UserGroup, :StrMemo) "), p);
    return true;
}

void UpdateUserGroup(const TvlUserGroup &group, const QString &oldName)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group.UserGroup.trimmed());
    p.add(QStringLiteral("StrMemo"), group.StrMemo);
    p.add(QStringLiteral("orgGroup"), oldName.trimmed());
    // A second set, because the rights statement has no :StrMemo placeholder.
    TvlSqlParams r;
    r.add(QStringLiteral("UserGroup"), group.UserGroup.trimmed());
    r.add(QStringLiteral("orgGroup"), oldName.trimmed());
    // Both tables must change together: with only the first update done, the rights rows would
    // keep the old name and GetGroupRight would find none for the new one.
    SqlTransaction t(*SqlFunc);
    SqlFunc->ExecSql(
        QStringLiteral(" update UserGroup set UserGroup = :UserGroup, StrMemo = :StrMemo where UserGroup = :orgGroup "),
        p);
    SqlFunc->ExecSql(QStringLiteral(" update CaoZuoQuanXian set UserGroup = :UserGroup where UserGroup = :orgGroup "),
                     r);
    t.commit();
}

void DeleteUserGroup(const QString &name)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), name.trimmed());
    // Rights rows left behind would come back to life for a later group of the same name.
    SqlTransaction t(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral(" delete from UserGroup where UserGroup = :UserGroup "), p);
    SqlFunc->ExecSql(QStringLiteral(" delete from CaoZuoQuanXian where UserGroup = :UserGroup "), p);
    t.commit();
}

bool GetGroupRight(const QString &group, const QString &right)
{
    TvlSqlParams p;
    p.add(QStringLiteral("UserGroup"), group.trimmed());
    p.add(QStringLiteral("MenuItemName"), right);
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select BCanUse from CaoZuoQuanXian where UserGroup = :UserGroup "
                                                    "and MenuItemName = :MenuItemName order by Id "),
                                     p);
    // Without a row next() is false and the right is refused; value(0) is read only when the query
    // stands on a row.
    return q.next() && q.value(0).toBool();
}

TRightsMenuItem BuildRightsMenu(const QList<TRightsItem> &items, const QString &rootName, const QString &rootCaption)
{
    // All names are gathered before linking, so an item may come before its parent in the list.
    // Lower-case keys let parent "MFILE" match an item "mFile".
    QSet<QString> names;
    for (const TRightsItem &it : items)
        if (!it.name.trimmed().isEmpty())
            names.insert(it.name.trimmed().toLower());
    QMultiHash<QString, int> children;
    for (int i = 0; i < items.size(); ++i) {
        const QString parent = items.at(i).parent.trimmed().toLower();
        // A blank or unknown parent falls back to the empty key, from which addChildren fills the
        // root.
        children.insert(names.contains(parent) ? parent : QString(), i);
    }
    TRightsMenuItem root;
    root.name = rootName;
    root.caption = rootCaption;
    QSet<int> used;
    addChildren(root, QString(), children, items, used);
    return root;
}

void SetMainMenuRightsProvider(RightsProvider provider)
{
    QMutexLocker l(&g_providerLock);
    g_provider = std::move(provider);
}

QList<TRightsItem> MainMenuRights()
{
    RightsProvider p;
    {
        // The provider is copied under the lock and called after its release; one that itself
        // called SetMainMenuRightsProvider would otherwise block on this non-recursive mutex.
        QMutexLocker l(&g_providerLock);
        p = g_provider;
    }
    return p ? p() : QList<TRightsItem>();
}

TRightsMenuItem MainMenuRightsTree()
{
    return BuildRightsMenu(MainMenuRights());
}

QList<TRightsItem> OtherRightsItems()
{
    // The first column is saved as MenuItemName, so changing an entry cuts it off from rows
    // already stored under the old name.
    static const char16_t *const table[][2] = {
        {u"XiuGaiLvKeDengJiShiJian", u"修改旅客登记时间"},
        {u"XiuGaiLvKeJieZhangShiJian", u"修改旅客结帐时间"},
        {u"XiuGaiFangJia", u"修改房价"},
        {u"ModifyClockRoomPrice", u"修改钟点房价"},
        {u"NLvKeXiaoFei", u"登记旅客消费"},
        {u"NLvKeYaJin", u"登记旅客押金"},
        {u"NYaJinStyleSet", u"押金方式设置"},
        {u"NJzStyleSet", u"结帐方式设置"},
        {u"NSetFangTai", u"设置房态"},
        {u"DeleteMoneyHandOver", u"删除财务交接记录"},
        {u"tbnChongZhang", u"补帐（结帐后补旅客消费记录）"},
        {u"tbnFuKuanJiLu", u"付款记录（旅客结帐后的付款记录）"},
        {u"RewardApply", u"销售员提成申请"},
        {u"NRoomPhoneSrv", u"电话服务设置"},
    };
    QList<TRightsItem> items;
    for (const auto &row : table)
        items.append({QString::fromUtf16(row[0]), QString::fromUtf16(row[1]), QString()});
    return items;
}

TRightsMenuItem OtherRightsMenu()
{
    return BuildRightsMenu(OtherRightsItems(), kOtherRightsMenuName, kOtherRightsMenuCaption);
}

void DeleteGroupItemRights(const QString &group, const TRightsMenuItem &item)
{
    deleteItemRights(group.trimmed(), item);
}

void DeleteGroupMenuRights(const QString &group, const TRightsMenuItem &menu)
{
    if (dmConnect && !dmConnect->TableExists(kRightsTable))
        return;
    // The root is passed over because MainMenuRightsTree builds it without a name, and
    // deleteItemRights would stop there, sub-items included.
    for (const TRightsMenuItem &item : menu.items)
        deleteItemRights(group.trimmed(), item);
}

void SaveGroupRights(const QString &group, const TRightsMenuItem &mainMenu, const TRightsMenuItem &otherMenu,
                     bool withOtherRights, const QSet<QString> &granted)
{
    const QString g = group.trimmed();
    SqlTransaction t(*SqlFunc);
    // Old rows must go before the inserts: GetGroupRight takes the row with the lowest Id, so a
    // leftover would win over the new one.
    DeleteGroupMenuRights(g, mainMenu);
    // Runs even when withOtherRights is false, so such a save leaves the group without the rights
    // of otherMenu.
    DeleteGroupItemRights(g, otherMenu);
    for (const TRightsMenuItem &item : mainMenu.items)
        insertNode(g, item, granted);
    if (withOtherRights)
        insertNode(g, otherMenu, granted);
    t.commit();
}

} // namespace wdorn
