/*
 * Sends raw print jobs to the `lp` command or to whichever printer was installed. A RawPrinterJob
 * gathers GB18030 bytes line by line, and closing it passes them to rawPrinter() in one call.
 * QueueRawPrinterJob() puts a finished job on a queue whose single thread closes the jobs one
 * after another, so the printer is looked up when a job is handed over, not when it is queued.
 * Once the queue has been shut down it takes no more jobs, but those already waiting are still
 * handed over.
 */
#include "platform/rawprinter.h"

#include "platform/textcodec.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wdorn {

RawPrinter::~RawPrinter() = default;

LpRawPrinter::LpRawPrinter(QString printerName, QString program)
    : m_printer(std::move(printerName)), m_program(std::move(program))
{
}

void LpRawPrinter::setPrinterName(const QString &name)
{
    QMutexLocker lock(&m_lock);
    m_printer = name;
}

QString LpRawPrinter::printerName() const
{
    QMutexLocker lock(&m_lock);
    return m_printer;
}

bool LpRawPrinter::printRaw(const QString &title, const QByteArray &data, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString exe = QStandardPaths::findExecutable(m_program);
    if (exe.isEmpty())
        return fail(QStringLiteral("找不到打印命令 %1，没有可用的打印机。").arg(m_program));
    QStringList args{QStringLiteral("-o"), QStringLiteral("raw"), QStringLiteral("-t"), title};
    // printerName() holds the lock only for the copy, so a slow print does not hold up
    // setPrinterName().
    const QString printer = printerName();
    if (!printer.isEmpty())
        args << QStringLiteral("-d") << printer;
    QProcess lp;
    lp.setProgram(exe);
    lp.setArguments(args);
    lp.start(QIODevice::ReadWrite);
    if (!lp.waitForStarted(m_timeout))
        return fail(QStringLiteral("打印命令无法启动：%1").arg(lp.errorString()));
    lp.write(data);
    // lp reads the job from its standard input until end of file; without closing the channel it
    // would wait until the timeout.
    lp.closeWriteChannel();
    if (!lp.waitForFinished(m_timeout)) {
        // After the kill the process gets up to a second to end, so that it is normally gone
        // before the QProcess is destroyed.
        lp.kill();
        lp.waitForFinished(1000);
        return fail(QStringLiteral("打印命令超时。"));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return fail(QStringLiteral("打印失败（lp 返回 %1）：%2").arg(lp.exitCode()).arg(err));
    }
    return true;
}

bool CaptureRawPrinter::printRaw(const QString &title, const QByteArray &data, QString *error)
{
    QMutexLocker lock(&m_lock);
    if (m_failing) {
        if (error)
            *error = m_reason;
        return false;
    }
    m_jobs.append({title, data});
    return true;
}

QList<CaptureRawPrinter::Job> CaptureRawPrinter::jobs() const
{
    QMutexLocker lock(&m_lock);
    return m_jobs;
}

void CaptureRawPrinter::clear()
{
    QMutexLocker lock(&m_lock);
    m_jobs.clear();
}

void CaptureRawPrinter::setFailing(bool failing, const QString &reason)
{
    QMutexLocker lock(&m_lock);
    m_failing = failing;
    m_reason = reason;
}

namespace {
std::atomic<RawPrinter *> g_installed{nullptr};
}

RawPrinter &rawPrinter()
{
    if (RawPrinter *p = g_installed.load())
        return *p;
    static LpRawPrinter defaultPrinter;
    return defaultPrinter;
}

void installRawPrinter(RawPrinter *printer)
{
    g_installed.store(printer);
}

RawPrinterJob::RawPrinterJob(QString title) : m_title(std::move(title)) {}

void RawPrinterJob::writeLine(const QString &text)
{
    m_data += toGb18030(text + QStringLiteral("\r\n"));
}

bool RawPrinterJob::close(QString *error)
{
    return rawPrinter().printRaw(m_title, m_data, error);
}

bool OpenRawPrinterJob(std::unique_ptr<RawPrinterJob> &job, const QString &title)
{
    job = std::make_unique<RawPrinterJob>(title);
    return true;
}

void WriteRawPrinterLine(RawPrinterJob &job, const QString &text)
{
    job.writeLine(text);
}

bool CloseRawPrinterJob(std::unique_ptr<RawPrinterJob> &job, QString *error)
{
    // A null job, such as one already closed, gives false and leaves error untouched.
    if (!job)
        return false;
    const bool ok = job->close(error);
    // The job is gone whether or not printing succeeded, so a failed job can't be closed a second
    // time.
    job.reset();
    return ok;
}

namespace {

class RawPrintQueue {
public:
    ~RawPrintQueue() { shutdown(); }

    void add(std::unique_ptr<RawPrinterJob> job, std::function<void(const QString &)> onFailure)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_stopping && m_jobs.size() < size_t(kRawPrintQueueLimit)) {
                // The thread starts with the first job, so a program that never queues one has no
                // print thread. Starting it under the lock keeps two callers from both doing so.
                if (!m_thread.joinable()) {
                    m_thread = std::thread([this] { run(); });
                    // Emptied while the application object still exists.
                    if (QCoreApplication::instance())
                        qAddPostRoutine([] { instance().shutdown(); });
                }
                m_jobs.push_back({std::move(job), std::move(onFailure)});
                m_cond.notify_all();
                return;
            }
        }
        // Reached only when the job was refused. The handler then runs on the caller's thread,
        // with the lock released, since stopping() takes the lock itself.
        if (onFailure)
            onFailure(stopping() ? QStringLiteral("程序正在退出。")
                                 : QStringLiteral("打印队列已满（%1 个打印任务未完成）。").arg(kRawPrintQueueLimit));
    }

    bool stopping()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_stopping;
    }

    bool waitIdle(int ms)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_idle.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_jobs.empty() && !m_busy; });
    }

    void shutdown()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stopping = true;
            m_cond.notify_all();
        }
        // Joins outside the lock, which run() needs to finish the remaining jobs. A thread can't
        // join itself, hence the id check; a second call finds nothing left to join.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    static RawPrintQueue &instance()
    {
        static RawPrintQueue queue;
        return queue;
    }

private:
    struct Item {
        std::unique_ptr<RawPrinterJob> job;
        std::function<void(const QString &)> onFailure;
    };

    void run()
    {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            m_cond.wait(l, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;  // stopping with nothing left
            Item item = std::move(m_jobs.front());
            m_jobs.pop_front();
            // m_busy covers the job that has left the queue but is not handed over yet; without it
            // waitIdle() would see an empty queue too early.
            m_busy = true;
            // Printing and onFailure run unlocked, so add() is not held up and a failure handler
            // may queue another job.
            l.unlock();
            QString error;
            if (!CloseRawPrinterJob(item.job, &error) && item.onFailure)
                item.onFailure(error);
            l.lock();
            m_busy = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::condition_variable m_idle;
    std::deque<Item> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void QueueRawPrinterJob(std::unique_ptr<RawPrinterJob> job, std::function<void(const QString &)> onFailure)
{
    RawPrintQueue::instance().add(std::move(job), std::move(onFailure));
}

bool WaitRawPrintQueueIdle(int ms)
{
    return RawPrintQueue::instance().waitIdle(ms);
}

} // namespace wdorn
