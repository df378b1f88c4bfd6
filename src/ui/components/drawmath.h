#pragma once
// Integer helpers with the semantics the drawing formulas were written for.
#include <QtGlobal>
#include <functional>

namespace wdorn {

// a * b / c with a 64-bit product, rounded to nearest with halves away from zero; -1 when c is 0.
int mulDiv(int a, int b, int c);

// 15-bit pseudo-random numbers (0 ... 32767) for the textures. The process-wide default sequence is
// the classic linear congruential one (seed 1: 41, 18467, 6334, ...); the C library's rand() is
// not used because its range here is 0 ... 2^31 - 1.
class Rand15 {
public:
    static constexpr int Max = 32767;
    explicit Rand15(quint32 seed = 1) : m_state(seed) {}
    void seed(quint32 s) { m_state = s; }
    int next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }
    // The shared, never re-seeded sequence of the process (main thread).
    static Rand15 &shared();

private:
    quint32 m_state;
};

using RandomSource = std::function<int()>;

} // namespace wdorn
