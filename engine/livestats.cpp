/*
 * Builds each row's ValueStats, either from whole passes or from single numbers, and formats the
 * figures. The per-row vector grows on demand, so rows() is one past the highest row fed so far.
 */
#include "engine/livestats.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace engine {

void ValueStats::merge(const ValueStats &other)
{
    // An empty other has min +inf and max -inf, so merging it changes nothing.
    count += other.count;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    sum += other.sum;
}

void LiveStats::add(int row, double value)
{
    // NaN and infinities are ignored so min, max and sum stay finite.
    if (row < 0 || row >= ValueRows || !std::isfinite(value))
        return;
    if (int(m_rows.size()) <= row)
        m_rows.resize(size_t(row) + 1);
    m_rows[size_t(row)].add(value);
}

void LiveStats::add(const LiveValues &values, int rows)
{
    const int n = std::clamp(rows, 0, ValueRows);
    if (int(m_rows.size()) < n)
        m_rows.resize(size_t(n));
    for (int r = 0; r < n; ++r)
        if (const std::optional<double> &v = values[size_t(r)].number; v && std::isfinite(*v))
            m_rows[size_t(r)].add(*v);
}

std::optional<ValueStats> LiveStats::of(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].empty())
        return std::nullopt;
    return m_rows[size_t(row)];
}

QString LiveStats::text(double v, int decimals)
{
    // Rounding comes before formatting so the zero test sees the printed value. -0.04 at one
    // decimal rounds to -0.0, equals 0, and is written "0,0" in a Russian locale.
    const double rounded = std::round(v * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    // No "-0" for a mean that rounds to zero from below.
    return QLocale().toString(rounded == 0 ? 0.0 : rounded, 'f', std::clamp(decimals, 0, 6));
}

int LiveStats::decimals(const ValueSource &source, bool mean)
{
    if (source.raw == RawKind::Bit)
        return mean ? 2 : 0;
    // Fixed-point rows keep their own decimals for the mean as well. Whole numbers get one decimal
    // for the mean and none for min and max.
    return source.digits > 0 ? source.decimals : (mean ? 1 : 0);
}

} // namespace engine
