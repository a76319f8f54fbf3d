// Playback of a recording in the engine window, for the largest layout (68
// rows): an hour of passes at 100 ms written as the session writes its
// data file (36,000 lines, about 10 MB), then how long the window takes to
// open it and what it keeps for it, what one move of the position slider
// costs on the table page and on the graph page, and the processor time
// playing at ×16 takes. Prints one "name: value" line per figure.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "bench/benchutil.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/livecsv.h"
#include "engine/playbackbar.h"
#include "engine/tablepage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// An hour of a drive: every byte of the record wanders, so every value
// changes from pass to pass as a running engine's do.
void writeHour(const QString &path, int32_t family, int passes)
{
    const engine::Layout &layout = *engine::familyInfo(family)->layout;
    engine::LiveCsv csv;
    if (!csv.OpenFile(path, layout))
        return;
    engine::RespBytes resp{};
    resp[0] = 0x61;
    resp[1] = 0x01;
    QRandomGenerator random(42);
    for (int k = 0; k < passes; ++k) {
        for (int i = 2; i < 120; ++i)
            resp[size_t(i)] = uint8_t(resp[size_t(i)] + int(random.bounded(7)) - 3);
        engine::LiveValues values;
        const int rows = engine::DecodeLiveRecord(family, resp, values);
        csv.Write(k * 0.1, values, rows);
    }
    csv.Close();
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::enterWorkingFolder(dir);
    bench::boxesToStderr();
    QDir().mkpath("INI");
    CreateAllWindows(ComPort);

    constexpr int32_t kFamily = engine::M797E3;
    constexpr int kPasses = 36000;
    const QString file = dir.filePath("hour.csv");
    writeHour(file, kFamily, kPasses);
    bench::print("hour_csv_mb", double(QFileInfo(file).size()) / (1024.0 * 1024.0));

    ChoiceECUBox->EcuFamily = kFamily;
    ChoiceECUBox->choiceRUN();
    ECU->Button6->setEnabled(true);
    ECU->ComboBox4->setCurrentIndex(engine::PredefinedSetCount);
    ECU->table().Button6Click();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    const double before = residentMb();
    QElapsedTimer t;
    t.start();
    const QString refused = ECU->openRecording(file);
    QApplication::processEvents();
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "not opened: %s\n", qPrintable(refused));
        return 1;
    }
    bench::print("open_hour_csv_ms", openMs);
    bench::print("open_hour_csv_rss_mb", residentMb() - before);
    bench::print("passes", ECU->Playback->recording()->passCount());

    // The slider moved by the user: a new position, and the window drawn.
    QRandomGenerator random(7);
    auto moves = [&](int page) {
        ECU->SetPage(page);
        ECU->PageControl2->setCurrentIndex(page);
        QApplication::processEvents();
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer m;
            m.start();
            ECU->Playback->PositionSlider->setValue(int(random.bounded(kPasses)));
            QApplication::processEvents();
            ms.push_back(double(m.nsecsElapsed()) / 1e6);
        }
        return ms;
    };
    const std::vector<double> table = moves(engine::EcuView::TablePage);
    bench::print("slider_move_ms_median", bench::median(table));
    bench::print("slider_move_ms_max", bench::maxOf(table));
    const std::vector<double> graph = moves(engine::EcuView::GraphPage);
    bench::print("slider_move_graph_ms_median", bench::median(graph));
    bench::print("slider_move_graph_ms_max", bench::maxOf(graph));

    // Playing at ×16 for five seconds on each page: processor time per
    // second of wall time, in percent of one core.
    for (int page : {int(engine::EcuView::TablePage), int(engine::EcuView::GraphPage)}) {
        ECU->SetPage(page);
        ECU->PageControl2->setCurrentIndex(page);
        ECU->Playback->seek(0);
        ECU->Playback->setSpeed(16);
        ECU->Playback->play();
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double percent = (cpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9) * 100;
        ECU->Playback->pause();
        bench::print(page == engine::EcuView::TablePage ? "playback_x16_cpu_table_percent"
                                                        : "playback_x16_cpu_graph_percent",
                     percent);
    }
    ECU->closeRecording();
    ECU->close();
    DestroyAllWindows();
    return 0;
}
