/*
 * Blocks mouse input through two independent means: a shared application event filter kept alive
 * by a count, and a list of windows switched off for a while. InputGuardHold turns the count into
 * a per-object flag, so repeated hold() or drop() calls move it once. Both means spare windows
 * carrying the progress property.
 */
#include "ui/components/inputguard.h"

#include <QApplication>
#include <QEvent>

namespace wdorn {

namespace {
InputGuard *g_guard = nullptr;
int g_refs = 0;
}

void InputGuard::acquire()
{
    if (g_refs++ == 0 && qApp) {
        g_guard = new InputGuard();
        qApp->installEventFilter(g_guard);
    }
}

void InputGuard::release()
{
    // A surplus release is ignored; a negative count would keep the next acquire from installing
    // the filter.
    if (g_refs <= 0)
        return;
    if (--g_refs == 0 && g_guard) {
        if (qApp)
            qApp->removeEventFilter(g_guard);
        delete g_guard;
        g_guard = nullptr;
    }
}

bool InputGuard::isInstalled()
{
    return g_guard != nullptr;
}

bool InputGuard::isProgressWindow(const QWidget *widget)
{
    // The property is read from the top-level window, so a child inside a progress window counts
    // as part of it.
    return widget && widget->window()->property(kProgressWindowProperty).toBool();
}

bool InputGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        // Returning true ends delivery; objects that are not widgets pass through.
        if (watched->isWidgetType() && !isProgressWindow(static_cast<QWidget *>(watched)))
            return true;
        break;
    default:
        break;
    }
    return false;
}

void InputGuardHold::hold()
{
    if (!m_held) {
        InputGuard::acquire();
        m_held = true;
    }
}

void InputGuardHold::drop()
{
    if (m_held) {
        InputGuard::release();
        m_held = false;
    }
}

void DisabledTaskWindows::disable(const QWidget *except)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Windows already disabled are not recorded, so restore() leaves them disabled.
        if (w == except || !w->isVisible() || !w->isEnabled() || InputGuard::isProgressWindow(w))
            continue;
        w->setEnabled(false);
        m_windows.append(w);
    }
}

void DisabledTaskWindows::restore()
{
    for (const QPointer<QWidget> &w : std::as_const(m_windows)) {
        // The pointer is null if the window was destroyed meanwhile.
        if (w)
            w->setEnabled(true);
    }
    m_windows.clear();
}

} // namespace wdorn
