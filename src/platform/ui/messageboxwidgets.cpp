/*
 * Shows the program's message boxes through QMessageBox, translating buttons and icons to Qt's
 * values and the answer back. A call to show builds the box inside runOnMain, with ownerWindow
 * choosing its parent there. The answer leaves the lambda through a local captured by reference,
 * so show relies on runOnMain returning only after the lambda has finished.
 */
#include "platform/ui/messageboxwidgets.h"

#include "platform/mainthread.h"

#include <QApplication>
#include <QMainWindow>
#include <QLoggingCategory>
#include <QMessageBox>

namespace wdorn {

namespace {

// Takes one button, not a set: show converts a combination bit by bit.
QMessageBox::StandardButton toQt(int button)
{
    switch (button) {
    case MessageBoxes::Ok: return QMessageBox::Ok;
    case MessageBoxes::Cancel: return QMessageBox::Cancel;
    case MessageBoxes::Yes: return QMessageBox::Yes;
    case MessageBoxes::No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// 0 means that no known button was pressed; show turns it into the escape answer.
int fromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok: return MessageBoxes::Ok;
    case QMessageBox::Cancel: return MessageBoxes::Cancel;
    case QMessageBox::Yes: return MessageBoxes::Yes;
    case QMessageBox::No: return MessageBoxes::No;
    default: return 0;
    }
}

QMessageBox::Icon toQtIcon(MessageBoxes::Icon icon)
{
    switch (icon) {
    case MessageBoxes::Information: return QMessageBox::Information;
    case MessageBoxes::Warning: return QMessageBox::Warning;
    case MessageBoxes::Critical: return QMessageBox::Critical;
    case MessageBoxes::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Diagnostics: each box as shown ("QT_LOGGING_RULES=wdorn.messagebox.debug=true").
Q_LOGGING_CATEGORY(lcMessageBox, "wdorn.messagebox", QtInfoMsg)

} // namespace

QWidget *QtMessageBoxes::ownerWindow()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    // No window holds the focus (a desktop without a window manager, or the program in the
    // background): the modal dialog on screen, else the main window.
    QWidget *main = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Popups and tool tips can be top-level widgets too; the type test keeps them from
        // becoming the owner.
        if (!w->isVisible() || w->isMinimized() || (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog))
            continue;
        if (w->isModal())
            return w;
        // Only remembered, not returned, because a modal dialog may still follow in the list.
        if (!main && qobject_cast<QMainWindow *>(w))
            main = w;
    }
    return main;
}

int QtMessageBoxes::show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton)
{
    if (buttons == 0)
        buttons = Ok;
    int result = 0;
    qCDebug(lcMessageBox).noquote() << QStringLiteral("box: %1: %2").arg(caption, QString(text).replace(u'\n', u' '));
    runOnMain([&] {
        QMessageBox box(toQtIcon(icon), caption, text, QMessageBox::NoButton, ownerWindow());
        QMessageBox::StandardButtons qtButtons;
        for (int b : {Ok, Yes, No, Cancel}) {
            if (buttons & b)
                qtButtons |= toQt(b);
        }
        box.setStandardButtons(qtButtons);
        // A default that is not among the requested buttons is ignored.
        if (defaultButton & buttons)
            box.setDefaultButton(toQt(defaultButton));
        // Esc answers Cancel if present, else No. The fallback after the box has closed keeps the
        // same order, so change both together.
        if (buttons & Cancel)
            box.setEscapeButton(QMessageBox::Cancel);
        else if (buttons & No)
            box.setEscapeButton(QMessageBox::No);
        result = fromQt(box.exec());
    });
    if (result == 0) {
        // Closed without a button (the window's close box): the escape answer.
        if (buttons & Cancel)
            result = Cancel;
        else if (buttons & No)
            result = No;
        else
            result = Ok;
    }
    return result;
}

void QtMessageBoxes::installDefault()
{
    // Built at the first call and kept until the program exits, so the installed pointer stays
    // valid.
    static QtMessageBoxes boxes;
    MessageBoxes::install(&boxes);
}

} // namespace wdorn
