#pragma once
// Raw capture saver: every block a receiver reads is appended, byte for byte, to "PbxData.dat" in the
// program folder, on the receiver's thread before the bytes go on; the file is cut to its last
// LeftSize MB once it reaches MaxSize MB, on the saver's thread (blocks arriving meanwhile wait in
// memory and follow in order). A block that cannot be written (a full disk) is cut back out of
// the file and kept; it and the blocks after it wait in memory and are retried every kRetryMs.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"

#include <QByteArray>
#include <atomic>
#include <deque>
#include <mutex>

namespace wdorn {

// The last n bytes of path (the whole file when shorter) replace it: written to path's ".tmp"
// sibling (emptied first), then renamed over path in one step. False when nothing was replaced.
bool TrimFileToTail(const QString &path, quint64 n);

class TRawDataSaveThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TRawDataSaveThread", "TRawDataSaveThread"};

    TRawDataSaveThread();                          // settings from the store, file in the program folder
    TRawDataSaveThread(const QString &filePath, quint32 maxSizeMb, quint32 leftSizeMb);  // tests
    ~TRawDataSaveThread() override;

    // Queued bytes from this bound on make IsFull() true: the receivers stop reading until the
    // saver has written the backlog (AddRawData itself never drops a block).
    static constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
    static constexpr int kRetryMs = 1000;

    // Any thread: lights the format editor's data lamp and appends the block (queues a copy while
    // the file is being cut). The first block that reaches the bound says so in the message window
    // (once until it drained).
    void AddRawData(const char *bytes, qsizetype count);
    void AddRawData(const QByteArray &bytes) { AddRawData(bytes.constData(), bytes.size()); }
    // Appends one block and cuts the file when it reached the limit; false when the block could
    // not be written (nothing of it stays in the file).
    bool SaveBlock(const QByteArray &block);

    QString FilePath() const { return m_filePath; }
    // How many receivers hold the saver (RawCaptureHold); it must outlive them all.
    int HolderCount() const { return m_holders.load(); }
    int QueuedCount() const;
    qint64 QueuedBytes() const;
    bool IsFull() const;

protected:
    void Execute() override;

private:
    friend class RawCaptureHold;
    std::atomic<int> m_holders{0};

    // With m_queueLock: appends the block whole, or cuts back what a failed write left and
    // reports the failure (once until a write succeeds again, which is reported too).
    bool appendLocked(const QByteArray &block);
    void queueLocked(const QByteArray &block, bool &reportFull);

    mutable std::mutex m_queueLock;
    std::deque<QByteArray> m_blocks;
    qint64 m_queuedBytes = 0;
    bool m_fullReported = false;
    TRawDataSaveOpt m_opt;
    QString m_filePath;
    bool m_failing = false;  // the last append failed: blocks wait in the queue for the retry
    bool m_cutDue = false;   // the file reached MaxSize: the saver's thread cuts it
    bool m_cutting = false;
};

// A receiver's hold on the raw-capture saver the pipeline handed it (null: no capture). While a
// hold exists the saver counts it, and the pipeline stops the receiver before the saver.
class RawCaptureHold {
public:
    explicit RawCaptureHold(TRawDataSaveThread *saver = nullptr);
    ~RawCaptureHold();
    RawCaptureHold(const RawCaptureHold &) = delete;
    RawCaptureHold &operator=(const RawCaptureHold &) = delete;

    TRawDataSaveThread *get() const { return m_saver; }
    // Appends the block to the capture, when there is one.
    void Add(const char *bytes, qsizetype count) const;
    void Add(const QByteArray &bytes) const { Add(bytes.constData(), bytes.size()); }

private:
    TRawDataSaveThread *m_saver;
};

// Room for more received bytes: the extractor's line queue and the raw capture saver's queue (either
// may be null) are both below their bounds. Receivers read only while this holds; the rest waits in
// the link.
bool ReceptionHasRoom(const THdExtractThread *extractor, const TRawDataSaveThread *saver);

inline const QString kRawDataFileName = QStringLiteral("PbxData.dat");

} // namespace wdorn
