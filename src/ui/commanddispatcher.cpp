#include "ui/commanddispatcher.h"

#include "app/adminservices.h"
#include "app/vlappbase.h"
#include "platform/mainthread.h"
#include "platform/messagebox.h"
#include "ui/mainmenutable.h"

#include <QMutex>
#include <QPointer>

namespace wdorn {

namespace {

QMutex g_checkerLock;
RightChecker g_checker;

bool defaultCheck(const QString &itemName, const QString &caption)
{
    Q_UNUSED(itemName);
    AdminServices &admin = adminServices();
    const QString user = admin.LoginUserName().trimmed();
    MessageBoxes *boxes = MessageBoxes::instance();
    if (user.isEmpty()) {
        if (boxes)
            boxes->show(MessageBoxes::Information, QStringLiteral("提示"),
                        QStringLiteral("系统已被锁定,请更换操作员。"), MessageBoxes::Ok, MessageBoxes::Ok);
        return false;
    }
    if (admin.IsAdmin())
        return true;
    if (boxes)
        boxes->show(MessageBoxes::Critical, QStringLiteral("提示"),
                    QStringLiteral("对不起，%1 没有 \"%2\" 的操作权限。").arg(user, MenuCaptionShort(caption)),
                    MessageBoxes::Ok, MessageBoxes::Ok);
    return false;
}

void showCommandError(const QString &message)
{
    if (vlApp)
        vlApp->ShowAppException(message);
    else if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), message, MessageBoxes::Ok, MessageBoxes::Ok);
}

} // namespace

void SetRightChecker(RightChecker checker)
{
    QMutexLocker lock(&g_checkerLock);
    g_checker = std::move(checker);
}

bool CheckMenuRight(const QString &itemName, const QString &caption)
{
    RightChecker checker;
    {
        QMutexLocker lock(&g_checkerLock);
        checker = g_checker;
    }
    return checker ? checker(itemName, caption) : defaultCheck(itemName, caption);
}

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
        try {
            allowed = CheckMenuRight(m->name, m->caption);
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
    return true;
}

} // namespace wdorn
