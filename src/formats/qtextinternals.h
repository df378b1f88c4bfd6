#pragma once
// The only place that touches QString's private layout: its data pointer (header, characters,
// length) written by hand, and texts compared by the bytes of their data pointers. Every use
// elsewhere goes through these functions, so a Qt update that changes the layout is met here.
#include <QString>
#include <QtGlobal>
#include <cstring>

// Checked against Qt 6.4: QArrayDataPointer<char16_t> is {d, ptr, size} with a public size, and a
// QTypedArrayData header that counts its references in ref_. Check again before widening this.
#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#error "qtextinternals.h was checked against Qt 6.4 only: check QString's data pointer again"
#endif

namespace wdorn {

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

} // namespace wdorn
