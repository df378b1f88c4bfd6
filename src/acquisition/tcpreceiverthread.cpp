#include "acquisition/tcpreceiverthread.h"

#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/socketlinks.h"
#include "formats/vlhdgsclasses.h"
#include "platform/textcodec.h"

#include <QTcpSocket>

#include <algorithm>

namespace wdorn {

TcpReceiverThread::TcpReceiverThread(const JfThreadClass &threadClass, THdExtractThread *extractor,
                                     TRawDataSaveThread *saver, bool closeWhenStopped, const QString &socketThreadName)
    : TJfThread(threadClass), m_extractor(extractor), m_capture(FreeOnTerminate() ? nullptr : saver), m_sockets(std::make_unique<SocketThread>(socketThreadName)),
      m_closeWhenStopped(closeWhenStopped)
{
    try {
        if (auto format = LoadCurrentHdgs())
            m_cmdOpt = format->CmdOpt;
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
}

TcpReceiverThread::~TcpReceiverThread() = default;

void TcpReceiverThread::OpenSocket()
{
    m_sockets->Run([this] {
        if (!linkActive())
            openLink();
    });
}

void TcpReceiverThread::CloseSocket()
{
    if (!IsSocketActive())
        return;
    if (!m_cmdOpt.cmdStopSendHd.isEmpty())
        SendCommand(m_cmdOpt.cmdStopSendHd);
    m_sockets->Run([this] { closeLink(); });
}

bool TcpReceiverThread::IsSocketActive() const
{
    bool active = false;
    m_sockets->Run([&] { active = linkActive(); });
    return active;
}

void TcpReceiverThread::SendCommand(const QString &command)
{
    // The walk is over a snapshot taken on the socket thread; a connection that leaves meanwhile
    // is skipped (its QPointer is null).
    QList<QPointer<QTcpSocket>> targets;
    m_sockets->Run([&] { targets = commandTargets(); });
    for (const QPointer<QTcpSocket> &socket : std::as_const(targets)) {
        switch (m_cmdOpt.cmdSendStyle) {
        case TCmdOpt::ByteTemplate:
            SendSocketByteCommand([this, &socket](char b) { return WriteSocketByte(*m_sockets, socket, b); }, command,
                                  m_cmdOpt.chrInterval);
            break;
        case TCmdOpt::TextTemplate:
            WriteSocketBytes(*m_sockets, socket, toGb18030(command));
            break;
        default:
            break;
        }
    }
}

bool TcpReceiverThread::canRead() const
{
    return !Terminated() && ReceptionHasRoom(m_extractor, m_capture.get());
}

void TcpReceiverThread::dataArrived(const QByteArray &data, HdPendingLine *pending)
{
    if (!pending || data.isEmpty())
        return;
    int lines = 0;
    try {
        // Every byte reaches the capture before the extractor journals a line of it.
        m_capture.Add(data);
        if (m_extractor)
            lines = m_extractor->AddBytes(data, pending);
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    // The next record is asked for once a block completed one (and no request waits yet).
    if (lines > 0 && !m_cmdOpt.cmdRequestHD.isEmpty())
        QueueRequestCommand(m_cmdOpt.cmdRequestHD);
}

void TcpReceiverThread::Execute()
{
    SetReturnValue(0);
    if (!IsRegistered())
        return;
    int wait = 0;
    QString lastFailure;  // a failure is shown once, again only when its text changes
    while (!Terminated()) {
        if (PumpWait(wait))
            continue;   // a message: wait again with the same time
        if (Terminated())
            break;
        wait = m_retryMs;
        try {
            OpenSocket();
            lastFailure.clear();
        } catch (const std::exception &e) {
            const QString text = ExceptionMessage(e);
            if (text != lastFailure)
                PostCommInfo(text, 0x00FFFF);
            lastFailure = text;
        }
    }
    StopCmdSendThread();
    if (m_closeWhenStopped)
        CloseSocket();
    SetReturnValue(1);
}

} // namespace wdorn
