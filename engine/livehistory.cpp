/*
 * Keeps recent passes as vectors of numbers and turns chosen rows into report curves. add stores
 * passes in time order and trims the oldest. charts walks the whole deque once per requested row,
 * reading each pass's number at that row's index.
 */
#include "engine/livehistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

void LiveHistory::add(double t, const LiveValues &values, int rows)
{
    Pass pass{t, {}};
    // A negative count stores an empty pass; counts above ValueRows are cut.
    const int n = std::clamp(rows, 0, ValueRows);
    pass.values.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        pass.values.push_back(values[size_t(r)].number.value_or(std::numeric_limits<double>::quiet_NaN()));
    m_passes.push_back(std::move(pass));
    // Trimming from the front works because t never goes back. At t = 400, passes before t = 100
    // go, and one at exactly 100 stays.
    while (!m_passes.empty() && (m_passes.front().t < t - kKeptSeconds || m_passes.size() > kMaxPasses))
        m_passes.pop_front();
}

std::vector<HistoryChart> LiveHistory::charts(std::span<const int> rows, const Describe &describe) const
{
    std::vector<HistoryChart> out;
    if (empty())
        return out;
    for (int row : rows) {
        const std::optional<ChartRow> r = row >= 0 && row < ValueRows ? describe(row) : std::nullopt;
        if (!r)
            continue;
        // from and to span the whole history, not just this row's points, so every chart shares
        // one time axis.
        HistoryChart chart{r->title.trimmed(), r->scale, m_passes.front().t, m_passes.back().t, {}};
        bool joined = false;
        for (const Pass &p : m_passes) {
            // A pass that holds fewer values than the row index also breaks the curve. Values 1,
            // NaN, 3 give two points, both with joined false.
            const double v = size_t(row) < p.values.size() ? p.values[size_t(row)] : std::nan("");
            if (std::isnan(v)) {
                joined = false;
                continue;
            }
            chart.points.push_back({p.t, v, joined});
            joined = true;
        }
        if (!chart.points.empty())
            out.push_back(std::move(chart));
    }
    return out;
}

std::vector<HistoryChart> LiveHistory::charts(const Layout &layout, std::span<const int> rows) const
{
    return charts(rows, [&layout](int row) -> std::optional<ChartRow> {
        // Negative rows never get here, because the other charts filters them out first.
        if (row >= layout.rowCount() || !layout.rows[size_t(row)].plot)
            return std::nullopt;
        const LayoutRow &r = layout.rows[size_t(row)];
        return ChartRow{r.captionText(), r.scale};
    });
}

QString spanText(double seconds)
{
    // The span is rounded to whole seconds, and a negative span counts as 0: 80 gives "1 мин 20
    // с", 300 gives "5 мин", 59.6 gives "1 мин".
    const long s = std::lround(std::max(0.0, seconds));
    if (s < 60)
        return QString::number(s) + QStringLiteral(" с");
    const QString minutes = QString::number(s / 60) + QStringLiteral(" мин");
    return s % 60 ? minutes + QStringLiteral(" ") + QString::number(s % 60) + QStringLiteral(" с") : minutes;
}

} // namespace engine
