#pragma once
// TvlOnAppMessageHooks: the application's list of message hooks. Every event the application
// delivers on the main thread passes the hooks in the order they were added (one application-wide
// event filter, installed while the list is not empty); each hook sees the receiver, the event and
// the "handled" flag, which any hook may overwrite. A handled event is not delivered further.
//
// A hook is identified by its owner (any address, usually the object that adds it): adding an owner
// that is already in the list changes nothing. Hooks may add or remove hooks while they run: a hook
// removed during a run is not called afterwards, one added during a run is first called for the next
// event. An exception thrown by a hook ends that run; it is shown in the application's exception box
// and the event goes on to its receiver as if nothing had handled it.
//
// Main thread; the list is guarded by a lock as hooks come and go.
#include "app/vlcriticalsection.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QObject;

namespace wdorn {

class TvlOnAppMessageHooks {
public:
    using Hook = std::function<void(QObject *receiver, QEvent *event, bool &handled)>;

    // The one list of the program.
    static TvlOnAppMessageHooks &instance();

    TvlOnAppMessageHooks();
    ~TvlOnAppMessageHooks();
    TvlOnAppMessageHooks(const TvlOnAppMessageHooks &) = delete;
    TvlOnAppMessageHooks &operator=(const TvlOnAppMessageHooks &) = delete;

    // A null owner or an empty hook is ignored.
    void Add(const void *owner, Hook hook);
    void Remove(const void *owner);
    bool Contains(const void *owner) const;
    int Count() const;
    // Runs the hooks for one event; true when a hook marked it handled.
    bool Dispatch(QObject *receiver, QEvent *event);
    // True while the application-wide filter is installed.
    bool Installed() const;

private:
    class Filter;
    struct Entry {
        const void *owner;
        Hook hook;
    };
    void install();
    void uninstall();

    mutable TvlCriticalSection m_lock;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::unique_ptr<Filter> m_filter;
    QPointer<QObject> m_installedOn;
};

} // namespace wdorn
