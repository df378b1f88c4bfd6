#pragma once
// Process and system services: a wait that keeps the thread's events flowing, system error texts,
// process privileges, the program file of another process, ASCII case-insensitive comparison and the
// port-I/O library. Privileges and port I/O do not exist on Linux: those functions are no-ops that
// say so (privileges report success, since nothing here needs them; port I/O reports unavailable).
#include "app/vlstr.h"

#include <QString>
#include <functional>

class QSemaphore;
class QThread;

namespace wdorn {

// Results of WaitWithMessages.
constexpr quint32 kWaitSignalled = 0;         // the awaited object signalled
constexpr quint32 kWaitQuit = 1;              // a quit of the event loops arrived meanwhile
constexpr quint32 kWaitTimeout = 258;         // the time-out passed
constexpr quint32 kWaitFailed = 0xFFFFFFFFu;  // nothing to wait on
constexpr int kWaitInfinite = -1;

// Waits until the object signals or timeoutMs passes (kWaitInfinite: no limit), processing the
// calling thread's events meanwhile. A quit of the application (QCoreApplication::exit/quit) during
// the wait returns kWaitQuit and is not consumed: the outer event loops still end.
// The time-out counts from the call.
quint32 WaitWithMessages(const std::function<bool()> &isSignalled, int timeoutMs);
// Signalled when the thread has finished (or was never started).
quint32 WaitWithMessages(QThread *thread, int timeoutMs);
// Signalled when one unit of the semaphore could be acquired (it is then taken).
quint32 WaitWithMessages(QSemaphore *semaphore, int timeoutMs);

// "error %d: %s" with the system's text for the error number, trimmed; empty when the system has
// no text for it.
TvlWStr GetSysErrorText(int code);
// GetSysErrorText of the calling thread's errno.
TvlWStr GetLastErrorText();

// Linux has no switchable process privileges: nothing changes, no box is shown; true.
bool SetPrivilege(const QString &privilegeName, bool enable);
bool SetDebugPrivilege(bool enable);

// Holds the debug privilege for its lifetime (a no-op here, see SetDebugPrivilege).
class TvlProcess {
public:
    TvlProcess();
    virtual ~TvlProcess();
    TvlProcess(const TvlProcess &) = delete;
    TvlProcess &operator=(const TvlProcess &) = delete;
};

// Full path of the program file of a process; "" when it cannot be read (unknown pid, another
// user's process).
QString GetProcessImagePath(qint64 pid);

// Equal without regard to the case of the letters a-z / A-Z; every other character compares exactly.
bool IsSameText(QString a, QString b);

// The port-I/O library of the old system. No such library or driver is loaded on Linux: Load
// reports false and every port or physical-memory operation reports failure.
class TWinIo {
public:
    explicit TWinIo(const QString &fileName = QStringLiteral("WinIo.dll"));
    virtual ~TWinIo();

    bool Load(const QString &fileName);
    void Unload();
    bool IsLoaded() const { return false; }
    bool IsInitialized() const { return false; }

    bool InitializeWinIo();
    void ShutdownWinIo();
    quint8 *MapPhysToLin(quint64 physAddress, quint32 size, void **physicalMemoryHandle);
    bool UnmapPhysicalMemory(void *physicalMemoryHandle, quint8 *linearAddress);
    bool GetPhysLong(quint64 physAddress, quint32 *value);
    bool SetPhysLong(quint64 physAddress, quint32 value);
    bool GetPortVal(quint16 port, quint32 *value, quint8 size);
    bool SetPortVal(quint16 port, quint32 value, quint8 size);
    bool InstallWinIoDriver(const QString &driverPath, bool demandStart);
    bool RemoveWinIoDriver();

    TWinIo(const TWinIo &) = delete;
    TWinIo &operator=(const TWinIo &) = delete;
};

// The one instance the start-up asks to load.
TWinIo &WinIo();

} // namespace wdorn
