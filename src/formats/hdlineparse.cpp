/*
 * Turns one record line into a call record and writes durations as text. ParseHdLine passes the
 * line to parseInto, where the format reads the raw fields first; the called number, the duration
 * text and the call type are then derived from those fields, so the order matters. A caller can
 * pass the same record for line after line, which is why texts go into existing buffers or stay
 * shared.
 */
#include "formats/hdlineparse.h"

#include "formats/reusetext.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <array>
#include <cstring>

namespace wdorn {

void DurationToHms(qint64 seconds, QString &out)
{
    if (seconds >= 0 && seconds < 100 * 3600) {
        // Most calls: "hh:mm:ss" written straight into the text, each part's two digits at once.
        static constexpr auto kTwoDigits = [] {
            std::array<std::array<char16_t, 2>, 100> t{};
            for (int i = 0; i < 100; ++i)
                t[size_t(i)] = {char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
            return t;
        }();
        const unsigned s = unsigned(seconds);
        const unsigned hours = s / 3600;
        const unsigned rest = s - hours * 3600;
        const unsigned minutes = rest / 60;
        const unsigned secs = rest - minutes * 60;
        char16_t *p = reinterpret_cast<char16_t *>(ReuseText(out, 8));
        // Four bytes are two UTF-16 characters. For 3725 seconds the parts are 1, 2 and 5, giving
        // "01:02:05".
        std::memcpy(p, kTwoDigits[hours].data(), 4);
        p[2] = u':';
        std::memcpy(p + 3, kTwoDigits[minutes].data(), 4);
        p[5] = u':';
        std::memcpy(p + 6, kTwoDigits[secs].data(), 4);
        return;
    }
    const bool negative = seconds < 0;
    // Adding 1 before negating keeps the smallest qint64 from overflowing; -5 becomes 4, then 5.
    const quint64 s = negative ? quint64(-(seconds + 1)) + 1 : quint64(seconds);
    quint64 hours = s / 3600;
    const unsigned minutes = unsigned((s / 60) % 60);
    const unsigned rest = unsigned(s % 60);
    char16_t buffer[32];
    char16_t *end = buffer + 32;
    char16_t *p = end;
    *--p = char16_t(u'0' + rest % 10);
    *--p = char16_t(u'0' + rest / 10);
    *--p = u':';
    *--p = char16_t(u'0' + minutes % 10);
    *--p = char16_t(u'0' + minutes / 10);
    *--p = u':';
    int digits = 0;
    // Digits are written backwards from the buffer's end, with at least two for the hours: -5
    // gives "-00:00:05", 360000 gives "100:00:00".
    do {
        *--p = char16_t(u'0' + hours % 10);
        hours /= 10;
        ++digits;
    } while (hours > 0 || digits < 2);
    if (negative)
        *--p = u'-';
    AssignText(out, QStringView(p, end - p));
}

QString DurationToHms(qint64 seconds)
{
    QString out;
    DurationToHms(seconds, out);
    return out;
}

namespace {

const TCallTypeItem &defaultCallType()
{
    // Built once, so all lines without a matching row can share its texts.
    static const TCallTypeItem item = TvlFetchedHd().CallTypeItem;
    return item;
}

// Texts shared already are not copied again (no reference counting per line).
void setCallType(TCallTypeItem &to, const TCallTypeItem &from)
{
    AssignShared(to.MachineName, from.MachineName);
    AssignShared(to.strCallTypeId, from.strCallTypeId);
    AssignShared(to.strMemo, from.strMemo);
    to.callType = from.callType;
    to.BCount = from.BCount;
}

int parseInto(const ThdgsBase *format, const QString &line, TvlFetchedHd &record)
{
    if (format->GetFields(line, record) != 0)
        return -1;
    const bool hasRecordId = format->HasRecordId();
    format->StripAccountPrefix(line, record.CalledNum);
    DurationToHms(record.Duration, record.DurationText);
    const TCallTypeItem *row = hasRecordId ? format->CallTypes.FindByCallTypeId(record.RecordId) : nullptr;
    setCallType(record.CallTypeItem, row ? *row : defaultCallType());
    // Not read from the line, so values left from an earlier use of the record are cleared.
    record.jxhao = 0;
    record.kahao = 0;
    record.lnum = 0;
    return 0;
}

} // namespace

int ParseHdLine(const ThdgsBase *format, const QString &line, TvlFetchedHd &record)
{
    if (format && parseInto(format, line, record) == 0)
        return 0;
    // GetFields may have filled part of the record before failing.
    record = TvlFetchedHd();
    return -1;
}

} // namespace wdorn
