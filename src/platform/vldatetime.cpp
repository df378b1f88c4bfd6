#include "platform/vldatetime.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace wdorn {

namespace {

constexpr qint64 kMsPerDay = 86400000LL;
// QDate's Julian day of 1899-12-30, the day-number origin.
constexpr qint64 kOriginJulianDay = 2415019LL;

// Years 1..9999, as the class library takes them; a wider year would overflow the milliseconds.
// Compared as Julian days (0001-01-01 and 9999-12-31), which needs no split into parts.
bool inRange(const QDate &d)
{
    const qint64 jd = d.toJulianDay();
    return d.isValid() && jd >= 1721426LL && jd <= 5373484LL;
}

} // namespace

// The whole part of a day number is the day (counted toward zero); the fraction, taken in absolute
// value, is the time of that day. So -1.25 is 1899-12-29 06:00, and -0.5 the same as 0.5.
VlDateTime VlDateTime::fromDayNumber(double days)
{
    // Outside 0001-01-01 .. 9999-12-31 the class library refuses the value; here it is empty.
    if (!std::isfinite(days) || days < -693594.0 || days >= 2958466.0)
        return {};
    const double whole = std::trunc(days);
    const double frac = std::fabs(days - whole);
    const qint64 timeMs = qint64(std::llround(frac * double(kMsPerDay)));
    return fromMSecs(qint64(whole) * kMsPerDay + timeMs);
}

VlDateTime VlDateTime::fromDate(int year, int month, int day)
{
    return fromParts(year, month, day, 0, 0, 0);
}

VlDateTime VlDateTime::fromTime(int hour, int minute, int second, int msec)
{
    return fromMSecs(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec);
}

VlDateTime VlDateTime::fromDateTime(const QDate &date, const QTime &time)
{
    qint64 ms = 0;
    if (date.isValid() && !inRange(date))
        return {};
    if (date.isValid())
        ms = (date.toJulianDay() - kOriginJulianDay) * kMsPerDay;
    if (time.isValid())
        ms += time.msecsSinceStartOfDay();
    return fromMSecs(ms);
}

VlDateTime VlDateTime::fromQDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    return fromDateTime(local.date(), local.time());
}

VlDateTime VlDateTime::fromStoredText(const QString &text)
{
    // Date and time are parsed apart so that a wall time inside a DST gap is still read as written.
    const QString t = text.trimmed();
    if (t.size() < 10)
        return {};
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    if (t.size() == 10)
        return fromDateTime(d, QTime(0, 0));
    const QChar sep = t.at(10);
    if (sep != QLatin1Char(' ') && sep != QLatin1Char('T'))
        return {};
    const QString rest = t.mid(11).trimmed();
    QTime tm = QTime::fromString(rest, QStringLiteral("HH:mm:ss"));
    if (!tm.isValid())
        tm = QTime::fromString(rest, QStringLiteral("HH:mm:ss.zzz"));
    if (!tm.isValid())
        tm = QTime::fromString(rest, QStringLiteral("HH:mm"));
    if (!tm.isValid())
        return {};
    return fromDateTime(d, tm);
}

void VlDateTime::dateOfDayNumber(qint64 days, int &year, int &month, int &day)
{
    const qint64 z = days + 693899;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 y = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    year = int(y <= 0 ? y - 1 : y);
}

void VlDateTime::getParts(int parts[6]) const
{
    // The record parser asks for the clock's parts on every line: the last answer is kept.
    thread_local qint64 lastMs = std::numeric_limits<qint64>::min();
    thread_local qint64 lastDays = std::numeric_limits<qint64>::min();
    thread_local int last[6];
    if (m_ms != lastMs) {
        const qint64 days = dayNumber();
        if (days != lastDays)
            dateOfDayNumber(days, last[0], last[1], last[2]);
        lastDays = days;
        const qint64 ms = m_ms - days * kMsPerDay;
        last[3] = int(ms / 3600000);
        last[4] = int(ms / 60000 % 60);
        last[5] = int(ms / 1000 % 60);
        lastMs = m_ms;
    }
    std::memcpy(parts, last, sizeof last);
}

VlDateTime VlDateTime::currentDateTime()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

double VlDateTime::toDayNumber() const
{
    const qint64 days = dayNumber();
    const qint64 timeMs = m_ms - days * kMsPerDay;
    const double frac = double(timeMs) / double(kMsPerDay);
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDate VlDateTime::date() const
{
    return QDate::fromJulianDay(dayNumber() + kOriginJulianDay);
}

QTime VlDateTime::time() const
{
    const qint64 days = dayNumber();
    return QTime::fromMSecsSinceStartOfDay(int(m_ms - days * kMsPerDay));
}

QDateTime VlDateTime::toQDateTime() const
{
    return QDateTime(date(), time(), Qt::LocalTime);
}

QString VlDateTime::toStoredText() const
{
    return date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
           + time().toString(QStringLiteral("HH:mm:ss"));
}

QString VlDateTime::toString(const QString &format) const
{
    // Formatted from the fields, so a wall time that does not exist locally (DST gap) still shows.
    return QDateTime(date(), time(), Qt::UTC).toString(format);
}

VlDateTime VlDateTime::datePart() const
{
    return fromMSecs(dayNumber() * kMsPerDay);
}

VlDateTime VlDateTime::timePart() const
{
    return fromMSecs(m_ms - dayNumber() * kMsPerDay);
}

int VlDateTime::year() const { return date().year(); }
int VlDateTime::month() const { return date().month(); }
int VlDateTime::day() const { return date().day(); }
int VlDateTime::hour() const { return time().hour(); }
int VlDateTime::minute() const { return time().minute(); }
int VlDateTime::second() const { return time().second(); }
int VlDateTime::dayOfWeek() const { return dayOfWeekOf(dayNumber()); }

} // namespace wdorn
