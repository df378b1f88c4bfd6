#include "formats/hdlineparse.h"

#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

namespace wdorn {

QString DurationToHms(qint64 seconds)
{
    const bool negative = seconds < 0;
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
    do {
        *--p = char16_t(u'0' + hours % 10);
        hours /= 10;
        ++digits;
    } while (hours > 0 || digits < 2);
    if (negative)
        *--p = u'-';
    return QString(reinterpret_cast<const QChar *>(p), end - p);
}

int ParseHdLine(const ThdgsBase *format, const QString &line, TvlFetchedHd &record)
{
    record = TvlFetchedHd();
    if (!format)
        return -1;
    if (format->GetCaller(line, record.CallerNum) != 0)
        return -1;
    format->GetTrunk(line, record.TrunkNum);
    if (format->GetCalled(line, record.CalledNum) != 0)
        return -1;
    const bool hasRecordId = format->HasRecordId();
    if (hasRecordId && format->GetRecordId(line, record.RecordId) != 0)
        return -1;
    if (format->BContainZH) {
        format->IsAccountRecord(line, record.BAccount);
        if (record.BAccount)
            format->GetAccount(line, record.Account);
    }
    if (format->GetTimes(line, record.StartDateTime, record.EndDateTime, record.Duration) != 0)
        return -1;
    format->StripAccountPrefix(line, record.CalledNum);
    record.DurationText = DurationToHms(record.Duration);
    if (hasRecordId) {
        if (const TCallTypeItem *row = format->CallTypes.FindByCallTypeId(record.RecordId))
            record.CallTypeItem = *row;
    }
    return 0;
}

} // namespace wdorn
