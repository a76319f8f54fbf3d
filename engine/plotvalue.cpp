#include "engine/plotvalue.h"

#include <QLocale>

#include <cmath>

namespace engine {

std::optional<double> PlotValue(const QString &text)
{
    static const QString zero[] = {QStringLiteral("---"), QStringLiteral("нет"), QStringLiteral("выкл.")};
    static const QString one[] = {QStringLiteral("да"), QStringLiteral("есть"), QStringLiteral("вкл.")};
    for (const QString &w : zero)
        if (text == w)
            return 0.0;
    for (const QString &w : one)
        if (text == w)
            return 1.0;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The decoders never group digits: "1,234" is a decimal comma, not a
    // thousand.
    auto reader = [](QLocale l) {
        l.setNumberOptions(l.numberOptions() | QLocale::RejectGroupSeparator);
        return l;
    };
    bool ok = false;
    double v = reader(QLocale()).toDouble(t, &ok);
    // A text written under another locale (a log read back, a test) still
    // means its number.
    if (!ok)
        v = reader(QLocale::c()).toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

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
