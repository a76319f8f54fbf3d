// The value axes of the charts: where an axis carries its grid lines and
// labels, and how a label is written. The values plotted come with the
// session's values as numbers (engine/decode_live.h), never read back from
// their texts.
#pragma once

#include <QString>

#include <vector>

namespace engine {

// The values at which an axis from low to high with grid interval step
// carries a grid line and a label: the multiples of step inside the range
// (so a flag axis from -0.1 to 1.1 is labelled 0 and 1). Empty for a
// range or step that cannot be drawn; never more than MaxTicks values.
inline constexpr int MaxTicks = 100;
std::vector<double> AxisTicks(double low, double high, double step);

// An axis label with the given decimals and the locale's separator, never
// "-0".
QString AxisLabel(double value, int decimals);

} // namespace engine
