#pragma once
// The hourglass over the whole program for the life of the object (from start() when made with
// false), restored also when an exception leaves the scope.
#include <QApplication>

namespace wdorn {

class WaitCursor {
public:
    explicit WaitCursor(bool now = true)
    {
        if (now)
            start();
    }
    ~WaitCursor() { stop(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    void start()
    {
        if (m_on)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_on = true;
    }
    void stop()
    {
        if (!m_on)
            return;
        QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = false;
};

} // namespace wdorn
