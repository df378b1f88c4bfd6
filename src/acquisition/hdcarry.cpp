#include "acquisition/hdcarry.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/receivedjournal.h"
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

} // namespace

// ---- the carry and its file ----

QString HdCarryFolder()
{
    // Beside the journal of the current account set ("HdRecvJournal-<set>"): a head kept for one
    // set is never joined or stored into another.
    const QString journal = QFileInfo(ReceivedJournal::DefaultPath()).completeBaseName();
    const qsizetype dash = journal.indexOf(u'-');
    return folders::programPath(QStringLiteral("RecvCarry") + (dash < 0 ? QString() : journal.mid(dash)));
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

QList<HdCarryFiles::GivenUp> HdCarryFiles::Written(const QString &key, bool sentRecord)
{
    CarryFiles &f = carryFiles();
    std::lock_guard<std::mutex> g(f.lock);
    f.scan();
    f.touch(key);
    if (sentRecord)
        f.sentRecords.insert(key);
    QList<GivenUp> out;
    while (f.order.size() > kMaxFiles) {
        const QString oldest = f.firstGivenUp();
        f.remove(oldest);
        HdCarry gone;
        gone.key = oldest;
        gone.load(HdCarryFolder());
        GivenUp given{oldest, {}};
        for (const QByteArray &text : {gone.head, gone.candidate, gone.tail})
            if (!text.isEmpty())
                given.lines << latin1(text);
        // Its rest, should it come, is judged against it.
        if (const QByteArray &head = !gone.head.isEmpty() ? gone.head : gone.tail; !head.isEmpty())
            HdGivenUp::Put(oldest, gone.candidate.isEmpty() ? head : QByteArray());
        for (const QByteArray &call : std::as_const(gone.again))
            given.lines << latin1(call);
        if (!given.lines.isEmpty())
            out << given;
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

} // namespace wdorn
