/*
 * Gives a parsed call record its default call type text, its copy operation and its fixed-width
 * text form.
 */
#include "formats/vlfetchedhd.h"

namespace wdorn {

TvlFetchedHd::TvlFetchedHd()
{
    CallTypeItem.strMemo = QStringLiteral("默认收费");
}

// The assignment leaves this record's spare account buffer as it is, since SpareText ignores
// copying.
TvlFetchedHd &TvlFetchedHd::Assign(const TvlFetchedHd &source)
{
    if (&source != this)
        *this = source;
    return *this;
}

// Gives 19 characters for a four-digit year, such as "2024-03-05 09:07:02"; ToFixedText relies on
// that width.
static QString fixedDateTime(const VlDateTime &dt)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(date.year(), 4)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// Texts are padded with blanks and cut at their column width, so a 20-digit caller keeps its first
// 15 characters. The columns 15, 30, 10, 1, 15, 19, 19, 15 and 4 make 128 characters, and the nine
// bars bring it to 137.
QString TvlFetchedHd::ToFixedText() const
{
    const QLatin1Char bar('|');
    QString line;
    line.reserve(140);
    line += CallerNum.leftJustified(15, QLatin1Char(' '), true) + bar;
    line += CalledNum.leftJustified(30, QLatin1Char(' '), true) + bar;
    line += TrunkNum.leftJustified(10, QLatin1Char(' '), true) + bar;
    line += (BAccount ? QLatin1Char('1') : QLatin1Char('0'));
    line += bar;
    line += Account.leftJustified(15, QLatin1Char(' '), true) + bar;
    line += fixedDateTime(StartDateTime) + bar;
    line += fixedDateTime(EndDateTime) + bar;
    line += DurationText.rightJustified(15, QLatin1Char(' '), true) + bar;
    line += QStringLiteral("%1").arg(uint(CallTypeItem.callType), 4, 10, QLatin1Char('0')) + bar;
    return line;
}

} // namespace wdorn
