#include "acquisition/hdjudge.h"

#include "acquisition/hdextract.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <algorithm>
#include <array>

namespace wdorn {

namespace {

QString latin1(const QByteArray &text)
{
    return QString::fromLatin1(text);
}

// Characters a printed number may hold: digits, blanks, the fillers the formats trim ("-", ".",
// "f", "F") and the dial characters "*", "#" and "+".
bool isNumberText(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u' ' || u == u'-' || u == u'.' || u == u'f' || u == u'F' || u == u'*'
              || u == u'#' || u == u'+'))
            return false;
    }
    return true;
}

// Letters only.
bool isWord(QStringView text)
{
    for (const QChar c : text)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    return !text.isEmpty();
}

// Blanks only.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; });
}

// Digits only (a keepalive of digits).
bool isDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Letters and blanks only, with a letter.
bool isWords(QStringView text)
{
    bool letter = false;
    for (const QChar c : text) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            letter = true;
        else if (c != u' ')
            return false;
    }
    return letter;
}

// A number column as printed: the characters of a number, or one word an exchange prints there
// ("INCOMING", "<TRANSFER>"), or nothing. Digits never come with a dash or a colon (a date or a
// time read as a number).
bool isNumberColumn(QStringView text)
{
    text = text.trimmed();
    if (text.contains(u' '))
        return false;   // two texts
    if (isNumberText(text))
        return !(std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })
                 && (text.contains(u'-') || text.contains(u':')));
    if (text.startsWith(u'<') && text.endsWith(u'>') && text.size() > 2)
        text = text.mid(1, text.size() - 2);
    return text.isEmpty() || isWord(text);
}

} // namespace

// ---- texts ----

QString ShownText(const QString &text)
{
    return text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text;
}

QString HeadKeptText(const QString &peer, int chars)
{
    return peer + QStringLiteral(" 的连接断开时有一行未收完（") + QString::number(chars)
           + QStringLiteral(" 个字符）：已保留，接在它以后连接收到的、能与它接成一条话单的第一行之前。");
}

QString HeadJoinedText(const QString &peer, int chars)
{
    return peer + QStringLiteral(" 已重新连接：上次未收完的 ") + QString::number(chars)
           + QStringLiteral(" 个字符接在本次收到的数据之前。");
}

QString HeadWholeText(const QString &peer, const QString &text)
{
    return QStringLiteral("%1 的连接断开时未收完的一行已包含话单格式读取的全部内容，作为一条话单：%2").arg(peer, ShownText(text));
}

QString HeadOutText(const QString &peer, const QString &text, HeadOut why)
{
    QString reason;
    switch (why) {
    case HeadOut::TooMany:
        reason = QStringLiteral("保留未收完的行的发送端已有 %1 个：最早的 %2 上次未收完的一行").arg(HdCarryFiles::kMaxFiles).arg(peer);
        break;
    case HeadOut::NotContinued:
        reason = QStringLiteral("%1 的连接又在一行中间断开：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Another:
        reason = QStringLiteral("%1 重新连接后发来的是另一条话单：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Resent:
        reason = QStringLiteral("%1 重新连接后重发了整条话单：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Undecided:
        reason = QStringLiteral("%1 重新连接后发来的一行既可能是上次未收完的一行的后半部分，也可能不是：上次未收完的一行").arg(peer);
        break;
    case HeadOut::TooLong:
        reason = QStringLiteral("%1 的连接断开时未收完的一行超过 %2 个字符，不是话单的一部分：这一行").arg(peer).arg(HdJudgeState::kMaxHeadChars);
        break;
    case HeadOut::LineEnd:
        reason = QStringLiteral("%1 重新连接后首先收到的是换行，无法确定上次未收完的一行是否完整：这一行").arg(peer);
        break;
    }
    return reason
        + QStringLiteral("（%1 个字符）单独作为一行读取，不作为话单（只保存在原始数据文件中）：%2").arg(text.size()).arg(ShownText(text));
}

QString HeadResentText(const QString &peer, const QString &line)
{
    return QStringLiteral("%1 重新连接后重发了整条话单，已作为话单存储，不再存储：%2").arg(peer, ShownText(line));
}

QString HeadRestText(const QString &peer, const QString &line)
{
    return QStringLiteral("%1 发来的这一行可能是保留的未收完的行的后半部分，不作为话单（只保存在原始数据文件中）：%2")
        .arg(peer, ShownText(line));
}

// ---- the rule ----

void HdJudge::Out::put(QString line, bool call, bool fromCarry, std::shared_ptr<TvlFetchedHd> record)
{
    lines << std::move(line);
    noCall.push_back(call ? 0 : 1);
    carried.push_back(fromCarry ? 1 : 0);
    records.push_back(call ? std::move(record) : nullptr);
}

HdJudge::HdJudge(const ThdgsBase *format, Parses parses) : m_format(format), m_parses(std::move(parses))
{
    m_sep = dynamic_cast<const ThdgsOfSep *>(format);
    m_pos = dynamic_cast<const ThdgsOfPos *>(format);
    if (m_sep) {
        m_separator = m_sep->FieldSeparator.isEmpty() ? QStringLiteral(",") : m_sep->FieldSeparator;
        const ThdgsOfSep &s = *m_sep;
        m_lastField = std::max({s.zjIndex, s.bjIndex, s.trkIndex, s.qsDateTimeIndex, s.zzDateTimeIndex,
                                s.durationIndex, s.infoIdIndex, s.BContainZH ? s.zhIndex : 0});
    }
    if (m_pos) {
        const ThdgsPosFields &c = *m_pos;
        std::vector<int> ends{c.zjTo, c.trkTo, c.bjTo, c.qsNianTo, c.qsYueTo, c.qsRiTo, c.qsShiTo, c.qsFenTo, c.qsMiaoTo,
                              c.qsAmPmTo, c.zzNianTo, c.zzYueTo, c.zzRiTo, c.zzShiTo, c.zzFenTo, c.zzMiaoTo, c.zzAmPmTo,
                              c.thShiTo, c.thFenTo, c.thMiaoTo, c.infoIdTo,
                              m_pos->BContainZH ? c.ZHOption.zhTo : 0, m_pos->BContainZH ? c.ZHOption.zhInfoIdTo : 0};
        std::sort(ends.begin(), ends.end());
        // The spans of the date, time and duration columns: where a dash or a slash (dates) or a
        // colon (times) between digits is printed.
        const std::array<std::array<std::pair<int, int>, 3>, 5> groups{{
            {{{c.qsNianFrom, c.qsNianTo}, {c.qsYueFrom, c.qsYueTo}, {c.qsRiFrom, c.qsRiTo}}},
            {{{c.qsShiFrom, c.qsShiTo}, {c.qsFenFrom, c.qsFenTo}, {c.qsMiaoFrom, c.qsMiaoTo}}},
            {{{c.zzNianFrom, c.zzNianTo}, {c.zzYueFrom, c.zzYueTo}, {c.zzRiFrom, c.zzRiTo}}},
            {{{c.zzShiFrom, c.zzShiTo}, {c.zzFenFrom, c.zzFenTo}, {c.zzMiaoFrom, c.zzMiaoTo}}},
            {{{c.thShiFrom, c.thShiTo}, {c.thFenFrom, c.thFenTo}, {c.thMiaoFrom, c.thMiaoTo}}}}};
        for (int g = 0; g < 5; ++g) {
            int first = 0, to = 0;   // parts left out (0) do not widen the span
            for (const auto &[f, t] : groups[size_t(g)]) {
                if (f <= 0 || t < f)
                    continue;
                first = first == 0 ? f : std::min(first, f);
                to = std::max(to, t);
            }
            if (first <= 0)
                continue;
            if (int(m_timeSpan.size()) < to)
                m_timeSpan.resize(size_t(to), 0);
            const char kind = g == 0 || g == 2 ? 'd' : 't';
            for (int i = first; i <= to; ++i)
                m_timeSpan[size_t(i - 1)] = kind;
        }
        m_lastColumn = ends.back();
        m_reachedColumn = ends.at(ends.size() - 2);
    }
}

void HdJudge::numberColumns(const QString &line, QStringView &caller, QStringView &called) const
{
    if (m_sep) {
        caller = ThdgsOfSep::FieldView(line, m_sep->zjIndex, m_sep->FieldSeparator);
        called = ThdgsOfSep::FieldView(line, m_sep->bjIndex, m_sep->FieldSeparator);
    } else if (m_pos) {
        caller = QStringView(line).mid(m_pos->zjFrom - 1, m_pos->zjTo - m_pos->zjFrom + 1);
        called = QStringView(line).mid(m_pos->bjFrom - 1, m_pos->bjTo - m_pos->bjFrom + 1);
    }
}

bool HdJudge::Exact(const QString &line, TvlFetchedHd *parsed) const
{
    if (!m_format || line.isEmpty())
        return false;
    // A record as printed reaches every column read but the last (which may be unpadded).
    if (m_pos ? line.size() < m_reachedColumn : m_sep && line.count(m_separator) < m_lastField - 1)
        return false;
    if (!datesInPlace(line))
        return false;
    TvlFetchedHd own;
    TvlFetchedHd &record = parsed ? *parsed : own;
    if (!m_parses(line, record))
        return false;
    if (record.BAccount && !isNumberText(record.Account))
        return false;
    QStringView numbers[2];
    numberColumns(line, numbers[0], numbers[1]);
    if (!isNumberColumn(numbers[0]) || !isNumberColumn(numbers[1]))
        return false;
    // The account column as printed holds a number or nothing.
    QStringView account;
    if (m_sep && m_sep->BContainZH && m_sep->zhIndex > 0)
        account = ThdgsOfSep::FieldView(line, m_sep->zhIndex, m_sep->FieldSeparator);
    else if (m_pos && m_pos->BContainZH && m_pos->ZHOption.zhFrom > 0)
        account = QStringView(line).mid(m_pos->ZHOption.zhFrom - 1, m_pos->ZHOption.zhTo - m_pos->ZHOption.zhFrom + 1);
    return isNumberText(account);
}

bool HdJudge::datesInPlace(const QString &line) const
{
    const auto joinsDigits = [](QStringView text, qsizetype i) {
        const QChar ch = text.at(i);
        return (ch == u'-' || ch == u':' || ch == u'/') && i > 0 && i + 1 < text.size() && text.at(i - 1).isDigit()
               && text.at(i + 1).isDigit();
    };
    if (m_pos) {
        for (qsizetype i = 1; i + 1 < line.size(); ++i)
            if (joinsDigits(line, i)
                && (i >= qsizetype(m_timeSpan.size()) || m_timeSpan[size_t(i)] != (line.at(i) == u':' ? 't' : 'd')))
                return false;
        return true;
    }
    if (m_sep) {
        for (const int index : {m_sep->zjIndex, m_sep->bjIndex, m_sep->trkIndex, m_sep->infoIdIndex,
                                m_sep->BContainZH ? m_sep->zhIndex : 0}) {
            if (index <= 0)
                continue;
            const QStringView field = ThdgsOfSep::FieldView(line, index, m_separator);
            for (qsizetype i = 1; i + 1 < field.size(); ++i)
                if (joinsDigits(field, i))
                    return false;
        }
    }
    return true;
}

bool HdJudge::parses(const QString &line) const
{
    TvlFetchedHd record;
    return m_format && !line.isEmpty() && m_parses(line, record);
}

bool HdJudge::sameCall(const QString &a, const QString &b) const
{
    TvlFetchedHd x, y;
    if (!m_format || a.isEmpty() || b.isEmpty() || !m_parses(a, x) || !m_parses(b, y))
        return false;
    return x.CallerNum == y.CallerNum && x.CalledNum == y.CalledNum && x.TrunkNum == y.TrunkNum
           && x.BAccount == y.BAccount && (!x.BAccount || x.Account == y.Account) && x.StartDateTime == y.StartDateTime
           && x.EndDateTime == y.EndDateTime && x.Duration == y.Duration && x.RecordId == y.RecordId;
}

bool HdJudge::Complete(const QString &head) const
{
    if (m_pos)
        return m_lastColumn > 0 && head.size() >= m_lastColumn && Exact(head);
    if (m_sep)
        return m_lastField > 0 && head.count(m_separator) >= m_lastField && Exact(head);
    return false;
}

bool HdJudge::WholeTail(const HdJudgeState &c, const QString &tail, bool lineEndNext) const
{
    if (Complete(tail))
        return true;
    const bool ended = c.tailCr || (lineEndNext && c.opensWithLineEnd.known() == 1);
    return ended && Alone(tail);
}

bool HdJudge::Alone(const QString &line, TvlFetchedHd *record) const
{
    return Exact(line, record) && DigitTimes(line);
}

bool HdJudge::continuesHead(const HdJudgeState &c) const
{
    return c.opensWithLineEnd.known() == 1 && !c.head.isEmpty() && !c.closed && c.candidate.isEmpty()
           && joins(latin1(c.head + c.tail));
}

bool HdJudge::joins(const QString &joined, TvlFetchedHd *record) const
{
    // A record as printed: times in digits.
    return Alone(joined, record);
}

bool HdJudge::DigitTimes(const QString &line) const
{
    if (!m_pos)
        return true;
    const ThdgsPosFields &c = *m_pos;
    const std::pair<int, int> columns[] = {
        {c.qsNianFrom, c.qsNianTo}, {c.qsYueFrom, c.qsYueTo}, {c.qsRiFrom, c.qsRiTo}, {c.qsShiFrom, c.qsShiTo},
        {c.qsFenFrom, c.qsFenTo},   {c.qsMiaoFrom, c.qsMiaoTo}, {c.zzNianFrom, c.zzNianTo}, {c.zzYueFrom, c.zzYueTo},
        {c.zzRiFrom, c.zzRiTo},     {c.zzShiFrom, c.zzShiTo}, {c.zzFenFrom, c.zzFenTo},   {c.zzMiaoFrom, c.zzMiaoTo},
        {c.thShiFrom, c.thShiTo},   {c.thFenFrom, c.thFenTo}, {c.thMiaoFrom, c.thMiaoTo}};
    // Digits, right-aligned: blanks before them are padding ("  65", " 9").
    for (const auto &[from, to] : columns) {
        if (from <= 0 || to < from)
            continue;
        if (to > line.size())
            return false;
        int i = from - 1;
        while (i < to - 1 && line.at(i) == u' ')
            ++i;
        for (; i < to; ++i)
            if (!line.at(i).isDigit())
                return false;
    }
    return true;
}

bool HdJudge::inFirstField(const QString &head) const
{
    return m_sep && !head.contains(m_separator);
}

int HdJudge::firstFieldOf(const QString &line) const
{
    return m_sep ? int(line.indexOf(m_separator)) : -1;
}

int HdJudge::shapeSaysRest(const HdJudgeState &c, const QString &head, const QString &line) const
{
    if (m_sep) {
        const int first = c.firstField.known();
        if (first <= 0)
            return -1;
        return firstFieldOf(head + line) == first && firstFieldOf(line) != first ? 1 : 0;
    }
    const int length = c.length.known();
    if (length <= 0)
        return -1;
    return head.size() + line.size() == length && line.size() != length ? 1 : 0;
}

bool HdJudge::restOf(const HdJudgeState &c, const QString &head, const QString &line, bool alone) const
{
    if (!joins(head + line))
        return false;
    // The line alone reads the call the two make (they differ only in columns not read).
    if (alone && sameCall(line, head + line))
        return false;
    // A head inside a separated first field: its rest is a record by itself too.
    const int shape = shapeSaysRest(c, head, line);
    return !alone || shape == 1 || (inFirstField(head) && !line.startsWith(head) && shape != 0);
}

void HdJudgeState::clearState()
{
    const Shape shapes[] = {opensWithLineEnd, length, firstField};
    *this = HdJudgeState();
    opensWithLineEnd = shapes[0];
    length = shapes[1];
    firstField = shapes[2];
}

// One event: the sender's state, its name, the clocks and what comes out.
struct HdJudge::Step {
    HdJudgeState &c;
    const QString &peer;
    HdJudgeClock clock;
    Out &out;
    void say(const QString &text) { out.messages << text; }
};

void HdJudge::Learn(HdJudgeState &c, const QString &line) const
{
    c.length.see(int(line.size()));
    if (m_sep)
        c.firstField.see(firstFieldOf(line));
}

void HdJudge::putRest(Step &s, QString line) const
{
    s.say(HeadRestText(s.peer, line));
    s.out.put(std::move(line), false);
}

void HdJudge::giveUp(Step &s, HeadOut why, bool keep) const
{
    HdJudgeState &c = s.c;
    s.say(HeadOutText(s.peer, latin1(c.head), why));
    s.out.put(latin1(c.head), false);
    // Its rest may still come: a line that completes it is no call.
    c.closed = keep;
    c.closedWaits = keep && why == HeadOut::Another;
    if (!c.closed)
        c.head.clear();
    c.candidate.clear();
    c.candidateAt = 0;
    s.out.changed = true;
}

void HdJudge::confirm(Step &s) const
{
    HdJudgeState &c = s.c;
    s.say(HeadJoinedText(s.peer, int(c.head.size())));
    const QByteArray call = c.head + c.candidate;
    std::shared_ptr<TvlFetchedHd> record = std::exchange(c.joinedRecord, {});
    if (std::exchange(c.joined, {}) != call)
        record.reset();
    s.out.put(latin1(call), true, true, std::move(record));
    // Should the head's connection go on after all, the line it completes was stored.
    c.doneLine = c.head;
    c.doneConnection = c.headConnection;
    c.head.clear();
    c.candidate.clear();
    c.candidateAt = 0;
    c.closed = false;
    s.out.changed = true;
}

// The tail of a connection that ended (or that a newer connection of the sender ends).
void HdJudge::promote(Step &s, bool lineEndNext) const
{
    HdJudgeState &c = s.c;
    // A sender that prints the line end before each record ends a rest with its next connection:
    // a connection without a line end goes on from the head it completes.
    if (continuesHead(c)) {
        c.tail.prepend(c.head);
        c.head.clear();
    }
    bool whole = WholeTail(c, latin1(c.tail), lineEndNext);
    c.tailCr = false;
    QByteArray tail = std::exchange(c.tail, {});
    s.out.changed = true;
    c.gone.clear();
    if (!c.candidate.isEmpty()) {
        confirm(s);
    } else if (!c.head.isEmpty()) {
        // Given up now, or on the connection that ended: judged against the lines after it.
        QByteArray replaced = c.head;
        const bool keep = !c.closed || (c.closedWaits && c.closedConnection == c.tailConnection);
        if (!c.closed)
            giveUp(s, HeadOut::NotContinued);
        if (keep)
            c.gone = std::move(replaced);
    }
    c.head.clear();
    c.closed = false;
    c.fresh = true;
    const QString gone = latin1(c.gone), text = latin1(tail);
    if (whole && !gone.isEmpty()
        && (restOf(c, gone, text, Alone(text))
            || (inFirstField(gone) && joins(gone + text) && !sameCall(text, gone + text) && shapeSaysRest(c, gone, text) != 0))) {
        // The rest of the head given up, without its line end (cut twice), or either one's: lines.
        c.gone.clear();
        putRest(s, latin1(tail));
        return;
    }
    if (tail.size() > HdJudgeState::kMaxHeadChars) {
        s.say(HeadOutText(s.peer, latin1(tail), HeadOut::TooLong));
        s.out.put(latin1(tail), false);
        return;
    }
    c.head = tail;
    c.headConnection = c.tailConnection;
    if (whole)
        promoteWhole(s);
}

// A head that is a record as it stands is a call whatever follows.
void HdJudge::promoteWhole(Step &s) const
{
    HdJudgeState &c = s.c;
    s.say(HeadWholeText(s.peer, latin1(c.head)));
    s.out.put(latin1(c.head), true, true);
    c.doneLine = c.head;
    c.doneConnection = c.headConnection;
    c.stored = std::exchange(c.head, {});
    c.storedSawLine = false;
    c.storedConnection = c.headConnection;
    c.fresh = false;
    s.out.changed = true;
}

bool HdJudge::afterStored(Step &s, QString &line) const
{
    HdJudgeState &c = s.c;
    const QString stored = latin1(c.stored);
    if (Alone(line)) {
        // A record: the same call again is the stored one's resend; another ends the memory.
        if (!sameCall(stored, line)) {
            c.stored.clear();
            s.out.changed = true;
            return false;
        }
        s.say(HeadResentText(s.peer, line));
    } else {
        // Its rest (columns not read), or text before it. A head cut after it that the line
        // completes too: the head's once a line came after the stored record before that head,
        // else either one's.
        const bool rest = Exact(stored + line);
        const bool sawLine = std::exchange(c.storedSawLine, true);
        s.out.changed = s.out.changed || !sawLine;
        if (!c.head.isEmpty() && !c.closed && c.candidate.isEmpty() && !isBlank(line) && joins(latin1(c.head) + line)) {
            if (!rest || sawLine)
                return false;
            giveUp(s, HeadOut::Undecided, true);
        }
        if (!rest)
            return false;
        s.say(HeadRestText(s.peer, line));
    }
    s.out.put(std::move(line), false);
    return true;
}

// A newer connection ends the older one's unfinished line, whether that one ended or not (should
// the older one go on after all, the line is its own again: olderGoesOn).
void HdJudge::newConnection(Step &s, HdPendingLine &p, bool lineEndFirst) const
{
    HdJudgeState &c = s.c;
    // A sender whose connections each end after a record by itself and begin with its line end:
    // a connection after one that ended after a record by itself begins with a line end, one
    // after a connection that ended on its line end does not count for it (a cut tells nothing).
    const QString tail = latin1(c.tail);
    const bool stored = !c.stored.isEmpty() && c.storedConnection == c.tailConnection && c.tailConnection != 0;
    const bool first = c.tailConnection == 0 && c.length.run == 0 && c.opensWithLineEnd.run == 0;
    int opens = -1;
    if (first || stored || (!tail.isEmpty() && Alone(tail)))
        opens = lineEndFirst ? 1 : 0;
    else if (tail.isEmpty())
        opens = 0;
    if (opens >= 0) {
        const HdJudgeState::Shape before = c.opensWithLineEnd;
        c.opensWithLineEnd.see(opens);
        s.out.changed = s.out.changed || !(before == c.opensWithLineEnd);
    }
    if (!c.tail.isEmpty())
        promote(s, lineEndFirst);
    c.tailConnection = p.connection;
    if (!lineEndFirst)
        return;
    c.fresh = false;
    if (!c.stored.isEmpty() && !c.storedSawLine) {
        c.storedSawLine = true;   // its line end, or text after it
        s.out.changed = true;
    }
    if (!c.head.isEmpty() && c.candidate.isEmpty() && !c.closed) {
        // Judged against the lines after the line end.
        QByteArray head = c.head;
        giveUp(s, HeadOut::LineEnd);
        c.gone = std::move(head);
    }
}

// An older connection whose unfinished line a newer one took over goes on: the line was not cut.
// A line held for it is read as it is; a record stored from it is not stored again (judgeLine).
void HdJudge::olderGoesOn(Step &s) const
{
    HdJudgeState &c = s.c;
    c.headConnection = 0;
    if (c.head.isEmpty() || c.closed)
        return;
    const QByteArray candidate = std::exchange(c.candidate, {});
    c.head.clear();
    c.candidateAt = 0;
    if (!candidate.isEmpty()) {
        const QString line = latin1(candidate);
        if (Alone(line))
            s.out.put(line, true);
        else
            putRest(s, line);
    }
    s.out.changed = true;
}

void HdJudge::Lines(HdJudgeState &c, const QString &peer, HdPendingLine &p, QStringList &lines, bool firstEvent,
                    bool lineEndFirst, HdJudgeClock clock, Out &out) const
{
    out.lines.reserve(out.lines.size() + lines.size());
    out.noCall.reserve(out.noCall.size() + size_t(lines.size()));
    out.carried.reserve(out.carried.size() + size_t(lines.size()));
    out.records.reserve(out.records.size() + size_t(lines.size()));
    Step s{c, peer, clock, out};
    const bool wasClosed = c.closed && !c.head.isEmpty();
    if (firstEvent && p.connection != c.tailConnection)
        newConnection(s, p, lineEndFirst);
    if (p.connection != 0 && p.connection == c.headConnection && (!lines.isEmpty() || !p.text.isEmpty()))
        olderGoesOn(s);
    const qsizetype from = out.lines.size();
    for (QString &line : lines)
        if (!line.isEmpty())   // blank lines between records change nothing
            judgeLine(s, p, line);
    // The last call made, remembered for its resend as a newer connection's first record.
    for (qsizetype i = out.lines.size() - 1; i >= from; --i) {
        if (!out.noCall[size_t(i)]) {
            c.lastCall = out.lines.at(i).toLatin1();
            c.lastCallConnection = p.connection;
            break;
        }
    }
    if (c.closed && !wasClosed)
        c.closedConnection = p.connection;
    keepTail(s, p);
}

void HdJudge::judgeLine(Step &s, HdPendingLine &p, QString &line) const
{
    HdJudgeState &c = s.c;
    Out &out = s.out;
    if (p.connection != 0 && p.connection == c.doneConnection) {
        // The older connection goes on: the line it completes was stored.
        c.doneConnection = 0;
        if (line.startsWith(latin1(std::exchange(c.doneLine, {})))) {
            out.put(std::move(line), false);
            return;
        }
    }
    const bool older = p.connection != c.tailConnection;
    if ((!std::exchange(p.lineJudged, true) || older) && !c.lastCall.isEmpty() && p.connection != c.lastCallConnection
        && Alone(line) && sameCall(latin1(c.lastCall), line)) {
        // The last call again as a newer connection's first record: sent again.
        s.say(HeadResentText(s.peer, line));
        out.put(std::move(line), false);
        return;
    }
    const bool fresh = std::exchange(c.fresh, false);
    if (fresh)
        out.changed = true;
    if (!c.stored.isEmpty() && afterStored(s, line))
        return;
    if (c.head.isEmpty() && c.gone.isEmpty()) {
        out.put(std::move(line), true);
        return;
    }
    // A record by itself as printed (times in digits), not a part the parser reads leniently.
    std::shared_ptr<TvlFetchedHd> parsed = std::make_shared<TvlFetchedHd>();
    const bool alone = Alone(line, parsed.get());
    if (!alone)
        parsed.reset();
    if (!c.gone.isEmpty() && afterGivenUp(s, line, alone))
        return;
    if (c.head.isEmpty())
        out.put(std::move(line), true, false, std::move(parsed));
    else if (c.closed)
        afterClosed(s, line, alone, parsed);
    else if (!c.candidate.isEmpty())
        withCandidate(s, line, alone, parsed);
    else
        withHead(s, line, alone, fresh, parsed);
}

// The given-up head's rest, looked for until the next head. A line that completes both it and
// the head that replaced it is either one's: neither is joined.
bool HdJudge::afterGivenUp(Step &s, QString &line, bool alone) const
{
    HdJudgeState &c = s.c;
    const QString gone = latin1(c.gone);
    const bool waiting = !c.head.isEmpty() && !c.closed && c.candidate.isEmpty();
    const bool both = waiting && joins(latin1(c.head) + line);
    // Looked for among lines that parse (text that does not is no call either way).
    if ((alone || both || parses(line)) && restOf(c, gone, line, alone)) {
        c.gone.clear();
        s.out.changed = true;
        if (both)
            giveUp(s, HeadOut::Undecided, true);
        putRest(s, std::move(line));
        return true;
    }
    // The head is the middle of the record the given-up head began (cut twice), unless the
    // sender's records say it begins one.
    if (waiting && !alone && joins(gone + latin1(c.head) + line) && shapeSaysRest(c, gone, latin1(c.head) + line) != 0) {
        giveUp(s, HeadOut::Undecided, true);
        putRest(s, std::move(line));
        return true;
    }
    return false;
}

// Its rest is looked for among lines that parse: one that does not is no call either way, and may
// be text that came before the rest (a header after a line end).
void HdJudge::afterClosed(Step &s, QString &line, bool alone, std::shared_ptr<TvlFetchedHd> &parsed) const
{
    HdJudgeState &c = s.c;
    if ((alone || parses(line)) && restOf(c, latin1(c.head), line, alone)) {
        putRest(s, std::move(line));
        c.head.clear();
        c.closed = false;
        s.out.changed = true;
    } else {
        s.out.put(std::move(line), true, false, std::move(parsed));
    }
}

void HdJudge::withCandidate(Step &s, QString &line, bool alone, std::shared_ptr<TvlFetchedHd> &parsed) const
{
    HdJudgeState &c = s.c;
    if (alone && sameCall(latin1(c.head + c.candidate), line)) {
        // The record again before the joined call was stored: the join is withdrawn.
        const QString candidate = latin1(c.candidate);
        giveUp(s, HeadOut::Resent);
        putRest(s, candidate);
        s.out.put(std::move(line), true, false, std::move(parsed));
    } else if (!alone && joins(latin1(c.head) + line)) {
        // A second line that completes the head: of a line of digits only (a keepalive) and
        // another, the other is the rest; else one came between the halves and neither is.
        const bool heldDigits = isDigits(latin1(c.candidate)), lineDigits = isDigits(line);
        if (!heldDigits && lineDigits) {
            putRest(s, std::move(line));
        } else if (heldDigits && !lineDigits) {
            putRest(s, latin1(std::exchange(c.candidate, line.toLatin1())));
            c.joined.clear();
            c.joinedRecord.reset();
            c.candidateAt = s.clock.wall;
            c.candidateMono = s.clock.mono;
            s.out.changed = true;
        } else {
            const QString candidate = latin1(c.candidate);
            giveUp(s, HeadOut::Undecided);
            putRest(s, candidate);
            putRest(s, std::move(line));
        }
    } else {
        if (alone)
            confirm(s);
        s.out.put(std::move(line), true, false, std::move(parsed));
    }
}

// A record by itself is the rest only as the first line after the cut (a plain reconnect).
void HdJudge::withHead(Step &s, QString &line, bool alone, bool fresh, std::shared_ptr<TvlFetchedHd> &parsed) const
{
    HdJudgeState &c = s.c;
    const QString head = latin1(c.head);
    TvlFetchedHd joined;
    if (alone && line.startsWith(head)) {
        // The record sent again, unless the head is inside a separated first field and the line
        // completes it into another call too: then either one's.
        if (inFirstField(head) && joins(head + line) && !sameCall(line, head + line) && shapeSaysRest(c, head, line) != 0) {
            giveUp(s, HeadOut::Undecided);
            putRest(s, std::move(line));
        } else {
            giveUp(s, HeadOut::Resent, true);
            s.out.put(std::move(line), true, false, std::move(parsed));
        }
    } else if (!alone && isWords(line) && joins(head + line)) {
        // Letters and blanks after a head that lacks a column read: the rest of a word the head
        // was cut in, or a keepalive or a banner (the join would read the columns after it
        // empty). The head stays closed: its rest, should it come after all, is no call.
        giveUp(s, HeadOut::Undecided, true);
        putRest(s, std::move(line));
    } else if ((std::any_of(line.begin(), line.end(), [](QChar ch) { return ch.isLetterOrNumber(); })
                || (m_sep && line.contains(m_separator)))
               && (!alone || (inFirstField(head) && shapeSaysRest(c, head, line) == 1))
               && joins(head + line, &joined)) {
        c.candidate = line.toLatin1();
        c.candidateAt = s.clock.wall;
        c.candidateMono = s.clock.mono;
        c.joined = c.head + c.candidate;
        c.joinedRecord = std::make_shared<TvlFetchedHd>(std::move(joined));
        s.out.changed = true;
    } else if (alone && inFirstField(head) && shapeSaysRest(c, head, line) < 0 && joins(head + line)
               && !sameCall(line, head + line)) {
        // A record by itself that completes the head too, and nothing the sender printed tells
        // which: either one's.
        giveUp(s, HeadOut::Undecided);
        putRest(s, std::move(line));
    } else if (alone) {
        // Another record came first: the head goes out; its rest, should it come, is no call.
        giveUp(s, HeadOut::Another, true);
        s.out.put(std::move(line), true, false, std::move(parsed));
    } else {
        s.out.put(std::move(line), true, false, std::move(parsed));
    }
}

// The connection's unfinished text as it stands.
void HdJudge::keepTail(Step &s, HdPendingLine &p) const
{
    HdJudgeState &c = s.c;
    if (c.tailConnection != p.connection)
        return;
    if (!p.text.isEmpty()) {
        if (c.tail != p.text || c.tailCr != p.crAfterText) {
            // A copy of its own: sharing the connection's line buffer would make the connection
            // copy it at its next byte and keep the buffer after it ended.
            c.tail = QByteArray(p.text.constData(), p.text.size());
            c.tailCr = p.crAfterText;
            s.out.changed = true;
        }
    } else if (!c.tail.isEmpty()) {
        c.tail.clear();
        c.tailCr = false;
        s.out.changed = true;
    }
}

void HdJudge::BoundGaveUp(HdJudgeState &c, bool cleared, const QByteArray &head, Out &out) const
{
    if (cleared)
        c.clearState();
    if (!head.isEmpty())
        c.gone = head;
    out.changed = true;
}

void HdJudge::Tick(HdJudgeState &c, const QString &peer, HdJudgeClock clock, bool tailEnded, Out &out) const
{
    Step s{c, peer, clock, out};
    if (!c.candidate.isEmpty()) {
        // The minute on the monotonic clock; for a candidate read from its file, from the wall
        // time saved (a clock set back since counts as no time).
        if (c.candidateMono < 0)
            c.candidateMono = clock.mono - std::clamp<qint64>(clock.wall - c.candidateAt, 0, HdJudgeState::kConfirmMs);
        if (clock.mono - c.candidateMono >= HdJudgeState::kConfirmMs)
            confirm(s);
    }
    // A sender whose connections each end after a record by itself: its tail is whole once its
    // connection ended.
    const bool continues = continuesHead(c);
    if (!c.tail.isEmpty() && tailEnded && WholeTail(c, latin1(continues ? c.head + c.tail : c.tail), true)) {
        promote(s);
        c.tailConnection = 0;
    }
}

} // namespace wdorn
