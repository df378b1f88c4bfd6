#include "acquisition/rawdatasave.h"

#include "acquisition/commnotify.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace wdorn {

TRawDataSaveThread *RawDataSaveThread = nullptr;

bool TrimFileToTail(const QString &path, quint64 n)
{
    QFile src(path);
    if (!src.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo fi(path);
    const QString tmp = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".tmp");
    QFile dst(tmp);
    // A temporary file left by an earlier failure is emptied: the cut never duplicates content.
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint64 size = quint64(src.size());
    const quint64 keep = std::min(n, size);
    if (!src.seek(qint64(size - keep)))
        return false;
    quint64 left = keep;
    QByteArray buf;
    while (left > 0) {
        buf = src.read(qint64(std::min<quint64>(left, 65536)));
        if (buf.isEmpty() || dst.write(buf) != buf.size()) {
            dst.remove();
            return false;
        }
        left -= quint64(buf.size());
    }
    if (!dst.flush()) {
        dst.remove();
        return false;
    }
    dst.close();
    src.close();
    // One rename over the capture file: a crash leaves either the old or the cut file, whole.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    return true;
}

TRawDataSaveThread::TRawDataSaveThread()
    : TJfThread(Class), m_filePath(folders::programPath(kRawDataFileName))
{
}

TRawDataSaveThread::TRawDataSaveThread(const QString &filePath, quint32 maxSizeMb, quint32 leftSizeMb)
    : TJfThread(Class), m_filePath(filePath)
{
    m_opt.MaxSize = maxSizeMb;
    m_opt.LeftSize = leftSizeMb;
}

TRawDataSaveThread::~TRawDataSaveThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    if (RawDataSaveThread == this)
        RawDataSaveThread = nullptr;
}

void TRawDataSaveThread::AddRawData(const char *bytes, qsizetype count)
{
    QByteArray copy(bytes, count);
    NotifyRawDataArrived();
    bool reportFull = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queuedBytes += copy.size();
        m_blocks.push_back(std::move(copy));
        if (m_queuedBytes >= kMaxQueuedBytes && !m_fullReported)
            reportFull = m_fullReported = true;
    }
    if (reportFull)
        PostCommInfo(QStringLiteral("原始数据文件 %1 的写入跟不上接收（积压已达 %2 MB）：暂停从连接读取数据，积压写出后继续，数据不会丢失。")
                         .arg(m_filePath)
                         .arg(kMaxQueuedBytes >> 20),
                     0x00FFFF);
}

int TRawDataSaveThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_blocks.size());
}

qint64 TRawDataSaveThread::QueuedBytes() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queuedBytes;
}

bool TRawDataSaveThread::IsFull() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queuedBytes >= kMaxQueuedBytes;
}

void TRawDataSaveThread::SaveBlock(const QByteArray &block)
{
    QFile f(m_filePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!m_openFailureReported) {
            m_openFailureReported = true;
            PostCommInfo(QStringLiteral("无法打开原始数据文件 %1: %2").arg(m_filePath, f.errorString()), 0x00FFFF);
        }
        return;
    }
    if (block.isEmpty())
        return;
    f.write(block);
    const quint64 size = quint64(f.pos());
    f.close();
    if ((size >> 10) >= quint64(m_opt.MaxSize) * 1024)
        TrimFileToTail(m_filePath, quint64(m_opt.LeftSize) * 1048576ull);
}

void TRawDataSaveThread::Execute()
{
    SetReturnValue(0);
    const int idle = int(10 * m_Period);
    while (!Terminated() || QueuedCount() > 0) {
        QByteArray block;
        bool have = false;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            if (!m_blocks.empty()) {
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
                m_queuedBytes -= block.size();
                if (m_queuedBytes == 0)
                    m_fullReported = false;
                have = true;
            }
        }
        if (have)
            SaveBlock(block);
        else
            PumpWait(idle);
    }
    SetReturnValue(1);
}

} // namespace wdorn
