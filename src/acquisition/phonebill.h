#pragma once
// Daily record files: each rated call as a 320-byte TvlPhoneBill appended to "<yyyymmdd>.dat" of its
// start date, written by TvlHdSaveThread.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"

#include <QByteArray>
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

class TvlHdSaveThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TvlHdSaveThread", "TxtSaveThread"};

    TvlHdSaveThread();                       // settings from the store
    explicit TvlHdSaveThread(const TvlHdSaveOpt &opt);  // tests
    ~TvlHdSaveThread() override;

    // Processor thread: with saving on, queues the rated call as a record.
    void AddPhoneBillToList(const THuaDan &rated);
    void AddPhoneBillToList(const RatedCall &call);
    // Appends one record to the file of its start date. Raises when the start text does not convert
    // or the file cannot be written.
    void SavePhoneBill(const TvlPhoneBill &record);

    QString CurrentPath() const;
    int QueuedCount() const;

protected:
    void Execute() override;

private:
    mutable std::mutex m_queueLock;
    std::deque<TvlPhoneBill> m_records;
    TvlHdSaveOpt m_opt;
    QString m_currentPath;
    bool m_noFolderReported = false;
};

extern TvlHdSaveThread *HdSaveThread;

} // namespace wdorn
