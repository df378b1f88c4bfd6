/*
 * Holds the main menu as one flat table in which each row names its parent, together with the
 * toolbar and tray tables that refer to menu rows by name. Lookups scan the table and compare
 * names without case. The tables are built on first use and not changed afterwards, so pointers to
 * rows stay valid and can be compared with each other. Row order is meaningful: it sets the order
 * of siblings, and with it the index stored in the rights catalogue.
 */
#include "ui/mainmenutable.h"

namespace wdorn {

namespace {

// Names are plain Latin-1 keys for lookups, while the caption is passed as a QString because it
// holds Chinese text.
MainMenuItem item(const char *parent, const char *name, const QString &caption, int image,
                  MenuVisibility vis = MenuVisibility::Always, const char *shortcut = "")
{
    MainMenuItem m;
    m.parent = QString::fromLatin1(parent);
    m.name = QString::fromLatin1(name);
    m.caption = caption;
    m.image = image;
    m.visibility = vis;
    m.shortcut = QString::fromLatin1(shortcut);
    return m;
}

// A separator has a name and a parent like other rows, so FindMainMenuItem can return it and it
// takes up a place among its siblings.
MainMenuItem line(const char *parent, const char *name)
{
    MainMenuItem m;
    m.parent = QString::fromLatin1(parent);
    m.name = QString::fromLatin1(name);
    m.separator = true;
    return m;
}

// An empty parent marks a top-level menu; otherwise the parent must equal the name of another row,
// or the entry is reached from no menu. Names must stay unique, since a lookup returns the first
// match. Inserting a row, even a separator, shifts the index of each sibling after it.
QList<MainMenuItem> buildItems()
{
    using V = MenuVisibility;
    return {
        item("", "NSysAdmin", QStringLiteral("系统管理(&S)"), 22),
        // Reachable in every edition: the network edition is chosen there.
        item("NSysAdmin", "NSetConnect", QStringLiteral("数据库连接设置"), 10),
        item("NSysAdmin", "NAccountManage", QStringLiteral("帐套管理"), 103, V::OnlyWithNetworkEdition),
        item("NSysAdmin", "NDataRecvStyle", QStringLiteral("数据接收及转发设置(&S)"), 30),
        item("NSysAdmin", "NHdgsSet", QStringLiteral("交换机话单格式设置(&J)"), 23),
        item("NSysAdmin", "NFeiLvGuanLi", QStringLiteral("费率管理(&F)"), 23),
        item("NSysAdmin", "NHuaDanXiShu", QStringLiteral("设置话单收费系数(&H)"), 23),
        item("NSysAdmin", "NFreeJuXiangSet", QStringLiteral("自定义免费局向(&M)"), 23),
        line("NSysAdmin", "N20"),
        item("NSysAdmin", "NPhoneUserAndAccount", QStringLiteral("电话用户、帐号设置(&U)"), 23),
        item("NPhoneUserAndAccount", "NYongHuSheZhi", QStringLiteral("用户设置(&Y)"), 23),
        item("NPhoneUserAndAccount", "NPhoneAccount", QStringLiteral("帐号设置(&Z)"), 23),
        line("NSysAdmin", "N3"),
        item("NSysAdmin", "NWindowStyle", QStringLiteral("Windows显示属性"), 27),
        line("NSysAdmin", "NSeparate"),
        item("NSysAdmin", "NOperatorSet", QStringLiteral("操作员、操作权限设置(&C)"), 12),
        item("NSysAdmin", "NModifyPassword", QStringLiteral("修改口令(&X)"), 13),
        item("NSysAdmin", "NChangeCZY", QStringLiteral("更换操作员(&G)"), 13, V::Always, "Ctrl+G"),
        line("NSysAdmin", "N14"),
        item("NSysAdmin", "NBackAndRestore", QStringLiteral("数据备份及恢复(&R)"), 102),
        item("NBackAndRestore", "NBackupData", QStringLiteral("数据备份(&B)"), 17),
        item("NBackAndRestore", "NRestoreData", QStringLiteral("数据恢复(&H)"), 18),
        item("NSysAdmin", "NCompactMDB", QStringLiteral("数据库优化(&Y)"), 86, V::OnlyWithoutNetworkEdition),
        line("NSysAdmin", "N4"),
        item("NSysAdmin", "NHuaDanGuanLi", QStringLiteral("话单管理(&L)"), 26),
        item("NSysAdmin", "NFilterHuaDan", QStringLiteral("过滤重复话单"), 26),
        line("NSysAdmin", "N51"),
        item("NSysAdmin", "NCtrlPanel", QStringLiteral("控制面板(&T)"), 19),
        line("NSysAdmin", "N19"),
        item("NSysAdmin", "NHuaDanLiuShui", QStringLiteral("话单流水屏(&O)"), 5),
        line("NSysAdmin", "N18"),
        item("NSysAdmin", "NCloseSystem", QStringLiteral("退出系统(&Q)"), 6),

        item("", "N1", QStringLiteral("查询统计(&C)"), 23),
        item("N1", "NChaXunHuaDan", QStringLiteral("查询话单(&D)"), 1),
        item("N1", "NHuaFeiTongJi", QStringLiteral("话费统计(&A)"), 2),
        item("N1", "NFenZuChaXun", QStringLiteral("自定义分组查询(&F)"), 2),
        line("N1", "N5"),
        item("N1", "NYueTongJiManage", QStringLiteral("月统计管理(&G)"), 16),
        item("N1", "NYueTongJi", QStringLiteral("话费月统计查询(&T)"), 2),
        line("N1", "N7"),
        item("N1", "NZhangHaoTongJi", QStringLiteral("帐号统计(&Z)"), 2),

        item("", "N21", QStringLiteral("电话营业厅(&D)"), 23),
        item("N21", "N22", QStringLiteral("营业厅电话设置(&Y)"), 23),
        line("N21", "N39"),
        item("N21", "N41", QStringLiteral("营业厅流水号查询(&C)"), 23),
        item("N21", "N48", QStringLiteral("当班、当日、日期段统计(&T)"), 23),
        item("N21", "N43", QStringLiteral("营业厅流水号重置(&R)"), 23),

        // The guest-room edition's front desk.
        item("", "NKeFangGuanLi", QStringLiteral("客房管理(&K)"), 23, V::OnlyWithGuestRoomEdition),
        item("NKeFangGuanLi", "NFangTaiTu", QStringLiteral("房态图(&F)"), 23, V::OnlyWithGuestRoomEdition),

        item("", "N15", QStringLiteral("帮助(&H)"), 11),
        item("N15", "NAbout", QStringLiteral("关于系统(&A)"), -1),
        item("N15", "NSoftClient", QStringLiteral("软件客户(&C)"), -1),
        item("N15", "NOemSet", QStringLiteral("Oem 设置(&O)"), -1),
        item("N15", "NSysHelp", QStringLiteral("系统帮助(&H)"), 11),
        item("N15", "NUpgrade", QStringLiteral("升级说明(&U)"), -1),
        item("N15", "NCheckNewVersion", QStringLiteral("检查新版本(&V)"), -1),
        item("N15", "NMachineLog", QStringLiteral("操作日志(&L)"), -1),
    };
}

} // namespace

const QList<MainMenuItem> &MainMenuItems()
{
    // Callers keep pointers into this list, so it has to stay const and live for the whole run.
    static const QList<MainMenuItem> items = buildItems();
    return items;
}

// The row belongs to the static table and must not be deleted. An unknown name gives null, and so
// does an empty one, because each row has a name.
const MainMenuItem *FindMainMenuItem(const QString &name)
{
    for (const MainMenuItem &m : MainMenuItems()) {
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    }
    return nullptr;
}

// Returns direct children in table order, separators included; an empty parent gives the five
// top-level menus. Visibility is not checked here, so the caller has to apply it.
QList<const MainMenuItem *> MainMenuChildren(const QString &parent)
{
    QList<const MainMenuItem *> out;
    for (const MainMenuItem &m : MainMenuItems()) {
        if (m.parent.compare(parent, Qt::CaseInsensitive) == 0)
            out.append(&m);
    }
    return out;
}

// Stops at the first child found. A row without children is a command rather than a submenu, which
// the rights catalogue relies on.
bool MainMenuHasChildren(const QString &name)
{
    for (const MainMenuItem &m : MainMenuItems()) {
        if (m.parent.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Position among the siblings, counting separators and rows of limited visibility. Under "N1" the
// separator "N5" has index 3, so "NYueTongJiManage" gets 4. Unknown names give -1.
int MainMenuIndex(const QString &name)
{
    const MainMenuItem *m = FindMainMenuItem(name);
    if (!m)
        return -1;
    const QList<const MainMenuItem *> siblings = MainMenuChildren(m->parent);
    // This compares addresses, which works because both calls return pointers into the same static
    // table.
    return int(siblings.indexOf(m));
}

// Compares the internal names, so a changed caption has no effect here but a renamed menu row
// does.
bool IsRightFreeCommand(const QString &name)
{
    return name.compare(QLatin1String("NModifyPassword"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("NChangeCZY"), Qt::CaseInsensitive) == 0;
}

// The last value of each row is the name of a menu row. Renaming that row in the table means
// changing it here too, or FindMainMenuItem will return null for it.
const QList<ToolBarButtonDef> &MainToolBarButtons()
{
    static const QList<ToolBarButtonDef> buttons = {
        {QStringLiteral("ToolButton1"), QStringLiteral("查询话单"), 0, QString(), QStringLiteral("NChaXunHuaDan")},
        {QStringLiteral("ToolButton2"), QStringLiteral("话费统计"), 1, QStringLiteral("话费统计"), QStringLiteral("NHuaFeiTongJi")},
        {QStringLiteral("tbnYueTongJi"), QStringLiteral("月统计查询"), 1, QString(), QStringLiteral("NYueTongJi")},
        {QStringLiteral("tbnAccountTongJi"), QStringLiteral("帐号统计"), 1, QString(), QStringLiteral("NZhangHaoTongJi")},
        {QStringLiteral("tbnHuaDanLiuShui"), QStringLiteral("话单流水屏"), 2, QStringLiteral("话单流水屏"), QStringLiteral("NHuaDanLiuShui")},
        {QStringLiteral("tbnCtrlPanel"), QStringLiteral("控制面板"), 8, QString(), QStringLiteral("NCtrlPanel")},
        {QStringLiteral("tbnClose"), QStringLiteral("关闭系统"), 9, QStringLiteral("关闭系统"), QStringLiteral("NCloseSystem")},
    };
    return buttons;
}

// "-" marks a separator and is not a menu name; the other strings are names from the menu table.
// "NBackAndRestore" is a row with children of its own, so it stands for a submenu.
const QStringList &TrayMenuLayout()
{
    static const QStringList layout = {
        QStringLiteral("NAbout"), QStringLiteral("NSysHelp"), QStringLiteral("NUpgrade"), QStringLiteral("-"),
        QStringLiteral("NWindowStyle"), QStringLiteral("-"), QStringLiteral("NBackAndRestore"),
        QStringLiteral("NChangeCZY"), QStringLiteral("NCloseSystem"),
    };
    return layout;
}

// Lists commands and submenus in table order. Rows of limited visibility are included too, so the
// catalogue is the same in each edition.
QList<RightsCatalogueRow> MainMenuRightsCatalogue()
{
    QList<RightsCatalogueRow> rows;
    for (const MainMenuItem &m : MainMenuItems()) {
        // Separators get no row but still count in menuIndex, so the indexes under one parent can
        // have gaps: "N1" yields 0, 1, 2, 4, 5 and 7.
        if (m.separator)
            continue;
        RightsCatalogueRow r;
        r.group = m.parent;
        r.name = m.name;
        r.caption = m.caption;
        r.menuIndex = MainMenuIndex(m.name);
        // Commands start as granted and rows with children do not: "NYongHuSheZhi" gets true, its
        // parent "NPhoneUserAndAccount" false.
        r.granted = !MainMenuHasChildren(m.name);
        rows.append(r);
    }
    return rows;
}

} // namespace wdorn
