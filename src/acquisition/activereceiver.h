#pragma once
// The running worker that takes lines or commands from any thread: set when it starts, cleared
// before it ends; the lock keeps it alive while it is used.
#include <mutex>

namespace wdorn {

template <class T>
class ActiveReceiver {
public:
    void set(T *p)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_p = p;
    }
    void clear(T *p)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_p == p)
            m_p = nullptr;
    }
    template <class F>
    bool use(F &&f)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_p)
            return false;
        f(*m_p);
        return true;
    }

private:
    std::mutex m_lock;
    T *m_p = nullptr;
};

} // namespace wdorn
