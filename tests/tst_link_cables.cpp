// The link through the cables users own, modelled in the simulated line: a
// USB chip that hands bytes over in 1 or 16 ms lumps, beside a unit that
// leaves up to 19 ms between its answer's bytes, and chips that cannot
// time a break, for which the link wakes the unit by a zero byte at a low
// baud rate once it has seen their break fail.
#include "link/comport.h"
#include "link/klinecable.h"
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/fixtures.h"
#include "support/scriptedline.h"

#include <QtTest>

namespace {

const char *kVehicle = R"(
unit 10 "Engine"
  wake 20..30
  p2 25
  id 9A "J5V03L09"
  reply 21 01 = 61 01 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 10 20 30 40 50 60 70 80 90 A0 B0 C0 D0 E0 F0 01 02 03 04 05 06 07 08 09
end
)";

using Status = LinkResult::Status;
using Way = kline::WakeUpWay;

// A line that says what a USB chip told of its latency, and nothing else.
class ToldLatency : public testing::ScriptedLine {
public:
    explicit ToldLatency(platform::LatencyFacts facts) : ScriptedLine({}), m_facts(facts) {}
    platform::LatencyFacts latency() const override { return m_facts; }

private:
    platform::LatencyFacts m_facts;
};

} // namespace

class TestLinkCables : public QObject {
    Q_OBJECT
    testing::SimulatedLink m_link;
    testing::MessageLog m_log;

    std::vector<double> pulseLows() const
    {
        std::vector<double> lows;
        for (const auto &p : m_link.line->pulses())
            lows.push_back(p.lowMs());
        return lows;
    }

private slots:
    void initTestCase()
    {
        m_log.install();
        m_link.attach();
    }
    void cleanupTestCase()
    {
        m_link.detach();
        m_log.uninstall();
    }
    void init()
    {
        m_link.reset(kVehicle);
        m_log.clear();
    }
    void cleanup()
    {
        if (ComPort.PortHandle != 0)
            ComPort.ClosePort();
    }

    // What the cable tells of its latency is what the link waits for; a
    // USB chip that tells nothing is taken to hold bytes 16 ms.
    void latencyOfTheCable_data()
    {
        QTest::addColumn<int>("toldMs");
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("takenMs");
        QTest::newRow("a plain serial port") << 0 << false << 0;
        QTest::newRow("an FTDI chip at 1 ms") << 1 << true << 1;
        QTest::newRow("an FTDI chip at 16 ms") << 16 << true << 16;
        QTest::newRow("a chip that does not tell") << -1 << true << kline::KLineCable::kUnknownUsbLatencyMs;
    }
    void latencyOfTheCable()
    {
        QFETCH(int, toldMs);
        QFETCH(bool, usb);
        QFETCH(int, takenMs);
        platform::LatencyFacts f;
        f.latencyMs = toldMs;
        f.usb = usb;
        const kline::KLineCable cable(std::make_unique<ToldLatency>(f));
        QCOMPARE(cable.traits().latencyMs, takenMs);
        QCOMPARE(kline::QuietMs(cable.traits().latencyMs), kline::kQuietMs + 1 + takenMs);
    }

    // Whole answers through every cable, whatever the unit leaves between
    // its bytes (up to 19 ms, within P1): nothing is cut short, and no byte
    // of an answer is ever taken for the next echo.
    void answersThroughACable_data()
    {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("p1Ms");
        QTest::newRow("direct") << 0 << 0;
        QTest::newRow("direct, 19 ms between bytes") << 0 << 19;
        QTest::newRow("1 ms cable, 19 ms between bytes") << 1 << 19;
        QTest::newRow("16 ms cable") << 16 << 0;
        QTest::newRow("16 ms cable, 5 ms between bytes") << 16 << 5;
        QTest::newRow("16 ms cable, 12 ms between bytes") << 16 << 12;
        QTest::newRow("16 ms cable, 19 ms between bytes") << 16 << 19;
    }
    void answersThroughACable()
    {
        QFETCH(int, latencyMs);
        QFETCH(int, p1Ms);
        sim::VehicleDesc desc = m_link.vehicle->description();
        desc.unit(0x10)->p1Ms = p1Ms;
        m_link.vehicle = sim::Vehicle::create(desc);
        m_link.cable.usbLatencyMs = latencyMs;
        ComPort.OpenPort();
        QVERIFY(ComPort.PortHandle != 0);
        QCOMPARE(ComPort.Adapter()->traits().latencyMs, latencyMs);
        QVERIFY(ComPort.StartCommunication(0x10));
        const QByteArray live = sim::answerFrame(0x10, m_link.vehicle->description().unit(0x10)->replies[0].second);
        const QByteArray ident = sim::answerFrame(0x10, QByteArray::fromHex("5a9a") + "J5V03L09");
        for (int i = 0; i < 4; ++i) {
            const bool odd = i % 2;
            const uint8_t liveRequest[] = {0x21, 0x01}, identRequest[] = {0x1A, 0x9A};
            const LinkResult r = ComPort.Exchange(0x10, odd ? identRequest : liveRequest, 2);
            QCOMPARE(r.status, Status::Answered);
            QCOMPARE(r.received.toHex(' '), (odd ? ident : live).toHex(' '));
            QCOMPARE(r.stray, 0);
            // The answer's last byte, then at most a lump later.
            const int wireMs = int(r.received.size() + 6) + 25 + int(r.received.size() - 1) * p1Ms;
            QVERIFY2(r.exchangeMs >= wireMs && r.exchangeMs < wireMs + 55 + 2 * latencyMs + 100,
                     qPrintable(QString::number(r.exchangeMs)));
        }
        QVERIFY(m_log.texts().isEmpty());
    }

    // How the unit is woken through each kind of chip: by the break it can
    // time, or, once a break nobody answered has shown what the chip does
    // with it, by a zero byte at 360 baud (9 bits: 25 ms low). The way
    // found holds for the port: the next session wakes the unit at once.
    void wakeUpThroughEachCable_data()
    {
        QTest::addColumn<int>("breakKind");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<std::vector<double>>("lows"); // of the pulses the line saw, in order
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("check");
        using B = sim::Cable::Break;
        using C = kline::BreakCheck;
        QTest::newRow("a timed break") << int(B::Timed) << 0 << std::vector<double>{25} << int(Way::Break)
                                       << int(C::Held);
        QTest::newRow("a timed break, 16 ms cable") << int(B::Timed) << 16 << std::vector<double>{25}
                                                    << int(Way::Break) << int(C::Held);
        QTest::newRow("a break the chip ignores") << int(B::None) << 0 << std::vector<double>{25}
                                                  << int(Way::SlowZero) << int(C::NotReadBack);
        QTest::newRow("a break the chip ignores, 16 ms cable") << int(B::None) << 16 << std::vector<double>{25}
                                                               << int(Way::SlowZero) << int(C::NotReadBack);
        QTest::newRow("a fixed 200 ms break") << int(B::Fixed200) << 0 << std::vector<double>{200, 25}
                                              << int(Way::SlowZero) << int(C::TooLong);
        QTest::newRow("a fixed 200 ms break, 16 ms cable") << int(B::Fixed200) << 16
                                                           << std::vector<double>{200, 25} << int(Way::SlowZero)
                                                           << int(C::TooLong);
    }
    void wakeUpThroughEachCable()
    {
        QFETCH(int, breakKind);
        QFETCH(int, latencyMs);
        QFETCH(std::vector<double>, lows);
        QFETCH(int, way);
        QFETCH(int, check);
        m_link.cable.breakKind = sim::Cable::Break(breakKind);
        m_link.cable.usbLatencyMs = latencyMs;
        ComPort.OpenPort();
        int attempts = 0;
        TCOMPortFunc::StartOptions o;
        o.report = [&](const LinkResult &) { ++attempts; };
        QVERIFY(ComPort.StartCommunication(0x10, o));
        QCOMPARE(int(ComPort.WakeUpWay()), way);
        QCOMPARE(int(ComPort.LastBreakCheck()), check);
        QCOMPARE(attempts, way == int(Way::Break) ? 1 : 2);
        const std::vector<double> seen = pulseLows();
        QCOMPARE(seen.size(), lows.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            // A break is timed by the machine; the zero byte by the baud rate.
            const double slack = i + 1 == seen.size() && way == int(Way::SlowZero) ? 0.01 : 10;
            QVERIFY2(seen[i] > lows[i] - 0.01 && seen[i] < lows[i] + slack, qPrintable(QString::number(seen[i])));
        }
        // Its high time: the zero byte's stop bit and what the link waits on.
        QVERIFY2(m_link.line->pulses().back().highMs() >= 24, qPrintable(QString::number(m_link.line->pulses().back().highMs())));
        QVERIFY(m_log.texts().isEmpty());

        // The next session on the same port wakes the unit the way found.
        ComPort.ClosePort();
        m_link.vehicle->endSessions();
        ComPort.OpenPort();
        attempts = 0;
        QVERIFY(ComPort.StartCommunication(0x10, o));
        QCOMPARE(attempts, 1);
        QCOMPARE(int(ComPort.WakeUpWay()), way);
    }

    // An adapter that cannot change its rate keeps to the break, and says
    // no echo was lost on the way.
    void aCableThatCannotChangeItsRate()
    {
        class FixedRate : public platform::SerialLine {
        public:
            explicit FixedRate(std::unique_ptr<platform::SerialLine> inner) : m_inner(std::move(inner)) {}
            bool readSettings() override { return m_inner->readSettings(); }
            bool applySettings(int b) override { return m_inner->applySettings(b); }
            bool applyTimeouts(int ms) override { return m_inner->applyTimeouts(ms); }
            bool setBaud(int) override { return false; }
            bool setBreak(bool on) override { return m_inner->setBreak(on); }
            bool discard() override { return m_inner->discard(); }
            Wait waitReadable(int ms) override { return m_inner->waitReadable(ms); }
            int queued() override { return m_inner->queued(); }
            int read(uint8_t *b, int n, int gap, int first) override { return m_inner->read(b, n, gap, first); }
            int write(const uint8_t *b, int n, int ms) override { return m_inner->write(b, n, ms); }
            void interrupt() override { m_inner->interrupt(); }

        private:
            std::unique_ptr<platform::SerialLine> m_inner;
        };
        m_link.cable.breakKind = sim::Cable::Break::None;
        m_link.wrap = [](std::unique_ptr<platform::SerialLine> l) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<FixedRate>(std::move(l));
        };
        ComPort.OpenPort();
        QVERIFY(!ComPort.StartCommunication(0x10));
        QCOMPARE(int(ComPort.WakeUpWay()), int(Way::Break));
        QCOMPARE(int(ComPort.LastBreakCheck()), int(kline::BreakCheck::NotReadBack));
    }
};

QTEST_MAIN(TestLinkCables)
#include "tst_link_cables.moc"
