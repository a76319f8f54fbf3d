// The request explorer's pace in loop mode against the simulated engine
// unit: the time from one request to the next, which is the exchange plus
// the pause the request interval asks for after each answer. Prints one
// "name: value" line per figure.
//   bench_research [request text] [seconds] [interval ms]
#include "bench/benchutil.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "research/kwpform.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::boxesToStderr();

    const QString request = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("21 03");
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    bench::Settings settings;
    settings.interval = argc > 3 ? std::clamp(atoi(argv[3]), 100, 1000) : 100;

    auto vehicle = sim::Vehicle::create();
    ComPort.SetSettingsSource(&settings);
    ComPort.SetLineFactory([&](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
        return std::make_unique<sim::SimLine>(vehicle);
    });

    TKWPForm form;
    form.Link = &ComPort;
    form.Edit1->setText("10");
    form.Edit2->setText(request);
    form.CheckBox2->setChecked(true);
    form.CheckBox3->setChecked(true);
    form.Button1Click();
    if (!ResearchThread) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000 + 400) // the wake-up takes about 0.4 s
        app.processEvents(QEventLoop::AllEvents, 20);
    form.Button2Click();
    while (ResearchThread)
        app.processEvents(QEventLoop::AllEvents, 20);

    const QByteArray data = QByteArray::fromHex(request.toLatin1());
    std::vector<int64_t> at;
    for (const sim::RequestRecord &r : vehicle->requestLog())
        if (r.target == 0x10 && r.data == data)
            at.push_back(r.atTicks);
    if (at.size() < 3) {
        std::fprintf(stderr, "too few exchanges: %zu\n", at.size());
        return 1;
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(double(at[i] - at[i - 1]) / 1e6);
    const double span = double(at.back() - at.front()) / 1e9;
    const double rate = double(at.size() - 1) / span;
    const double wanted = 1000.0 / settings.interval;
    bench::print("research_loop_exchanges", double(at.size()));
    bench::print("research_loop_interval_ms_median", bench::median(gaps));
    bench::print("research_loop_interval_ms_max", *std::max_element(gaps.begin(), gaps.end()));
    bench::print("research_loop_rate_per_s", rate);
    bench::print("research_loop_rate_error_percent", (rate - wanted) / wanted * 100.0);
    return 0;
}
