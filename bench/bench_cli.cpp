// morvane-cli live beside the engine window's own session, on the same
// simulated car (the default one, family J51E2) at the same request
// interval: passes a second of each (the window's table page, the tool's
// one line a pass), the tool's CPU share of one core (the simulated car
// runs inside it and is counted), and its resident
// memory at the start and the end of a run at the shortest interval, where
// the passes of an hour at 200 ms go by in a few minutes.
//
//   bench_cli [seconds per run, default 10] [seconds of the fast run, default 60]
#include "app/lines.h"
#include "app/startup.h"
#include "benchutil.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "link/comport.h"
#include "link/workers.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

#ifndef MORVANE_CLI_PATH
#error "MORVANE_CLI_PATH must name the morvane-cli binary (bench/CMakeLists.txt)"
#endif

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's table page: 21 01 requests a second while it runs.
double windowPassesPerSecond(int seconds)
{
    bench::Settings settings;
    settings.interval = 100;
    ComPort.SetSettingsSource(&settings);
    // The car the tool's --port sim gets: the default one.
    const auto vehicle = SimulatedVehicle();
    ComPort.SetLineFactory([vehicle](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        return std::make_unique<sim::SimLine>(vehicle);
    });
    ChoiceECUBox->EcuFamily = engine::J51E2;
    ECU->SetPage(engine::EcuView::TablePage);
    if (!ECU_Thread::Start(ComPort, ECU, engine::J51E2))
        return 0;
    runFor(1500); // the wake-up and the first pass are no part of the rate
    const size_t before = vehicle->requestLog().size();
    QElapsedTimer t;
    t.start();
    runFor(seconds * 1000);
    int passes = 0;
    const auto log = vehicle->requestLog();
    for (size_t i = before; i < log.size(); ++i)
        passes += log[i].data == QByteArray::fromHex("2101");
    const double rate = passes / (double(t.elapsed()) / 1000.0);
    if (EcuSession)
        EcuSession->Terminate();
    while (EcuSession)
        runFor(10);
    return rate;
}

long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct CliRun {
    double passesPerSecond = 0;
    double cpuPercent = 0;
    long rssStartKb = -1, rssEndKb = -1;
};

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

CliRun cliLive(const QString &folder, int intervalMs, int seconds)
{
    CliRun r;
    QProcess p;
    p.setWorkingDirectory(folder);
    const double cpu0 = childCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    p.start(QStringLiteral(MORVANE_CLI_PATH), {"--port", "sim", "--family", "J51E2", "--json", "live", "--interval",
                                               QString::number(intervalMs), "--duration", QString::number(seconds)});
    if (!p.waitForStarted())
        return r;
    std::vector<double> at;
    while (p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        while (p.canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(p.readLine()).object();
            at.push_back(o.value("t").toDouble());
            if (at.size() == 3)
                r.rssStartKb = rssKb(p.processId());
        }
        if (r.rssStartKb > 0 && wall.elapsed() > (seconds - 1) * 1000LL && r.rssEndKb < 0)
            r.rssEndKb = rssKb(p.processId());
    }
    p.waitForFinished();
    const double cpu = childCpuSeconds() - cpu0;
    // From the third pass on, as the window's rate starts after its first.
    if (at.size() > 4)
        r.passesPerSecond = double(at.size() - 3) / (at.back() - at[2]);
    r.cpuPercent = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;
    const int fastSeconds = argc > 2 ? std::max(5, atoi(argv[2])) : 60;
    QTemporaryDir dir;
    bench::enterWorkingFolder(dir);
    CreateAllWindows(ComPort);

    const double window = windowPassesPerSecond(seconds);
    const CliRun cli = cliLive(dir.path(), 100, seconds + 2);
    bench::print("window_table_passes_per_second_100", window);
    bench::print("cli_live_passes_per_second_100", cli.passesPerSecond);
    bench::print("cli_to_window_ratio", window > 0 ? cli.passesPerSecond / window : 0.0);
    bench::print("cli_cpu_percent_100", cli.cpuPercent);

    const CliRun fast = cliLive(dir.path(), 0, fastSeconds);
    bench::print("cli_fast_passes_per_second", fast.passesPerSecond);
    bench::print("cli_fast_passes", int(fast.passesPerSecond * fastSeconds));
    bench::print("cli_rss_start_kb", int(fast.rssStartKb));
    bench::print("cli_rss_end_kb", int(fast.rssEndKb));
    DestroyAllWindows();
    return 0;
}
