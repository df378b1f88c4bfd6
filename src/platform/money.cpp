/*
 * Converts money doubles to whole millionths, adds them as 64-bit integers and rounds once when a
 * figure is shown. Values enter a Sum through toMicros(); roundMicros() and averageMicros() share
 * divideRounded() for their rounding. A sum's overflow flag is sticky: adding and removing can
 * only set it, so a sum that once left the range stays invalid until it is cleared or replaced.
 */
#include "platform/money.h"

#include <cmath>
#include <cstdlib>

namespace wdorn::money {

namespace {

constexpr qint64 kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Divides rounding half away from zero (divisor > 0).
qint64 divideRounded(qint64 n, qint64 divisor)
{
    const qint64 q = n / divisor;
    const qint64 r = n % divisor;
    // |r| >= divisor / 2 without overflow: compare r against divisor - r.
    const qint64 ar = r < 0 ? -r : r;
    // With n = -25 and divisor 10, q is -2 and r is -5; 5 >= 10 - 5 holds, so the result moves
    // away from zero to -3.
    if (ar >= divisor - ar)
        return n < 0 ? q - 1 : q + 1;
    return q;
}

} // namespace

std::optional<qint64> toMicros(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double scaled = std::round(value * double(kMicrosPerUnit));
    // 2^63 as a double; anything at or beyond it does not fit.
    if (!(std::fabs(scaled) < 9223372036854775808.0))
        return std::nullopt;
    return qint64(scaled);
}

qint64 roundMicros(qint64 micros, int places)
{
    if (places >= kMicroPlaces)
        return micros;
    if (places < 0)
        places = 0;
    return divideRounded(micros, kPow10[kMicroPlaces - places]);
}

double roundedValue(qint64 micros, int places)
{
    places = qBound(0, places, kMicroPlaces);
    return double(roundMicros(micros, places)) / double(kPow10[places]);
}

QString decimalText(qint64 micros, int places)
{
    places = qBound(0, places, kMicroPlaces);
    const qint64 units = roundMicros(micros, places);
    // The magnitude as unsigned, so the least integer has one too.
    const quint64 mag = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    QString digits = QString::number(mag);
    // Pads until a digit stands before the point: 5 units at two places become "005", then "0.05".
    while (digits.size() <= places)
        digits.prepend(QLatin1Char('0'));
    QString text = places > 0 ? digits.left(digits.size() - places) + QLatin1Char('.') + digits.right(places) : digits;
    if (units < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

void Sum::add(double value)
{
    const std::optional<qint64> m = toMicros(value);
    // A value without millionths still counts, so remove() can later take it out of the count.
    if (!m) {
        m_overflow = true;
        ++m_count;
        return;
    }
    addMicros(*m);
}

void Sum::addMicros(qint64 micros)
{
    ++m_count;
    if (__builtin_add_overflow(m_micros, micros, &m_micros))
        m_overflow = true;
}

void Sum::add(const Sum &other)
{
    m_count += other.m_count;
    if (other.m_overflow || __builtin_add_overflow(m_micros, other.m_micros, &m_micros))
        m_overflow = true;
}

void Sum::remove(double value)
{
    --m_count;
    const std::optional<qint64> m = toMicros(value);
    if (!m || __builtin_sub_overflow(m_micros, *m, &m_micros))
        m_overflow = true;
}

Sum Sum::fromTotal(std::optional<qint64> micros, qint64 count)
{
    Sum s;
    s.m_micros = micros.value_or(0);
    s.m_overflow = !micros;
    s.m_count = count;
    return s;
}

std::optional<qint64> Sum::averageMicros() const
{
    // An empty sum has no average, and the check also keeps the divisor from being zero.
    if (m_overflow || m_count == 0)
        return std::nullopt;
    return divideRounded(m_micros, m_count);
}

double sumOf(std::initializer_list<double> values)
{
    Sum sum;
    for (double v : values)
        sum += v;
    return sum.value();
}

QString overflowText()
{
    return QStringLiteral("超出范围");
}

} // namespace wdorn::money
