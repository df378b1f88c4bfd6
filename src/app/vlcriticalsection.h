#pragma once
// The lock that guards data more than one thread touches. Re-entrant: the owning thread may enter
// again and must leave as often as it entered. Not copyable.
#include <QRecursiveMutex>

namespace wdorn {

class TvlCriticalSection {
public:
    TvlCriticalSection() = default;
    TvlCriticalSection(const TvlCriticalSection &) = delete;
    TvlCriticalSection &operator=(const TvlCriticalSection &) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    // True when the lock was taken; false at once when another thread holds it.
    bool TryEnter() { return m_mutex.tryLock(); }

    // Lockable names, so that std::lock_guard / std::scoped_lock work with it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    QRecursiveMutex m_mutex;
};

// Enters a critical section on construction and leaves it on destruction.
class TvlCsGuard {
public:
    explicit TvlCsGuard(TvlCriticalSection &cs) : m_cs(cs) { m_cs.Enter(); }
    ~TvlCsGuard() { m_cs.Leave(); }
    TvlCsGuard(const TvlCsGuard &) = delete;
    TvlCsGuard &operator=(const TvlCsGuard &) = delete;

private:
    TvlCriticalSection &m_cs;
};

} // namespace wdorn
