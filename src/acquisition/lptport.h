#pragma once
// The parallel-port driver interface the parallel-port receiver reads through: open by device
// name, two control codes, one-byte reads that may be pending. Two implementations: the Linux
// parallel-port device (ppdev, /dev/parportN) and a simulated port for tests.
#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wdorn {

// Switches on interrupt handling; reply 6 bytes: uint16 result, uint16 interrupt, uint16 reserved.
inline constexpr quint32 kLptIoctlEnableInterrupt = 0x222004;
// Reports the port; reply up to 40 bytes: uint32 base address, uint32 interrupt vector.
inline constexpr quint32 kLptIoctlGetPortInfo = 0x222014;
inline constexpr int kLptPortInfoMax = 40;

// Refusal texts when no usable parallel port exists (start of the pipeline, settings dialog).
inline const QString kLptRefusedText = QStringLiteral("通过并口接收数据只能在 XP下使用。");
inline const QString kLptRefusedDialogText = QStringLiteral("通过并口接收数据只能在 Win XP 下使用.");

// "\\.\QZRTLPTIO\lpt1\io<base %04x>,4\irq<irq>\override".
QString LptDeviceName(int portBase, int irql);
// Base address and interrupt from such a name; false when it is not one.
bool ParseLptDeviceName(const QString &name, int &portBase, int &irql);

class IvlLptPort {
public:
    enum class ReadResult { Byte, Pending, Failed };

    virtual ~IvlLptPort() = default;
    virtual bool Open(const QString &deviceName) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Sends a control code; reply receives the driver's answer. False with LastError() on failure.
    virtual bool DeviceIoControl(quint32 code, QByteArray &reply) = 0;
    // Takes the next byte when one has arrived; Pending while none has; Failed on an error.
    virtual ReadResult ReadByte(char &byte) = 0;
    virtual int LastError() const = 0;
};

// The Linux parallel-port device. The port whose base address (from /proc/sys/dev/parport) equals
// the name's base is opened and claimed; without that information, /dev/parport0.
class TPpdevLptPort final : public IvlLptPort {
public:
    TPpdevLptPort() = default;
    ~TPpdevLptPort() override;
    bool Open(const QString &deviceName) override;
    void Close() override;
    bool IsOpen() const override { return m_fd >= 0; }
    bool DeviceIoControl(quint32 code, QByteArray &reply) override;
    ReadResult ReadByte(char &byte) override;
    int LastError() const override { return m_error; }
    QString DevicePath() const { return m_path; }

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_claimed = false;
    quint32 m_base = 0;
    quint32 m_irq = 0;
    QString m_path;
};

// A simulated port. Its state is shared, so a test keeps a handle to feed bytes and inspect what
// the receiver did after handing the port over.
struct TSimLptState {
    std::mutex lock;
    int portBase = 0x378;
    int irql = 7;
    std::deque<char> bytes;      // arriving bytes
    QString openedName;          // last name opened
    bool open = false;
    bool refuseInterrupt = false;
    int interruptError = 31;     // error code of a refused interrupt set-up
    bool emptyPortInfo = false;  // answer 0x222014 with no bytes
    int reads = 0;               // ReadByte calls

    void Feed(const QByteArray &data);
};

class TSimLptPort final : public IvlLptPort {
public:
    explicit TSimLptPort(std::shared_ptr<TSimLptState> state) : m_state(std::move(state)) {}
    bool Open(const QString &deviceName) override;  // only the name of the simulated base and irq
    void Close() override;
    bool IsOpen() const override;
    bool DeviceIoControl(quint32 code, QByteArray &reply) override;
    ReadResult ReadByte(char &byte) override;
    int LastError() const override { return m_error; }

private:
    std::shared_ptr<TSimLptState> m_state;
    int m_error = 0;
};

// Where the receiver's port comes from. Default: the ppdev port, usable when a /dev/parportN opens.
// Tests install a factory (then a port is always usable); an empty factory restores the default.
using LptPortFactory = std::function<std::unique_ptr<IvlLptPort>()>;
void SetLptPortFactory(LptPortFactory factory);
std::unique_ptr<IvlLptPort> CreateLptPort();
bool IsLptPortUsable();

} // namespace wdorn
