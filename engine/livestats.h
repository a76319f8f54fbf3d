// The swing of live values: each parameter's minimum, maximum and mean over
// the passes seen since a start (the session's, a recording's, or the last
// "Сбросить статистику"). One small type for the table page, the report and
// morvane-cli, so they all count the same passes the same way.
#pragma once

#include "engine/decode_live.h"
#include "engine/layouts.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace engine {

// Minimum, maximum and mean of a stream of numbers, in constant space.
struct ValueStats {
    int64_t count = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;

    void add(double v)
    {
        ++count;
        min = v < min ? v : min;
        max = v > max ? v : max;
        sum += v;
    }
    bool empty() const { return count == 0; }
    double mean() const { return count ? sum / double(count) : 0; }
    void merge(const ValueStats &other);
};

// The statistics of every row of a layout. A pass without a number for a
// row (a flag counts as 0 or 1, a code or a missing byte not at all) leaves
// that row's figures as they were.
class LiveStats {
public:
    void add(const LiveValues &values, int rows);
    // One row's number of one pass (the recordings feed rows one by one).
    void add(int row, double value);
    void reset() { m_rows.clear(); }
    // None for a row no pass had a number for.
    std::optional<ValueStats> of(int row) const;
    int rows() const { return int(m_rows.size()); }

    // "12,3": a figure written as the row's value texts write theirs (the
    // decimals of the row's source, the locale's separator).
    static QString text(double v, int decimals);
    // The decimals a row's figures are written with: those of its value
    // texts, one more for a whole number's mean, and two for the share of
    // passes a flag was on.
    static int decimals(const ValueSource &source, bool mean);

private:
    std::vector<ValueStats> m_rows;
};

} // namespace engine
