#pragma once
// The widget message boxes: QMessageBox shown modally on the main thread.
#include "platform/messagebox.h"

namespace wdorn {

class QtMessageBoxes final : public MessageBoxes {
public:
    int show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton) override;

    // Installs one process-wide instance.
    static void installDefault();
};

} // namespace wdorn
