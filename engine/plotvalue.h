// What the charts plot of a value text: the number the session's text
// stands for. The six words the decoders write for states count as 0 or 1;
// any other text is read in the notation the decoders write numbers in
// (FormatFixed: the user's locale). A text that is none of these — a row
// whose bytes did not arrive (empty), a hex code, damage — gives nothing,
// and the chart skips that point rather than drawing a made-up value.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace engine {

std::optional<double> PlotValue(const QString &text);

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
