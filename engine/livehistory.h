// The live values of a session's last minutes, kept for the report: every
// row of every pass, so the report can chart the session whatever page
// the user looked at, and without the strip charts' short window.
#pragma once

#include "engine/decode_live.h"
#include "engine/layouts.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// One sample of a curve: seconds since the session began and the value;
// joined tells whether the line comes from the sample before it (a pass
// without a value for the row breaks the curve).
struct ChartPoint {
    double t;
    double value;
    bool joined;
};

// A chart of the report: the parameter's caption, its axis as the graph
// page draws it, the time span and the curve.
struct HistoryChart {
    QString title;
    ParamScale scale;
    double from = 0;
    double to = 0;
    std::vector<ChartPoint> points;
};

class LiveHistory {
public:
    // How far back the history reaches: the report's "last minutes". A
    // pass a quarter of a second keeps about 1,200 passes.
    static constexpr double kKeptSeconds = 300;
    // And never more passes than 5 minutes at ten passes a second (the
    // fastest page), so memory stays bounded whatever the pace: 1.6 MB for
    // the largest layout.
    static constexpr size_t kMaxPasses = 3000;

    // A pass's values at t seconds since the session began (t never goes
    // back); passes older than kKeptSeconds before t, or past kMaxPasses,
    // are let go.
    void add(double t, const LiveValues &values, int rows);
    void clear() { m_passes.clear(); }
    bool empty() const { return m_passes.empty(); }
    // Seconds the kept passes span.
    double span() const { return empty() ? 0 : m_passes.back().t - m_passes.front().t; }

    // The curves of the rows of a set (row numbers, in order): describe
    // gives a row's title and axis, nothing for a row that cannot be
    // plotted. Rows the history never had a value for are left out.
    struct ChartRow {
        QString title;
        ParamScale scale;
    };
    using Describe = std::function<std::optional<ChartRow>(int row)>;
    std::vector<HistoryChart> charts(std::span<const int> rows, const Describe &describe) const;
    // The same with the layout's captions and axes.
    std::vector<HistoryChart> charts(const Layout &layout, std::span<const int> rows) const;

private:
    struct Pass {
        double t;
        std::vector<double> values; // NaN: no value this pass
    };
    std::deque<Pass> m_passes;
};

// "5 мин", "1 мин 20 с", "40 с": how long a span of seconds is, for the
// report's heading.
QString spanText(double seconds);

} // namespace engine
