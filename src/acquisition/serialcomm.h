#pragma once
// RS-232 port on POSIX termios. One file descriptor behind the port's own lock, so the receiving
// thread, the command sender, the forwarder and the main thread may all use one port object.
// "\\.\COM<n>" maps to /dev/ttyS<n-1>; a DeviceName value in the port's settings key overrides it
// (/dev/ttyUSB0, a pseudo-terminal, ...).
#include "app/vlcriticalsection.h"
#include "platform/vlexception.h"

#include <QByteArray>
#include <QString>

namespace wdorn {

// The settings record of the port, in the shape the exchange settings are written in.
struct SerialDcb {
    quint32 BaudRate = 9600;
    int ByteSize = 8;
    int Parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int StopBits = 0;     // 0 one, 1 one and a half, 2 two
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    int fDtrControl = 1;  // enable
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = true;
    bool fOutX = false;
    bool fInX = false;
    int fRtsControl = 1;  // enable
    bool fAbortOnError = false;
    quint16 XonLim = 400;
    quint16 XoffLim = 1600;
    char XonChar = 0x11;
    char XoffChar = 0x13;
};

class EvlSerialError : public Exception {
public:
    using Exception::Exception;
};

class IvlSerial {
public:
    // Escape function codes.
    enum { SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6, SETBREAK = 8, CLRBREAK = 9 };
    // Purge flags.
    enum { PURGE_TXABORT = 0x1, PURGE_RXABORT = 0x2, PURGE_TXCLEAR = 0x4, PURGE_RXCLEAR = 0x8 };
    // Error flags of ClearError.
    enum { CE_RXOVER = 0x1, CE_OVERRUN = 0x2, CE_RXPARITY = 0x4, CE_FRAME = 0x8, CE_BREAK = 0x10, CE_IOE = 0x400 };

    // Flush waits at most this long for the output queue to drain (a flow-controlled port whose
    // other end never reads must not hold its caller for ever).
    static constexpr int kDrainLimitMs = 3000;
    // TransmitChar waits at most this long for its byte to leave the driver.
    static constexpr int kPriorityDrainMs = 20;

    IvlSerial();
    virtual ~IvlSerial();
    IvlSerial(const IvlSerial &) = delete;
    IvlSerial &operator=(const IvlSerial &) = delete;

    virtual QString GetKeyPath() const = 0;
    // Opens and configures the port (an open port is closed first); raises EvlSerialError with the
    // failure text, the port then being closed.
    virtual bool Open();
    // One read of what is buffered (returns at once); true when the system call succeeded.
    virtual bool Read(void *buffer, quint32 count, quint32 &read);
    // Writes count bytes, allowed 5 ms per byte; true when no system call failed (a time-out gives
    // true with a short count).
    virtual bool Write(const void *data, quint32 count, quint32 &written);
    virtual void LoadSettings();
    virtual void SaveSettings();

    bool IsOpen() const;
    bool Close();
    bool EscapeFunction(int func);
    bool Purge(quint32 flags);
    // Waits until the written bytes left the driver, at most kDrainLimitMs; false on a time-out.
    bool Flush();
    // Sends one byte at once (the caller purged pending output before when order matters).
    bool TransmitChar(char c);
    // Error flags (CE_IOE when the line hung up) and the count of bytes waiting to be read. False
    // when the query failed or the other end went away.
    bool ClearError(quint32 &errors, quint32 &inQueue);
    // Bounded flush, then one write of all bytes; false when the port is closed, the text empty or
    // not every byte was written.
    bool WriteText(const QByteArray &text);

    // The device node that Open uses.
    QString DevicePath() const;
    // A notice of the last Open about a setting this system cannot honour as given (empty if none).
    QString OpenNotice() const;
    int Handle() const;   // the descriptor, -1 when closed

    void SetStopBitValueId(int id);   // out of range -> 0
    void SetParityStyleId(int id);    // out of range -> 2
    void SetFlowCtrlStyleId(int id);  // out of range -> 1
    // Derives the settings record from the three ids (on top of the constructor's values).
    void UpdateDcb();

    int ComPort = 1;
    QString DeviceName;   // overrides ComPort when not empty
    SerialDcb Dcb;
    int StopBitValueId = 0;
    int ParityStyleId = 2;
    int FlowCtrlStyleId = 1;

protected:
    void LoadPortValues(const QString &key);
    void SavePortValues(const QString &key);

private:
    void configure(int fd);   // under the lock
    bool closeLocked();
    bool drainLocked(int limitMs);

    mutable TvlCriticalSection m_lock;
    int m_fd = -1;
    QString m_notice;
};

// The port on which the exchange sends its records and receives commands.
class TPBXComm : public IvlSerial {
public:
    TPBXComm();   // loads the settings
    ~TPBXComm() override;
    QString GetKeyPath() const override;
};

// The port to which record lines are forwarded.
class TForwardComm : public IvlSerial {
public:
    TForwardComm();   // loads the settings
    ~TForwardComm() override;
    QString GetKeyPath() const override;
    void LoadSettings() override;
    void SaveSettings() override;

    bool BForwardComm = false;
};

// Sets an arbitrary baud rate (termios2); false with errno set when the driver refuses it.
bool SetCustomBaudRate(int fd, quint32 baud);
// The baud rate the driver reports; 0 when it cannot be read.
quint32 GetActualBaudRate(int fd);

} // namespace wdorn
