// The body-electronics session against the simulated Kalina LUX units: how
// long a pass takes (status only, with every parameter, reading codes, and
// with the status gate silent), the gap from one status request to the
// next request as P3 asks for it, and how long a click on the block key
// takes to show the new setting. Prints one "name: value" line per figure.
//   bench_body_session [seconds per run, default 8]
#include "bench/benchutil.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "body/epluxthread.h"
#include "body/errorklux.h"
#include "body/luxwidgets.h"
#include "link/comport.h"
#include "link/workers.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void stopSession()
{
    if (LuxSession)
        LuxSession->Terminate();
    while (LuxSession)
        runFor(10);
}

// Milliseconds between consecutive requests with these data to that unit.
std::vector<double> periods(const sim::Vehicle &v, uint8_t unit, const QByteArray &data)
{
    std::vector<double> at, out;
    for (const sim::RequestRecord &r : v.requestLog())
        if (r.target == unit && r.data == data)
            at.push_back(double(r.atTicks) / 1e6);
    for (size_t i = 1; i < at.size(); ++i)
        out.push_back(at[i] - at[i - 1]);
    return out;
}

// From each status request to the request after it.
std::vector<double> afterStatus(const sim::Vehicle &v)
{
    std::vector<double> out;
    const std::vector<sim::RequestRecord> log = v.requestLog();
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].target == 0xC0 && log[i].data == QByteArray::fromHex("2126"))
            out.push_back(double(log[i + 1].atTicks - log[i].atTicks) / 1e6);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 8;

    QTemporaryDir dir;
    bench::enterWorkingFolder(dir);
    CreateAllWindows(ComPort);
    bench::Settings settings;
    ComPort.SetSettingsSource(&settings);
    std::shared_ptr<sim::Vehicle> vehicle;
    ComPort.SetLineFactory([&](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        return std::make_unique<sim::SimLine>(vehicle);
    });

    struct Run {
        const char *name;
        bool allParameters;
        bool codes;
        bool gateSilent;
        uint8_t unit;
        QByteArray request; // once per pass
    };
    const Run runs[] = {
        {"lux_pass_status_ms", false, false, false, 0xC0, QByteArray::fromHex("2126")},
        {"lux_pass_all_parameters_ms", true, false, false, 0xC0, QByteArray::fromHex("2126")},
        {"lux_pass_codes_ms", false, true, false, 0xA0, QByteArray::fromHex("1300")},
        {"lux_pass_gate_silent_ms", false, false, true, 0xA0, QByteArray::fromHex("2134")},
    };
    for (const Run &r : runs) {
        vehicle = sim::Vehicle::create();
        EPLux->CheckBox1->setChecked(r.allParameters);
        if (r.codes)
            ErrorLUX->show();
        if (!EPLux_Thread::Start(ComPort, EPLux)) {
            std::fprintf(stderr, "the session did not start\n");
            return 1;
        }
        if (r.gateSilent) {
            runFor(1500);
            sim::UnitFaults silent;
            silent.silentAfter = 0;
            vehicle->setFaults(0xC0, silent);
            vehicle->clearRequestLog();
        }
        runFor(seconds * 1000);
        stopSession();
        ErrorLUX->hide();
        const std::vector<double> p = periods(*vehicle, r.unit, r.request);
        bench::print(r.name, bench::median(p));
        if (!r.codes && !r.gateSilent && !r.allParameters) {
            const std::vector<double> gap = afterStatus(*vehicle);
            bench::print("lux_status_to_next_request_ms", bench::median(gap));
            std::printf("lux_p3_ms: %d\n", settings.linkSettings().intervalP3);
        }
    }
    EPLux->CheckBox1->setChecked(false);

    // A click on the block key until the window shows the other setting.
    vehicle = sim::Vehicle::create();
    EPLux_Thread::Start(ComPort, EPLux);
    QElapsedTimer t;
    t.start();
    while (EPLux->block->isHidden() && t.elapsed() < 5000)
        runFor(5);
    std::vector<double> clicks;
    for (int i = 0; i < 5; ++i) {
        const bool blocked = !EPLux->block->isHidden();
        t.restart();
        if (blocked)
            EPLux->blockMouseDown();
        else
            EPLux->Image5MouseDown();
        while (!EPLux->block->isHidden() == blocked && t.elapsed() < 5000)
            runFor(2);
        clicks.push_back(double(t.elapsed()));
    }
    stopSession();
    bench::print("lux_block_click_to_shown_ms", bench::median(clicks));
    bench::print("lux_block_click_to_shown_max_ms", bench::maxOf(clicks));

    DestroyAllWindows();
    return 0;
}
