#pragma once
// Copies of main-menu commands in other menus (the context menus of the work windows): a copy takes
// the source's caption, image, shortcut, hint, enabled state and visibility at that moment, and a
// click posts the source's command to the main window's dispatch, so the same rights check applies.
// Title items are disabled captions that never run anything.
//
// Menus the manager owner-draws (Attach) get the system's own look: an icon column, a text area, a
// selection colour with a frame around the item's image, check and radio marks, title items and
// separator lines; the items of a menu bar are drawn centred and raised while hot.
#include "ui/components/syscolors.h"

#include <QString>

class QAction;
class QMenu;
class QStyle;
class QWidget;

namespace wdorn {

class TvlMenuMgr {
public:
    // Raises "Please specify Menu of TvlMenuMgr" without a menu; null for a name not in the main menu.
    static QAction *AssignItemToMenu(QMenu *menu, const QString &itemName);
    static QAction *NewBottomLine(QMenu *menu);
    static QAction *AddMenuItemTitle(QMenu *menu, const QString &caption);

    // Owner-draws a menu bar or menu and every menu below it (menus added later are not drawn).
    static void Attach(QWidget *menuOrBar);
    // The drawing style the attached menus share.
    static QStyle *MenuStyle();

    static constexpr TColor IconAreaBackColor = clBtnFace;
    static constexpr TColor TextAreaBackColor = 0xF0F0F0;
    static constexpr TColor SelItemBackColor = 0xC8B4AA;
    static constexpr TColor TitleItemBackColor = 0x808000;
};

} // namespace wdorn
