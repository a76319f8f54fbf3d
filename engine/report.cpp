/*
 * Writes the diagnosis report as one PDF through platform::ReportPdf, section after section in a
 * fixed order: header lines, configuration and both passports, trouble codes, the parameter table,
 * the charts and the exchange counts. Each section whose content is absent or empty prints a
 * not-read line in its place, so the report always has every heading except that of the charts.
 * Charts are drawn by one off-screen TStripChart, refilled from each HistoryChart's points and
 * painted into the page. The result is false when the file cannot be opened, otherwise whatever
 * Finish returns.
 */
#include "engine/report.h"

#include "engine/stripchart.h"

#include "platform/reportpdf.h"

#include <QLocale>

#include <algorithm>

namespace engine {

namespace {

// The height of every chart, used both for the off-screen chart's size and for the room the page
// gives each drawing.
constexpr int ChartHeight = 110;
// Column shares of the page width; each list adds up to one (the statistics table: 0.4 + 5 ×
// 0.12).
const QList<double> CodeColumns{0.15, 0.85};
const QList<double> ParamColumns{0.6, 0.2, 0.2};
const QList<double> kParamStatsColumns{0.4, 0.12, 0.12, 0.12, 0.12, 0.12};

// A fixed day-first pattern with seconds, the same whatever the locale.
QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// One reading under its heading, in three cases: no reading at all gives the not-read line, a
// claimed count of zero gives the shared no-codes text, and otherwise one row per code.
void codes(platform::ReportPdf &pdf, const QString &heading, const ReportCodes &reading)
{
    pdf.Text(heading);
    if (!reading.codes) {
        pdf.Text(QStringLiteral("Коды после сброса не прочитаны"));
        return;
    }
    if (reading.codes->claimed == 0) {
        pdf.Text(QString::fromUtf8(NoCodesText));
        return;
    }
    for (const TroubleCodeRow &r : reading.codes->rows)
        pdf.Row({r.code, r.description}, CodeColumns);
}

} // namespace

bool WriteReportPdf(const QString &path, const ReportContent &c)
{
    platform::ReportPdf pdf(path, QStringLiteral("Отчёт о диагностике"));
    // Nothing is written when the file cannot be opened.
    if (!pdf.IsOpen())
        return false;
    pdf.Title(QStringLiteral("Отчёт о диагностике"));
    QList<ReportLine> header = platform::ReportHeader(c.made, c.port);
    header.append({QStringLiteral("Блок:"), c.unit.trimmed()});
    // The recording line appears only for a report made from a recording.
    if (!c.recording.isEmpty())
        header.append({QStringLiteral("Запись:"), c.recording});
    pdf.Lines(header);

    pdf.Heading(QStringLiteral("Конфигурация автомобиля"));
    pdf.Lines(c.configuration, QStringLiteral("Определение конфигурации не выполнялось"));
    pdf.Heading(QStringLiteral("Паспорт блока"));
    pdf.Lines(c.unitPassport, QStringLiteral("Паспорт блока не прочитан"));
    pdf.Heading(QStringLiteral("Паспорт автомобиля"));
    pdf.Lines(c.vehiclePassport, QStringLiteral("Паспорт автомобиля не прочитан"));

    pdf.Heading(QStringLiteral("Коды неисправностей"));
    // The first reading, or a single not-read line without one; the readings after each clearing
    // follow, each headed with its clearing's time.
    if (!c.firstCodes)
        pdf.Text(QStringLiteral("Коды неисправностей не прочитаны"));
    else
        codes(pdf, QStringLiteral("Первое чтение, ") + timeText(c.firstCodes->at), *c.firstCodes);
    for (const ReportCodes &r : c.afterClearing)
        codes(pdf, QStringLiteral("После сброса в ") + timeText(r.at), r);

    pdf.Heading(c.recording.isEmpty() ? QStringLiteral("Параметры на момент отчёта")
                                      : QStringLiteral("Параметры в конце отрезка записи"));
    // The statistics columns come with the first parameter that has them.
    const bool withStats =
        std::any_of(c.params.begin(), c.params.end(), [](const ReportParam &p) { return !p.mean.isEmpty(); });
    // The header row (last argument true) follows the same choice as every data row: once one
    // parameter has statistics the whole table takes six columns, and a parameter without them
    // shows empty cells there.
    if (c.params.isEmpty())
        pdf.Text(QStringLiteral("Параметры не прочитаны"));
    else if (withStats)
        pdf.Row({QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Мин."),
                 QStringLiteral("Макс."), QStringLiteral("Сред."), QStringLiteral("Единица")},
                kParamStatsColumns, true);
    else
        pdf.Row({QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Единица")}, ParamColumns,
                true);
    for (const ReportParam &r : c.params) {
        if (withStats)
            pdf.Row({r.caption, r.value, r.min, r.max, r.mean, r.unit}, kParamStatsColumns);
        else
            pdf.Row({r.caption, r.value, r.unit}, ParamColumns);
    }

    if (c.charts.empty()) {
        pdf.Heading(QStringLiteral("Графики"));
        pdf.Text(QStringLiteral("Графики не построены"));
    } else {
        // The heading's span comes from the first chart alone.
        const HistoryChart &first = c.charts.front();
        pdf.Heading(
            (c.recording.isEmpty() ? QStringLiteral("Графики за последние ") : QStringLiteral("Графики записи, "))
            + spanText(first.to - first.from));
    }
    // The window's own chart draws each curve, off screen: the printed one
    // is the same vector drawing with the same axis.
    TStripChart chart;
    // The same size goes to resize and to Paint, so the plot area laid out matches the one
    // painted.
    const QSize size(pdf.Width(), ChartHeight);
    chart.resize(size);
    for (const HistoryChart &ch : c.charts) {
        // One chart object serves every curve, so its list is emptied first.
        chart.ClearList();
        // The time axis is kept at least one second wide: from = to = 30 gives 30 to 31 rather
        // than a zero width that would put every point on the left edge.
        chart.SetTimeAxis(ch.from, std::max(ch.to, ch.from + 1));
        chart.SetValueAxis(ch.scale.Low, ch.scale.High, ch.scale.Step, int(ch.scale.Decimals));
        // A joined point draws a line from the one before; any other starts a new segment. With
        // joined flags no, yes, no, no the first two make a line, and the third and the last get
        // marks.
        for (size_t i = 0; i < ch.points.size(); ++i) {
            const ChartPoint &p = ch.points[i];
            if (p.joined) {
                chart.LineTo(p.t, p.value);
                continue;
            }
            chart.MoveTo(p.t, p.value);
            // A value between two gaps has no line to show it.
            if (i + 1 == ch.points.size() || !ch.points[i + 1].joined)
                chart.PointMark(p.t, p.value);
        }
        // The chart is painted at the drawing's origin with the list as it stands now, before the
        // next curve clears it.
        pdf.Drawing(ch.title, ChartHeight, [&chart, size](QPainter &p) { chart.Paint(p, size); });
    }

    pdf.Heading(QStringLiteral("Статистика обмена"));
    if (!c.stats) {
        pdf.Text(QStringLiteral("Обмена с блоком не было"));
    } else {
        // Counts are plain numbers; the mean exchange time (one decimal) and the pass rate (two)
        // use the default locale's separators.
        const QLocale l;
        const ExchangeStats &s = *c.stats;
        pdf.Lines({{QStringLiteral("Запросов:"), QString::number(s.requests)},
                   {QStringLiteral("Ответов:"), QString::number(s.answers)},
                   {QStringLiteral("Без ответа:"), QString::number(s.unanswered())},
                   {QStringLiteral("Среднее время обмена, мс:"), l.toString(s.meanExchangeMs(), 'f', 1)},
                   {QStringLiteral("Проходов в секунду:"), l.toString(s.passesPerSecond(), 'f', 2)}});
    }
    return pdf.Finish();
}

} // namespace engine
