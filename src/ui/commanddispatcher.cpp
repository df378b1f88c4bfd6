/*
 * Maps menu item names to handlers and runs them. Both run and runUnchecked resolve the name
 * through FindMainMenuItem and end in invoke; run also checks the operator's right in between. The
 * post variants queue the same calls to the main thread. Handler keys are lower case, so lookups
 * ignore case, while the signals carry the name as the menu table spells it.
 */
#include "ui/commanddispatcher.h"

#include "admin/loginuser.h"
#include "app/vlappbase.h"
#include "platform/mainthread.h"
#include "platform/messagebox.h"
#include "ui/mainmenutable.h"

#include <QPointer>

namespace wdorn {

namespace {

void showCommandError(const QString &message)
{
    // Without vlApp a plain message box is used; with neither, the message is dropped.
    if (vlApp)
        vlApp->ShowAppException(message);
    else if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), message, MessageBoxes::Ok, MessageBoxes::Ok);
}

} // namespace

CommandDispatcher::CommandDispatcher(QObject *parent) : QObject(parent) {}

void CommandDispatcher::setHandler(const QString &itemName, Handler handler)
{
    if (handler)
        m_handlers.insert(itemName.toLower(), std::move(handler));
    else
        m_handlers.remove(itemName.toLower());
}

bool CommandDispatcher::hasHandler(const QString &itemName) const
{
    return m_handlers.contains(itemName.toLower());
}

void CommandDispatcher::setMissingHandler(std::function<void(const QString &)> fallback)
{
    m_missing = std::move(fallback);
}

bool CommandDispatcher::run(const QString &itemName)
{
    const MainMenuItem *m = FindMainMenuItem(itemName);
    if (!m || m->separator)
        return false;
    if (!IsRightFreeCommand(m->name)) {
        bool allowed = false;
        // When the check throws, allowed stays false, so the error is shown and the command counts
        // as refused.
        try {
            allowed = LoginUser().CheckRight(m->name, m->caption);
        } catch (const std::exception &e) {
            showCommandError(QString::fromUtf8(e.what()));
        }
        if (!allowed) {
            emit commandRefused(m->name);
            return false;
        }
    }
    return invoke(m->name);
}

bool CommandDispatcher::runUnchecked(const QString &itemName)
{
    const MainMenuItem *m = FindMainMenuItem(itemName);
    if (!m || m->separator)
        return false;
    return invoke(m->name);
}

void CommandDispatcher::post(const QString &itemName)
{
    // The pointer turns null if the dispatcher is destroyed before the queued call runs, which
    // then does nothing.
    QPointer<CommandDispatcher> self(this);
    postToMain([self, itemName] {
        if (self)
            self->run(itemName);
    });
}

void CommandDispatcher::postUnchecked(const QString &itemName)
{
    QPointer<CommandDispatcher> self(this);
    postToMain([self, itemName] {
        if (self)
            self->runUnchecked(itemName);
    });
}

bool CommandDispatcher::invoke(const QString &canonicalName)
{
    // A sub-menu has no command: clicking it does nothing.
    if (MainMenuHasChildren(canonicalName))
        return false;
    // Sent before the handler runs, so listeners hear of commands that later throw or have no
    // handler.
    emit commandRun(canonicalName);
    try {
        const auto it = m_handlers.constFind(canonicalName.toLower());
        if (it != m_handlers.constEnd() && *it)
            (*it)();
        else if (m_missing)
            m_missing(canonicalName);
    } catch (const std::exception &e) {
        showCommandError(QString::fromUtf8(e.what()));
    } catch (...) {
        showCommandError(QStringLiteral("Unknown exception."));
    }
    // True means the command was dispatched, not that it succeeded: a handler that threw ends here
    // too.
    return true;
}

} // namespace wdorn
