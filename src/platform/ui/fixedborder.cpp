#include "platform/ui/fixedborder.h"

#include <QGuiApplication>
#include <QLayout>
#include <QWidget>
#include <QWindow>

namespace wdorn {

namespace {

// The X11 platform plugin reads a window's types from this property whenever the window's flags are
// applied (the value is its "toolbar" type).
constexpr char kXcbWindowTypes[] = "_q_xcb_wm_window_type";
constexpr int kXcbToolbarType = 0x000008;

} // namespace

void SetFixedBorder(QWidget *dialog)
{
    // Minimum and maximum size the same: no resize handle, and no maximise, which needs a resize.
    if (QLayout *layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    else
        dialog->setFixedSize(dialog->sizeHint());
    // Window managers (openbox among them) ignore the Motif hints that leave out minimise and
    // maximise; a window whose first type is "toolbar" can be neither. Its own type (dialog,
    // utility) follows, for the managers that do not know the first.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    dialog->winId();
    QWindow *window = dialog->windowHandle();
    if (!window)
        return;
    window->setProperty(kXcbWindowTypes, kXcbToolbarType);
    // The types are written when the flags change.
    const Qt::WindowFlags flags = window->flags();
    window->setFlags(flags ^ Qt::WindowDoesNotAcceptFocus);
    window->setFlags(flags);
}

} // namespace wdorn
