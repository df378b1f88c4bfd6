/*
 * Converts time spans to clock texts and back, and formats date stamps. The span formatters split
 * off the sign, pass the unsigned amount to hms and put '-' in front again; days and fractional
 * seconds are first brought to whole milliseconds. Spans that are not finite are shown as zero.
 */
#include "app/vldatetimefunc.h"

#include <cmath>

namespace wdorn {

namespace {

// Hours are not wrapped at a day: 90061 seconds give "25:01:01".
QString hms(quint64 totalSeconds)
{
    const quint64 hours = totalSeconds / 60 / 60;
    const quint64 minutes = (totalSeconds - hours * 3600) / 60;
    const quint64 seconds = totalSeconds - hours * 3600 - minutes * 60;
    return QString::asprintf("%02llu:%02d:%02d", static_cast<unsigned long long>(hours), int(minutes),
                             int(seconds));
}

quint64 magnitude(qint64 value)
{
    // Subtracting as unsigned also works for the smallest qint64, whose plain negation would
    // overflow.
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

quint16 readPart(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // Text that is not a number counts as 0, so HmsToTime does not report bad input.
    return ok ? quint16(value) : 0;
}

} // namespace

QString SecondsToHms(qint64 seconds)
{
    const QString text = hms(magnitude(seconds));
    return seconds < 0 ? u'-' + text : text;
}

QString DaysToHms(double days)
{
    if (!std::isfinite(days))
        return SecondsToHms(0);
    // Rounded to the millisecond first, so that a span such as 1/86400 is one second, not 0.99999.
    const qint64 msecs = qint64(std::llround(days * 86400000.0));
    // The division cuts toward zero: -1500 ms become -1 second, and -500 ms become 0, shown
    // without a sign.
    return SecondsToHms(msecs / 1000);
}

QString MSecsToHmsMs(bool withMs, qint64 msecs)
{
    const quint64 total = magnitude(msecs);
    QString text = hms(total / 1000);
    if (withMs)
        text += QString::asprintf(".%03d", int(total % 1000));
    // The sign comes from the full value, so -500 without milliseconds still reads "-00:00:00".
    return msecs < 0 ? u'-' + text : text;
}

QString SecondsToHmsMs(bool withMs, double seconds)
{
    if (!std::isfinite(seconds))
        return MSecsToHmsMs(withMs, 0);
    // Rounded up; the small allowance keeps binary noise (2.3 * 1000 = 2300.0000000000005) from
    // adding a millisecond.
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    // 1.2345 seconds are 1234.5 ms, rounded up to 1235 and shown as "00:00:01.235".
    return MSecsToHmsMs(withMs, qint64(ms));
}

VlDateTime HmsToTime(const QString &input)
{
    QString text = input;
    quint16 hours = 0;
    quint16 minutes = 0;
    qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        hours = readPart(text.left(colon));
        text = text.mid(colon + 1).trimmed();
    }
    colon = text.indexOf(u':');
    if (colon >= 0) {
        minutes = readPart(text.left(colon));
        text = text.mid(colon + 1).trimmed();
    }
    const quint16 seconds = readPart(text);
    // "01:02:03" gives 3600 + 120 + 3 = 3723 seconds; a text without a colon is read as seconds
    // alone.
    return VlDateTime::fromMSecs((qint64(hours) * 3600 + qint64(minutes) * 60 + seconds) * 1000);
}

QString DateTimeToStampText(bool withMs, const VlDateTime &dateTime)
{
    QString text = QString::asprintf("%04d-%02d-%02d-%02d-%02d-%02d", dateTime.year(), dateTime.month(),
                                     dateTime.day(), dateTime.hour(), dateTime.minute(), dateTime.second());
    if (withMs)
        text += QString::asprintf("-%03d", dateTime.time().msec());
    return text;
}

} // namespace wdorn
