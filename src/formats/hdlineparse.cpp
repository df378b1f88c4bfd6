#include "formats/hdlineparse.h"

#include "billing/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

namespace wdorn {

QString DurationToHms(qint64 seconds)
{
    const bool negative = seconds < 0;
    const quint64 s = negative ? quint64(-(seconds + 1)) + 1 : quint64(seconds);
    const quint64 hours = s / 3600;
    const quint64 minutes = (s - hours * 3600) / 60;
    const quint64 rest = s - hours * 3600 - minutes * 60;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(hours, 2, 10, QLatin1Char('0'))
                       .arg(minutes, 2, 10, QLatin1Char('0'))
                       .arg(rest, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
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
    if (format->GetStartTime(line, record.StartDateTime) != 0
        || format->GetEndTime(line, record.EndDateTime) != 0
        || format->GetDuration(line, record.Duration) != 0)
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
