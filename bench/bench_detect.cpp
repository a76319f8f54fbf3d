// Configuration detection's wall time against two simulated cars: the
// default car (every unit present, one silent body address) and an empty
// bus where only the engine answers. Next to each measured figure it prints
// what the link's and the walk's own timings predict for the same frames.
// The default car once more through a USB cable whose chip hands bytes over
// every 16 ms (full_car_usb16): the same units found, and what it costs.
// Prints one "name: value" line per figure.
//   bench_detect [vehicle file for the empty bus]
#include "bench/benchutil.h"
#include "detect/defineecu.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <set>

namespace {

// The timings the walk is built from (ms): the link's fixed waits, its
// answer time-out, the end-of-answer silence it waits for (20 ms, seen
// within a 5 ms poll), one byte at 10400 baud, the 100 ms after each
// StartCommunication attempt, P3 and the 200 ms pauses between units.
constexpr double kPulse = 2 * 25, kWake = 5, kFixed = 55, kTimeout = 1000, kQuiet = 22.5, kByte = 0.9615;
constexpr double kAfterInit = 100, kP3 = 55, kPause = 200;

struct Walk {
    double seconds = 0;
    int exchanges = 0;      // every frame sent, StartCommunication attempts included
    int starts = 0;         // StartCommunication attempts
    int silent = 0;         // frames no unit answered
    double predicted = 0;   // seconds
    int units = 0;          // units the walk found and read
};

// Replays the frames the walk sent on a fresh copy of the car to learn each
// answer's size, and adds up what the timings above make of them.
double predict(const sim::VehicleDesc &desc, const std::vector<sim::RequestRecord> &log, int *silent)
{
    sim::Vehicle replay(desc);
    double ms = kPause * 7; // after the start step and between the seven units
    bool immobilizerPlain = false;
    bool sawC0Start = false;
    *silent = 0;
    for (const sim::RequestRecord &r : log) {
        const QByteArray frame = sim::testerFrame(r.target, r.data);
        const bool start = r.data == QByteArray::fromHex("81");
        const auto answer = replay.handleFrame(frame, start ? sim::WakePulse::assumed() : sim::WakePulse::none(),
                                               r.atTicks);
        int answerBytes = 0;
        int64_t gapNs = 0;
        for (const sim::AnswerFrame &a : answer) {
            answerBytes += int(a.bytes.size());
            gapNs += a.gapNs;
        }
        const double sent = kWake + frame.size() * kByte;
        const double outcome = answer.empty() ? sent + kTimeout
                                              : sent + double(gapNs) / 1e6 + answerBytes * kByte + kQuiet;
        double t = std::max(kFixed, outcome);
        if (answer.empty())
            ++*silent;
        if (start) {
            t += kPulse + kAfterInit;
            if (r.target == 0xC0)
                sawC0Start = true;
        } else if (!answer.empty()) {
            // Every answered request is paced by P3, except the immobilizer's
            // plain 1A 80.
            const bool plain = sawC0Start && !immobilizerPlain && r.target == 0xC0
                               && r.data == QByteArray::fromHex("1a80");
            if (plain)
                immobilizerPlain = true;
            else
                t += kP3;
        }
        ms += t;
    }
    return ms / 1000;
}

// Detection shows nothing here: the walk's own time is what is measured.
class NoView : public DetectionView {
public:
    void showStatus(SessionStatus, const QString &) override {}
    void SessionStarted() override {}
    void SessionEnded() override {}
    void showFinding(detect::Slot, const QString &) override {}
    void showFound(detect::Unit, bool) override {}
    void AdvanceProgress(int) override {}
    bool GasChosen() const override { return false; }
    void SetLinkButtonsEnabled(bool) override {}
};

Walk run(const sim::VehicleDesc &desc, std::shared_ptr<sim::Vehicle> *holder)
{
    static NoView view;
    *holder = sim::Vehicle::create(desc);
    QElapsedTimer t;
    t.start();
    QPointer<Define_ECU> worker = platform::startWorker<Define_ECU>(ComPort, &view);
    DetectionThread = worker.data();
    // Its end step runs on this thread, so it cannot have finished yet.
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Walk w;
    w.seconds = double(t.nsecsElapsed()) / 1e9;
    const auto log = (*holder)->requestLog();
    w.exchanges = int(log.size());
    for (const sim::RequestRecord &r : log)
        w.starts += r.data == QByteArray::fromHex("81") ? 1 : 0;
    w.predicted = predict(desc, log, &w.silent);
    // A unit is found when the walk went on to read it after waking it.
    std::set<uint8_t> read;
    for (const sim::RequestRecord &r : log)
        if (!r.data.isEmpty() && uint8_t(r.data[0]) != 0x81 && uint8_t(r.data[0]) != 0x82)
            read.insert(r.target);
    w.units = int(read.size());
    return w;
}

void report(const char *name, const Walk &w)
{
    const std::string n(name);
    bench::print((n + "_wall_s").c_str(), w.seconds);
    bench::print((n + "_units_found").c_str(), w.units);
    bench::print((n + "_exchanges").c_str(), w.exchanges);
    bench::print((n + "_start_attempts").c_str(), w.starts);
    bench::print((n + "_unanswered").c_str(), w.silent);
    bench::print((n + "_predicted_s").c_str(), w.predicted);
    bench::print((n + "_over_prediction_pct").c_str(), 100.0 * (w.seconds - w.predicted) / w.predicted);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    std::shared_ptr<sim::Vehicle> vehicle;
    bench::Settings settings;
    ComPort.SetSettingsSource(&settings);
    sim::Cable cable;
    ComPort.SetLineFactory([&vehicle, &cable](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        auto line = std::make_unique<sim::SimLine>(vehicle);
        line->setCable(cable);
        return line;
    });

    const QString emptyFile = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                       : QStringLiteral(MORVANE_VEHICLES_DIR "/detect_engine_j51e2.vehicle");
    sim::ParseError err;
    const auto empty = sim::VehicleDesc::load(emptyFile, &err);
    if (!empty) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(emptyFile), qPrintable(err.toString()));
        return 1;
    }

    report("full_car", run(sim::VehicleDesc::defaultVehicle(), &vehicle));
    report("empty_bus", run(*empty, &vehicle));
    cable.usbLatencyMs = 16;
    report("full_car_usb16", run(sim::VehicleDesc::defaultVehicle(), &vehicle));

    ComPort.SetLineFactory({});
    ComPort.SetSettingsSource(nullptr);
    return 0;
}
