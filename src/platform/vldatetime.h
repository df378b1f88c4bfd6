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
    static VlDateTime fromMSecs(qint64 msecsSinceOrigin);
    static VlDateTime fromDayNumber(double days);             // rounded to the millisecond
    static VlDateTime fromDate(int year, int month, int day);  // invalid date or year outside 1..9999: empty
    static VlDateTime fromTime(int hour, int minute, int second, int msec = 0);  // a time of day
    static VlDateTime fromDateTime(const QDate &date, const QTime &time);  // year outside 1..9999: empty
    static VlDateTime fromQDateTime(const QDateTime &dt);     // local wall time
    static VlDateTime fromStoredText(const QString &text);     // "yyyy-MM-dd HH:mm:ss", empty on error
    static VlDateTime currentDateTime();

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
    qint64 secsTo(const VlDateTime &other) const;              // whole seconds, truncated toward zero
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
