#pragma once
// Serial receiver (reception mode 0): polls the exchange's port, hands every block to the raw
// capture saver and the line extractor, and drives the record output with the format's start,
// request and stop commands. It is also the serial link the command sender writes commands on.
#include "acquisition/jfthread.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/serialcomm.h"
#include "app/vlcriticalsection.h"
#include "formats/cmdopt.h"

#include <QByteArray>
#include <memory>

namespace wdorn {

class THdExtractThread;

class TSerialThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TSerialThread", "SerialThread"};
    // After a read error the port is closed and opened again after this wait.
    static constexpr int kReopenWaitMs = 6000;

    // Loads the port settings and the current format's commands. Neither the extractor nor the
    // raw-capture saver is owned; the saver must outlive the receiver.
    explicit TSerialThread(THdExtractThread *extractor, TRawDataSaveThread *saver = nullptr);
    ~TSerialThread() override;

    // Command sender's thread: the whole command under the send lock.
    void SendCommand(const QString &command);
    QString GetStatusText();
    bool IsPortOpen() const { return m_comm.IsOpen(); }
    TPBXComm &Comm() { return m_comm; }
    // Tests: the commands and pause in place of the current format's.
    void SetCmdOpt(const TCmdOpt &opt) { m_cmdOpt = opt; }
    void SetReopenWaitMs(int ms) { m_reopenWaitMs = ms; }

protected:
    void Execute() override;

private:
    bool openPort();
    void receiveLoop();
    // False on a read error (the port went away).
    bool readBlock(quint32 count);
    void queueCommand(const QString &command);

    THdExtractThread *m_extractor;
    RawCaptureHold m_capture;
    TCmdOpt m_cmdOpt;
    TvlCriticalSection m_sendLock;
    TPBXComm m_comm;
    QByteArray m_buffer;
    int m_reopenWaitMs = kReopenWaitMs;
};

extern TSerialThread *SerialThread;

} // namespace wdorn
