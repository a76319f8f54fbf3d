#include "engine/chartaxis.h"

#include <QLocale>

#include <cmath>

namespace engine {

std::vector<double> AxisTicks(double low, double high, double step)
{
    std::vector<double> out;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(step) || step <= 0 || high < low)
        return out;
    // A tolerance of a millionth of a step keeps an end that is a multiple
    // (0 of 0..100) inside despite rounding.
    const double eps = step * 1e-6;
    const double first = std::ceil((low - eps) / step);
    const double last = std::floor((high + eps) / step);
    if (last - first + 1 > MaxTicks)
        return out;
    for (double k = first; k <= last; k += 1)
        out.push_back(std::fabs(k) < 0.5 ? 0.0 : k * step);
    return out;
}

QString AxisLabel(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    const double unit = std::pow(10.0, -decimals) / 2;
    if (std::fabs(value) < unit)
        value = 0;
    QLocale l;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    return l.toString(value, 'f', decimals);
}

} // namespace engine
