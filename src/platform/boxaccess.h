#pragma once
// Access to the direct-dial billing boxes: chassis of cards with eight lines each. Every operation
// answers 0 on success and -1 on error. The box link is not open to us, so the only implementation
// is the simulated box below; it serves the tests and the no-hardware mode.
//
// Buffers are arrays of 32-bit words; a byte value sits in the low byte of its word; BCD values
// carry two decimal digits.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>

namespace wdorn {

using BoxWord = std::int32_t;

// One stored call: 0 line index on the card (0..7, 32 = none); 3..18 dialled digits (10 = digit 0,
// 11 = "*", 12 = "#", 0xA5 filler); 19 year (BCD, two digits); 20..24 month, day, hour, minute, second (BCD);
// 25..27 duration seconds, low, middle and high byte.
struct TvlBoxRecord {
    std::array<BoxWord, 32> w{};
};
// 0 year, 1..4 month, day, hour, minute (BCD).
struct TvlBoxClock {
    std::array<BoxWord, 10> w{};
};
struct TvlLineEntry {
    BoxWord lineWord = 0;
    BoxWord second = 31;
    bool operator==(const TvlLineEntry &) const = default;
};
using LineTable = std::array<TvlLineEntry, 8>;  // entry n - 1 belongs to line n
struct TvlDialParam {
    std::array<BoxWord, 3> w{200, 50, 5};
};
using LineStates = std::array<BoxWord, 8>;                            // bit 0: busy
using DigitBlocks = std::array<std::array<BoxWord, 32>, 8>;           // per line
using DurationBlocks = std::array<std::array<BoxWord, 8>, 8>;         // per line
using CallStartBlocks = std::array<std::array<BoxWord, 32>, 8>;       // per line, words 19..24

inline constexpr BoxWord kBoxDigitFiller = 0xA5;
inline constexpr BoxWord kBoxDigitStar = 11;
inline constexpr BoxWord kBoxDigitHash = 12;
inline constexpr BoxWord kBoxNoLine = 32;

class TvlBoxAccess {
public:
    virtual ~TvlBoxAccess() = default;
    virtual int OpenBox(int jxhao) = 0;
    virtual int CloseBox() = 0;
    virtual int ReadLineTable(LineTable &table) = 0;
    virtual int WriteLineTable(const LineTable &table) = 0;
    virtual int WriteDialParams(const TvlDialParam &params) = 0;
    virtual int ReadClock(TvlBoxClock &clock) = 0;
    virtual int SelectCard(int cardIndex) = 0;  // kahao - 1
    virtual int NextRecord(TvlBoxRecord &record) = 0;
    virtual int ReadLineStates(LineStates &states) = 0;
    virtual int ReadDigits(DigitBlocks &digits) = 0;
    virtual int ReadDurations(DurationBlocks &durations) = 0;
    virtual int ReadCallStarts(CallStartBlocks &starts) = 0;
    // The source tag of the record NextRecord delivered last (0: none). A reader that keeps the
    // tags of the calls it stored, in the same transaction as each call, asks a box that reads a
    // replayable source for nothing twice.
    virtual qint64 DeliveredOrigin() const { return 0; }
    // The reader has stored, or set aside as rejected, the record NextRecord delivered last.
    virtual void RecordSettled() {}
};

// The process-wide box-access object (null until set at start-up). Not owned.
TvlBoxAccess *BoxAccess();
void SetBoxAccess(TvlBoxAccess *access);

// BCD helpers: 0x16 <-> 16.
int FromBcd(BoxWord value);
BoxWord ToBcd(int value);

// The simulated box. Turns are serialised and taken in the order asked for: an OpenBox from another
// thread while a turn is open waits until that turn's CloseBox, and a thread that closes its turn
// and opens again goes behind those already waiting (the wait is journalled). Every operation is
// atomic.
class TvlSimBox : public TvlBoxAccess {
public:
    enum Op {
        opOpenBox, opCloseBox, opReadLineTable, opWriteLineTable, opWriteDialParams, opReadClock,
        opSelectCard, opNextRecord, opReadLineStates, opReadDigits, opReadDurations, opReadCallStarts,
        opCount
    };
    struct Call {
        Op op;
        int arg;       // chassis for OpenBox, card index for SelectCard, else -1
        int result;
        Qt::HANDLE thread;
        bool waited;   // OpenBox had to wait for another thread's turn
    };
    struct Card {
        LineTable lineTable{};
        TvlDialParam dialParams{};
        bool dialParamsWritten = false;
        TvlBoxClock clock{};
        std::deque<TvlBoxRecord> records;
        std::deque<qint64> origins;  // per record: its source tag (0 = none)
        LineStates states{};
        DigitBlocks digits{};
        DurationBlocks durations{};
        CallStartBlocks starts{};
    };

    TvlSimBox() = default;

    // Topology (any thread).
    void AddChassis(int jxhao, int cardCount);
    void SetOnline(int jxhao, bool online);
    // origin tags a record with its source (non-zero): DeliveredOrigin answers it once NextRecord
    // delivered the record.
    void AddRecord(int jxhao, int kahao, const TvlBoxRecord &record, qint64 origin = 0);
    // The source tags of the records the box holds now: those waiting on its cards and the one
    // delivered last while it is not settled. A record handed over and settled is no longer held.
    std::unordered_set<qint64> HeldOrigins() const;
    bool HasCard(int jxhao, int kahao) const;
    int PendingRecords(int jxhao, int kahao) const;
    Card CardState(int jxhao, int kahao) const;  // a copy
    void SetClock(int jxhao, int kahao, const TvlBoxClock &clock);
    // Live data of a line for the monitor: busy with digits so far, running seconds and start.
    void SetBusy(int jxhao, int kahao, int line, const QString &digits, qint64 seconds, int jfStyle,
                 const QDateTime &start);
    void SetIdle(int jxhao, int kahao, int line);
    // The next count calls of op fail with -1.
    void FailNext(Op op, int count = 1);
    // Each call of op sleeps ms first.
    void SetDelay(Op op, int ms);

    QList<Call> Journal() const;
    void ClearJournal();

    // Builders. Digits are 0-9, "*" and "#"; other characters are not dialable (see ValidBoxDigits).
    static TvlBoxRecord MakeRecord(int lineIndex, const QString &digits, const QDateTime &start, qint64 seconds);
    static TvlBoxClock MakeClock(const QDateTime &time);

    int OpenBox(int jxhao) override;
    int CloseBox() override;
    int ReadLineTable(LineTable &table) override;
    int WriteLineTable(const LineTable &table) override;
    int WriteDialParams(const TvlDialParam &params) override;
    int ReadClock(TvlBoxClock &clock) override;
    int SelectCard(int cardIndex) override;
    int NextRecord(TvlBoxRecord &record) override;
    int ReadLineStates(LineStates &states) override;
    int ReadDigits(DigitBlocks &digits) override;
    int ReadDurations(DurationBlocks &durations) override;
    int ReadCallStarts(CallStartBlocks &starts) override;
    qint64 DeliveredOrigin() const override;
    void RecordSettled() override;

private:
    struct Chassis {
        bool online = true;
        std::vector<Card> cards;
    };
    // Runs one operation under the lock; fn answers the result.
    template <class Fn>
    int run(Op op, int arg, Fn fn);
    Card *selected();  // under m_lock
    Card *cardOf(int jxhao, int kahao);

    mutable std::mutex m_lock;
    std::condition_variable m_turnFree;
    std::map<int, Chassis> m_chassis;
    int m_open = -1;
    int m_card = -1;
    Qt::HANDLE m_turnOwner = nullptr;
    quint64 m_nextTicket = 0;  // turns are granted in ticket order
    quint64 m_serving = 0;
    qint64 m_inHand = 0;  // origin of the record delivered last and not yet settled
    std::array<int, opCount> m_fail{};
    std::array<int, opCount> m_delay{};
    QList<Call> m_journal;
};

// 1 to 16 characters of 0-9, "*" and "#".
bool ValidBoxDigits(const QString &digits);

// The no-hardware mode: a simulated box set up from the settings store, HKLM key
// "SoftWare\VelmoraSoft\SimBox": "Chassis" lists chassis and their card counts ("1:2;2:1").
void ConfigureSimBoxFromSettings(TvlSimBox &box);

// "CallFile" of the same key names a text file of calls, one per line
// "chassis,card,line,digits,yyyy-MM-dd HH:mm:ss,seconds". Each line has a key: a hash of its content
// and of its occurrence among equal lines of the file (from 1), so a line corrected in place is a new
// line. The reader keeps the keys of the lines it handled (stored or rejected); a load adds the lines
// for which skip(key) is false (the reader skips the lines it handled and those the box holds).
struct TvlSimBoxCallFile {
    QString fileName;   // empty: no call file set
    QStringList lines;  // trimmed
    QList<qint64> keys; // per line
    QString error;      // the file could not be read
};
TvlSimBoxCallFile ReadSimBoxCallFile();

struct TvlSimBoxFileReject {
    int lineNumber = 0;
    QString text;
    QString reason;
    qint64 key = 0;
};
struct TvlSimBoxFileLoad {
    QString fileName;
    int added = 0;
    QList<TvlSimBoxFileReject> rejected;
    QString error;  // the file could not be read
};
TvlSimBoxFileLoad LoadSimBoxCallFile(TvlSimBox &box, const TvlSimBoxCallFile &file,
                                     const std::function<bool(qint64 key)> &skip);

// Earlier versions kept the handled lines in the settings value "CallFileHandled" of that key:
// comma-separated hexadecimal line keys, or, older still, "fingerprint|1-4,7" (line numbers of the
// file whose first line had that fingerprint). Answers false when there is no such value; otherwise
// the keys it names (line numbers only when the file still starts as it did).
bool ReadOldCallFileHandled(const TvlSimBoxCallFile &file, QList<qint64> &keys);
// Removes that value once its keys are kept elsewhere.
void DropOldCallFileHandled();

} // namespace wdorn
