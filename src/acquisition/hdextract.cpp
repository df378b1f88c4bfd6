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
                    if (kept == 0 && pending.carry)
                        lines.append(QString());   // an empty line: the carry's judge sees it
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
            } else if (pending.carry) {
                lines.append(QString());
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
        ++pending.longRests;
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
    m_judge = std::make_unique<HdJudge>(m_format.get(), [this](const QString &line, TvlFetchedHd &record) {
        return parseLine(line, record, nullptr) == 0;
    });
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
    bool reportCut = false;
    bool reportLongRest = false;
    bool firstEvent = false;
    bool lineEndFirst = false;
    {
        std::unique_lock<std::mutex> own(m_pendingLock, std::defer_lock);
        if (!pending) {
            own.lock();
            pending = &m_pending;
        }
        if (pending->carry) {
            const auto *p = reinterpret_cast<const unsigned char *>(bytes);
            if (!pending->started) {
                // The connection's first text or line end.
                // A CR is where a line end begins.
                qsizetype first = droppedRunEnd(p, 0, count, m_terminator);
                if (const void *cr = std::memchr(p, '\r', size_t(first)); cr && m_terminator != '\r')
                    first = static_cast<const unsigned char *>(cr) - p, lineEndFirst = true;
                if (first < count) {
                    pending->started = firstEvent = true;
                    lineEndFirst = lineEndFirst || int(p[first]) == m_terminator;
                }
            }
        }
        AssembleHdLines(bytes, count, m_terminator, *pending, lines);
        if (pending->carry && m_terminator != '\r') {
            // Whether a CR came after the unfinished line's last character: from the block's last
            // kept byte or line end on (a block of dropped bytes goes on from the one before).
            const auto *p = reinterpret_cast<const unsigned char *>(bytes);
            qsizetype k = count - 1;
            while (k >= 0 && !(p[k] >= 0x20 && p[k] <= 0x7E) && int(p[k]) != m_terminator)
                --k;
            const bool cr = std::memchr(p + k + 1, '\r', size_t(count - k - 1)) != nullptr;
            pending->crAfterText = !pending->text.isEmpty() && (k < 0 ? pending->crAfterText || cr : cr);
        }
        if (pending->cutLines > 0 && !pending->cutReported)
            reportCut = pending->cutReported = true;
        if (pending->longRests > 0 && !pending->longRestReported)
            reportLongRest = pending->longRestReported = true;
    }
    if (reportCut)
        PostCommInfo(QStringLiteral("收到超过 %1 个字符的数据行，已截断（同一连接不再提示）。").arg(kMaxHdLine), 0x00FFFF);
    if (reportLongRest)
        PostCommInfo(QStringLiteral("收到超过 %1 个字符仍未结束的一行，不是话单，不作为话单（只保存在原始数据文件中；同一连接不再提示）。")
                         .arg(kMaxPendingLine),
                     0x00FFFF);
    if (!pending->carry)
        return lines.isEmpty() ? 0 : queueLines(lines, pending);
    HdCarry &carry = *pending->carry;
    HdJudge::Out out;
    takeOver(carry, out);
    m_judge->Lines(carry, carry.peer, *pending, lines, firstEvent, lineEndFirst, {HdCarryNow(), HdCarryMonotonic()}, out);
    if (carry.tailConnection == pending->connection)
        carry.tailOwner = pending->weak_from_this();
    return queueJudged(out, pending, carry);
}

void THdExtractThread::SettleCarry(HdCarry &carry)
{
    HdJudge::Out out;
    takeOver(carry, out);
    const std::shared_ptr<HdPendingLine> owner = carry.tailOwner.lock();
    m_judge->Tick(carry, carry.peer, {HdCarryNow(), HdCarryMonotonic()}, !owner || owner->ended, out);
    if (carry.tailConnection == 0)
        carry.tailOwner.reset();
    out.changed = out.changed || carry.staleFile;
    queueJudged(out, nullptr, carry);
}

// A carry whose file was given up for the bound starts empty, and the head it held is judged
// against what follows; calls read back from the file go on.
void THdExtractThread::takeOver(HdCarry &carry, HdJudge::Out &out)
{
    const bool dropped = carry.dropped.exchange(false);
    if (dropped) {
        carry.again.clear();
        carry.closeFile();
        carry.onDisk = false;
        carry.writtenSize = 0;
    }
    const QByteArray given = HdGivenUp::Take(carry.key);
    if (dropped || !given.isEmpty())
        m_judge->BoundGaveUp(carry, dropped, given, out);
    for (const QByteArray &call : std::exchange(carry.again, {})) {
        out.put(QString::fromLatin1(call), true, true);
        out.changed = true;
    }
}

int THdExtractThread::queueJudged(HdJudge::Out &out, HdPendingLine *pending, HdCarry &carry)
{
    for (const QString &text : std::as_const(out.messages))
        PostCommInfo(text, 0x00FFFF);
    const int queued = out.lines.isEmpty() ? 0 : queueLines(out.lines, pending, &out.noCall, &out.carried, &carry, &out.records);
    // The carry's calls are journalled now: their numbers are no longer needed in its file (the
    // journal has them, so a load passes over them). That file, written with them under the queue
    // lock, holds the carry as it is now; it is written again at the next change or the link's
    // next tick.
    if (!carry.handedOn.isEmpty()) {
        carry.handedOn.clear();
        carry.staleFile = true;
        return queued;
    }
    if (out.changed && (!carry.empty() || carry.onDisk))
        saveCarry(carry);
    return queued;
}

void THdExtractThread::saveCarry(HdCarry &carry, bool bound)
{
    if (!carry.save(std::function<QString()>(HdCarryFolder))) {
        if (!m_carrySaveReported.exchange(true))
            PostCommInfo(QStringLiteral("无法写入 %1：连接断开时未收完的一行在程序重新启动后无法接上（本次启动不再提示）。")
                             .arg(QDir::toNativeSeparators(carry.filePath(HdCarryFolder()))),
                         0x00FFFF);
        return;
    }
    if (carry.indexed && !carry.sentRecordCounted && carry.length.run > 0) {
        carry.sentRecordCounted = true;
        HdCarryFiles::SentRecord(carry.key);
    }
    if (!carry.onDisk || carry.indexed || !bound)
        return;
    carry.sentRecordCounted = carry.length.run > 0;
    carry.indexed = true;
    // Beyond the bound the oldest sender's texts go out as lines, each sender's named once.
    const QList<HdCarryFiles::GivenUp> given = HdCarryFiles::Written(carry.key, carry.length.run > 0);
    for (const HdCarryFiles::GivenUp &file : given) {
        bool named = true;
        {
            std::lock_guard<std::mutex> g(m_boundLock);
            if (!m_boundNamed.contains(file.key)) {
                if (m_boundNamed.size() >= HdGivenUp::kMaxSenders)
                    m_boundNamed.clear();
                m_boundNamed.insert(file.key);
                named = false;
            }
        }
        if (!named)
            PostCommInfo(HeadOutText(QStringLiteral("话单发送端 ") + file.key, file.lines.first(), HeadOut::TooMany), 0x00FFFF);
        QStringList lines = file.lines;
        std::vector<char> noCall(size_t(lines.size()), 1);
        queueLines(lines, nullptr, &noCall);
    }
}

int THdExtractThread::queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall,
                                 const std::vector<char> *carried, HdCarry *carry,
                                 std::vector<std::shared_ptr<TvlFetchedHd>> *judged)
{
    if (!m_format && !m_noFormatReported.exchange(true)) {
        PostCommInfo(QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。"), 0x00FFFF);
        // Also where it is seen whatever window is in front.
        ShowPipelineTrayMsg(QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。\r\n"
                                           "请在“交换机话单格式设置”中设置话单格式。"));
    }
    std::vector<Item> items;
    items.reserve(size_t(lines.size()));
    // A record from the pool for each line still to parse: none for a line the judge parsed or
    // one that is no call.
    const auto parsedBefore = [&](qsizetype i) { return judged && (*judged)[size_t(i)]; };
    const auto noCallAt = [&](qsizetype i) { return noCall && (*noCall)[size_t(i)]; };
    size_t toParse = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        toParse += !parsedBefore(i) && !noCallAt(i) ? 1 : 0;
    std::vector<std::shared_ptr<TvlFetchedHd>> taken;
    m_records.Take(toParse, taken);
    size_t nextTaken = 0;
    qint64 records = 0;
    bool handsOn = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool parsed = parsedBefore(i);
        std::shared_ptr<TvlFetchedHd> record;
        if (parsed)
            record = std::move((*judged)[size_t(i)]);
        else if (!noCallAt(i))
            record = std::move(taken[nextTaken++]);
        addLine(lines[i], record, noCallAt(i), items, records, parsed);
        Item &item = items.back();
        item.fromCarry = carried && (*carried)[size_t(i)] && item.parsed;
        handsOn = handsOn || item.fromCarry;
        if (carry && item.parsed && !item.fromCarry)
            m_judge->Learn(*carry, item.line);
    }
    if (pending && pending != &m_pending)
        pending->records += records;
    if (handsOn && carry) {
        // The carry's calls and their journal numbers are on disk before the journal has them: a
        // kill between the two hands them on again once, at the sender's next connection.
        queue(items, [&](qint64 seq) {
            if (seq <= 0)
                return;
            for (const Item &item : items) {
                if (!item.parsed)
                    continue;
                if (item.fromCarry)
                    carry->handedOn.append({seq, item.line.toLatin1()});
                ++seq;
            }
            saveCarry(*carry, false);   // under the queue lock: nothing is queued from here
        });
    } else {
        queue(items);
    }
    return int(items.size());
}

void THdExtractThread::addLine(QString &line, std::shared_ptr<TvlFetchedHd> &record, bool noCall,
                               std::vector<Item> &items, qint64 &records, bool parsed)
{
    Item item;
    bool endBeforeStart = false;
    item.noCall = noCall;
    item.parsed = !noCall && (parsed || parseLine(line, *record, &endBeforeStart) == 0);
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

void THdExtractThread::queue(std::vector<Item> &items, const std::function<void(qint64)> &beforeJournal)
{
    bool paused = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (beforeJournal) {
            // Records are journalled in queue order: the first of these gets the number after the
            // last journalled one and the ones still waiting.
            ReceivedJournal &journal = ReceivedJournal::Global();
            beforeJournal(journal.IsOpen() ? journal.LastSeq() + m_unjournalled + 1 : 0);
        }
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

std::vector<std::shared_ptr<const TvlFetchedHd>> THdExtractThread::QueuedCallRecords() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    std::vector<std::shared_ptr<const TvlFetchedHd>> out;
    for (const Item &item : m_lines)
        if (item.parsed)
            out.push_back(item.record);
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
