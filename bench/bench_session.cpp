// The engine session against the simulated engine unit: how exactly it
// paces the bus on the graph page, what one live record costs to decode and
// show (68-row layout), the process's CPU share during a session, and how
// long an adapter unplugged mid-session takes to give the start button back;
// how fast the live data file grows at a 100 ms request interval; how many
// passes the table page makes a second at that interval, on the direct
// line, through USB cables whose chip hands bytes over every 1 and 16 ms
// (table_passes_per_second_100_usb1, _usb16) and through the emulated
// ELM327 (_elm327), same car, same interval; and the time of one 21 01
// exchange on each. Then the adapters side by side at the shortest
// interval (0): the bare cable, a genuine ELM327 at 38400 baud that takes
// no speed-up (its P4 of 5 ms, blanks between the bytes), the same with
// every speed-up it takes (ATS0, ATBRD to 500000), a v1.5 clone, an STN
// chip (STBR, STIP4 0) and a USB clone fixed at 500000 baud
// (elm_passes_*), the ratios to the cable (elm_*_over_cable) and one
// 21 01 exchange on each (elm_exchange_2101_ms_*).
// Prints one "name: value" line per figure.
//   bench_session [cpu seconds, default 60] [seconds per interval run, default 10]
#include "app/startup.h"
#include "bench/benchutil.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "engine/obdsession.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "sim/elm327.h"
#include "sim/enginemodel.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Serves the UI thread (the session's synchronised steps) without spinning.
void runFor(QApplication &, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool startSession(QApplication &app, int tab, const sim::Vehicle &v)
{
    ECU->SetPage(tab);
    if (!ECU_Thread::Start(ComPort, ECU, ChoiceECUBox->EcuFamily))
        return false;
    // Until the unit has answered the first live request (the wake-up
    // pulse is timed by busy-waiting and is not part of the session's load).
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        for (const sim::RequestRecord &r : v.requestLog())
            if (r.data == QByteArray::fromHex("2101"))
                return true;
        runFor(app, 5);
    }
    return false;
}

void stopSession(QApplication &app)
{
    if (EcuSession)
        EcuSession->Terminate();
    while (EcuSession)
        runFor(app, 10);
}

// Generic OBD-II: when the wake-up at the functional address gave its
// first answer (the supported-PID map), and the passes of live values.
class ObdTimer : public obd::ObdView {
public:
    void showStatus(SessionStatus, const QString &) override {}
    void SessionStarted() override {}
    void SessionEnded() override {}
    void showProtocol(const QString &) override {}
    void showSupported(uint8_t, const std::vector<uint8_t> &) override
    {
        if (firstAnswerMs < 0)
            firstAnswerMs = double(clock.nsecsElapsed()) / 1e6;
    }
    void showValues(const std::vector<obd::EcuValue> &values) override
    {
        if (values.empty())
            return;
        int engine = 0;
        for (const obd::EcuValue &v : values)
            engine += v.ecu == 0x10 ? 1 : 0;
        // Whole passes only: the one a stop cuts short is no pass.
        if (passes > 0 && engine != requests)
            return;
        if (passes == 0) {
            firstPassMs = double(clock.nsecsElapsed()) / 1e6;
            requests = engine;
        }
        ++passes;
        lastPassMs = double(clock.nsecsElapsed()) / 1e6;
    }
    void showReadiness(uint8_t, const obd::Readiness &) override {}
    void showInfo(uint8_t, obd::InfoType, const obd::InfoResult &) override {}
    void showCodes(uint8_t, obd::CodeStatus, const QStringList &) override {}
    void showFreezeFrame(uint8_t, const QString &, const std::vector<obd::EcuValue> &) override {}
    void showCleared(const std::vector<uint8_t> &) override {}
    void showNote(const QString &) override {}
    void passEnded() override {}

    QElapsedTimer clock;
    double firstAnswerMs = -1, firstPassMs = -1, lastPassMs = -1;
    int passes = 0, requests = 0;
};

// One 21 01 from the request to its answer, as a session waits for it,
// with the unit awake: the times in ms of those that were answered.
std::vector<double> liveExchangeTimes(int count)
{
    ComPort.OpenPort();
    std::vector<double> ms;
    if (ComPort.PortHandle != 0 && ComPort.StartCommunication(0x10)) {
        const uint8_t live[] = {0x21, 0x01};
        for (int i = 0; i < count; ++i) {
            const int64_t t0 = platform::nowTicks();
            if (ComPort.Exchange(0x10, live, 2, 0, {}).answered())
                ms.push_back(double(platform::nowTicks() - t0) / 1e6);
            platform::sleepMs(55);
        }
    }
    ComPort.ClosePort();
    return ms;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();
    const int cpuSecondsArg = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int runSeconds = argc > 2 ? std::max(2, atoi(argv[2])) : 10;

    QTemporaryDir dir;
    bench::enterWorkingFolder(dir);
    CreateAllWindows(ComPort);
    bench::Settings settings;
    ComPort.SetSettingsSource(&settings);
    sim::ParseError e;
    const auto desc = sim::VehicleDesc::parse("unit 10\n wake 0..1000\n p2 25\n model M797E3\nend\n", &e);
    auto vehicle = sim::Vehicle::create(*desc);
    sim::SimLine *line = nullptr;
    sim::Cable cable;
    sim::ElmModel elmModel = sim::ElmModel::genuine();
    ComPort.SetLineFactory([&](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        auto l = std::make_unique<sim::SimLine>(vehicle);
        l->setCable(cable);
        line = l.get();
        if (settings.adapter == AdapterKind::Elm327)
            return std::make_unique<sim::Elm327Line>(std::move(l), elmModel);
        return l;
    });
    ChoiceECUBox->EcuFamily = engine::M797E3;
    ChoiceECUBox->choiceRUN();

    // Pacing on the graph page: each interval between two live requests
    // against what the rule asks for it, max(I, E + max(P3, D)).
    static const QRegularExpression re(QStringLiteral(
        "Запрос:\t82 10 f1 21 01 [^\r]*\r\n[^\r]*\r\n\r\nВремя обмена: (\\d+)\r\nВремя обработки ответа: (\\d+)\r\n"));
    for (int interval : {100, 200}) {
        settings.interval = interval;
        vehicle->clearRequestLog();
        if (!startSession(app, 1, *vehicle)) {
            std::fprintf(stderr, "the session did not start\n");
            return 1;
        }
        QElapsedTimer ran;
        ran.start();
        runFor(app, runSeconds * 1000);
        stopSession(app);
        if (interval == 100) {
            // The live data file of this run: one line per record.
            const QFileInfoList csv = QDir("LOG").entryInfoList({"ECU-*.csv"}, QDir::Files, QDir::Time);
            if (!csv.isEmpty())
                bench::print("csv_bytes_per_hour_100", double(csv.first().size()) * 3600000.0 / double(ran.elapsed()));
        }
        std::vector<double> at;
        for (const sim::RequestRecord &r : vehicle->requestLog())
            if (r.data == QByteArray::fromHex("2101"))
                at.push_back(double(r.atTicks) / 1e6);
        QFile f(ECU_Thread::kLogName);
        f.open(QIODevice::ReadOnly);
        std::vector<double> expected;
        auto it = re.globalMatch(platform::fromCp1251(f.readAll()));
        while (it.hasNext()) {
            const auto m = it.next();
            expected.push_back(std::max(double(interval), m.captured(1).toDouble() + std::max(55.0, m.captured(2).toDouble())));
        }
        std::vector<double> intervals, errors;
        for (size_t i = 1; i < at.size() && i < expected.size(); ++i) {
            intervals.push_back(at[i] - at[i - 1]);
            errors.push_back(at[i] - at[i - 1] - expected[i - 1]);
        }
        std::printf("request_interval_ms: %d\n", interval);
        std::printf("session_interval_samples_%d: %zu\n", interval, intervals.size());
        bench::print(qPrintable(QStringLiteral("session_interval_ms_median_%1").arg(interval)), bench::median(intervals));
        bench::print(qPrintable(QStringLiteral("session_interval_error_ms_median_%1").arg(interval)), bench::median(errors));
    }

    // Passes on the table page at the shortest request interval: a pass is
    // a live and a converter request, each paced by half the interval.
    struct Run {
        AdapterKind adapter;
        int usbLatencyMs;
        const char *suffix;
    };
    for (const Run &run : {Run{AdapterKind::KLine, 0, ""}, Run{AdapterKind::KLine, 1, "_usb1"},
                           Run{AdapterKind::KLine, 16, "_usb16"}, Run{AdapterKind::Elm327, 0, "_elm327"}}) {
        cable.usbLatencyMs = run.usbLatencyMs;
        settings.adapter = run.adapter;
        const char *suffix = run.suffix;
        settings.interval = 100;
        vehicle->clearRequestLog();
        if (!startSession(app, 0, *vehicle)) {
            std::fprintf(stderr, "the session did not start\n");
            return 1;
        }
        runFor(app, runSeconds * 1000);
        stopSession(app);
        std::vector<double> at, passes;
        for (const sim::RequestRecord &r : vehicle->requestLog())
            if (r.data == QByteArray::fromHex("2101"))
                at.push_back(double(r.atTicks) / 1e6);
        for (size_t i = 1; i < at.size(); ++i)
            passes.push_back(at[i] - at[i - 1]);
        bench::print(qPrintable(QStringLiteral("table_pass_ms_median_100%1").arg(suffix)), bench::median(passes));
        bench::print(qPrintable(QStringLiteral("table_passes_per_second_100%1").arg(suffix)),
                     1000.0 / bench::median(passes));

        const std::vector<double> ms = liveExchangeTimes(50);
        std::printf("exchange_2101_samples%s: %zu\n", suffix, ms.size());
        bench::print(qPrintable(QStringLiteral("exchange_2101_ms_median%1").arg(suffix)), bench::median(ms));
    }
    cable = {};
    settings.adapter = AdapterKind::KLine;

    // The adapters side by side, table page, interval 0.
    {
        sim::ElmModel plain = sim::ElmModel::genuine();
        plain.missing = {"S0", "BRD"};
        struct Adapter {
            const char *name;
            AdapterKind kind;
            sim::ElmModel model;
        };
        const Adapter adapters[] = {
            {"cable", AdapterKind::KLine, {}},
            {"genuine_p4", AdapterKind::Elm327, plain},
            {"genuine_fast", AdapterKind::Elm327, sim::ElmModel::genuine()},
            {"clone15", AdapterKind::Elm327, sim::ElmModel::clone()},
            {"stn", AdapterKind::Elm327, sim::ElmModel::stnChip()},
            {"500k", AdapterKind::Elm327, sim::ElmModel::usb500k()},
        };
        std::map<QString, double> passesPerSecond;
        for (const Adapter &a : adapters) {
            settings.adapter = a.kind;
            elmModel = a.model;
            settings.interval = 0;
            vehicle->clearRequestLog();
            if (!startSession(app, 0, *vehicle)) {
                std::fprintf(stderr, "the session did not start through %s\n", a.name);
                return 1;
            }
            runFor(app, runSeconds * 1000);
            stopSession(app);
            std::vector<double> at, passes;
            for (const sim::RequestRecord &r : vehicle->requestLog())
                if (r.data == QByteArray::fromHex("2101"))
                    at.push_back(double(r.atTicks) / 1e6);
            for (size_t i = 1; i < at.size(); ++i)
                passes.push_back(at[i] - at[i - 1]);
            const double perSecond = passes.empty() ? 0 : 1000.0 / bench::median(passes);
            passesPerSecond[QString::fromLatin1(a.name)] = perSecond;
            bench::print(qPrintable(QStringLiteral("elm_passes_%1").arg(a.name)), perSecond);

            const std::vector<double> ms = liveExchangeTimes(30);
            bench::print(qPrintable(QStringLiteral("elm_exchange_2101_ms_%1").arg(a.name)), bench::median(ms));
        }
        const double cablePasses = passesPerSecond["cable"];
        bench::print("elm_fast_over_cable", cablePasses > 0 ? passesPerSecond["genuine_fast"] / cablePasses : 0);
        bench::print("elm_stn_over_cable", cablePasses > 0 ? passesPerSecond["stn"] / cablePasses : 0);
        bench::print("elm_clone15_over_cable", cablePasses > 0 ? passesPerSecond["clone15"] / cablePasses : 0);
        settings.adapter = AdapterKind::KLine;
        elmModel = sim::ElmModel::genuine();
    }

    // Decode plus the table part of RefreshView, 68-row layout, table page.
    {
        ECU->SetPage(0);
        engine::RespBytes resp{};
        engine::LiveValues values;
        std::vector<double> us;
        for (int i = 0; i < 2000; ++i) {
            const QByteArray rec = sim::engineLiveRecord(sim::EngineFamily::M797E3, sim::engineStateAt(i * 0.1));
            resp.fill(0);
            std::copy(rec.begin(), rec.end(), resp.begin());
            const int64_t t0 = platform::nowTicks();
            const int rows = engine::DecodeLiveRecord(engine::M797E3, resp, values);
            ECU->ShowLiveValues(values, rows);
            us.push_back(double(platform::nowTicks() - t0) / 1e3);
            if (i % 50 == 0)
                app.processEvents();
        }
        bench::print("decode_refresh_us_median", bench::median(us));
    }

    // CPU over a session on the table page (both records, interval 200).
    {
        settings.interval = 200;
        if (!startSession(app, 0, *vehicle)) {
            std::fprintf(stderr, "the session did not start\n");
            return 1;
        }
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        runFor(app, cpuSecondsArg * 1000);
        const double cpu = cpuSeconds() - c0;
        const double wall = double(t.elapsed()) / 1000;
        stopSession(app);
        std::printf("cpu_session_seconds: %d\n", cpuSecondsArg);
        bench::print("cpu_percent_session", 100 * cpu / wall);
    }
    // The adapter unplugged mid-session: from then until the start button
    // is back (the error box answered at once; the restarts included).
    {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            if (!startSession(app, 0, *vehicle)) {
                std::fprintf(stderr, "the session did not start\n");
                return 1;
            }
            runFor(app, 1000);
            sim::SimLine::LineFaults f;
            f.hungUp = true;
            QElapsedTimer t;
            t.start();
            line->setLineFaults(f);
            while (!ECU->SpeedButton1->isEnabled() || EcuSession)
                runFor(app, 2);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        bench::print("unplug_to_start_button_ms_median", bench::median(ms));
        bench::print("unplug_to_start_button_ms_max", bench::maxOf(ms));
    }
    {
        // Generic OBD-II on the cable: the fast init at the functional
        // address to the first answer, then live passes; a 6-PID pass is
        // six of the pass's requests (one per PID, the engine's answer and
        // the gearbox's together).
        ChoiceECUBox->EcuFamily = engine::M797E3;
        settings.adapter = AdapterKind::KLine;
        cable = sim::Cable{};
        QFile f(QStringLiteral(MORVANE_VEHICLES_DIR "/obd_kwp_fast.vehicle"));
        f.open(QIODevice::ReadOnly);
        vehicle = sim::Vehicle::create(*sim::VehicleDesc::parse(f.readAll()));
        std::vector<double> connect, perRequest;
        for (int run = 0; run < 3; ++run) {
            ObdTimer timer;
            timer.clock.start();
            if (!obd::ObdSession::launch(ComPort, &timer, obd::ObdTask::Live)) {
                std::fprintf(stderr, "the OBD session did not start\n");
                break;
            }
            while (EcuSession && timer.passes < 3)
                runFor(app, 10);
            stopSession(app);
            if (timer.firstAnswerMs >= 0)
                connect.push_back(timer.firstAnswerMs);
            if (timer.passes >= 2 && timer.requests > 0)
                perRequest.push_back((timer.lastPassMs - timer.firstPassMs) / (timer.passes - 1) / timer.requests);
        }
        bench::print("obd_connect_ms_fast", bench::median(connect));
        bench::print("obd_request_ms_median", bench::median(perRequest));
        const double pass6 = 6 * bench::median(perRequest);
        bench::print("obd_passes_6pid", pass6 > 0 ? 1000.0 / pass6 : 0);
    }
    DestroyAllWindows();
    return 0;
}
