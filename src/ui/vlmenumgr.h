#pragma once
// Copies of main-menu commands in other menus (the context menus of the work windows): a copy takes
// the source's caption, image, shortcut, hint, enabled state and visibility at that moment, and a
// click posts the source's command to the main window's dispatch, so the same rights check applies.
// Title items are disabled captions that never run anything.
#include <QString>

class QAction;
class QMenu;

namespace wdorn {

class TvlMenuMgr {
public:
    // Raises "Please specify Menu of TvlMenuMgr" without a menu; null for a name not in the main menu.
    static QAction *AssignItemToMenu(QMenu *menu, const QString &itemName);
    static QAction *NewBottomLine(QMenu *menu);
    static QAction *AddMenuItemTitle(QMenu *menu, const QString &caption);
};

} // namespace wdorn
