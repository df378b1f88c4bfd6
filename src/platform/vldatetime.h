#pragma once
// Wall-clock date-time with millisecond resolution, counted from 1899-12-30 00:00:00 (the class
// library's day-number origin). A zero value is the empty date-time, as day number 0 was.
// Durations are integer seconds or milliseconds; day numbers appear only at conversion.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <compare>

namespace wdorn {

class VlDateTime {
public:
    constexpr VlDateTime() = default;
    static VlDateTime fromMSecs(qint64 msecsSinceOrigin)
    {
        VlDateTime v;
        v.m_ms = msecsSinceOrigin;
        return v;
    }
    static VlDateTime fromDayNumber(double days);             // rounded to the millisecond
    static VlDateTime fromDate(int year, int month, int day);  // invalid date or year outside 1..9999: empty
    static VlDateTime fromTime(int hour, int minute, int second, int msec = 0);  // a time of day
    static VlDateTime fromDateTime(const QDate &date, const QTime &time);  // year outside 1..9999: empty
    static VlDateTime fromQDateTime(const QDateTime &dt);     // local wall time
    static VlDateTime fromStoredText(const QString &text);     // "yyyy-MM-dd HH:mm:ss", empty on error
    static VlDateTime currentDateTime();

    // Calendar arithmetic without QDate, counted as QDate counts (proleptic Gregorian, no year 0).
    // Inline: the record parser builds two date-times per line with them.
    static bool isValidDate(int year, int month, int day)
    {
        if (year == 0 || month < 1 || month > 12 || day < 1)
            return false;
        if (month != 2) {
            static constexpr int days[13] = {0, 31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            return day <= days[month];
        }
        const qint64 y = year < 0 ? qint64(year) + 1 : year;  // 1 BC is a leap year
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return day <= (leap ? 29 : 28);
    }
    // Days from the origin to a valid date.
    static qint64 dayNumberOf(int year, int month, int day)
    {
        if (unsigned(year - 1901) < 199u) {
            // 1901..2099, every fourth year a leap year: shifts and products, no division.
            static constexpr unsigned daysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
            const unsigned y = unsigned(year - 1900);
            return 2 + y * 365 + ((y - 1) >> 2) + daysBeforeMonth[month] + unsigned(month > 2 && (y & 3) == 0)
                + unsigned(day) - 1;
        }
        // Counted in astronomical years (1 BC = 0), the year starting in March: the days of the
        // year before the first of each month.
        static constexpr unsigned daysBefore[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
        qint64 y = year < 0 ? qint64(year) + 1 : year;
        if (month <= 2)
            --y;
        const qint64 era = y >= 0 ? qint64(quint64(y) / 400) : (y - 399) / 400;
        const unsigned yearOfEra = unsigned(y - era * 400);
        const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + daysBefore[month] + unsigned(day) - 1;
        return era * 146097 + qint64(dayOfEra) - 693899;  // 0 = 1899-12-30
    }
    static void dateOfDayNumber(qint64 days, int &year, int &month, int &day);
    // A valid date with the milliseconds of its day; empty outside the years 1..9999 (as fromDateTime).
    static VlDateTime fromDayAndTime(qint64 days, qint64 msOfDay)
    {
        if (days < -693593LL || days > 2958465LL)  // 0001-01-01, 9999-12-31
            return {};
        return fromMSecs(days * 86400000LL + msOfDay);
    }
    // A date-time from its parts; empty for an invalid date, a year outside 1..9999 or a time part
    // out of range.
    static VlDateTime fromParts(int year, int month, int day, int hour, int minute, int second)
    {
        if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
            || second > 59)
            return {};
        return fromDayAndTime(dayNumberOf(year, month, day), ((qint64(hour) * 60 + minute) * 60 + second) * 1000);
    }
    // 1 = Monday .. 7 = Sunday of a day number (day 0, 1899-12-30, is a Saturday).
    static int dayOfWeekOf(qint64 days) { return int(((days + 5) % 7 + 7) % 7) + 1; }
    // year, month, day, hour, minute, second
    void getParts(int parts[6]) const;
    // Days from the origin to this date-time's date (rounded down before the origin).
    qint64 dayNumber() const { return m_ms / 86400000LL - (m_ms % 86400000LL < 0 ? 1 : 0); }

    bool isEmpty() const { return m_ms == 0; }
    qint64 msecs() const { return m_ms; }
    double toDayNumber() const;
    QDate date() const;
    QTime time() const;
    QDateTime toQDateTime() const;                             // local wall time
    QString toStoredText() const;                              // "yyyy-MM-dd HH:mm:ss"
    QString toString(const QString &format) const;             // QDateTime format

    VlDateTime datePart() const;
    VlDateTime timePart() const;
    VlDateTime addSecs(qint64 s) const { return fromMSecs(m_ms + s * 1000); }
    VlDateTime addMSecs(qint64 ms) const { return fromMSecs(m_ms + ms); }
    VlDateTime addDays(qint64 d) const { return fromMSecs(m_ms + d * 86400000LL); }
    // Whole seconds, truncated toward zero (C++ division).
    qint64 secsTo(const VlDateTime &other) const { return (other.m_ms - m_ms) / 1000; }
    qint64 msecsTo(const VlDateTime &other) const { return other.m_ms - m_ms; }

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int dayOfWeek() const;                                     // 1 = Monday .. 7 = Sunday

    auto operator<=>(const VlDateTime &) const = default;

private:
    qint64 m_ms = 0;
};

} // namespace wdorn
