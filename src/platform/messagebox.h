#pragma once
// Message boxes go through this one interface so that tests can answer them. The widget
// implementation is installed at start-up; without one, boxes are written to the log and
// questions answer with their default button.
#include <QString>

namespace wdorn {

class MessageBoxes {
public:
    enum Icon { Information, Warning, Critical, Question };
    enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
    virtual ~MessageBoxes() = default;
    // Shows a box on the main thread (marshalled from other threads) and returns the button pressed.
    virtual int show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton) = 0;

    static MessageBoxes *instance();
    static void install(MessageBoxes *boxes);  // not owned
    // Whether boxes are installed (instance() falls back to the log otherwise).
    static bool installed();
};

// Shortcuts with the caption "提示".
void showInfo(const QString &text);
void showWarning(const QString &text);
void showError(const QString &text);
bool askYesNo(const QString &text, bool defaultYes = false);

} // namespace wdorn
