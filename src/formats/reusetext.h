#pragma once
// Record texts written into the record's own buffers where they can be, so a record parsed line
// after line allocates nothing per line. Null and empty results come out exactly as a new text.
#include "formats/qtextinternals.h"

#include <QString>
#include <QStringView>
#include <cstring>

namespace wdorn {

// Makes out n (> 0) characters long and returns them, with room (>= n) characters that may be
// written (the terminator after the first n is the caller's to write again then); out keeps its
// buffer while it is its own and large enough.
inline QChar *ReuseText(QString &out, qsizetype n, qsizetype room)
{
    // Its own buffer, large enough: only the length and the terminator change.
    if (!TextCanHold(out, room))
        out = QString(room, Qt::Uninitialized);
    return SetTextLength(out, n);
}

inline QChar *ReuseText(QString &out, qsizetype n)
{
    return ReuseText(out, n, n);
}

// Copies n characters between texts that do not overlap; the short ones (most record fields)
// without a call.
inline void CopyChars(QChar *to, const QChar *from, qsizetype n)
{
    if (n >= 4 && n <= 8) {
        quint64 head;
        quint64 tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - 4, sizeof tail);
        std::memcpy(static_cast<void *>(to), &head, sizeof head);
        std::memcpy(static_cast<void *>(to + n - 4), &tail, sizeof tail);
    } else if (n < 4) {
        if (n > 0)
            to[0] = from[0];
        if (n > 1)
            to[1] = from[1];
        if (n > 2)
            to[2] = from[2];
    } else {
        std::memcpy(static_cast<void *>(to), from, size_t(n) * sizeof(QChar));
    }
}

// out = text.toString(); text must not lie inside out.
inline void AssignText(QString &out, QStringView text)
{
    if (text.isEmpty()) {
        out = text.toString();
        return;
    }
    const qsizetype n = text.size();
    const QChar *from = text.data();
    CopyChars(ReuseText(out, n), from, n);
}

// to = from, without touching the reference counts when to already is from: the same buffer,
// characters and length (two null texts too).
inline void AssignShared(QString &to, const QString &from)
{
    if (!SameTextData(to, from))
        to = from;
}

} // namespace wdorn
