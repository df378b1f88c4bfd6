#pragma once
// The journal of received call records: every record a receiver hands on is appended here, on
// disk, before anything acknowledges it (the exchange's request command, the record-file history).
// Each entry has a sequence number; the processor stores records in that order and commits the
// number of the last stored one together with the call rows (StoredMark), so after a kill, a crash
// or a database outage the records after the mark are stored again exactly once.
//
// File: one entry per line, "<seq>\t<kind>\t<payload>\n":
//   L  a received record line (bytes 0x20..0x7E), parsed again with the current record format;
//   R  a record read from an exchange record file (JSON: the fields, "file" and "pos", the file's
//      read position after the record);
//   P  a file's read position kept across compaction (JSON: "file", "pos").
// An entry is whole or absent: a line without its newline (the program ended in the middle of a
// write) is cut off at open, and what a failed write left is cut back at once.
// In the network edition each account set has its own journal (its records belong to its database).
#include "db/recvmark.h"
#include "formats/vlfetchedhd.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <vector>

namespace wdorn {

class TvlSqlFunc;

class ReceivedJournal {
public:
    struct Entry {
        qint64 seq = 0;
        char kind = 0;
        QByteArray payload;
    };

    ReceivedJournal() = default;
    ~ReceivedJournal();
    ReceivedJournal(const ReceivedJournal &) = delete;
    ReceivedJournal &operator=(const ReceivedJournal &) = delete;

    // The program's journal, <program folder>/data/HdRecvJournal.log (network edition:
    // HdRecvJournal-<account set database>.log).
    static ReceivedJournal &Global();
    static QString DefaultPath();

    // Opens (creating it owner-only) and reads the last sequence number; false with error text.
    bool Open(const QString &path, QString *error = nullptr);
    void Close();
    bool IsOpen() const;
    QString Path() const;

    // Appends an entry; its sequence number, 0 when the journal is not open or the write failed
    // (reported once per failure period, and once when writes succeed again).
    qint64 AppendLine(const QString &line);
    qint64 AppendRecord(const TvlFetchedHd &record, const QString &file, quint64 pos);

    qint64 LastSeq() const;
    bool Failing() const;  // the last append failed
    // New entries are numbered above mark (a database that stored more than this journal holds).
    void RaiseSeqFloor(qint64 mark);
    // Entries with after < seq <= upTo, in order.
    std::vector<Entry> Entries(qint64 after, qint64 upTo) const;
    // The highest read position journalled per record file.
    QHash<QString, quint64> FilePositions() const;
    qint64 SizeBytes() const;
    // When every entry is stored (storedUpTo >= LastSeq()), rewrites the journal with only the
    // files' positions. False when newer entries exist or the rewrite failed.
    bool Compact(qint64 storedUpTo);

    static QByteArray EncodeRecord(const TvlFetchedHd &record, const QString &file, quint64 pos);
    static bool DecodeRecord(const QByteArray &payload, TvlFetchedHd &record, QString *file = nullptr,
                             quint64 *pos = nullptr);

private:
    qint64 appendLocked(char kind, const QByteArray &payload);
    std::vector<Entry> readAllLocked() const;
    QHash<QString, quint64> filePositionsLocked() const;

    mutable std::mutex m_lock;
    QString m_path;
    int m_fd = -1;
    qint64 m_lastSeq = 0;
    qint64 m_size = 0;     // bytes of whole entries
    bool m_torn = false;   // a failed write could not be cut back yet
    bool m_failing = false;
};

} // namespace wdorn
