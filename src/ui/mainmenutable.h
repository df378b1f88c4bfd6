#pragma once
// The main menu as data: one static table that is at the same time the program's command table and
// its catalogue of rights (a right is an item's Name). The menu bar, the main tool bar, the tray menu,
// the control panel and the rights tree are all built from it. Separators stay in the table because
// an item's MenuIndex (its position among its siblings) counts them.
#include <QList>
#include <QString>
#include <QStringList>

namespace wdorn {

enum class MenuVisibility { Always, OnlyWithNetworkEdition, OnlyWithoutNetworkEdition, OnlyWithGuestRoomEdition };

struct MainMenuItem {
    QString parent;       // "" for the four top-level menus
    QString name;         // the item's Name, which is also its right
    QString caption;      // "" for a separator
    int image = -1;       // ImageListMenu16 index, -1 for none
    bool separator = false;
    MenuVisibility visibility = MenuVisibility::Always;
    QString shortcut;     // QKeySequence text, "" for none
    QString hint;         // status hint ("short|long"), "" for none
};

struct ToolBarButtonDef {
    QString name;     // the button's own name (tbnClose, ...)
    QString caption;
    int image;        // ImageListToolBar32 index
    QString hint;     // "" when the button shows no hint
    QString item;     // the menu item it runs
};

// One row of the rights catalogue: the group (the parent item; "" for top-level menus), the item's
// name, its full caption, its position among its siblings (separators counted) and whether the
// right is granted by default (false for items with sub-items).
struct RightsCatalogueRow {
    QString group;
    QString name;
    QString caption;
    int menuIndex = 0;
    bool granted = true;
};

// Every item in menu order (depth first: a sub-menu is followed by its items).
const QList<MainMenuItem> &MainMenuItems();
// The item of a name (compared without case); null when the menu has none.
const MainMenuItem *FindMainMenuItem(const QString &name);
// Items directly under parent ("" for the top level), in order, separators included.
QList<const MainMenuItem *> MainMenuChildren(const QString &parent);
bool MainMenuHasChildren(const QString &name);
// Position among the siblings, separators counted; -1 for an unknown name.
int MainMenuIndex(const QString &name);
// The two commands that need no right.
bool IsRightFreeCommand(const QString &name);

const QList<ToolBarButtonDef> &MainToolBarButtons();
// The tray menu: item names in order, "-" for a line; an item with sub-items brings them along.
const QStringList &TrayMenuLayout();

// The rights catalogue: every named, non-separator item of the menu in menu order.
QList<RightsCatalogueRow> MainMenuRightsCatalogue();

} // namespace wdorn
