#include "acquisition/hdcarry.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"
#include "platform/folders.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QVarLengthArray>

#include <charconv>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <unistd.h>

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

// ---- the carry and its file ----

void HdCarry::clearState()
{
    tail.clear();
    tailCr = false;
    head.clear();
    closed = false;
    fresh = false;
    gone.clear();
    candidate.clear();
    candidateAt = 0;
    candidateMono = -1;
    joined.clear();
    joinedRecord.reset();
    stored.clear();
    storedSawLine = false;
}

QString HdCarryFolder()
{
    return folders::programPath(QStringLiteral("RecvCarry"));
}

namespace {
// The test clocks: 0 the wall clock, 1 the monotonic one.
std::function<qint64()> &testClock(int which)
{
    static std::function<qint64()> clocks[2];
    return clocks[which];
}
} // namespace

qint64 HdCarryNow()
{
    const std::function<qint64()> &clock = testClock(0);
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void SetHdCarryClockForTest(std::function<qint64()> clock)
{
    testClock(0) = std::move(clock);
}

qint64 HdCarryMonotonic()
{
    for (const int which : {1, 0})
        if (const std::function<qint64()> &clock = testClock(which))
            return clock();
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void SetHdCarryMonotonicForTest(std::function<qint64()> clock)
{
    testClock(1) = std::move(clock);
}

QString HdCarry::filePath(const QString &folder) const
{
    return folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".txt");
}

// One item a line: its name and value (texts percent-encoded).
bool HdCarry::save(const QString &folder)
{
    return save([&folder] { return folder; });
}

bool HdCarry::save(const std::function<QString()> &folder)
{
    staleFile = false;
    if (empty()) {
        closeFile();
        writtenSize = 0;
        if (onDisk) {
            const QString path = filePath(folder());
            if (!QFile::remove(path) && QFile::exists(path))
                return false;
            onDisk = false;
            indexed = false;
            HdCarryFiles::Removed(key);
        }
        return true;
    }
    // Made in one buffer sized for the longest text the items can make (a value grows at most
    // threefold), padded to the longest text written before.
    qsizetype bound = 256 + 3 * (tail.size() + head.size() + candidate.size() + stored.size() + gone.size());
    for (const auto &[seq, line] : std::as_const(handedOn))
        bound += 40 + 3 * line.size();
    for (const QByteArray &line : std::as_const(again))
        bound += 16 + 3 * line.size();
    QVarLengthArray<char, 2048> buffer(std::max(bound, writtenSize));
    char *out = buffer.data();
    const auto put = [&out](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    // Values as QByteArray::toPercentEncoding writes them (all but letters, digits and "-._~").
    const auto value = [&out](QByteArrayView v) {
        static constexpr char hex[] = "0123456789ABCDEF";
        for (const char ch : v) {
            const auto u = uchar(ch);
            if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
                || u == '_' || u == '~') {
                *out++ = ch;
            } else {
                *out++ = '%';
                *out++ = hex[u >> 4];
                *out++ = hex[u & 15];
            }
        }
    };
    const auto number = [&out](qint64 n) { out = std::to_chars(out, out + 24, n).ptr; };
    const auto item = [&](std::string_view name, QByteArrayView v) {
        put(name);
        *out++ = ' ';
        value(v);
        *out++ = '\n';
    };
    if (!tail.isEmpty())
        item("tail", tail);
    if (!tail.isEmpty() && tailCr)
        item("cr", "1");
    if (!head.isEmpty())
        item(closed ? "closed" : "head", head);
    if (!candidate.isEmpty()) {
        item("candidate", candidate);
        put("at ");
        number(candidateAt);
        *out++ = '\n';
    }
    if (!stored.isEmpty())
        item("stored", stored);
    if (!stored.isEmpty() && storedSawLine)
        item("after", "1");
    if (!gone.isEmpty())
        item("gone", gone);
    if (fresh)
        item("fresh", "1");
    if (length.run > 0 || firstField.run > 0 || opensWithLineEnd.run > 0) {
        // "shapes" and six numbers, percent-encoded as one value (a space is "%20").
        std::string_view sep = "shapes ";
        for (const Shape *one : {&opensWithLineEnd, &length, &firstField}) {
            for (const int n : {one->last, one->run}) {
                put(sep);
                sep = "%20";
                number(n);
            }
        }
        *out++ = '\n';
    }
    for (const auto &[seq, line] : std::as_const(handedOn)) {
        put("handed ");
        number(seq);
        put("%20");
        value(line);
        *out++ = '\n';
    }
    for (const QByteArray &line : std::as_const(again))
        item("again", line);
    // Written over the file in one write, which a kill cannot tear: what a longer text before
    // left after "end" is passed over by load. The file stays open while the sender holds a
    // head (up to kOpenFiles files of all senders).
    put("end\n");
    const qsizetype size = out - buffer.data();
    const qsizetype total = std::max(size, writtenSize);
    std::memset(out, ' ', size_t(total - size));
    // The folder is looked up only to open the file (an open file is written in place).
    QString dir;
    QByteArray name;
    if (fd < 0) {
        dir = folder();
        name = QFile::encodeName(filePath(dir));
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT && QDir().mkpath(dir))
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            staleFile = true;   // tried again at the link's next tick
            return false;
        }
        ++openFiles();
    }
    const bool written = ::pwrite(fd, buffer.constData(), size_t(total), 0) == ssize_t(total);
    if (!written) {
        // Nothing half written stays: the state is in memory and written again at the next change.
        closeFile();
        if (name.isEmpty())
            name = QFile::encodeName(filePath(folder()));
        ::unlink(name.constData());
        onDisk = false;
        writtenSize = 0;
        staleFile = true;
        return false;
    }
    writtenSize = std::max(writtenSize, size);
    if (openFiles() > kOpenFiles)
        closeFile();
    onDisk = true;
    return true;
}

std::atomic<int> &HdCarry::openFiles()
{
    static std::atomic<int> count{0};
    return count;
}

void HdCarry::closeFile()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        --openFiles();
    }
}

HdCarry::~HdCarry()
{
    closeFile();
}

void HdCarry::load(const QString &folder, qint64 journalLastSeq)
{
    QFile f(filePath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return;
    onDisk = true;
    const QByteArray bytes = f.read(kMaxFileBytes);
    const auto text = [](const QByteArray &value) {
        // A head longer than a record of any format is no head.
        return value.size() > kMaxHeadChars ? QByteArray() : value;
    };
    writtenSize = bytes.size();
    for (const QByteArray &line : bytes.split('\n')) {
        if (line == "end")
            break;   // what follows is left from a longer text before
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray name = line.left(space);
        const QByteArray value = QByteArray::fromPercentEncoding(line.mid(space + 1));
        if (name == "tail" || name == "more") {   // "more": the older form
            tail = text(value);
        } else if (name == "cr") {
            tailCr = value == "1";
        } else if (name == "head" || name == "closed") {
            head = text(value);
            closed = name == "closed";
        } else if (name == "candidate") {
            candidate = text(value);
        } else if (name == "at") {
            candidateAt = value.toLongLong();
        } else if (name == "stored") {
            stored = text(value);
        } else if (name == "after") {
            storedSawLine = value == "1";
        } else if (name == "gone") {
            gone = text(value);
        } else if (name == "fresh") {
            fresh = value == "1";
        } else if (name == "shape" || name == "shapes") {
            // "shape": the older form, whose first pair was whether records closed their last field
            // (no longer read).
            const QList<QByteArray> v = value.split(' ');
            Shape *shapes[] = {name == "shapes" ? &opensWithLineEnd : nullptr, &length, &firstField};
            if (v.size() == 6) {
                for (int i = 0; i < 3; ++i) {
                    if (!shapes[i])
                        continue;
                    shapes[i]->last = std::max(-1, v[2 * i].toInt());
                    shapes[i]->run = std::clamp(v[2 * i + 1].toInt(), 0, Shape::kRun);
                }
            } else if (v.size() == 3) {
                // The oldest form: a value every record had, 0 where they differed.
                for (int i = 1; i < 3; ++i) {
                    shapes[i]->last = std::max(-1, v[i].toInt());
                    shapes[i]->run = shapes[i]->last > 0 ? Shape::kRun : 0;
                }
            }
        } else if (name == "handed" || name == "again") {
            const qsizetype at = name == "handed" ? value.indexOf(' ') : -1;
            const qint64 seq = at > 0 ? value.left(at).toLongLong() : 0;
            const QByteArray call = text(value.mid(at + 1));
            // Handed on but not journalled before the program ended: handed on again.
            if (!call.isEmpty() && (name == "again" || (seq > 0 && journalLastSeq >= 0 && journalLastSeq < seq)))
                again.append(call);
        }
    }
    if (head.isEmpty())
        candidate.clear();
    if (candidate.isEmpty())
        candidateAt = 0;
}

// ---- the files' bound ----

namespace {

struct CarryFiles {
    std::mutex lock;
    bool scanned = false;
    qint64 next = 0;
    std::map<qint64, QString> byAge;      // order: key
    QHash<QString, qint64> order;         // key: order
    QHash<QString, std::weak_ptr<HdCarry>> live;
    QSet<QString> sentRecords;            // senders that sent a whole record

    void scan()
    {
        if (scanned)
            return;
        scanned = true;
        QFileInfoList files = QDir(HdCarryFolder()).entryInfoList({QStringLiteral("*.txt")}, QDir::Files);
        std::sort(files.begin(), files.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
        for (const QFileInfo &fi : std::as_const(files))
            touch(QUrl::fromPercentEncoding(fi.completeBaseName().toLatin1()));
    }
    void touch(const QString &key)
    {
        if (const auto it = order.constFind(key); it != order.cend())
            byAge.erase(it.value());
        order.insert(key, ++next);
        byAge.emplace(next, key);
    }
    void remove(const QString &key)
    {
        if (const auto it = order.constFind(key); it != order.cend()) {
            byAge.erase(it.value());
            order.erase(it);
        }
        sentRecords.remove(key);
    }
    // The oldest file of a sender that never sent a whole record, else the oldest.
    QString firstGivenUp() const
    {
        for (const auto &[age, key] : byAge)
            if (!sentRecords.contains(key))
                return key;
        return byAge.begin()->second;
    }
};

CarryFiles &carryFiles()
{
    static CarryFiles files;
    return files;
}

} // namespace

void HdCarryFiles::Register(const std::shared_ptr<HdCarry> &carry)
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    for (auto it = f.live.begin(); it != f.live.end();)
        it = it.value().expired() ? f.live.erase(it) : std::next(it);
    f.live.insert(carry->key, carry);
}

QStringList HdCarryFiles::Written(const QString &key, bool sentRecord)
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    f.scan();
    f.touch(key);
    if (sentRecord)
        f.sentRecords.insert(key);
    QStringList out;
    while (f.order.size() > kMaxFiles) {
        const QString oldest = f.firstGivenUp();
        f.remove(oldest);
        HdCarry gone;
        gone.key = oldest;
        gone.load(HdCarryFolder());
        for (const QByteArray &text : {gone.head, gone.candidate, gone.tail})
            if (!text.isEmpty())
                out << latin1(text);
        // Its rest, should it come, is judged against it.
        if (const QByteArray &head = !gone.head.isEmpty() ? gone.head : gone.tail; !head.isEmpty())
            HdGivenUp::Put(oldest, gone.candidate.isEmpty() ? head : QByteArray());
        for (const QByteArray &call : std::as_const(gone.again))
            out << latin1(call);
        QFile::remove(gone.filePath(HdCarryFolder()));
        if (const std::shared_ptr<HdCarry> carry = f.live.value(oldest).lock())
            carry->dropped = true;
    }
    return out;
}

void HdCarryFiles::SentRecord(const QString &key)
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.order.contains(key))
        f.sentRecords.insert(key);
}

void HdCarryFiles::Removed(const QString &key)
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    f.remove(key);
}

void HdCarryFiles::Reset()
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    f.scanned = false;
    f.byAge.clear();
    f.order.clear();
    f.sentRecords.clear();
}

namespace {

struct GivenUp {
    std::mutex lock;
    std::atomic<int> count{0};
    quint64 next = 0;
    QHash<QString, QPair<quint64, QByteArray>> heads;
    std::map<quint64, QString> byAge;
};

GivenUp &givenUp()
{
    static GivenUp table;
    return table;
}

} // namespace

void HdGivenUp::Put(const QString &key, const QByteArray &head)
{
    GivenUp &t = givenUp();
    std::lock_guard<std::mutex> g(t.lock);
    if (const auto it = t.heads.constFind(key); it != t.heads.cend())
        t.byAge.erase(it->first);
    if (head.isEmpty()) {
        t.heads.remove(key);
    } else {
        t.heads.insert(key, {++t.next, head});
        t.byAge.emplace(t.next, key);
        while (t.heads.size() > kMaxSenders) {
            t.heads.remove(t.byAge.begin()->second);
            t.byAge.erase(t.byAge.begin());
        }
    }
    t.count = int(t.heads.size());
}

QByteArray HdGivenUp::Take(const QString &key)
{
    GivenUp &t = givenUp();
    if (t.count.load() == 0)
        return {};
    std::lock_guard<std::mutex> g(t.lock);
    const auto it = t.heads.find(key);
    if (it == t.heads.end())
        return {};
    const QByteArray head = it->second;
    t.byAge.erase(it->first);
    t.heads.erase(it);
    t.count = int(t.heads.size());
    return head;
}

void HdGivenUp::Reset()
{
    GivenUp &t = givenUp();
    std::lock_guard<std::mutex> g(t.lock);
    t.heads.clear();
    t.byAge.clear();
    t.count = 0;
}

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
    case HeadOut::LineEnd:
        reason = QStringLiteral("%1 重新连接后首先收到的是换行，无法确定上次未收完的一行是否完整：这一行").arg(peer);
        break;
    }
    return reason
        + QStringLiteral("（%1 个字符）单独作为一行读取，不作为话单（只保存在原始数据文件中）：%2").arg(text.size()).arg(ShownText(text));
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
        m_lastColumn = std::max({c.zjTo, c.trkTo, c.bjTo, c.qsNianTo, c.qsYueTo, c.qsRiTo, c.qsShiTo, c.qsFenTo, c.qsMiaoTo,
                                 c.qsAmPmTo, c.zzNianTo, c.zzYueTo, c.zzRiTo, c.zzShiTo, c.zzFenTo, c.zzMiaoTo, c.zzAmPmTo,
                                 c.thShiTo, c.thFenTo, c.thMiaoTo, c.infoIdTo,
                                 m_pos->BContainZH ? c.ZHOption.zhTo : 0, m_pos->BContainZH ? c.ZHOption.zhInfoIdTo : 0});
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

bool HdJudge::WholeTail(const HdCarry &c, const QString &tail, bool lineEndNext) const
{
    if (Complete(tail))
        return true;
    const bool ended = c.tailCr || (lineEndNext && c.opensWithLineEnd.known() == 1);
    return ended && Exact(tail) && DigitTimes(tail);
}

bool HdJudge::joins(const HdCarry &c, const QString &joined, TvlFetchedHd *record) const
{
    (void)c;
    // A record as printed: times in digits.
    return Exact(joined, record) && DigitTimes(joined);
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

int HdJudge::shapeSaysRest(const HdCarry &c, const QString &head, const QString &line) const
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

bool HdJudge::restOf(const HdCarry &c, const QString &head, const QString &line, bool alone) const
{
    if (!joins(c, head + line))
        return false;
    // The line alone reads the call the two make (they differ only in columns not read).
    if (alone && sameCall(line, head + line))
        return false;
    // A head inside a separated first field: its rest is a record by itself too.
    const int shape = shapeSaysRest(c, head, line);
    return !alone || shape == 1 || (inFirstField(head) && !line.startsWith(head) && shape != 0);
}

void HdJudge::Learn(HdCarry &c, const QString &line) const
{
    c.length.see(int(line.size()));
    if (m_sep) {
        c.firstField.see(firstFieldOf(line));
    }
}

void HdJudge::putRest(const HdCarry &c, Out &out, QString line) const
{
    PostCommInfo(HeadRestText(c.peer, line), 0x00FFFF);
    out.put(std::move(line), false);
}

void HdJudge::giveUp(HdCarry &c, HeadOut why, Out &out, bool keep) const
{
    PostCommInfo(HeadOutText(c.peer, latin1(c.head), why), 0x00FFFF);
    out.put(latin1(c.head), false);
    // Its rest may still come: a line that completes it is no call.
    c.closed = keep;
    c.closedWaits = keep && why == HeadOut::Another;
    if (!c.closed)
        c.head.clear();
    c.candidate.clear();
    c.candidateAt = 0;
    out.changed = true;
}

void HdJudge::confirm(HdCarry &c, Out &out) const
{
    PostCommInfo(HeadJoinedText(c.peer, int(c.head.size())), 0x00FFFF);
    const QByteArray call = c.head + c.candidate;
    std::shared_ptr<TvlFetchedHd> record = std::exchange(c.joinedRecord, {});
    if (std::exchange(c.joined, {}) != call)
        record.reset();
    out.put(latin1(call), true, true, std::move(record));
    c.head.clear();
    c.candidate.clear();
    c.candidateAt = 0;
    c.closed = false;
    out.changed = true;
}

// The tail of a connection that ended (or that a newer connection of the sender ends).
void HdJudge::promote(HdCarry &c, Out &out, bool lineEndNext) const
{
    const bool whole = WholeTail(c, latin1(c.tail), lineEndNext);
    c.tailCr = false;
    QByteArray tail = std::exchange(c.tail, {});
    out.changed = true;
    c.gone.clear();
    if (!c.candidate.isEmpty()) {
        confirm(c, out);
    } else if (!c.head.isEmpty()) {
        // Given up now, or on the connection that ended: judged against the first line after it.
        QByteArray replaced = c.head;
        const bool keep = !c.closed || (c.closedWaits && c.closedConnection == c.tailConnection);
        if (!c.closed)
            giveUp(c, HeadOut::NotContinued, out);
        if (keep)
            c.gone = std::move(replaced);
    }
    c.head.clear();
    c.closed = false;
    c.fresh = true;
    if (tail.size() > HdCarry::kMaxHeadChars) {
        out.put(latin1(tail), false);
        return;
    }
    c.head = tail;
    c.headConnection = c.tailConnection;
    if (whole)
        promoteWhole(c, out);
}

// A head that holds every column the format reads is a call whatever follows.
void HdJudge::promoteWhole(HdCarry &c, Out &out) const
{
    PostCommInfo(HeadWholeText(c.peer, latin1(c.head)), 0x00FFFF);
    out.put(latin1(c.head), true, true);
    if (const std::shared_ptr<HdPendingLine> owner = c.tailOwner.lock(); owner && c.headConnection == owner->connection)
        owner->storedLine = c.head;
    c.stored = std::exchange(c.head, {});
    c.storedSawLine = false;
    c.storedConnection = c.headConnection;
    c.fresh = false;
    out.changed = true;
}

bool HdJudge::takeStored(HdCarry &c, const QString &line, Out &out) const
{
    const QString stored = latin1(c.stored);
    if (Exact(line) && DigitTimes(line)) {
        // A record: the same call again is the stored one's resend; another ends the memory.
        if (!sameCall(stored, line)) {
            c.stored.clear();
            out.changed = true;
            return false;
        }
        PostCommInfo(QStringLiteral("%1 重新连接后重发了整条话单，已作为话单存储，不再存储：%2").arg(c.peer, ShownText(line)),
                     0x00FFFF);
    } else {
        // Its rest (columns not read), or text before it. A head cut after it that the line
        // completes too: the head's once a line came after the stored record before that head,
        // else either one's.
        const bool rest = Exact(stored + line);
        const bool sawLine = std::exchange(c.storedSawLine, true);
        out.changed = out.changed || !sawLine;
        if (!c.head.isEmpty() && !c.closed && c.candidate.isEmpty() && !isBlank(line)
            && joins(c, latin1(c.head) + line)) {
            if (!rest || sawLine)
                return false;
            giveUp(c, HeadOut::Undecided, out, true);
        }
        if (!rest)
            return false;
        PostCommInfo(HeadRestText(c.peer, line), 0x00FFFF);
    }
    out.put(line, false);
    return true;
}

void HdJudge::Lines(HdCarry &c, HdPendingLine &p, QStringList &lines, bool firstEvent, bool lineEndFirst, qint64 now,
                    Out &out) const
{
    out.lines.reserve(out.lines.size() + lines.size());
    out.noCall.reserve(out.noCall.size() + size_t(lines.size()));
    out.carried.reserve(out.carried.size() + size_t(lines.size()));
    out.records.reserve(out.records.size() + size_t(lines.size()));
    takeOver(c, out);
    const bool wasClosed = c.closed && !c.head.isEmpty();
    if (firstEvent && p.connection != c.tailConnection) {
        // A newer connection ends the older one's unfinished line, whether that one ended or not
        // (should the older one go on after all, the line is its own again: see below).
        // A sender whose connections each end after a record by itself and begin with its line
        // end.
        const bool unfinished = !c.tail.isEmpty() || (!c.stored.isEmpty() && c.storedConnection == c.tailConnection && c.tailConnection != 0);
        const QString tail = latin1(c.tail);
        const int opens = lineEndFirst && unfinished && (tail.isEmpty() || (Exact(tail) && DigitTimes(tail))) ? 1 : 0;
        if (opens != c.opensWithLineEnd.last || c.opensWithLineEnd.run < HdCarry::Shape::kRun)
            out.changed = true;
        c.opensWithLineEnd.see(opens);
        if (!c.tail.isEmpty())
            promote(c, out, lineEndFirst);
        c.tailConnection = p.connection;
        c.tailOwner = p.weak_from_this();
        if (lineEndFirst) {
            c.fresh = false;
            if (!c.stored.isEmpty() && !c.storedSawLine) {
                c.storedSawLine = true;   // its line end, or text after it
                out.changed = true;
            }
            if (!c.head.isEmpty() && c.candidate.isEmpty() && !c.closed) {
                // Judged against the first line after the line end.
                QByteArray head = c.head;
                giveUp(c, HeadOut::LineEnd, out);
                c.gone = std::move(head);
            }
        }
    }
    // An older connection whose unfinished line a newer one took over goes on: the line was not
    // cut. A line held for it is read as it is; a record stored from it is not stored again.
    if (p.connection != 0 && p.connection == c.headConnection && (!lines.isEmpty() || !p.text.isEmpty())) {
        c.headConnection = 0;
        if (!c.head.isEmpty() && !c.closed) {
            const QByteArray candidate = std::exchange(c.candidate, {});
            c.head.clear();
            c.candidateAt = 0;
                    if (!candidate.isEmpty())
                out.put(latin1(candidate), true);
            out.changed = true;
        }
    }
    for (QString &line : lines) {
        if (!p.storedLine.isEmpty() && !line.isEmpty()) {
            const QByteArray storedLine = std::exchange(p.storedLine, {});
            if (line.startsWith(latin1(storedLine))) {
                out.put(std::move(line), false);
                continue;
            }
        }
        if (line.isEmpty())
            continue;   // blank lines between records change nothing
        p.firstLine = false;
        const bool fresh = std::exchange(c.fresh, false);
        if (fresh)
            out.changed = true;
        if (!c.stored.isEmpty() && takeStored(c, line, out))
            continue;
        if (c.head.isEmpty() && c.gone.isEmpty()) {
            out.put(std::move(line), true);
            continue;
        }
        // A record by itself as printed (times in digits), not a part the parser reads leniently.
        std::shared_ptr<TvlFetchedHd> parsed = std::make_shared<TvlFetchedHd>();
        const bool alone = Exact(line, parsed.get()) && DigitTimes(line);
        if (!alone)
            parsed.reset();
        // The given-up head's rest, looked for until the next head. A line that completes both it
        // and the head that replaced it is either one's: neither is joined.
        if (!c.gone.isEmpty()) {
            const QString gone = latin1(c.gone);
            const bool waiting = !c.head.isEmpty() && !c.closed && c.candidate.isEmpty();
            const bool both = waiting && joins(c, latin1(c.head) + line);
            // Looked for among lines that parse (text that does not is no call either way).
            if ((alone || both || parses(line)) && restOf(c, gone, line, alone)) {
                c.gone.clear();
                out.changed = true;
                if (both)
                    giveUp(c, HeadOut::Undecided, out, true);
                putRest(c, out, std::move(line));
                continue;
            }
            // The head is the middle of the record the given-up head began (cut twice), unless
            // the sender's records say it begins one.
            if (waiting && !alone && joins(c, gone + latin1(c.head) + line)
                && shapeSaysRest(c, gone, latin1(c.head) + line) != 0) {
                giveUp(c, HeadOut::Undecided, out, true);
                putRest(c, out, std::move(line));
                continue;
            }
        }
        if (c.head.isEmpty()) {
            out.put(std::move(line), true, false, std::move(parsed));
            continue;
        }
        const QString head = latin1(c.head);
        if (c.closed) {
            // Its rest is looked for among lines that parse: one that does not is no call either
            // way, and may be text that came before the rest (a header after a line end).
            if ((alone || parses(line)) && restOf(c, head, line, alone)) {
                putRest(c, out, std::move(line));
                c.head.clear();
                c.closed = false;
                out.changed = true;
            } else {
                out.put(std::move(line), true, false, std::move(parsed));
            }
            continue;
        }
        if (!c.candidate.isEmpty()) {
            if (alone && sameCall(latin1(c.head + c.candidate), line)) {
                // The record again before the joined call was stored: the join is withdrawn.
                const QString candidate = latin1(c.candidate);
                giveUp(c, HeadOut::Resent, out);
                putRest(c, out, std::move(candidate));
                out.put(std::move(line), true, false, std::move(parsed));
            } else if (!alone && joins(c, head + line)) {
                const QString candidate = latin1(c.candidate);
                giveUp(c, HeadOut::Undecided, out);
                putRest(c, out, std::move(candidate));
                putRest(c, out, std::move(line));
            } else {
                if (alone)
                    confirm(c, out);
                out.put(std::move(line), true, false, std::move(parsed));
            }
            continue;
        }
        // A record by itself is the rest only as the first line after the cut (a plain reconnect).
        TvlFetchedHd joined;
        if (alone && line.startsWith(head)) {
            // The record sent again, unless the head is inside a separated first field and the
            // line completes it too: then either one's.
            if (inFirstField(head) && joins(c, head + line) && !sameCall(line, head + line)) {
                giveUp(c, HeadOut::Undecided, out, true);
                putRest(c, out, std::move(line));
            } else {
                giveUp(c, HeadOut::Resent, out, true);
                out.put(std::move(line), true, false, std::move(parsed));
            }
        } else if (!alone && isWords(line) && joins(c, head + line)) {
            // Letters and blanks after a head that lacks a column read: the rest of a word the
            // head was cut in, or a keepalive or a banner (the join would read the columns after
            // it empty). The head stays closed: its rest, should it come after all, is no call.
            giveUp(c, HeadOut::Undecided, out, true);
            putRest(c, out, std::move(line));
        } else if (!isBlank(line) && (!alone || (inFirstField(head) && (fresh ? shapeSaysRest(c, head, line) != 0 : shapeSaysRest(c, head, line) == 1)))
                   && joins(c, head + line, &joined)) {
            c.candidate = line.toLatin1();
            c.candidateAt = now;
            c.candidateMono = HdCarryMonotonic();
            c.joined = c.head + c.candidate;
            c.joinedRecord = std::make_shared<TvlFetchedHd>(std::move(joined));
            out.changed = true;
        } else if (alone && inFirstField(head) && shapeSaysRest(c, head, line) < 0 && joins(c, head + line)
                   && !sameCall(line, head + line)) {
            // A record by itself that completes the head too, and nothing the sender printed tells
            // which: either one's.
            giveUp(c, HeadOut::Undecided, out, true);
            putRest(c, out, std::move(line));
        } else if (alone) {
            // Another record came first: the head goes out; its rest, should it come, is no call.
            giveUp(c, HeadOut::Another, out, true);
            out.put(std::move(line), true, false, std::move(parsed));
        } else {
            out.put(std::move(line), true, false, std::move(parsed));
        }
    }
    if (c.closed && !wasClosed)
        c.closedConnection = p.connection;
    // The connection's unfinished text as it stands.
    if (c.tailConnection == p.connection) {
        if (!p.text.isEmpty()) {
            if (c.tail != p.text || c.tailCr != p.crAfterText) {
                // A copy of its own: sharing the connection's line buffer would make the
                // connection copy it at its next byte and keep the buffer after it ended.
                c.tail = QByteArray(p.text.constData(), p.text.size());
                c.tailCr = p.crAfterText;
                out.changed = true;
            }
        } else if (!c.tail.isEmpty()) {
            c.tail.clear();
            c.tailCr = false;
            out.changed = true;
        }
    }
}

// A carry whose file was given up for the bound starts empty; calls read back from the file go on.
void HdJudge::takeOver(HdCarry &c, Out &out) const
{
    if (c.dropped.exchange(false)) {
        c.clearState();
        c.again.clear();
        c.closeFile();
        c.onDisk = false;
        c.writtenSize = 0;
    }
    // A head given up for the bound: judged against the first line after it.
    if (QByteArray gone = HdGivenUp::Take(c.key); !gone.isEmpty()) {
        c.gone = std::move(gone);
        out.changed = true;
    }
    for (const QByteArray &call : std::exchange(c.again, {})) {
        out.put(latin1(call), true, true);
        out.changed = true;
    }
}

void HdJudge::Tick(HdCarry &c, qint64 now, Out &out) const
{
    takeOver(c, out);
    if (!c.candidate.isEmpty()) {
        // The minute on the monotonic clock; for a candidate read from its file, from the wall
        // time saved (a clock set back since counts as no time).
        const qint64 mono = HdCarryMonotonic();
        if (c.candidateMono < 0)
            c.candidateMono = mono - std::clamp<qint64>(now - c.candidateAt, 0, HdCarry::kConfirmMs);
        if (mono - c.candidateMono >= HdCarry::kConfirmMs)
            confirm(c, out);
    }
    if (!c.tail.isEmpty()) {
        const std::shared_ptr<HdPendingLine> owner = c.tailOwner.lock();
        if ((!owner || owner->ended) && WholeTail(c, latin1(c.tail), false)) {
            promote(c, out);
            c.tailConnection = 0;
            c.tailOwner.reset();
        }
    }
}

} // namespace wdorn
