#include "acquisition/rawdatasave.h"

#include "acquisition/commnotify.h"
#include "acquisition/filewrite.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    NotifyRawDataArrived();
    if (count <= 0)
        return;
    bool reportFull = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Appended at once, before the receiver hands the bytes on: after a kill the capture holds
        // every line that was journalled. Only while a cut is due or running do blocks wait in memory.
        if (!m_cutDue && !m_cutting && m_blocks.empty()) {
            appendLocked(QByteArray::fromRawData(bytes, count));
            return;
        }
        m_blocks.push_back(QByteArray(bytes, count));
        m_queuedBytes += count;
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

void TRawDataSaveThread::appendLocked(const QByteArray &block)
{
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (!m_openFailureReported) {
            m_openFailureReported = true;
            PostCommInfo(QStringLiteral("无法打开原始数据文件 %1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno))),
                         0x00FFFF);
        }
        return;
    }
    if (!WriteAllBytes(fd, block.constData(), block.size()) && !m_writeFailureReported) {
        m_writeFailureReported = true;
        PostCommInfo(QStringLiteral("写入原始数据文件 %1 时出错: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno))),
                     0x00FFFF);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (quint64(st.st_size) >> 10) >= quint64(m_opt.MaxSize) * 1024)
        m_cutDue = true;
    ::close(fd);
}

void TRawDataSaveThread::SaveBlock(const QByteArray &block)
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (!block.isEmpty())
            appendLocked(block);
        if (!m_cutDue)
            return;
        m_cutDue = false;
        m_cutting = true;
    }
    TrimFileToTail(m_filePath, quint64(m_opt.LeftSize) * 1048576ull);
    std::lock_guard<std::mutex> g(m_queueLock);
    m_cutting = false;
}

void TRawDataSaveThread::Execute()
{
    SetReturnValue(0);
    const int idle = int(10 * m_Period);
    while (!Terminated() || QueuedCount() > 0) {
        bool have = false;
        bool cut = false;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            // Taken and written under one lock: a block a receiver appends once the queue is empty
            // cannot reach the file before it.
            if (!m_blocks.empty()) {
                const QByteArray block = std::move(m_blocks.front());
                m_blocks.pop_front();
                m_queuedBytes -= block.size();
                if (m_queuedBytes == 0)
                    m_fullReported = false;
                appendLocked(block);
                have = true;
            }
            cut = m_cutDue;
        }
        if (cut)
            SaveBlock(QByteArray());  // cuts the file
        else if (!have)
            PumpWait(idle);
    }
    SetReturnValue(1);
}

} // namespace wdorn
