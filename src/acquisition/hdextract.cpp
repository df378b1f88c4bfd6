#include "acquisition/hdextract.h"

#include "acquisition/commnotify.h"
#include "acquisition/forward.h"
#include "acquisition/hdprocess.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/socketlinks.h"
#include "billing/vljfclasses.h"
#include "formats/hdlineparse.h"
#include "formats/qtextinternals.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtAlgorithms>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>
#if defined(__SSE2__) && !defined(WDORN_PLAIN_SCANS)
#include <immintrin.h>
#endif

namespace wdorn {

THdExtractThread *HdExtractThread = nullptr;

namespace {

// The end of the run of printable bytes that starts at i.
qsizetype printableRunEnd(const unsigned char *p, qsizetype i, qsizetype count)
{
#if defined(__SSE2__) && !defined(WDORN_PLAIN_SCANS)
    // 16 at a time: as signed bytes the printable ones are those above 31 and below 127.
    const __m128i below = _mm_set1_epi8(31);
    const __m128i above = _mm_set1_epi8(127);
    while (i + 16 <= count) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int printable = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above)));
        if (printable != 0xFFFF)
            return i + qCountTrailingZeroBits(unsigned(~printable));
        i += 16;
    }
#endif
    while (i < count && p[i] >= 0x20 && p[i] <= 0x7E)
        ++i;
    return i;
}

// The end of the run of dropped bytes that starts at i: the first byte that is printable or the
// terminator (a terminator outside 0..255 matches none).
qsizetype droppedRunEnd(const unsigned char *p, qsizetype i, qsizetype count, int terminator)
{
    const bool hasTerminator = terminator >= 0 && terminator <= 255;
#if defined(__SSE2__) && !defined(WDORN_PLAIN_SCANS)
    const __m128i below = _mm_set1_epi8(31);
    const __m128i above = _mm_set1_epi8(127);
    const __m128i ends = _mm_set1_epi8(char(hasTerminator ? terminator : 0));
    const int endsMask = hasTerminator ? 0xFFFF : 0;
    while (i + 16 <= count) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int stop = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above)))
                         | (_mm_movemask_epi8(_mm_cmpeq_epi8(x, ends)) & endsMask);
        if (stop != 0)
            return i + qCountTrailingZeroBits(unsigned(stop));
        i += 16;
    }
#endif
    while (i < count && !(p[i] >= 0x20 && p[i] <= 0x7E) && !(hasTerminator && int(p[i]) == terminator))
        ++i;
    return i;
}

#if defined(__SSE2__) && !defined(WDORN_PLAIN_SCANS) && defined(__GNUC__)
#define WDORN_COMPACT_SCANS 1
// For each set of kept bytes among eight: the shuffle that moves them to the front, each widened
// to a UTF-16 character (0x80: a zero byte).
struct CompactShuffles {
    alignas(16) unsigned char control[256][16];
    constexpr CompactShuffles() : control{}
    {
        for (int kept = 0; kept < 256; ++kept) {
            int n = 0;
            for (int b = 0; b < 8; ++b) {
                if (kept & (1 << b)) {
                    control[kept][2 * n] = static_cast<unsigned char>(b);
                    control[kept][2 * n + 1] = 0x80;
                    ++n;
                }
            }
            for (; n < 8; ++n)
                control[kept][2 * n] = control[kept][2 * n + 1] = 0x80;
        }
    }
};
constexpr CompactShuffles kCompact;

// Sixteen bytes at a time from at up to end, while sixteen can be read before readable: the
// printable ones of each eight widened and stored at to + n with one shuffle, n moved on by their
// count. Writes up to sixteen characters past the last one kept; leaves at where it stopped
// (at most end) and gives n.
__attribute__((target("ssse3,popcnt"))) qsizetype compactPrintable(const unsigned char *p, qsizetype &at,
                                                                       qsizetype end, qsizetype readable,
                                                                       char16_t *to)
{
    const __m128i below = _mm_set1_epi8(31);
    const __m128i above = _mm_set1_epi8(127);
    qsizetype n = 0;
    for (; at < end && at + 16 <= readable; at += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        unsigned kept = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above))));
        if (end - at < 16)
            kept &= (1u << (end - at)) - 1u;  // the bytes from end on belong to the next line
        const unsigned low = kept & 0xFFu;
        const unsigned high = kept >> 8;
        const auto control = [](unsigned bits) {
            return _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.control[bits]));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n), _mm_shuffle_epi8(x, control(low)));
        const qsizetype lowCount = _mm_popcnt_u32(low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n + lowCount),
                         _mm_shuffle_epi8(_mm_srli_si128(x, 8), control(high)));
        n += lowCount + _mm_popcnt_u32(high);
    }
    at = std::min(at, end);
    return n;
}

// The whole of from..end, 32 bytes at a time: the printable ones of each 32 packed by one
// compress, widened and stored at to + n; the tail read and written under masks, so nothing past
// end is read and nothing past the last character kept is written. Gives n.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi2"))) qsizetype
compactPrintableWide(const unsigned char *p, qsizetype from, qsizetype end, char16_t *to)
{
    const __m256i below = _mm256_set1_epi8(31);
    const __m256i above = _mm256_set1_epi8(127);
    qsizetype n = 0;
    for (qsizetype at = from; at < end; at += 32) {
        const __mmask32 readMask = _bzhi_u32(~0u, unsigned(std::min<qsizetype>(32, end - at)));
        const __m256i x = _mm256_maskz_loadu_epi8(readMask, p + at);
        // The bytes not read are zero, never kept.
        const __mmask32 kept = _mm256_cmpgt_epi8_mask(x, below) & _mm256_cmplt_epi8_mask(x, above);
        const unsigned count = unsigned(_mm_popcnt_u32(kept));
        const __m512i wide = _mm512_cvtepu8_epi16(_mm256_maskz_compress_epi8(kept, x));
        _mm512_mask_storeu_epi16(to + n, _bzhi_u32(~0u, count), wide);
        n += count;
    }
    return n;
}
#endif

// The best compaction the processor has: byte compression (AVX-512 VBMI2) where there is, else
// the shuffles (SSSE3 and POPCNT, on every x86-64 processor of the last fifteen years).
HdCompactScans bestCompactScans()
{
#if defined(WDORN_COMPACT_SCANS)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        return HdCompactScans::Compress;
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
        return HdCompactScans::Shuffle;
#endif
    return HdCompactScans::Plain;
}

const HdCompactScans kBestCompactScans = bestCompactScans();
HdCompactScans compactScans = kBestCompactScans;

// The whole lines of a block share one buffer of text, widened and allocated once for many lines
// instead of once per line. Each line holds a reference to the buffer: a line that is changed is
// copied first, as any shared text; the buffer is freed with its last line.
class LineChunk {
public:
    // Appends to lines a line of the bytes from..end of p without the bytes it drops (TABs,
    // controls); room: the bytes left in the block from from, which bounds what its further lines
    // need. Gives the count of bytes kept; nothing is taken when none is kept, nor when more than
    // limit are (then -1).
    qsizetype takePrintable(const unsigned char *p, qsizetype from, qsizetype end, qsizetype limit, qsizetype room,
                            QStringList &lines)
    {
        // Sixteen more for the wide stores past the line's last character.
        char16_t *to = reserve(end - from + 16, room);
        // Every byte written, only the printable ones kept: no branch on the bytes.
        qsizetype n = 0;
        qsizetype at = from;
#if defined(WDORN_COMPACT_SCANS)
        if (compactScans == HdCompactScans::Compress) {
            n = compactPrintableWide(p, from, end, to);
            at = end;
        } else if (compactScans == HdCompactScans::Shuffle) {
            n = compactPrintable(p, at, end, from + room, to);
        }
#endif
        for (; at < end; ++at) {
            to[n] = char16_t(p[at]);
            n += qsizetype(unsigned(p[at] - 0x20) < 0x5Fu);
        }
        if (n > limit)
            return -1;
        if (n > 0)
            finish(to, n, lines);
        return n;
    }

private:
    // Room for n characters and a nul, in the current buffer or a new one.
    char16_t *reserve(qsizetype n, qsizetype room)
    {
        if (m_used + n + 1 > m_capacity) {
            const qsizetype capacity = std::max(n + 1, std::min(room, kChunkChars));
            // As many lines as the buffer can hold: a character and a nul each.
            m_data = m_block.allocate(capacity, int(capacity / 2 + 1));
            m_capacity = capacity;
            m_used = 0;
        }
        return m_data + m_used;
    }

    void finish(char16_t *to, qsizetype n, QStringList &lines)
    {
        to[n] = u'\0';
        m_used += n + 1;
        // Made in its place in the list, part by part: a text built aside and moved in is read
        // back in one piece from parts just written one by one, which the processor does not
        // forward from its store queue.
        m_block.adopt(lines.emplaceBack(), to, n);
    }

    // Small enough that the few lines kept for display keep little memory alive.
    static constexpr qsizetype kChunkChars = 4096;
    SharedTextBlock m_block;
    char16_t *m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
};

} // namespace

HdCompactScans BestHdCompactScans()
{
    return kBestCompactScans;
}

void SetHdCompactScans(HdCompactScans scans)
{
    compactScans = std::min(scans, kBestCompactScans);
}

void AssembleHdLines(const char *bytes, qsizetype count, int terminator, HdPendingLine &pending,
                     QStringList &lines, std::vector<qsizetype> *ends)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    QByteArray &cur = pending.text;
    if (cur.capacity() < kMaxHdLine)
        cur.reserve(kMaxHdLine);  // kept across lines: cleared by size, never freed
    LineChunk chunk;
    qsizetype i = 0;
    // A terminator that is dropped anyway: each whole line found at once and taken in one pass
    // over its bytes, whatever they are. A line over the limit is left to the loop below.
    const bool wholeLines = terminator >= 0 && terminator <= 255 && (terminator < 0x20 || terminator > 0x7E);
    qsizetype overLimitEnd = -1;
    // Where the next terminator is, once looked for: -1 not looked for yet from here, count none
    // in the rest of the block. A block without one is searched once, not once per dropped byte.
    qsizetype nextTerminator = -1;
    while (i < count) {
        if (wholeLines && cur.isEmpty() && i > overLimitEnd) {
            if (nextTerminator < i) {
                const auto *found = static_cast<const unsigned char *>(std::memchr(p + i, terminator, size_t(count - i)));
                nextTerminator = found ? found - p : count;
            }
            if (nextTerminator < count) {
                const qsizetype end = nextTerminator;
                const qsizetype kept = chunk.takePrintable(p, i, end, kMaxHdLine, count - i, lines);
                if (kept >= 0) {
                    if (ends && kept > 0)
                        ends->push_back(end + 1);
                    i = end + 1;
                    continue;
                }
                overLimitEnd = end;
            }
        }
        const qsizetype j = printableRunEnd(p, i, count);
        // Otherwise a run of printable bytes goes in with one append, cut at the line limit.
        if (j > i) {
            const qsizetype room = std::max<qsizetype>(0, kMaxHdLine - cur.size());
            const qsizetype take = std::min(room, j - i);
            if (take > 0)
                cur.append(bytes + i, take);
            if (take < j - i)
                pending.cutting = true;
            i = j;
            continue;
        }
        if (int(p[i]) == terminator) {
            if (!cur.isEmpty()) {
                lines.append(QString::fromLatin1(cur));
                if (ends)
                    ends->push_back(i + 1);
            }
            cur.resize(0);
            if (pending.cutting) {
                pending.cutting = false;
                ++pending.cutLines;
            }
            ++i;
            continue;
        }
        // A run of dropped bytes (NUL, XON/XOFF, 0x80-0xFF) is passed over at once.
        i = droppedRunEnd(p, i + 1, count, terminator);
    }
    if (cur.size() > kMaxPendingLine) {
        cur.resize(0);
        if (pending.cutting) {
            pending.cutting = false;
            ++pending.cutLines;
        }
    }
}

THdExtractThread::THdExtractThread() : TJfThread(Class)
{
    if (!IsRegistered())
        return;  // refused: ends at once
    try {
        m_format = LoadCurrentHdgs();
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("读取话单格式时出错: ") + ExceptionMessage(e), 0x00FFFF);
    }
    init();
}

THdExtractThread::THdExtractThread(std::unique_ptr<ThdgsBase> format)
    : TJfThread(Class), m_format(std::move(format))
{
    init();
}

VlDateTime ReceptionClock()
{
    thread_local time_t second = -1;
    thread_local VlDateTime now;
    const time_t t = ::time(nullptr);
    if (t != second) {
        now = VlDateTime::currentDateTime();
        second = t;
    }
    return now;
}

void THdExtractThread::init()
{
    if (m_format && !m_format->HasClock())
        m_format->SetClock(ReceptionClock);
    m_sep = dynamic_cast<const ThdgsOfSep *>(m_format.get());
    if (m_sep)
        m_lastColumn = std::max({m_sep->zjIndex, m_sep->bjIndex, m_sep->trkIndex, m_sep->qsDateTimeIndex,
                                 m_sep->zzDateTimeIndex, m_sep->durationIndex, m_sep->infoIdIndex, m_sep->zhIndex});
    if (const auto *pos = dynamic_cast<const ThdgsOfPos *>(m_format.get())) {
        const ThdgsPosFields &c = *pos;
        m_lastColumn = std::max({c.zjTo, c.trkTo, c.bjTo, c.qsNianTo, c.qsYueTo, c.qsRiTo, c.qsShiTo, c.qsFenTo, c.qsMiaoTo,
                                 c.qsAmPmTo, c.zzNianTo, c.zzYueTo, c.zzRiTo, c.zzShiTo, c.zzFenTo, c.zzMiaoTo, c.zzAmPmTo,
                                 c.thShiTo, c.thFenTo, c.thMiaoTo, c.infoIdTo, c.ZHOption.zhTo, c.ZHOption.zhInfoIdTo});
    }
    if (m_format) {
        m_terminator = m_format->HuanHang;
        const QString name = m_format->MachineName;
        NotifyHdgsStatus(&name);
    } else {
        m_terminator = 10;  // lines still end, are forwarded, shown and kept in the raw capture
    }
}

THdExtractThread::~THdExtractThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    if (HdExtractThread == this)
        HdExtractThread = nullptr;
}

void THdRecordPool::Take(size_t count, std::vector<std::shared_ptr<TvlFetchedHd>> &out)
{
    out.reserve(out.size() + count);
    while (m_busy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    struct Release {
        std::atomic_flag &busy;
        ~Release() { busy.clear(std::memory_order_release); }
    } release{m_busy};
    for (size_t k = 0; k < count; ++k) {
        // The oldest records are the likeliest to be free again; a look at two of them is enough.
        bool found = false;
        for (int tries = 0; tries < 2 && !m_ring.empty(); ++tries) {
            std::shared_ptr<TvlFetchedHd> &candidate = m_ring[m_next];
            m_next = m_next + 1 == m_ring.size() ? 0 : m_next + 1;
            if (candidate.use_count() == 1) {  // only the pool holds it: nobody else can take it meanwhile
                out.push_back(candidate);
                found = true;
                break;
            }
        }
        if (found)
            continue;
        out.push_back(std::make_shared<TvlFetchedHd>());
        if (m_ring.size() < kKept)
            m_ring.push_back(out.back());
    }
}

int THdExtractThread::AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending)
{
    QStringList lines;
    std::vector<qsizetype> ends;
    bool reportCut = false;
    bool judging = false;
    bool restEmpty = false;
    {
        std::unique_lock<std::mutex> own(m_pendingLock, std::defer_lock);
        if (!pending) {
            own.lock();
            pending = &m_pending;
        }
        judging = pending->judging();
        if (!pending->started) {
            // The connection's first bytes: a line end before any text completes what the peer's
            // last connection left, as it stands.
            const auto *p = reinterpret_cast<const unsigned char *>(bytes);
            const qsizetype first = droppedRunEnd(p, 0, count, m_terminator);
            if (first < count) {
                pending->started = true;
                restEmpty = judging && int(p[first]) == m_terminator;
            }
        }
        AssembleHdLines(bytes, count, m_terminator, *pending, lines, judging ? &ends : nullptr);
        if (pending->cutLines > 0 && !pending->cutReported)
            reportCut = pending->cutReported = true;
    }
    if (reportCut)
        PostCommInfo(QStringLiteral("收到超过 %1 个字符的数据行，已截断（同一连接不再提示）。").arg(kMaxHdLine), 0x00FFFF);
    if (!judging || (lines.isEmpty() && !restEmpty))
        return lines.isEmpty() ? 0 : queueLines(lines, pending);
    std::vector<char> noCall;
    judgeFragments(*pending, lines, ends, restEmpty, noCall);
    return queueLines(lines, pending, &noCall);
}

namespace {

// Characters a printed number may hold: digits, blanks, the fillers the formats trim ("-", ".",
// "f", "F") and the dial characters "*", "#" and "+".
bool isNumberText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u' ' || u == u'-' || u == u'.' || u == u'f' || u == u'F' || u == u'*'
              || u == u'#' || u == u'+'))
            return false;
    }
    return true;
}

// A printed duration of minutes and seconds, or hours, minutes and seconds: every part after the
// first of at most two digits, below 60.
bool isClockDuration(QStringView text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return true;
    for (const QStringView part : text.mid(colon + 1).split(QLatin1Char(':'))) {
        const QStringView digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 2 || digits.toInt() >= 60)
            return false;
    }
    return true;
}

} // namespace

int THdExtractThread::judgeParse(const QString &line, bool *exact) const
{
    TvlFetchedHd record;
    *exact = false;
    if (parseLine(line, record, nullptr) != 0)
        return -1;
    if (record.CallerNum.isEmpty() || record.CalledNum.isEmpty() || !isNumberText(record.CallerNum)
        || !isNumberText(record.CalledNum) || (record.BAccount && !isNumberText(record.Account)))
        return 0;
    if (m_sep && m_sep->durationIndex > 0 && (m_sep->durationFmtId == 1 || m_sep->durationFmtId == 2)) {
        QString duration;
        ThdgsOfSep::GetField(line, m_sep->durationIndex, duration, m_sep->FieldSeparator);
        if (!isClockDuration(duration))
            return 0;
    }
    *exact = true;
    return 0;
}

// A fragment is never a call by itself. A connection of its peer settles the kept fragments with
// the first of its lines that is a record by itself or completes one (lines before it, such as a
// banner, are read as they are). With one fragment kept, alone since it was kept, that line L:
// - completes it into an exact record, is not the fragment's record sent again, and completes no
//   fragment given up before: they are joined (a reconnect cut the record; its rest came first);
// - begins with the fragment and is a record by itself: the exchange sent the record again, the
//   fragment goes out as a line; where the fragment lies within a separated first field and the
//   two also make an exact record, its rest cannot be told from its record sent again, and
//   neither is a call (both go out as lines);
// - is another record: the rest did not come where it should, the fragment goes out as a line
//   and is given up: a later line that completes it is no call.
// Fragments kept together (two heads of one peer may be crossed) are never joined. A line that
// completes any kept or given-up fragment otherwise is no call and settles one of them (a kept one
// first, which goes out as a line); the rests of crossed heads are never joined to the wrong one. A connection whose first bytes are a line end completes a
// single fragment as it stands (the cut fell just before the line end).
void THdExtractThread::judgeFragments(HdPendingLine &pending, QStringList &lines, const std::vector<qsizetype> &ends,
                                      bool restEmpty, std::vector<char> &noCall)
{
    HdFragments &fragments = *pending.fragments;
    const QByteArray lineEnd(1, char(m_terminator));
    QStringList out;
    out.reserve(lines.size() + fragments.kept.size());
    noCall.reserve(size_t(lines.size() + fragments.kept.size()));
    // Kept fragments go out before line i as lines of their own; the capture gets a line end after
    // each, but after the last one only when the next bytes bring none.
    const auto takeOut = [&](qsizetype i, const QList<HdFragment> &gone, FragmentOut why, bool nextEnds) {
        HdRawInsert insert{i == 0 ? -1 : ends[size_t(i - 1)], {}};
        for (qsizetype k = 0; k < gone.size(); ++k) {
            const HdFragment &f = gone.at(k);
            PostCommInfo(FragmentOutText(fragments.peer, QString::fromLatin1(f.text), why), 0x00FFFF);
            out << QString::fromLatin1(f.text);
            noCall.push_back(1);
            insert.bytes += f.raw;
            if (k + 1 < gone.size() || !nextEnds)
                insert.bytes += lineEnd;
        }
        pending.rawInserts.push_back(std::move(insert));
    };
    // A whole record by itself is a fragment's rest only where the fragment lies within a
    // separated first field (a number's digits): joined after a fragment of more, or after fixed
    // columns, it would carry a whole record after the fragment's own fields.
    const QString separator = m_sep ? (m_sep->FieldSeparator.isEmpty() ? QStringLiteral(",") : m_sep->FieldSeparator)
                                    : QString();
    // The join must also be checked: a rest that lands only in text the format does not read (in
    // no field ended by a separator, past the last field or column read) could be any text.
    const auto fits = [&](const HdFragment &f, const QString &line, bool whole) {
        const QString head = QString::fromLatin1(f.text);
        if (whole && !(m_sep && !head.contains(separator)))
            return false;
        if (m_sep ? !line.contains(separator) || head.count(separator) >= m_lastColumn : head.size() >= m_lastColumn)
            return false;
        bool exact = false;
        judgeParse(head + line, &exact);
        return exact;
    };
    if (restEmpty && !fragments.kept.isEmpty()) {
        const HdFragment f = fragments.kept.takeFirst();
        if (f.alone && fragments.kept.isEmpty()) {
            PostCommInfo(FragmentResumedText(fragments.peer, int(f.text.size())), 0x00FFFF);
            out << QString::fromLatin1(f.text);
            noCall.push_back(0);
            pending.rawInserts.push_back({-1, f.raw});
        } else {
            takeOut(0, {f}, FragmentOut::Undecided, true);
        }
        pending.settled = true;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        if (pending.settled || (fragments.kept.isEmpty() && fragments.gone.isEmpty())) {
            out << std::move(line);
            noCall.push_back(0);
            continue;
        }
        bool exact = false;
        const bool whole = judgeParse(line, &exact) == 0;
        const auto fitting = [&](const HdFragment &f) { return fits(f, line, whole); };
        const auto kept = std::find_if(fragments.kept.begin(), fragments.kept.end(), fitting);
        const bool givenUp = std::any_of(fragments.gone.cbegin(), fragments.gone.cend(), fitting);
        const bool alone = fragments.kept.size() == 1 && fragments.kept.first().alone;
        const QByteArray first = alone ? fragments.kept.first().text : QByteArray();
        const bool resent = alone && whole && line.startsWith(QLatin1String(first));
        bool tail = false;
        if (alone && kept != fragments.kept.end() && !givenUp && !resent) {
            PostCommInfo(FragmentResumedText(fragments.peer, int(first.size())), 0x00FFFF);
            pending.rawInserts.push_back({i == 0 ? -1 : ends[size_t(i - 1)], fragments.kept.first().raw});
            line.prepend(QLatin1String(first));
            fragments.kept.clear();
        } else if (kept != fragments.kept.end() || givenUp) {
            // A rest: it settles the first kept fragment it completes (which goes out as a line),
            // else the given-up one it completes.
            tail = true;
            if (kept != fragments.kept.end()) {
                takeOut(i, {fragments.kept.takeAt(kept - fragments.kept.begin())}, FragmentOut::Undecided, false);
            } else {
                fragments.gone.removeAt(std::find_if(fragments.gone.cbegin(), fragments.gone.cend(), fitting)
                                        - fragments.gone.cbegin());
            }
        } else if (whole) {
            const QList<HdFragment> gone = std::exchange(fragments.kept, {});
            if (!gone.isEmpty())
                takeOut(i, gone, resent ? FragmentOut::Resent : FragmentOut::NotContinued, false);
            // Given up, a fragment that is no record by itself stays known: its rest may still come.
            for (const HdFragment &f : gone) {
                bool exactFragment = false;
                if (!resent && judgeParse(QString::fromLatin1(f.text), &exactFragment) != 0)
                    fragments.gone.append(f);
            }
            while (fragments.gone.size() > FragmentCarry::kMaxPerPeer)
                fragments.gone.removeFirst();
        } else {
            out << std::move(line);   // a banner, a keepalive: the fragments stay
            noCall.push_back(0);
            continue;
        }
        if (tail)
            PostCommInfo(FragmentTailText(fragments.peer, line), 0x00FFFF);
        pending.settled = true;
        out << std::move(line);
        noCall.push_back(tail ? 1 : 0);
    }
    lines = std::move(out);
}

void THdExtractThread::AddFragmentLine(const HdFragment &fragment)
{
    if (fragment.text.isEmpty())
        return;
    QStringList lines{QString::fromLatin1(fragment.text)};
    const std::vector<char> noCall{1};
    queueLines(lines, nullptr, &noCall);
}

int THdExtractThread::queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall)
{
    if (!m_format && !m_noFormatReported.exchange(true)) {
        PostCommInfo(QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。"), 0x00FFFF);
        // Also where it is seen whatever window is in front.
        ShowPipelineTrayMsg(QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。\r\n"
                                           "请在“交换机话单格式设置”中设置话单格式。"));
    }
    std::vector<Item> items;
    items.reserve(size_t(lines.size()));
    std::vector<std::shared_ptr<TvlFetchedHd>> taken;
    m_records.Take(size_t(lines.size()), taken);
    qint64 records = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        addLine(lines[i], taken[size_t(i)], noCall && (*noCall)[size_t(i)], items, records);
    if (pending && pending != &m_pending)
        pending->records += records;
    queue(items);
    return int(items.size());
}

void THdExtractThread::addLine(QString &line, std::shared_ptr<TvlFetchedHd> &record, bool noCall,
                               std::vector<Item> &items, qint64 &records)
{
    Item item;
    bool endBeforeStart = false;
    item.noCall = noCall;
    item.parsed = !noCall && parseLine(line, *record, &endBeforeStart) == 0;
    if (item.parsed) {
        item.record = std::move(record);
        ++records;
    } else if (endBeforeStart && !m_endBeforeStartReported.exchange(true)) {
        PostCommInfo(QStringLiteral("话单行的结束时间早于开始时间，不是话单，已丢弃（只保存在原始数据文件中；"
                                    "本次启动不再提示）：")
                         + line,
                     0x00FFFF);
    }
    item.line = std::move(line);
    items.push_back(std::move(item));
}

void THdExtractThread::queue(std::vector<Item> &items)
{
    bool paused = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        for (Item &item : items) {
            // On disk before anything acknowledges the record; numbered in queue order. Once an
            // append failed, every later record waits for the journal in turn (journalPending).
            if (item.parsed) {
                item.needsJournal = true;
                ++m_unjournalled;
                if (m_unjournalled == 1)
                    journalLocked(item);
            }
            m_lines.push_back(std::move(item));
        }
        paused = m_unjournalled > 0 && !m_pauseReported;
        if (paused)
            m_pauseReported = true;
    }
    Wake();
    if (paused)
        reportPause();
}

bool THdExtractThread::journalLocked(Item &item)
{
    ReceivedJournal &journal = ReceivedJournal::Global();
    if (!journal.IsOpen()) {
        item.seq = 0;  // no journal at all (reported at start): the record goes on unjournalled
    } else {
        item.seq = item.record ? (item.line.isEmpty() ? journal.AppendRecord(*item.record, item.file, item.pos)
                                                      : journal.AppendLine(item.line))
                               : 0;
        if (item.seq <= 0)
            return false;
    }
    item.needsJournal = false;
    --m_unjournalled;
    return true;
}

bool THdExtractThread::journalPending()
{
    std::lock_guard<std::mutex> g(m_queueLock);
    for (Item &item : m_lines) {
        if (m_unjournalled == 0)
            break;
        if (item.needsJournal && !journalLocked(item))
            return false;
    }
    if (m_pauseReported) {
        m_pauseReported = false;
        PostCommInfo(QStringLiteral("话单接收日志已可写入，继续接收话单。"), 0xFFFFFF);
    }
    m_roomCond.notify_all();
    return true;
}

void THdExtractThread::reportPause()
{
    const QString text = QStringLiteral("话单接收日志无法写入（磁盘已满或不可写），暂停接收话单；"
                                        "已收到的话单保留在内存中，日志可以写入后继续接收。");
    PostCommInfo(text, 0x00FFFF);
    ShowPipelineTrayMsg(text);
}

bool THdExtractThread::JournalPaused() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_unjournalled > 0;
}

void THdExtractThread::AddFileRecord(const TvlFetchedHd &record, const QString &file, quint64 pos,
                                     const std::function<bool()> &stop)
{
    while (!WaitForRoom(50))
        if (stop && stop())
            break;
    Item item;
    item.parsed = true;
    item.record = std::make_shared<TvlFetchedHd>();
    item.record->Assign(record);
    item.file = file;
    item.pos = pos;
    std::vector<Item> items;
    items.push_back(std::move(item));
    queue(items);
    // The file's read position moves on only once the record is on disk.
    while (JournalPaused() && !(stop && stop()))
        QThread::msleep(50);
}

bool THdExtractThread::IsFull() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_lines.size() >= size_t(kMaxQueuedLines) || m_unjournalled > 0;
}

bool THdExtractThread::WaitForRoom(int ms) const
{
    std::unique_lock<std::mutex> l(m_queueLock);
    return m_roomCond.wait_for(l, std::chrono::milliseconds(ms), [this] {
        return m_lines.size() < size_t(kMaxQueuedLines) && m_unjournalled == 0;
    });
}

int THdExtractThread::ParseLine(const QString &line, TvlFetchedHd &record) const
{
    return parseLine(line, record, nullptr);
}

int THdExtractThread::parseLine(const QString &line, TvlFetchedHd &record, bool *endBeforeStart) const
{
    if (!m_format)
        return -1;
    if (ParseHdLine(m_format.get(), line, record) != 0)
        return -1;
    // A line cut inside its time columns can read as a call that ends before it starts.
    if (record.Duration < 0
        || (!record.StartDateTime.isEmpty() && !record.EndDateTime.isEmpty() && record.EndDateTime < record.StartDateTime)) {
        if (endBeforeStart)
            *endBeforeStart = true;
        record = TvlFetchedHd();
        return -1;
    }
    return 0;
}

int THdExtractThread::QueuedLineCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_lines.size());
}

QStringList THdExtractThread::QueuedLines() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    QStringList out;
    for (const Item &item : m_lines)
        out << item.line;
    return out;
}

QStringList THdExtractThread::QueuedCallLines() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    QStringList out;
    for (const Item &item : m_lines)
        if (item.parsed)
            out << item.line;
    return out;
}

QString THdExtractThread::OwnPendingLine() const
{
    std::lock_guard<std::mutex> g(const_cast<std::mutex &>(m_pendingLock));
    return QString::fromLatin1(m_pending.text);
}

int THdExtractThread::WaitMs() const
{
    return std::max<int>(int(10 * m_Period), 20);
}

bool THdExtractThread::takeItem(Item &item)
{
    std::lock_guard<std::mutex> g(m_queueLock);
    // A record that is not on disk yet is not handed on.
    if (m_lines.empty() || m_lines.front().needsJournal)
        return false;
    item = std::move(m_lines.front());
    m_lines.pop_front();
    m_roomCond.notify_all();
    return true;
}

void THdExtractThread::handOn(const Item &item)
{
    // The process thread outlives the extractor (stopped after it).
    THdProcessThread *p = HdProcessThread;
    if (!p)
        return;
    // While the processor is full (a database outage) this waits; once stopped, what is left is
    // journalled and stored at the next start.
    while (!p->WaitForRoom(Terminated() ? 0 : 50))
        if (Terminated())
            return;
    p->AddFetchedHd(*item.record, item.seq);
}

void THdExtractThread::Execute()
{
    const int wait = WaitMs();
    QElapsedTimer retry;
    while (!Terminated() || QueuedLineCount() > 0) {
        // Reception paused: the journal is tried again every kJournalRetryMs.
        if (JournalPaused() && (!retry.isValid() || retry.elapsed() >= kJournalRetryMs)) {
            retry.start();
            journalPending();
        }
        Item item;
        if (!takeItem(item)) {
            // Stopped while the journal cannot be written: those records were never acknowledged.
            if (Terminated() && JournalPaused())
                break;
            // Paused: the journal retry comes round; otherwise the next line wakes the wait.
            if (JournalPaused())
                PumpWait(wait);
            else
                WaitForWork();
            continue;
        }
        if (!item.line.isEmpty()) {
            if (!item.noCall)
                ForwardLine(item.line);
            NotifyRawDataLine(item.line);
        }
        if (item.parsed) {
            handOn(item);
            PumpWait(wait);
        } else {
            PumpWait(0);  // a line that is no call record costs no wait of its own
        }
    }
    SetReturnValue(1);
}

} // namespace wdorn
