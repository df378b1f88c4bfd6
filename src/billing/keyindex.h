#pragma once
// A small open-addressed index from non-zero 64-bit keys to row numbers, for the lookups that
// rating makes on every record: one multiply finds the slot, the table is at most half full and
// probed linearly. Keys may collide (hashes of texts): the caller's test tells the rows apart.
#include <QStringView>
#include <QtGlobal>
#include <cstring>
#include <vector>

namespace wdorn {

class TKeyIndex {
public:
    TKeyIndex() { reset(0); }

    // Empties the index, sized for n keys.
    void reset(qsizetype n)
    {
        int bits = 1;
        while ((qsizetype(1) << bits) < 2 * n)
            ++bits;
        m_shift = 64 - bits;
        m_slots.assign(size_t(1) << bits, Slot{});
        m_count = 0;
    }

    // The row of the first entry of key that same(row) accepts; -1 when none.
    template <class Same>
    int find(quint64 key, Same &&same) const
    {
        for (size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot &s = m_slots[i];
            if (s.key == key && same(s.row))
                return s.row;
            if (s.key == 0)
                return -1;
        }
    }
    int find(quint64 key) const
    {
        return find(key, [](int) { return true; });
    }

    // Sets row for the entry of key that same(row) accepts, or adds one; keep: an existing
    // entry keeps its row.
    template <class Same>
    void set(quint64 key, int row, bool keep, Same &&same)
    {
        Q_ASSERT(key != 0);
        for (size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot &s = m_slots[i];
            if (s.key == key && same(s.row)) {
                if (!keep)
                    s.row = row;
                return;
            }
            if (s.key == 0) {
                s = Slot{key, row};
                if (2 * ++m_count > qsizetype(m_slots.size()))
                    grow();
                return;
            }
        }
    }
    void set(quint64 key, int row, bool keep)
    {
        set(key, row, keep, [](int) { return true; });
    }

    // A non-zero hash of a text's code units.
    static quint64 textKey(QStringView text)
    {
        const char *p = reinterpret_cast<const char *>(text.data());
        size_t n = size_t(text.size()) * 2;
        quint64 h = mix(n + 1);
        for (; n >= 8; n -= 8, p += 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h = mix(h ^ w);
        }
        if (n > 0) {
            quint64 w = 0;
            if (n >= 4) {
                quint32 a;
                std::memcpy(&a, p, 4);
                w = a;
                p += 4;
                n -= 4;
            }
            if (n >= 2) {
                quint16 b;
                std::memcpy(&b, p, 2);
                w |= quint64(b) << 32;
            }
            h = mix(h ^ w);
        }
        return h ? h : 1;
    }

private:
    struct Slot {
        quint64 key = 0;  // 0: empty
        int row = -1;
    };
    static quint64 mix(quint64 x)
    {
        x *= 0x9E3779B97F4A7C15ULL;
        return x ^ (x >> 29);
    }
    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift); }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        reset(qsizetype(old.size()));
        for (const Slot &s : old) {
            if (s.key == 0)
                continue;
            size_t i = slotOf(s.key);
            while (m_slots[i].key != 0)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = s;
            ++m_count;
        }
    }

    std::vector<Slot> m_slots;
    int m_shift = 63;
    qsizetype m_count = 0;
};

} // namespace wdorn
