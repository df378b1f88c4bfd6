/*
 * Pulls call records out of text lines whose fields are divided by a separator. Field numbers
 * count from 1, and 0 means the format has no such field. GetTexts and GetFields split the line
 * once with SplitLine when the separator is one character and the highest needed column is at most
 * 64, then hand the split to TextsFrom and TimesFrom; other layouts go to the base class. The
 * single-field getters scan the line anew through fieldView. A start, end or duration that is not
 * printed is worked out from the other two.
 */
#include "formats/hdgsscans.h"
#include "formats/hdgsvalues.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QtAlgorithms>
#include <limits>

namespace wdorn {

using namespace hdgs;

namespace {
// Put into a duration before ReadDuration, which returns 0 without writing when durationFmtId is
// unknown; finding this value still there means nothing was read.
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
    // A name of blanks only is refused before the base class touches the store; any other name is
    // passed on untrimmed.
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
    // Only the ThdgsSepFields part is copied. When other is a different kind of format, the cast
    // gives null and this object's fields stay as they are.
    if (const auto *o = dynamic_cast<const ThdgsOfSep *>(&other))
        static_cast<ThdgsSepFields &>(*this) = *o;
}

// The values of a format by separated fields (after the base values). Sep is ThdgsOfSep or
// const ThdgsOfSep.
template <class Visitor, class Sep>
static void sepValues(Visitor &v, Sep &f)
{
    // ColumnCheck, ValueReader and ValueWriter all walk this list, so a value added here is
    // checked, loaded and saved together. The strings are the stored names: after renaming one,
    // values saved under the old name read as the default. Names ending in Index also get the
    // column range check.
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
    // Errors are reported in order: base values, separator, column ranges, then the missing caller
    // column. Only the first one found reaches the caller.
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
    // Written on success too, so an earlier message in *error is replaced by an empty one.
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
    // Defaults are written out like other values, so a saved format does not depend on the
    // defaults in sepValues when it is read back.
    ValueWriter writer(io);
    sepValues(writer, *this);
}

namespace {

// The trimmed text before the index-th separator; empty when there is none.
QStringView fieldView(QStringView line, int index, QStringView separator)
{
    // A column number of 0 is an unset field and reads as empty.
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
        // A field counts only if a separator follows it. In "13,25," field 2 begins at 3 and ends
        // at the comma at 5, giving "25"; in "13,25" field 2 is empty.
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
        // Steps over the whole separator. With "||", "a||b||" becomes "b||" after the first round,
        // and the second round returns "b".
        rest = rest.mid(pos + separator.size());
    }
    return {};
}

} // namespace

// Returns 0 even when the line has no such field; the caller sees only an empty out.
int ThdgsOfSep::GetField(const QString &line, int index, QString &out, const QString &separator)
{
    AssignText(out, fieldView(line, index, separator));
    return 0;
}

// The view points into line's characters, so it must not outlive them.
QStringView ThdgsOfSep::FieldView(QStringView line, int index, QStringView separator)
{
    return fieldView(line, index, separator);
}

namespace {

// A line split once at a one-character separator: where each of its first separators lies.
class SplitLine {
public:
    static constexpr int kMax = 64;
    // count must not exceed kMax, since m_ends is filled without a bounds test; GetTexts and
    // GetFields check this first. Entries from count on stay uninitialised, so no index above
    // count may be asked for.
    SplitLine(const QString &line, char16_t separator, int count) : m_line(line)
    {
        // One pass over the line, 64 characters at a time: a bit for each separator, then as
        // many positions taken from the bits as there are fields to find.
        const char16_t *p = reinterpret_cast<const char16_t *>(line.utf16());
        const qsizetype size = line.size();
        int k = 0;
        for (qsizetype from = 0; k < count && from < size; from += 64) {
            // Clearing the lowest set bit moves on to the next separator. For "ab,c," the bits are
            // 2 and 4, so m_ends becomes 2, 4. The scan ends once count positions are found,
            // leaving the rest of the line unread.
            for (quint64 found = separatorBits(p, size, from, separator); found != 0 && k < count; found &= found - 1)
                m_ends[k++] = from + qCountTrailingZeroBits(found);
        }
        // Separators the line does not have are marked -1, which operator() turns into an empty
        // field.
        for (; k < count; ++k)
            m_ends[k] = -1;
    }

    // As fieldView gives it: the trimmed text before the index-th separator, or nothing.
    Q_ALWAYS_INLINE QStringView operator()(int index) const
    {
        if (index <= 0 || m_ends[index - 1] < 0)
            return {};
        // Positions are filled in order, so when this field's end exists the one before it does
        // too. In "ab,c," field 2 runs from 2 + 1 to 4, giving "c".
        const qsizetype begin = index == 1 ? 0 : m_ends[index - 2] + 1;
        return trimmedViewIn(m_line, begin, m_ends[index - 1]);
    }

    // out = operator()(index).toString().
    Q_ALWAYS_INLINE void assign(QString &out, int index) const
    {
        const QStringView text = (*this)(index);
        // The separator's position is passed along because assignField may copy whole blocks up to
        // it, beyond the trimmed text. An empty text needs no such limit.
        assignField(out, text, text.isEmpty() ? nullptr : m_line.constData() + m_ends[index - 1]);
    }

private:
    // Held by reference: the line must live, unchanged, as long as the split.
    const QString &m_line;
    qsizetype m_ends[kMax];
};

} // namespace

template <typename Field>
int ThdgsOfSep::TextsFrom(const Field &field, TvlFetchedHd &record) const
{
    // Without a caller column the record is left untouched.
    if (zjIndex == 0)
        return -1;
    field.assign(record.CallerNum, zjIndex);
    field.assign(record.TrunkNum, trkIndex);
    field.assign(record.CalledNum, bjIndex);
    // An unset id is emptied explicitly, so a record used for several lines does not keep the
    // previous id.
    if (infoIdIndex > 0)
        field.assign(record.RecordId, infoIdIndex);
    else
        record.RecordId = QString();
    // The account column is read only when BContainZH is set, and BAccount is true only when that
    // column holds text.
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
    // The highest column needed decides how far the line is scanned. zhIndex counts only with
    // BContainZH, matching the condition under which TextsFrom reads it; a new column read there
    // must be added here and in GetFields.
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
    // TimesFrom can return without setting all three, on failure and for an unknown duration
    // format, so values from an earlier line are cleared first. On a bad time the texts are
    // already in the record although -1 is returned.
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
    // The position in this list is the durationFmtId that ReadDuration switches on: 0 seconds, 1
    // minutes and seconds, 2 hours, minutes and seconds. Reordering it would change the meaning of
    // stored formats.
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
    // Only an unset column gives -1. A configured column that is missing from the line gives 0 and
    // an empty number.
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
    // out keeps its old value when the text is no date and time.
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
    // Start not printed: end minus duration, so 10:05:00 and 90 seconds give 10:03:30. GetEndTime
    // derives only when zz is 0, and here it is above 0, so the two methods cannot call each other
    // endlessly.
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
    // Only the end is known: this counts as success, but out is not written.
    if (qs == 0)
        return 0;
    return ReadDateTimeField(line, qs, out);
}

int ThdgsOfSep::GetEndTime(const QString &line, VlDateTime &out) const
{
    const int qs = qsDateTimeIndex;
    const int zz = zzDateTimeIndex;
    const int d = durationIndex;
    // The mirror of GetStartTime: 10:03:30 plus 90 seconds gives 10:05:00. qs is above 0 here, so
    // GetStartTime reads its column directly.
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
        // A printed duration takes precedence; the difference of the two times is used only when
        // there is no duration column. With just one time column the result is 0 and out stays
        // unwritten.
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
    // Parts go through parsePart, which refuses an empty part, inner blanks and values beyond 32
    // bits. Their size is otherwise not limited: "90:15" in format 1 gives 90 * 60 + 15 = 5415.
    switch (durationFmtId) {
    case 0:
        if (!parsePart(text, s))
            return -1;
        break;
    case 1: {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // A second colon ends up in the seconds part and fails there, so "1:02:03" is refused in
        // this format.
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
        // An unknown format is no error, but out is left alone; callers detect this with
        // kNoDuration.
        return 0;
    }
    // Widened before multiplying: 600000 hours are 2160000000 seconds, more than an int holds.
    // "1:02:03" gives 3600 + 120 + 3 = 3723.
    out = qint64(h) * 3600 + qint64(m) * 60 + s;
    return 0;
}

int ThdgsOfSep::GetTimes(const QString &line, VlDateTime &start, VlDateTime &end, qint64 &duration) const
{
    return TimesFrom(
        line, [&](int index) { return fieldView(line, index, FieldSeparator); }, start, end, duration);
}

// Field is anything that returns trimmed text for a column number: a SplitLine in GetFields, a
// fresh scan per column in GetTimes.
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
        // Stored before the end is read, so a line with a bad end returns -1 but still delivers
        // its start.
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
        // With an unknown duration format only the start is set, and the line still succeeds.
        if (seconds != kNoDuration) {
            end = s.addSecs(seconds);
            duration = seconds;
        }
        return 0;
    }
    // The remaining layouts, such as all three columns printed or no start column, are left to the
    // base class.
    return ThdgsBase::GetTimes(line, start, end, duration);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads 1..maxDigits decimal digits at pos.
bool readNumber(QStringView text, qsizetype &pos, int maxDigits, int &value, int &digits)
{
    value = 0;
    digits = 0;
    // Stops at maxDigits, so the value cannot overflow for the 2 and 4 used here; a further digit
    // stays at pos for the next step to refuse.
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
    // pos moves only on a match, which lets the caller try an optional character.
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
        // Unsigned subtraction makes characters below '0' wrap to huge numbers, so one comparison
        // with 9 tests both ends of the digit range.
        const auto digit = [c](int i) { return unsigned(c[i]) - u'0'; };
        const auto pair = [&](int i) { return int(digit(i) * 10 + digit(i + 1)); };
        // Joined with & rather than &&, so all fourteen digits are tested without a branch for
        // each.
        const bool digits = (digit(0) <= 9) & (digit(1) <= 9) & (digit(2) <= 9) & (digit(3) <= 9) & (digit(5) <= 9)
            & (digit(6) <= 9) & (digit(8) <= 9) & (digit(9) <= 9) & (digit(11) <= 9) & (digit(12) <= 9)
            & (digit(14) <= 9) & (digit(15) <= 9) & (digit(17) <= 9) & (digit(18) <= 9);
        // A 19-character text of another shape is not refused here but falls through to the scan
        // below, as "2024-1-05  10:03:30" with its two blanks does.
        if (digits && (c[4] == u'-' || c[4] == u'/') && c[7] == c[4] && c[10] == u' ' && c[13] == u':'
            && c[16] == u':')
            return VlDateTime::fromParts(pair(0) * 100 + pair(2), pair(5), pair(8), pair(11), pair(14), pair(17));
    }
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, digits = 0, n = 0;
    if (!readNumber(text, pos, 4, year, digits) || (digits != 4 && digits != 2))
        return {};
    // Two-digit years are always taken as 20yy: "24" becomes 2024.
    if (digits == 2)
        year += 2000;
    // At the end of the text this is 0, which the next test refuses. The same character must also
    // stand between month and day, so "2024-01/05" fails.
    const char16_t dateSep = pos < text.size() ? text[pos].unicode() : 0;
    if (dateSep != u'-' && dateSep != u'/')
        return {};
    ++pos;
    if (!readNumber(text, pos, 2, month, n) || !readChar(text, pos, dateSep) || !readNumber(text, pos, 2, day, n))
        return {};
    // A date alone is accepted and keeps the time 00:00:00.
    if (pos < text.size()) {
        const qsizetype blanks = pos;
        while (pos < text.size() && text[pos] == QLatin1Char(' '))
            ++pos;
        // Once anything follows the date, at least one blank, an hour and a minute are required.
        if (pos == blanks || !readNumber(text, pos, 2, hour, n) || !readChar(text, pos, u':')
            || !readNumber(text, pos, 2, minute, n))
            return {};
        // Seconds may be absent, but a colon after the minute must be followed by a digit: "10:03"
        // passes and "10:03:" does not.
        if (readChar(text, pos, u':') && !readNumber(text, pos, 2, second, n))
            return {};
        if (pos != text.size())
            return {};
    }
    // Only digit counts and separators have been checked in the scan; a month of 13 is passed on
    // as read.
    return VlDateTime::fromParts(year, month, day, hour, minute, second);
}

} // namespace

// The entry for text that may still be padded; fieldView and SplitLine trim their fields already,
// so the parsing above skips this step.
VlDateTime ParseRecordDateTime(QStringView text)
{
    return parseTrimmedDateTime(trimmedView(text));
}

} // namespace wdorn
