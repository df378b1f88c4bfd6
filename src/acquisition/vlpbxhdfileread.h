#pragma once
// Readers of the record files an exchange writes into a folder, and their read history.
//
// Two binary kinds: C&C08 "*.bil" (118-byte records, BCD numbers and byte dates) and the 9000
// series "*.dat" (64-byte records of fixed-width text). Reading is incremental: the history
// "PbxHdFileRead.his" remembers, per file, how many bytes are consumed. The history is saved
// atomically (temporary file and rename) after each file's progress, so a crash neither bills a
// record twice nor skips one beyond the records of the unsaved stretch.
#include "acquisition/recvsettings.h"
#include "formats/vlfetchedhd.h"
#include "platform/vlexception.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace wdorn {

// One read-history entry, 1040 bytes in the history file:
//   0    1024  path, 512 UTF-16LE units, zero-filled (exactly 512 units: no terminator)
//   1024 8     file size seen at the last scan, uint64 LE
//   1032 8     read position (bytes consumed), uint64 LE
struct TPbxHdFileInfo {
    static constexpr int kPathUnits = 512;
    static constexpr int kPathBytes = kPathUnits * 2;
    static constexpr int kSizeOffset = kPathBytes;
    static constexpr int kPosOffset = kSizeOffset + 8;
    static constexpr int kEntrySize = kPosOffset + 8;

    QString FileName;
    quint64 FileSize = 0;
    quint64 ReadPos = 0;

    // Paths longer than kPathUnits cannot be stored; callers refuse them (ToBytes would cut).
    static bool PathFits(const QString &path) { return path.size() <= kPathUnits; }
    QByteArray ToBytes() const;                  // exactly kEntrySize bytes
    static TPbxHdFileInfo FromBytes(const char *entry);  // kEntrySize bytes
};
static_assert(TPbxHdFileInfo::kEntrySize == 1040);

// Hands one decoded record on. The record is the reader's own reused object: copy what you keep.
using PbxHdRecordCallback = void (*)(void *userData, const TvlFetchedHd &record);

// Raised by a record that cannot be decoded (an impossible date).
class EPbxHdRecordError : public Exception {
public:
    using Exception::Exception;
};

class IvlPbxHdFileRead {
public:
    // Loads the record-file settings (folder, history path).
    IvlPbxHdFileRead();
    // Tests and tools: the given settings.
    explicit IvlPbxHdFileRead(const TPbxHdFileOpt &opt);
    virtual ~IvlPbxHdFileRead();
    IvlPbxHdFileRead(const IvlPbxHdFileRead &) = delete;
    IvlPbxHdFileRead &operator=(const IvlPbxHdFileRead &) = delete;

    virtual QString GetFileMask() const = 0;   // "*.bil" / "*.dat"
    virtual int RecordSize() const = 0;

    // Reads every whole record not yet read, hands each decoded record to callback, saves the
    // history after each file with progress. Returns the number of history entries. A record that
    // cannot be decoded is reported and skipped; the rest is read. Raises when the history cannot
    // be saved (reading then waits until it can).
    int ReadNewRecords(PbxHdRecordCallback callback, void *userData);

    void ScanPbxHdFile();
    void ReadPbxHdFileHis();
    void UpdatePbxHdFileInfo();
    // Atomic rewrite of the history file; raises Exception on failure.
    void WritePbxHdFileHis();
    TPbxHdFileInfo *FindPbxHdFileInfo(const QString &path);
    // Raises read positions to those given (records already journalled), per path.
    void LiftReadPositions(const QHash<QString, quint64> &positions);
    // During the callback: the record's file and the read position after it.
    QString CurrentFile() const { return m_CurrentFile; }
    quint64 CurrentPos() const { return m_CurrentPos; }

    // Decodes one record buffer of RecordSize() bytes into the reused record and hands it on.
    // Raises EPbxHdRecordError for an impossible date.
    virtual void ParseRecord(const char *buffer, PbxHdRecordCallback callback, void *userData) = 0;

    const std::vector<TPbxHdFileInfo> &HisList() const { return m_HisList; }
    const std::vector<TPbxHdFileInfo> &ScanList() const { return m_ScanList; }
    const TPbxHdFileOpt &Options() const { return m_Opt; }
    QString HisFileName() const { return m_HisFileName; }

    // Pause after every record (10 ms; tests and benchmarks set 0).
    void SetRecordPauseMs(int ms) { m_RecordPauseMs = ms; }
    // Within a long file the history is also saved after this many records (default 20, about
    // 0.2 s of paced reading): a crash repeats or loses at most that stretch.
    void SetSaveEveryRecords(int n) { m_SaveEvery = n > 0 ? n : 1; }
    // Error lines (skipped records, refused paths); default: the message window in 0x00FFFF.
    void SetErrorReporter(std::function<void(const QString &)> reporter);
    // Changes of the history not yet saved.
    bool HistoryDirty() const { return m_Dirty; }

protected:
    void reportError(const QString &text) const;
    TvlFetchedHd m_Hd;  // reused for every record

private:
    void saveIfDirty();

    QString m_HisFileName;
    TPbxHdFileOpt m_Opt;
    std::vector<TPbxHdFileInfo> m_HisList;
    std::vector<TPbxHdFileInfo> m_ScanList;
    QSet<QString> m_RefusedPaths;  // long paths already reported
    int m_RecordPauseMs = 10;
    QString m_CurrentFile;
    quint64 m_CurrentPos = 0;
    int m_SaveEvery = 20;
    bool m_Dirty = false;
    std::function<void(const QString &)> m_Reporter;
};

// Kind 0: C&C08, "*.bil", 118-byte records.
class TvlHuaWeiCC08File : public IvlPbxHdFileRead {
public:
    static constexpr int kRecordSize = 118;
    using IvlPbxHdFileRead::IvlPbxHdFileRead;
    QString GetFileMask() const override { return QStringLiteral("*.bil"); }
    int RecordSize() const override { return kRecordSize; }
    void ParseRecord(const char *buffer, PbxHdRecordCallback callback, void *userData) override;
};

// Kind 1: 9000 series, "*.dat", 64-byte records.
class TvlTl9000File : public IvlPbxHdFileRead {
public:
    static constexpr int kRecordSize = 64;
    using IvlPbxHdFileRead::IvlPbxHdFileRead;
    QString GetFileMask() const override { return QStringLiteral("*.dat"); }
    int RecordSize() const override { return kRecordSize; }
    void ParseRecord(const char *buffer, PbxHdRecordCallback callback, void *userData) override;
};

// The reader of a kind (0, 1), or null for any other value.
std::unique_ptr<IvlPbxHdFileRead> CreatePbxHdFileReader(int kind);
std::unique_ptr<IvlPbxHdFileRead> CreatePbxHdFileReader(const TPbxHdFileOpt &opt);

// Packed BCD as the exchange writes numbers: "%02x" per byte, filler nibble F as a blank, trimmed.
QString DecodeBcdNumber(const char *bytes, int count);

} // namespace wdorn
