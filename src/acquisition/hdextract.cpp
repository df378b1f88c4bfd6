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
#include "platform/folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QThread>
#include <QtAlgorithms>
#include <algorithm>
#include <cstdio>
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
        m_separator = m_sep->FieldSeparator.isEmpty() ? QStringLiteral(",") : m_sep->FieldSeparator;
    m_pos = dynamic_cast<const ThdgsOfPos *>(m_format.get());
    if (m_pos) {
        const ThdgsPosFields &c = *m_pos;
        m_lastColumn = std::max({c.zjTo, c.trkTo, c.bjTo, c.qsNianTo, c.qsYueTo, c.qsRiTo, c.qsShiTo, c.qsFenTo, c.qsMiaoTo,
                                 c.qsAmPmTo, c.zzNianTo, c.zzYueTo, c.zzRiTo, c.zzShiTo, c.zzFenTo, c.zzMiaoTo, c.zzAmPmTo,
                                 c.thShiTo, c.thFenTo, c.thMiaoTo, c.infoIdTo, c.ZHOption.zhTo, c.ZHOption.zhInfoIdTo});
        m_readPlaces.assign(size_t(std::max(m_lastColumn, 0)), 0);
        const std::pair<int, int> read[] = {
            {c.zjFrom, c.zjTo},         {c.trkFrom, c.trkTo},       {c.bjFrom, c.bjTo},
            {c.qsNianFrom, c.qsNianTo}, {c.qsYueFrom, c.qsYueTo},   {c.qsRiFrom, c.qsRiTo},
            {c.qsShiFrom, c.qsShiTo},   {c.qsFenFrom, c.qsFenTo},   {c.qsMiaoFrom, c.qsMiaoTo},
            {c.qsAmPmFrom, c.qsAmPmTo}, {c.zzNianFrom, c.zzNianTo}, {c.zzYueFrom, c.zzYueTo},
            {c.zzRiFrom, c.zzRiTo},     {c.zzShiFrom, c.zzShiTo},   {c.zzFenFrom, c.zzFenTo},
            {c.zzMiaoFrom, c.zzMiaoTo}, {c.zzAmPmFrom, c.zzAmPmTo}, {c.thShiFrom, c.thShiTo},
            {c.thFenFrom, c.thFenTo},   {c.thMiaoFrom, c.thMiaoTo}, {c.infoIdFrom, c.infoIdTo},
            {c.ZHOption.zhFrom, c.ZHOption.zhTo}, {c.ZHOption.zhInfoIdFrom, c.ZHOption.zhInfoIdTo}};
        for (const auto &[from, to] : read)
            for (int i = std::max(from, 1); from > 0 && i <= to && i <= m_lastColumn; ++i)
                m_readPlaces[size_t(i - 1)] = 1;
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

namespace {

// Runs of line ends between a connection's texts (pending.run counts them across blocks): the
// sender's carry keeps the lengths of two or more (its page breaks). True when it changed.
bool learnRuns(const unsigned char *p, qsizetype count, int terminator, HdPendingLine &pending)
{
    if (terminator < 0 || terminator > 255)
        return false;
    HdCarry &carry = *pending.carry;
    bool changed = false;
    qsizetype i = 0;
    while (i < count) {
        if (pending.run == 0) {
            // In a text: on to its line end.
            const void *end = std::memchr(p + i, terminator, size_t(count - i));
            if (!end)
                break;
            i = static_cast<const unsigned char *>(end) - p + 1;
            pending.run = 1;
            continue;
        }
        const qsizetype j = droppedRunEnd(p, i, count, terminator);
        if (j == count)
            break;
        if (int(p[j]) == terminator) {
            if (pending.run > 0)
                ++pending.run;   // before the connection's first text, line ends are not counted
        } else {
            if (pending.run >= 2 && !carry.runs.contains(pending.run)) {
                carry.runs.append(pending.run);
                while (carry.runs.size() > HdCarry::kMaxRuns)
                    carry.runs.removeFirst();
                changed = true;
            }
            pending.run = 0;
        }
        i = int(p[j]) == terminator ? j + 1 : j;
    }
    return changed;
}

} // namespace

int THdExtractThread::AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending)
{
    QStringList lines;
    bool reportCut = false;
    bool firstEvent = false;
    int leadRun = 0;
    bool runsChanged = false;
    {
        std::unique_lock<std::mutex> own(m_pendingLock, std::defer_lock);
        if (!pending) {
            own.lock();
            pending = &m_pending;
        }
        if (pending->carry) {
            const auto *p = reinterpret_cast<const unsigned char *>(bytes);
            if (!pending->started) {
                // The connection's first text or line end, and the line ends before its text.
                const qsizetype first = droppedRunEnd(p, 0, count, m_terminator);
                if (first < count) {
                    pending->started = firstEvent = true;
                    for (qsizetype i = first; i < count && int(p[i]) == m_terminator; i = droppedRunEnd(p, i + 1, count, m_terminator))
                        ++leadRun;
                }
            }
            runsChanged = learnRuns(p, count, m_terminator, *pending);
        }
        AssembleHdLines(bytes, count, m_terminator, *pending, lines);
        if (pending->cutLines > 0 && !pending->cutReported)
            reportCut = pending->cutReported = true;
    }
    if (reportCut)
        PostCommInfo(QStringLiteral("收到超过 %1 个字符的数据行，已截断（同一连接不再提示）。").arg(kMaxHdLine), 0x00FFFF);
    if (!pending->carry)
        return lines.isEmpty() ? 0 : queueLines(lines, pending);
    HdCarry &carry = *pending->carry;
    std::vector<char> noCall;
    bool changed = carryLines(*pending, lines, firstEvent, leadRun, noCall) || runsChanged;
    const int queued = lines.isEmpty() ? 0 : queueLines(lines, pending, &noCall, &changed);
    if (changed && (!carry.empty() || carry.onDisk) && !carry.save(HdCarryFolder()) && !m_carrySaveReported.exchange(true))
        PostCommInfo(QStringLiteral("无法写入 %1：连接断开时未收完的一行在程序重新启动后无法接上（本次启动不再提示）。")
                         .arg(QDir::toNativeSeparators(carry.filePath(HdCarryFolder()))),
                     0x00FFFF);
    return queued;
}

namespace {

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

// A number column as printed: the characters of a number, or one word an exchange prints there
// ("INCOMING", "<TRANSFER>"), or nothing.
bool isNumberColumn(QStringView text)
{
    text = text.trimmed();
    if (text.contains(u' '))
        return false;   // two texts
    if (isNumberText(text))
        return true;
    if (text.startsWith(u'<') && text.endsWith(u'>') && text.size() > 2)
        text = text.mid(1, text.size() - 2);
    for (const QChar c : text)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

QStringView column(const QString &line, int from, int to)
{
    return QStringView(line).mid(from - 1, to - from + 1);
}

QString latin1(const QByteArray &text)
{
    return QString::fromLatin1(text);
}

} // namespace

bool THdExtractThread::exact(const QString &line, const HdCarry *carry, qsizetype headSize) const
{
    TvlFetchedHd record;
    if (parseLine(line, record, nullptr) != 0)
        return false;
    if (record.BAccount && !isNumberText(record.Account))
        return false;
    QString numbers[2];
    numberColumns(line, numbers[0], numbers[1]);
    for (int k = 0; k < 2; ++k) {
        const QString &n = numbers[k];
        if (!isNumberColumn(n))
            return false;
        // A word only where the sender's records printed it, or where it cannot be a text that
        // came between the halves: wholly in a head's bytes, or with digits of the record beside
        // it in the rest's.
        const QString word = n.trimmed();
        if (carry && !isNumberText(word) && !carry->words.contains(word.toLatin1())
            && !wordOfRecord(line, k, word, headSize))
            return false;
    }
    if (m_sep) {
        if (carry) {
            const qsizetype first = line.indexOf(m_separator);
            if (carry->sameFirstFields >= HdCarry::kSameFirstFields && first != carry->firstField)
                return false;
            if (carry->separators > 0 && line.count(m_separator) > carry->separators)
                return false;
        }
    } else if (m_pos) {
        if (carry && carry->sameLengths >= HdCarry::kSameLengths && line.size() != carry->length)
            return false;
        // Text past the last column read and past the sender's longest record is another line's.
        if (carry && line.size() > std::max(carry->longest, m_lastColumn))
            return false;
        // Between the columns read, what every record printed there (a blank, a "-").
        if (carry) {
            const qsizetype n = std::min(line.size(), carry->gaps.size());
            for (qsizetype i = 0; i < n; ++i)
                if (carry->gaps.at(i) != HdCarry::kVaries && line.at(i) != QLatin1Char(carry->gaps.at(i)))
                    return false;
        }
    }
    return true;
}

bool THdExtractThread::wordOfRecord(const QString &line, int k, const QString &word, qsizetype headSize) const
{
    if (headSize <= 0)
        return false;
    // Where number column k begins.
    qsizetype from = 0;
    if (m_sep) {
        for (int field = 1; field < (k == 0 ? m_sep->zjIndex : m_sep->bjIndex) && from >= 0; ++field) {
            from = line.indexOf(m_separator, from);
            if (from >= 0)
                from += m_separator.size();
        }
    } else if (m_pos) {
        from = (k == 0 ? m_pos->zjFrom : m_pos->bjFrom) - 1;
    }
    const qsizetype at = from < 0 ? -1 : line.indexOf(word, from);
    if (at < 0)
        return false;
    const qsizetype end = at + word.size();
    if (end <= headSize)
        return true;
    for (qsizetype i = headSize; i < line.size(); ++i)
        if ((i < at || i >= end) && line.at(i) >= u'0' && line.at(i) <= u'9')
            return true;
    return false;
}

void THdExtractThread::numberColumns(const QString &line, QString &caller, QString &called) const
{
    if (m_sep) {
        ThdgsOfSep::GetField(line, m_sep->zjIndex, caller, m_sep->FieldSeparator);
        ThdgsOfSep::GetField(line, m_sep->bjIndex, called, m_sep->FieldSeparator);
    } else if (m_pos) {
        caller = column(line, m_pos->zjFrom, m_pos->zjTo).trimmed().toString();
        called = column(line, m_pos->bjFrom, m_pos->bjTo).trimmed().toString();
    }
}

bool THdExtractThread::learnShape(HdCarry &carry, const QString &line) const
{
    const QString &separator = m_separator;
    const auto same = [](int &last, int &count, int value, int enough) {
        if (value == last) {
            if (count >= enough)
                return false;
            ++count;
        } else {
            last = value;
            count = 0;
        }
        return true;
    };
    bool changed = same(carry.length, carry.sameLengths, int(line.size()), HdCarry::kSameLengths);
    QString numbers[2];
    numberColumns(line, numbers[0], numbers[1]);
    for (const QString &n : numbers) {
        const QByteArray word = n.trimmed().toLatin1();
        if (!word.isEmpty() && !isNumberText(n.trimmed()) && !carry.words.contains(word)) {
            carry.words.append(word);
            while (carry.words.size() > HdCarry::kMaxWords)
                carry.words.removeFirst();
            changed = true;
        }
    }
    if (m_pos) {
        const qsizetype n = std::min(line.size(), qsizetype(m_readPlaces.size()));
        if (carry.gaps.size() < n) {
            // Places no record reached before take this one's characters.
            const qsizetype from = carry.gaps.size();
            carry.gaps.resize(n);
            for (qsizetype i = from; i < n; ++i)
                carry.gaps[i] = m_readPlaces[size_t(i)] || line.at(i).unicode() > 0x7E ? HdCarry::kVaries
                                                                                         : char(line.at(i).unicode());
            changed = true;
        }
        for (qsizetype i = 0; i < n; ++i) {
            if (carry.gaps.at(i) != HdCarry::kVaries && line.at(i) != QLatin1Char(carry.gaps.at(i))) {
                carry.gaps[i] = HdCarry::kVaries;
                changed = true;
            }
        }
    }
    if (line.size() > carry.longest) {
        carry.longest = int(line.size());
        changed = true;
    }
    if (!separator.isEmpty()) {
        changed = same(carry.firstField, carry.sameFirstFields, int(line.indexOf(separator)), HdCarry::kSameFirstFields) || changed;
        const int separators = int(line.count(separator));
        if (separators > carry.separators) {
            carry.separators = separators;
            changed = true;
        }
    }
    return changed;
}

// The heads a sender's connections left are judged at the first lines of its next connection
// (and of the ones after it, while none settles them). With a single head H and a line L:
// - H+L is an exact record of the sender's shape: L is the candidate rest, unless L is also a
//   record by itself that begins with H (it could be the rest or the record sent again: both go
//   out as lines). The candidate is stored with H once a record follows; a line that completes H
//   too before that makes both doubtful (one was a text between the halves): all go out as lines.
// - L is a record by itself: it begins with H (the record sent again: H goes out as a line); or a
//   connection began with one line end, or as many as the sender's page breaks, after H (texts
//   such as a header may follow) and H is an exact record of the sender's shape (the
//   cut fell before the line end: H is stored); or another record came instead of the rest (H
//   goes out as a line, and the next connection's first line that completes it is no call).
// - anything else (a banner, a keepalive, a header) is read as it is and the head waits.
// Two or more heads may be crossed: a line that completes one is no call and settles that one; a
// record settles them all (out as lines). A connection beginning with a line end while a
// candidate waits, where H is an exact record by itself, cannot be told from H ended by that line
// end with a text between: H and the candidate go out as lines.
bool THdExtractThread::carryLines(HdPendingLine &p, QStringList &lines, bool firstEvent, int leadRun,
                                  std::vector<char> &noCall)
{
    HdCarry &c = *p.carry;
    bool changed = false;
    QStringList out;
    out.reserve(lines.size() + 2);
    noCall.reserve(size_t(lines.size() + 2));
    const auto put = [&](QString line, bool call) {
        out << std::move(line);
        noCall.push_back(call ? 0 : 1);
    };
    const auto rest = [&](const QString &line) {
        PostCommInfo(HeadRestText(c.peer, line), 0x00FFFF);
        put(line, false);
    };
    const auto giveUp = [&](const QByteArray &head, HeadOut why) {
        PostCommInfo(HeadOutText(c.peer, latin1(head), why), 0x00FFFF);
        put(latin1(head), false);
    };
    const auto settle = [&] {
        c.heads.clear();
        c.candidate.clear();
        c.blank = false;
        p.judging = false;
        changed = true;
    };
    const auto join = [&] {
        PostCommInfo(HeadJoinedText(c.peer, int(c.heads.first().size())), 0x00FFFF);
        put(latin1(c.heads.first() + c.candidate), true);
        settle();
    };
    const std::shared_ptr<HdPendingLine> owner = c.tailOwner.lock();
    if (firstEvent && p.connection != c.tailConnection) {
        if (!c.tail.isEmpty() && (!owner || owner->ended)) {
            // What the sender's last connection left unfinished when it ended is a head now (a
            // connection of the same sender still open keeps its own line).
            if (owner)
                owner->text.clear();
            if (!c.candidate.isEmpty() && c.heads.size() == 1)
                join();   // a record began after the candidate: it was the rest
            c.heads.append(std::exchange(c.tail, {}));
            while (c.heads.size() > kMaxHeads)
                giveUp(c.heads.takeFirst(), HeadOut::TooMany);
            changed = true;
        }
        if (c.tail.isEmpty()) {
            c.tailConnection = p.connection;
            c.tailOwner = p.weak_from_this();
        }
        p.judging = !c.heads.isEmpty();
        // One line end first, or as many as a page break after a text: the head may have been
        // whole, cut just before its line end.
        if (p.judging && (leadRun == 1 || c.runs.contains(leadRun))) {
            if (!c.candidate.isEmpty() && c.heads.size() == 1 && exact(latin1(c.heads.first()), &c)) {
                giveUp(c.heads.first(), HeadOut::Undecided);
                rest(latin1(c.candidate));
                settle();
            } else if (!c.blank) {
                c.blank = true;
                changed = true;
            }
        }
    }
    for (QString &line : lines) {
        if (std::exchange(p.firstLine, false) && !c.gone.isEmpty()) {
            // The rest of a head given up is no call; a head it completes too could be the one
            // it belongs to.
            const bool completes = std::any_of(c.gone.cbegin(), c.gone.cend(),
                                               [&](const QByteArray &g) { return exact(latin1(g) + line, &c, g.size()); });
            c.gone.clear();
            changed = true;
            if (completes) {
                for (qsizetype k = 0; p.judging && k < c.heads.size();) {
                    if (exact(latin1(c.heads.at(k)) + line, &c, c.heads.at(k).size()))
                        giveUp(c.heads.takeAt(k), HeadOut::Undecided);
                    else
                        ++k;
                }
                if (p.judging && c.heads.isEmpty())
                    settle();
                rest(line);
                continue;
            }
        }
        if (!p.judging) {
            put(std::move(line), true);
            continue;
        }
        const bool alone = exact(line, &c);
        if (c.heads.size() == 1) {
            const QString head = latin1(c.heads.first());
            if (!c.candidate.isEmpty()) {
                if (alone) {
                    join();
                    put(std::move(line), true);
                } else if (exact(head + line, &c, head.size())) {
                    giveUp(c.heads.first(), HeadOut::Undecided);
                    rest(latin1(c.candidate));
                    rest(line);
                    settle();
                } else {
                    put(std::move(line), true);
                }
                continue;
            }
            // Two records by themselves make no record together.
            const bool joins = exact(head + line, &c, head.size()) && !(alone && exact(head, &c));
            if (joins && alone && line.startsWith(head)) {
                giveUp(c.heads.first(), HeadOut::Undecided);
                rest(line);
                settle();
            } else if (joins) {
                c.candidate = line.toLatin1();
                changed = true;
            } else if (alone) {
                const QByteArray h = c.heads.first();
                if (line.startsWith(head)) {
                    // Sent again, or another record beginning alike: a later rest is no call.
                    giveUp(h, HeadOut::Resent);
                    c.gone = {h};
                } else if (c.blank && exact(head, &c)) {
                    PostCommInfo(HeadWholeText(c.peer, head), 0x00FFFF);
                    put(head, true);
                } else {
                    giveUp(h, HeadOut::NotContinued);
                    c.gone = {h};
                }
                settle();
                put(std::move(line), true);
            } else {
                // A banner, a keepalive, a header: the head waits.
                put(std::move(line), true);
            }
            continue;
        }
        // Crossed heads.
        bool completes = false;
        for (qsizetype k = 0; k < c.heads.size();) {
            if (exact(latin1(c.heads.at(k)) + line, &c, c.heads.at(k).size())) {
                giveUp(c.heads.takeAt(k), HeadOut::Crossed);
                completes = true;
            } else {
                ++k;
            }
        }
        if (completes) {
            rest(line);
            if (c.heads.isEmpty())
                settle();
            changed = true;
        } else if (alone) {
            const QList<QByteArray> heads = c.heads;
            for (const QByteArray &h : heads)
                giveUp(h, HeadOut::Crossed);
            settle();
            c.gone = heads;
            put(std::move(line), true);
        } else {
            put(std::move(line), true);
        }
    }
    // The connection's unfinished text as it stands.
    if (!p.text.isEmpty()) {
        if (c.tailConnection != p.connection || c.tail != p.text) {
            c.tail = p.text;
            c.tailConnection = p.connection;
            c.tailOwner = p.weak_from_this();
            changed = true;
        }
    } else if (c.tailConnection == p.connection && !c.tail.isEmpty()) {
        c.tail.clear();
        changed = true;
    }
    lines = std::move(out);
    return changed;
}

QString HdCarryFolder()
{
    return folders::programPath(QStringLiteral("RecvCarry"));
}

QString HdCarry::filePath(const QString &folder) const
{
    return folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".txt");
}

// One item a line: its name and value (texts percent-encoded). Written whole to a temporary file
// that then replaces the old one, so a kill leaves the old or the new state, never a mix.
bool HdCarry::save(const QString &folder) const
{
    const QString path = filePath(folder);
    if (empty()) {
        if (onDisk && (QFile::remove(path) || !QFile::exists(path)))
            const_cast<HdCarry *>(this)->onDisk = false;
        return !onDisk;
    }
    QByteArray text;
    const auto item = [&](const char *name, const QByteArray &value) {
        text += name;
        text += ' ';
        text += value.toPercentEncoding();
        text += '\n';
    };
    item("tail", tail);
    for (const QByteArray &h : heads)
        item("head", h);
    if (!candidate.isEmpty())
        item("candidate", candidate);
    if (blank)
        item("blank", "1");
    for (const QByteArray &g : gone)
        item("gone", g);
    for (const QByteArray &w : words)
        item("word", w);
    for (const int r : runs)
        item("run", QByteArray::number(r));
    if (!gaps.isEmpty())
        item("gaps", gaps);
    text += QStringLiteral("shape %1 %2 %3 %4 %5 %6\n")
                .arg(length)
                .arg(sameLengths)
                .arg(firstField)
                .arg(sameFirstFields)
                .arg(separators)
                .arg(longest)
                .toLatin1();
    if (!QDir().mkpath(folder))
        return false;
    const QString temporary = path + QStringLiteral(".tmp");
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        f.remove();
        return false;
    }
    f.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    const_cast<HdCarry *>(this)->onDisk = true;
    return true;
}

void HdCarry::load(const QString &folder)
{
    QFile f(filePath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return;
    onDisk = true;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray name = line.left(space);
        const QByteArray value = QByteArray::fromPercentEncoding(line.mid(space + 1));
        if (name == "tail" || name == "head") {
            // The connection that left the tail is gone: its text is a head now.
            if (!value.isEmpty())
                heads.append(value);
        } else if (name == "candidate") {
            candidate = value;
        } else if (name == "blank") {
            blank = value == "1";
        } else if (name == "gone") {
            gone.append(value);
        } else if (name == "word") {
            words.append(value);
        } else if (name == "run") {
            if (value.toInt() >= 2 && runs.size() < kMaxRuns)
                runs.append(value.toInt());
        } else if (name == "gaps") {
            gaps = value;
        } else if (name == "shape") {
            const QList<QByteArray> v = value.split(' ');
            if (v.size() >= 5) {
                length = v[0].toInt();
                sameLengths = v[1].toInt();
                firstField = v[2].toInt();
                sameFirstFields = v[3].toInt();
                separators = v[4].toInt();
                longest = v.value(5).toInt();
            }
        }
    }
    if (heads.size() != 1)
        candidate.clear();
}

QString HeadKeptText(const QString &peer, int chars)
{
    return QStringLiteral("%1 的连接断开时有一行未收完（%2 个字符）：已保留，接在它以后连接收到的、能与它接成一条话单的第一行之前。")
        .arg(peer)
        .arg(chars);
}

QString HeadJoinedText(const QString &peer, int chars)
{
    return QStringLiteral("%1 已重新连接：上次未收完的 %2 个字符接在本次收到的数据之前。").arg(peer).arg(chars);
}

QString HeadWholeText(const QString &peer, const QString &text)
{
    return QStringLiteral("%1 已重新连接，首先收到的是换行：上次未收完的一行已完整，作为一条话单：%2").arg(peer, text);
}

QString HeadOutText(const QString &peer, const QString &text, HeadOut why)
{
    QString reason;
    switch (why) {
    case HeadOut::TooMany:
        reason = QStringLiteral("%1 保留的未收完的行已有 %2 行：最早的一行").arg(peer).arg(THdExtractThread::kMaxHeads);
        break;
    case HeadOut::NotContinued:
        reason = QStringLiteral("%1 重新连接后发来的是另一条话单：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Resent:
        reason = QStringLiteral("%1 重新连接后重发了整条话单：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Undecided:
        reason = QStringLiteral("%1 重新连接后发来的一行既可能是上次未收完的一行的后半部分，也可能不是：上次未收完的一行").arg(peer);
        break;
    case HeadOut::Crossed:
        reason = QStringLiteral("%1 有多个连接断开时留下了未收完的行，无法分辨各自的后半部分：上次未收完的一行").arg(peer);
        break;
    }
    return reason
        + QStringLiteral("（%1 个字符）单独作为一行读取，不作为话单（只保存在原始数据文件中）：%2").arg(text.size()).arg(text);
}

QString HeadRestText(const QString &peer, const QString &line)
{
    return QStringLiteral("%1 发来的这一行可能是保留的未收完的行的后半部分，不作为话单（只保存在原始数据文件中）：%2").arg(peer, line);
}

int THdExtractThread::queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall,
                                 bool *shapeChanged)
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
    HdCarry *carry = pending ? pending->carry.get() : nullptr;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        addLine(lines[i], taken[size_t(i)], noCall && (*noCall)[size_t(i)], items, records);
        if (carry && items.back().parsed && learnShape(*carry, items.back().line) && shapeChanged)
            *shapeChanged = true;
    }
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
