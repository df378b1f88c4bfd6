#pragma once
// Record layouts of exchanges' call output for the reconnect tests: the format of each kind, its
// records as the exchange prints them, and what names a stored call.
#include "acquisition/hdextract.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace wdorn::cutlayouts {

enum Kind {
    FixedWide, CalledLast, Words, AllDigits, Separated, TwelveHour, Pages, KindCount,
    // Not in the random cuts: separated fields after an unread counting id of 1-4 digits; the
    // called number last and unpadded, digits or a word; separated fields whose closing separator
    // some records leave out; space-padded times and durations; a sender that prints the line end
    // before each record (the called number last and unpadded) and opens a connection per record.
    UnreadId = KindCount, CalledWord, OpenClose, PaddedTimes, EndFirst, AllKinds
};

// A record as the sender puts it on the wire: with its line end after it, or before it.
inline QByteArray wire(Kind kind, const QByteArray &record)
{
    return kind == EndFirst ? QByteArray("\r\n" + record) : QByteArray(record + "\r\n");
}

inline const char *kindName(int kind)
{
    static const char *names[] = {"fixed 130, read to 93", "called last, unpadded", "words in numbers",
                                  "all digits",            "separated, id first",   "12-hour times",
                                  "pages and headers",     "unread id first",       "called word last",
                                  "separator left out",    "padded times",          "line end first"};
    return names[kind];
}

inline bool makeFormatCurrent(Kind kind)
{
    if (kind == UnreadId || kind == OpenClose || kind == Separated) {
        ThdgsOfSep f;
        // Separated: id, caller, called, trunk, then direction, sequence number and code (not
        // read), start, duration and an optional account. UnreadId: a counting id (not read),
        // caller, called, trunk, start, duration. OpenClose: caller, called, trunk, start,
        // duration, then a sequence number (not read).
        const int caller = kind == OpenClose ? 1 : 2;
        f.zjIndex = caller;
        f.bjIndex = caller + 1;
        f.trkIndex = caller + 2;
        f.qsDateTimeIndex = kind == Separated ? 8 : caller + 3;
        f.durationIndex = f.qsDateTimeIndex + 1;
        f.durationFmtId = 2;
        f.HuanHang = 10;
        if (kind == Separated) {
            f.infoIdIndex = 1;
            f.BContainZH = true;
            f.zhIndex = 10;
        }
        return f.SaveToRegistry();
    }
    ThdgsOfPos f;
    f.HuanHang = 10;
    const auto startAt = [&f](int at) {   // "yyyy-MM-dd HH:mm:ss"
        f.qsNianFrom = at, f.qsNianTo = at + 3, f.qsYueFrom = at + 5, f.qsYueTo = at + 6, f.qsRiFrom = at + 8;
        f.qsRiTo = at + 9, f.qsShiFrom = at + 11, f.qsShiTo = at + 12, f.qsFenFrom = at + 14, f.qsFenTo = at + 15;
        f.qsMiaoFrom = at + 17, f.qsMiaoTo = at + 18;
    };
    const auto durationAt = [&f](int at) {   // "HH:MM:SS"
        f.thShiFrom = at, f.thShiTo = at + 1, f.thFenFrom = at + 3, f.thFenTo = at + 4, f.thMiaoFrom = at + 6;
        f.thMiaoTo = at + 7;
    };
    switch (kind) {
    case FixedWide:
        // start 1-19, duration 21-28, caller 30-39, trunk 41-44, called 46-69, record id 86-93;
        // 94-130 not read
        startAt(1), durationAt(21);
        f.zjFrom = 30, f.zjTo = 39, f.trkFrom = 41, f.trkTo = 44, f.bjFrom = 46, f.bjTo = 69, f.infoIdFrom = 86;
        f.infoIdTo = 93;
        break;
    case CalledLast:
    case CalledWord:
    case EndFirst:
        // start 1-19, duration 21-28, caller 30-35, trunk 37-39, called 41 on: 39 to 65 characters
        startAt(1), durationAt(21);
        f.zjFrom = 30, f.zjTo = 35, f.trkFrom = 37, f.trkTo = 39, f.bjFrom = 41, f.bjTo = 65;
        break;
    case Pages:
        // start 1-19, duration 21-28, direction 30 and sequence number 32-35 (not read), caller
        // 37-42, trunk 44-46, a code 48-56 (not read), called 58 on: 46 to 82 characters
        startAt(1), durationAt(21);
        f.zjFrom = 37, f.zjTo = 42, f.trkFrom = 44, f.trkTo = 46, f.bjFrom = 58, f.bjTo = 82;
        break;
    case Words:
        // caller 1-10, called 12-31, trunk 33-36, start 38-56, duration 58-65, record id 67-76; 80
        f.zjFrom = 1, f.zjTo = 10, f.bjFrom = 12, f.bjTo = 31, f.trkFrom = 33, f.trkTo = 36;
        startAt(38), durationAt(58);
        f.infoIdFrom = 67, f.infoIdTo = 76;
        break;
    case AllDigits:
        // date yyMMdd 1-6, time HHmmss 8-13, seconds 15-19, caller 21-26, called 28-47, trunk 49-51
        f.qsNianFrom = 1, f.qsNianTo = 2, f.qsYueFrom = 3, f.qsYueTo = 4, f.qsRiFrom = 5, f.qsRiTo = 6;
        f.qsShiFrom = 8, f.qsShiTo = 9, f.qsFenFrom = 10, f.qsFenTo = 11, f.qsMiaoFrom = 12, f.qsMiaoTo = 13;
        f.thMiaoFrom = 15, f.thMiaoTo = 19;
        f.zjFrom = 21, f.zjTo = 26, f.bjFrom = 28, f.bjTo = 47, f.trkFrom = 49, f.trkTo = 51;
        break;
    case PaddedTimes:
        // yyyy-MM-dd 1-10, the hour 12-13 (" 9"), minutes 15-16, seconds 18-19, the duration in
        // seconds 21-24 ("  65"), caller 26-31, called 33-52, trunk 54-56
        f.qsNianFrom = 1, f.qsNianTo = 4, f.qsYueFrom = 6, f.qsYueTo = 7, f.qsRiFrom = 9, f.qsRiTo = 10;
        f.qsShiFrom = 12, f.qsShiTo = 13, f.qsFenFrom = 15, f.qsFenTo = 16, f.qsMiaoFrom = 18, f.qsMiaoTo = 19;
        f.thMiaoFrom = 21, f.thMiaoTo = 24;
        f.zjFrom = 26, f.zjTo = 31, f.bjFrom = 33, f.bjTo = 52, f.trkFrom = 54, f.trkTo = 56;
        break;
    case TwelveHour:
        // MM/dd/yy 1-8, hh:mm:ss 10-17, AM/PM 19-20, duration 22-29, caller 31-36, called 38-57,
        // trunk 59-61
        f.qsYueFrom = 1, f.qsYueTo = 2, f.qsRiFrom = 4, f.qsRiTo = 5, f.qsNianFrom = 7, f.qsNianTo = 8;
        f.qsShiFrom = 10, f.qsShiTo = 11, f.qsFenFrom = 13, f.qsFenTo = 14, f.qsMiaoFrom = 16, f.qsMiaoTo = 17;
        f.qsAmPmFrom = 19, f.qsAmPmTo = 20;
        durationAt(22);
        f.zjFrom = 31, f.zjTo = 36, f.bjFrom = 38, f.bjTo = 57, f.trkFrom = 59, f.trkTo = 61;
        break;
    default:
        break;
    }
    return f.SaveToRegistry();
}

// Records as the exchanges print them; each has a start time of its own, so its fields name it.
class Records {
public:
    Records(Kind kind, quint32 seed) : m_kind(kind), m_rng(seed) {}

    // One record's line, without its line end.
    QByteArray next()
    {
        const QDateTime at = QDateTime(QDate(2016, 5, 1), QTime(0, 0)).addSecs(60 * m_serial);
        const int seconds = m_rng.bounded(3600);
        const QByteArray hms = QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")).toLatin1();
        const QByteArray start = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        const QByteArray id = "2016" + QByteArray::number(m_serial).rightJustified(6, '0');
        ++m_serial;
        switch (m_kind) {
        case FixedWide: {
            // Unread columns that change: the direction of the call, a counting sequence number, and
            // a code that 2 lines in 21 print in place of the tariff name.
            const bool outgoing = m_rng.bounded(2) == 1;
            const QByteArray gap = "  " + QByteArray(outgoing ? "OUT  " : "IN   ") + " ("
                                   + QByteArray::number(100 + m_serial % 900).rightJustified(4, ' ') + ")  ";
            QByteArray tail = m_serial % 21 < 2
                                  ? QByteArray(" 000008000 " + letters(5, 20))
                                  : QByteArray(" LOCAL " + QByteArray::number(m_rng.bounded(1000) / 100.0, 'f', 2) + ' ' + letters(5, 20));
            return start + ' ' + hms + ' ' + digits(3, 8).leftJustified(10, ' ') + ' ' + trunk(4) + ' '
                   + digits(3, 20).leftJustified(24, ' ') + gap + id.right(8) + tail.leftJustified(37, ' ', true);
        }
        case CalledLast:
        case Pages: {
            const int pick = m_rng.bounded(6);
            const QByteArray called = pick < 2 ? QByteArray() : pick == 2 ? QByteArray("TRANSFER") : digits(3, 25);
            QByteArray line = start + ' ' + hms + ' ';
            if (m_kind == Pages) {
                // Unread: the direction, a counting sequence number, and a code that 2 lines in
                // 21 print.
                line += QByteArray(m_rng.bounded(2) ? "O " : "I ") + QByteArray::number(m_serial % 10000).rightJustified(4, '0')
                        + ' ' + digits(3, 6).leftJustified(6, ' ') + ' ' + trunk(3) + ' '
                        + (m_serial % 21 < 2 ? QByteArray("000008000") : QByteArray(9, ' '));
                while (called.isEmpty() && line.endsWith(' '))
                    line.chop(1);
            } else {
                line += digits(3, 6).leftJustified(6, ' ') + ' ' + trunk(3);
            }
            return called.isEmpty() ? line : line + ' ' + called;
        }
        case Words: {
            const int pick = m_rng.bounded(8);
            const QByteArray caller = pick == 0 ? "INCOMING" : pick == 1 ? "<INCOMING>" : digits(3, 8);
            const QByteArray called = pick == 2 || pick == 3 ? QByteArray("TRANSFER") : pick == 4 ? QByteArray() : digits(3, 20);
            // Unread: a status that differs between incoming and outgoing calls, a code in 2 lines of 21.
            const QByteArray status = m_serial % 21 < 2 ? " *08" : pick < 2 ? "  IN" : "  OK";
            return caller.leftJustified(10, ' ') + ' ' + called.leftJustified(20, ' ') + ' ' + trunk(4) + ' ' + start + ' '
                   + hms + ' ' + id + status;
        }
        case AllDigits:
            return at.toString(QStringLiteral("yyMMdd HHmmss")).toLatin1() + ' '
                   + QByteArray::number(seconds).rightJustified(5, '0') + ' ' + digits(3, 6).leftJustified(6, ' ') + ' '
                   + digits(3, 20).leftJustified(20, ' ') + ' ' + digits(3, 3) + unread();
        case Separated: {
            // Each field ends with the separator.
            // Unread: the direction, a counting sequence number, a code that 2 lines in 21 print.
            QByteArray r = id + ',' + digits(3, 12) + ',' + digits(3, 12) + ',' + trunk(3) + ',' + (m_rng.bounded(2) ? "O," : "I,")
                           + QByteArray::number(m_serial % 10000) + ',' + (m_serial % 21 < 2 ? "000008000," : ",") + start
                           + ',' + hms + ',';
            if (m_rng.bounded(2))
                r += digits(4, 4) + ',';   // the account, left out of the other records
            return r;
        }
        case CalledWord: {
            const int pick = m_rng.bounded(4);
            const QByteArray called = pick == 0 ? QByteArray("TRANSFER") : pick == 1 ? QByteArray("INCOMING") : digits(3, 25);
            return start + ' ' + hms + ' ' + digits(3, 6).leftJustified(6, ' ') + ' ' + trunk(3) + ' ' + called;
        }
        case EndFirst:
            return start + ' ' + hms + ' ' + digits(3, 6).leftJustified(6, ' ') + ' ' + trunk(3) + ' ' + digits(3, 25);
        case OpenClose:
            // Unread last: a counting sequence number, its closing separator left out by some
            // records.
            return digits(3, 8) + ',' + digits(3, 12) + ',' + trunk(3) + ',' + start + ',' + hms + ','
                   + QByteArray::number(m_serial % 10000) + (m_rng.bounded(2) ? "," : "");
        case PaddedTimes: {
            const QDateTime t = at.addSecs(9 * 3600 + m_rng.bounded(60));
            return t.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + ' '
                   + QByteArray::number(t.time().hour()).rightJustified(2, ' ') + t.toString(QStringLiteral(":mm:ss")).toLatin1()
                   + ' ' + QByteArray::number(m_rng.bounded(1, 200)).rightJustified(4, ' ') + ' '
                   + digits(3, 6).leftJustified(6, ' ') + ' ' + digits(3, 20).leftJustified(20, ' ') + ' ' + trunk(3);
        }
        case UnreadId:
            return QByteArray::number(m_serial % 10000) + ',' + digits(3, 12) + ',' + digits(3, 12) + ',' + trunk(3) + ','
                   + start + ',' + hms + ',';
        case TwelveHour:
            return at.toString(QStringLiteral("MM/dd/yy hh:mm:ss AP")).toLatin1() + ' ' + hms + ' '
                   + digits(3, 6).leftJustified(6, ' ') + ' ' + digits(3, 20).leftJustified(20, ' ') + ' ' + trunk(3)
                   + unread();
        default:
            return {};
        }
    }
    // n records with their line ends, as the output prints them (with page breaks and headers for
    // the kind that has them); keys gets each record.
    QByteArray lines(int n, QList<QByteArray> &records)
    {
        QByteArray bytes;
        for (int i = 0; i < n; ++i) {
            if (m_kind == Pages && m_rng.bounded(4) == 0)
                bytes += "\r\n\r\n\r\n" + header() + "\r\n";
            records << next();
            bytes += wire(m_kind, records.last());
        }
        return bytes;
    }
    static QByteArray header() { return "DATE       TIME     DURATION D SEQ  CALLER TRK CODE      CALLED"; }
    int bounded(int lo, int hi) { return m_rng.bounded(lo, hi); }

private:
    // least to most characters from first on (span of them).
    QByteArray chars(int least, int most, char first, int span)
    {
        QByteArray d;
        const int n = m_rng.bounded(least, most + 1);
        for (int i = 0; i < n; ++i)
            d += char(first + m_rng.bounded(span));
        return d;
    }
    QByteArray digits(int least, int most) { return chars(least, most, '0', 10); }
    // Columns after the last one read: the direction, a counting sequence number, and a code that
    // 2 lines in 21 print.
    QByteArray unread()
    {
        const bool outgoing = m_rng.bounded(2) == 1;
        return QByteArray(outgoing ? " 1 " : " 0 ") + QByteArray::number(m_serial % 10000).rightJustified(4, '0')
               + (m_serial % 21 < 2 ? " 000008000" : "");
    }
    QByteArray letters(int least, int most) { return chars(least, most, 'A', 26); }
    QByteArray trunk(int width) { return QByteArray::number(m_rng.bounded(1, 1000)).rightJustified(width, '0'); }

    Kind m_kind;
    QRandomGenerator m_rng;
    int m_serial = 0;
};

// What names a stored call: its fields as the program reads them.
inline QString recordKey(const TvlFetchedHd &r)
{
    return QStringList{r.RecordId, r.CallerNum, r.CalledNum, r.TrunkNum, r.StartDateTime.toStoredText(), r.DurationText,
                       r.BAccount ? r.Account : QString()}
        .join(QLatin1Char('|'));
}

inline QString callKey(const ThdgsBase &format, const QString &line)
{
    TvlFetchedHd r;
    if (ParseHdLine(&format, line, r) != 0)
        return {};
    return recordKey(r);
}

// The queued calls as the receiver parsed them.
inline QStringList storedKeys(const THdExtractThread &extractor)
{
    QStringList keys;
    for (const auto &record : extractor.QueuedCallRecords())
        keys << recordKey(*record);
    return keys;
}

// The record ends with a word and the cut at is inside it.
// The record's last field read is unpadded and may go on after its last character: the called
// number short of the last column read, a separated record without its optional account.
inline bool openAtLineEnd(Kind kind, const QByteArray &record)
{
    if (kind == CalledLast || kind == CalledWord || kind == EndFirst)
        return record.size() < 65;
    if (kind == Pages)
        return record.size() < 82;
    return kind == Separated && record.count(',') < 10;
}

// The rest of the record from at holds letters and blanks only, and a letter: a word the head
// was cut in or before reads as a keepalive after the head.
inline bool cutInLastWord(const QByteArray &record, qsizetype at)
{
    const QByteArray rest = record.mid(at);
    return std::any_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(uchar(ch)); })
           && std::all_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(uchar(ch)) || ch == ' '; });
}


// The columns the format reads in record, as [begin, end) byte offsets: fixed columns as the
// format places them (an unpadded last column ends with the record), separated fields by their
// separators (an empty field read is left out).
inline QList<QPair<qsizetype, qsizetype>> readColumns(Kind kind, const QByteArray &record)
{
    QList<QPair<qsizetype, qsizetype>> columns;
    QList<int> fields;   // separated: the fields read, from 1
    QList<QPair<int, int>> fixed;   // 1-based, inclusive
    const QList<QPair<int, int>> start19{{1, 4}, {6, 7}, {9, 10}, {12, 13}, {15, 16}, {18, 19}};
    const QList<QPair<int, int>> duration21{{21, 22}, {24, 25}, {27, 28}};
    switch (kind) {
    case FixedWide:
        fixed = start19 + duration21 + QList<QPair<int, int>>{{30, 39}, {41, 44}, {46, 69}, {86, 93}};
        break;
    case CalledLast:
    case CalledWord:
    case EndFirst:
        fixed = start19 + duration21 + QList<QPair<int, int>>{{30, 35}, {37, 39}, {41, 65}};
        break;
    case Pages:
        fixed = start19 + duration21 + QList<QPair<int, int>>{{37, 42}, {44, 46}, {58, 82}};
        break;
    case Words:
        fixed = {{1, 10}, {12, 31}, {33, 36}, {38, 41}, {43, 44}, {46, 47}, {49, 50}, {52, 53}, {55, 56},
                 {58, 59}, {61, 62}, {64, 65}, {67, 76}};
        break;
    case AllDigits:
        fixed = {{1, 2}, {3, 4}, {5, 6}, {8, 9}, {10, 11}, {12, 13}, {15, 19}, {21, 26}, {28, 47}, {49, 51}};
        break;
    case TwelveHour:
        fixed = {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}, {19, 20}, {22, 23}, {25, 26}, {28, 29},
                 {31, 36}, {38, 57}, {59, 61}};
        break;
    case PaddedTimes:
        fixed = {{1, 4}, {6, 7}, {9, 10}, {12, 13}, {15, 16}, {18, 19}, {21, 24}, {26, 31}, {33, 52}, {54, 56}};
        break;
    case Separated:
        fields = {1, 2, 3, 4, 8, 9, 10};
        break;
    case UnreadId:
        fields = {2, 3, 4, 5, 6};
        break;
    case OpenClose:
        fields = {1, 2, 3, 4, 5};
        break;
    default:
        break;
    }
    for (const auto &[from, to] : std::as_const(fixed))
        if (from <= record.size())
            columns.append({from - 1, std::min<qsizetype>(to, record.size())});
    qsizetype begin = 0;
    for (int field = 1; !fields.isEmpty() && begin <= record.size(); ++field) {
        qsizetype end = record.indexOf(',', begin);
        if (end < 0)
            end = record.size();
        if (fields.contains(field) && end > begin)
            columns.append({begin, end});
        begin = end + 1;
    }
    return columns;
}

} // namespace wdorn::cutlayouts
