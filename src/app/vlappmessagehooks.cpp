/*
 * Passes the application's events through a list of hooks keyed by owner. Add puts one Filter on
 * the QCoreApplication object, Filter forwards events to Dispatch, and the Remove that empties the
 * list takes the filter off. The methods share m_entries and m_installedOn under m_lock; the lock
 * is re-entrant, so Add can call Contains, and a hook can call Add or Remove from inside Dispatch.
 */
#include "app/vlappmessagehooks.h"

#include "app/vlappbase.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace wdorn {

class TvlOnAppMessageHooks::Filter : public QObject {
public:
    explicit Filter(TvlOnAppMessageHooks &hooks) : m_hooks(hooks) {}
    bool eventFilter(QObject *watched, QEvent *event) override { return m_hooks.Dispatch(watched, event); }

private:
    TvlOnAppMessageHooks &m_hooks;
};

TvlOnAppMessageHooks &TvlOnAppMessageHooks::instance()
{
    static TvlOnAppMessageHooks hooks;
    return hooks;
}

TvlOnAppMessageHooks::TvlOnAppMessageHooks() = default;

TvlOnAppMessageHooks::~TvlOnAppMessageHooks()
{
    TvlCsGuard guard(m_lock);
    m_entries.clear();
    uninstall();
}

void TvlOnAppMessageHooks::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object nothing is installed, yet the entry that Add stored stays in
    // the list.
    if (!app || m_installedOn == app)
        return;
    if (!m_filter)
        m_filter = std::make_unique<Filter>(*this);
    app->installEventFilter(m_filter.get());
    m_installedOn = app;
}

void TvlOnAppMessageHooks::uninstall()
{
    // m_installedOn is a QPointer, so it is null once the application object is gone; the static
    // instance can be destroyed later than that.
    if (m_installedOn && m_filter)
        m_installedOn->removeEventFilter(m_filter.get());
    m_installedOn = nullptr;
}

void TvlOnAppMessageHooks::Add(const void *owner, Hook hook)
{
    if (!owner || !hook)
        return;
    TvlCsGuard guard(m_lock);
    if (!Contains(owner))
        m_entries.push_back(std::make_shared<Entry>(Entry{owner, std::move(hook)}));
    // Runs for an already listed owner too, so hooks added before the application object existed
    // get their filter with the next Add.
    install();
}

void TvlOnAppMessageHooks::Remove(const void *owner)
{
    if (!owner)
        return;
    TvlCsGuard guard(m_lock);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [owner](const std::shared_ptr<Entry> &e) { return e->owner == owner; }),
                    m_entries.end());
    if (m_entries.empty())
        uninstall();
}

bool TvlOnAppMessageHooks::Contains(const void *owner) const
{
    TvlCsGuard guard(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [owner](const std::shared_ptr<Entry> &e) { return e->owner == owner; });
}

int TvlOnAppMessageHooks::Count() const
{
    TvlCsGuard guard(m_lock);
    return int(m_entries.size());
}

bool TvlOnAppMessageHooks::Installed() const
{
    TvlCsGuard guard(m_lock);
    return !m_installedOn.isNull();
}

bool TvlOnAppMessageHooks::Dispatch(QObject *receiver, QEvent *event)
{
    TvlCsGuard guard(m_lock);
    // The run goes over a copy, so hooks may change the list; removed ones are skipped.
    const std::vector<std::shared_ptr<Entry>> run = m_entries;
    bool handled = false;
    for (const std::shared_ptr<Entry> &entry : run) {
        // Entries are compared by pointer, not by owner: an owner removed and added again during
        // the run has a new entry and waits for the next event. The copy in run also keeps a hook
        // alive while it removes itself.
        if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end())
            continue;
        // Qt does not support exceptions passing through its event delivery, so none may leave
        // this loop.
        try {
            entry->hook(receiver, event, handled);
        } catch (const std::exception &e) {
            if (vlApp)
                vlApp->ShowAppException(e);
            else
                qWarning("Prompt: %s", e.what());
            return false;
        } catch (...) {
            if (vlApp)
                vlApp->ShowAppException(QStringLiteral("Unknown exception."));
            return false;
        }
    }
    return handled;
}

} // namespace wdorn
