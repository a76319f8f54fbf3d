// Link figures against the simulated vehicle: how exactly the wake-up pulse
// is timed (the pulse alone, and its high time up to the first byte of the
// StartCommunication frame as the line saw it, which SendRequest makes the
// pulse length plus its 5 ms), and how long one exchange takes against its
// physical floor, on the direct line and through USB cables whose chip
// hands bytes over every 1 and 16 ms (exchange_ratio_usb1, _usb16). Prints
// one "name: value" line per figure; run it beside
// busy programs (two "yes > /dev/null") to see the pulse under load.
#include "bench/benchutil.h"
#include "link/comport.h"
#include "link/klinecable.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::boxesToStderr();

    const int pulses = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int exchanges = argc > 2 ? std::max(1, atoi(argv[2])) : 50;

    QByteArray answer = QByteArray::fromHex("6101");
    for (int i = 0; answer.size() < 40; ++i)
        answer.append(char(i * 7));
    sim::VehicleDesc desc = sim::VehicleDesc::defaultVehicle();
    desc.unit(0x10)->p2Ms = 25;
    auto vehicle = sim::Vehicle::create(desc);
    vehicle->setReply(0x10, QByteArray::fromHex("2101"), answer);

    sim::SimLine *line = nullptr;
    sim::Cable cable;
    bench::Settings settings;
    ComPort.SetSettingsSource(&settings);
    ComPort.SetLineFactory([&](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        auto l = std::make_unique<sim::SimLine>(vehicle);
        l->setCable(cable);
        line = l.get();
        return l;
    });
    ComPort.OpenPort();
    if (!ComPort.PortHandle) {
        std::fprintf(stderr, "cannot open the simulated line\n");
        return 1;
    }

    auto *kcable = dynamic_cast<kline::KLineCable *>(ComPort.Adapter());
    if (!kcable) {
        std::fprintf(stderr, "the simulated line has no K-line cable\n");
        return 1;
    }
    // The pulse: low as the line saw it, high as the idle time the link held
    // before it let the frame go.
    std::vector<double> lowErr, highErr;
    for (int i = 0; i < pulses; ++i) {
        const size_t before = line->pulses().size();
        int64_t end = 0;
        {
            // As SendRequest holds it from the pulse to the frame's first
            // byte: the end is read before anything else may run.
            platform::RealtimeScope realtime;
            kcable->FastInitPulse(25);
            end = platform::nowTicks();
        }
        const auto p = line->pulses().at(before);
        lowErr.push_back(std::fabs(platform::ticksToMs(p.breakOff - p.breakOn) - 25.0));
        highErr.push_back(std::fabs(platform::ticksToMs(end - p.breakOff) - 25.0));
        platform::sleepMs(5);
    }
    bench::print("pulse_low_error_ms_median", bench::median(lowErr));
    bench::print("pulse_low_error_ms_max", bench::maxOf(lowErr));
    bench::print("pulse_high_error_ms_median", bench::median(highErr));
    bench::print("pulse_high_error_ms_max", bench::maxOf(highErr));

    std::vector<double> wireErr;
    for (int i = 0; i < std::min(pulses, 40); ++i) {
        const size_t before = line->pulses().size();
        const uint8_t start = 0x81;
        ComPort.Exchange(0x10, &start, 1, 25);
        const auto all = line->pulses();
        if (all.size() > before && all.back().highMs() >= 0)
            wireErr.push_back(std::fabs(all.back().highMs() - 30.0));
        platform::sleepMs(20);
    }
    if (!wireErr.empty()) {
        bench::print("wake_high_on_wire_error_ms_median", bench::median(wireErr));
        bench::print("wake_high_on_wire_error_ms_max", bench::maxOf(wireErr));
    }
    {
        platform::RealtimeScope probe;
        bench::print("realtime_priority", probe.active() ? 1 : 0);
    }

    // One exchange against its floor on the wire, through each cable.
    const double wire = (6 + 3 + answer.size() + 1) * 0.9615 + 25.0;
    bench::print("exchange_wire_ms", wire);
    // The last: a unit that leaves 12 ms between its answer's bytes (P1).
    const struct {
        int latency, p1;
    } cables[] = {{0, 0}, {1, 0}, {16, 0}, {16, 12}};
    for (const auto [latency, p1] : cables) {
        if (latency > 0) {
            ComPort.ClosePort();
            if (p1 > 0) {
                desc.unit(0x10)->p1Ms = p1;
                vehicle = sim::Vehicle::create(desc);
                vehicle->setReply(0x10, QByteArray::fromHex("2101"), answer);
            }
            vehicle->endSessions();
            cable.usbLatencyMs = latency;
            ComPort.OpenPort();
        }
        const double floor = wire + (3 + answer.size()) * p1;
        if (!ComPort.StartCommunication(0x10)) {
            std::fprintf(stderr, "the simulated engine unit did not wake up (%d ms cable)\n", latency);
            return 1;
        }
        std::vector<double> took;
        for (int i = 0; i < exchanges; ++i) {
            const uint8_t request[] = {0x21, 0x01};
            const int64_t t0 = platform::nowTicks();
            const LinkResult r = ComPort.Exchange(0x10, request, 2);
            const int64_t t1 = platform::nowTicks();
            if (!r.answered() || r.received.size() != 3 + answer.size() + 1) {
                std::fprintf(stderr, "exchange %d: no complete answer (%d bytes, %d ms cable)\n", i,
                             int(r.received.size()), latency);
                return 1;
            }
            took.push_back(platform::ticksToMs(t1 - t0));
        }
        std::string suffix = latency ? "_usb" + std::to_string(latency) : "";
        if (p1 > 0)
            suffix += "_p1_" + std::to_string(p1);
        const double med = bench::median(took);
        bench::print(("exchange_ms_median" + suffix).c_str(), med);
        bench::print(("exchange_ratio" + suffix).c_str(), med / floor);
    }
    ComPort.ClosePort();
    return 0;
}
