#pragma once
// Turns one record line into a parsed record with a record format.
#include <QString>

namespace wdorn {

class ThdgsBase;
class TvlFetchedHd;

// Fills record from line with format's getters in this order:
// caller (-1 drops the line), trunk, called number (-1 drops), record id when the format has one
// (-1 drops), account flag and account code when the format carries accounts, start, end,
// duration (each -1 drops), the called number without its account part, the duration text and
// the call type looked up by the record id (call type 0, charged, "默认收费" without a match).
// Every field not read from the line holds its default. A record parsed again keeps its text
// buffers. Returns 0, or -1 when the line is not a call record (or format is null); the record then
// holds only defaults.
int ParseHdLine(const ThdgsBase *format, const QString &line, TvlFetchedHd &record);

// "hh:mm:ss" of a number of seconds; the hours grow beyond 99 when needed.
QString DurationToHms(qint64 seconds);
void DurationToHms(qint64 seconds, QString &out);

} // namespace wdorn
