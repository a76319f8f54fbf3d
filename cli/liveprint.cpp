/*
 * Prints each live pass and the closing statistics, either as one JSON object per call or as plain
 * text lines. printLive pairs each layout row of the family with the value at the same index, and
 * in JSON it also lists the converter rows. printSummary walks the same layout rows and asks
 * LiveStats for each row's minimum, maximum and mean. Both cap the row count at the layout's size,
 * so a pass with more values than layout rows prints only the rows the layout describes.
 */
#include "cli/liveprint.h"

#include "cli/output.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTime>

namespace cli {

namespace {

// A live value as its number (a flag 1 or 0), null where it has none (the
// text goes beside it).
QJsonValue numberOf(const engine::LiveValue &value)
{
    // QJsonValue() is JSON null, so a value that has only text keeps its text beside a null
    // number.
    return value.number ? QJsonValue(*value.number) : QJsonValue();
}

} // namespace

void printLive(const engine::FamilyInfo &family, const LivePass &p, bool json)
{
    const auto rows = family.layout->rows;
    // The pass may hold fewer or more rows than the layout, and taking the smaller keeps every
    // index inside the layout: 40 layout rows and a 25-row pass give 25.
    const int n = std::min<int>(p.rows, int(rows.size()));
    const engine::LiveValues &values = *p.values;
    if (json) {
        QJsonArray list;
        for (int r = 0; r < n; ++r) {
            const engine::LayoutRow &row = rows[size_t(r)];
            const engine::LiveValue &value = values[size_t(r)];
            list.append(JsonValue(row.id, row.captionText(), numberOf(value), value.text));
        }
        QJsonArray converter;
        // Converter rows print only when the pass points at converter values, and the loop stops
        // at the lesser of converterRows and the family's converter row count.
        for (int r = 0; p.converter && r < p.converterRows && r < int(family.converterRows.size()); ++r) {
            const engine::ConverterRow &row = family.converterRows[size_t(r)];
            const engine::LiveValue &value = (*p.converter)[size_t(r)];
            converter.append(JsonValue(row.id, row.captionText(), numberOf(value), value.text));
        }
        // A recording that does not say when it was made has no clock time.
        OutJson("live", QJsonObject{{"pass", p.pass},
                                    {"time", p.time ? p.time->toString(Qt::ISODateWithMs) : QString()},
                                    {"t", p.t},
                                    {"values", list},
                                    {"converter", converter}});
        return;
    }
    // Without a wall-clock time, the text line shows t as a clock counted from midnight: t = 75.25
    // gives 75250 ms, which prints as 00:01:15.250.
    const QTime clock = p.time ? p.time->time() : QTime(0, 0).addMSecs(int(std::lround(p.t * 1000)));
    QStringList parts{clock.toString(QStringLiteral("hh:mm:ss.zzz"))};
    for (int r = 0; r < n; ++r)
        parts << rows[size_t(r)].shortNameText() + QLatin1Char('=') + values[size_t(r)].text;
    Out(parts.join(QStringLiteral("  ")));
}

void printSummary(const engine::FamilyInfo &family, const engine::LiveStats &stats, int rows, bool json)
{
    const auto layoutRows = family.layout->rows;
    const int n = std::min<int>(rows, int(layoutRows.size()));
    QJsonArray list;
    if (!json)
        Out(QStringLiteral("Статистика: минимум, максимум, среднее"));
    for (int r = 0; r < n; ++r) {
        // Rows that never had a number have no statistics and are skipped in both forms.
        const std::optional<engine::ValueStats> s = stats.of(r);
        if (!s)
            continue;
        const engine::LayoutRow &row = layoutRows[size_t(r)];
        if (json) {
            // JsonValue builds the shared id, caption and unit keys, and the value and text keys
            // it also adds are removed because a summary line has only statistics.
            QJsonObject o = JsonValue(row.id, row.captionText(), QJsonValue(), QString());
            o.remove(QStringLiteral("value"));
            o.remove(QStringLiteral("text"));
            o[QStringLiteral("min")] = s->min;
            o[QStringLiteral("max")] = s->max;
            o[QStringLiteral("mean")] = s->mean();
            o[QStringLiteral("count")] = qint64(s->count);
            list.append(o);
            continue;
        }
        // Minimum and maximum use the decimals that decimals() gives with false, while the mean
        // takes its precision from the call with true.
        const int d = engine::LiveStats::decimals(row.source, false);
        Out(Field(row.shortNameText(),
                  engine::LiveStats::text(s->min, d) + QStringLiteral("  ") + engine::LiveStats::text(s->max, d)
                      + QStringLiteral("  ")
                      + engine::LiveStats::text(s->mean(), engine::LiveStats::decimals(row.source, true))));
    }
    // In JSON the whole summary is one line written after the loop, even when no row had
    // statistics and the values array is empty.
    if (json)
        OutJson("summary", QJsonObject{{"values", list}});
}

} // namespace cli
