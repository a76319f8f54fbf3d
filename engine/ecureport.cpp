// The engine window's report: what the window holds, gathered into the
// report's values, and the code readings it keeps for it through a
// session (the first one, and the first after each clearing).
#include "engine/ecuform.h"

#include "engine/catalogue.h"
#include "engine/report.h"
#include "engine/tablepage.h"
#include "engine/tablestats.h"
#include "platform/reportpdf.h"
#include "platform/stringgrid.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>

namespace {

// The rows of a passport grid that hold a value read from the unit.
QList<engine::ReportLine> readRows(const TStringGrid *grid)
{
    QList<engine::ReportLine> out;
    for (int r = 0; r < grid->RowCount(); ++r) {
        const QString value = grid->Cell(1, r).trimmed();
        if (!value.isEmpty() && value != QLatin1String(engine::NoValueText))
            out.append({grid->Cell(0, r).trimmed(), value});
    }
    return out;
}

} // namespace

void TECU::NoteCodesRead(const engine::TroubleCodes &codes)
{
    // A clearing pressed before the first reading (the command waits for
    // the errors page) still has its reading after the clearing.
    if (!m_afterClearing.isEmpty() && !m_afterClearing.last().codes)
        m_afterClearing.last().codes = codes;
    else if (!m_firstCodes)
        m_firstCodes = engine::ReportCodes{QDateTime::currentDateTime(), codes};
}

void TECU::NoteCodesCleared()
{
    m_afterClearing.append({QDateTime::currentDateTime(), std::nullopt});
}

void TECU::ForgetReportReadings()
{
    m_firstCodes.reset();
    m_afterClearing.clear();
    m_stats.reset();
    m_liveSeen = false;
    m_history.clear();
    m_historyClock.start();
    m_linkInUse.clear();
}

engine::ReportContent TECU::GatherReport() const
{
    engine::ReportContent c;
    c.made = QDateTime::currentDateTime();
    c.port = m_linkInUse;
    c.unit = windowTitle();
    if (Configuration)
        c.configuration = Configuration();
    c.unitPassport = readRows(StringGrid4);
    c.vehiclePassport = readRows(StringGrid5);
    c.firstCodes = m_firstCodes;
    c.afterClearing = m_afterClearing;
    if (m_liveSeen) {
        const engine::RowSet &set = m_table->chosenSet();
        const int count = std::clamp<int>(set[0], 0, kRows - 1);
        for (int k = 1; k <= count; ++k) {
            const int r = set[size_t(k)];
            if (r < 0 || r >= kRows || ParamCaption[size_t(r)].isEmpty())
                continue;
            engine::ReportParam p = engine::SplitUnit(ParamCaption[size_t(r)], ParamValue[size_t(r)]);
            const QStringList stats = m_table->stats().texts(r);
            p.min = stats[0];
            p.max = stats[1];
            p.mean = stats[2];
            c.params.append(p);
        }
    }
    // The charts are those of the graph page's chosen set, over the
    // session's last minutes whatever page showed them.
    if (const engine::RowSet *set = m_graph->chosenSet()) {
        const int n = std::clamp<int>((*set)[0], 0, GraphPanels);
        const std::vector<int> rows(set->begin() + 1, set->begin() + 1 + n);
        const int plottable = CheckParamList1->count();
        c.charts = m_history.charts(rows, [&](int r) -> std::optional<engine::LiveHistory::ChartRow> {
            if (r >= plottable || ParamCaption[size_t(r)].isEmpty())
                return std::nullopt;
            return engine::LiveHistory::ChartRow{ParamCaption[size_t(r)], ParamScale[size_t(r)]};
        });
    }
    c.stats = m_stats;
    if (m_recording)
        gatherRecording(c);
    return c;
}

bool TECU::WriteReport(const QString &path) const
{
    return engine::WriteReportPdf(path, GatherReport());
}

void TECU::ReportButtonClick()
{
    platform::MakeReport(this, QDateTime::currentDateTime(), [this](const QString &path) { return WriteReport(path); });
}
