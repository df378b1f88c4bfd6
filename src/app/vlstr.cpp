/*
 * Keeps UTF-16 text in a byte buffer and converts it to and from QString. Writing goes through
 * Assign or the counting constructor, which zero the block first so that the terminator is already
 * there. Reading goes through c_str and Length, which treat a buffer of size 0 as empty text.
 * Format first rewrites the wide printf conventions for QString::vasprintf, and the trimming
 * methods return new texts.
 */
#include "app/vlstr.h"

#include <cstdarg>
#include <cstring>

namespace wdorn {

namespace {

const char16_t kEmpty[1] = {0};

// Covers the control characters, the space (32) and DEL (127); a no-break space (160) is kept.
bool isTrimmed(char16_t c)
{
    return c <= 32 || c == 127;
}

quint32 lengthOf(const char16_t *text)
{
    quint32 n = 0;
    while (text[n])
        ++n;
    return n;
}

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Rewrites a format with the wide conventions into the one QString::vasprintf reads (UTF-8, where
// "%ls" / "%lc" are wide and "%s" / "%c" narrow).
QByteArray qtFormat(const char16_t *format)
{
    const QString f = QString::fromUtf16(format);
    QString out;
    out.reserve(f.size() + 8);
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar c = f.at(i);
        out += c;
        ++i;
        if (c != u'%')
            continue;
        // A doubled percent sign is copied whole, or its second half would be read as the start of
        // a conversion.
        if (i < f.size() && f.at(i) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // flags, width, precision
        while (i < f.size() && QStringView(u"-+ #0").contains(f.at(i)))
            out += f.at(i++);
        while (i < f.size() && (f.at(i).isDigit() || f.at(i) == u'*'))
            out += f.at(i++);
        if (i < f.size() && f.at(i) == u'.') {
            out += f.at(i++);
            while (i < f.size() && (f.at(i).isDigit() || f.at(i) == u'*'))
                out += f.at(i++);
        }
        // length modifier
        QString length;
        // Tested ahead of the single letters because 'I' is not among them and would be taken for
        // the conversion itself.
        if (f.mid(i, 3) == u"I64") {
            length = QStringLiteral("ll");
            i += 3;
        } else if (f.mid(i, 3) == u"I32") {
            i += 3;
        } else {
            while (i < f.size() && QStringView(u"hlLqjztw").contains(f.at(i)))
                length += f.at(i++);
        }
        // The format ended inside a conversion: what was read is kept and there is no conversion
        // letter to translate.
        if (i >= f.size()) {
            out += length;
            break;
        }
        const QChar conv = f.at(i++);
        if (conv == u's' || conv == u'c' || conv == u'S' || conv == u'C') {
            // The lower-case letters are wide by default and the capitals narrow; an explicit h, l
            // or w overrides that.
            bool wide = conv == u's' || conv == u'c';
            if (length == u"h")
                wide = false;
            else if (length == u"l" || length == u"w")
                wide = true;
            if (wide)
                out += u'l';
            out += conv.toLower();
        } else {
            // The w prefix has no meaning for numbers in the target format, so "%wd" becomes "%d".
            if (length != u"w")
                out += length;
            out += conv;
        }
    }
    return out.toUtf8();
}

} // namespace

TvlWStr::TvlWStr(const char16_t *text, quint32 count)
{
    // Computed in 64 bits so that a large count cannot wrap around to a small block. Three
    // characters need 2 x 3 + 2 = 8 bytes.
    const quint64 bytes = 2 * quint64(count) + 2;
    if (!ensureBlock(bytes))
        return;
    std::memset(Data(), 0, size_t(bytes));
    if (count && text)
        std::memcpy(Data(), text, size_t(count) * 2);
    setSize(quint32(bytes));
}

TvlWStr &TvlWStr::operator=(const TvlWStr &other)
{
    // Names the base method because TvlWStr::Assign hides it and would copy through c_str,
    // stopping at the first zero character.
    TvlBuffer::Assign(other);
    return *this;
}

TvlWStr::~TvlWStr() = default;

void TvlWStr::Assign(const char16_t *text)
{
    if (!text) {
        if (Data() && BlockSize() >= 2)
            reinterpret_cast<char16_t *>(Data())[0] = 0;
        setSize(0);
        return;
    }
    const char *raw = reinterpret_cast<const char *>(text);
    // Growing or zeroing the block would destroy such a text before it is copied. The QString has
    // its own storage, so the second pass does not come back here.
    if (Data() && raw >= Data() && raw < Data() + BlockSize()) {
        Assign(QString::fromUtf16(text));  // a text inside our own block: copy it out first
        return;
    }
    const quint32 n = lengthOf(text);
    const quint64 bytes = 2 * quint64(n) + 2;
    if (!ensureBlock(bytes))
        return;
    std::memset(Data(), 0, size_t(bytes));
    std::memcpy(Data(), text, size_t(n) * 2);
    setSize(quint32(bytes));
}

void TvlWStr::Assign(const QString &text)
{
    // A null QString gives an empty text with its terminator (size 2), unlike a null pointer,
    // which sets the size to 0.
    Assign(text.isNull() ? u"" : reinterpret_cast<const char16_t *>(text.utf16()));
}

void TvlWStr::Format(const char16_t *format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The result is complete before Assign touches the block, so arguments may point into this
    // object's own text.
    const QString text = QString::vasprintf(qtFormat(format).constData(), args);
    va_end(args);
    Assign(text);
}

const char16_t *TvlWStr::c_str() const
{
    if (!Data() || Size() == 0)
        return kEmpty;
    return reinterpret_cast<const char16_t *>(Data());
}

quint32 TvlWStr::Length() const
{
    if (!Data() || Size() < 2)
        return 0;
    const auto *text = reinterpret_cast<const char16_t *>(Data());
    // Bounded by the size, so a missing terminator cannot lead past the data. Five characters with
    // a zero in third place have size 12 but length 2.
    const quint32 max = Size() / 2;
    quint32 n = 0;
    while (n < max && text[n])
        ++n;
    return n;
}

QString TvlWStr::ToQString() const
{
    return QString::fromUtf16(c_str(), Length());
}

bool TvlWStr::EqualsIgnoreCase(const char16_t *text) const
{
    const char16_t *a = c_str();
    const char16_t *b = text ? text : kEmpty;
    for (;; ++a, ++b) {
        // Texts of different length differ at the shorter one's terminator, so neither pointer
        // runs past its end. Null text compares as empty.
        if (foldAscii(*a) != foldAscii(*b))
            return false;
        if (!*a)
            return true;
    }
}

TvlWStr TvlWStr::TrimLeft() const
{
    const char16_t *text = c_str();
    const quint32 n = Length();
    quint32 first = 0;
    while (first < n && isTrimmed(text[first]))
        ++first;
    // When nothing is left the result is a buffer of size 0; the counting constructor would give
    // size 2 for a count of 0.
    if (first == n)
        return TvlWStr();
    return TvlWStr(text + first, n - first);
}

TvlWStr TvlWStr::TrimRight() const
{
    const char16_t *text = c_str();
    quint32 end = Length();
    while (end > 0 && isTrimmed(text[end - 1]))
        --end;
    if (end == 0)
        return TvlWStr();
    return TvlWStr(text, end);
}

TvlWStr TvlWStr::Trim() const
{
    return TrimLeft().TrimRight();
}

} // namespace wdorn
