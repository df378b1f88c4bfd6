/*
 * Appends numbered entries to a line-based file and reads them back by number range, so that
 * storing can resume after the last entry stored. Open has to come first: it repairs the tail and
 * learns the size and highest number, and appendLocked and Compact refuse without a descriptor.
 * Both append methods go through appendLocked, while Entries and FilePositions read the file
 * afresh instead of a cached copy. One non-recursive mutex guards the state, so methods ending in
 * Locked expect it held, and a public method must not call another that locks while holding it.
 */
#include "acquisition/receivedjournal.h"

#include "acquisition/commnotify.h"
#include "acquisition/filewrite.h"
#include "db/connectionprovider.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wdorn {

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    return WriteAllBytes(fd, bytes.constData(), bytes.size());
}

// O_APPEND puts each write at the current end of the file, so after ftruncate the next entry lands
// right at the cut without a seek. The mode counts only when the file is created.
int openAppend(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Parses "<seq>\t<kind>\t<payload>"; false for anything else.
bool parseEntry(const QByteArray &line, ReceivedJournal::Entry &e)
{
    // For "12\tL\tabc" tab1 is 2, the kind is at 3, the second tab at 4 and the payload starts at
    // 5. The payload may be empty or hold further tabs, since only the first tab is searched for.
    const qsizetype tab1 = line.indexOf('\t');
    if (tab1 <= 0 || line.size() < tab1 + 3 || line[tab1 + 2] != '\t')
        return false;
    bool ok = false;
    e.seq = line.left(tab1).toLongLong(&ok);
    if (!ok || e.seq <= 0)
        return false;
    e.kind = line[tab1 + 1];
    e.payload = line.mid(tab1 + 3);
    return true;
}

QString timeText(const VlDateTime &dt)
{
    return dt.isEmpty() ? QString() : QString::number(dt.msecs());
}

// Reverses timeText: an absent key reads as empty text too, and so gives an empty time.
VlDateTime timeFrom(const QJsonValue &v)
{
    const QString s = v.toString();
    return s.isEmpty() ? VlDateTime() : VlDateTime::fromMSecs(s.toLongLong());
}

} // namespace

ReceivedJournal::~ReceivedJournal()
{
    Close();
}

ReceivedJournal &ReceivedJournal::Global()
{
    static ReceivedJournal journal;
    return journal;
}

QString ReceivedJournal::DefaultPath()
{
    // The journal belongs to the account set its records are stored into: in the network edition
    // each account set's database has its own.
    if (db::ConnectionProvider::isNetworkEdition()) {
        QString name = db::ConnectionProvider::currentDatabase().trimmed();
        // The name becomes part of a file name, so path separators and other special characters
        // turn into "_": "a/b" gives "a_b". A blank name falls through to the common file.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        if (!name.isEmpty())
            return folders::programPath(QStringLiteral("data/HdRecvJournal-%1.log").arg(name));
    }
    return folders::programPath(QStringLiteral("data/HdRecvJournal.log"));
}

bool ReceivedJournal::Open(const QString &path, QString *error)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_path = path;
    m_lastSeq = 0;
    m_size = 0;
    m_failing = false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A last line without its newline was cut by the end of the program: drop it.
    {
        // Scans back from the end for the last newline. With "1\tL\tab\n2\tL" (10 bytes) keep goes
        // from 10 to 7 and the file is cut there; without any newline it is emptied. This must
        // precede the append handle and fstat, so that m_size counts whole entries only and new
        // entries start on a fresh line.
        QFile f(path);
        if (f.exists() && f.open(QIODevice::ReadWrite)) {
            const qint64 size = f.size();
            if (size > 0) {
                qint64 keep = size;
                char c = 0;
                while (keep > 0) {
                    f.seek(keep - 1);
                    f.getChar(&c);
                    if (c == '\n')
                        break;
                    --keep;
                }
                if (keep < size)
                    f.resize(keep);
            }
        }
    }
    m_fd = openAppend(path);
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::fchmod(m_fd, 0600);
    struct stat st {};
    m_size = ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    m_torn = false;
    // Lines of every kind count here, so the number survives in a compacted journal that holds no
    // records.
    for (const Entry &e : readAllLocked())
        m_lastSeq = std::max(m_lastSeq, e.seq);
    return true;
}

// m_path stays set, so Entries, FilePositions and SizeBytes still read the file after closing;
// only appending and compacting stop.
void ReceivedJournal::Close()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ReceivedJournal::IsOpen() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_fd >= 0;
}

QString ReceivedJournal::Path() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_path;
}

qint64 ReceivedJournal::appendLocked(char kind, const QByteArray &payload)
{
    if (m_fd < 0)
        return 0;
    // m_lastSeq advances only after a complete write, so a failed append leaves no gap: with 7 as
    // the last number, 8 is tried again next time. Numbers start at 1, which leaves 0 free to mean
    // failure.
    const qint64 seq = m_lastSeq + 1;
    QByteArray line = QByteArray::number(seq);
    line += '\t';
    line += kind;
    line += '\t';
    line += payload;
    line += '\n';
    // An entry is whole or absent: what a failed write left is cut back to the last whole entry
    // before anything else is written (also when that cut failed the last time).
    bool ok = !m_torn || ::ftruncate(m_fd, off_t(m_size)) == 0;
    if (ok) {
        m_torn = false;
        ok = writeAll(m_fd, line);
    }
    if (!ok) {
        // Saved first because the ftruncate below may overwrite errno before the message is built.
        const int err = errno;
        m_torn = ::ftruncate(m_fd, off_t(m_size)) != 0;
        if (!m_failing) {
            m_failing = true;
            PostCommInfo(QStringLiteral("写入话单接收日志 %1 时出错: %2")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(err))),
                         0x00FFFF);
        }
        return 0;
    }
    if (m_failing) {
        m_failing = false;
        PostCommInfo(QStringLiteral("话单接收日志 %1 已恢复写入。").arg(m_path), 0xFFFFFF);
    }
    // m_size is the cut point for the next failed write, so it must grow by exactly the bytes
    // written, newline included.
    m_size += line.size();
    m_lastSeq = seq;
    return seq;
}

bool ReceivedJournal::Failing() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_failing;
}

qint64 ReceivedJournal::AppendLine(const QString &line)
{
    // The text must hold no line break, which would split the entry in two on reading. JSON
    // payloads cannot, as compact JSON escapes control characters.
    const QByteArray payload = line.toLatin1();
    std::lock_guard<std::mutex> g(m_lock);
    return appendLocked('L', payload);
}

qint64 ReceivedJournal::AppendRecord(const TvlFetchedHd &record, const QString &file, quint64 pos)
{
    const QByteArray payload = EncodeRecord(record, file, pos);
    std::lock_guard<std::mutex> g(m_lock);
    return appendLocked('R', payload);
}

qint64 ReceivedJournal::LastSeq() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastSeq;
}

// Raises the number in memory only; it reaches the file with the next append or compaction. With 5
// as the last number, a mark of 9 makes the next entry 10, and a mark of 3 changes nothing.
// Without it, new entries could fall at or below the mark and be left out by Entries.
void ReceivedJournal::RaiseSeqFloor(qint64 mark)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_lastSeq = std::max(m_lastSeq, mark);
}

std::vector<ReceivedJournal::Entry> ReceivedJournal::readAllLocked() const
{
    std::vector<Entry> out;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // A complete line that does not parse is skipped and reading goes on; a tail without its
    // newline ends it.
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            break;
        line.chop(1);
        Entry e;
        if (parseEntry(line, e))
            out.push_back(std::move(e));
    }
    return out;
}

std::vector<ReceivedJournal::Entry> ReceivedJournal::Entries(qint64 after, qint64 upTo) const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Entry> all = readAllLocked();
    std::vector<Entry> out;
    for (Entry &e : all)
        if (e.seq > after && e.seq <= upTo && (e.kind == 'L' || e.kind == 'R'))
            out.push_back(std::move(e));
    return out;
}

QHash<QString, quint64> ReceivedJournal::FilePositions() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return filePositionsLocked();
}

QHash<QString, quint64> ReceivedJournal::filePositionsLocked() const
{
    QHash<QString, quint64> out;
    for (const Entry &e : readAllLocked()) {
        if (e.kind != 'R' && e.kind != 'P')
            continue;
        const QJsonObject o = QJsonDocument::fromJson(e.payload).object();
        const QString file = o.value(QLatin1String("file")).toString();
        const quint64 pos = o.value(QLatin1String("pos")).toString().toULongLong();
        // Positions 100, 300, 200 for one file give 300. An unknown file counts as 0, so a
        // position of 0 adds nothing, and a payload that is not JSON yields an empty name and is
        // passed over.
        if (!file.isEmpty() && pos > out.value(file))
            out.insert(file, pos);
    }
    return out;
}

qint64 ReceivedJournal::SizeBytes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return QFileInfo(m_path).size();
}

bool ReceivedJournal::Compact(qint64 storedUpTo)
{
    std::lock_guard<std::mutex> g(m_lock);
    // With 40 as the last number, 39 is refused, since entry 40 would be lost. The lock is held to
    // the end, so no append can slip in between this check and the rename.
    if (m_fd < 0 || storedUpTo < m_lastSeq)
        return false;
    const QHash<QString, quint64> positions = filePositionsLocked();
    // The numbering goes on above the entries dropped: the first line keeps the last number.
    const QByteArray last = QByteArray::number(std::max<qint64>(1, m_lastSeq));
    // The floor of 1 is needed because parseEntry rejects 0. Lines may share this number: Entries
    // returns only kinds L and R, so N and P lines never reach the processor.
    QByteArray text = last + "\tN\t\n";
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        QJsonObject o;
        o.insert(QLatin1String("file"), it.key());
        o.insert(QLatin1String("pos"), QString::number(it.value()));
        text += last + "\tP\t" + QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    const QString tmp = m_path + QStringLiteral(".tmp");
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Synced before the rename, so the journal's name never moves to contents that were not yet
    // flushed. Until the rename succeeds, the old file and its descriptor stay in use.
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(QFile::encodeName(tmp).constData());
        return false;
    }
    ::close(m_fd);
    // The old descriptor still refers to the replaced file, so appends through it would vanish
    // with that file.
    m_fd = openAppend(m_path);
    m_size = text.size();
    m_torn = false;
    return m_fd >= 0;
}

QByteArray ReceivedJournal::EncodeRecord(const TvlFetchedHd &r, const QString &file, quint64 pos)
{
    QJsonObject o;
    o.insert(QLatin1String("caller"), r.CallerNum);
    o.insert(QLatin1String("called"), r.CalledNum);
    o.insert(QLatin1String("trunk"), r.TrunkNum);
    o.insert(QLatin1String("account"), r.Account);
    o.insert(QLatin1String("baccount"), r.BAccount);
    o.insert(QLatin1String("start"), timeText(r.StartDateTime));
    o.insert(QLatin1String("end"), timeText(r.EndDateTime));
    o.insert(QLatin1String("duration"), QString::number(r.Duration));
    o.insert(QLatin1String("durationText"), r.DurationText);
    o.insert(QLatin1String("id"), r.RecordId);
    o.insert(QLatin1String("machine"), r.CallTypeItem.MachineName);
    o.insert(QLatin1String("callTypeId"), r.CallTypeItem.strCallTypeId);
    o.insert(QLatin1String("callType"), r.CallTypeItem.callType);
    o.insert(QLatin1String("memo"), r.CallTypeItem.strMemo);
    o.insert(QLatin1String("count"), r.CallTypeItem.BCount);
    o.insert(QLatin1String("jxhao"), r.jxhao);
    o.insert(QLatin1String("kahao"), r.kahao);
    o.insert(QLatin1String("lnum"), r.lnum);
    o.insert(QLatin1String("file"), file);
    // Kept as text so that large 64-bit values do not depend on JSON number precision. Compact
    // writes and filePositionsLocked reads "file" and "pos" in this same form.
    o.insert(QLatin1String("pos"), QString::number(pos));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns false before touching any output when the payload is not a JSON object. Missing keys
// give empty, zero or false, except "count", which defaults to true. Keys and value types must
// match EncodeRecord.
bool ReceivedJournal::DecodeRecord(const QByteArray &payload, TvlFetchedHd &r, QString *file, quint64 *pos)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    r.CallerNum = o.value(QLatin1String("caller")).toString();
    r.CalledNum = o.value(QLatin1String("called")).toString();
    r.TrunkNum = o.value(QLatin1String("trunk")).toString();
    r.Account = o.value(QLatin1String("account")).toString();
    r.BAccount = o.value(QLatin1String("baccount")).toBool();
    r.StartDateTime = timeFrom(o.value(QLatin1String("start")));
    r.EndDateTime = timeFrom(o.value(QLatin1String("end")));
    r.Duration = o.value(QLatin1String("duration")).toString().toLongLong();
    r.DurationText = o.value(QLatin1String("durationText")).toString();
    r.RecordId = o.value(QLatin1String("id")).toString();
    r.CallTypeItem.MachineName = o.value(QLatin1String("machine")).toString();
    r.CallTypeItem.strCallTypeId = o.value(QLatin1String("callTypeId")).toString();
    r.CallTypeItem.callType = o.value(QLatin1String("callType")).toInt();
    r.CallTypeItem.strMemo = o.value(QLatin1String("memo")).toString();
    r.CallTypeItem.BCount = o.value(QLatin1String("count")).toBool(true);
    r.jxhao = o.value(QLatin1String("jxhao")).toInt();
    r.kahao = o.value(QLatin1String("kahao")).toInt();
    r.lnum = o.value(QLatin1String("lnum")).toInt();
    if (file)
        *file = o.value(QLatin1String("file")).toString();
    if (pos)
        *pos = o.value(QLatin1String("pos")).toString().toULongLong();
    return true;
}

} // namespace wdorn
