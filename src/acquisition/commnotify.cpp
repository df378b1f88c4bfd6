/*
 * Carries notices from the worker threads to four windows: status lines, the live screen, the
 * record format window and the main window. Each window sits in a Registration, whose post queues
 * a call on the window's own thread and drops it if the window has gone by then. Raw data can
 * arrive faster than the window draws, so it is collected in a mailbox that one queued call
 * empties. SendMdiChildChanged is the exception that calls the window directly when it is already
 * on the main thread.
 */
#include "acquisition/commnotify.h"

#include "billing/huadan.h"
#include "db/resultsfile.h"
#include "platform/mainthread.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <deque>
#include <mutex>

namespace wdorn {

namespace {

// One registration: the window (guarded, so a destroyed one is never reached) and its interface.
template <class Iface>
struct Registration {
    // Guards object and iface, which are set and read as a pair.
    std::mutex lock;
    QPointer<QObject> object;
    Iface *iface = nullptr;

    void set(QObject *window)
    {
        std::lock_guard<std::mutex> g(lock);
        // A window that does not implement the interface is registered as none, and notices for it
        // are dropped.
        Iface *i = window ? dynamic_cast<Iface *>(window) : nullptr;
        object = i ? window : nullptr;
        iface = i;
    }
    bool present()
    {
        std::lock_guard<std::mutex> g(lock);
        return iface != nullptr && !object.isNull();
    }
    // Queues fn(iface) on the window's (main) thread; dropped when the window is gone by then.
    template <class Fn>
    void post(Fn fn)
    {
        // The lock is held only while the call is queued; fn runs later from the event loop,
        // without it.
        std::lock_guard<std::mutex> g(lock);
        if (!iface || object.isNull())
            return;
        // The queued call keeps its own copies, so it goes to the window registered at the time of
        // posting even if another has taken its place since.
        QPointer<QObject> target = object;
        Iface *i = iface;
        QMetaObject::invokeMethod(
            object.data(),
            [target, i, fn = std::move(fn)]() {
                if (!target.isNull())
                    fn(*i);
            },
            Qt::QueuedConnection);
    }
};

// Built on first use, which the language makes thread-safe, so a worker may be the first to ask
// for it.
Registration<CommInfoWindow> &commInfo()
{
    static Registration<CommInfoWindow> r;
    return r;
}
Registration<LiveScreenWindow> &liveScreen()
{
    static Registration<LiveScreenWindow> r;
    return r;
}
Registration<FormatWindow> &formatWindow()
{
    static Registration<FormatWindow> r;
    return r;
}
Registration<MainNoticeWindow> &mainWindow()
{
    static Registration<MainNoticeWindow> r;
    return r;
}

// Raw data for the format window: one pending lamp notice and a bounded line buffer, drained by
// one queued call, so that a busy main thread never makes the workers queue without bound.
struct RawDataMailbox {
    std::mutex lock;
    std::deque<QString> lines;
    // True from the queueing of a drain until that drain takes the lines; guarded by lock like the
    // lines themselves.
    bool drainPending = false;
    std::atomic<bool> lampPending{false};
};

// Lives until the program ends, since queued calls hold a reference to it.
RawDataMailbox &rawMailbox()
{
    static RawDataMailbox m;
    return m;
}

} // namespace

// Copies the values out, so that a queued notice does not depend on the THuaDan object, which may
// have changed or gone by the time the window sees it.
RatedCall RatedCall::FromHuaDan(const THuaDan &h)
{
    RatedCall c;
    c.CallerNum = h.m_CallerNum;
    c.Account = h.m_Account;
    c.AccountUser = h.m_AccountUser;
    c.BAccount = h.m_bAccount;
    c.UserName = h.m_CurUser.UserName;
    c.Dept = h.m_CurUser.Dept;
    c.AgreeNum = h.m_CurUser.AgreeNum;
    c.TrunkNum = h.m_TrunkNum;
    c.CalledNum = h.m_CalledNum;
    c.AreaName = h.AreaName;
    c.StartDateTime = h.m_StartDateTime;
    c.EndDateTime = h.m_EndDateTime;
    c.Duration = h.m_Duration;
    c.DurationText = h.m_DurationText;
    c.Coefficient = h.m_Coefficient;
    c.CoefficientText = h.m_CoefficientText;
    c.CallMoney = h.m_CallMoney;
    c.CallKind = h.m_CallKind;
    return c;
}

void SetCommInfoWindow(QObject *window)
{
    commInfo().set(window);
    // The database layer's lines about the results file reach the window too.
    if (window)
        db::SetResultsFileNoticeSink([](const QString &text) { PostCommInfo(text, 0x00FFFF); });
}
void SetLiveScreenWindow(QObject *window) { liveScreen().set(window); }
void SetFormatWindow(QObject *window)
{
    formatWindow().set(window);
    // Calls queued for the former window may never run, and a flag they left set would keep the
    // new window from getting any lamp notice or line.
    RawDataMailbox &m = rawMailbox();
    std::lock_guard<std::mutex> g(m.lock);
    m.lines.clear();
    m.drainPending = false;
    m.lampPending.store(false);
}
void SetMainNoticeWindow(QObject *window) { mainWindow().set(window); }
bool HasLiveScreenWindow() { return liveScreen().present(); }
bool HasFormatWindow() { return formatWindow().present(); }

// Rows "A", "1" and "B", "2" become "A：1" and "B：2" with a line break between them and none at the
// end; an empty list gives an empty text.
QString StatusBlock(std::initializer_list<std::pair<QString, QString>> rows)
{
    QString block;
    for (const auto &[label, value] : rows) {
        if (!block.isEmpty())
            block += QStringLiteral("\r\n");
        block += label + QStringLiteral("：") + value;
    }
    return block;
}

void PostCommInfo(const QString &text, quint32 colour)
{
    commInfo().post([text, colour](CommInfoWindow &w) {
        // Asked when the call is delivered, so a line for a window that is registered but not yet
        // created is dropped.
        if (w.IsCommInfoWindowCreated())
            w.AddCommInfo(text, colour);
    });
}

void NotifyNewHuaDan(const RatedCall &call)
{
    liveScreen().post([call](LiveScreenWindow &w) { w.NewHuaDan(call); });
}


void NotifyRawDataArrived()
{
    RawDataMailbox &m = rawMailbox();
    // exchange returns the previous state, so of a burst of arrivals only the first queues a call.
    if (m.lampPending.exchange(true))
        return;
    formatWindow().post([&m](FormatWindow &w) {
        // Cleared before the window is told, so that data arriving during the call raises a new
        // notice.
        m.lampPending.store(false);
        w.RawDataArrived();
    });
}

void NotifyRawDataLine(const QString &line)
{
    // Without a window nothing is collected, so no old lines wait for the next one.
    if (!formatWindow().present())
        return;
    RawDataMailbox &m = rawMailbox();
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.lines.push_back(line);
        // When the main thread falls behind, the oldest lines are given up and the newest kept.
        while (m.lines.size() > size_t(kRawLineBuffer))
            m.lines.pop_front();
        // Of three lines arriving before the drain runs, the first queues the call and the other
        // two only join the buffer; that one call delivers all three.
        if (m.drainPending)
            return;
        m.drainPending = true;
    }
    // Queued after the mailbox lock is released, so it is never held together with the
    // registration's lock.
    formatWindow().post([&m](FormatWindow &w) {
        std::deque<QString> lines;
        {
            std::lock_guard<std::mutex> g(m.lock);
            // Taking the lines and clearing the flag under one lock means that a later line queues
            // a new drain. The window then handles the lines without holding up the workers.
            lines.swap(m.lines);
            m.drainPending = false;
        }
        for (const QString &l : lines)
            w.RawDataLine(l);
    });
    // A window gone before the drain ran leaves drainPending set: the next window starts clean.
}

void NotifyFileTestRows(const QList<FileTestRow> &rows)
{
    formatWindow().post([rows](FormatWindow &w) { w.FileTestRows(rows); });
}

void NotifyFileTestEnded(const QString &message)
{
    formatWindow().post([message](FormatWindow &w) { w.FileTestEnded(message); });
}

void NotifyHdgsStatus(const QString *text)
{
    if (!text)
        return;
    // The text is copied because the caller's string need not outlive this call.
    const QString copy = *text;
    mainWindow().post([copy](MainNoticeWindow &w) { w.SetHdgsStatus(copy); });
}

void SendMdiChildChanged()
{
    auto &r = mainWindow();
    QPointer<QObject> target;
    MainNoticeWindow *i = nullptr;
    {
        // The lock is released before the window is called: its handler may post a notice here,
        // and locking the same mutex twice in one thread would hang.
        std::lock_guard<std::mutex> g(r.lock);
        target = r.object;
        i = r.iface;
    }
    if (!i || target.isNull())
        return;
    // On the main thread the window has handled the change when this returns; from another thread
    // it follows later through the event loop.
    if (isMainThread())
        i->MdiChildChanged();
    else
        r.post([](MainNoticeWindow &w) { w.MdiChildChanged(); });
}

void PostOpenChaXunHuaDan() { mainWindow().post([](MainNoticeWindow &w) { w.OpenChaXunHuaDan(); }); }
void PostOpenHuaFeiTongJi() { mainWindow().post([](MainNoticeWindow &w) { w.OpenHuaFeiTongJi(); }); }
void PostOpenYongHuSheZhi() { mainWindow().post([](MainNoticeWindow &w) { w.OpenYongHuSheZhi(); }); }
void PostOpenCtrlPanel() { mainWindow().post([](MainNoticeWindow &w) { w.OpenCtrlPanel(); }); }

} // namespace wdorn
