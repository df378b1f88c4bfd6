#pragma once
// The widget message boxes: QMessageBox shown modally on the main thread, centred over the window
// the operator works in (ownerWindow).
#include "platform/messagebox.h"

class QWidget;

namespace wdorn {

class QtMessageBoxes final : public MessageBoxes {
public:
    int show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton) override;

    // Installs one process-wide instance.
    static void installDefault();
    // The box's owner: the active modal dialog, else the active window, else the visible modal
    // dialog, else the visible main window; null when none is shown (the box is then centred on
    // the screen).
    static QWidget *ownerWindow();
};

} // namespace wdorn
