#include "formats/vlhdgsclasses.h"

#include "formats/reusetext.h"
#include "formats/vlfetchedhd.h"

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wdorn {

// ---------------------------------------------------------------------------------------------
// Value transfer: the same value list goes to and from the settings store and the library.

class HdgsValueIO {
public:
    virtual ~HdgsValueIO() = default;
    virtual bool isIni() const = 0;
    virtual bool has(const QString &name) const = 0;
    // Store: the value (a missing value or a wrong type raises). Library: def when missing or
    // not a number.
    virtual qint64 integer(const QString &name, qint64 def) const = 0;
    virtual QString text(const QString &name) const = 0;
    virtual void writeInteger(const QString &name, qint64 value) = 0;
    virtual void writeText(const QString &name, const QString &value) = 0;
};

namespace {

const QString kLibraryName = QStringLiteral("hdgeshi");

bool parseInteger(QStringView text, qint64 &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > std::numeric_limits<int>::max() + qint64(1))
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    value = v;
    return true;
}

// An integer part of a line: an optional sign and decimal digits, 32-bit.
bool parsePart(QStringView text, int &value)
{
    qint64 v = 0;
    if (!parseInteger(text, v))
        return false;
    value = int(v);
    return true;
}

int clampInt(qint64 v)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), v, qint64(std::numeric_limits<int>::max())));
}

#if defined(__SSE2__)
// All ones for each blank or control character of x.
Q_ALWAYS_INLINE __m128i markBlanks(__m128i x)
{
    return _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(0x20)), _mm_setzero_si128());
}

// All ones for each "-", ".", "f" and "F" of x.
Q_ALWAYS_INLINE __m128i markFillers(__m128i x)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16('-')), _mm_cmpeq_epi16(x, _mm_set1_epi16('.'))),
                        _mm_cmpeq_epi16(_mm_or_si128(x, _mm_set1_epi16(' ')), _mm_set1_epi16('f')));
}

// Fields are mostly padded at the end: moves end back over the characters marks marks, eight at a
// time while eight remain after begin; true when it stopped after a character kept.
template <typename Marks>
Q_ALWAYS_INLINE bool trimEightsAtEnd(const char16_t *p, qsizetype begin, qsizetype &end, Marks marks)
{
    while (end - begin >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + end - 8));
        const unsigned kept = ~unsigned(_mm_movemask_epi8(marks(x))) & 0xFFFFu;
        if (kept != 0) {
            end = end - 8 + (31 - qCountLeadingZeroBits(kept)) / 2 + 1;
            return true;
        }
        end -= 8;
    }
    return false;
}

// A bit for each of eight characters that dropped does not mark.
Q_ALWAYS_INLINE quint64 keptOfEight(__m128i dropped)
{
    return quint64(~unsigned(_mm_movemask_epi8(_mm_packs_epi16(dropped, _mm_setzero_si128()))) & 0xFFu);
}

// The bits eight(at) gives for the eight characters from at, over 8..64 characters, the first
// character in bit 0; the last eight again where n is no multiple of eight, without those seen.
// The loads depend only on n, never on the characters, so fields of one width cost the same on
// every line.
template <typename Eight>
Q_ALWAYS_INLINE quint64 bitsByEights(qsizetype n, Eight eight)
{
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        bits |= eight(i) << i;
    if (i < n)
        bits |= eight(n - 8) >> (i - (n - 8)) << i;
    return bits;
}

// The 8..64 characters at p: a bit for each one that marks does not mark.
template <typename Marks>
Q_ALWAYS_INLINE quint64 keptBits(const char16_t *p, qsizetype n, Marks marks)
{
    return bitsByEights(n, [&](qsizetype at) {
        return keptOfEight(marks(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at))));
    });
}

// v without the characters marks marks at both ends, by the bits of the whole text at once.
template <typename Marks>
Q_ALWAYS_INLINE QStringView trimByBits(QStringView v, Marks marks)
{
    const quint64 kept = keptBits(v.utf16(), v.size(), marks);
    if (kept == 0)
        return v.sliced(v.size());
    const qsizetype begin = qCountTrailingZeroBits(kept);
    return v.sliced(begin, 64 - qCountLeadingZeroBits(kept) - begin);
}

// The text of n characters at from as the room (>= n, all readable) characters there, eight at a
// time with transform: the count of loads follows the field's width, not the text's length.
template <typename Transform>
Q_ALWAYS_INLINE void assignWithin(QString &out, const QChar *from, qsizetype n, qsizetype room, Transform transform)
{
    QChar *to = ReuseText(out, n, room);
    const auto eight = [&](qsizetype at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), transform(x));
    };
    qsizetype i = 0;
    for (; i + 8 <= room; i += 8)
        eight(i);
    if (i < room)
        eight(room - 8);
    to[n] = QChar(u'\0');
}
#endif

// Padded fields up to this wide are trimmed by their bits at once: where the padding begins
// varies from line to line, which a loop over it would mispredict.
constexpr qsizetype kBitsField = 64;

Q_ALWAYS_INLINE QStringView trimmedView(QStringView v)
{
#if defined(__SSE2__)
    if (v.size() >= 8 && v.size() <= kBitsField && v.back().unicode() <= 0x20)  // padded
        return trimByBits(v, markBlanks);
#endif
    qsizetype begin = 0;
    qsizetype end = v.size();
    while (begin < end && v[begin].unicode() <= 0x20)
        ++begin;
#if defined(__SSE2__)
    if (trimEightsAtEnd(v.utf16(), begin, end, markBlanks))
        return v.sliced(begin, end - begin);
#endif
    while (end > begin && v[end - 1].unicode() <= 0x20)
        --end;
    return v.sliced(begin, end - begin);
}

class StoreIO : public HdgsValueIO {
public:
    StoreIO(const SettingsStore &store) : m_read(&store), m_key(HdgsRegPath()) {}
    StoreIO(SettingsStore &store) : m_read(&store), m_write(&store), m_key(HdgsRegPath()) {}
    bool isIni() const override { return false; }
    bool has(const QString &name) const override { return m_read->valueExists(m_key, name); }
    qint64 integer(const QString &name, qint64) const override { return m_read->readInteger(m_key, name); }
    QString text(const QString &name) const override { return m_read->readString(m_key, name); }
    void writeInteger(const QString &name, qint64 value) override { m_write->writeInteger(m_key, name, value); }
    void writeText(const QString &name, const QString &value) override { m_write->writeString(m_key, name, value); }

private:
    const SettingsStore *m_read = nullptr;
    SettingsStore *m_write = nullptr;
    QString m_key;
};

class IniIO : public HdgsValueIO {
public:
    IniIO(IniFile &ini, const QString &section) : m_ini(ini), m_section(section) {}
    bool isIni() const override { return true; }
    bool has(const QString &name) const override { return m_ini.valueExists(m_section, name); }
    qint64 integer(const QString &name, qint64 def) const override
    {
        qint64 v = 0;
        return parseInteger(trimmedView(m_ini.readString(m_section, name)), v) ? v : def;
    }
    QString text(const QString &name) const override { return m_ini.readString(m_section, name); }
    void writeInteger(const QString &name, qint64 value) override
    {
        check(m_ini.writeString(m_section, name, QString::number(value)));
    }
    void writeText(const QString &name, const QString &value) override
    {
        check(m_ini.writeString(m_section, name, value));
    }

private:
    void check(bool ok)
    {
        if (!ok)
            throw HdgsError(QStringLiteral("Cannot write the format library %1")
                                .arg(QDir::toNativeSeparators(m_ini.path())));
    }
    IniFile &m_ini;
    QString m_section;
};

// Refuses texts that a library line cannot hold, before anything is written.
class LineCheckIO : public HdgsValueIO {
public:
    bool isIni() const override { return true; }
    bool has(const QString &) const override { return false; }
    qint64 integer(const QString &, qint64 def) const override { return def; }
    QString text(const QString &) const override { return {}; }
    void writeInteger(const QString &, qint64) override {}
    void writeText(const QString &name, const QString &value) override
    {
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw HdgsError(QStringLiteral("The value %1 holds a line break and cannot be stored in the format library")
                                .arg(name));
    }
};

int optInt(const HdgsValueIO &io, const QString &name, int def)
{
    return io.has(name) ? clampInt(io.integer(name, def)) : def;
}

bool optBool(const HdgsValueIO &io, const QString &name, bool def)
{
    return io.has(name) ? io.integer(name, def ? 1 : 0) != 0 : def;
}

QString optText(const HdgsValueIO &io, const QString &name, const QString &def)
{
    return io.has(name) ? io.text(name) : def;
}

void writeBool(HdgsValueIO &io, const QString &name, bool value)
{
    io.writeInteger(name, value ? 1 : 0);
}

// The stored values of a format are listed once, in the value functions below (name, type,
// default, in order); a reader and a writer walk the same list. A missing value reads as its
// default, except in the settings store: Keep leaves the object's value, Required raises.
enum class Missing { Default, Keep, Required };

class ValueReader {
public:
    explicit ValueReader(const HdgsValueIO &io) : m_io(io) {}
    void integer(const char *name, int &value, int def, Missing missing = Missing::Default)
    {
        const QString n = QString::fromLatin1(name);
        if (!m_io.isIni() && missing == Missing::Required) {
            value = clampInt(m_io.integer(n, 0));
            return;
        }
        value = optInt(m_io, n, !m_io.isIni() && missing == Missing::Keep ? value : def);
    }
    void boolean(const char *name, bool &value, bool def) { value = optBool(m_io, QString::fromLatin1(name), def); }
    void text(const char *name, QString &value, const QString &def, Missing missing = Missing::Default)
    {
        value = optText(m_io, QString::fromLatin1(name), !m_io.isIni() && missing == Missing::Keep ? value : def);
    }

private:
    const HdgsValueIO &m_io;
};

class ValueWriter {
public:
    explicit ValueWriter(HdgsValueIO &io) : m_io(io) {}
    void integer(const char *name, int value, int, Missing = Missing::Default)
    {
        m_io.writeInteger(QString::fromLatin1(name), value);
    }
    void boolean(const char *name, bool value, bool) { writeBool(m_io, QString::fromLatin1(name), value); }
    void text(const char *name, const QString &value, const QString &, Missing = Missing::Default)
    {
        m_io.writeText(QString::fromLatin1(name), value);
    }

private:
    HdgsValueIO &m_io;
};

// The editor's caption of a column or field value ("zjIndex", "qsNianFrom": the field the operator
// types it into).
QString columnCaption(QLatin1String name)
{
    static const std::pair<const char *, const char16_t *> captions[] = {
        {"zhInfoId", u"帐号标识"}, {"qsDateTime", u"起始时间"}, {"zzDateTime", u"终止时间"}, {"duration", u"通话时长"},
        {"infoId", u"信息标识"},   {"zj", u"主叫号码"},         {"bj", u"被叫号码"},       {"trk", u"中继号"},
        {"zh", u"帐号"},           {"qs", u"起始时间"},         {"zz", u"终止时间"},       {"th", u"通话时长"}};
    for (const auto &[prefix, caption] : captions)
        if (name.startsWith(QLatin1String(prefix)))
            return QString::fromUtf16(caption);
    return name;
}

} // namespace

QString NoColumnText(const QString &caption)
{
    return QStringLiteral("请填写%1所在的列位置（不能为 0），否则任何话单行都读不出话单。").arg(caption);
}

namespace {

// Walks a value list and finds the first column or field number (a value named "...From",
// "...To" or "...Index") outside 0..kMaxHdColumn.
class ColumnCheck {
public:
    void integer(const char *name, int value, int, Missing = Missing::Default)
    {
        if (!m_bad.isEmpty() || (value >= 0 && value <= kMaxHdColumn))
            return;
        const QLatin1String n(name);
        if (n.endsWith(QLatin1String("From")) || n.endsWith(QLatin1String("To")) || n.endsWith(QLatin1String("Index")))
            m_bad = QStringLiteral("话单格式中%1的列位置 %2 = %3 超出了 0～%4 的范围。")
                        .arg(columnCaption(n), n).arg(value).arg(kMaxHdColumn);
    }
    void boolean(const char *, bool, bool) {}
    void text(const char *, const QString &, const QString &, Missing = Missing::Default) {}
    QString bad() const { return m_bad; }

private:
    QString m_bad;
};

// A copy of the current-format key in a private file: one consistent read, or the place where
// a new key is built before it replaces the current one.
struct ScratchStore {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;

    ScratchStore()
    {
        if (!dir.isValid())
            throw HdgsError(QStringLiteral("Cannot create a temporary folder: %1").arg(dir.errorString()));
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("hdgs.ini")));
    }

    void copyFrom(const SettingsStore &source)
    {
        const QString key = HdgsRegPath();
        if (source.keyExists(key))
            store->importKey(key, source.exportKey(key));
        else
            store->createKey(key);
    }
};

QString errorText(const std::exception &e)
{
    if (const auto *s = dynamic_cast<const SettingsError *>(&e))
        return s->message();
    if (const auto *h = dynamic_cast<const HdgsError *>(&e))
        return h->message();
    return QString::fromLocal8Bit(e.what());
}

// The format stored in snapshot, of its own kind (a plain ThdgsBase for another style).
std::unique_ptr<ThdgsBase> formatOfStore(const SettingsStore &snapshot)
{
    const int style = optInt(StoreIO(snapshot), QStringLiteral("HdFieldExtractStyle"), 0);
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        format = std::make_unique<ThdgsBase>();
    return format;
}

enum ClockUnit { NoUnit, YearUnit, MonthUnit, DayUnit };

QDate shiftDate(const QDate &date, ClockUnit unit, int steps)
{
    switch (unit) {
    case YearUnit: return date.addYears(steps);
    case MonthUnit: return date.addMonths(steps);
    case DayUnit: return date.addDays(steps);
    case NoUnit: break;
    }
    return date;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool CheckFormatName(const QString &name, QString *error)
{
    const QString trimmed = name.trimmed();
    QString message;
    if (trimmed.isEmpty()) {
        message = QStringLiteral("请输入话单格式名称.");
    } else {
        for (QChar c : trimmed) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) {
                message = QStringLiteral("话单格式名称不能含有控制字符。");
                break;
            }
            if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
                message = QStringLiteral("话单格式名称不能含有“[”或“]”。");
                break;
            }
        }
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

QString DefaultFormatName() { return QStringLiteral("话单格式设置"); }

bool CheckFieldSeparator(const QString &separator, QString *error)
{
    QString message;
    if (separator.isEmpty()) {
        message = QStringLiteral("分隔字符串不能为空。");
    } else {
        for (QChar c : separator) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
                message = QStringLiteral("分隔字符串只能由可打印的半角字符（0x20～0x7E）组成，"
                                         "否则话单行中不会出现它。");
                break;
            }
        }
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

bool CheckHuanHang(qint64 huanHang, QString *error)
{
    QString message;
    if (huanHang == 0)
        message = QStringLiteral("系统禁止使用 0 作为换行符！");
    else if (!IsValidHuanHang(huanHang))
        message = QStringLiteral("换行符只能是 1～31 或 127～255，"
                                 "32～126 是话单中的可打印字符，其它数值不会出现在数据中。");
    if (error)
        *error = message;
    return message.isEmpty();
}

bool ThdgsBase::CheckFormat(QString *error) const
{
    QString message;
    if (HdFieldExtractStyle != PosStyle && HdFieldExtractStyle != SepStyle)
        message = QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(HdFieldExtractStyle);
    else if (HuanHang != 0)  // 0 is stored for the default 10
        CheckHuanHang(HuanHang, &message);
    if (message.isEmpty() && !MachineName.isEmpty())
        CheckFormatName(MachineName, &message);
    if (error)
        *error = message;
    return message.isEmpty();
}

std::unique_ptr<ThdgsBase> CreateHdgs(int style)
{
    switch (style) {
    case ThdgsBase::PosStyle: return std::make_unique<ThdgsOfPos>();
    case ThdgsBase::SepStyle: return std::make_unique<ThdgsOfSep>();
    default: return nullptr;
    }
}

std::unique_ptr<ThdgsBase> LoadCurrentHdgs(SettingsStore *store, const QString &dataFolder, HdClock clock)
{
    ThdgsBase probe;
    probe.SetStorage(store, dataFolder);
    ScratchStore snapshot;
    snapshot.copyFrom(probe.Store());
    const StoreIO io(*snapshot.store);
    // A new installation has saved no format yet: nothing to load, and nothing wrong.
    if (!io.has(QStringLiteral("HdFieldExtractStyle")) && !io.has(QStringLiteral("zjFrom")))
        return nullptr;
    const int style = optInt(io, QStringLiteral("HdFieldExtractStyle"), 0);
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        return nullptr;
    format->SetStorage(store, dataFolder);
    format->SetClock(std::move(clock));
    try {
        format->LoadFromSnapshot(*snapshot.store);
    } catch (const SettingsError &e) {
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

std::unique_ptr<ThdgsBase> ThdgsBase::Clone() const
{
    return std::make_unique<ThdgsBase>(*this);
}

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

QString ThdgsBase::LibraryPath() const
{
    return DataFolder() + QLatin1Char('/') + kLibraryName;
}

VlDateTime ThdgsBase::Now() const
{
    return m_clock ? m_clock() : VlDateTime::currentDateTime();
}

bool ThdgsBase::Fail(const QString &message) const
{
    m_lastError = message;
    return false;
}

// The values every format stores. Base is ThdgsBase or const ThdgsBase.
template <class Visitor, class Base>
static void baseValues(Visitor &v, Base &f)
{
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
    ReadValues(StoreIO(snapshot));
    UpdatePbxServices();
    CallTypes.LoadFromRegistry(snapshot);
    CallRights.LoadFromRegistry(snapshot);
}

void ThdgsBase::LoadFromRegistry()
{
    ScratchStore snapshot;
    snapshot.copyFrom(Store());
    LoadFromSnapshot(*snapshot.store);
}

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
        TPBXCallRight rights;
        ReplaceCurrentKey([&](SettingsStore &s) {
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

bool ThdgsBase::SaveToIni(const QString &section)
{
    m_lastError.clear();
    const QString name = section.trimmed();
    QString error;
    if (!CheckFormatName(name, &error))
        return Fail(error);
    if (!MachineName.isEmpty() && !CheckFormatName(MachineName, &error))
        return Fail(error);
    try {
        LineCheckIO check;
        WriteValues(check);
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        if (!QDir().mkpath(DataFolder()))
            throw HdgsError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(DataFolder())));
        if (ini.sectionExists(name) && !ini.eraseSection(name))
            throw HdgsError(QStringLiteral("Cannot write the format library %1").arg(QDir::toNativeSeparators(ini.path())));
        IniIO io(ini, name);
        WriteValues(io);
        CallTypes.SaveToXml(name, DataFolder());
        CallRights.SaveToXml(name, DataFolder());
        return true;
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("话单格式保存失败：%1").arg(errorText(e)));
    }
}

bool ThdgsBase::LoadFromIni(const QString &section)
{
    m_lastError.clear();
    const QString name = section.trimmed();
    QString error;
    if (!CheckFormatName(name, &error))
        return Fail(error);
    try {
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        IniIO io(ini, name);
        ReadValues(io);
        CallTypes.LoadFromXml(name, DataFolder());
        CallRights.LoadFromXml(name, DataFolder());
        return true;
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("调用话单格式失败：%1").arg(errorText(e)));
    }
}

int ThdgsBase::GetRecordId(const QString &, QString &) const { return -1; }
int ThdgsBase::GetCaller(const QString &, QString &) const { return -1; }
int ThdgsBase::GetTrunk(const QString &, QString &) const { return -1; }
int ThdgsBase::GetCalled(const QString &, QString &) const { return -1; }
int ThdgsBase::GetAccount(const QString &, QString &) const { return -1; }
int ThdgsBase::IsAccountRecord(const QString &, bool &) const { return -1; }
int ThdgsBase::GetStartTime(const QString &, VlDateTime &) const { return -1; }
int ThdgsBase::GetEndTime(const QString &, VlDateTime &) const { return -1; }
int ThdgsBase::GetDuration(const QString &, qint64 &) const { return -1; }

int ThdgsBase::GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const
{
    if (GetStartTime(line, start) != 0 || GetEndTime(line, end) != 0 || GetDuration(line, duration) != 0)
        return -1;
    return 0;
}
void ThdgsBase::StripAccountPrefix(const QString &, QString &) const {}

int ThdgsBase::GetFields(const QString &line, TvlFetchedHd &record) const
{
    if (GetTexts(line, record) != 0)
        return -1;
    record.StartDateTime = {};
    record.EndDateTime = {};
    record.Duration = 0;
    return GetTimes(line, record.StartDateTime, record.EndDateTime, record.Duration);
}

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
    record.BAccount = false;
    if (BContainZH)
        IsAccountRecord(line, record.BAccount);
    if (record.BAccount)
        GetAccount(line, record.Account);
    else
        record.ClearAccount();
    return 0;
}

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

bool IsValidHuanHang(qint64 value)
{
    // A printable byte would end lines inside the record text; above 255 no byte ever matches.
    return (value >= 1 && value <= 31) || (value >= 127 && value <= 255);
}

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

bool ThdgsBase::UseNamedFormat(const QString &name)
{
    m_lastError.clear();
    const QString section = name.trimmed();
    QString error;
    if (!CheckFormatName(section, &error))
        return Fail(error);
    try {
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        if (!ini.sectionExists(section))
            return Fail(QStringLiteral("话单格式“%1”不存在。").arg(section));
        // The named format may be of another kind than this object: load it as its own kind.
        const int style = optInt(IniIO(ini, section), QStringLiteral("HdFieldExtractStyle"), PosStyle);
        std::unique_ptr<ThdgsBase> named = CreateHdgs(style);
        if (!named)
            return Fail(QStringLiteral("话单格式“%1”的字段提取方式 %2 无效。").arg(section).arg(style));
        named->m_store = m_store;
        named->m_dataFolder = m_dataFolder;
        named->m_clock = m_clock;
        if (!named->LoadFromIni(section))
            return Fail(named->LastError());
        if (!named->SaveToRegistry())
            return Fail(named->LastError());
        Assign(*named);
        AssignKind(*named);
        return true;
    } catch (const std::exception &e) {
        return Fail(errorText(e));
    }
}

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Fail(QStringLiteral("Failed to call RegSaveKey():\r\n%1").arg(file.errorString()));
    return true;
}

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
        const qint64 style = io.has(QStringLiteral("HdFieldExtractStyle"))
            ? io.integer(QStringLiteral("HdFieldExtractStyle"), 0) : 0;
        if (style != PosStyle && style != SepStyle)
            return Fail(restoreError.arg(
                QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(style)));
        imported = CreateHdgs(int(style));
        const QString typeKey = CallTypeRegPath();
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
        if (!fileHasRecv && hadRecv) {
            scratch.store->importKey(serialKey, Store().exportKey(serialKey));
            bytes = scratch.store->exportKey(HdgsRegPath());
        }
        const auto content = [&serialKey](const SettingsStore &store) {
            QByteArray out;
            for (const QByteArray &line : store.exportKey(serialKey).split('\n'))
                if (!line.startsWith(';'))
                    out += line + '\n';
            return out;
        };
        const bool changedRecv = fileHasRecv && (!hadRecv || content(s) != content(Store()));
        Store().importKey(HdgsRegPath(), bytes);
        m_restoreChangedRecv = changedRecv;
    } catch (const std::exception &e) {
        return Fail(restoreError.arg(QStringLiteral("话单格式文件不能使用：") + errorText(e)));
    }

    // The common part only; the record-id test follows the imported format's own fields.
    ThdgsBase::ReadValues(StoreIO(*scratch.store));
    UpdatePbxServices();
    CallTypes.Assign(imported->CallTypes);
    CallRights.Assign(imported->CallRights);
    try {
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

// ---------------------------------------------------------------------------------------------
// ThdgsOfPos

namespace {

Q_ALWAYS_INLINE bool isFiller(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || u == u'-' || u == u'.' || (u | 0x20) == u'f';
}

// Caller, called number and account: "-", ".", "f" and "F" become blanks, then both ends are
// trimmed; inner blanks stay.
#if defined(__SSE2__)
Q_ALWAYS_INLINE __m128i markBlanksAndFillers(__m128i x)
{
    return _mm_or_si128(markBlanks(x), markFillers(x));
}

// Fillers made blanks, other characters kept.
Q_ALWAYS_INLINE __m128i blankFillers(__m128i x)
{
    const __m128i filler = markFillers(x);
    return _mm_or_si128(_mm_andnot_si128(filler, x), _mm_and_si128(filler, _mm_set1_epi16(' ')));
}
#endif

Q_ALWAYS_INLINE QStringView trimFillers(QStringView text)
{
#if defined(__SSE2__)
    if (text.size() >= 8 && text.size() <= kBitsField && isFiller(text.back()))  // padded
        return trimByBits(text, markBlanksAndFillers);
#endif
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isFiller(text[begin]))
        ++begin;
#if defined(__SSE2__)
    if (trimEightsAtEnd(text.utf16(), begin, end, markBlanksAndFillers))
        return text.sliced(begin, end - begin);
#endif
    while (end > begin && isFiller(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// out = the number with its fillers trimmed and the inner ones made blanks; never null.
void assignCleanNumber(QString &out, QStringView column)
{
#if defined(__SSE2__)
    const qsizetype w = column.size();
    if (w >= 8 && w <= kBitsField) {
        // One pass over the column: each eight characters cleaned into out and marked; the
        // number's ends come from the marks after.
        const QChar *from = column.data();
        QChar *to = ReuseText(out, w);
        const quint64 kept = bitsByEights(w, [&](qsizetype at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), blankFillers(x));
            return keptOfEight(markBlanksAndFillers(x));
        });
        if (kept == 0) {
            out = QString(0, Qt::Uninitialized);
            return;
        }
        const qsizetype begin = qCountTrailingZeroBits(kept);
        const qsizetype n = 64 - qCountLeadingZeroBits(kept) - begin;
        if (begin > 0)
            std::memmove(static_cast<void *>(to), to + begin, size_t(n) * sizeof(QChar));
        out.data_ptr().size = n;
        to[n] = QChar(u'\0');
        return;
    }
#endif
    const QStringView text = trimFillers(column);
    if (text.isEmpty()) {
        out = QString(0, Qt::Uninitialized);
        return;
    }
    const qsizetype n = text.size();
    const QChar *from = text.data();
#if defined(__SSE2__)
    // Eight characters at a time up to the column's end, which lies behind the number.
    const qsizetype room = column.data() + column.size() - from;
    if (room >= 8) {
        assignWithin(out, from, n, room, blankFillers);
        return;
    }
#endif
    QChar *to = ReuseText(out, n);
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t u = from[i].unicode();
        to[i] = unsigned(u - u'0') <= 9u || !isFiller(from[i]) || u <= 0x20 ? from[i] : QLatin1Char(' ');
    }
}

} // namespace

struct ThdgsOfPos::TimeColumns {
    int cols[12];      // year, month, day, hour, minute, second: From, To
    int amPmFrom;
    int amPmTo;
    bool yearNeedsBoth;
};

ThdgsOfPos::ThdgsOfPos()
{
    HdFieldExtractStyle = PosStyle;
}

std::unique_ptr<ThdgsBase> ThdgsOfPos::Clone() const
{
    return std::make_unique<ThdgsOfPos>(*this);
}

bool ThdgsOfPos::SaveToIni(const QString &section)
{
    if (section.trimmed().isEmpty())
        return Fail(QStringLiteral("请输入话单格式名称."));
    return ThdgsBase::SaveToIni(section);
}

bool ThdgsOfPos::LoadFromIni(const QString &section)
{
    if (section.trimmed().isEmpty())
        return Fail(QStringLiteral("请输入话单格式名称."));
    return ThdgsBase::LoadFromIni(section);
}

void ThdgsOfPos::AssignKind(const ThdgsBase &other)
{
    if (const auto *o = dynamic_cast<const ThdgsOfPos *>(&other))
        static_cast<ThdgsPosFields &>(*this) = *o;
}

// The values of a format by column positions (after the base values); which groups are stored
// follows the switches read before them. Pos is ThdgsOfPos or const ThdgsOfPos.
template <class Visitor, class Pos>
static void posValues(Visitor &v, Pos &f)
{
#define HDGS_POS_PAIR(a, b, missing)                                                                   \
    do {                                                                                             \
        v.integer(#a, f.a, 0, missing);                                                              \
        v.integer(#b, f.b, 0, missing);                                                              \
    } while (0)
    constexpr Missing req = Missing::Required;
    constexpr Missing opt = Missing::Default;
    v.integer("infoIdFrom", f.infoIdFrom, 0);
    v.integer("infoIdTo", f.infoIdTo, 0);
    v.integer("bjLeftFilter", f.bjLeftFilter, 0);
    HDGS_POS_PAIR(zjFrom, zjTo, req);
    HDGS_POS_PAIR(trkFrom, trkTo, req);
    HDGS_POS_PAIR(bjFrom, bjTo, req);
    if (f.BContainHDQSSJ) {
        HDGS_POS_PAIR(qsNianFrom, qsNianTo, req);
        HDGS_POS_PAIR(qsYueFrom, qsYueTo, req);
        HDGS_POS_PAIR(qsRiFrom, qsRiTo, req);
        HDGS_POS_PAIR(qsShiFrom, qsShiTo, req);
        HDGS_POS_PAIR(qsFenFrom, qsFenTo, req);
        HDGS_POS_PAIR(qsMiaoFrom, qsMiaoTo, req);
        HDGS_POS_PAIR(qsAmPmFrom, qsAmPmTo, opt);
    }
    if (f.BContainHDZZSJ) {
        HDGS_POS_PAIR(zzNianFrom, zzNianTo, req);
        HDGS_POS_PAIR(zzYueFrom, zzYueTo, req);
        HDGS_POS_PAIR(zzRiFrom, zzRiTo, req);
        HDGS_POS_PAIR(zzShiFrom, zzShiTo, req);
        HDGS_POS_PAIR(zzFenFrom, zzFenTo, req);
        HDGS_POS_PAIR(zzMiaoFrom, zzMiaoTo, req);
        HDGS_POS_PAIR(zzAmPmFrom, zzAmPmTo, opt);
    }
    if (!(f.BContainHDQSSJ && f.BContainHDZZSJ)) {
        HDGS_POS_PAIR(thShiFrom, thShiTo, req);
        HDGS_POS_PAIR(thFenFrom, thFenTo, req);
        HDGS_POS_PAIR(thMiaoFrom, thMiaoTo, req);
        v.integer("thMiaoMultiply", f.thMiaoMultiply, 1);
    }
    if (f.BContainZH) {
        auto &z = f.ZHOption;
        v.integer("zhFrom", z.zhFrom, 0);
        v.integer("zhTo", z.zhTo, 0);
        v.integer("zhInBjLeft", z.zhInBjLeft, 0);
        v.boolean("zhDirectByPos", z.zhDirectByPos, true);
        v.integer("zhInfoIdFrom", z.zhInfoIdFrom, 0);
        v.integer("zhInfoIdTo", z.zhInfoIdTo, 0);
        v.boolean("bjContainZhId", z.bjContainZhId, false);
        v.text("strZhInfoId", z.strZhInfoId, QString());
    }
#undef HDGS_POS_PAIR
}

bool ThdgsOfPos::CheckFormat(QString *error) const
{
    if (!ThdgsBase::CheckFormat(error))
        return false;
    ColumnCheck check;
    posValues(check, *this);
    QString message = check.bad();
    // Without the caller's or the called number's columns no line is ever read.
    if (message.isEmpty() && (zjFrom <= 0 || zjTo < zjFrom))
        message = NoColumnText(QStringLiteral("主叫号码"));
    if (message.isEmpty() && (bjFrom <= 0 || bjTo < bjFrom))
        message = NoColumnText(QStringLiteral("被叫号码"));
    if (error)
        *error = message;
    return message.isEmpty();
}

void ThdgsOfPos::ReadValues(const HdgsValueIO &io)
{
    ThdgsBase::ReadValues(io);
    ValueReader reader(io);
    posValues(reader, *this);
}

void ThdgsOfPos::WriteValues(HdgsValueIO &io) const
{
    ThdgsBase::WriteValues(io);
    ValueWriter writer(io);
    posValues(writer, *this);
}

namespace {

// The trimmed text of columns from..to without copying it; false for an unusable pair. Numbers
// trim their own fillers (blanks among them) and take the columns untrimmed.
Q_ALWAYS_INLINE bool columnView(const QString &line, int from, int to, QStringView &out, bool trim = true)
{
    out = QStringView();
    if (from <= 0 || to <= 0 || to < from)
        return false;
    if (from > line.size())
        return true;
    const qsizetype last = qMin<qsizetype>(to, line.size());
    out = QStringView(line).sliced(from - 1, last - from + 1);
    if (trim)
        out = trimmedView(out);
    return true;
}

// Most number parts are two digits that fill their two columns: read without trimming or a loop
// (64-bit: from may be the largest int).
Q_ALWAYS_INLINE bool digitPair(const QString &line, int from, int to, int &value)
{
    if (from <= 0 || qint64(to) != qint64(from) + 1 || to > line.size())
        return false;
    const QChar *text = line.constData();
    const unsigned high = unsigned(text[from - 1].unicode()) - u'0';
    const unsigned low = unsigned(text[from].unicode()) - u'0';
    if (high > 9 || low > 9)
        return false;
    value = int(high * 10 + low);
    return true;
}

// The day number of a date, 0 when the date is invalid.
Q_ALWAYS_INLINE qint64 dayNumberIfValid(int year, int month, int day, bool &valid)
{
    valid = VlDateTime::isValidDate(year, month, day);
    return valid ? VlDateTime::dayNumberOf(year, month, day) : 0;
}

} // namespace

int ThdgsOfPos::GetColumns(const QString &line, int from, int to, QString &out)
{
    QStringView view;
    const bool ok = columnView(line, from, to, view);
    AssignText(out, view);
    return ok ? 0 : -1;
}

bool ThdgsOfPos::HasRecordId() const
{
    return (infoIdFrom > 0 && infoIdTo > 0) || bjLeftFilter > 0;
}

int ThdgsOfPos::GetCaller(const QString &line, QString &out) const
{
    QStringView view;
    const bool ok = columnView(line, zjFrom, zjTo, view, false);
    assignCleanNumber(out, view);
    return ok ? 0 : -1;
}

int ThdgsOfPos::GetCalled(const QString &line, QString &out) const
{
    QStringView view;
    const bool ok = columnView(line, bjFrom, bjTo, view, false);
    assignCleanNumber(out, view);
    return ok ? 0 : -1;
}

int ThdgsOfPos::GetTrunk(const QString &line, QString &out) const
{
    return GetColumns(line, trkFrom, trkTo, out);
}

int ThdgsOfPos::GetRecordId(const QString &line, QString &out) const
{
    if (infoIdFrom != 0 && infoIdTo != 0)
        return GetColumns(line, infoIdFrom, infoIdTo, out);
    if (bjLeftFilter != 0) {
        // The first characters of the cleaned called number, trimmed.
        QStringView view;
        if (!columnView(line, bjFrom, bjTo, view, false)) {
            out = QString();
            return -1;
        }
        // What follows the first characters is only trimmed away: they are cut from the front.
        qsizetype begin = 0;
        while (begin < view.size() && isFiller(view[begin]))
            ++begin;
        assignCleanNumber(out, view.sliced(begin).left(qMax(bjLeftFilter, 0)));
        return 0;
    }
    out = QString();
    return 0;
}

int ThdgsOfPos::GetAccount(const QString &line, QString &out) const
{
    if (BContainZH && ZHOption.zhInBjLeft != 0) {
        QString called;
        if (GetCalled(line, called) != 0) {
            out = QString();
            return -1;
        }
        assignCleanNumber(out, QStringView(called).left(qMax(ZHOption.zhInBjLeft, 0)));
        return 0;
    }
    QStringView view;
    if (BContainZH && columnView(line, ZHOption.zhFrom, ZHOption.zhTo, view, false))  // an unusable pair: no account
        assignCleanNumber(out, view);
    else
        out = QString();
    return 0;
}

void ThdgsOfPos::GetAccountIdText(const QString &line, QString &out) const
{
    out = TrimControls(ZHOption.strZhInfoId).toLower();
    const QString ext = QStringLiteral("<ext>");
    if (out.contains(ext)) {
        QString caller;
        if (GetCaller(line, caller) != 0)
            caller.clear();
        out.replace(ext, caller);
    }
}

int ThdgsOfPos::IsAccountRecord(const QString &line, bool &out) const
{
    out = false;
    if (!BContainZH)
        return 0;
    if (ZHOption.zhDirectByPos) {
        if (ZHOption.zhInBjLeft == 0) {
            // The account's own columns: looked at in place.
            QStringView view;
            out = columnView(line, ZHOption.zhFrom, ZHOption.zhTo, view, false) && !trimFillers(view).isEmpty();
            return 0;
        }
        QString account;
        GetAccount(line, account);
        out = !account.isEmpty();
        return 0;
    }
    QString id;
    GetAccountIdText(line, id);
    if (ZHOption.bjContainZhId) {
        QString called;
        if (GetCalled(line, called) != 0)
            return -1;
        out = !id.isEmpty() && called.contains(id);
        return 0;
    }
    QString field;
    if (ZHOption.zhInfoIdFrom != 0 && ZHOption.zhInfoIdTo != 0
        && GetColumns(line, ZHOption.zhInfoIdFrom, ZHOption.zhInfoIdTo, field) != 0)
        return -1;
    out = field.compare(id, Qt::CaseInsensitive) == 0;
    return 0;
}

int ThdgsOfPos::GetTexts(const QString &line, TvlFetchedHd &record) const
{
    // Accounts found by an id or inside the called number: the getters one by one.
    if (BContainZH && (!ZHOption.zhDirectByPos || ZHOption.zhInBjLeft != 0))
        return ThdgsBase::GetTexts(line, record);
    QStringView view;
    if (!columnView(line, zjFrom, zjTo, view, false))
        return -1;
    assignCleanNumber(record.CallerNum, view);
    GetColumns(line, trkFrom, trkTo, record.TrunkNum);
    if (!columnView(line, bjFrom, bjTo, view, false))
        return -1;
    assignCleanNumber(record.CalledNum, view);
    if (!ThdgsOfPos::HasRecordId())
        record.RecordId = QString();
    else if (ThdgsOfPos::GetRecordId(line, record.RecordId) != 0)
        return -1;
    // The account's own columns, looked at once.
    record.BAccount = BContainZH && columnView(line, ZHOption.zhFrom, ZHOption.zhTo, view, false)
        && !trimFillers(view).isEmpty();
    if (record.BAccount)
        assignCleanNumber(record.AccountBuffer(), view);
    else
        record.ClearAccount();
    return 0;
}

void ThdgsOfPos::StripAccountPrefix(const QString &line, QString &calledNum) const
{
    int count = 0;
    if (bjLeftFilter != 0) {
        count = bjLeftFilter;
    } else if (ZHOption.zhInBjLeft != 0) {
        count = ZHOption.zhInBjLeft;
    } else if (ZHOption.bjContainZhId) {
        QString id;
        GetAccountIdText(line, id);
        if (!id.isEmpty() && calledNum.startsWith(id))
            count = int(id.size());
    }
    if (count <= 0)
        return;
    if (count >= calledNum.size()) {
        calledNum.remove(0, count);
        return;
    }
    // Moved down in place, so the text keeps its buffer for the next line.
    const qsizetype rest = calledNum.size() - count;
    QChar *text = calledNum.data();
    std::memmove(text, text + count, size_t(rest) * sizeof(QChar));
    calledNum.truncate(rest);
}

ThdgsOfPos::TimeColumns ThdgsOfPos::StartColumns() const
{
    return {{qsNianFrom, qsNianTo, qsYueFrom, qsYueTo, qsRiFrom, qsRiTo, qsShiFrom, qsShiTo, qsFenFrom,
             qsFenTo, qsMiaoFrom, qsMiaoTo},
            qsAmPmFrom, qsAmPmTo, false};
}

ThdgsOfPos::TimeColumns ThdgsOfPos::EndColumns() const
{
    return {{zzNianFrom, zzNianTo, zzYueFrom, zzYueTo, zzRiFrom, zzRiTo, zzShiFrom, zzShiTo, zzFenFrom,
             zzFenTo, zzMiaoFrom, zzMiaoTo},
            zzAmPmFrom, zzAmPmTo, true};
}

// Builds a date-time from the printed parts; the parts the line does not print come from the
// clock (date parts and time parts coarser than the finest printed one) or are 0 (time parts
// finer than the finest printed one). A date built with clock parts that lies more than a day
// ahead of the clock belongs to the previous month (or year). clockUnit gets the finest date
// unit taken from the clock.
int ThdgsOfPos::BuildTime(const QString &line, const TimeColumns &c, LineClock &clock, VlDateTime &out,
                          int *clockUnit) const
{
    int v[6] = {0, 0, 0, 0, 0, 0};
    bool printed[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        const int from = c.cols[2 * i];
        const int to = c.cols[2 * i + 1];
        printed[i] = (i == 0 && c.yearNeedsBoth) ? (from != 0 && to != 0) : (from != 0 || to != 0);
        if (!printed[i] || digitPair(line, from, to, v[i]))
            continue;
        QStringView part;
        if (!columnView(line, from, to, part) || !parsePart(part, v[i]))
            return -1;
    }
    // The finest time part printed; the coarser ones missing, and the date parts missing, come
    // from the clock.
    const int finestTime = printed[5] ? 5 : (printed[4] ? 4 : (printed[3] ? 3 : -1));
    const bool needClock = !printed[0] || !printed[1] || !printed[2] || finestTime < 0
        || (finestTime > 3 && !printed[3]) || (finestTime > 4 && !printed[4]);
    VlDateTime now;
    if (needClock) {
        if (!clock.read) {
            clock.now = Now();
            clock.now.getParts(clock.parts);
            clock.read = true;
        }
        now = clock.now;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) {
            if (!printed[i])
                v[i] = (i >= 3 && finestTime >= 0 && i > finestTime) ? 0 : clock.parts[i];
        }
    }
    if (printed[0] && v[0] < 99)
        v[0] += 2000;
    if (c.amPmFrom != 0 && c.amPmTo != 0) {
        QStringView text;
        if (!columnView(line, c.amPmFrom, c.amPmTo, text))
            return -1;
        // "AM" or "PM" in any case (no other character folds to these letters).
        // Without branches: the marks come in no order a predictor could learn.
        if (text.size() == 2 && (text[1].unicode() | 0x20) == u'm') {
            const char16_t mark = text[0].unicode() | 0x20;
            const int hour = v[3];
            const int midnight = int(mark == u'a') & int(hour == 12);
            const int afternoon = int(mark == u'p') & int(unsigned(hour - 1) <= 10u);
            v[3] = hour + 12 * (afternoon - midnight);
        }
    }
    if (v[3] < 0 || v[3] > 23 || v[4] < 0 || v[4] > 59 || v[5] < 0 || v[5] > 59)
        return -1;
    const qint64 timeMs = ((qint64(v[3]) * 60 + v[4]) * 60 + v[5]) * 1000;
    int year = v[0];
    int month = v[1];
    int day = v[2];
    bool valid = false;
    qint64 days = dayNumberIfValid(year, month, day, valid);
    // The date at the line's time; empty (0) outside the years 1..9999.
    const auto at = [&] { return VlDateTime::fromDayAndTime(days, timeMs); };

    // A line without year or month, read after the turn of the month or year.
    const ClockUnit backUnit = !printed[1] ? MonthUnit : (!printed[0] ? YearUnit : NoUnit);
    if (backUnit != NoUnit
        && ((!valid && backUnit == MonthUnit) || (valid && at().msecs() > now.msecs() + 86400000LL))) {
        if (backUnit == MonthUnit) {
            year = v[1] == 1 ? clampInt(qint64(v[0]) - 1) : v[0];
            month = v[1] == 1 ? 12 : v[1] - 1;
        } else {
            year = clampInt(qint64(v[0]) - 1);
        }
        days = dayNumberIfValid(year, month, day, valid);
    }
    // A line that prints no day, read after midnight: a time ahead of the clock (by more than an
    // hour, which leaves room for an exchange clock running fast) began the day before.
    if (!printed[2] && valid && at().msecs() > now.msecs() + 3600000LL)
        --days;
    if (!valid)
        return -1;
    if (clockUnit)
        *clockUnit = !printed[2] ? DayUnit : (!printed[1] ? MonthUnit : (!printed[0] ? YearUnit : NoUnit));
    out = at();
    return 0;
}

int ThdgsOfPos::GetStartTime(const QString &line, VlDateTime &out) const
{
    if (!BContainHDQSSJ && !BContainHDZZSJ)
        return -1;
    if (!BContainHDQSSJ) {
        VlDateTime end;
        qint64 seconds = 0;
        if (GetEndTime(line, end) != 0 || GetDuration(line, seconds) != 0)
            return -1;
        out = end.addSecs(-seconds);
        return 0;
    }
    LineClock clock;
    return StartFromColumns(line, clock, out);
}

int ThdgsOfPos::StartFromColumns(const QString &line, LineClock &clock, VlDateTime &out) const
{
    return BuildTime(line, StartColumns(), clock, out, nullptr);
}

int ThdgsOfPos::GetEndTime(const QString &line, VlDateTime &out) const
{
    if (!BContainHDQSSJ && !BContainHDZZSJ)
        return -1;
    if (!BContainHDZZSJ) {
        VlDateTime start;
        qint64 seconds = 0;
        if (GetStartTime(line, start) != 0 || GetDuration(line, seconds) != 0)
            return -1;
        out = start.addSecs(seconds);
        return 0;
    }
    LineClock clock;
    return EndFromColumns(line, nullptr, clock, out);
}

int ThdgsOfPos::EndFromColumns(const QString &line, const VlDateTime *knownStart, LineClock &clock,
                               VlDateTime &out) const
{
    VlDateTime end;
    int unit = NoUnit;
    if (BuildTime(line, EndColumns(), clock, end, &unit) != 0)
        return -1;
    // Both built with clock parts: the end never lies before the start.
    if (BContainHDQSSJ && unit != NoUnit) {
        VlDateTime start;
        bool haveStart = true;
        if (knownStart)
            start = *knownStart;
        else
            haveStart = StartFromColumns(line, clock, start) == 0;
        if (haveStart && end < start)
            end = VlDateTime::fromDateTime(shiftDate(end.date(), ClockUnit(unit), 1), end.time());
    }
    out = end;
    return 0;
}

int ThdgsOfPos::GetDuration(const QString &line, qint64 &out) const
{
    if (BContainHDQSSJ && BContainHDZZSJ) {
        VlDateTime start;
        VlDateTime end;
        LineClock clock;
        if (StartFromColumns(line, clock, start) != 0 || EndFromColumns(line, &start, clock, end) != 0)
            return -1;
        out = start.secsTo(end);
        return 0;
    }
    const int cols[6] = {thShiFrom, thShiTo, thFenFrom, thFenTo, thMiaoFrom, thMiaoTo};
    int part[3] = {0, 0, 0};
    QStringView text;
    for (int i = 0; i < 3; ++i) {
        if ((cols[2 * i] == 0 && cols[2 * i + 1] == 0) || digitPair(line, cols[2 * i], cols[2 * i + 1], part[i]))
            continue;
        if (!columnView(line, cols[2 * i], cols[2 * i + 1], text))
            return -1;
        // Mostly a few digits and nothing else.
        if (text.size() <= 9 && !text.isEmpty()) {
            int v = 0;
            qsizetype k = 0;
            for (; k < text.size(); ++k) {
                const unsigned d = unsigned(text[k].unicode()) - u'0';
                if (d > 9)
                    break;
                v = v * 10 + int(d);
            }
            if (k == text.size()) {
                part[i] = v;
                continue;
            }
        }
        if (!parsePart(text, part[i]))
            return -1;
    }
    out = qint64(part[0]) * 3600 + qint64(part[1]) * 60 + qint64(part[2]) * thMiaoMultiply;
    return 0;
}

int ThdgsOfPos::GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const
{
    if (BContainHDQSSJ != BContainHDZZSJ) {
        // One time printed: it is built once, the duration read once, the other time derived.
        LineClock clock;
        VlDateTime printed;
        qint64 seconds = 0;
        if (BContainHDQSSJ) {
            if (StartFromColumns(line, clock, printed) != 0)
                return -1;
            start = printed;
            if (GetDuration(line, seconds) != 0)
                return -1;
            end = printed.addSecs(seconds);
        } else {
            if (EndFromColumns(line, nullptr, clock, printed) != 0 || GetDuration(line, seconds) != 0)
                return -1;
            start = printed.addSecs(-seconds);
            end = printed;
        }
        duration = seconds;
        return 0;
    }
    if (!BContainHDQSSJ)
        return -1;
    // Both printed: each built once, with one reading of the clock.
    LineClock clock;
    VlDateTime s;
    VlDateTime e;
    if (StartFromColumns(line, clock, s) != 0)
        return -1;
    start = s;
    if (EndFromColumns(line, &s, clock, e) != 0)
        return -1;
    end = e;
    duration = s.secsTo(e);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// ThdgsOfSep

namespace {
constexpr qint64 kNoDuration = std::numeric_limits<qint64>::min();
VlDateTime parseTrimmedDateTime(QStringView text);  // fields come trimmed
}

ThdgsOfSep::ThdgsOfSep()
{
    HdFieldExtractStyle = SepStyle;
}

std::unique_ptr<ThdgsBase> ThdgsOfSep::Clone() const
{
    return std::make_unique<ThdgsOfSep>(*this);
}

bool ThdgsOfSep::SaveToIni(const QString &section)
{
    if (section.trimmed().isEmpty())
        return Fail(QStringLiteral("请输入话单格式名称."));
    return ThdgsBase::SaveToIni(section);
}

bool ThdgsOfSep::LoadFromIni(const QString &section)
{
    if (section.trimmed().isEmpty())
        return Fail(QStringLiteral("请输入话单格式名称."));
    return ThdgsBase::LoadFromIni(section);
}

void ThdgsOfSep::AssignKind(const ThdgsBase &other)
{
    if (const auto *o = dynamic_cast<const ThdgsOfSep *>(&other))
        static_cast<ThdgsSepFields &>(*this) = *o;
}

// The values of a format by separated fields (after the base values). Sep is ThdgsOfSep or
// const ThdgsOfSep.
template <class Visitor, class Sep>
static void sepValues(Visitor &v, Sep &f)
{
    v.text("FieldSeparator", f.FieldSeparator, QStringLiteral(","));
    v.integer("zjIndex", f.zjIndex, 0);
    v.integer("bjIndex", f.bjIndex, 0);
    v.integer("trkIndex", f.trkIndex, 0);
    v.integer("qsDateTimeIndex", f.qsDateTimeIndex, 0);
    v.integer("qsDateTimeFmtId", f.qsDateTimeFmtId, 0);
    v.integer("zzDateTimeIndex", f.zzDateTimeIndex, 0);
    v.integer("zzDateTimeFmtId", f.zzDateTimeFmtId, 0);
    v.integer("durationIndex", f.durationIndex, 0);
    v.integer("durationFmtId", f.durationFmtId, 0);
    v.integer("zhIndex", f.zhIndex, 0);
    v.integer("infoIdIndex", f.infoIdIndex, 0);
}

bool ThdgsOfSep::CheckFormat(QString *error) const
{
    if (!ThdgsBase::CheckFormat(error))
        return false;
    QString message;
    if (CheckFieldSeparator(FieldSeparator, &message)) {
        ColumnCheck check;
        sepValues(check, *this);
        message = check.bad();
        // Without the caller's field no line is ever read.
        if (message.isEmpty() && zjIndex <= 0)
            message = NoColumnText(QStringLiteral("主叫号码"));
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

void ThdgsOfSep::ReadValues(const HdgsValueIO &io)
{
    ThdgsBase::ReadValues(io);
    ValueReader reader(io);
    sepValues(reader, *this);
}

void ThdgsOfSep::WriteValues(HdgsValueIO &io) const
{
    ThdgsBase::WriteValues(io);
    ValueWriter writer(io);
    sepValues(writer, *this);
}

namespace {

// Where the n-th (n > 0) c in text lies, or -1.
qsizetype nthIndexOf(QStringView text, char16_t c, int n)
{
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight characters at a time: a set bit pair for each c.
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; i + 8 <= size; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, needle))) & 0x5555u;
        for (; found != 0; found &= found - 1) {
            if (--n == 0)
                return i + qCountTrailingZeroBits(found) / 2;
        }
    }
#endif
    for (; i < size; ++i) {
        if (p[i] == c && --n == 0)
            return i;
    }
    return -1;
}

// The trimmed text before the index-th separator; empty when there is none.
QStringView fieldView(QStringView line, int index, QStringView separator)
{
    if (index <= 0 || separator.isEmpty())
        return {};
    if (separator.size() == 1) {
        const char16_t c = separator.front().unicode();
        qsizetype begin = 0;
        if (index > 1) {
            const qsizetype before = nthIndexOf(line, c, index - 1);
            if (before < 0)
                return {};
            begin = before + 1;
        }
        const qsizetype end = nthIndexOf(line.sliced(begin), c, 1);
        return end < 0 ? QStringView() : trimmedView(line.sliced(begin, end));
    }
    QStringView rest(line);
    for (int i = 1; i <= index; ++i) {
        const qsizetype pos = rest.indexOf(separator);
        if (pos < 0)
            return {};
        if (i == index)
            return trimmedView(rest.left(pos));
        rest = rest.mid(pos + separator.size());
    }
    return {};
}

} // namespace

int ThdgsOfSep::GetField(const QString &line, int index, QString &out, const QString &separator)
{
    AssignText(out, fieldView(line, index, separator));
    return 0;
}

namespace {

// A line split once at a one-character separator: where each of its first separators lies.
class SplitLine {
public:
    static constexpr int kMax = 64;
    SplitLine(const QString &line, char16_t separator, int count) : m_line(line)
    {
        // One pass over the line, 64 characters at a time: a bit for each separator, then as
        // many positions taken from the bits as there are fields to find.
        const char16_t *p = reinterpret_cast<const char16_t *>(line.utf16());
        const qsizetype size = line.size();
        int k = 0;
        for (qsizetype from = 0; k < count && from < size; from += 64) {
            for (quint64 found = separators(p, size, from, separator); found != 0 && k < count; found &= found - 1)
                m_ends[k++] = from + qCountTrailingZeroBits(found);
        }
        for (; k < count; ++k)
            m_ends[k] = -1;
    }

    // As fieldView gives it: the trimmed text before the index-th separator, or nothing.
    Q_ALWAYS_INLINE QStringView operator()(int index) const
    {
        if (index <= 0 || m_ends[index - 1] < 0)
            return {};
        const qsizetype begin = index == 1 ? 0 : m_ends[index - 2] + 1;
        return trimmedView(QStringView(m_line).sliced(begin, m_ends[index - 1] - begin));
    }

    // out = operator()(index).toString().
    Q_ALWAYS_INLINE void assign(QString &out, int index) const
    {
        const QStringView text = (*this)(index);
#if defined(__SSE2__)
        // Copied up to the field's end, which lies behind the trimmed text.
        const qsizetype room = text.isEmpty() ? 0 : m_line.constData() + m_ends[index - 1] - text.data();
        if (room >= 8) {
            assignWithin(out, text.data(), text.size(), room, [](__m128i x) { return x; });
            return;
        }
#endif
        AssignText(out, text);
    }

private:
    // Bit i: p[from + i] is the separator, for the up to 64 characters from from on.
    static quint64 separators(const char16_t *p, qsizetype size, qsizetype from, char16_t separator)
    {
        const qsizetype n = qMin<qsizetype>(64, size - from);
        quint64 found = 0;
        qsizetype i = 0;
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi16(short(separator));
        const auto sixteen = [&](qsizetype at) {
            const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)), needle);
            const __m128i high =
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + 8)), needle);
            return quint64(unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
        };
        for (; i + 16 <= n; i += 16)
            found |= sixteen(from + i) << i;
        if (i < n && size >= 16) {
            // The line's last sixteen characters, without those seen already.
            const qsizetype last = size - 16;
            found |= (sixteen(last) >> (from + i - last)) << i;
            return found;
        }
#endif
        for (; i < n; ++i)
            found |= quint64(p[from + i] == separator) << i;
        return found;
    }

    const QString &m_line;
    qsizetype m_ends[kMax];
};

} // namespace

template <typename Field>
int ThdgsOfSep::TextsFrom(const Field &field, TvlFetchedHd &record) const
{
    if (zjIndex == 0)
        return -1;
    field.assign(record.CallerNum, zjIndex);
    field.assign(record.TrunkNum, trkIndex);
    field.assign(record.CalledNum, bjIndex);
    if (infoIdIndex > 0)
        field.assign(record.RecordId, infoIdIndex);
    else
        record.RecordId = QString();
    const QStringView account = BContainZH ? field(zhIndex) : QStringView();
    record.BAccount = !account.isEmpty();
    if (record.BAccount)
        AssignText(record.AccountBuffer(), account);
    else
        record.ClearAccount();
    return 0;
}

int ThdgsOfSep::GetTexts(const QString &line, TvlFetchedHd &record) const
{
    const int last = qMax(qMax(zjIndex, trkIndex), qMax(qMax(bjIndex, infoIdIndex), BContainZH ? zhIndex : 0));
    if (FieldSeparator.size() != 1 || last > SplitLine::kMax)
        return ThdgsBase::GetTexts(line, record);
    return TextsFrom(SplitLine(line, FieldSeparator.front().unicode(), last), record);
}

int ThdgsOfSep::GetFields(const QString &line, TvlFetchedHd &record) const
{
    const int last = qMax(qMax(qMax(zjIndex, trkIndex), qMax(bjIndex, infoIdIndex)),
                          qMax(qMax(BContainZH ? zhIndex : 0, qsDateTimeIndex), qMax(zzDateTimeIndex, durationIndex)));
    if (FieldSeparator.size() != 1 || last > SplitLine::kMax)
        return ThdgsBase::GetFields(line, record);
    const SplitLine split(line, FieldSeparator.front().unicode(), last);
    if (TextsFrom(split, record) != 0)
        return -1;
    record.StartDateTime = {};
    record.EndDateTime = {};
    record.Duration = 0;
    return TimesFrom(line, split, record.StartDateTime, record.EndDateTime, record.Duration);
}

void ThdgsOfSep::GetDateTimeFormats(QStringList *list)
{
    if (list)
        list->append(QStringLiteral("年-月-日 时:分:秒"));
}

void ThdgsOfSep::GetDurationFormats(QStringList *list)
{
    if (list)
        *list << QStringLiteral("只含秒") << QStringLiteral("分:秒") << QStringLiteral("时:分:秒");
}

int ThdgsOfSep::GetRecordId(const QString &line, QString &out) const
{
    if (infoIdIndex != 0)
        GetField(line, infoIdIndex, out, FieldSeparator);
    else
        out = QString();
    return 0;
}

int ThdgsOfSep::GetCaller(const QString &line, QString &out) const
{
    if (zjIndex == 0) {
        out = QString();
        return -1;
    }
    return GetField(line, zjIndex, out, FieldSeparator);
}

int ThdgsOfSep::GetTrunk(const QString &line, QString &out) const
{
    return GetField(line, trkIndex, out, FieldSeparator);
}

int ThdgsOfSep::GetCalled(const QString &line, QString &out) const
{
    return GetField(line, bjIndex, out, FieldSeparator);
}

int ThdgsOfSep::GetAccount(const QString &line, QString &out) const
{
    return GetField(line, zhIndex, out, FieldSeparator);
}

int ThdgsOfSep::IsAccountRecord(const QString &line, bool &out) const
{
    out = false;
    QString account;
    if (GetAccount(line, account) == 0)
        out = !account.isEmpty();
    return 0;
}

int ThdgsOfSep::ReadDateTimeField(const QString &line, int index, VlDateTime &out) const
{
    const VlDateTime value = parseTrimmedDateTime(fieldView(line, index, FieldSeparator));
    if (value.isEmpty())
        return -1;
    out = value;
    return 0;
}

int ThdgsOfSep::GetStartTime(const QString &line, VlDateTime &out) const
{
    const int qs = qsDateTimeIndex;
    const int zz = zzDateTimeIndex;
    const int d = durationIndex;
    if (qs == 0 && d > 0 && zz > 0) {
        qint64 seconds = kNoDuration;
        VlDateTime end;
        if (GetDuration(line, seconds) != 0 || GetEndTime(line, end) != 0)
            return -1;
        if (seconds != kNoDuration)  // a duration format that reads nothing gives no time either
            out = end.addSecs(-seconds);
        return 0;
    }
    if (qs == 0 && zz == 0)
        return -1;
    if (qs == 0)
        return 0;
    return ReadDateTimeField(line, qs, out);
}

int ThdgsOfSep::GetEndTime(const QString &line, VlDateTime &out) const
{
    const int qs = qsDateTimeIndex;
    const int zz = zzDateTimeIndex;
    const int d = durationIndex;
    if (zz == 0 && qs > 0 && d > 0) {
        VlDateTime start;
        qint64 seconds = kNoDuration;
        if (GetStartTime(line, start) != 0 || GetDuration(line, seconds) != 0)
            return -1;
        if (seconds != kNoDuration)
            out = start.addSecs(seconds);
        return 0;
    }
    if (qs == 0 && zz == 0)
        return -1;
    if (zz == 0)
        return 0;
    return ReadDateTimeField(line, zz, out);
}

int ThdgsOfSep::GetDuration(const QString &line, qint64 &out) const
{
    const int qs = qsDateTimeIndex;
    const int zz = zzDateTimeIndex;
    const int d = durationIndex;
    if (d == 0 && qs == 0 && zz == 0)
        return -1;
    if (d <= 0) {
        if (d == 0 && qs >= 1 && zz >= 1) {
            VlDateTime start;
            VlDateTime end;
            if (GetStartTime(line, start) != 0 || GetEndTime(line, end) != 0)
                return -1;
            out = start.secsTo(end);
        }
        return 0;
    }
    return ReadDurationField(line, out);
}

int ThdgsOfSep::ReadDurationField(const QString &line, qint64 &out) const
{
    return ReadDuration(fieldView(line, durationIndex, FieldSeparator), out);
}

int ThdgsOfSep::ReadDuration(QStringView text, qint64 &out) const
{
    int h = 0;
    int m = 0;
    int s = 0;
    switch (durationFmtId) {
    case 0:
        if (!parsePart(text, s))
            return -1;
        break;
    case 1: {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0 || !parsePart(text.left(colon), m) || !parsePart(text.mid(colon + 1), s))
            return -1;
        break;
    }
    case 2: {
        const qsizetype first = text.indexOf(QLatin1Char(':'));
        if (first < 0)
            return -1;
        const QStringView rest = text.mid(first + 1);
        const qsizetype second = rest.indexOf(QLatin1Char(':'));
        if (second < 0 || !parsePart(text.left(first), h) || !parsePart(rest.left(second), m)
            || !parsePart(rest.mid(second + 1), s))
            return -1;
        break;
    }
    default:
        return 0;
    }
    out = qint64(h) * 3600 + qint64(m) * 60 + s;
    return 0;
}

int ThdgsOfSep::GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const
{
    return TimesFrom(
        line, [&](int index) { return fieldView(line, index, FieldSeparator); }, start, end, duration);
}

template <typename Field>
int ThdgsOfSep::TimesFrom(const QString &line, const Field &field, VlDateTime &start, VlDateTime &end,
                          qint64 &duration) const
{
    const int qs = qsDateTimeIndex;
    const int zz = zzDateTimeIndex;
    const int d = durationIndex;
    const auto readTime = [&](int index, VlDateTime &out) {
        const VlDateTime value = parseTrimmedDateTime(field(index));
        if (value.isEmpty())
            return -1;
        out = value;
        return 0;
    };
    if (qs > 0 && zz > 0 && d == 0) {
        // Both times printed: each read once, the duration between them.
        VlDateTime s;
        VlDateTime e;
        if (readTime(qs, s) != 0)
            return -1;
        start = s;
        if (readTime(zz, e) != 0)
            return -1;
        end = e;
        duration = s.secsTo(e);
        return 0;
    }
    if (qs > 0 && zz == 0 && d > 0) {
        // Start and duration printed: the end is the start plus the duration.
        VlDateTime s;
        if (readTime(qs, s) != 0)
            return -1;
        start = s;
        qint64 seconds = kNoDuration;
        if (ReadDuration(field(d), seconds) != 0)
            return -1;
        if (seconds != kNoDuration) {
            end = s.addSecs(seconds);
            duration = seconds;
        }
        return 0;
    }
    return ThdgsBase::GetTimes(line, start, end, duration);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads 1..maxDigits decimal digits at pos.
bool readNumber(QStringView text, qsizetype &pos, int maxDigits, int &value, int &digits)
{
    value = 0;
    digits = 0;
    while (pos < text.size() && digits < maxDigits) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        ++digits;
        ++pos;
    }
    return digits > 0;
}

bool readChar(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos < text.size() && text[pos].unicode() == c) {
        ++pos;
        return true;
    }
    return false;
}

// ParseRecordDateTime of a text trimmed already.
VlDateTime parseTrimmedDateTime(QStringView text)
{
    if (text.size() == 19) {
        // The usual "yyyy-MM-dd HH:mm:ss": every digit in its place.
        const char16_t *c = text.utf16();
        const auto digit = [c](int i) { return unsigned(c[i]) - u'0'; };
        const auto pair = [&](int i) { return int(digit(i) * 10 + digit(i + 1)); };
        const bool digits = (digit(0) <= 9) & (digit(1) <= 9) & (digit(2) <= 9) & (digit(3) <= 9) & (digit(5) <= 9)
            & (digit(6) <= 9) & (digit(8) <= 9) & (digit(9) <= 9) & (digit(11) <= 9) & (digit(12) <= 9)
            & (digit(14) <= 9) & (digit(15) <= 9) & (digit(17) <= 9) & (digit(18) <= 9);
        if (digits && (c[4] == u'-' || c[4] == u'/') && c[7] == c[4] && c[10] == u' ' && c[13] == u':'
            && c[16] == u':')
            return VlDateTime::fromParts(pair(0) * 100 + pair(2), pair(5), pair(8), pair(11), pair(14), pair(17));
    }
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, digits = 0, n = 0;
    if (!readNumber(text, pos, 4, year, digits) || (digits != 4 && digits != 2))
        return {};
    if (digits == 2)
        year += 2000;
    const char16_t dateSep = pos < text.size() ? text[pos].unicode() : 0;
    if (dateSep != u'-' && dateSep != u'/')
        return {};
    ++pos;
    if (!readNumber(text, pos, 2, month, n) || !readChar(text, pos, dateSep) || !readNumber(text, pos, 2, day, n))
        return {};
    if (pos < text.size()) {
        const qsizetype blanks = pos;
        while (pos < text.size() && text[pos] == QLatin1Char(' '))
            ++pos;
        if (pos == blanks || !readNumber(text, pos, 2, hour, n) || !readChar(text, pos, u':')
            || !readNumber(text, pos, 2, minute, n))
            return {};
        if (readChar(text, pos, u':') && !readNumber(text, pos, 2, second, n))
            return {};
        if (pos != text.size())
            return {};
    }
    return VlDateTime::fromParts(year, month, day, hour, minute, second);
}

} // namespace

VlDateTime ParseRecordDateTime(QStringView text)
{
    return parseTrimmedDateTime(trimmedView(text));
}

} // namespace wdorn
