#pragma once
// The only place that touches QString's private layout: its data pointer (header, characters,
// length) written by hand, and texts compared by the bytes of their data pointers. Every use
// elsewhere goes through these functions, so a Qt update that changes the layout is met here.
// On a Qt other than the one checked, and in the plain-scan build, the same functions go through
// QString's public interface: the same results, with a copy or a resize where the layout path
// has none.
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <memory>

// Checked against Qt 6.4: QArrayDataPointer<char16_t> is {d, ptr, size} with a public size, and a
// QTypedArrayData header that counts its references in ref_. Check again before widening this.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0) \
    && !defined(WDORN_PLAIN_SCANS)
#define WDORN_TEXT_LAYOUT 1
#endif

namespace wdorn {

#if defined(WDORN_TEXT_LAYOUT)

static_assert(sizeof(QString::DataPointer) == 2 * sizeof(void *) + sizeof(qsizetype),
              "QString's data pointer is no longer {header, characters, length}");

// True when text owns its buffer alone and can hold room characters without a new one.
inline bool TextCanHold(QString &text, qsizetype room)
{
    const QString::DataPointer &d = text.data_ptr();
    return !d.needsDetach() && room <= d.size + d.freeSpaceAtEnd();
}

// Sets the length of a text whose buffer is its own and large enough (TextCanHold), writes the
// terminator and returns the characters, without touching them otherwise.
inline QChar *SetTextLength(QString &text, qsizetype n)
{
    QString::DataPointer &d = text.data_ptr();
    d.size = n;
    d.data()[n] = u'\0';
    return reinterpret_cast<QChar *>(d.data());
}

// True when a and b are the same buffer, characters and length (two null texts too): assigning
// one to the other would change nothing.
inline bool SameTextData(const QString &a, const QString &b)
{
    return std::memcmp(&a.data_ptr(), &b.data_ptr(), sizeof(QString::DataPointer)) == 0;
}

// One buffer of characters shared by many texts, each holding a reference to it; the buffer is
// freed with its last text. References are taken for many texts at once and the ones left over
// given back on release, so adopting a text costs no atomic operation.
class SharedTextBlock {
public:
    SharedTextBlock() = default;
    SharedTextBlock(const SharedTextBlock &) = delete;
    SharedTextBlock &operator=(const SharedTextBlock &) = delete;
    ~SharedTextBlock() { release(); }

    // Gives back the current buffer and allocates one of capacity characters, with references
    // for up to texts texts; returns its characters.
    char16_t *allocate(qsizetype capacity, int texts)
    {
        release();
        const auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity);
        Q_CHECK_PTR(header);
        header->ref_.fetchAndAddRelaxed(texts);
        m_header = header;
        m_spare = texts;
        return data;
    }

    // Makes text (empty and unshared, as a new list entry) the n characters at chars, inside the
    // buffer and terminated, set in its place part by part.
    void adopt(QString &text, char16_t *chars, qsizetype n)
    {
        Q_ASSERT(m_spare > 0);
        --m_spare;
        QString::DataPointer &d = text.data_ptr();
        d.d = m_header;
        d.ptr = chars;
        d.size = n;
    }

    // Gives back the references not used and the block's own; the texts keep the buffer.
    void release()
    {
        if (!m_header)
            return;
        if (m_header->ref_.fetchAndSubOrdered(m_spare + 1) == m_spare + 1)
            QTypedArrayData<char16_t>::deallocate(m_header);
        m_header = nullptr;
        m_spare = 0;
    }

private:
    QTypedArrayData<char16_t> *m_header = nullptr;
    int m_spare = 0;
};

#else

// True when text owns its buffer alone and holds room characters after its start; a buffer of
// its own that is too small grows to room first (capacity() also counts any free space before
// the characters, so the resize makes sure).
inline bool TextCanHold(QString &text, qsizetype room)
{
    if (!text.isDetached() || room > text.capacity())
        return false;
    if (room > text.size())
        text.resize(room);
    return true;
}

// Sets the length of a text whose buffer is its own and large enough (TextCanHold); resize
// writes the terminator and leaves the characters as they are.
inline QChar *SetTextLength(QString &text, qsizetype n)
{
    text.resize(n);
    return text.data();
}

// True when a and b show the same characters at the same place with the same length and
// nullness: assigning one to the other would change nothing a caller sees.
inline bool SameTextData(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size() && a.isNull() == b.isNull();
}

// The same interface over a plain buffer: each adopted text is a copy of its characters.
class SharedTextBlock {
public:
    SharedTextBlock() = default;
    SharedTextBlock(const SharedTextBlock &) = delete;
    SharedTextBlock &operator=(const SharedTextBlock &) = delete;

    char16_t *allocate(qsizetype capacity, int texts)
    {
        Q_UNUSED(texts);
        m_chars = std::make_unique<char16_t[]>(size_t(capacity));
        return m_chars.get();
    }

    void adopt(QString &text, char16_t *chars, qsizetype n)
    {
        text = QString(reinterpret_cast<const QChar *>(chars), n);
    }

    void release() { m_chars.reset(); }

private:
    std::unique_ptr<char16_t[]> m_chars;
};

#endif

} // namespace wdorn
