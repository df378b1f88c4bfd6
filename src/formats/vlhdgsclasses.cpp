/*
 * Loads, checks, saves, exports and imports the current call record format, and defines the common
 * steps by which a format splits a line into a TvlFetchedHd. Stored values pass through ReadValues
 * and WriteValues, which share one list of names and defaults. Loading works on a private copy of
 * the key, while saving and importing build and test the new content in such a copy before
 * replacing the current key. GetFields drives the extraction through the single getters, whose
 * versions here report failure. Operations that return false leave their message through Fail.
 */
#include "formats/vlhdgsclasses.h"

#include "formats/hdgsvalues.h"
#include "formats/vlfetchedhd.h"

#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace wdorn {

using namespace hdgs;

namespace {

// A copy of the current-format key in a private file: one consistent read, or the place where
// a new key is built before it replaces the current one.
struct ScratchStore {
    // Declared before store on purpose: members are destroyed in reverse order, so the store is
    // gone before the folder that holds its file is removed.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;

    ScratchStore()
    {
        if (!dir.isValid())
            throw HdgsError(QStringLiteral("Cannot create a temporary folder: %1").arg(dir.errorString()));
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("hdgs.ini")));
    }

    // If the source has no such key, an empty one is created, so the copy contains the key in
    // either case.
    void copyFrom(const SettingsStore &source)
    {
        const QString key = HdgsRegPath();
        if (source.keyExists(key))
            store->importKey(key, source.exportKey(key));
        else
            store->createKey(key);
    }
};

// The format stored in snapshot, of its own kind (a plain ThdgsBase for another style).
std::unique_ptr<ThdgsBase> formatOfStore(const SettingsStore &snapshot)
{
    const int style = optInt(StoreIO(snapshot), QStringLiteral("HdFieldExtractStyle"), 0);
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        format = std::make_unique<ThdgsBase>();
    return format;
}

} // namespace

// Returns null for a style it does not know, and the callers differ in what they make of that:
// LoadCurrentHdgs returns null as well, while formatOfStore falls back to a plain ThdgsBase.
std::unique_ptr<ThdgsBase> CreateHdgs(int style)
{
    switch (style) {
    case ThdgsBase::PosStyle: return std::make_unique<ThdgsOfPos>();
    case ThdgsBase::SepStyle: return std::make_unique<ThdgsOfSep>();
    default: return nullptr;
    }
}

// Null means that no format is saved or that its style is unknown. Incomplete settings and a
// format that fails CheckFormat raise instead, with a message meant for the operator.
std::unique_ptr<ThdgsBase> LoadCurrentHdgs(SettingsStore *store, const QString &dataFolder, HdClock clock)
{
    // Used only to resolve the store, so that a null pointer leads to the same default as in a
    // real format.
    ThdgsBase probe;
    probe.SetStorage(store, dataFolder);
    ScratchStore snapshot;
    snapshot.copyFrom(probe.Store());
    const StoreIO io(*snapshot.store);
    // A new installation has saved no format yet: nothing to load, and nothing wrong.
    if (!io.has(QStringLiteral("HdFieldExtractStyle")) && !io.has(QStringLiteral("zjFrom")))
        return nullptr;
    // Without a stored style, a key that has zjFrom counts as style 0.
    const int style = optInt(io, QStringLiteral("HdFieldExtractStyle"), 0);
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        return nullptr;
    format->SetStorage(store, dataFolder);
    format->SetClock(std::move(clock));
    try {
        format->LoadFromSnapshot(*snapshot.store);
    } catch (const SettingsError &e) {
        // Only SettingsError gets this advice added in front; other exceptions pass through
        // unchanged.
        throw SettingsError(QStringLiteral("当前话单格式的设置不完整或已损坏：请在“交换机话单格式设置”中调用或重新保存话单格式。\r\n")
                            + e.message());
    }
    QString error;
    if (!format->CheckFormat(&error))
        throw HdgsError(QStringLiteral("当前话单格式不能使用：") + error);
    return format;
}

// ---------------------------------------------------------------------------------------------
// ThdgsBase

ThdgsBase::ThdgsBase() = default;
ThdgsBase::~ThdgsBase() = default;

// The result is a plain ThdgsBase, so fields that belong to a particular kind are not carried
// along.
std::unique_ptr<ThdgsBase> ThdgsBase::Clone() const
{
    return std::make_unique<ThdgsBase>(*this);
}

// The store is not owned and must outlive the format. A null store or an empty folder selects the
// default in Store and DataFolder.
void ThdgsBase::SetStorage(SettingsStore *store, const QString &dataFolder)
{
    m_store = store;
    m_dataFolder = dataFolder;
}

SettingsStore &ThdgsBase::Store() const
{
    return m_store ? *m_store : SettingsStore::hklm();
}

QString ThdgsBase::DataFolder() const
{
    return m_dataFolder.isEmpty() ? folders::programPath(QStringLiteral("data")) : m_dataFolder;
}

// Uses the injected clock if there is one, otherwise the system time.
VlDateTime ThdgsBase::Now() const
{
    return m_clock ? m_clock() : VlDateTime::currentDateTime();
}

// Returns false so that callers can record the message and leave in one statement.
bool ThdgsBase::Fail(const QString &message) const
{
    m_lastError = message;
    return false;
}

// The values every format stores. Base is ThdgsBase or const ThdgsBase.
template <class Visitor, class Base>
static void baseValues(Visitor &v, Base &f)
{
    // The same list serves ValueReader and ValueWriter, which keeps names and defaults alike in
    // both directions. A new common field has to be added here and also in Assign; one inside
    // CmdOpt is copied there with the whole structure.
    v.text("MachineName", f.MachineName, QString());
    v.integer("HuanHang", f.HuanHang, 10);
    v.integer("HdFieldExtractStyle", f.HdFieldExtractStyle, ThdgsBase::PosStyle);
    v.boolean("BContainHDQSSJ", f.BContainHDQSSJ, true);
    v.boolean("BContainHDZZSJ", f.BContainHDZZSJ, false);
    v.boolean("BContainZH", f.BContainZH, false);
    auto &c = f.CmdOpt;
    v.integer("chrInterval", c.chrInterval, 0, Missing::Keep);
    v.integer("cmdInterval", c.cmdInterval, 0, Missing::Keep);
    v.text("cmdBeginSendHd", c.cmdBeginSendHd, QString(), Missing::Keep);
    v.text("cmdRequestHD", c.cmdRequestHD, QString(), Missing::Keep);
    v.text("cmdStopSendHd", c.cmdStopSendHd, QString(), Missing::Keep);
    v.text("cmdCallRightFormat", c.cmdCallRightFormat, QString(), Missing::Keep);
    v.text("cmdWakeCallFormat", c.cmdWakeCallFormat, QString(), Missing::Keep);
    v.text("cmdFreeDisturbFormat", c.cmdFreeDisturbFormat, QString());
    v.text("cmdCloseFreeDisturbFmt", c.cmdCloseFreeDisturbFmt, QString());
    v.text("cmdLockPhoneFormat", c.cmdLockPhoneFormat, QString());
    v.text("cmdUnlockPhoneFormat", c.cmdUnlockPhoneFormat, QString());
    v.integer("cmdSendStyle", c.cmdSendStyle, 0);
}

void ThdgsBase::ReadValues(const HdgsValueIO &io)
{
    ValueReader reader(io);
    baseValues(reader, *this);
    // A terminator of 0 from a store is replaced by 10. From an INI source the 0 is kept.
    if (HuanHang == 0 && !io.isIni())
        HuanHang = 10;
}

void ThdgsBase::WriteValues(HdgsValueIO &io) const
{
    ValueWriter writer(io);
    baseValues(writer, *this);
}

void ThdgsBase::AssignKind(const ThdgsBase &) {}

void ThdgsBase::LoadFromSnapshot(const SettingsStore &snapshot)
{
    // The values come first because UpdatePbxServices derives the services from the command
    // templates just read.
    ReadValues(StoreIO(snapshot));
    UpdatePbxServices();
    CallTypes.LoadFromRegistry(snapshot);
    CallRights.LoadFromRegistry(snapshot);
}

// All reads use one copy, so a save by someone else in between cannot mix two formats.
void ThdgsBase::LoadFromRegistry()
{
    ScratchStore snapshot;
    snapshot.copyFrom(Store());
    LoadFromSnapshot(*snapshot.store);
}

// Copies the current key, lets build change the copy, loads the result as a test and only then
// imports it. An exception before the import leaves the current key as it was.
void ThdgsBase::ReplaceCurrentKey(const std::function<void(SettingsStore &)> &build) const
{
    ScratchStore scratch;
    scratch.copyFrom(Store());
    // One save of the scratch file for the whole build (not a guard object: ending a batch may
    // raise, which must not happen in a destructor).
    scratch.store->beginBatch();
    try {
        build(*scratch.store);
    } catch (...) {
        // The batch is ended after a failure too. A second error from that is dropped so that the
        // original one reaches the caller.
        try {
            scratch.store->endBatch();
        } catch (...) {
        }
        throw;
    }
    scratch.store->endBatch();
    // The new content must load as the format it claims to be before it becomes current.
    formatOfStore(*scratch.store)->LoadFromSnapshot(*scratch.store);
    Store().importKey(HdgsRegPath(), scratch.store->exportKey(HdgsRegPath()));
}

// Returns false with the reason in m_lastError. An empty name is filled in first, because the
// tables are looked up under MachineName.
bool ThdgsBase::SaveToRegistry()
{
    m_lastError.clear();
    try {
        if (MachineName.isEmpty())
            MachineName = DefaultFormatName();
        QString error;
        if (!CheckFormat(&error))
            return Fail(QStringLiteral("话单格式保存失败：%1").arg(error));
        UpdatePbxServices();
        // The tables are rebuilt from pbx.xml into the object first, then written with the values.
        TPBXCallType types;
        // Local tables collect the new rows, so the object's own tables change only after the key
        // has been replaced.
        TPBXCallRight rights;
        ReplaceCurrentKey([&](SettingsStore &s) {
            // The scratch copy starts with the values of the previous format. Clearing them keeps
            // values that this format does not write from surviving.
            s.deleteAllValues(HdgsRegPath());
            StoreIO io(s);
            WriteValues(io);
            types.SaveToRegistry(s, MachineName, DataFolder());
            rights.SaveToRegistry(s, MachineName, DataFolder());
        });
        CallTypes.Assign(types);
        CallRights.Assign(rights);
        return true;
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("话单格式保存失败：%1").arg(errorText(e)));
    }
}

// Getters return 0 for success. The plain base knows no field positions, so each of these reports
// -1 and leaves its output untouched.
int ThdgsBase::GetRecordId(const QString &, QString &) const { return -1; }
int ThdgsBase::GetCaller(const QString &, QString &) const { return -1; }
int ThdgsBase::GetTrunk(const QString &, QString &) const { return -1; }
int ThdgsBase::GetCalled(const QString &, QString &) const { return -1; }
int ThdgsBase::GetAccount(const QString &, QString &) const { return -1; }
int ThdgsBase::IsAccountRecord(const QString &, bool &) const { return -1; }
int ThdgsBase::GetStartTime(const QString &, VlDateTime &) const { return -1; }
int ThdgsBase::GetEndTime(const QString &, VlDateTime &) const { return -1; }
int ThdgsBase::GetDuration(const QString &, qint64 &) const { return -1; }

// Stops at the first getter that fails, so start may already be set when -1 is returned.
int ThdgsBase::GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const
{
    if (GetStartTime(line, start) != 0 || GetEndTime(line, end) != 0 || GetDuration(line, duration) != 0)
        return -1;
    return 0;
}
void ThdgsBase::StripAccountPrefix(const QString &, QString &) const {}

// Fills a record that may be reused from line to line. After -1 it can hold a mix of old and new
// fields and must not be used.
int ThdgsBase::GetFields(const QString &line, TvlFetchedHd &record) const
{
    if (GetTexts(line, record) != 0)
        return -1;
    // Reset before the times are read, so that values of an earlier line cannot remain if GetTimes
    // fails.
    record.StartDateTime = {};
    record.EndDateTime = {};
    record.Duration = 0;
    return GetTimes(line, record.StartDateTime, record.EndDateTime, record.Duration);
}

// Caller and called number are required, and so is the record id if the format has one. Trunk and
// account are optional: their results are ignored and do not reject the line.
int ThdgsBase::GetTexts(const QString &line, TvlFetchedHd &record) const
{
    if (GetCaller(line, record.CallerNum) != 0)
        return -1;
    GetTrunk(line, record.TrunkNum);
    if (GetCalled(line, record.CalledNum) != 0)
        return -1;
    if (!HasRecordId())
        record.RecordId = QString();
    else if (GetRecordId(line, record.RecordId) != 0)
        return -1;
    // Cleared for each line, since IsAccountRecord is asked only when the format has accounts and
    // may leave the flag untouched.
    record.BAccount = false;
    if (BContainZH)
        IsAccountRecord(line, record.BAccount);
    // Without an account the field becomes null, while ClearAccount keeps its buffer for a later
    // line.
    if (record.BAccount)
        GetAccount(line, record.Account);
    else
        record.ClearAccount();
    return 0;
}

// Copies the common settings and tables. Store, data folder, clock and last error stay those of
// the target.
ThdgsBase &ThdgsBase::Assign(const ThdgsBase &other)
{
    if (&other == this)
        return *this;
    MachineName = other.MachineName;
    HuanHang = other.HuanHang;
    HdFieldExtractStyle = other.HdFieldExtractStyle;
    BContainHDQSSJ = other.BContainHDQSSJ;
    BContainHDZZSJ = other.BContainHDZZSJ;
    BContainZH = other.BContainZH;
    CallTypes.Assign(other.CallTypes);
    CallRights.Assign(other.CallRights);
    CmdOpt = other.CmdOpt;
    PbxServices = other.PbxServices;
    return *this;
}

// Rebuilds the set from the command templates, so it must run again whenever CmdOpt changes. The
// templates for ending do-not-disturb and for unlocking do not count.
void ThdgsBase::UpdatePbxServices()
{
    PbxServices.clear();
    if (IsTemplatePresent(CmdOpt.cmdCallRightFormat))
        PbxServices.insert(svCallRight);
    if (IsTemplatePresent(CmdOpt.cmdWakeCallFormat))
        PbxServices.insert(svWakeCall);
    if (IsTemplatePresent(CmdOpt.cmdFreeDisturbFormat))
        PbxServices.insert(svFreeDisturb);
    if (IsTemplatePresent(CmdOpt.cmdLockPhoneFormat))
        PbxServices.insert(svLockPhone);
}

// Writes this one value straight into the current key, without CheckFormat or a scratch copy, so
// the other stored values stay as they are.
bool ThdgsBase::WriteHuanHang()
{
    m_lastError.clear();
    try {
        Store().writeInteger(HdgsRegPath(), QStringLiteral("HuanHang"), HuanHang);
        return true;
    } catch (const std::exception &e) {
        return Fail(errorText(e));
    }
}

// Clears the stored values only; the object in memory keeps its settings.
bool ThdgsBase::DeleteRegistryValues()
{
    m_lastError.clear();
    try {
        Store().deleteAllValues(HdgsRegPath());
        return true;
    } catch (const std::exception &e) {
        return Fail(errorText(e));
    }
}

// Exports what is stored, not what the object holds, so unsaved changes are not in the file.
bool ThdgsBase::SaveKeyToFile(const QString &path)
{
    m_lastError.clear();
    QByteArray bytes;
    try {
        if (!Store().keyExists(HdgsRegPath()))
            return Fail(QStringLiteral("Failed to call RegOpenKeyEx():\r\n%1")
                            .arg(QStringLiteral("当前话单格式尚未保存。")));
        bytes = Store().exportKey(HdgsRegPath());
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("Failed to call RegOpenKeyEx():\r\n%1").arg(errorText(e)));
    }
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an existing
    // file at path intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Fail(QStringLiteral("Failed to call RegSaveKey():\r\n%1").arg(file.errorString()));
    return true;
}

// Imports a format file in three stages: check it in a scratch store, replace the current key,
// then update this object and pbx.xml. A failure in the first stage changes neither the current
// key nor the settings held here.
bool ThdgsBase::RestoreKeyFromFile(const QString &path)
{
    m_lastError.clear();
    m_restoreChangedRecv = false;
    const QString restoreError = QStringLiteral("Failed to call RegRestoreKey():\r\n%1");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(restoreError.arg(file.errorString()));
    QByteArray bytes = file.readAll();
    file.close();

    // Read and check the whole file, as the format it holds, before anything changes.
    std::unique_ptr<ThdgsBase> imported;
    ScratchStore scratch;
    try {
        scratch.store->importKey(HdgsRegPath(), bytes);
        const SettingsStore &s = *scratch.store;
        const StoreIO io(s);
        // Kept at 64 bits until it has been checked, because narrowing first would turn 4294967296
        // into 0 and accept it as a valid style.
        const qint64 style = io.has(QStringLiteral("HdFieldExtractStyle"))
            ? io.integer(QStringLiteral("HdFieldExtractStyle"), 0) : 0;
        if (style != PosStyle && style != SepStyle)
            return Fail(restoreError.arg(
                QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(style)));
        imported = CreateHdgs(int(style));
        const QString typeKey = CallTypeRegPath();
        // The raw numbers are checked before the tables are loaded, so the message can name the
        // row and the value found.
        if (s.keyExists(typeKey)) {
            for (const QString &row : s.subKeys(typeKey)) {
                const qint64 type = s.readInteger(typeKey + QLatin1Char('\\') + row, QStringLiteral("callType"), 0);
                if (!IsValidCallType(type))
                    return Fail(restoreError.arg(
                        QStringLiteral("第 %1 行信息标识的话单类型 %2 超出了 0～4 的范围。").arg(row).arg(type)));
            }
        }
        imported->LoadFromSnapshot(s);
        QString error;
        if (!imported->CheckFormat(&error))
            return Fail(restoreError.arg(error));
        // Reception settings: those the file carries replace the current ones (the operator is
        // told); a file without any leaves the current ones in force.
        const QString serialKey = HdgsRegPath() + QStringLiteral("\\SerialComm");
        const bool fileHasRecv = s.keyExists(serialKey);
        const bool hadRecv = Store().keyExists(serialKey);
        // With no reception settings in the file, the current ones are added to the scratch key
        // and the bytes exported again, so that replacing the whole key does not lose them.
        if (!fileHasRecv && hadRecv) {
            scratch.store->importKey(serialKey, Store().exportKey(serialKey));
            bytes = scratch.store->exportKey(HdgsRegPath());
        }
        // Exported text without the lines that begin with ';', so a difference in comments alone
        // is not reported as changed settings.
        const auto content = [&serialKey](const SettingsStore &store) {
            QByteArray out;
            for (const QByteArray &line : store.exportKey(serialKey).split('\n'))
                if (!line.startsWith(';'))
                    out += line + '\n';
            return out;
        };
        // Must be worked out before the import below, which overwrites the settings it compares
        // with. It is true if the file brings settings where there were none or where they differ.
        const bool changedRecv = fileHasRecv && (!hadRecv || content(s) != content(Store()));
        Store().importKey(HdgsRegPath(), bytes);
        // Set only once the import has succeeded; every earlier exit leaves it false.
        m_restoreChangedRecv = changedRecv;
    } catch (const std::exception &e) {
        return Fail(restoreError.arg(QStringLiteral("话单格式文件不能使用：") + errorText(e)));
    }

    // The common part only; the record-id test follows the imported format's own fields.
    ThdgsBase::ReadValues(StoreIO(*scratch.store));
    // The templates in CmdOpt have just been replaced, so the services are derived again.
    UpdatePbxServices();
    CallTypes.Assign(imported->CallTypes);
    CallRights.Assign(imported->CallRights);
    // The key and this object already hold the new format here. A failure with pbx.xml therefore
    // returns false without undoing the import, and the message says so.
    try {
        // Call types are kept in pbx.xml only for a format with a record id and at least one row;
        // otherwise the entry for this machine is deleted. Empty call rights leave the file's
        // entry alone.
        if (imported->HasRecordId() && CallTypes.Count() > 0)
            CallTypes.SaveToXml(MachineName, DataFolder());
        else
            CallTypes.DeleteFromXml(MachineName, DataFolder());
        if (CallRights.Count() > 0)
            CallRights.SaveToXml(MachineName, DataFolder());
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("话单格式已导入，但 pbx.xml 未能更新：%1").arg(errorText(e)));
    }
    return true;
}

} // namespace wdorn
