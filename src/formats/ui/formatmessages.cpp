/*
 * Points the user at one control: the text goes to the shell's balloon and also to a Qt tool tip
 * under the control.
 */
#include "formats/ui/formatmessages.h"

#include "app/shellservices.h"

#include <QToolTip>
#include <QWidget>

namespace wdorn {

void ShowBalloonAt(QWidget *control, const QString &text)
{
    if (!control)
        return;
    control->setFocus();
    control->setToolTip(text);
    shellServices().ShowBalloonHint(control, QString(), text, false);
    QToolTip::showText(control->mapToGlobal(QPoint(control->width() / 2, control->height())), text, control);
}

} // namespace wdorn
