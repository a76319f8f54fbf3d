/*
 * Turns table captions into report rows: SplitUnit parts a trailing bracketed unit from the name,
 * and reportParam adds minimum, maximum and mean texts in the row's own decimals.
 */
#include "engine/reportcontent.h"

#include <QRegularExpression>

namespace engine {

ReportParam SplitUnit(const QString &caption, const QString &value)
{
    // A lazy name, then a last bracketed group with no brackets inside, at the end: " Обороты
    // (об/мин)" gives "Обороты" and "об/мин"; without a match the unit stays empty.
    static const QRegularExpression unit(QStringLiteral("^\\s*(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = unit.match(caption);
    if (m.hasMatch())
        return {m.captured(1), value, m.captured(2), {}, {}, {}};
    return {caption.trimmed(), value, QString(), {}, {}, {}};
}

ReportParam reportParam(const QString &caption, const QString &value, const std::optional<ValueStats> &stats,
                        const ValueSource &source)
{
    ReportParam p = SplitUnit(caption, value);
    if (stats) {
        p.min = LiveStats::text(stats->min, LiveStats::decimals(source, false));
        p.max = LiveStats::text(stats->max, LiveStats::decimals(source, false));
        // The mean asks for its own decimals, unlike the minimum and maximum.
        p.mean = LiveStats::text(stats->mean(), LiveStats::decimals(source, true));
    }
    return p;
}

} // namespace engine
