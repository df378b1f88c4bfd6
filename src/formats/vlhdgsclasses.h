#pragma once
// Record formats: how an exchange prints a call-record line, its terminator, call types, call
// rights and command templates. ThdgsBase holds the common part; ThdgsOfPos reads fields at fixed
// character columns, ThdgsOfSep reads fields between separators.
//
// Storage: the current format is the settings-store key HdgsRegPath() (HKLM) with the subkeys
// CallType and CallRight (SerialComm, owned by the reception settings, is never touched by a
// format save); named formats are sections of the library data/hdgeshi, their tables rows of
// data/pbx.xml. Every replacement of the current format is built and checked in a scratch store
// first and then written in one atomic save, so a failure leaves the old format whole.
//
// Getters: 0 = read, -1 = the format cannot read it from this line. Text getters empty their out
// text first; time and duration getters write their out value only on success. Getters read only
// the line, the format and (for date parts the line does not print) the clock, so one object may
// serve several threads for reading.
#include "formats/cmdopt.h"
#include "formats/pbxtables.h"
#include "platform/vldatetime.h"

#include <QString>
#include <functional>
#include <memory>

namespace wdorn {

class SettingsStore;
class HdgsValueIO;
class TvlFetchedHd;

// The clock that fills the date and time parts a line does not print.
using HdClock = std::function<VlDateTime()>;

enum TPbxService { svCallRight = 0, svWakeCall = 1, svFreeDisturb = 2, svLockPhone = 3 };

class TPbxServices {
public:
    void clear() { m_bits = 0; }
    void insert(TPbxService s) { m_bits |= quint8(1u << s); }
    bool contains(TPbxService s) const { return m_bits & (1u << s); }
    bool isEmpty() const { return m_bits == 0; }
    bool operator==(const TPbxServices &) const = default;

private:
    quint8 m_bits = 0;
};

// Format names become library section names and pbx.xml attributes: trimmed, they must not be
// empty nor hold control characters, "[" or "]". Returns false with a message otherwise.
bool CheckFormatName(const QString &name, QString *error = nullptr);

// The stored name of a format saved without one.
QString DefaultFormatName();

// A record-line terminator the formats accept: 1..31 or 127..255.
bool IsValidHuanHang(qint64 value);
// The line extractor keeps only the bytes 0x20..0x7E and ends a line at the terminator byte, so a
// separator must consist of such characters and a terminator must be a byte outside them
// (1..31 or 127..255). Both return false with a message otherwise.
bool CheckFieldSeparator(const QString &separator, QString *error = nullptr);
bool CheckHuanHang(qint64 huanHang, QString *error = nullptr);

// The extractor never hands on a line longer than this, so no column or field number beyond it
// can ever be read.
inline constexpr int kMaxHdColumn = 2048;
// The refusal of a format that names no column for the field of the caption ("主叫号码").
QString NoColumnText(const QString &caption);

class ThdgsBase {
public:
    enum ExtractStyle { PosStyle = 0, SepStyle = 1 };

    // Defaults only; LoadFromRegistry() loads the current format (see LoadCurrentHdgs).
    ThdgsBase();
    virtual ~ThdgsBase();
    ThdgsBase(const ThdgsBase &) = default;
    ThdgsBase &operator=(const ThdgsBase &) = delete;

    // A new object of the same kind with the same settings, storage and clock.
    virtual std::unique_ptr<ThdgsBase> Clone() const;

    // Where the format is stored: by default HKLM and the data folder beside the program.
    void SetStorage(SettingsStore *store, const QString &dataFolder);
    SettingsStore &Store() const;
    QString DataFolder() const;
    // The named-format library: data/hdgeshi, one section per format name.
    QString LibraryPath() const;

    void SetClock(HdClock clock) { m_clock = std::move(clock); }
    bool HasClock() const { return bool(m_clock); }
    VlDateTime Now() const;

    // Text of the last failed storage operation.
    QString LastError() const { return m_lastError; }

    // The checks a format passes before it becomes the current one, whichever way it comes (typed,
    // imported, chosen from the library, read at start): a known kind, a usable terminator and
    // name, and (in the kinds) a usable separator and column or field numbers within
    // 0..kMaxHdColumn. False with the reason in Chinese otherwise.
    virtual bool CheckFormat(QString *error = nullptr) const;

    // Reads the current format (one consistent snapshot of the key). Raises SettingsError for a
    // value of the wrong type or a missing required value.
    virtual void LoadFromRegistry();
    // Makes this format the current one: built and checked first, then stored atomically.
    bool SaveToRegistry();
    virtual bool SaveToIni(const QString &section);
    virtual bool LoadFromIni(const QString &section);

    virtual bool HasRecordId() const { return false; }
    virtual int GetRecordId(const QString &line, QString &out) const;
    virtual int GetCaller(const QString &line, QString &out) const;
    virtual int GetTrunk(const QString &line, QString &out) const;
    virtual int GetCalled(const QString &line, QString &out) const;
    virtual int GetAccount(const QString &line, QString &out) const;
    virtual int IsAccountRecord(const QString &line, bool &out) const;
    virtual int GetStartTime(const QString &line, VlDateTime &out) const;
    virtual int GetEndTime(const QString &line, VlDateTime &out) const;
    virtual int GetDuration(const QString &line, qint64 &out) const;
    // Start, end and duration as GetStartTime, GetEndTime and GetDuration give them, in that
    // order (-1 as soon as one fails; each writes its out value only on success). The kinds read
    // each printed time once and the clock once.
    virtual int GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const;
    virtual void StripAccountPrefix(const QString &line, QString &calledNum) const;
    // Caller, trunk, called number, record id (when the format has one), account flag and account
    // (when the format carries accounts) into record, as the getters give them in that order (a
    // text not read is null); -1 as soon as the caller, the called number or the record id fails.
    // The kinds read the line once for all of them.
    virtual int GetTexts(const QString &line, TvlFetchedHd &record) const;
    // GetTexts, then start, end and duration as GetTimes gives them into the record's times, each
    // reset first; -1 as soon as one fails.
    virtual int GetFields(const QString &line, TvlFetchedHd &record) const;

    // Copies the common fields, both tables, the templates and the service set; not the storage,
    // the clock nor a kind's fields. Assigning to itself does nothing.
    ThdgsBase &Assign(const ThdgsBase &other);
    void UpdatePbxServices();
    bool WriteHuanHang();
    bool DeleteRegistryValues();
    // Makes the named library format the current one (atomically) and loads it into this object.
    bool UseNamedFormat(const QString &name);
    // Export and import of the whole current-format key (values and every subkey, SerialComm too)
    // as a file in the settings store's own file format.
    bool SaveKeyToFile(const QString &path);
    bool RestoreKeyFromFile(const QString &path);
    // After a successful RestoreKeyFromFile: the file carried reception settings (the SerialComm
    // subkey) other than those in force before, and they replaced them.
    bool RestoreChangedRecvSettings() const { return m_restoreChangedRecv; }

    QString MachineName;
    int HuanHang = 10;
    int HdFieldExtractStyle = PosStyle;
    bool BContainHDQSSJ = true;
    bool BContainHDZZSJ = false;
    bool BContainZH = false;
    TPBXCallType CallTypes;
    TPBXCallRight CallRights;
    TCmdOpt CmdOpt;
    TPbxServices PbxServices;

protected:
    // Value transfer of this object's part and (in the kinds) their own part.
    virtual void ReadValues(const HdgsValueIO &io);
    virtual void WriteValues(HdgsValueIO &io) const;
    // Copies the kind's own fields when other is of the same kind.
    virtual void AssignKind(const ThdgsBase &other);
    bool Fail(const QString &message) const;

    // Reads values and tables from a store that holds the key (a snapshot).
    void LoadFromSnapshot(const SettingsStore &snapshot);
    // Builds the new key content in a scratch copy of the current key (SerialComm included),
    // checks that a format loads from it, then replaces the key in one save.
    void ReplaceCurrentKey(const std::function<void(SettingsStore &)> &build) const;

    mutable QString m_lastError;
    bool m_restoreChangedRecv = false;

private:
    SettingsStore *m_store = nullptr;
    QString m_dataFolder;
    HdClock m_clock;

    friend std::unique_ptr<ThdgsBase> LoadCurrentHdgs(SettingsStore *, const QString &, HdClock);
};

// Account-code options of the fixed-column kind.
class TZHOption {
public:
    bool bjContainZhId = false;
    int zhInfoIdFrom = 0;
    int zhInfoIdTo = 0;
    bool zhDirectByPos = false;
    QString strZhInfoId;
    int zhFrom = 0;
    int zhTo = 0;
    int zhInBjLeft = 0;

    bool operator==(const TZHOption &) const = default;
};

// Columns of the fixed-column kind (1-based, inclusive; 0 = not printed) and its account options.
struct ThdgsPosFields {
    int zjFrom = 0, zjTo = 0;
    int trkFrom = 0, trkTo = 0;
    int bjFrom = 0, bjTo = 0;
    int qsNianFrom = 0, qsNianTo = 0, qsYueFrom = 0, qsYueTo = 0, qsRiFrom = 0, qsRiTo = 0;
    int qsShiFrom = 0, qsShiTo = 0, qsFenFrom = 0, qsFenTo = 0, qsMiaoFrom = 0, qsMiaoTo = 0;
    int qsAmPmFrom = 0, qsAmPmTo = 0;
    int zzNianFrom = 0, zzNianTo = 0, zzYueFrom = 0, zzYueTo = 0, zzRiFrom = 0, zzRiTo = 0;
    int zzShiFrom = 0, zzShiTo = 0, zzFenFrom = 0, zzFenTo = 0, zzMiaoFrom = 0, zzMiaoTo = 0;
    int zzAmPmFrom = 0, zzAmPmTo = 0;
    int thShiFrom = 0, thShiTo = 0, thFenFrom = 0, thFenTo = 0, thMiaoFrom = 0, thMiaoTo = 0;
    int thMiaoMultiply = 1;
    int infoIdFrom = 0, infoIdTo = 0;
    int bjLeftFilter = 0;
    TZHOption ZHOption;

    bool operator==(const ThdgsPosFields &) const = default;
};

class ThdgsOfPos : public ThdgsBase, public ThdgsPosFields {
public:
    ThdgsOfPos();
    std::unique_ptr<ThdgsBase> Clone() const override;
    bool CheckFormat(QString *error = nullptr) const override;

    bool SaveToIni(const QString &section) override;
    bool LoadFromIni(const QString &section) override;

    bool HasRecordId() const override;
    int GetRecordId(const QString &line, QString &out) const override;
    int GetCaller(const QString &line, QString &out) const override;
    int GetTrunk(const QString &line, QString &out) const override;
    int GetCalled(const QString &line, QString &out) const override;
    int GetAccount(const QString &line, QString &out) const override;
    int IsAccountRecord(const QString &line, bool &out) const override;
    int GetStartTime(const QString &line, VlDateTime &out) const override;
    int GetEndTime(const QString &line, VlDateTime &out) const override;
    int GetDuration(const QString &line, qint64 &out) const override;
    int GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const override;
    void StripAccountPrefix(const QString &line, QString &calledNum) const override;
    int GetTexts(const QString &line, TvlFetchedHd &record) const override;

    // Columns from..to (1-based, inclusive) trimmed of blanks and control characters; -1 when
    // from <= 0, to <= 0 or to < from.
    static int GetColumns(const QString &line, int from, int to, QString &out);
    void GetAccountIdText(const QString &line, QString &out) const;

protected:
    void ReadValues(const HdgsValueIO &io) override;
    void WriteValues(HdgsValueIO &io) const override;
    void AssignKind(const ThdgsBase &other) override;

private:
    struct TimeColumns;
    // The clock read at most once per line.
    struct LineClock {
        VlDateTime now;
        int parts[6];  // year, month, day, hour, minute, second of now
        bool read = false;
    };
    TimeColumns StartColumns() const;
    TimeColumns EndColumns() const;
    int BuildTime(const QString &line, const TimeColumns &cols, LineClock &clock, VlDateTime &out,
                  int *clockUnit) const;
    int StartFromColumns(const QString &line, LineClock &clock, VlDateTime &out) const;
    // The end from its columns when both times are printed; knownStart saves building the start again.
    int EndFromColumns(const QString &line, const VlDateTime *knownStart, LineClock &clock, VlDateTime &out) const;
};

// Separator and field numbers of the separated-field kind (1-based; 0 = not printed).
struct ThdgsSepFields {
    QString FieldSeparator = QStringLiteral(",");
    int zjIndex = 0;
    int bjIndex = 0;
    int trkIndex = 0;
    int qsDateTimeIndex = 0;
    int qsDateTimeFmtId = 0;
    int zzDateTimeIndex = 0;
    int zzDateTimeFmtId = 0;
    int durationIndex = 0;
    int durationFmtId = 0;
    int infoIdIndex = 0;
    int zhIndex = 0;

    bool operator==(const ThdgsSepFields &) const = default;
};

class ThdgsOfSep : public ThdgsBase, public ThdgsSepFields {
public:
    ThdgsOfSep();
    std::unique_ptr<ThdgsBase> Clone() const override;
    bool CheckFormat(QString *error = nullptr) const override;

    bool SaveToIni(const QString &section) override;
    bool LoadFromIni(const QString &section) override;

    bool HasRecordId() const override { return infoIdIndex > 0; }
    int GetRecordId(const QString &line, QString &out) const override;
    int GetCaller(const QString &line, QString &out) const override;
    int GetTrunk(const QString &line, QString &out) const override;
    int GetCalled(const QString &line, QString &out) const override;
    int GetAccount(const QString &line, QString &out) const override;
    int IsAccountRecord(const QString &line, bool &out) const override;
    int GetStartTime(const QString &line, VlDateTime &out) const override;
    int GetEndTime(const QString &line, VlDateTime &out) const override;
    int GetDuration(const QString &line, qint64 &out) const override;
    int GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const override;
    void StripAccountPrefix(const QString &, QString &) const override {}
    int GetTexts(const QString &line, TvlFetchedHd &record) const override;
    int GetFields(const QString &line, TvlFetchedHd &record) const override;

    // The text before the index-th separator, trimmed; empty when there is none. Always 0.
    static int GetField(const QString &line, int index, QString &out, const QString &separator);
    // The same text as a view into line.
    static QStringView FieldView(QStringView line, int index, QStringView separator);
    static void GetDateTimeFormats(QStringList *list);
    static void GetDurationFormats(QStringList *list);

protected:
    void ReadValues(const HdgsValueIO &io) override;
    void WriteValues(HdgsValueIO &io) const override;
    void AssignKind(const ThdgsBase &other) override;

private:
    int ReadDateTimeField(const QString &line, int index, VlDateTime &out) const;
    int ReadDurationField(const QString &line, qint64 &out) const;
    int ReadDuration(QStringView text, qint64 &out) const;
    // The line's fields by number (field(n) as GetField reads it) into texts and times.
    template <typename Field>
    int TextsFrom(const Field &field, TvlFetchedHd &record) const;
    template <typename Field>
    int TimesFrom(const QString &line, const Field &field, VlDateTime &start, VlDateTime &end, qint64 &duration) const;
};

// A new object of the kind for HdFieldExtractStyle (0 fixed columns, 1 separated fields); null
// for any other style. Nothing is loaded.
std::unique_ptr<ThdgsBase> CreateHdgs(int style);

// The current format in full, of its own kind; null when none was ever saved or its style is
// neither 0 nor 1. Raises SettingsError when the key holds a value of the wrong type or lacks a
// required value, and HdgsError when the format fails CheckFormat.
std::unique_ptr<ThdgsBase> LoadCurrentHdgs(SettingsStore *store = nullptr, const QString &dataFolder = {},
                                           HdClock clock = {});

// Parses a record date-time "yyyy-M-d H:m:s" ("/" also separates the date; seconds, or the whole
// time, may be missing; a two-digit year is 20yy). Empty on failure.
VlDateTime ParseRecordDateTime(QStringView text);

} // namespace wdorn
