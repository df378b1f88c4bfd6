/*
 * Shows an item's long hint when QMenu::hovered fires, placing it with the rectangle and centre
 * worked out by itemHint. TvlMenuHint connects the menus it finds at Attach, while
 * TvlPopupMenuHint watches the whole application and connects a menu when it is first shown.
 * Properties set on the menus record who serves them, so a menu marked by the first class is
 * skipped by the second.
 */
#include "ui/vlmenuhint.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

namespace wdorn {

namespace {

const char *const kMainMenuHinted = "wdornMainMenuHint";
const char *const kPopupHinted = "wdornPopupMenuHint";

std::unique_ptr<TvlTimedHintWnd> calloutHint()
{
    auto hint = std::make_unique<TvlTimedHintWnd>();
    hint->SetHintShape(1);
    return hint;
}

// The item's rectangle on the screen, its long hint and the point its tail goes to.
struct ItemHint {
    QRect rect;
    QString text;
    QPoint point;
};

ItemHint itemHint(QMenu *menu, QAction *action)
{
    ItemHint h;
    if (!menu || !action)
        return h;
    // The geometry is relative to the menu, so its corner is mapped to the screen. An item 120 by
    // 20 at (300, 200) gets the point (360, 210).
    const QRect geo = menu->actionGeometry(action);
    h.rect = QRect(menu->mapToGlobal(geo.topLeft()), geo.size());
    h.text = GetLongHint(action->statusTip());
    h.point = QPoint(h.rect.left() + h.rect.width() / 2, h.rect.top() + h.rect.height() / 2);
    // isNull is true only for (0, 0); the cursor position stands in then.
    if (h.point.isNull())
        h.point = QCursor::pos();
    return h;
}

} // namespace

QString GetLongHint(const QString &hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    // "Open|Opens a file" gives "Opens a file". Only the first bar splits, so a later one stays in
    // the text.
    return bar < 0 ? hint : hint.mid(bar + 1);
}

TvlMenuHint::TvlMenuHint() : m_hint(calloutHint()) {}

TvlMenuHint::~TvlMenuHint()
{
    Attach(nullptr);
}

void TvlMenuHint::Attach(QWidget *form)
{
    if (m_form) {
        for (QMenu *menu : m_form->findChildren<QMenu *>()) {
            if (menu->property(kMainMenuHinted).toBool()) {
                disconnect(menu, nullptr, this, nullptr);
                // An invalid QVariant removes the property, so TvlPopupMenuHint can take the menu
                // over at its next show.
                menu->setProperty(kMainMenuHinted, QVariant());
            }
        }
        m_form = nullptr;
    }
    if (!form)
        return;
    m_form = form;
    if (QMenuBar *bar = form->findChild<QMenuBar *>()) {
        // Menus added to the bar after this call are not hooked until the next Attach.
        for (QMenu *menu : bar->findChildren<QMenu *>())
            hook(menu);
    }
}

void TvlMenuHint::hook(QMenu *menu)
{
    menu->setProperty(kMainMenuHinted, true);
    connect(menu, &QMenu::hovered, this, [this, menu](QAction *a) { hovered(menu, a); });
    connect(menu, &QMenu::aboutToHide, this, [this] { m_hint->HideHint(); });
}

void TvlMenuHint::hovered(QMenu *menu, QAction *action)
{
    m_hint->HideHint();
    const ItemHint h = itemHint(menu, action);
    // A keyboard selection shows the hint too: the point is the item's own centre.
    if (!h.text.isEmpty() && h.rect.contains(h.point))
        m_hint->ShowHintAt(h.text, h.point.x(), h.point.y());
}

TvlPopupMenuHint::TvlPopupMenuHint() : m_hint(calloutHint())
{
    if (qApp)
        qApp->installEventFilter(this);
}

TvlPopupMenuHint::~TvlPopupMenuHint()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TvlPopupMenuHint::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes through here, so the cheap test comes first. All paths
    // return false, so no event is held back.
    if (event->type() != QEvent::Show)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!menu || menu->property(kMainMenuHinted).toBool() || menu->property(kPopupHinted).toBool())
        return false;
    // Without the mark each further show would add another pair of connections.
    menu->setProperty(kPopupHinted, true);
    connect(menu, &QMenu::hovered, this, [this, menu](QAction *a) { hovered(menu, a); });
    connect(menu, &QMenu::aboutToHide, this, [this] { m_hint->HideHint(); });
    return false;
}

void TvlPopupMenuHint::hovered(QMenu *menu, QAction *action)
{
    m_hint->HideHint();
    const ItemHint h = itemHint(menu, action);
    // Only while the mouse is over the item.
    if (!h.text.isEmpty() && h.rect.contains(QCursor::pos()))
        m_hint->ShowHintAt(h.text, h.point.x(), h.point.y());
}

} // namespace wdorn
