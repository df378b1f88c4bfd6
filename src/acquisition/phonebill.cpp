/*
 * Turns rated calls into fixed 320-byte records, appends them to a file per start date and keeps a
 * mark from which a later start can resume. The processor thread queues records under m_queueLock;
 * Execute takes them from the front and SavePhoneBill writes them. For a journalled record the
 * mark is written twice: before the append with its number and the file size, after it with the
 * number done. At the next start finishPendingWrite cuts off what an open mark points at, and
 * DailyReplayFrom gives the journal number to go on from.
 */
#include "acquisition/phonebill.h"

#include "acquisition/commnotify.h"
#include "acquisition/filewrite.h"
#include "acquisition/hdprocess.h"
#include "acquisition/receivedjournal.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "platform/folders.h"
#include "platform/textcodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wdorn {

// The destructor clears this when it still points to the object being destroyed.
TvlHdSaveThread *HdSaveThread = nullptr;

namespace {

// len counts GB18030 bytes, not characters: a 16-byte field holds 16 digits but 8 two-byte
// characters. Bytes after a shorter text are left as they are.
void putAnsi(TvlPhoneBill &r, int off, int len, const QString &text)
{
    const QByteArray b = toGb18030(text);
    std::memcpy(r.bytes.data() + off, b.constData(), size_t(std::min<qsizetype>(b.size(), len)));
}

// Writes the low byte first whatever the host's byte order, so 'A' (0x0041) becomes 41 00. A field
// of 30 units takes 60 bytes.
void putWide(TvlPhoneBill &r, int off, int units, const QString &text)
{
    const int n = int(std::min<qsizetype>(text.size(), units));
    for (int i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        r.bytes[size_t(off + 2 * i)] = char(u & 0xFF);
        r.bytes[size_t(off + 2 * i + 1)] = char(u >> 8);
    }
}

// Stores the value little-endian, reversing it on a big-endian host: a qint32 of 1 becomes 01 00
// 00 00. memcpy is used because a position in a char array need not be aligned for T.
template <class T>
void putNumber(TvlPhoneBill &r, int off, T value)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    std::reverse(raw, raw + sizeof(T));
#endif
    std::memcpy(r.bytes.data() + off, raw, sizeof(T));
}

// These checks tie each listed offset to the end of the field before it, wide fields counting two
// bytes per unit: 16 + 2 * 30 = 76 for the department. Changing a length without moving the later
// offsets stops the build instead of shifting the file layout.
static_assert(TvlPhoneBill::offUserName == TvlPhoneBill::offPhoneNum + TvlPhoneBill::lenPhoneNum);
static_assert(TvlPhoneBill::offDept == TvlPhoneBill::offUserName + 2 * TvlPhoneBill::lenUserName);
static_assert(TvlPhoneBill::offTrk == TvlPhoneBill::offDept + 2 * TvlPhoneBill::lenDept);
static_assert(TvlPhoneBill::offBAccount == TvlPhoneBill::offTrk + TvlPhoneBill::lenTrk);
static_assert(TvlPhoneBill::offAccount == TvlPhoneBill::offBAccount + 4);
static_assert(TvlPhoneBill::offCallNum == TvlPhoneBill::offAccount + TvlPhoneBill::lenAccount);
static_assert(TvlPhoneBill::offCallPlace == TvlPhoneBill::offCallNum + TvlPhoneBill::lenCallNum);
static_assert(TvlPhoneBill::offStartDateTime == TvlPhoneBill::offCallPlace + 2 * TvlPhoneBill::lenCallPlace);
static_assert(TvlPhoneBill::offDuration == TvlPhoneBill::offStartDateTime + TvlPhoneBill::lenStartDateTime);
static_assert(TvlPhoneBill::offCoefficient == TvlPhoneBill::offDuration + TvlPhoneBill::lenDuration);
static_assert(TvlPhoneBill::offCallMoney == TvlPhoneBill::offCoefficient + 8);
static_assert(TvlPhoneBill::offCallKind == TvlPhoneBill::offCallMoney + 8);
static_assert(TvlPhoneBill::offReserved + 4 == TvlPhoneBill::Size);

} // namespace

QString TvlPhoneBill::StartDateTimeText() const
{
    // A full field has no terminator, so the search for the zero must stop at the field's length.
    const char *p = bytes.data() + offStartDateTime;
    const size_t len = strnlen(p, lenStartDateTime);
    return QString::fromLatin1(p, qsizetype(len));
}

void FillPhoneBill(TvlPhoneBill &r, const RatedCall &c)
{
    // The put helpers write just the bytes they have; without this a reused record would keep the
    // tail of a longer earlier text.
    r.bytes.fill(0);
    putAnsi(r, TvlPhoneBill::offPhoneNum, TvlPhoneBill::lenPhoneNum, c.CallerNum);
    putWide(r, TvlPhoneBill::offUserName, TvlPhoneBill::lenUserName, c.UserName);
    putWide(r, TvlPhoneBill::offDept, TvlPhoneBill::lenDept, c.Dept);
    putAnsi(r, TvlPhoneBill::offTrk, TvlPhoneBill::lenTrk, c.TrunkNum);
    putNumber<qint32>(r, TvlPhoneBill::offBAccount, c.BAccount ? 1 : 0);
    putAnsi(r, TvlPhoneBill::offAccount, TvlPhoneBill::lenAccount, c.Account);
    putAnsi(r, TvlPhoneBill::offCallNum, TvlPhoneBill::lenCallNum, c.CalledNum);
    putWide(r, TvlPhoneBill::offCallPlace, TvlPhoneBill::lenCallPlace, c.AreaName);
    const VlDateTime &s = c.StartDateTime;
    // SavePhoneBill and Execute parse this text back to choose the file and to judge a failure, so
    // its form must match their "yyyy-MM-dd HH:mm:ss". Its 19 characters leave one zero in the
    // 20-byte field.
    const QString start = QString::asprintf("%4i-%02i-%02i %02i:%02i:%02i", s.year(), s.month(), s.day(),
                                            s.hour(), s.minute(), s.second());
    putAnsi(r, TvlPhoneBill::offStartDateTime, TvlPhoneBill::lenStartDateTime, start);
    putAnsi(r, TvlPhoneBill::offDuration, TvlPhoneBill::lenDuration, c.DurationText);
    putNumber<double>(r, TvlPhoneBill::offCoefficient, c.Coefficient);
    putNumber<double>(r, TvlPhoneBill::offCallMoney, c.CallMoney);
    putNumber<qint32>(r, TvlPhoneBill::offCallKind, c.CallKind);
}

void FillPhoneBill(TvlPhoneBill &record, const THuaDan &rated)
{
    FillPhoneBill(record, RatedCall::FromHuaDan(rated));
}

TvlHdSaveThread::TvlHdSaveThread() : TJfThread(Class)
{
    // With saving on, a blank folder falls back to the program folder, so SavePhoneBill has
    // somewhere to write.
    if (m_opt.m_BSaveHd && m_opt.m_SaveFilePath.trimmed().isEmpty())
        m_opt.m_SaveFilePath = folders::programFolder();
}

// Has no fallback folder: an empty path stays empty, and SavePhoneBill then reports it and writes
// nothing.
TvlHdSaveThread::TvlHdSaveThread(const TvlHdSaveOpt &opt) : TJfThread(Class)
{
    m_opt.m_BSaveHd = opt.m_BSaveHd;
    m_opt.m_SaveFilePath = opt.m_SaveFilePath;
}

TvlHdSaveThread::~TvlHdSaveThread()
{
    // The thread must have ended before the members go, since Execute uses the queue and the lock.
    // The wait can last while Execute drains the queue; a failing file ends it early.
    if (isRunning()) {
        Stop();
        wait();
    }
    if (HdSaveThread == this)
        HdSaveThread = nullptr;
}

void TvlHdSaveThread::AddPhoneBillToList(const THuaDan &rated)
{
    AddPhoneBillToList(RatedCall::FromHuaDan(rated));
}

void TvlHdSaveThread::AddPhoneBillToList(const RatedCall &call, qint64 seq)
{
    if (!m_opt.m_BSaveHd) {
        // Nothing to write: the mark still moves on, so that saving switched on later does not
        // write these records from the journal.
        if (seq > 0) {
            // Just the latest number is kept: if 5, 6 and 7 arrive before the thread wakes, one
            // mark with 7 covers them. The mark itself is left to the writer thread, which alone
            // changes m_doneSeq.
            m_passedSeq.store(seq);
            Wake();
        }
        return;
    }
    Queued q;
    // The record is built before the lock is taken, so the writer and the counters wait only for
    // the push.
    FillPhoneBill(q.record, call);
    q.seq = seq;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_records.push_back(q);
    }
    Wake();
}

QString TvlHdSaveThread::CurrentPath() const
{
    // The writer thread replaces the path while another thread may ask for it, so the copy is made
    // under the lock.
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_currentPath;
}

int TvlHdSaveThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_records.size());
}

QString DailyWriteMarkPath(const QString &journalPath)
{
    return journalPath.isEmpty() ? QString() : journalPath + QStringLiteral(".daily");
}

DailyWriteMark ReadDailyWriteMark(const QString &journalPath)
{
    DailyWriteMark m;
    QFile f(DailyWriteMarkPath(journalPath));
    // No journal or no mark file gives the default mark with valid false, which DailyReplayFrom
    // turns into 0.
    if (journalPath.isEmpty() || !f.open(QIODevice::ReadOnly))
        return m;
    // readLine stops at the newline, before the padding writeMark adds. trimmed also removes the
    // tab in front of an empty path, so such a mark has three parts and the path is optional
    // below.
    const QList<QByteArray> parts = f.readLine(8192).trimmed().split('\t');
    if (parts.size() < 3)
        return m;
    bool ok1 = false, ok2 = false, ok3 = false;
    m.doneSeq = parts[0].toLongLong(&ok1);
    m.curSeq = parts[1].toLongLong(&ok2);
    m.offset = parts[2].toLongLong(&ok3);
    m.path = parts.size() > 3 ? QFile::decodeName(parts[3]) : QString();
    m.valid = ok1 && ok2 && ok3;
    return m;
}

// An open mark means the record in hand has to be written again: doneSeq 6 with curSeq 7 gives 7.
// A closed mark gives the number after the last one done: doneSeq 7 with curSeq 0 gives 8.
qint64 DailyReplayFrom(const DailyWriteMark &mark)
{
    if (!mark.valid)
        return 0;
    return mark.curSeq > 0 ? mark.curSeq : mark.doneSeq + 1;
}

void TvlHdSaveThread::writeMark(qint64 curSeq, const QString &path, qint64 offset)
{
    // Without a journal there is no mark path, and nothing to resume from.
    if (m_markPath.isEmpty())
        return;
    // One write of a fixed size in place: a kill leaves the old or the new mark.
    QByteArray text = QByteArray::number(m_doneSeq) + '\t' + QByteArray::number(curSeq) + '\t'
        + QByteArray::number(offset) + '\t' + QFile::encodeName(path) + '\n';
    // The padding follows the newline, so a shorter mark fully covers a longer one and the reader
    // does not see it. The file is not opened with O_TRUNC, which would leave an empty mark
    // between open and write.
    if (text.size() < 4096)
        text = text.leftJustified(4096, ' ');
    const int fd = ::open(QFile::encodeName(m_markPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        // The mark stays as it was; the record may then be written again after a kill.
    }
    ::close(fd);
}

// At start: a record that was being written when the program ended is cut off again; the processor
// writes it (and what follows it) again from the journal.
void TvlHdSaveThread::finishPendingWrite()
{
    // Runs on the writer thread before the first record is taken; a later cut could remove records
    // appended since.
    const QString journal = ReceivedJournal::Global().Path();
    m_markPath = DailyWriteMarkPath(journal);
    const DailyWriteMark mark = ReadDailyWriteMark(journal);
    if (!mark.valid)
        return;
    // The open record does not count as done: curSeq 7 sets m_doneSeq to 6, which the next mark
    // then carries.
    m_doneSeq = mark.curSeq > 0 ? mark.curSeq - 1 : mark.doneSeq;
    // offset is the size before the append, so whatever lies beyond it belongs to the unfinished
    // record, even if all 320 bytes arrived. A missing file has size 0 and is left alone.
    if (mark.curSeq > 0 && !mark.path.isEmpty() && QFileInfo(mark.path).size() > mark.offset)
        ::truncate(QFile::encodeName(mark.path).constData(), off_t(mark.offset));
}

void TvlHdSaveThread::SavePhoneBill(const TvlPhoneBill &record, qint64 seq)
{
    // Returns without throwing, so Execute takes the record for handled and removes it from the
    // queue. The message appears once per thread object.
    if (m_opt.m_SaveFilePath.isEmpty()) {
        if (!m_noFolderReported) {
            m_noFolderReported = true;
            PostCommInfo(QStringLiteral("未设置话单文件的保存目录，话单没有保存到文件。"), 0x00FFFF);
        }
        return;
    }
    const QString text = record.StartDateTimeText();
    const QDateTime start = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Thrown before a file is opened or a mark written; Execute recognises this case by the same
    // parse and does not retry it.
    if (!start.isValid())
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
    if (!m_opt.m_SaveFilePath.endsWith(QLatin1Char('/')))
        m_opt.m_SaveFilePath += QLatin1Char('/');
    const QDate d = start.date();
    const QString path = m_opt.m_SaveFilePath + QString::asprintf("%4i%02i%02i.dat", d.year(), d.month(), d.day());
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_currentPath = path;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Exception(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    // A torn record (a short write the program could not cut back) is cut off: the file stays on
    // its grid.
    if (size % TvlPhoneBill::Size != 0) {
        // A size of 1000 leaves 40 bytes over three records, so the file is cut to 960. O_APPEND
        // then puts the new record at that end.
        size -= size % TvlPhoneBill::Size;
        if (::ftruncate(fd, off_t(size)) != 0) {
            const QString err = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            throw Exception(QStringLiteral("%1: %2").arg(path, err));
        }
    }
    // Must come after the grid cut and before the append, so that offset is the exact size to
    // return to. With record 7 and size 960 the mark reads done 6, current 7, offset 960.
    if (seq > 0)
        writeMark(seq, path, size);
    if (!WriteAllBytes(fd, record.bytes.data(), TvlPhoneBill::Size)) {
        // The text is taken before ftruncate and close, which may change errno.
        const QString err = QString::fromLocal8Bit(std::strerror(errno));
        // A whole record or none: what a short write left is cut off again.
        if (::ftruncate(fd, off_t(size)) != 0) {
            // Cut at the next try (the grid check above).
        }
        ::close(fd);
        throw Exception(QStringLiteral("%1: %2").arg(path, err));
    }
    ::close(fd);
    if (seq > 0) {
        // Set before the mark is written, because writeMark reads it: record 7 closes as done 7,
        // current 0, offset 1280.
        m_doneSeq = seq;
        writeMark(0, path, size + TvlPhoneBill::Size);
    }
}

void TvlHdSaveThread::Execute()
{
    SetReturnValue(0);
    finishPendingWrite();
    const int wait = int(10 * m_Period);
    qint64 passedWritten = 0;
    // A stop does not end the loop while records wait; they are written first unless the files
    // fail.
    while (!Terminated() || QueuedCount() > 0) {
        bool have = false;
        Queued q;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            if (!m_records.empty()) {
                // The record is copied but stays in the queue until it is dealt with, so
                // QueuedCount includes it. Other threads only add at the back and this thread
                // alone removes, so the front is still the same record at the pop.
                q = m_records.front();
                have = true;
            }
        }
        bool keep = false;
        if (have) {
            const QDateTime start = QDateTime::fromString(q.record.StartDateTimeText(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            try {
                SavePhoneBill(q.record, q.seq);
                if (m_failReported) {
                    m_failReported = false;
                    PostCommInfo(QStringLiteral("话单文件已恢复写入。"), 0xFFFFFF);
                }
            } catch (const std::exception &e) {
                // A record that cannot be written now is kept and tried again; one whose start
                // time does not convert never will be.
                keep = start.isValid();
                // A failure that will be retried is reported once until a write succeeds; a record
                // given up is reported every time.
                if (!keep || !m_failReported)
                    PostCommInfo(QStringLiteral("保存话单到文件时出错：%1").arg(ExceptionMessage(e))
                                     + (keep ? QStringLiteral("\r\n话单保留在内存中，稍后重试。") : QString()),
                                 0x00FFFF);
                if (keep)
                    m_failReported = true;
                else if (q.seq > 0)
                    m_doneSeq = q.seq;
            }
            if (!keep) {
                std::lock_guard<std::mutex> g(m_queueLock);
                m_records.pop_front();
            }
        } else if (const qint64 passed = m_passedSeq.load(); passed > passedWritten) {
            // Reached only with an empty queue, so the mark does not pass over records still
            // waiting. passedWritten keeps the same number from being written again at each wake.
            passedWritten = passed;
            m_doneSeq = std::max(m_doneSeq, passed);
            writeMark(0, QString(), 0);
        } else {
            WaitForWork();   // nothing to write: the next record or the stop wakes it
            continue;
        }
        // A stop while the files cannot be written: the rest is written from the journal next time.
        if (keep && Terminated())
            break;
        // A kept record is tried again after kRetryMs, otherwise the normal pause applies. The
        // tray message is for a stop with more than ten records still waiting.
        if (PumpWait(keep ? kRetryMs : wait) && Terminated() && QueuedCount() > 10)
            ShowPipelineTrayMsg(QStringLiteral("正在保存话单文件，请稍候..."));
    }
    SetReturnValue(1);
}

} // namespace wdorn
