#pragma once
// A dialog with a fixed border: it keeps the size its contents give it, and the window manager
// offers neither minimise nor maximise nor resize for it (only move and close).
class QWidget;

namespace wdorn {

// Call once the dialog's flags are set and its layout is built, before it is shown.
void SetFixedBorder(QWidget *dialog);

} // namespace wdorn
