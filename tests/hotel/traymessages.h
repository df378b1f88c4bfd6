#pragma once
// The tray messages the program shows (TfrmTrayMsgHint windows): their texts, and closing them.
#include "ui/frmtraymsghint.h"

#include <QApplication>
#include <QStringList>
#include <QTextEdit>

namespace wdorn::hoteltest {

inline QStringList trayTexts()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *hint = qobject_cast<TfrmTrayMsgHint *>(w))
            texts << hint->RichEdit1()->toPlainText();
    return texts;
}

inline void closeTrayHints()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmTrayMsgHint *>(w))
            delete w;
}

} // namespace wdorn::hoteltest
