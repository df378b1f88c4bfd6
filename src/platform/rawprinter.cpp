#include "platform/rawprinter.h"

#include "platform/textcodec.h"

#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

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
    lp.closeWriteChannel();
    if (!lp.waitForFinished(m_timeout)) {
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
    if (!job)
        return false;
    const bool ok = job->close(error);
    job.reset();
    return ok;
}

} // namespace wdorn
