#pragma once
// The one way into a command of the main menu: every menu click, tool button, tray copy, the control
// panel and the live screen's buttons name the item, and the dispatcher runs its handler only when
// the logged-in operator holds the right named by the item (TLoginUser::CheckRight, which shows its
// own refusal). The password change and the operator
// change need no right; the control panel opened by the live screen bypasses the check through
// runUnchecked. A name that is not in the menu is ignored silently. Main thread only (post() may be
// called from any thread).
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace wdorn {

class CommandDispatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit CommandDispatcher(QObject *parent = nullptr);

    // The handler of an item (replaces an earlier one; null removes it).
    void setHandler(const QString &itemName, Handler handler);
    bool hasHandler(const QString &itemName) const;
    // Runs an item without a handler: the command's window is not part of this build yet.
    void setMissingHandler(std::function<void(const QString &itemName)> fallback);

    // Rights-checked dispatch; true when the handler ran (or would have, without one).
    bool run(const QString &itemName);
    // The handler without the rights check (the live screen's control-panel button).
    bool runUnchecked(const QString &itemName);
    // Queued forms of the two (any thread).
    void post(const QString &itemName);
    void postUnchecked(const QString &itemName);

signals:
    void commandRun(const QString &itemName);
    void commandRefused(const QString &itemName);

private:
    bool invoke(const QString &canonicalName);

    QHash<QString, Handler> m_handlers;  // keys in lower case
    std::function<void(const QString &)> m_missing;
};

} // namespace wdorn
