#pragma once
// A growable byte buffer on the C heap. It grows to exactly the size it needs (size + n); nothing but
// Clear ever frees or shrinks the block: Reset and the drops change only the size. A failed growth is
// silent: the buffer keeps its bytes and size and stays usable.
#include <QtGlobal>

namespace wdorn {

class TvlBuffer {
public:
    TvlBuffer() = default;
    TvlBuffer(const void *bytes, quint32 count);
    TvlBuffer(const TvlBuffer &other);
    TvlBuffer &operator=(const TvlBuffer &other);
    virtual ~TvlBuffer();

    // Removes the first count bytes (the rest moves to the front); at or above the size empties it.
    virtual void DropFront(quint32 count);
    // Removes the last count bytes; at or above the size empties it.
    virtual void DropBack(quint32 count);

    void Append(const void *bytes, quint32 count);
    // Appends count bytes of one value; a pointer to the first of them, or null when the block could
    // not grow.
    char *AppendFill(char value, quint32 count);
    // Makes this buffer a copy of other (nothing when other is this buffer).
    void Assign(const TvlBuffer &other);
    void Clear();  // frees the block
    void Reset();  // size 0, block kept for reuse

    quint32 Size() const { return m_size; }
    char *Data() const { return m_data; }
    quint32 BlockSize() const { return m_capacity; }
    // Pointer to the byte at index; raises EvlLowLevelError "No buffer exists." without a block and
    // "Index out of bound." when the index is not below the size.
    char *At(quint32 index) const;

protected:
    // Makes the block at least bytes long (exactly that long when it grows); false when it cannot.
    bool ensureBlock(quint64 bytes);
    void setSize(quint32 size) { m_size = size; }

private:
    char *m_data = nullptr;
    quint32 m_size = 0;
    quint32 m_capacity = 0;
};

} // namespace wdorn
