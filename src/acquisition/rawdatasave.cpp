/*
 * Keeps a byte-for-byte capture of received data in one file of bounded size. AddRawData normally
 * appends on the caller's thread; while a cut is due or running, or writing fails, it queues a
 * copy that Execute later writes in order. m_queueLock guards the queue, the state flags and the
 * appends, but is released during the cut, when m_cutting keeps receivers off the file. Receivers
 * hold the saver through RawCaptureHold and ask ReceptionHasRoom before reading more, which bounds
 * the backlog without dropping blocks.
 */
#include "acquisition/rawdatasave.h"

#include "acquisition/commnotify.h"
#include "acquisition/filewrite.h"
#include "acquisition/hdextract.h"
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

bool TrimFileToTail(const QString &path, quint64 n)
{
    QFile src(path);
    if (!src.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo fi(path);
    // The temporary file sits in the same folder, so the rename stays within one file system:
    // "PbxData.dat" is built as "PbxData.tmp".
    const QString tmp = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".tmp");
    QFile dst(tmp);
    // A temporary file left by an earlier failure is emptied: the cut never duplicates content.
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint64 size = quint64(src.size());
    // A file shorter than n is copied whole. With size 10 and n 4 the copy starts at byte 6.
    const quint64 keep = std::min(n, size);
    if (!src.seek(qint64(size - keep)))
        return false;
    quint64 left = keep;
    QByteArray buf;
    while (left > 0) {
        buf = src.read(qint64(std::min<quint64>(left, 65536)));
        // An empty read before left reaches 0 means a read error or a shrunken source; the
        // incomplete copy must not replace the file.
        if (buf.isEmpty() || dst.write(buf) != buf.size()) {
            dst.remove();
            return false;
        }
        left -= quint64(buf.size());
    }
    // QFile buffers writes, so a full disk may show only here; the check has to come before the
    // rename.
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
    // Execute uses this class's queue and lock, so the thread must end before they are destroyed.
    if (isRunning()) {
        Stop();
        wait();
    }
    if (const int holders = m_holders.load())
        qWarning("raw capture saver destroyed while %d receivers hold it", holders);
}

void TRawDataSaveThread::AddRawData(const char *bytes, qsizetype count)
{
    // Called before the size check, so an empty block is signalled too.
    NotifyRawDataArrived();
    if (count <= 0)
        return;
    bool reportFull = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Appended at once, before the receiver hands the bytes on: after a kill the capture holds
        // every line that was journalled. Only while a cut is due or running, or the file cannot
        // be written, do blocks wait in memory.
        if (!m_cutDue && !m_cutting && !m_failing && m_blocks.empty()) {
            // fromRawData wraps the caller's bytes without copying, which is enough because the
            // append finishes before the return. A block that has to wait is copied below, as the
            // caller's buffer may not last.
            if (appendLocked(QByteArray::fromRawData(bytes, count))) {
                // This append brought the file to its limit; the saver's thread is woken to cut
                // it, so the receiver does not wait for that.
                if (m_cutDue)
                    Wake();
                return;
            }
        }
        queueLocked(QByteArray(bytes, count), reportFull);
    }
    Wake();
    // Posted after the lock is released, so the queue is not held up by the message.
    if (reportFull)
        PostCommInfo(QStringLiteral("原始数据文件 %1 的写入跟不上接收（积压已达 %2 MB）：暂停从连接读取数据，积压写出后继续，数据不会丢失。")
                         .arg(m_filePath)
                         .arg(kMaxQueuedBytes >> 20),
                     0x00FFFF);
}

// Takes the block even beyond the bound; holding back is up to the receivers. reportFull becomes
// true just for the block that reaches the bound, and Execute rearms it when the queue is empty.
void TRawDataSaveThread::queueLocked(const QByteArray &block, bool &reportFull)
{
    m_blocks.push_back(block);
    m_queuedBytes += block.size();
    if (m_queuedBytes >= kMaxQueuedBytes && !m_fullReported)
        reportFull = m_fullReported = true;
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
    // Turns false as soon as the backlog falls below the bound, while the full message waits for
    // an empty queue before it can appear again.
    return m_queuedBytes >= kMaxQueuedBytes;
}

bool TRawDataSaveThread::appendLocked(const QByteArray &block)
{
    // The file is opened by name for each block, so the first append after a cut reaches the
    // renamed file and not the replaced one.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok && !WriteAllBytes(fd, block.constData(), block.size())) {
        // The file ends where it ended before: the block is written again whole, never torn.
        const int err = errno;
        if (::ftruncate(fd, st.st_size) != 0)
            qWarning("raw capture: cut back failed: %s", std::strerror(errno));
        errno = err;
        ok = false;
    }
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        if (!m_failing)
            PostCommInfo(QStringLiteral("写入原始数据文件 %1 时出错: %2。收到的数据保留在内存中，每 %3 秒重试一次。")
                             .arg(m_filePath, QString::fromLocal8Bit(std::strerror(err)))
                             .arg(kRetryMs / 1000),
                         0x00FFFF);
        // From here AddRawData queues instead of writing, until an append by the saver's thread
        // succeeds and clears the flag.
        m_failing = true;
        return false;
    }
    if (m_failing) {
        m_failing = false;
        PostCommInfo(QStringLiteral("原始数据文件 %1 已恢复写入。").arg(m_filePath), 0xFFFFFF);
    }
    // Compares in KiB and in 64 bits, so a large MaxSize does not overflow: with MaxSize 1 the cut
    // is due from 1024 KiB, that is 1048576 bytes.
    if (((quint64(st.st_size) + quint64(block.size())) >> 10) >= quint64(m_opt.MaxSize) * 1024)
        m_cutDue = true;
    return true;
}

bool TRawDataSaveThread::SaveBlock(const QByteArray &block)
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (!block.isEmpty() && !appendLocked(block))
            return false;
        if (!m_cutDue)
            return true;
        // Both flags change under one lock, so a receiver sees the cut as due or as running and
        // queues either way. A block appended to the old file during the copy would be lost at the
        // rename.
        m_cutDue = false;
        m_cutting = true;
    }
    // Runs without the lock, so receivers can go on queuing during a long copy. If the cut fails
    // the file stays as it was, and the next append that finds it at the limit makes the cut due
    // again.
    TrimFileToTail(m_filePath, quint64(m_opt.LeftSize) * 1048576ull);
    std::lock_guard<std::mutex> g(m_queueLock);
    m_cutting = false;
    return true;
}

void TRawDataSaveThread::Execute()
{
    SetReturnValue(0);
    while (!Terminated() || QueuedCount() > 0) {
        bool have = false;
        bool failed = false;
        bool cut = false;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            // Taken and written under one lock: a block a receiver appends once the queue is empty
            // cannot reach the file before it. A block that fails stays first in the queue.
            if (!m_blocks.empty()) {
                if (appendLocked(m_blocks.front())) {
                    // The size has to be read before pop_front removes the block.
                    m_queuedBytes -= m_blocks.front().size();
                    m_blocks.pop_front();
                    if (m_queuedBytes == 0)
                        m_fullReported = false;
                    have = true;
                } else {
                    failed = true;
                }
            }
            cut = m_cutDue;
        }
        if (cut) {
            // The cut comes before the next queued block and before the wait after a failure, so a
            // retry may find a smaller file.
            SaveBlock(QByteArray());  // cuts the file
        } else if (failed) {
            // At a stop a failing file would keep the loop going for as long as blocks wait, so
            // the rest is given up and its size reported.
            if (Terminated()) {
                PostCommInfo(QStringLiteral("接收停止：原始数据文件 %1 仍无法写入，内存中 %2 字节未能写入该文件"
                                            "（话单本身已保存在话单接收日志和数据库中）。")
                                 .arg(m_filePath)
                                 .arg(QueuedBytes()),
                             0x00FFFF);
                break;
            }
            PumpWait(kRetryMs);
        } else if (!have) {
            WaitForWork();   // nothing to write: a new block wakes the wait
        }
    }
    SetReturnValue(1);
}

// The count goes up here and down in the destructor; copying is disabled, so each hold is counted
// once. A null saver makes the hold do nothing.
RawCaptureHold::RawCaptureHold(TRawDataSaveThread *saver) : m_saver(saver)
{
    if (m_saver)
        m_saver->m_holders.fetch_add(1);
}

RawCaptureHold::~RawCaptureHold()
{
    if (m_saver)
        m_saver->m_holders.fetch_sub(1);
}

void RawCaptureHold::Add(const char *bytes, qsizetype count) const
{
    if (m_saver)
        m_saver->AddRawData(bytes, count);
}

bool ReceptionHasRoom(const THdExtractThread *extractor, const TRawDataSaveThread *saver)
{
    // A null extractor or saver sets no limit. One full queue is enough to stop reading.
    if (extractor && extractor->IsFull())
        return false;
    return !(saver && saver->IsFull());
}

} // namespace wdorn
