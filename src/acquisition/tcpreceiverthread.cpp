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

char TcpReceiverThread::rawTerminator() const
{
    const int t = m_extractor ? m_extractor->Terminator() : 10;
    return char(t >= 0 && t <= 255 ? t : 10);
}

void TcpReceiverThread::writeWholeLines(QByteArray &held, qsizetype blockSize, std::vector<HdRawInsert> &inserts)
{
    // The block's bytes begin at held's size less the block's; an insert at -1 goes before all.
    const qsizetype blockStart = held.size() - blockSize;
    QByteArray out;
    qsizetype from = 0;
    for (const HdRawInsert &insert : inserts) {
        const qsizetype at = insert.at < 0 ? 0 : blockStart + insert.at;
        out += held.mid(from, at - from);
        out += insert.bytes;
        from = at;
    }
    inserts.clear();
    const qsizetype cut = std::max(from, held.lastIndexOf(rawTerminator()) + 1);
    out += held.mid(from, cut - from);
    if (!out.isEmpty())
        m_capture.Add(out);
    held.remove(0, cut);
}

void TcpReceiverThread::dataArrived(const QByteArray &data, HdPendingLine *pending, bool final)
{
    if (!pending)
        return;
    int lines = 0;
    QByteArray &held = pending->rawHeld;
    try {
        if (!data.isEmpty()) {
            const bool judging = pending->judging();
            held += data;
            // Whole lines reach the capture before the extractor journals them; while kept
            // fragments are judged, the capture follows the judgement.
            if (!judging)
                writeWholeLines(held, data.size(), pending->rawInserts);
            if (m_extractor)
                lines = m_extractor->AddBytes(data, pending);
            if (judging)
                writeWholeLines(held, data.size(), pending->rawInserts);
        }
        // A piece of an over-long line goes out as a line of its own; bytes without text that a
        // connection left go as they came.
        if (held.size() >= kSocketReadChunk) {
            m_capture.Add(held + rawTerminator());
            held.clear();
        } else if (final && pending->text.isEmpty() && !held.isEmpty()) {
            const bool text = std::any_of(held.cbegin(), held.cend(), [](char c) { return c >= 0x20 && c <= 0x7E; });
            m_capture.Add(text ? held + rawTerminator() : held);
            held.clear();
        }
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    // The next record is asked for once a block completed one (and no request waits yet).
    if (lines > 0 && !m_cmdOpt.cmdRequestHD.isEmpty())
        QueueRequestCommand(m_cmdOpt.cmdRequestHD);
}

void TcpReceiverThread::fragmentOut(const QString &peer, const HdFragment &fragment, FragmentOut why)
{
    PostCommInfo(FragmentOutText(peer, QString::fromLatin1(fragment.text), why), 0x00FFFF);
    try {
        m_capture.Add(fragment.raw + rawTerminator());
        if (m_extractor)
            m_extractor->AddFragmentLine(fragment);
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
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
