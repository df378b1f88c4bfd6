/*
 * Keeps bytes in one heap block whose used size is tracked apart from its capacity. Append,
 * AppendFill and Assign first ask ensureBlock for room and change the size only when that
 * succeeds. Growing may move the block, so pointers obtained earlier from Data, At or AppendFill
 * must not be used after it.
 */
#include "app/vlbuffermgr.h"

#include "platform/vlexception.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace wdorn {

TvlBuffer::TvlBuffer(const void *bytes, quint32 count)
{
    Append(bytes, count);
}

TvlBuffer::TvlBuffer(const TvlBuffer &other)
{
    Assign(other);
}

TvlBuffer &TvlBuffer::operator=(const TvlBuffer &other)
{
    Assign(other);
    return *this;
}

TvlBuffer::~TvlBuffer()
{
    Clear();
}

bool TvlBuffer::ensureBlock(quint64 bytes)
{
    if (bytes <= m_capacity)
        return true;
    // Callers add in 64 bits, so 0xFFFFFFF0 + 0x20 arrives as 0x100000010 and is refused here
    // instead of wrapping to 0x10.
    if (bytes > std::numeric_limits<quint32>::max())
        return false;
    void *grown = std::realloc(m_data, size_t(bytes));
    // A failed realloc leaves the old block valid, so m_data is replaced only after this check.
    if (!grown)
        return false;
    m_data = static_cast<char *>(grown);
    m_capacity = quint32(bytes);
    return true;
}

void TvlBuffer::DropFront(quint32 count)
{
    if (count == 0)
        return;
    if (count >= m_size) {
        m_size = 0;
        return;
    }
    // Source and target overlap, hence memmove: with size 5 and count 2, three bytes move to the
    // front.
    std::memmove(m_data, m_data + count, m_size - count);
    m_size -= count;
}

void TvlBuffer::DropBack(quint32 count)
{
    if (count == 0)
        return;
    m_size = count >= m_size ? 0 : m_size - count;
}

void TvlBuffer::Append(const void *bytes, quint32 count)
{
    if (count == 0 || !bytes || !ensureBlock(quint64(m_size) + count))
        return;
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

char *TvlBuffer::AppendFill(char value, quint32 count)
{
    if (!ensureBlock(quint64(m_size) + count))
        return nullptr;
    // With count 0 this is the end of the data, or null when no block exists yet.
    char *first = m_data ? m_data + m_size : nullptr;
    if (count) {
        std::memset(first, value, count);
        m_size += count;
    }
    return first;
}

void TvlBuffer::Assign(const TvlBuffer &other)
{
    if (&other == this || !ensureBlock(other.m_size))
        return;
    if (other.m_size)
        std::memcpy(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
}

void TvlBuffer::Clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void TvlBuffer::Reset()
{
    m_size = 0;
}

char *TvlBuffer::At(quint32 index) const
{
    if (!m_data)
        throw EvlLowLevelError(QStringLiteral("No buffer exists."));
    // After Reset the block still exists but the size is 0, so even index 0 ends here.
    if (index >= m_size)
        throw EvlLowLevelError(QStringLiteral("Index out of bound."));
    return m_data + index;
}

} // namespace wdorn
