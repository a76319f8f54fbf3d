// Link figures against the simulated vehicle: how exactly the wake-up pulse
// is timed, and how long one exchange takes against its physical floor.
// Prints one "name: value" line per figure.
#include "bench/benchutil.h"
#include "link/comport.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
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
    bench::Settings settings;
    ComPort.SetSettingsSource(&settings);
    ComPort.SetLineFactory([&](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        auto l = std::make_unique<sim::SimLine>(vehicle);
        line = l.get();
        return l;
    });
    ComPort.OpenPort();
    if (!ComPort.PortHandle) {
        std::fprintf(stderr, "cannot open the simulated line\n");
        return 1;
    }

    // The pulse: low as the line saw it, high as the idle time the link held
    // before it let the frame go.
    std::vector<double> lowErr, highErr;
    for (int i = 0; i < pulses; ++i) {
        const size_t before = line->pulses().size();
        ComPort.FastInitPulse(25);
        const int64_t end = platform::nowTicks();
        const auto p = line->pulses().at(before);
        lowErr.push_back(std::fabs(platform::ticksToMs(p.breakOff - p.breakOn) - 25.0));
        highErr.push_back(std::fabs(platform::ticksToMs(end - p.breakOff) - 25.0));
        platform::sleepMs(5);
    }
    bench::print("pulse_low_error_ms_median", bench::median(lowErr));
    bench::print("pulse_low_error_ms_max", bench::maxOf(lowErr));
    bench::print("pulse_high_error_ms_median", bench::median(highErr));
    bench::print("pulse_high_error_ms_max", bench::maxOf(highErr));

    if (!ComPort.StartCommunication(0x10)) {
        std::fprintf(stderr, "the simulated engine unit did not wake up\n");
        return 1;
    }
    std::vector<double> took;
    for (int i = 0; i < exchanges; ++i) {
        std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
        ComPort.RequestData[0] = 0x21;
        ComPort.RequestData[1] = 0x01;
        ComPort.Discard();
        const int64_t t0 = platform::nowTicks();
        ComPort.SendRequest(0x10, 0, 2);
        std::unique_lock<std::recursive_mutex> guard;
        const LinkOutcome o = ComPort.Outcome(guard);
        const int64_t t1 = platform::nowTicks();
        if (!o.answer || o.received != 3 + answer.size() + 1) {
            std::fprintf(stderr, "exchange %d: no complete answer (%d bytes)\n", i, o.received);
            return 1;
        }
        took.push_back(platform::ticksToMs(t1 - t0));
    }
    const double wire = (6 + 3 + answer.size() + 1) * 0.9615 + 25.0;
    const double med = bench::median(took);
    bench::print("exchange_ms_median", med);
    bench::print("exchange_wire_ms", wire);
    bench::print("exchange_ratio", med / wire);
    ComPort.ClosePort();
    return 0;
}
