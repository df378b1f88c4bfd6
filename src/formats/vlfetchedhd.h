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

    // Parsing line after line: Account made null with its buffer kept aside, and the buffer
    // given back to Account before an account is written into it.
    void ClearAccount()
    {
        if (Account.isNull())
            return;
        if (m_spareAccount.text.isNull())
            Account.swap(m_spareAccount.text);
        Account = QString();
    }
    QString &AccountBuffer()
    {
        if (Account.isNull())
            Account.swap(m_spareAccount.text);
        return Account;
    }

private:
    // No part of the record's value: a copy gets none.
    struct SpareText {
        SpareText() = default;
        SpareText(const SpareText &) {}
        SpareText &operator=(const SpareText &) { return *this; }
        QString text;
    };
    SpareText m_spareAccount;
};

} // namespace wdorn
