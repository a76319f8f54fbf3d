// The engine window playing a recording: a data file or a session log of
// its family, opened from "Открыть запись" with no port opened. Each pass
// goes into the window's live data as a session's would, and the same
// pages draw it; the statistics count the passes played from the start
// (or from "Сбросить статистику"), and the report takes the recording's
// span or the part between the two marks.
#include "engine/ecuform.h"

#include "engine/catalogue.h"
#include "engine/graphpage.h"
#include "engine/playbackbar.h"
#include "engine/recording.h"
#include "engine/reportcontent.h"
#include "engine/tablepage.h"
#include "engine/tablestats.h"
#include "platform/msgbox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The strip charts' reach (about 110 passes) is fed again after a jump, so
// the graph page shows the course that led to the pass.
constexpr int kChartPasses = 110;

} // namespace

void TECU::buildPlayback(QVBoxLayout *body)
{
    // Under the tool bar, over the pages.
    Playback = new engine::PlaybackBar(body->parentWidget());
    body->insertWidget(body->indexOf(ToolBar1) + 1, Playback);
    Playback->hide();
    Playback->ShowPass = [this](int pass, bool continuous) { showRecordedPass(pass, continuous); };
    Playback->Closed = [this] { closeRecording(); };
    m_table->stats().Reset = [this] { m_statsFrom = m_shownPass + 1; };
    connect(OpenRecordingButton, &QToolButton::clicked, this, [this] { OpenRecordingClick(); });
}

void TECU::OpenRecordingClick()
{
    if (EcuSession)
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Открыть запись"), QDir::current().filePath("LOG"),
                                     QStringLiteral("Записи (*.csv *.log);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    int skipped = 0;
    const QString refused = openRecording(path, &skipped);
    if (!refused.isEmpty())
        platform::showMessage(platform::kCaptionWarning, QStringLiteral(" ") + refused, platform::MsgIcon::Warning);
    else if (skipped > 0)
        SetPanel(2, QStringLiteral("пропущено строк: %1").arg(skipped));
}

QString TECU::openRecording(const QString &path, int *skipped)
{
    engine::RecordingRead read = engine::openRecording(path, Family);
    using Status = engine::RecordingRead::Status;
    switch (read.status) {
    case Status::Ok:
        break;
    case Status::CannotOpen:
        return QStringLiteral("Не удалось открыть файл ") + path;
    case Status::NotRecording:
        return QStringLiteral("Файл не является записью параметров:\n") + path;
    case Status::OtherFamily:
        return QStringLiteral("Запись сделана с другим блоком: ") + read.otherFamily;
    case Status::NoFamily:
        return QStringLiteral("Журнал не называет блок");
    }
    if (skipped)
        *skipped = read.recording->skipped;
    m_recording = std::make_shared<engine::Recording>(std::move(*read.recording));
    m_recordingPath = path;
    if (!m_playValues)
        m_playValues = std::make_unique<engine::LiveValues>();
    m_statsFrom = 0;
    m_shownPass = -1;
    ForgetReportReadings();
    ParamStats.reset();
    SpeedButton1->setEnabled(false);
    SetPanel(0, QStringLiteral("Запись: ") + QFileInfo(path).fileName());
    SetPanel(1, m_recording->cut ? QStringLiteral("Показано начало записи: %1 проходов").arg(m_recording->passCount())
                                 : QStringLiteral("Проходов: %1").arg(m_recording->passCount()));
    SetPanel(2, QString());
    m_graph->ApplyGraphSet();
    Playback->show();
    Playback->setRecording(m_recording);
    return {};
}

void TECU::closeRecording()
{
    if (!m_recording)
        return;
    Playback->setRecording(nullptr);
    Playback->hide();
    m_recording.reset();
    m_recordingPath.clear();
    SpeedButton1->setEnabled(!EcuSession);
    SetPanel(0, QString());
    SetPanel(1, QString());
}

void TECU::showRecordedPass(int pass, bool continuous)
{
    if (!m_recording || pass < 0 || pass >= m_recording->passCount())
        return;
    const engine::Recording &rec = *m_recording;
    if (!continuous) {
        // A jump: the statistics are counted again up to the pass, and the
        // strip charts are drawn afresh with the passes before it.
        if (pass < m_statsFrom)
            m_statsFrom = 0;
        ParamStats = rec.stats(m_statsFrom, pass);
        if (m_tab == GraphPage) {
            m_graph->ApplyGraphSet();
            for (int p = std::max(0, pass - kChartPasses); p < pass; ++p) {
                SamplePeriod = p > 0 ? std::max(rec.time(p) - rec.time(p - 1), 0.001) : 0.1;
                for (int r = 0; r < rec.rows(); ++r)
                    ParamNumber[size_t(r)] = rec.number(p, r);
                m_graph->refresh();
            }
        }
    }
    engine::LiveValues &values = *m_playValues;
    const int rows = rec.values(pass, values);
    if (continuous)
        ParamStats.add(values, rows);
    for (int r = 0; r < std::clamp(rows, 0, kRows); ++r) {
        ParamValue[size_t(r)] = values[size_t(r)].text;
        ParamNumber[size_t(r)] = values[size_t(r)].number;
    }
    SamplePeriod = pass > 0 ? std::max(rec.time(pass) - rec.time(pass - 1), 0.001) : 0.1;
    m_shownPass = pass;
    m_liveSeen = true;
    RefreshView();
}

void TECU::gatherRecording(engine::ReportContent &c) const
{
    const engine::Recording &rec = *m_recording;
    if (rec.empty())
        return;
    const std::pair<int, int> span = Playback->marks().value_or(std::pair{0, rec.passCount() - 1});
    const double start = rec.time(0);
    c.port.clear();
    c.stats.reset();
    c.recording = QFileInfo(m_recordingPath).fileName() + QStringLiteral(", ")
                  + engine::PlaybackBar::timeText(rec.time(span.first) - start) + QStringLiteral(" - ")
                  + engine::PlaybackBar::timeText(rec.time(span.second) - start);
    // The values at the span's end, with the statistics of the span.
    engine::LiveValues values;
    const int rows = rec.values(span.second, values);
    const engine::LiveStats stats = rec.stats(span.first, span.second);
    c.params.clear();
    const engine::RowSet &set = m_table->chosenSet();
    const int count = std::clamp<int>(set[0], 0, kRows - 1);
    for (int k = 1; k <= count; ++k) {
        const int r = set[size_t(k)];
        if (r >= 0 && r < rows && !ParamCaption[size_t(r)].isEmpty())
            c.params.append(engine::reportParam(ParamCaption[size_t(r)], values[size_t(r)].text, stats.of(r),
                                                rec.layout->rows[size_t(r)].source));
    }
    c.charts.clear();
    if (const engine::RowSet *graphSet = m_graph->chosenSet()) {
        const int n = std::clamp<int>((*graphSet)[0], 0, GraphPanels);
        const std::vector<int> chartRows(graphSet->begin() + 1, graphSet->begin() + 1 + n);
        c.charts = rec.charts(chartRows, span.first, span.second);
        // The charts' time runs from the recording's start.
        for (engine::HistoryChart &chart : c.charts) {
            chart.from -= start;
            chart.to -= start;
            for (engine::ChartPoint &p : chart.points)
                p.t -= start;
        }
    }
}
