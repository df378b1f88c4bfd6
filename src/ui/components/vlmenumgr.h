#pragma once
// The menu manager: it gives a menu (a menu bar or a pop-up menu) the system's own look and fills a
// form's pop-up menu with copies of its tool bar buttons, speed buttons, buttons and existing menu
// items, so that the right-click menu offers the same commands. A copy takes its source's caption,
// image, enabled state, hint and visibility at that moment and clicks its source; a copy of a
// main-menu command triggers the command later (queued), so the main window's rights check applies.
// Title items are disabled captions that never run anything and are never highlighted.
//
// The owner-drawn look: an icon column, a text area, a selection colour with a frame around the
// item's image, check and radio marks, title items and separator lines; the items of a menu bar are
// drawn centred and raised while hot.
#include "ui/components/syscolors.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QAction;
class QMenu;
class QStyle;
class QToolBar;
class QToolButton;
class QWidget;

namespace wdorn {

class TvlMenuMgr : public QObject {
    Q_OBJECT
public:
    // menu: a menu bar or pop-up menu to attach at once (null: none yet).
    explicit TvlMenuMgr(QObject *owner, QWidget *menu = nullptr);

    // Raises " Menu is null" for null; the menu already attached: nothing.
    void SetMenu(QWidget *menu);
    QMenu *Menu() const;
    // Raises "m_Menu can not be null." before a menu is attached. The menu draws an item without
    // an image of its own with the image of its "ImageIndex" from the list, and its icon column is
    // as wide as the list's images.
    void SetImageList(const QList<QIcon> &images);
    const QList<QIcon> &ImageList() const { return m_images; }
    bool OwnerDraw() const { return m_ownerDraw; }
    void SetOwnerDraw(bool on);

    // Every adding operation raises "Please specify Menu of TvlMenuMgr" without a pop-up menu
    // (AddButtonToMenu: "Please assign Menu to TvlMenuMgr").
    // An item already at the menu's top level: its index, nothing added; else added at the end,
    // returning its sub-item count.
    int AddSrcItemToMenu(QAction *item);
    // A copy of the source item (with copies of its sub-items); returns the sub-item count.
    int AssignItemToMenu(QObject *owner, QAction *source);
    // One item per plain or drop-down tool button (check buttons, separators and other widgets are
    // skipped); with clear, the menu is emptied first. Returns the bar's button count, separators
    // included. bar is a QToolBar or a panel whose layout holds tool buttons.
    int AddToolBarToMenu(QObject *owner, QWidget *bar, bool clear);
    QAction *AddToolButtonToMenu(QObject *owner, QToolButton *button);
    QAction *AddSpeedButtonToMenu(QObject *owner, QAbstractButton *button);
    // Only a push button is copied; null for any other control.
    QAction *AddButtonToMenu(QObject *owner, QWidget *control);
    QAction *NewBottomLine(QObject *owner);
    QAction *AddMenuItemTitle(const QString &caption);

    // The drawing style the owner-drawn menus share.
    static QStyle *MenuStyle();

    static constexpr TColor IconAreaBackColor = clBtnFace;
    static constexpr TColor TextAreaBackColor = 0xF0F0F0;
    static constexpr TColor SelItemBackColor = 0xC8B4AA;
    static constexpr TColor TitleItemBackColor = 0x808000;

private:
    QMenu *checked(const char *text) const;
    void applyStyle();
    QAction *copyButton(QObject *owner, QAbstractButton *button);

    QPointer<QWidget> m_menu;
    QList<QIcon> m_images;
    bool m_ownerDraw = true;
};

} // namespace wdorn
