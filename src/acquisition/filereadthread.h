#pragma once
// Test feed of the record-format editor: feeds a file to the running extractor in pieces of 64 KiB,
// one piece per 5 periods, counting the line terminators passed on. It frees itself.
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"

#include <atomic>

namespace wdorn {

inline constexpr qint64 kFeedPieceSize = 65536;

class TFileReadThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TFileReadThread", "TFileReadThread"};

    explicit TFileReadThread(const QString &filePath);
    ~TFileReadThread() override;

    // Feeds the file; the returned text is the failure to report ("" when none). Sets the line count.
    QString FeedFile(const QString &filePath);
    quint64 LineCount() const { return m_lineCount.load(); }
    int PieceCount() const { return m_pieces.load(); }

protected:
    void Execute() override;

private:
    QString m_filePath;
    HdPendingLine m_pending;  // the feed's own: a receiver feeding meanwhile keeps its lines whole
    std::atomic<quint64> m_lineCount{0};
    std::atomic<int> m_pieces{0};
};

extern TFileReadThread *FileReadThread;

// Starts a feed of the file (main thread); false when one already runs.
bool StartFileReadThread(const QString &filePath);

} // namespace wdorn
