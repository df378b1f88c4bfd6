#pragma once
// F1 in any window opens that window's help: the topic a window names in its "helpTopic" property,
// or what the window's own help button opens, or, for the main window and windows without help of
// their own, the program's help. Installed for the whole application.
#include <QString>

class QWidget;

namespace wdorn {

void InstallHelpKey();
void RemoveHelpKey();
// Opens the help for a widget as F1 pressed in it would; false when no help page could be shown.
bool ShowHelpFor(QWidget *widget);

} // namespace wdorn
