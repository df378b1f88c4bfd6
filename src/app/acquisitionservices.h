#pragma once
// What the framework, the record formats and the billing code use of the call-record acquisition
// pipeline (worker threads, their window registry, the message window and the command sender).
// The pipeline installs its implementation at start-up; until then the defaults below start no
// worker, send nothing and report every command as not sent.
#include <QList>
#include <QString>
#include <QtGlobal>

class QObject;
class QWidget;

namespace wdorn {

class ThdgsBase;
class TYTJData;

// One line of the record-format editor's test run on a file: what the current format reads from it
// and what the rating makes of it, as texts.
struct FileTestRow {
    QString line;
    bool parsed = false;  // false: the format reads no call record from the line
    QString caller, trunk, called, account, start, end, duration, recordId;
    QString rating;       // the call table and charge, or why the record was not rated
};

// The record-format editor as the workers see it. Notices arrive as queued calls on the main
// thread carrying copies; raw lines are kept in a bounded buffer (the oldest dropped) so that a
// slow window never holds reception up.
class FormatWindow {
public:
    virtual ~FormatWindow() = default;
    virtual void RawDataArrived() = 0;                  // the data lamp
    virtual void RawDataLine(const QString &line) = 0;  // one assembled line
    virtual void FileTestRows(const QList<FileTestRow> &rows) { Q_UNUSED(rows); }
    virtual void FileTestEnded(const QString &message) { Q_UNUSED(message); }
};

// Colours of the message window's lines (0x00BBGGRR).
inline constexpr quint32 kCommInfoNormal = 0xFFFFFF;
inline constexpr quint32 kCommInfoError = 0x00FFFF;
inline constexpr quint32 kCommInfoCommandError = 0xF0FBFF;

class AcquisitionServices {
public:
    virtual ~AcquisitionServices() = default;

    // Starts the workers of the configured reception style (with run option 3 the direct-dial set),
    // each only when none of its class runs.
    virtual void StartAllThreads() {}
    // Stops every worker, the last started first, and returns when they have ended; the wait keeps
    // the main thread's event loop running.
    virtual void StopAllThreads() {}
    virtual bool IsThreadClassRunning(const QString &threadClass) const { Q_UNUSED(threadClass); return false; }

    // The one record-format editor window that receives the raw-data notices (null stops them).
    virtual void SetFormatWindow(QObject *window) { Q_UNUSED(window); }
    // The message window that PostCommInfo addresses (null clears it).
    virtual void SetCommInfoWindow(QObject *window) { Q_UNUSED(window); }
    // A coloured line for the message window, from any thread; nothing when no window is registered.
    virtual void PostCommInfo(const QString &text, quint32 colour) { Q_UNUSED(text); Q_UNUSED(colour); }

    // After tariff, coefficient, account, extension or business-hall-phone changes: run option 0 or
    // 1 rebuilds the processor's rating object, run option 3 restarts the workers.
    virtual void ReloadBillingData() {}
    virtual void SignalRatingReload() {}

    // The last entry number of the current account set's received-call journal; -1 without a
    // pipeline. A restore marks the journal as handled up to it.
    virtual qint64 ReceivedJournalEnd() const { return -1; }

    // Monthly-statistics thread: queues a job and takes ownership (a null job is ignored). Returns
    // false when no such thread runs; the job then stays with the caller.
    virtual bool AddYueTongJiJob(TYTJData *job);
    virtual bool IsYueTongJiThreadRunning() const { return false; }

    // Command sender: queues a command text; false when no sender runs (the command is not sent).
    virtual bool AddCommand(const QString &command) { Q_UNUSED(command); return false; }
    virtual bool IsCommandSenderRunning() const { return false; }

    // The reception mode id and its description; -1 when unknown.
    virtual int ReceptionMode(QString *description) const { Q_UNUSED(description); return -1; }

    // Test run of the format editor on a file. store: the file's bytes go to the running extractor
    // as if received, so its records are rated and stored; otherwise the lines are parsed with the
    // current format and rated on a thread of their own, shown in the editor and never stored.
    // False when it could not be started (one already runs).
    virtual bool StartFileTest(const QString &fileName, bool store)
    {
        Q_UNUSED(fileName); Q_UNUSED(store); return false;
    }
    virtual bool IsFileTestRunning() const { return false; }
    virtual void StopFileTest() {}

    // The exchange command settings dialog for a format; false when not available.
    virtual bool ShowPbxCmdOpt(QWidget *owner, ThdgsBase *format) { Q_UNUSED(owner); Q_UNUSED(format); return false; }

    // Reception and forwarding settings dialog; restarts the workers unless cancelled. False when
    // the dialog is not available.
    virtual bool ShowDataRecvAndForwardOpt(QWidget *owner) { Q_UNUSED(owner); return false; }
};

AcquisitionServices &acquisitionServices();
void installAcquisitionServices(AcquisitionServices *services);  // not owned; null restores the default

} // namespace wdorn
