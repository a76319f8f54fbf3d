// The engine window's charts for the largest layout (68 rows): what one
// live update costs on the graph page with all eight strip charts and
// readouts painted, what the table page's XY chart costs with its series at
// the bound, and how much memory a long session adds on each page. The
// session is time-compressed: the simulated engine's records are decoded
// and shown as fast as they can be, an hour's worth at a 100 ms request
// interval per page. Prints one "name: value" line per figure.
//   bench_charts [updates per page for the memory figure, default 36000]
#include "bench/benchutil.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/stripchart.h"
#include "engine/xychart.h"
#include "sim/enginemodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollArea>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <vector>

namespace {

constexpr double IntervalSeconds = 0.1;

// One decoded live record of the simulated engine at time t, shown as the
// session shows it.
void showRecord(double t)
{
    engine::RespBytes resp{};
    const QByteArray rec = sim::engineLiveRecord(sim::EngineFamily::M797E3, sim::engineStateAt(t));
    std::copy(rec.begin(), rec.end(), resp.begin());
    engine::LiveValues values;
    const int rows = engine::DecodeLiveRecord(engine::M797E3, resp, values);
    ECU->SetSamplePeriod(IntervalSeconds);
    ECU->ShowLiveValues(values, rows);
}

double heapKb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024.0;
}

// Heap growth per hour of updates at the interval, measured after a
// warm-up that fills every bounded list.
double growthPerHour(QApplication &app, int updates, double &t)
{
    for (int i = 0; i < 3000; ++i, t += IntervalSeconds) {
        showRecord(t);
        if (i % 10 == 0)
            app.processEvents();
    }
    app.processEvents();
    const double before = heapKb();
    for (int i = 0; i < updates; ++i, t += IntervalSeconds) {
        showRecord(t);
        if (i % 10 == 0)
            app.processEvents(); // the paints happen, as they would
    }
    app.processEvents();
    const double hours = updates * IntervalSeconds / 3600.0;
    return (heapKb() - before) / hours;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();
    const int updates = argc > 1 ? std::max(1000, atoi(argv[1])) : 36000;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("INI");
    KeptSettings kept;
    kept.RequestInterval = 100;
    writeOptionCfg(kCfgFileName, kept, nullptr);
    CreateAllWindows(ComPort);
    ChoiceECUBox->EcuFamily = engine::M797E3;
    ChoiceECUBox->choiceRUN();
    // Tall enough that all eight panels are on the screen at once.
    ECU->setWindowState(Qt::WindowNoState);
    ECU->resize(1024, 900);
    ECU->show();

    // Eight charts: analogue rows and flags of the 68-row layout.
    ECU->PageControl2->setCurrentIndex(TECU::GraphPage);
    ECU->ComboBox5->setCurrentIndex(engine::PredefinedSetCount);
    for (int row : {7, 2, 9, 14, 19, 37, 47, 60})
        ECU->CheckParamList1->item(row)->setCheckState(Qt::Checked);
    app.processEvents();
    double t = 0;
    for (int i = 0; i < 300; ++i, t += IntervalSeconds)
        showRecord(t); // the lists at their bound

    // RefreshView alone is what the session waits for; the paint follows
    // in the event loop and is timed with it here.
    std::vector<double> refreshUs, paintedUs;
    for (int i = 0; i < 1000; ++i, t += IntervalSeconds) {
        QElapsedTimer timer;
        timer.start();
        showRecord(t);
        refreshUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        ECU->GraphScroll->viewport()->repaint();
        paintedUs.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    int painted = 0;
    for (TStripChart *g : ECU->Graph)
        painted += g->visibleRegion().isEmpty() ? 0 : 1;
    std::printf("chart_panels_on_screen: %d\n", painted);
    bench::print("chart_show_values_us_median", bench::median(refreshUs));
    bench::print("chart_refresh_us_median", bench::median(paintedUs));

    // The XY chart with its series full.
    ECU->PageControl2->setCurrentIndex(TECU::TablePage);
    app.processEvents();
    for (int i = 0; i < ECU->Series1->Bound() + 100; ++i, t += IntervalSeconds)
        showRecord(t);
    std::vector<double> xyUs;
    for (int i = 0; i < 500; ++i, t += IntervalSeconds) {
        QElapsedTimer timer;
        timer.start();
        showRecord(t);
        ECU->Chart1->repaint();
        xyUs.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    std::printf("xy_points_max: %d\n", ECU->Series1->Bound());
    std::printf("xy_points_held: %d\n", ECU->Series1->Count());
    bench::print("xy_refresh_us_median", bench::median(xyUs));

    // Memory over a long session, page by page.
    std::printf("memory_updates_per_page: %d\n", updates);
    ECU->PageControl2->setCurrentIndex(TECU::GraphPage);
    const double graph = growthPerHour(app, updates, t);
    ECU->PageControl2->setCurrentIndex(TECU::TablePage);
    const double table = growthPerHour(app, updates, t);
    bench::print("memory_growth_kb_per_hour_graph_page", graph);
    bench::print("memory_growth_kb_per_hour_table_page", table);
    bench::print("memory_growth_kb_per_hour", std::max(graph, table));

    ECU->close();
    DestroyAllWindows();
    return 0;
}
