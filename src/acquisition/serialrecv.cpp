#include "acquisition/serialrecv.h"

#include "acquisition/cmdsend.h"
#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/recvsettings.h"
#include "formats/vlhdgsclasses.h"
#include "platform/textcodec.h"

namespace wdorn {

TSerialThread *SerialThread = nullptr;

TSerialThread::TSerialThread(THdExtractThread *extractor, TRawDataSaveThread *saver)
    : TJfThread(Class), m_extractor(extractor), m_capture(FreeOnTerminate() ? nullptr : saver)
{
    try {
        if (auto format = LoadCurrentHdgs())
            m_cmdOpt = format->CmdOpt;
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    PostCommInfo(QStringLiteral("串口接收线程启动."), 0xFFFFFF);
}

TSerialThread::~TSerialThread()
{
    PostCommInfo(QStringLiteral("串口接收线程关闭."), 0xFFFFFF);
    if (SerialThread == this)
        SerialThread = nullptr;
}

QString TSerialThread::GetStatusText()
{
    return StatusBlock({{QStringLiteral("数据接收方式"), StoredRecvStyleDesc(false)},
                        {QStringLiteral("串口参数    "),
                         QStringLiteral("Com%1,%2,%3,%4,%5,%6")
                             .arg(m_comm.ComPort)
                             .arg(m_comm.Dcb.BaudRate)
                             .arg(m_comm.Dcb.ByteSize)
                             .arg(StopBitName(m_comm.StopBitValueId), ParityName(m_comm.ParityStyleId),
                                  FlowCtrlName(m_comm.FlowCtrlStyleId))}});
}

void TSerialThread::queueCommand(const QString &command)
{
    if (!command.isEmpty())
        QueueExchangeCommand(command);
}

void TSerialThread::SendCommand(const QString &command)
{
    TvlCsGuard guard(m_sendLock);
    switch (m_cmdOpt.cmdSendStyle) {
    case TCmdOpt::ByteTemplate:
        SendByteCommand(m_comm, command, m_cmdOpt.chrInterval);
        break;
    case TCmdOpt::TextTemplate:
        SendTextCommand(m_comm, toGb18030(command));
        break;
    default:
        break;
    }
}

bool TSerialThread::openPort()
{
    try {
        m_comm.Open();
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("打开串口失败。OpenComm.\r\n%1").arg(ExceptionMessage(e)), 0x00FFFF);
    }
    if (!m_comm.IsOpen()) {
        PostCommInfo(GetStatusText() + QStringLiteral("\r\n串口状态    ：串口打开失败."), 0x00FFFF);
        return false;
    }
    if (!m_comm.OpenNotice().isEmpty())
        PostCommInfo(m_comm.OpenNotice(), 0x00FFFF);
    PostCommInfo(GetStatusText() + QStringLiteral("\r\n串口状态    ：正常"), 0xFFFFFF);
    return true;
}

void TSerialThread::Execute()
{
    SetReturnValue(0);
    if (!IsRegistered())
        return;   // a refused second instance
    try {
        m_comm.LoadSettings();
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    if (openPort()) {
        receiveLoop();
        m_comm.Close();
    }
    SetReturnValue(1);
}

void TSerialThread::receiveLoop()
{
    const char xon = m_comm.Dcb.XonChar;
    const char xoff = m_comm.Dcb.XoffChar;
    const bool xonXoff = m_comm.FlowCtrlStyleId == 0;
    if (xonXoff) {
        m_comm.TransmitChar(xon);
    } else {
        m_comm.EscapeFunction(IvlSerial::SETDTR);
        m_comm.EscapeFunction(IvlSerial::SETRTS);
    }
    queueCommand(m_cmdOpt.cmdBeginSendHd);

    bool readyWithoutData = false;
    while (!Terminated()) {
        // While the extractor or the raw capture has no room the bytes wait in the port (and its
        // flow control).
        if (!ReceptionHasRoom(m_extractor, m_capture.get())) {
            PumpWait(int(m_Period));
            continue;
        }
        quint32 errors = 0;
        quint32 waiting = 0;
        const bool ok = m_comm.ClearError(errors, waiting);
        bool broken = !ok && (errors & IvlSerial::CE_IOE);
        if (ok && waiting > 0) {
            readyWithoutData = false;
            broken = !readBlock(waiting);
            if (!broken)
                continue;
        }
        if (broken) {
            // The far end went away: no busy loop on a dead port; close and reopen after the wait.
            m_comm.Close();
            PostCommInfo(QStringLiteral("串口读取出错，串口已关闭，%1 秒后重新打开。\r\n%2")
                             .arg(m_reopenWaitMs / 1000.0)
                             .arg(m_comm.DevicePath()),
                         0x00FFFF);
            while (!Terminated()) {
                PumpWait(m_reopenWaitMs);
                if (Terminated())
                    break;
                if (openPort())
                    break;
            }
            if (!m_comm.IsOpen())
                break;
            continue;
        }
        // Nothing waiting: the port (or the stop) wakes the wait. A port that reports readiness
        // without bytes gets the period instead, so it cannot spin.
        if (readyWithoutData) {
            PumpWait(int(m_Period));
            readyWithoutData = false;
        } else {
            readyWithoutData = WaitForFd(m_comm.Handle());
        }
    }

    // XOFF is a priority character: it leaves ahead of the stop command, which the sender thread
    // could otherwise write before this thread gets to the port.
    if (xonXoff && m_comm.IsOpen())
        m_comm.TransmitChar(xoff);
    queueCommand(m_cmdOpt.cmdStopSendHd);
    // The sender drains its queue first, so the stop command goes out while the port is open.
    StopCmdSendThread();
}

bool TSerialThread::readBlock(quint32 count)
{
    bool readOk = true;
    try {
        m_buffer.resize(qsizetype(count));
        m_buffer.fill(0);
        quint32 got = 0;
        readOk = m_comm.Read(m_buffer.data(), count, got);
        int lines = 0;
        if (readOk && got > 0) {
            m_capture.Add(m_buffer.constData(), got);
            if (m_extractor)
                lines = m_extractor->AddBytes(m_buffer.constData(), got);
        }
        // The next record is asked for once a block completed one (and no request waits yet).
        if (lines > 0 && !m_cmdOpt.cmdRequestHD.isEmpty())
            QueueRequestCommand(m_cmdOpt.cmdRequestHD);
    } catch (const std::bad_alloc &) {
        return true;   // the block stays in the port's queue for the next pass
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    return readOk;
}

} // namespace wdorn
