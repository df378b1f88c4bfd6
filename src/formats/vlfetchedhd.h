#pragma once
// One call record after parsing: what the acquisition side hands to the rating.
#include "formats/pbxtables.h"
#include "platform/vldatetime.h"

#include <QString>

namespace wdorn {

class TvlFetchedHd {
public:
    TvlFetchedHd();

    // Copies every field of source; assigning a record to itself does nothing.
    TvlFetchedHd &Assign(const TvlFetchedHd &source);

    // The record as one fixed-width line of 137 characters ending with "|"; the record is not changed.
    QString ToFixedText() const;

    QString CallerNum;
    QString CalledNum;
    QString TrunkNum;
    QString Account;
    bool BAccount = false;
    VlDateTime StartDateTime;  // empty = not set; the processor skips such a record
    VlDateTime EndDateTime;
    qint64 Duration = 0;       // whole seconds
    QString DurationText;      // "hh:mm:ss", hours may exceed 99
    QString RecordId;
    TCallTypeItem CallTypeItem;
    int jxhao = 0;
    int kahao = 0;
    int lnum = 0;
};

} // namespace wdorn
