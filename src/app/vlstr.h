#pragma once
// A zero-terminated UTF-16 text in a TvlBuffer. Size counts the bytes with the terminating zero
// (2 x characters + 2) and is 0 for the empty buffer. Built on char16_t, never wchar_t.
#include "app/vlbuffermgr.h"

#include <QString>

namespace wdorn {

class TvlWStr : public TvlBuffer {
public:
    TvlWStr() = default;
    TvlWStr(const TvlBuffer &other) : TvlBuffer(other) {}
    TvlWStr(const TvlWStr &other) : TvlBuffer(other) {}
    explicit TvlWStr(const char16_t *text) { Assign(text); }
    explicit TvlWStr(const QString &text) { Assign(text); }
    // Exactly count characters of text (zero characters included) in a zeroed block of 2n+2 bytes;
    // an empty buffer when the block cannot be had.
    TvlWStr(const char16_t *text, quint32 count);
    TvlWStr &operator=(const TvlWStr &other);
    ~TvlWStr() override;

    // Null text empties the buffer (the block stays). When the block cannot grow the old text stays.
    void Assign(const char16_t *text);
    void Assign(const TvlWStr &other) { Assign(other.c_str()); }
    void Assign(const QString &text);

    // printf-style formatting with the wide conventions: "%s" and "%c" take wide text (const
    // char16_t *) and characters (char16_t), "%S" / "%hs" and "%C" / "%hc" single-byte UTF-8 ones;
    // "%ls" / "%ws" are wide as well, "%I64d" is a 64-bit integer.
    void Format(const char16_t *format, ...);

    // The text; a static empty text without a block or with size 0; never null.
    const char16_t *c_str() const;
    quint32 Length() const;
    QString ToQString() const;

    // Equal without regard to the case of the letters A-Z (other characters compare exactly).
    bool EqualsIgnoreCase(const char16_t *text) const;

    // New buffers without the leading / trailing characters whose code is at most 255 and that are
    // control characters or white space (0-32, 127); codes above 255 (U+3000 included) are kept.
    TvlWStr TrimLeft() const;
    TvlWStr TrimRight() const;
    TvlWStr Trim() const;
};

} // namespace wdorn
