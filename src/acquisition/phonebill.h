#pragma once
// Daily record files: each rated call as a 320-byte TvlPhoneBill appended to "<yyyymmdd>.dat" of its
// start date, written by TvlHdSaveThread.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <array>
#include <deque>
#include <mutex>

namespace wdorn {

class THuaDan;
struct RatedCall;

// The fixed record. Texts: ANSI (GB18030) or UTF-16LE, zero-filled, not terminated when full.
struct TvlPhoneBill {
    static constexpr int Size = 320;
    static constexpr int offPhoneNum = 0, lenPhoneNum = 16;
    static constexpr int offUserName = 16, lenUserName = 30;  // UTF-16 units
    static constexpr int offDept = 76, lenDept = 30;
    static constexpr int offTrk = 136, lenTrk = 12;
    static constexpr int offBAccount = 148;
    static constexpr int offAccount = 152, lenAccount = 16;
    static constexpr int offCallNum = 168, lenCallNum = 30;
    static constexpr int offCallPlace = 198, lenCallPlace = 30;
    static constexpr int offStartDateTime = 258, lenStartDateTime = 20;
    static constexpr int offDuration = 278, lenDuration = 18;
    static constexpr int offCoefficient = 296;
    static constexpr int offCallMoney = 304;
    static constexpr int offCallKind = 312;
    static constexpr int offReserved = 316;

    std::array<char, Size> bytes{};  // zero-filled

    QString StartDateTimeText() const;  // the startDateTime field
    QByteArray ToByteArray() const { return QByteArray(bytes.data(), Size); }
};
static_assert(sizeof(TvlPhoneBill) == TvlPhoneBill::Size);

// Fills record from the rated call (all fields; the record is zero-filled first).
void FillPhoneBill(TvlPhoneBill &record, const RatedCall &call);
void FillPhoneBill(TvlPhoneBill &record, const THuaDan &rated);

// Where the daily writer stands, kept beside the received-call journal ("<journal>.daily") so that
// after a kill the records stored but not written are written from the journal, once: doneSeq is
// the last journal number written (or passed over); curSeq the one being written now (0: none),
// into path, whose size was offset before it.
struct DailyWriteMark {
    qint64 doneSeq = 0;
    qint64 curSeq = 0;
    qint64 offset = 0;
    QString path;
    bool valid = false;  // read from the file
};
QString DailyWriteMarkPath(const QString &journalPath);
DailyWriteMark ReadDailyWriteMark(const QString &journalPath);
// The first journal number whose record may be missing from the daily files (0: none known).
qint64 DailyReplayFrom(const DailyWriteMark &mark);

class TvlHdSaveThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TvlHdSaveThread", "TxtSaveThread"};

    TvlHdSaveThread();                       // settings from the store
    explicit TvlHdSaveThread(const TvlHdSaveOpt &opt);  // tests
    ~TvlHdSaveThread() override;

    // Processor thread: with saving on, queues the rated call as a record, with its journal number
    // (0: not journalled).
    void AddPhoneBillToList(const THuaDan &rated);
    void AddPhoneBillToList(const RatedCall &call, qint64 seq = 0);
    bool SavingOn() const { return m_opt.m_BSaveHd; }
    // Appends one record to the file of its start date, cut back to the 320-byte grid first when a
    // torn record ends it. Raises when the start text does not convert or the file cannot be written
    // (nothing of the record stays in the file then).
    void SavePhoneBill(const TvlPhoneBill &record, qint64 seq = 0);

    QString CurrentPath() const;
    int QueuedCount() const;  // records not written yet (one that failed included)
    static constexpr int kRetryMs = 1000;

protected:
    void Execute() override;

private:
    struct Queued {
        TvlPhoneBill record;
        qint64 seq = 0;
    };
    void writeMark(qint64 curSeq, const QString &path, qint64 offset);
    void finishPendingWrite();

    mutable std::mutex m_queueLock;
    std::deque<Queued> m_records;
    TvlHdSaveOpt m_opt;
    QString m_currentPath;
    bool m_noFolderReported = false;
    bool m_failReported = false;
    QString m_markPath;
    qint64 m_doneSeq = 0;
    std::atomic<qint64> m_passedSeq{0};  // journal numbers handed over while saving is off
};

extern TvlHdSaveThread *HdSaveThread;

} // namespace wdorn
