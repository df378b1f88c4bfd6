#pragma once
// Duration and time-stamp texts, and the reading of a typed time. Pure functions: any thread.
#include "platform/vldatetime.h"

#include <QString>

namespace wdorn {

// "%02lu:%02d:%02d": hours are not wrapped at 24 (360000 -> "100:00:00"); a negative count is
// written with a leading '-'.
QString SecondsToHms(qint64 seconds);
// A span in days, converted to milliseconds and truncated towards zero to whole seconds.
QString DaysToHms(double days);
// "%02lu:%02d:%02d.%03d" with milliseconds when withMs is set, else "%02lu:%02d:%02d".
QString MSecsToHmsMs(bool withMs, qint64 msecs);
// The same for seconds as a floating-point value, rounded up to the millisecond (1.0001 -> 1.001).
QString SecondsToHmsMs(bool withMs, double seconds);

// Reads "h:m:s": the part before the first ':' is the hours, before a second ':' the minutes, the rest
// the seconds ("5:30" is five hours and thirty seconds, "90" ninety seconds). Each part is trimmed,
// read as a whole number (0 when it is not one) and held as an unsigned 16-bit value. The result is
// a time of day (may pass 24 hours).
VlDateTime HmsToTime(const QString &text);

// "yyyy-mm-dd-hh-nn-ss" with zero padding ("%04hu-%02hu-%02hu-%02hu-%02hu-%02hu"), and "-zzz" when
// withMs is set.
QString DateTimeToStampText(bool withMs, const VlDateTime &dateTime);

} // namespace wdorn
