#pragma once
// The column scans of the record parser: blanks, fillers and separators found eight characters
// at a time with SSE2, each beside the plain loop that gives the same result one character at a
// time (the only path where SSE2 is missing or the plain build is asked for).
#include "formats/reusetext.h"

#include <QString>
#include <QStringView>
#include <QtAlgorithms>
#include <cstring>
#if defined(__SSE2__) && !defined(WDORN_PLAIN_SCANS)
#define WDORN_SSE2_SCANS 1
#include <emmintrin.h>
#endif

namespace wdorn::hdgs {

#if defined(WDORN_SSE2_SCANS)
// All ones for each blank or control character of x.
Q_ALWAYS_INLINE __m128i markBlanks(__m128i x)
{
    return _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(0x20)), _mm_setzero_si128());
}

// All ones for each "-", ".", "f" and "F" of x.
Q_ALWAYS_INLINE __m128i markFillers(__m128i x)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16('-')), _mm_cmpeq_epi16(x, _mm_set1_epi16('.'))),
                        _mm_cmpeq_epi16(_mm_or_si128(x, _mm_set1_epi16(' ')), _mm_set1_epi16('f')));
}

// Fields are mostly padded at the end: moves end back over the characters marks marks, eight at a
// time while eight remain after begin; true when it stopped after a character kept.
template <typename Marks>
Q_ALWAYS_INLINE bool trimEightsAtEnd(const char16_t *p, qsizetype begin, qsizetype &end, Marks marks)
{
    while (end - begin >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + end - 8));
        const unsigned kept = ~unsigned(_mm_movemask_epi8(marks(x))) & 0xFFFFu;
        if (kept != 0) {
            end = end - 8 + (31 - qCountLeadingZeroBits(kept)) / 2 + 1;
            return true;
        }
        end -= 8;
    }
    return false;
}

// A bit for each of eight characters that dropped does not mark.
Q_ALWAYS_INLINE quint64 keptOfEight(__m128i dropped)
{
    return quint64(~unsigned(_mm_movemask_epi8(_mm_packs_epi16(dropped, _mm_setzero_si128()))) & 0xFFu);
}

// The bits eight(at) gives for the eight characters from at, over 8..64 characters, the first
// character in bit 0; the last eight again where n is no multiple of eight, without those seen.
// The loads depend only on n, never on the characters, so fields of one width cost the same on
// every line.
template <typename Eight>
Q_ALWAYS_INLINE quint64 bitsByEights(qsizetype n, Eight eight)
{
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        bits |= eight(i) << i;
    if (i < n)
        bits |= eight(n - 8) >> (i - (n - 8)) << i;
    return bits;
}

// The 8..64 characters at p: a bit for each one that marks does not mark.
template <typename Marks>
Q_ALWAYS_INLINE quint64 keptBits(const char16_t *p, qsizetype n, Marks marks)
{
    return bitsByEights(n, [&](qsizetype at) {
        return keptOfEight(marks(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at))));
    });
}

// v without the characters marks marks at both ends, by the bits of the whole text at once.
template <typename Marks>
Q_ALWAYS_INLINE QStringView trimByBits(QStringView v, Marks marks)
{
    const quint64 kept = keptBits(v.utf16(), v.size(), marks);
    if (kept == 0)
        return v.sliced(v.size());
    const qsizetype begin = qCountTrailingZeroBits(kept);
    return v.sliced(begin, 64 - qCountLeadingZeroBits(kept) - begin);
}

// The text of n characters at from as the room (>= n, all readable) characters there, eight at a
// time with transform: the count of loads follows the field's width, not the text's length.
template <typename Transform>
Q_ALWAYS_INLINE void assignWithin(QString &out, const QChar *from, qsizetype n, qsizetype room, Transform transform)
{
    QChar *to = ReuseText(out, n, room);
    const auto eight = [&](qsizetype at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), transform(x));
    };
    qsizetype i = 0;
    for (; i + 8 <= room; i += 8)
        eight(i);
    if (i < room)
        eight(room - 8);
    to[n] = QChar(u'\0');
}
#endif

// Padded fields up to this wide are trimmed by their bits at once: where the padding begins
// varies from line to line, which a loop over it would mispredict.
constexpr qsizetype kBitsField = 64;

Q_ALWAYS_INLINE QStringView trimmedView(QStringView v)
{
#if defined(WDORN_SSE2_SCANS)
    if (v.size() >= 8 && v.size() <= kBitsField && v.back().unicode() <= 0x20)  // padded
        return trimByBits(v, markBlanks);
#endif
    qsizetype begin = 0;
    qsizetype end = v.size();
    while (begin < end && v[begin].unicode() <= 0x20)
        ++begin;
#if defined(WDORN_SSE2_SCANS)
    if (trimEightsAtEnd(v.utf16(), begin, end, markBlanks))
        return v.sliced(begin, end - begin);
#endif
    while (end > begin && v[end - 1].unicode() <= 0x20)
        --end;
    return v.sliced(begin, end - begin);
}

// trimmedView of the characters begin..end of text: a field of fewer than eight characters with
// eight of the text before its end trimmed by the bits of those eight, whatever its padding.
Q_ALWAYS_INLINE QStringView trimmedViewIn(QStringView text, qsizetype begin, qsizetype end)
{
#if defined(WDORN_SSE2_SCANS)
    const qsizetype n = end - begin;
    if (n > 0 && n < 8 && end >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.utf16() + end - 8));
        const unsigned kept = unsigned(keptOfEight(markBlanks(x))) & (0xFFu << (8 - n));
        if (kept == 0)
            return text.sliced(end, 0);
        const qsizetype first = qCountTrailingZeroBits(kept);
        return text.sliced(end - 8 + first, (31 - qCountLeadingZeroBits(kept)) - first + 1);
    }
#endif
    return trimmedView(text.sliced(begin, end - begin));
}

Q_ALWAYS_INLINE bool isFiller(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || u == u'-' || u == u'.' || (u | 0x20) == u'f';
}

// Caller, called number and account: "-", ".", "f" and "F" become blanks, then both ends are
// trimmed; inner blanks stay.
#if defined(WDORN_SSE2_SCANS)
Q_ALWAYS_INLINE __m128i markBlanksAndFillers(__m128i x)
{
    return _mm_or_si128(markBlanks(x), markFillers(x));
}

// Fillers made blanks, other characters kept.
Q_ALWAYS_INLINE __m128i blankFillers(__m128i x)
{
    const __m128i filler = markFillers(x);
    return _mm_or_si128(_mm_andnot_si128(filler, x), _mm_and_si128(filler, _mm_set1_epi16(' ')));
}
#endif

Q_ALWAYS_INLINE QStringView trimFillers(QStringView text)
{
#if defined(WDORN_SSE2_SCANS)
    if (text.size() >= 8 && text.size() <= kBitsField && isFiller(text.back()))  // padded
        return trimByBits(text, markBlanksAndFillers);
#endif
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isFiller(text[begin]))
        ++begin;
#if defined(WDORN_SSE2_SCANS)
    if (trimEightsAtEnd(text.utf16(), begin, end, markBlanksAndFillers))
        return text.sliced(begin, end - begin);
#endif
    while (end > begin && isFiller(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// out = the number with its fillers trimmed and the inner ones made blanks; never null.
inline void assignCleanNumber(QString &out, QStringView column)
{
#if defined(WDORN_SSE2_SCANS)
    const qsizetype w = column.size();
    if (w >= 8 && w <= kBitsField) {
        // One pass over the column: each eight characters cleaned into out and marked; the
        // number's ends come from the marks after.
        const QChar *from = column.data();
        QChar *to = ReuseText(out, w);
        const quint64 kept = bitsByEights(w, [&](qsizetype at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), blankFillers(x));
            return keptOfEight(markBlanksAndFillers(x));
        });
        if (kept == 0) {
            out = QString(0, Qt::Uninitialized);
            return;
        }
        const qsizetype begin = qCountTrailingZeroBits(kept);
        const qsizetype n = 64 - qCountLeadingZeroBits(kept) - begin;
        if (begin > 0)
            std::memmove(static_cast<void *>(to), to + begin, size_t(n) * sizeof(QChar));
        SetTextLength(out, n);
        return;
    }
#endif
    const QStringView text = trimFillers(column);
    if (text.isEmpty()) {
        out = QString(0, Qt::Uninitialized);
        return;
    }
    const qsizetype n = text.size();
    const QChar *from = text.data();
#if defined(WDORN_SSE2_SCANS)
    // Eight characters at a time up to the column's end, which lies behind the number.
    const qsizetype room = column.data() + column.size() - from;
    if (room >= 8) {
        assignWithin(out, from, n, room, blankFillers);
        return;
    }
#endif
    QChar *to = ReuseText(out, n);
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t u = from[i].unicode();
        to[i] = unsigned(u - u'0') <= 9u || !isFiller(from[i]) || u <= 0x20 ? from[i] : QLatin1Char(' ');
    }
}

// Where the n-th (n > 0) c in text lies, or -1.
inline qsizetype nthIndexOf(QStringView text, char16_t c, int n)
{
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(WDORN_SSE2_SCANS)
    // Eight characters at a time: a set bit pair for each c.
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; i + 8 <= size; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, needle))) & 0x5555u;
        for (; found != 0; found &= found - 1) {
            if (--n == 0)
                return i + qCountTrailingZeroBits(found) / 2;
        }
    }
#endif
    for (; i < size; ++i) {
        if (p[i] == c && --n == 0)
            return i;
    }
    return -1;
}

// Bit i: p[from + i] is the separator, for the up to 64 characters from from on.
inline quint64 separatorBits(const char16_t *p, qsizetype size, qsizetype from, char16_t separator)
{
    const qsizetype n = qMin<qsizetype>(64, size - from);
    quint64 found = 0;
    qsizetype i = 0;
#if defined(WDORN_SSE2_SCANS)
    const __m128i needle = _mm_set1_epi16(short(separator));
    const auto sixteen = [&](qsizetype at) {
        const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)), needle);
        const __m128i high =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + 8)), needle);
        return quint64(unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
    };
    for (; i + 16 <= n; i += 16)
        found |= sixteen(from + i) << i;
    if (i < n && size >= 16) {
        // The line's last sixteen characters, without those seen already.
        const qsizetype last = size - 16;
        found |= (sixteen(last) >> (from + i - last)) << i;
        return found;
    }
#endif
    for (; i < n; ++i)
        found |= quint64(p[from + i] == separator) << i;
    return found;
}

// out = text.toString() for a trimmed field whose separator lies at fieldEnd, behind the text.
inline void assignField(QString &out, QStringView text, const QChar *fieldEnd)
{
#if defined(WDORN_SSE2_SCANS)
    // Copied up to the field's end, which lies behind the trimmed text.
    const qsizetype room = text.isEmpty() ? 0 : fieldEnd - text.data();
    if (room >= 8) {
        assignWithin(out, text.data(), text.size(), room, [](__m128i x) { return x; });
        return;
    }
#endif
    AssignText(out, text);
}

} // namespace wdorn::hdgs
