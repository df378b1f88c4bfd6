#include "acquisition/hdextract.h"

#include "acquisition/commnotify.h"
#include "billing/vljfclasses.h"
#include "acquisition/hdprocess.h"
#include "billing/vlfetchedhd.h"
#include "formats/hdlineparse.h"
#include "formats/vlhdgsclasses.h"

#include <algorithm>

namespace wdorn {

THdExtractThread *HdExtractThread = nullptr;

void AssembleHdLines(const char *bytes, qsizetype count, int terminator, HdPendingLine &pending,
                     QStringList &lines)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    QByteArray &cur = pending.text;
    for (qsizetype i = 0; i < count; ++i) {
        const unsigned char b = p[i];
        if (b >= 0x20 && b <= 0x7E) {
            cur.append(char(b));
        } else if (int(b) == terminator) {
            if (!cur.isEmpty())
                lines.append(QString::fromLatin1(cur));
            cur.clear();
        }
    }
    if (cur.size() > kMaxPendingLine)
        cur.clear();
}

THdExtractThread::THdExtractThread() : TJfThread(Class)
{
    if (!IsRegistered())
        return;  // refused: ends at once
    try {
        m_format = LoadCurrentHdgs();
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("读取话单格式时出错: ") + ExceptionMessage(e), 0x00FFFF);
    }
    init();
}

THdExtractThread::THdExtractThread(std::unique_ptr<ThdgsBase> format)
    : TJfThread(Class), m_format(std::move(format))
{
    init();
}

void THdExtractThread::init()
{
    if (m_format) {
        m_terminator = m_format->HuanHang;
        const QString name = m_format->MachineName;
        NotifyHdgsStatus(&name);
    } else if (IsRegistered()) {
        m_terminator = 10;
        PostCommInfo(QStringLiteral("没有可用的话单格式: 收到的数据行不会被解析。"), 0x00FFFF);
    }
}

THdExtractThread::~THdExtractThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    if (HdExtractThread == this)
        HdExtractThread = nullptr;
}

void THdExtractThread::AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending)
{
    QStringList lines;
    if (pending) {
        AssembleHdLines(bytes, count, m_terminator, *pending, lines);
    } else {
        std::lock_guard<std::mutex> g(m_pendingLock);
        AssembleHdLines(bytes, count, m_terminator, m_pending, lines);
    }
    if (lines.isEmpty())
        return;
    std::lock_guard<std::mutex> g(m_queueLock);
    for (QString &l : lines)
        m_lines.push_back(std::move(l));
}

int THdExtractThread::ParseLine(const QString &line, TvlFetchedHd &record) const
{
    if (!m_format)
        return -1;
    return ParseHdLine(m_format.get(), line, record);
}

int THdExtractThread::QueuedLineCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_lines.size());
}

QStringList THdExtractThread::QueuedLines() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return QStringList(m_lines.begin(), m_lines.end());
}

QString THdExtractThread::OwnPendingLine() const
{
    std::lock_guard<std::mutex> g(const_cast<std::mutex &>(m_pendingLock));
    return QString::fromLatin1(m_pending.text);
}

int THdExtractThread::WaitMs() const
{
    return std::max<int>(int(10 * m_Period), 20);
}

bool THdExtractThread::takeLine(QString &line)
{
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_lines.empty())
        return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

void THdExtractThread::Execute()
{
    const int wait = WaitMs();
    TvlFetchedHd record;
    while (!Terminated() || QueuedLineCount() > 0) {
        QString line;
        if (takeLine(line)) {
            ForwardLine(line);
            NotifyRawDataLine(line);
            if (ParseLine(line, record) == 0) {
                // The process thread outlives the extractor (stopped after it).
                if (THdProcessThread *p = HdProcessThread)
                    p->AddFetchedHd(record);
            }
        }
        PumpWait(wait);
    }
    SetReturnValue(1);
}

} // namespace wdorn
