#pragma once
// A record cut by a reconnect: what a sender's connection left unfinished (the head), kept for the
// sender's next connections in a file of its own; the rule that judges the lines that follow it is
// HdJudge.
#include "acquisition/hdjudge.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace wdorn {

class HdPendingLine;

// One sender's carry: the judge's state (one address, or one host and port), its file, and the
// calls handed on. Used on the receiving link's thread.
struct HdCarry : HdJudgeState {
    QString key;    // the sender (its file's name)
    QString peer;   // as the message window names it ("话单发送端 1.2.3.4")
    // The connection the tail is the unfinished line of (in memory only).
    std::weak_ptr<HdPendingLine> tailOwner;
    // Calls the carry handed on with the journal numbers they get: written before they are
    // journalled, so a kill between the two stores them once (see load).
    QList<QPair<qint64, QByteArray>> handedOn;
    // Calls to hand on again (read back from the file, not journalled before the kill).
    QList<QByteArray> again;
    HdCarry() = default;
    HdCarry(const HdCarry &) = delete;
    HdCarry &operator=(const HdCarry &) = delete;
    ~HdCarry();

    bool onDisk = false;
    int fd = -1;                // its file, while open
    qsizetype writtenSize = 0;  // the longest text the file held since it was opened
    bool staleFile = false;   // the file still names calls the journal has
    bool indexed = false;   // its file is counted in HdCarryFiles
    bool sentRecordCounted = false;   // HdCarryFiles knows the sender sent a whole record
    std::atomic<bool> dropped{false};   // its file was given up for the bound: the state is cleared at its next use

    // A file is read up to this many bytes.
    static constexpr qint64 kMaxFileBytes = 16 * 1024;
    static constexpr int kOpenFiles = 32;
    static std::atomic<int> &openFiles();
    void closeFile();

    bool empty() const { return !pending() && handedOn.isEmpty() && again.isEmpty(); }
    QString filePath(const QString &folder) const;
    // Written whole in one write over the file, or removed when empty; every step checked. False
    // when it failed (the state stays in memory). folder is asked only to open or remove the file.
    bool save(const QString &folder);
    bool save(const std::function<QString()> &folder);
    // Bounded in bytes read. Calls handed on whose journal number the journal has not reached go
    // to again.
    void load(const QString &folder, qint64 journalLastSeq = -1);
};

// The folder of the carry files in the program folder: "RecvCarry", in the network edition
// "RecvCarry-<account set>" (as the journal's name).
QString HdCarryFolder();
// The carries' clock, ms since the epoch (tests move it on).
qint64 HdCarryNow();
void SetHdCarryClockForTest(std::function<qint64()> clock);
// The carries' monotonic clock, ms (tests: the monotonic test clock, else the test clock).
qint64 HdCarryMonotonic();
void SetHdCarryMonotonicForTest(std::function<qint64()> clock);

// The carry files of the program folder, oldest first: at most kMaxFiles. A file made beyond the
// bound gives up the oldest of a sender that never sent a whole record (else the oldest); its head
// goes out as a line. Any thread.
class HdCarryFiles {
public:
    static constexpr int kMaxFiles = 1024;
    // A carry of the sender is in use (its state is cleared when its file is given up).
    static void Register(const std::shared_ptr<HdCarry> &carry);
    // The texts of a sender's file given up for the bound (its file removed).
    struct GivenUp {
        QString key;
        QStringList lines;
    };
    // The sender's file was written (sentRecord: the sender sent a whole record): the files given
    // up for the bound.
    static QList<GivenUp> Written(const QString &key, bool sentRecord = false);
    static void Removed(const QString &key);
    static void SentRecord(const QString &key);
    static void Reset();   // tests: the folder is read again at the next use
};

// Heads given up for the files' bound, by sender, kept in memory beyond the carries (at most
// kMaxSenders, the oldest let go first) until the sender's carry takes its own back.
class HdGivenUp {
public:
    static constexpr int kMaxSenders = 65536;
    static void Put(const QString &key, const QByteArray &head);
    static QByteArray Take(const QString &key);
    static void Reset();   // tests
};

} // namespace wdorn
