#pragma once

#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <optional>

namespace wdorn {

// Exact money arithmetic. A stored charge is snapped to six decimals (its millionths, as the
// rating stores it) and added as a 64-bit integer; a figure is rounded half away from zero once,
// at the end, to the places shown. Totals, averages and every printed or shown money figure go
// through here, so a total is never rounded from rounded rows.
namespace money {

constexpr int kMicroPlaces = 6;
constexpr qint64 kMicrosPerUnit = 1000000;

// The millionths of a value; nothing for NaN, infinity or a value beyond the integer's range.
std::optional<qint64> toMicros(double value);

// Millionths rounded half away from zero to `places` decimals (0..6), as a count of 10^-places.
qint64 roundMicros(qint64 micros, int places);

// Millionths rounded to `places` and given back as a double (for a cell that must hold a number).
double roundedValue(qint64 micros, int places);

// Plain decimal text of millionths rounded to `places`: "-1234.57", no grouping, no sign on zero.
QString decimalText(qint64 micros, int places);

// An exact sum of money values. Adding a value that has no millionths, or going beyond the
// integer's range, makes the sum invalid: it then shows no figure (it never wraps).
class Sum {
public:
    void add(double value);
    void addMicros(qint64 micros);
    void add(const Sum &other);
    Sum &operator+=(double value) { add(value); return *this; }
    Sum &operator+=(const Sum &other) { add(other); return *this; }
    // Takes a value added before out again (a row edited or gone).
    void remove(double value);
    // A sum added elsewhere (an SQL aggregate): its millionths (nothing beyond range) and count.
    static Sum fromTotal(std::optional<qint64> micros, qint64 count);

    bool valid() const { return !m_overflow; }
    qint64 micros() const { return m_micros; }
    qint64 count() const { return m_count; }
    // The exact sum as a double, for a caller that only compares or passes it on.
    double value() const { return double(m_micros) / double(kMicrosPerUnit); }
    // The average's millionths: the exact sum divided by the count, rounded half away from zero.
    std::optional<qint64> averageMicros() const;
    void clear() { *this = Sum(); }

private:
    qint64 m_micros = 0;
    qint64 m_count = 0;
    bool m_overflow = false;
};

// The exact sum of a few values, as a value: a figure made of others (a bill, a month's account).
double sumOf(std::initializer_list<double> values);

// The text shown in place of a sum beyond the integer's range.
QString overflowText();

} // namespace money
} // namespace wdorn
