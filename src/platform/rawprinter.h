#pragma once
// Raw print jobs: text lines sent to a printer unchanged (no driver formatting), as the business-hall
// record lines and receipts need. The Linux backend runs `lp -o raw -t <title>` through QProcess with
// an argument list (never a shell); tests install the capture backend.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

namespace wdorn {

class RawPrinter {
public:
    virtual ~RawPrinter();
    // Sends data as one raw job named title. False with a reason in error when the job failed.
    virtual bool printRaw(const QString &title, const QByteArray &data, QString *error) = 0;
};

// The CUPS `lp` command. With no printer name the system default destination is used.
class LpRawPrinter : public RawPrinter {
public:
    explicit LpRawPrinter(QString printerName = {}, QString program = QStringLiteral("lp"));
    void setPrinterName(const QString &name);
    QString printerName() const;
    // Milliseconds the job may take to be handed over.
    void setTimeout(int msecs) { m_timeout = msecs; }
    bool printRaw(const QString &title, const QByteArray &data, QString *error) override;

private:
    mutable QMutex m_lock;
    QString m_printer;
    QString m_program;
    int m_timeout = 30000;
};

// Keeps every job in memory; failNext makes jobs fail (a missing printer).
class CaptureRawPrinter : public RawPrinter {
public:
    struct Job {
        QString title;
        QByteArray data;
    };
    bool printRaw(const QString &title, const QByteArray &data, QString *error) override;
    QList<Job> jobs() const;
    void clear();
    void setFailing(bool failing, const QString &reason = QStringLiteral("no printer"));

private:
    mutable QMutex m_lock;
    QList<Job> m_jobs;
    bool m_failing = false;
    QString m_reason;
};

// The printer in use: the installed one, else an LpRawPrinter on the default destination.
RawPrinter &rawPrinter();
void installRawPrinter(RawPrinter *printer);  // not owned; null restores the default

// One job assembled line by line: each line is the text followed by "\r\n", in GB18030.
class RawPrinterJob {
public:
    explicit RawPrinterJob(QString title);
    void writeLine(const QString &text);
    QByteArray data() const { return m_data; }
    // Sends the job to rawPrinter(); false with the reason in error.
    bool close(QString *error);

private:
    QString m_title;
    QByteArray m_data;
};

// The job operations under their old names.
bool OpenRawPrinterJob(std::unique_ptr<RawPrinterJob> &job, const QString &title = QStringLiteral("话单"));
void WriteRawPrinterLine(RawPrinterJob &job, const QString &text);
bool CloseRawPrinterJob(std::unique_ptr<RawPrinterJob> &job, QString *error = nullptr);

// The print queue: jobs are handed to rawPrinter() in order by one print thread of their own, so a
// slow or hanging printer never holds the caller. onFailure runs on the print thread with the reason
// (also when the queue is full). The queue is emptied before the program ends.
constexpr int kRawPrintQueueLimit = 1000;
void QueueRawPrinterJob(std::unique_ptr<RawPrinterJob> job, std::function<void(const QString &)> onFailure);
// True once every queued job has been handed over; false after ms.
bool WaitRawPrintQueueIdle(int ms);

} // namespace wdorn
