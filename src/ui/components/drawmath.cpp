/*
 * Rounded integer scaling and the process-wide random generator for the drawing code.
 */
#include "ui/components/drawmath.h"

namespace wdorn {

int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 p = qint64(a) * qint64(b);
    const bool negative = (p < 0) != (c < 0);
    const quint64 ap = quint64(p < 0 ? -p : p);
    const quint64 ac = quint64(c < 0 ? -qint64(c) : qint64(c));
    // Adding half the divisor rounds the magnitude: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives
    // -4.
    const quint64 q = (ap + ac / 2) / ac;
    const qint64 r = negative ? -qint64(q) : qint64(q);
    // A quotient outside int also yields -1.
    if (r > INT_MAX || r < INT_MIN)
        return -1;
    return int(r);
}

Rand15 &Rand15::shared()
{
    static Rand15 generator;
    return generator;
}

} // namespace wdorn
