#pragma once
// Receiver of reception mode 4: reads the record files an exchange writes into a folder. It wakes on
// folder changes (inotify) and, because changes made by another host on a network share are not
// reported, also every ReadInterval seconds; every wake runs one pass (scan, merge, read). Records
// go straight to the processor's queue and, as fixed-width lines, to the forwarder.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"

#include <atomic>
#include <functional>
#include <memory>

namespace wdorn {

class IvlPbxHdFileRead;
class THdProcessThread;
class TvlFetchedHd;

class TPbxHdFileThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TPbxHdFileThread", "TPbxHdFileThread"};
    using RecordSink = std::function<void(const TvlFetchedHd &record)>;

    // Records go to processor's queue (not owned). The creator starts the thread.
    explicit TPbxHdFileThread(THdProcessThread *processor);
    // Tests: records go to sink (called on this thread).
    explicit TPbxHdFileThread(RecordSink sink);
    ~TPbxHdFileThread() override;

    // The callback handed to the reader: user data is the thread.
    static void OnPbxHdRecord(void *userData, const TvlFetchedHd &record);

    // Tests: the reader's pause after each record (default 10 ms), before start().
    void SetRecordPauseMs(int ms) { m_recordPauseMs = ms; }
    int PassCount() const { return m_passes.load(); }
    const TPbxHdFileOpt &Options() const { return m_Opt; }

protected:
    void Execute() override;

private:
    void runPass();
    QString statusBlock(const QString &styleDesc, const QString &kindName, const QString &state) const;

    RecordSink m_sink;
    TPbxHdFileOpt m_Opt;
    std::unique_ptr<IvlPbxHdFileRead> m_reader;
    int m_recordPauseMs = 10;
    std::atomic<int> m_passes{0};
};

extern TPbxHdFileThread *PbxHdFileThread;

// Registers the mode-4 starter with the worker registry (records to the running processor).
void RegisterPbxHdFileThreadStarter();

} // namespace wdorn
