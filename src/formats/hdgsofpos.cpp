#include "formats/hdgsscans.h"
#include "formats/hdgsvalues.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <cstring>

namespace wdorn {

using namespace hdgs;

namespace {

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

} // namespace wdorn
