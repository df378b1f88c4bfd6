#pragma once
// Small pieces the backup, restore and account-set dialogs share.
#include "platform/messagebox.h"

#include <QPushButton>

namespace wdorn {

// A push button with its control name that Enter does not press.
inline QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// A box captioned "提示"; the default answer when no boxes are installed.
inline int AskTip(MessageBoxes::Icon icon, const QString &text, int buttons, int def)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    return boxes ? boxes->show(icon, QStringLiteral("提示"), text, buttons, def) : def;
}

} // namespace wdorn
