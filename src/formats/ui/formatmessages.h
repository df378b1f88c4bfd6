#pragma once
// Message boxes of the record-format windows besides the "提示" shortcuts of platform/messagebox.h.
#include "platform/vlexception.h"
#include "platform/messagebox.h"

class QWidget;

namespace wdorn {

// The shared balloon hint at a control (no title, no beep); the control gets the focus and keeps
// the text as its tool tip.
void ShowBalloonAt(QWidget *control, const QString &text);

// What the application's exception display shows: a warning box captioned "Prompt".
inline void ShowAppError(const QString &text)
{
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), text, MessageBoxes::Ok, MessageBoxes::Ok);
}
inline void ShowAppError(const std::exception &e) { ShowAppError(ExceptionMessage(e)); }

// A storage failure of a format file: what failed and what to do, then the storage's own text.
inline void ShowStorageHint(const QString &what, const QString &detail)
{
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("提示"), what + QStringLiteral("\r\n\r\n") + detail,
                    MessageBoxes::Ok, MessageBoxes::Ok);
}

// A question with the given buttons; the default button when no box can be shown.
inline int AskQuestion(const QString &text, int buttons, int defaultButton)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    return boxes ? boxes->show(MessageBoxes::Question, QStringLiteral("提示"), text, buttons, defaultButton)
                 : defaultButton;
}

} // namespace wdorn
