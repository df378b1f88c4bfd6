/*
 * Builds menu items that stand for main-menu commands, and the style that paints them.
 * AssignItemToMenu copies the state of the source action once; a later click only posts the
 * command's name to the main window's dispatcher. One shared style object measures items in
 * sizeFromContents and paints them in drawControl, so the icon column and text offsets used by the
 * two have to stay in step. Title items are known to the style by the "Tag" property that
 * AddMenuItemTitle sets.
 */
#include "ui/vlmenumgr.h"

#include "platform/vlexception.h"
#include "ui/dmimagelist.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

namespace wdorn {

namespace {

// Hands the same pointer back so that calls can be chained on it, and throws on null before
// anything is changed.
QMenu *checked(QMenu *menu)
{
    if (!menu)
        throw Exception(QStringLiteral("Please specify Menu of TvlMenuMgr"));
    return menu;
}

QColor col(TColor c)
{
    return tcolorToQColor(c);
}

// The height of a menu line, as the system metric gives it on the desktops the program came from.
constexpr int kMenuLineHeight = 20;

class OwnerDrawMenuStyle : public QProxyStyle {
public:
    // The icon column is as wide as the menu images (the measure needs no earlier drawing).
    int iconWidth(const QWidget *w) const { return pixelMetric(PM_SmallIconSize, nullptr, w); }

    // The style option does not carry the action, so it is looked up by the centre of the item's
    // rectangle. Anything that is not a QMenu, such as the menu bar, yields false.
    static bool isTitle(const QStyleOptionMenuItem *o, const QWidget *w)
    {
        const auto *menu = qobject_cast<const QMenu *>(w);
        const QAction *a = menu ? menu->actionAt(o->rect.center()) : nullptr;
        return a && a->property("Tag").toInt() == 1;
    }

    static QString caption(const QStyleOptionMenuItem *o)
    {
        // Caption and shortcut arrive in one string with a tab between: "Open\tCtrl+O" splits into
        // "Open" and "Ctrl+O". Without a tab the shortcut is empty.
        return o->text.section(QLatin1Char('\t'), 0, 0);
    }
    static QString shortcut(const QStyleOptionMenuItem *o)
    {
        return o->text.section(QLatin1Char('\t'), 1);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *o = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!o || (type != CT_MenuItem && type != CT_MenuBarItem))
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics fm(o->font);
        // The mnemonic mark takes no room on screen, so it is dropped before measuring:
        // "&Save\tCtrl+S" is measured as "SaveCtrl+S".
        const QString text = QString(caption(o)).remove(QLatin1Char('&')) + shortcut(o);
        // A proposed height of 16 becomes 18 and is raised to 20; one of 22 becomes 24.
        if (type == CT_MenuBarItem)
            return QSize(fm.horizontalAdvance(text) + 2 + 12, std::max(size.height() + 2, kMenuLineHeight));
        if (o->menuItemType == QStyleOptionMenuItem::Separator)
            return QSize(size.width(), 7);
        // drawItem starts the caption 9 pixels after the icon width, which leaves 21 of the 30 as
        // spare room on the right. With 16-pixel icons and 100 pixels of text the item is 146
        // wide, or 158 with a sub-menu.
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
            drawBarItem(o, p);
            return;
        }
        // The empty part of the bar, its panel and its idle items share one colour, so no seams
        // show between them.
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
        QProxyStyle::drawPrimitive(element, option, p, widget);
    }

    void drawBarItem(const QStyleOptionMenuItem *o, QPainter *p) const
    {
        const QRect r = o->rect;
        p->fillRect(r, col(clBtnFace));
        // A hot or pressed item gets a new background and a one-pixel raised frame over the plain
        // fill.
        if (o->state & (State_Selected | State_Sunken)) {
            p->fillRect(r, col(TvlMenuMgr::TextAreaBackColor));
            QPalette pal;
            pal.setColor(QPalette::Light, col(clBtnHighlight));
            pal.setColor(QPalette::Dark, col(clBtnShadow));
            qDrawShadeRect(p, r, pal, false, 1);
        }
        p->setPen(col(clBlack));
        p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption(o));
    }

    // Paints in layers: backgrounds, selection, mark or image, then the text or the separator
    // line. Each layer covers the one before, so the order matters. The painter is saved first
    // because pen and brush are changed on the way.
    void drawItem(const QStyleOptionMenuItem *o, QPainter *p, const QWidget *w) const
    {
        p->save();
        const QRect R = o->rect;
        const int iconW = iconWidth(w), iconH = iconW;
        // The icon column ends and the text area starts here. With an icon width of 16 and the
        // item at 0, B is 21, the column covers 0 to 20 and the caption starts at 25.
        const int B = R.left() + iconW + 5;
        const QRect iconColumn(R.left(), R.top(), B - R.left(), R.height());
        const QRect glyph = iconColumn.adjusted(2, 2, -2, -2);
        const QFontMetrics fm(o->font);
        const QString text = caption(o);
        QRect captionRect(B + 4, R.top(), fm.horizontalAdvance(QString(text).remove(QLatin1Char('&'))), R.height());
        // Takes all the room from the end of the caption to the item's right edge.
        const QRect shortcutRect(captionRect.right() + 1, R.top(), R.right() - captionRect.right(), R.height());
        // QRect::right() is the last pixel inside, hence the + 1 in the width.
        const QRect textArea(B, R.top(), R.right() - B + 1, R.height());
        const bool title = isTitle(o, w);
        const bool enabled = o->state & State_Enabled;
        // Disabled items and titles never look selected, even when the menu marks them as the
        // current one.
        const bool selected = (o->state & State_Selected) && enabled && !title;
        const bool separator = o->menuItemType == QStyleOptionMenuItem::Separator;
        const bool hasImage = !o->icon.isNull();

        p->fillRect(textArea, col(title ? TvlMenuMgr::TitleItemBackColor : TvlMenuMgr::TextAreaBackColor));
        p->fillRect(iconColumn, col(TvlMenuMgr::IconAreaBackColor));
        if (selected) {
            if (hasImage) {
                QPalette pal;
                pal.setColor(QPalette::Light, col(clBtnHighlight));
                pal.setColor(QPalette::Dark, col(clBtnShadow));
                qDrawShadeRect(p, glyph, pal, false, 1);
            }
            // Only the text area takes the selection colour; the icon column keeps its own.
            p->fillRect(textArea, col(TvlMenuMgr::SelItemBackColor));
// The dotted focus frame around the text area.
            p->setPen(QPen(col(clBlack), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            // An outline drawn with a one-pixel pen reaches one pixel past the rectangle on the
            // right and bottom, so it is shrunk by one.
            p->drawRect(textArea.adjusted(0, 0, -1, -1));
        }

        // Marks and images in the glyph box.
        const QPixmap image = hasImage ? o->icon.pixmap(QSize(iconW, iconH), QIcon::Normal) : QPixmap();
        // Hands the base style a copy of the option moved to the glyph box. On and enabled are
        // forced, so the mark is drawn as set even on a disabled item; the callers test o->checked
        // first.
        auto mark = [&](PrimitiveElement element) {
            QStyleOptionMenuItem m(*o);
            m.rect = QRect(glyph.topLeft(), QSize(iconW, iconH));
            m.state = State_On | State_Enabled;
            QProxyStyle::drawPrimitive(element, &m, p, w);
        };
        // A radio item shows its image only while checked, in place of the dot. Other items show
        // their image checked or not, and it replaces the check mark.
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
            // The title colour is chosen first because titles are disabled actions and would
            // otherwise turn silver.
            QColor color = title ? col(0xF5F5F5) : (enabled ? col(clBlack) : col(clSilver));
            drawItemText(p, captionRect, text, color, title, enabled, iconW, flags);
            const QString keys = shortcut(o);
            // Shortcuts are blue, but take the caption's colour while the item is selected. They
            // are centred in the space to the right of the caption.
            if (!keys.isEmpty())
                drawItemText(p, shortcutRect, keys, selected ? color : col(clBlue), title, enabled, iconW,
                             flags | Qt::AlignHCenter);
            if (o->menuItemType == QStyleOptionMenuItem::SubMenu) {
                QStyleOption arrow(*o);
                arrow.rect = QRect(R.right() - 12, R.top(), 10, R.height());
                // The arrow is drawn by the base style, so the text colour is passed to it through
                // the palette.
                arrow.palette.setColor(QPalette::ButtonText, color);
                QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, p, w);
            }
        } else {
            const QColor base = col(TvlMenuMgr::TextAreaBackColor);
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
        // Disabled text is drawn twice, a light copy one pixel down and right and a dark one over
        // it, which looks engraved. The color argument is not used in this case.
        if (!enabled && !title) {
            p->setPen(col(clBtnHighlight));
            p->drawText(r.translated(1, 1), flags, text);
            p->setPen(col(clBtnShadow));
            p->drawText(r, flags, text);
        } else if (title) {
            // The fill reaches one icon width to the left of the text, so a title's band runs into
            // the icon column.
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

QAction *TvlMenuMgr::AssignItemToMenu(QMenu *menu, const QString &itemName)
{
    checked(menu);
    const MainMenuItem *m = FindMainMenuItem(itemName);
    // Separators have no command to run and give null, just like unknown names.
    if (!m || m->separator)
        return nullptr;
    QAction *a = menu->addAction(dmImageList().ImageListMenu16().icon(m->image), m->caption);
    a->setObjectName(m->name);
    const QString name = m->name;
    // Caption and image come from the table; the rest needs the live action. Without a main window
    // or a matching action the copy keeps the defaults of a new action.
    if (TfrmDornMain *main = TfrmDornMain::instance()) {
        if (const QAction *source = main->MenuAction(name)) {
            a->setShortcut(source->shortcut());
            a->setEnabled(source->isEnabled());
            a->setVisible(source->isVisible());
            a->setStatusTip(source->statusTip());
        }
    }
    // The name is captured by value and the main window is looked up at the click, so the
    // connection never holds a pointer to a window that has gone. With the action as context, the
    // connection ends with it.
    QObject::connect(a, &QAction::triggered, a, [name] {
        if (TfrmDornMain *main = TfrmDornMain::instance())
            main->Dispatcher().post(name);
    });
    return a;
}

QStyle *TvlMenuMgr::MenuStyle()
{
    // The style dies with the application object that owns it; the QPointer then reads null and a
    // later call makes a new one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new OwnerDrawMenuStyle;
        // QWidget::setStyle does not take ownership, so the style needs an owner of its own.
        style->setParent(qApp);
    }
    return style;
}

void TvlMenuMgr::Attach(QWidget *menuOrBar)
{
    if (!menuOrBar)
        throw Exception(QStringLiteral(" Menu is null"));
    QStyle *style = MenuStyle();
    menuOrBar->setStyle(style);
    for (QMenu *menu : menuOrBar->findChildren<QMenu *>())
        menu->setStyle(style);
}

QAction *TvlMenuMgr::NewBottomLine(QMenu *menu)
{
    return checked(menu)->addSeparator();
}

QAction *TvlMenuMgr::AddMenuItemTitle(QMenu *menu, const QString &caption)
{
    QAction *a = checked(menu)->addAction(caption);
    a->setEnabled(false);
    // This is the value isTitle tests; being disabled alone does not make an item a title.
    a->setProperty("Tag", 1);
    QFont f = a->font();
    f.setBold(true);
    a->setFont(f);
    return a;
}

} // namespace wdorn
