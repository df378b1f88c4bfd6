#pragma once
// What the framework, the record formats and the billing code use of the call-record acquisition
// pipeline (worker threads, their window registry, the message window and the command sender).
// The pipeline installs its implementation at start-up; until then the defaults below start no
// worker, send nothing and report every command as not sent.
#include <QString>
#include <QtGlobal>

class QObject;
class QWidget;

namespace wdorn {

class TYTJData;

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

    // Monthly-statistics thread: queues a job and takes ownership (a null job is ignored). Returns
    // false when no such thread runs; the job then stays with the caller.
    virtual bool AddYueTongJiJob(TYTJData *job);
    virtual bool IsYueTongJiThreadRunning() const { return false; }

    // Command sender: queues a command text; false when no sender runs (the command is not sent).
    virtual bool AddCommand(const QString &command) { Q_UNUSED(command); return false; }
    virtual bool IsCommandSenderRunning() const { return false; }

    // Test feed of the format editor: false when it could not be started.
    virtual bool StartFileTest(const QString &fileName) { Q_UNUSED(fileName); return false; }

    // Reception and forwarding settings dialog; restarts the workers unless cancelled. False when
    // the dialog is not available.
    virtual bool ShowDataRecvAndForwardOpt(QWidget *owner) { Q_UNUSED(owner); return false; }
};

AcquisitionServices &acquisitionServices();
void installAcquisitionServices(AcquisitionServices *services);  // not owned; null restores the default

} // namespace wdorn
