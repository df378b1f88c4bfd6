/*
 * Runs the worker that takes bytes one at a time from a parallel port and hands each to the raw
 * capture and then to the line extractor. Execute opens the port under the name built from the
 * settings, switches on its interrupt, reports address and vector, and stays in readLoop until the
 * worker is terminated. A failure before the loop only posts a message and lets the thread end.
 * The starter at the end makes the worker only when a port is usable.
 */
#include "acquisition/lptiorecv.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "billing/vljfclasses.h"
#include "platform/vlexception.h"

#include <QtEndian>

namespace wdorn {

TLptIoRecv *LptIoRecv = nullptr;

TLptIoRecv::TLptIoRecv(THdExtractThread *extractor, TRawDataSaveThread *saver)
    : TLptIoRecv(extractor, CreateLptPort(), saver)
{
}

// The base class is built first, so FreeOnTerminate() already tells whether this worker was
// refused as a second instance; a refused one gets no saver.
TLptIoRecv::TLptIoRecv(THdExtractThread *extractor, std::unique_ptr<IvlLptPort> port, TRawDataSaveThread *saver)
    : TJfThread(Class), m_Extractor(extractor), m_capture(FreeOnTerminate() ? nullptr : saver), m_Port(std::move(port))
{
    // The kernel's parallel-port driver needs no registration: it is ready whenever a port exists.
    PostCommInfo(QStringLiteral("LPT并口接收线程启动。 "), 0xFFFFFF);
}

TLptIoRecv::~TLptIoRecv()
{
    PostCommInfo(QStringLiteral("LPT并口接收线程关闭。 "), 0xFFFFFF);
    m_Extractor = nullptr;
    // A refused second instance never became the global, so its end must leave the running
    // worker's pointer alone.
    if (LptIoRecv == this)
        LptIoRecv = nullptr;
}

void TLptIoRecv::Execute()
{
    SetReturnValue(0);
    bool opened = false;
    if (!m_Port || !m_Port->Open(DeviceName())) {
        PostCommInfo(QStringLiteral(" LPT并口打开失败！ "), 0x00FFFF);
    } else {
        opened = true;
        QByteArray reply;
        if (!m_Port->DeviceIoControl(kLptIoctlEnableInterrupt, reply)) {
            PostCommInfo(QStringLiteral("中断响应设置失败！%1\n").arg(m_Port->LastError()), 0x00FFFF);
        } else {
            // Padding to 6 bytes keeps both 16-bit reads inside the buffer when the driver answers
            // with less.
            reply = reply.leftJustified(6, '\0');
            PostCommInfo(QStringLiteral("中断响应设置成功。  rv=%1 at %2\n")
                             .arg(qFromLittleEndian<quint16>(reply.constData()))
                             .arg(qFromLittleEndian<quint16>(reply.constData() + 2)),
                         0xFFFFFF);
            QByteArray info;
            m_Port->DeviceIoControl(kLptIoctlGetPortInfo, info);
            info.truncate(kLptPortInfoMax);
            QString baseText;
            quint32 vector = 0;
            if (!info.isEmpty()) {
                // Same padding for two 32-bit values: the bytes 78 03 00 00 07 00 00 00 show as
                // address 0378 and vector 7.
                const QByteArray padded = info.leftJustified(8, '\0');
                baseText = QStringLiteral("%1").arg(qFromLittleEndian<quint32>(padded.constData()), 4, 16,
                                                    QLatin1Char('0'));
                vector = qFromLittleEndian<quint32>(padded.constData() + 4);
            }
            PostCommInfo(StatusBlock({{QStringLiteral("话单接收方式"), StoredRecvStyleDesc(true)},
                                      {QStringLiteral("LPT口基地址 "), baseText},
                                      {QStringLiteral("LPT中断向量 "), QString::number(vector)},
                                      {QStringLiteral("本机接收状态"), QStringLiteral("LPT并口接收线程已经启动。")}}),
                         0xFFFFFF);
            readLoop();
        }
    }
    if (opened) {
        m_Port->Close();
        PostCommInfo(QStringLiteral("关闭LPT并口。 "), 0xFFFFFF);
    }
    SetReturnValue(1);
}

void TLptIoRecv::readLoop()
{
    // PumpWait(0) only looks, so a period of 0 would make the loops below spin.
    const int period = int(qMax<quint32>(m_Period, 1));
    while (!Terminated()) {
        char byte = 0;
        IvlLptPort::ReadResult r = m_Port->ReadByte(byte);
        while (r == IvlLptPort::ReadResult::Pending) {
            PumpWait(period);
            // A stop leaves r at Pending, so neither branch below runs and the outer loop ends.
            if (Terminated())
                break;
            r = m_Port->ReadByte(byte);
        }
        if (r == IvlLptPort::ReadResult::Byte) {
            m_capture.Add(&byte, 1);
            if (m_Extractor)
                m_Extractor->AddBytes(&byte, 1);
        } else if (!Terminated()) {
            // After a failed read the loop waits one period and tries the same open port again.
            PumpWait(period);
        }
    }
}

void RegisterLptIoRecvStarter()
{
    // Throwing here refuses the start before any worker is built or registered.
    RegisterJfWorkerStarter(JfWorkerSlot::LptIo, [](const JfStartContext &c) {
        if (!IsLptPortUsable())
            throw Exception(kLptRefusedText);
        StartWorker(LptIoRecv, c.extractor, c.rawSaver);
    });
}

} // namespace wdorn
