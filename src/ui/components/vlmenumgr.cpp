/*
 * Fills a pop-up menu with copies of a form's commands and paints that menu, or a menu bar, in one
 * drawing style. A menu has to be attached first, because the adding methods fetch it through
 * checked, which raises when there is no pop-up. Each copied command fires its source through a
 * guarded pointer, so it does nothing once the source is destroyed. The manager hands its image
 * list to the style as a property of the menu widget, while Tag and ImageIndex are read back from
 * the item's QAction during painting.
 */
#include "ui/components/vlmenumgr.h"

#include "platform/vlexception.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QToolButton>
#include <qdrawutil.h>

namespace wdorn {

namespace {

QColor col(TColor c)
{
    return tcolorToQColor(c);
}

// The height of a menu line, as the system metric gives it on the desktops the program came from.
constexpr int kMenuLineHeight = 20;
// The property of a menu that holds the image list its manager was given.
constexpr char kImagesProperty[] = "vlMenuImages";

// Holds no state of its own, so one instance can serve all menus: whatever differs between them is
// read from the widget passed to each call.
class OwnerDrawMenuStyle : public QProxyStyle {
public:
    // The icon column is as wide as the menu images: those of the image list the manager gave the
    // menu, else the small icons (the measure needs no earlier drawing).
    int iconWidth(const QWidget *w) const
    {
        // Only the first size of the first icon counts: if that is 24 wide, the column is 24 wide
        // for the whole menu. An empty list, or a first icon that reports no sizes, falls back to
        // the small icon size.
        const QList<QIcon> list = images(w);
        if (!list.isEmpty() && !list.first().availableSizes().isEmpty())
            return list.first().availableSizes().first().width();
        return pixelMetric(PM_SmallIconSize, nullptr, w);
    }
    static QList<QIcon> images(const QWidget *w)
    {
        return w ? w->property(kImagesProperty).value<QList<QIcon>>() : QList<QIcon>();
    }
    // An item's own image, else its image index's image in the menu's image list.
    static QIcon itemIcon(const QStyleOptionMenuItem *o, const QWidget *w)
    {
        if (!o->icon.isNull())
            return o->icon;
        const auto *menu = qobject_cast<const QMenu *>(w);
        // The style option carries no QAction, so the item is found again by the centre of its
        // rectangle. A widget that is not a QMenu gives none.
        const QAction *a = menu ? menu->actionAt(o->rect.center()) : nullptr;
        const QList<QIcon> list = images(w);
        // A missing ImageIndex becomes -1 and, like an index past the end, yields a null icon:
        // with 3 images, 0 to 2 are drawn and 3 is not.
        const int index = a && a->property("ImageIndex").isValid() ? a->property("ImageIndex").toInt() : -1;
        return index >= 0 && index < list.size() ? list.at(index) : QIcon();
    }

    // A Tag of 1 alone makes a title, not the disabled state; an absent Tag reads as 0. copyItem
    // carries the Tag over, so the copy of a title is drawn as a title too.
    static bool isTitle(const QStyleOptionMenuItem *o, const QWidget *w)
    {
        const auto *menu = qobject_cast<const QMenu *>(w);
        const QAction *a = menu ? menu->actionAt(o->rect.center()) : nullptr;
        return a && a->property("Tag").toInt() == 1;
    }

    // Qt passes caption and shortcut in one string with a tab between them. Without a tab the
    // whole text is the caption and shortcut returns an empty string.
    static QString caption(const QStyleOptionMenuItem *o)
    {
        return o->text.section(QLatin1Char('\t'), 0, 0);
    }
    static QString shortcut(const QStyleOptionMenuItem *o)
    {
        return o->text.section(QLatin1Char('\t'), 1);
    }

    // A one-pixel frame around a pop-up, drawn by PE_FrameMenu.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_MenuPanelWidth)
            return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *o = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!o || (type != CT_MenuItem && type != CT_MenuBarItem))
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuBarItem) {
            // As wide as the title painted in the bar's font needs, and two pixels more.
            const QFontMetrics fm(barFont(o, widget));
            const QString title = caption(o);
            // The plain advance and the box laid out with the painting flags can differ, so the
            // larger is taken to keep the title from being cut. The ampersand is removed because
            // it is not painted: &File is measured as File.
            const int width = std::max(fm.horizontalAdvance(QString(title).remove(QLatin1Char('&'))),
                                       fm.boundingRect(QRect(), kBarTextFlags, title).width());
            return QSize(width + 2, std::max(size.height() + 2, kMenuLineHeight));
        }
        const QFontMetrics fm(o->font);
        const QString text = QString(caption(o)).remove(QLatin1Char('&')) + shortcut(o);
        // Returning here keeps a separator below the minimum line height that other items get.
        if (o->menuItemType == QStyleOptionMenuItem::Separator)
            return QSize(size.width(), 7);
        // drawItem starts the caption 9 pixels past the icon width, which leaves 21 of the 30 to
        // its right. With a 16-pixel icon, a 100-pixel caption and a 40-pixel shortcut the item is
        // 186 wide.
        int width = fm.horizontalAdvance(text) + iconWidth(widget) + 30;
        if (o->menuItemType == QStyleOptionMenuItem::SubMenu)
            width += 12;  // the sub-menu arrow
        return QSize(width, std::max(kMenuLineHeight, fm.height()));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                     const QWidget *widget) const override
    {
        const auto *o = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (o && element == CE_MenuBarItem) {
            drawBarItem(o, p, widget);
            return;
        }
        if (element == CE_MenuBarEmptyArea) {
            p->fillRect(option->rect, col(clBtnFace));
            return;
        }
        if (o && element == CE_MenuItem) {
            drawItem(o, p, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, p, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelMenuBar) {
            p->fillRect(option->rect, col(clBtnFace));
            return;
        }
        if (element == PE_FrameMenu) {
            // The pop-up's outline, so that it stands apart from a white window behind it.
            p->save();
            p->setPen(col(clBtnShadow));
            p->setBrush(Qt::NoBrush);
            // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width
            // and height, so without the -1 the right and bottom sides would fall outside.
            p->drawRect(option->rect.adjusted(0, 0, -1, -1));
            p->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, p, widget);
    }

    // The font a bar's titles are painted in: the bar's own.
    static QFont barFont(const QStyleOptionMenuItem *o, const QWidget *w) { return w ? w->font() : o->font; }
    // Used for measuring in sizeFromContents and for painting in drawBarItem; if the two differed,
    // the reserved width would no longer fit the title.
    static constexpr int kBarTextFlags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;

    void drawBarItem(const QStyleOptionMenuItem *o, QPainter *p, const QWidget *w) const
    {
        const QRect r = o->rect;
        p->fillRect(r, col(clBtnFace));
        if (o->state & (State_Selected | State_Sunken)) {
            p->fillRect(r, col(TvlMenuMgr::TextAreaBackColor));
            QPalette pal;
            pal.setColor(QPalette::Light, col(clBtnHighlight));
            pal.setColor(QPalette::Dark, col(clBtnShadow));
            qDrawShadeRect(p, r, pal, false, 1);
        }
        p->setPen(col(clBlack));
        p->setFont(barFont(o, w));
        p->drawText(r, kBarTextFlags, caption(o));
    }

    // Paints in layers: backgrounds, selection, mark or image, then text or separator line. The
    // order matters, since the selection fill covers the whole text area and would wipe out text
    // drawn earlier. The save and restore keep this item's pen and brush from leaking into the
    // next.
    void drawItem(const QStyleOptionMenuItem *o, QPainter *p, const QWidget *w) const
    {
        p->save();
        const QRect R = o->rect;
        const int iconW = iconWidth(w), iconH = iconW;
        // The text area begins at B. With a left edge of 0 and a 16-pixel icon B is 21: the icon
        // column covers 0 to 20, the glyph box starts at 2 and the caption at 25.
        const int B = R.left() + iconW + 5;
        const QRect iconColumn(R.left(), R.top(), B - R.left(), R.height());
        const QRect glyph = iconColumn.adjusted(2, 2, -2, -2);
        const QFontMetrics fm(o->font);
        const QString text = caption(o);
        QRect captionRect(B + 4, R.top(), fm.horizontalAdvance(QString(text).remove(QLatin1Char('&'))), R.height());
        // QRect::right is the last pixel inside, so the shortcut begins one past it and takes the
        // rest of the line. In a 186-pixel item whose caption covers 25 to 124 it gets 125 to 185,
        // 61 pixels in which the shortcut is centred.
        const QRect shortcutRect(captionRect.right() + 1, R.top(), R.right() - captionRect.right(), R.height());
        const QRect textArea(B, R.top(), R.right() - B + 1, R.height());
        const bool title = isTitle(o, w);
        const bool enabled = o->state & State_Enabled;
        // Titles and disabled items do not get the highlight even when the menu marks them as
        // selected.
        const bool selected = (o->state & State_Selected) && enabled && !title;
        const bool separator = o->menuItemType == QStyleOptionMenuItem::Separator;
        const QIcon icon = itemIcon(o, w);
        const bool hasImage = !icon.isNull();

        p->fillRect(textArea, col(title ? TvlMenuMgr::TitleItemBackColor : TvlMenuMgr::TextAreaBackColor));
        p->fillRect(iconColumn, col(TvlMenuMgr::IconAreaBackColor));
        if (selected) {
            if (hasImage) {
                QPalette pal;
                pal.setColor(QPalette::Light, col(clBtnHighlight));
                pal.setColor(QPalette::Dark, col(clBtnShadow));
                qDrawShadeRect(p, glyph, pal, false, 1);
            }
            p->fillRect(textArea, col(TvlMenuMgr::SelItemBackColor));
// The dotted focus frame around the text area.
            p->setPen(QPen(col(clBlack), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(textArea.adjusted(0, 0, -1, -1));
        }

        // Marks and images in the glyph box.
        const QPixmap image = hasImage ? icon.pixmap(QSize(iconW, iconH), QIcon::Normal) : QPixmap();
        // The item's own states are replaced, so the mark is drawn ticked, enabled and without
        // highlight even on a disabled or selected item.
        auto mark = [&](PrimitiveElement element) {
            QStyleOptionMenuItem m(*o);
            m.rect = QRect(glyph.topLeft(), QSize(iconW, iconH));
            m.state = State_On | State_Enabled;
            QProxyStyle::drawPrimitive(element, &m, p, w);
        };
        // An image takes the place of the mark, so a checked item with an image shows just the
        // image. An unchecked radio item leaves the box empty even if it has an image, while other
        // unchecked items show theirs.
        if (o->checkType == QStyleOptionMenuItem::Exclusive) {
            if (o->checked) {
                if (hasImage)
                    p->drawPixmap(glyph.topLeft(), image);
                else
                    mark(PE_IndicatorRadioButton);
            }
        } else if (o->checked) {
            if (hasImage)
                p->drawPixmap(glyph.topLeft(), image);
            else
                mark(PE_IndicatorMenuCheckMark);
        } else if (hasImage) {
            p->drawPixmap(glyph.topLeft(), image);
        }

        if (!separator) {
            const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip;
            // For a disabled item the silver reaches only the sub-menu arrow, because drawItemText
            // picks its own two colours for disabled text.
            QColor color = title ? col(0xF5F5F5) : (enabled ? col(clBlack) : col(clSilver));
            drawItemText(p, captionRect, text, color, title, enabled, iconW, flags);
            const QString keys = shortcut(o);
            if (!keys.isEmpty())
                drawItemText(p, shortcutRect, keys, selected ? color : col(clBlue), title, enabled, iconW,
                             flags | Qt::AlignHCenter);
            if (o->menuItemType == QStyleOptionMenuItem::SubMenu) {
                QStyleOption arrow(*o);
                // Uses the 12 pixels that sizeFromContents adds for a sub-menu: in an item ending
                // at pixel 185 the arrow box covers 173 to 182.
                arrow.rect = QRect(R.right() - 12, R.top(), 10, R.height());
                arrow.palette.setColor(QPalette::ButtonText, color);
                QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, p, w);
            }
        } else {
            const QColor base = col(TvlMenuMgr::TextAreaBackColor);
            // Darkens a channel by 25 and stops at 0, so 240 becomes 215 and 20 becomes 0 instead
            // of a negative value that QColor would reject.
            auto lower = [](int v) { return v <= 25 ? 0 : v - 25; };
            p->setPen(QColor(lower(base.red()), lower(base.green()), lower(base.blue())));
            const int y = R.top() + R.height() / 2;
            p->drawLine(textArea.left(), y, textArea.right(), y);
        }
        p->restore();
    }

    static void drawItemText(QPainter *p, const QRect &r, const QString &text, const QColor &color, bool title,
                             bool enabled, int iconW, int flags)
    {
        // Disabled text is embossed: a light copy one pixel down and right, then the dark text
        // over it; in the reverse order the light copy would cover the dark. Titles are disabled
        // too, so the title test keeps them out of this branch.
        if (!enabled && !title) {
            p->setPen(col(clBtnHighlight));
            p->drawText(r.translated(1, 1), flags, text);
            p->setPen(col(clBtnShadow));
            p->drawText(r, flags, text);
        } else if (title) {
            // The fill starts one icon width to the left of the text: with a 16-pixel icon and the
            // caption at 25 it begins at 9, over part of the icon column.
            p->fillRect(r.adjusted(-iconW, 0, 0, 0), col(TvlMenuMgr::TitleItemBackColor));
            p->setPen(color);
            p->drawText(r, flags, text);
        } else {
            p->setPen(color);
            p->drawText(r, flags, text);
        }
    }
};

} // namespace

TvlMenuMgr::TvlMenuMgr(QObject *owner, QWidget *menu) : QObject(owner)
{
    if (menu)
        SetMenu(menu);
}

QStyle *TvlMenuMgr::MenuStyle()
{
    // QWidget::setStyle takes no ownership, so the style is made a child of the application and
    // deleted with it. The guarded pointer then becomes null, and a later call builds a new style
    // instead of returning a dangling one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new OwnerDrawMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

void TvlMenuMgr::SetMenu(QWidget *menu)
{
    if (!menu)
        throw Exception(QStringLiteral(" Menu is null"));
    // m_menu is guarded, so after the attached menu is destroyed it reads as null and any new menu
    // is accepted.
    if (menu == m_menu)
        return;
    m_menu = menu;
    applyStyle();
}

QMenu *TvlMenuMgr::Menu() const
{
    // Null for a menu bar as well as for no menu: a bar can be styled and given images, but the
    // adding methods refuse it.
    return qobject_cast<QMenu *>(m_menu.data());
}

void TvlMenuMgr::SetImageList(const QList<QIcon> &images)
{
    if (!m_menu)
        throw Exception(QStringLiteral("m_Menu can not be null."));
    // QIcon has no equality operator, so icons are compared by cacheKey. The size test has to come
    // first, because std::equal is given no end for m_images and would read past a shorter list.
    if (images.size() == m_images.size() && std::equal(images.begin(), images.end(), m_images.begin(),
                                                       [](const QIcon &a, const QIcon &b) { return a.cacheKey() == b.cacheKey(); }))
        return;
    m_images = images;
    // The menus draw items without an image of their own from it, and size their icon column by it.
    m_menu->setProperty(kImagesProperty, QVariant::fromValue(m_images));
    for (QMenu *menu : m_menu->findChildren<QMenu *>())
        menu->setProperty(kImagesProperty, QVariant::fromValue(m_images));
}

void TvlMenuMgr::SetOwnerDraw(bool on)
{
    if (on == m_ownerDraw)
        return;
    m_ownerDraw = on;
    applyStyle();
}

// The menu and every menu below it take the own drawing (or go back to the application's).
void TvlMenuMgr::applyStyle()
{
    // Without a menu only the flag is kept; SetMenu calls this method again and applies it then.
    if (!m_menu)
        return;
    QStyle *style = m_ownerDraw ? MenuStyle() : nullptr;
    m_menu->setStyle(style);
    for (QMenu *menu : m_menu->findChildren<QMenu *>())
        menu->setStyle(style);
}

// Returns the pop-up or raises the caller's text, so callers use the result without a null test.
QMenu *TvlMenuMgr::checked(const char *text) const
{
    QMenu *menu = Menu();
    if (!menu)
        throw Exception(QString::fromLatin1(text));
    return menu;
}

// The result has two meanings, so 0 can stand for an item that was already first or for a new one
// without sub-items. addAction takes no ownership: the item still belongs to its parent.
int TvlMenuMgr::AddSrcItemToMenu(QAction *item)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    const int at = int(menu->actions().indexOf(item));
    if (at >= 0)
        return at;
    // applyStyle ran before this item arrived, so its sub-menu has to be styled here.
    if (item->menu() && m_ownerDraw)
        item->menu()->setStyle(MenuStyle());
    menu->addAction(item);
    return item->menu() ? int(item->menu()->actions().size()) : 0;
}

namespace {

// The copy of one menu item; its sub-items are copied as well.
QAction *copyItem(QObject *owner, QAction *source, bool ownerDraw)
{
    auto *a = new QAction(source->icon(), source->text(), owner);
    a->setObjectName(source->objectName());
    a->setShortcut(source->shortcut());
    a->setProperty("Tag", source->property("Tag"));
    a->setEnabled(source->isEnabled());
    a->setStatusTip(source->statusTip());
    a->setToolTip(source->toolTip());
    a->setVisible(source->isVisible());
    a->setSeparator(source->isSeparator());
    if (QMenu *sub = source->menu()) {
        auto *copy = new QMenu(source->text());
        // QAction::setMenu takes no ownership and the sub-menu has no parent, so its life is tied
        // to the action here. The copied sub-items are its children and go with it, level by
        // level.
        QObject::connect(a, &QObject::destroyed, copy, &QObject::deleteLater);
        if (ownerDraw)
            copy->setStyle(TvlMenuMgr::MenuStyle());
        for (QAction *s : sub->actions())
            copy->addAction(copyItem(copy, s, ownerDraw));
        // An item with a sub-menu only opens it, so it returns without a connection to its source.
        a->setMenu(copy);
        return a;
    }
    QPointer<QAction> src(source);
    if (source->property("MenuIndex").isValid()) {
        // A main-menu command runs after the menu has closed, through the main window's dispatch.
        QObject::connect(a, &QAction::triggered, a, [src] {
            // src is tested on delivery, since the source may be destroyed after the click. With
            // qApp as context the call still runs if the copy itself is gone by then.
            QMetaObject::invokeMethod(
                qApp, [src] { if (src) src->trigger(); }, Qt::QueuedConnection);
        });
    } else {
        QObject::connect(a, &QAction::triggered, a, [src] { if (src) src->trigger(); });
    }
    return a;
}

} // namespace

int TvlMenuMgr::AssignItemToMenu(QObject *owner, QAction *source)
{
    // Checked before the source, so a missing menu raises even for a null source.
    checked("Please specify Menu of TvlMenuMgr");
    if (!source)
        return 0;
    QAction *a = copyItem(owner, source, m_ownerDraw);
    AddSrcItemToMenu(a);
    return a->menu() ? int(a->menu()->actions().size()) : 0;
}

QAction *TvlMenuMgr::copyButton(QObject *owner, QAbstractButton *button)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    auto *a = new QAction(button->icon(), button->text(), owner);
    a->setObjectName(button->objectName());
    a->setEnabled(button->isEnabled());
    a->setStatusTip(button->toolTip());
    // isHidden is true only for a button that is itself hidden; isVisible would also be false
    // while its form is not shown, and the copies would then be invisible.
    a->setVisible(!button->isHidden());
    QPointer<QAbstractButton> b(button);
    // click does nothing on a disabled button, so a button disabled after the copying does not
    // run, although its copy still looks enabled.
    QObject::connect(a, &QAction::triggered, a, [b] { if (b) b->click(); });
    menu->addAction(a);
    return a;
}

QAction *TvlMenuMgr::AddToolButtonToMenu(QObject *owner, QToolButton *button)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    // A null result does not mean that nothing was added, as a drop-down button returns null too.
    // The check test comes first, so a checkable button with a menu is skipped as well.
    if (!button || button->isCheckable())
        return nullptr;
    if (QMenu *drop = button->menu()) {
        // A drop-down button: its menu's items become the copy's sub-items.
        auto *a = new QAction(button->icon(), button->text(), owner);
        a->setObjectName(button->objectName());
        a->setEnabled(button->isEnabled());
        a->setStatusTip(button->toolTip());
        a->setVisible(!button->isHidden());
        auto *sub = new QMenu(button->text());
        QObject::connect(a, &QObject::destroyed, sub, &QObject::deleteLater);
        for (QAction *s : drop->actions())
            sub->addAction(copyItem(sub, s, m_ownerDraw));
        a->setMenu(sub);
        // Added this way rather than by addAction so that the new sub-menu gets the drawing style;
        // copyItem styles only the menus below it.
        AddSrcItemToMenu(a);
        Q_UNUSED(menu);
        return nullptr;
    }
    return copyButton(owner, button);
}

int TvlMenuMgr::AddToolBarToMenu(QObject *owner, QWidget *bar, bool clear)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    // QMenu::clear deletes at most the actions the menu owns; copies made with another owner leave
    // the menu but live until that owner goes.
    if (clear)
        menu->clear();
    int count = 0;
    auto *toolBar = qobject_cast<QToolBar *>(bar);
    if (!toolBar) {
        // A panel of tool buttons: its buttons in their layout's order.
        QLayout *layout = bar ? bar->layout() : nullptr;
        // A null bar or a panel without a layout gives 0. Spacers have no widget, so the cast
        // yields null and they are passed over.
        for (int i = 0; layout && i < layout->count(); ++i)
            if (auto *button = qobject_cast<QToolButton *>(layout->itemAt(i)->widget())) {
                ++count;
                AddToolButtonToMenu(owner, button);
            }
        return count;
    }
    // The count follows the bar, not the menu: two plain buttons, a check button and a separator
    // return 4 although two items are added. A combo box is neither counted nor added.
    for (QAction *item : toolBar->actions()) {
        if (item->isSeparator()) {
            ++count;
            continue;
        }
        auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(item));
        if (!button)
            continue;
        ++count;
        AddToolButtonToMenu(owner, button);
    }
    return count;
}

QAction *TvlMenuMgr::AddSpeedButtonToMenu(QObject *owner, QAbstractButton *button)
{
    checked("Please specify Menu of TvlMenuMgr");
    // Unlike AddToolButtonToMenu this accepts a checkable button, whose copy is a plain item
    // without a check state.
    return button ? copyButton(owner, button) : nullptr;
}

QAction *TvlMenuMgr::AddButtonToMenu(QObject *owner, QWidget *control)
{
    checked("Please assign Menu to TvlMenuMgr");
    auto *button = qobject_cast<QPushButton *>(control);
    return button ? copyButton(owner, button) : nullptr;
}

QAction *TvlMenuMgr::NewBottomLine(QObject *owner)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    auto *a = new QAction(owner);
    a->setSeparator(true);
    menu->addAction(a);
    return a;
}

QAction *TvlMenuMgr::AddMenuItemTitle(const QString &caption)
{
    QMenu *menu = checked("Please specify Menu of TvlMenuMgr");
    auto *a = new QAction(caption, menu);  // goes with the menu's next clearing
    // Being disabled keeps the title from running; the Tag of 1 is what isTitle looks for, and
    // without it the caption would be embossed like other disabled items.
    a->setEnabled(false);
    a->setProperty("Tag", 1);
    QFont f = a->font();
    f.setBold(true);
    a->setFont(f);
    menu->addAction(a);
    return a;
}

} // namespace wdorn
