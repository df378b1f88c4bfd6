/*
 * Restyles an existing tool bar from outside, through an event filter on the bar and on the
 * buttons it has at construction. The bar's background is filled ahead of its normal painting,
 * while a plain button's paint event is replaced by drawButton(). Mouse events are only observed
 * and passed on: they maintain m_hotAllowed, one flag shared by all the buttons, which
 * HotFrameShown() combines with the button's own enabled and hover state.
 */
#include "ui/components/vltoolbarmgr.h"

#include "app/vlappbase.h"
#include "ui/components/vlgdidraw.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>

namespace wdorn {

namespace {

// Empty until SetRunOptionSource() fills it; setting an empty function again makes hasRunOpt() go
// back to the application object. Without either, an option counts as off.
std::function<bool(int)> &runOptionSource()
{
    static std::function<bool(int)> source;
    return source;
}

bool hasRunOpt(int option)
{
    if (runOptionSource())
        return runOptionSource()(option);
    return vlApp && vlApp->HasRunOpt(option);
}

constexpr QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);

} // namespace

void TToolBarMgr::SetRunOptionSource(std::function<bool(int)> source)
{
    runOptionSource() = std::move(source);
}

TToolBarMgr::TToolBarMgr(QWidget *ownerForm, QToolBar *bar) : QObject(ownerForm), m_bar(bar), m_form(ownerForm)
{
    // Without a bar the manager stays idle: it has no buttons, and invalidate() returns early.
    if (!bar)
        return;
    bar->installEventFilter(this);
    for (QToolButton *b : bar->findChildren<QToolButton *>()) {
        // findChildren() searches all levels, so buttons inside embedded widgets are skipped by
        // their parent, and Qt's overflow button by its name.
        if (b->parentWidget() != bar || b->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        m_buttons.insert(b);
        b->installEventFilter(this);
    }
}

bool TToolBarMgr::DrawsButton(const QToolButton *button) const
{
    if (!button || button->menu() || button->isCheckable())
        return false;
    // Asked again at each paint, so a changed option shows at the next repaint. With
    // m_onlyWithRunOpt1 off the option is not consulted.
    return !(m_onlyWithRunOpt1 && !hasRunOpt(1));
}

bool TToolBarMgr::HotFrameShown(const QToolButton *button) const
{
    return button->isEnabled() && button->underMouse() && m_hotAllowed;
}

// The hot flag is shared, so a change on one button can alter the look of another; hence the bar
// and all its buttons are repainted.
void TToolBarMgr::invalidate()
{
    if (!m_bar)
        return;
    m_bar->update();
    for (QToolButton *b : std::as_const(m_buttons))
        b->update();
}

bool TToolBarMgr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Paint) {
            // The bar's background in its parent's colour; the standard drawing follows.
            QPainter p(m_bar);
            const QWidget *parent = m_bar->parentWidget();
            p.fillRect(m_bar->rect(), (parent ? parent : m_bar.data())->palette().color(QPalette::Window));
        }
        // False lets the bar paint itself over the fill. The painter above has ended with its
        // block by then, as a widget must not have two active painters.
        return false;
    }
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || !m_buttons.contains(button))
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        if (!DrawsButton(button))
            return false;
        QPainter p(button);
        drawButton(button, p);
        return true;
    }
    case QEvent::MouseButtonPress:
        // Pressing the left button hides the hot frame.
        m_hotAllowed = static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton;
        invalidate();
        return false;
    case QEvent::MouseButtonRelease: {
        const auto *e = static_cast<QMouseEvent *>(event);
        // A release brings the frame back, except after a right click on a button with a menu or
        // while the owner form is inactive. A missing form counts as active.
        m_hotAllowed = !(e->button() == Qt::RightButton && button->menu())
                       && !(m_form && !m_form->isActiveWindow());
        invalidate();
        return false;
    }
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
        // Only a move re-enables the frame; entering or leaving repaints with the flag as it
        // stands.
        if (event->type() == QEvent::MouseMove)
            m_hotAllowed = true;
        invalidate();
        return false;
    default: return false;
    }
}

void TToolBarMgr::drawButton(QToolButton *button, QPainter &p)
{
    const QRect bounds = button->rect();
    if (HotFrameShown(button)) {
        QPainterPath outer;
        outer.addRoundedRect(QRectF(bounds), 3, 3);
        // For a 40 x 40 button the gradient covers 38 x 37 from (1, 1), leaving a silver rim of
        // one pixel, two at the bottom. Buttons too small for an inner area get no frame.
        const QRect inner = bounds.adjusted(1, 1, -1, -2);
        if (inner.isValid()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(outer, QColor(kSilver));
            p.setRenderHint(QPainter::Antialiasing, false);
            TvlGdiDraw gdi;
            gdi.GradientFillRect(p, inner, TColor(RGB(242, 242, 239)), TColor(RGB(220, 220, 220)), 0);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(kSilver));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outer);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    const bool list = button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
    const QSize iconSize = button->iconSize();
    const bool hasIcon = !button->icon().isNull() && button->toolButtonStyle() != Qt::ToolButtonTextOnly;
    if (hasIcon) {
        // In list style the icon sits at the left edge; otherwise it is centred one pixel to the
        // right, so a 24 px icon in a 40 px button starts at 20 - 12 + 1 = 9.
        const int x = list ? bounds.left() : bounds.left() + bounds.width() / 2 - iconSize.width() / 2 + 1;
        p.drawPixmap(x, bounds.top() + 1, button->icon().pixmap(iconSize, QIcon::Normal));
    }
    if (button->toolButtonStyle() != Qt::ToolButtonIconOnly) {
        QRect r = bounds.adjusted(0, 0, 0, -4);
        int flags = Qt::TextSingleLine | Qt::AlignHCenter | Qt::AlignBottom;
        if (list) {
            if (hasIcon)
                r.setLeft(r.left() + iconSize.width());
            flags = Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignVCenter;
        }
        p.setFont(button->font());
        TvlGdiDraw gdi;
        gdi.DrawEmbossedText(p, r, button->text(), TColor(0), flags, button->isEnabled());
    }
}

} // namespace wdorn
