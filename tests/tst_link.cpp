// The link against the simulated vehicle and against lines that play a
// script: framing, the wake-up sweep, the typed result of an exchange for
// every way a line and a unit can answer, faults of the line and of the
// unit, and many exchanges back to back with no stale outcome.
#include "link/comport.h"
#include "link/negresp.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/bounds.h"
#include "support/fixtures.h"
#include "support/parts.h"
#include "support/scriptedline.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

const char *kVehicle = R"(
unit 10 "Engine"
  wake 20..30
  p2 25
  id 80 "XTA21120050000001"
  id 90 "J5V05L09"
  reply 21 01 = 61 01 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 10 20 30 40 50 60 70 80 90 A0 B0 C0 D0 E0 F0 01 02 03 04 05 06 07 08 09
end
)";

// Wraps a line whose next wait hangs on demand, as a wedged driver does.
class WedgingLine : public platform::SerialLine {
public:
    explicit WedgingLine(std::unique_ptr<platform::SerialLine> inner) : m_inner(std::move(inner)) {}
    std::atomic<int> stallMs{0};
    bool readSettings() override { return m_inner->readSettings(); }
    bool applySettings(int b) override { return m_inner->applySettings(b); }
    bool applyTimeouts(int ms) override { return m_inner->applyTimeouts(ms); }
    bool setBreak(bool on) override { return m_inner->setBreak(on); }
    bool discard() override { return m_inner->discard(); }
    Wait waitReadable(int ms) override
    {
        if (const int stall = stallMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        return m_inner->waitReadable(ms);
    }
    int queued() override { return m_inner->queued(); }
    int read(uint8_t *b, int n, int gap, int first) override { return m_inner->read(b, n, gap, first); }
    int write(const uint8_t *b, int n, int ms) override { return m_inner->write(b, n, ms); }
    void interrupt() override { m_inner->interrupt(); }

private:
    std::unique_ptr<platform::SerialLine> m_inner;
};

void unplug(sim::SimLine *line, bool unplugged)
{
    sim::SimLine::LineFaults f;
    f.hungUp = unplugged;
    line->setLineFaults(f);
}

using Status = LinkResult::Status;

} // namespace

Q_DECLARE_METATYPE(testing::ScriptedLine::Script)

namespace {

} // namespace

class TestLink : public QObject {
    Q_OBJECT
    testing::SimulatedLink m_link;
    testing::MessageLog m_log;
    WedgingLine *m_wedging = nullptr;

    QStringList messages() const { return m_log.texts(); }

    void openPort()
    {
        ComPort.OpenPort();
        QVERIFY(ComPort.PortHandle != 0);
        QVERIFY(m_link.line);
    }

    // 1A id: the answer names the id it answers, so a stale outcome shows.
    LinkResult request(std::initializer_list<uint8_t> data, const kline::StopFn &stop = {})
    {
        return ComPort.Exchange(0x10, data.begin(), int(data.size()), 0, stop);
    }

    std::vector<int> pulseLows() const
    {
        std::vector<int> lows;
        for (const auto &p : m_link.line->pulses())
            lows.push_back(int((p.breakOff - p.breakOn) / 1'000'000));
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
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_link.reset(kVehicle);
        m_wedging = nullptr;
        m_log.clear();
    }
    void cleanup()
    {
        if (ComPort.PortHandle != 0)
            ComPort.ClosePort();
    }

    void framing_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("21 01 to the engine") << 0x10 << QByteArray::fromHex("2101") << QByteArray::fromHex("8210f12101a5");
        QTest::newRow("start communication") << 0x10 << QByteArray::fromHex("81") << QByteArray::fromHex("8110f18103");
        QTest::newRow("checksum wraps") << 0xC0 << QByteArray::fromHex("3bffff") << QByteArray::fromHex("83c0f13bffff6d");
        QTest::newRow("25 data bytes") << 0x41 << QByteArray(25, '\x01')
                                       << QByteArray::fromHex("9941f1") + QByteArray(25, '\x01') + QByteArray(1, char(0xE4));
    }
    void framing()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        // No port is open: the frame is built, nothing is sent.
        const LinkResult r = ComPort.Exchange(uint8_t(target), reinterpret_cast<const uint8_t *>(data.constData()),
                                              int(data.size()));
        QCOMPARE(r.status, Status::NotSent);
        QCOMPARE(r.request.toHex(), frame.toHex());
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("no such device") << "/dev/ttyDOESNOTEXIST9";
        QTest::newRow("not a tty") << "/dev/null";
        QTest::newRow("empty name") << "";
    }
    void openFailures()
    {
        QFETCH(QString, port);
        ComPort.SetLineFactory({}); // real devices
        m_link.settings.port = port;
        QCOMPARE(ComPort.OpenPort(), QString(" Не удалось открыть порт "));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!ComPort.ThreadsRunning());
        m_link.attach();
    }

    void closeResets()
    {
        QCOMPARE(ComPort.OpenPort(), QString(" Открыт порт "));
        QVERIFY(ComPort.ThreadsRunning());
        QCOMPARE(ComPort.ClosePort(), QString("Порт закрыт"));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!ComPort.ThreadsRunning());
        QCOMPARE(ComPort.ClosePort(), QString("Порт закрыт")); // closing twice is harmless
    }

    void secondOpenIsRefused()
    {
        openPort();
        const int mine = ComPort.OpenedHandle();
        QVERIFY(mine != 0);
        int theirs = -1;
        std::thread other([&] {
            ComPort.OpenPort();
            theirs = ComPort.OpenedHandle();
            ComPort.ClosePort(theirs); // a refused worker's clean-up
        });
        other.join();
        QCOMPARE(theirs, 0);
        QCOMPARE(ComPort.PortHandle, mine);
        QVERIFY(ComPort.StartCommunication(0x10));
    }

    void waits()
    {
        for (int ms : {0, -5}) {
            const int64_t t0 = platform::nowTicks();
            ComPort.WaitMs(ms);
            QVERIFY(platform::nowTicks() - t0 < 1'000'000);
        }
        ComPort.StartTimer();
        const int64_t t0 = platform::nowTicks();
        ComPort.WaitMs(25);
        const double took = platform::ticksToMs(platform::nowTicks() - t0);
        QVERIFY2(took >= 25.0 && took < 35.0, qPrintable(QString::number(took)));
        const int a = ComPort.ElapsedMs();
        const int b = ComPort.ElapsedMs();
        QVERIFY(a >= 25 && b >= a);
        QCOMPARE(int64_t(b), ComPort.LastElapsed());
    }

    // Three attempts with the set pulse, then the sweep from P + N down to
    // P - N; it stops at the first unit that answers C1.
    void startCommunication_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::vector<int>>("pulses");
        QTest::addColumn<int>("noEcho"); // attempts reported without an echo
        QTest::newRow("first try") << "" << 0 << true << std::vector<int>{25} << 0;
        QTest::newRow("sweep reaches 23") << "wake23" << 2 << true << std::vector<int>{25, 25, 25, 27, 26, 25, 24, 23} << 0;
        QTest::newRow("sweep misses") << "wake35" << 2 << false << std::vector<int>{25, 25, 25, 27, 26, 25, 24, 23} << 0;
        QTest::newRow("unit silent") << "absent" << 0 << false << std::vector<int>{25, 25, 25, 25} << 0;
        QTest::newRow("unit asks for time first") << "pending" << 0 << true << std::vector<int>{25} << 0;
        QTest::newRow("no adapter") << "noadapter" << 2 << false << std::vector<int>{25} << 1;
    }
    void startCommunication()
    {
        QFETCH(QString, setup);
        QFETCH(int, cycle);
        QFETCH(bool, ok);
        QFETCH(std::vector<int>, pulses);
        QFETCH(int, noEcho);
        sim::VehicleDesc desc = m_link.vehicle->description();
        if (setup == "wake23")
            desc.unit(0x10)->wakeLowMinMs = desc.unit(0x10)->wakeLowMaxMs = 23;
        if (setup == "wake35")
            desc.unit(0x10)->wakeLowMinMs = desc.unit(0x10)->wakeLowMaxMs = 35;
        if (setup == "absent")
            desc.unit(0x10)->faults.absent = true;
        if (setup == "pending")
            desc.unit(0x10)->faults.pendingFrames = 3;
        desc.noAdapter = setup == "noadapter";
        m_link.settings.initCycle = cycle;
        int reported = 0, withoutEcho = 0;
        LinkResult last;
        bool up = false;
        // A unit that wakes on one pulse length only misses a pulse the
        // scheduler stretched (a loaded machine): such a run is tried once
        // more on a fresh line; a fault of ours fails both.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                ComPort.ClosePort();
                m_link.line = nullptr;
            }
            m_link.vehicle = sim::Vehicle::create(desc);
            openPort();
            reported = withoutEcho = 0;
            TCOMPortFunc::StartOptions o;
            o.report = [&](const LinkResult &r) {
                ++reported;
                withoutEcho += r.status == Status::NoEcho;
            };
            o.last = &last;
            up = ComPort.StartCommunication(0x10, o);
            const std::vector<int> lows = pulseLows();
            const bool stretched = !std::equal(lows.begin(), lows.end(), pulses.begin(), pulses.end(),
                                               [](int low, int asked) { return low == asked; });
            if (up == ok || !stretched)
                break;
            qInfo("a pulse was stretched and the unit missed it: once more");
        }
        QCOMPARE(up, ok);
        QCOMPARE(ComPort.LinkUp.load(), uint8_t(ok));
        // Each wake-up holds the line for the whole milliseconds asked, never
        // less. Longer only when the scheduler took the core away just then
        // (a loaded machine): one such pulse per row is forgiven, more is a
        // fault of ours. How close the pulses come is bench_link's figure.
        const std::vector<int> lows = pulseLows();
        QCOMPARE(lows.size(), pulses.size());
        int slips = 0;
        for (size_t i = 0; i < lows.size(); ++i) {
            QVERIFY2(lows[i] >= pulses[i],
                     qPrintable(QString("pulse %1: %2 ms, asked %3").arg(i).arg(lows[i]).arg(pulses[i])));
            slips += lows[i] != pulses[i];
        }
        QVERIFY2(slips <= 1, qPrintable(QString("%1 pulses longer than asked").arg(slips)));
        QCOMPARE(reported, int(pulses.size()));
        QCOMPARE(withoutEcho, noEcho);
        QCOMPARE(last.answered() && kwp::StartAccepted(last.answer), ok);
        // The link reports; it never shows a box itself.
        QVERIFY(messages().isEmpty());
    }

    void exchange()
    {
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        const LinkResult r = request({0x21, 0x01});
        QCOMPARE(r.status, Status::Answered);
        QVERIFY(r.echo);
        QCOMPARE(r.received.size(), 3 + 42 + 1);
        QCOMPARE(r.received.left(5).toHex(' '), QByteArray("aa f1 10 61 01"));
        QCOMPARE(r.answer.length, 42);
        QCOMPARE(r.answer.frameBytes, r.received);
        QCOMPARE(r.request.toHex(' '), QByteArray("82 10 f1 21 01 a5"));
    }

    // The typed result of one exchange for every way a line can answer, on
    // a line that plays its script after the frame: status, what was kept
    // and read, and how long it took. A whole answer ends with its last
    // byte; only what no frame explains waits for the line to fall quiet.
    void typedExchange_data()
    {
        using testing::ScriptedLine;
        QTest::addColumn<ScriptedLine::Script>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("kept"); // the answer's bytes as kept
        QTest::addColumn<bool>("readable");   // a whole valid frame a decoder may read
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        const QByteArray answer = sim::answerFrame(0x10, QByteArray::fromHex("6101") + QByteArray(40, '\x11'));
        const QByteArray pending = sim::answerFrame(0x10, QByteArray::fromHex("7f2178"));
        const QByteArray other = sim::answerFrame(0x10, QByteArray::fromHex("6103aabb"));
        QByteArray badSum = answer;
        badSum[badSum.size() - 1] = char(badSum.back() + 1);
        auto chunks = [](std::vector<ScriptedLine::Chunk> c) {
            ScriptedLine::Script s;
            s.chunks = std::move(c);
            return s;
        };
        ScriptedLine::Script flood;
        for (int i = 0; i < 40; ++i)
            flood.chunks.push_back({25, pending});
        flood.chunks.push_back({25, answer});
        ScriptedLine::Script noEcho;
        noEcho.echo = false;
        ScriptedLine::Script writeFails;
        writeFails.writeFails = true;
        ScriptedLine::Script lost = chunks({{25, answer, 2}});
        lost.hangUpMs = 50;
        ScriptedLine::Script babble;
        babble.babbleMs = 2;
        ScriptedLine::Script lateTail = chunks({{25, answer}});
        lateTail.before = other.mid(3);
        ScriptedLine::Script foreign = chunks({{0, other}});
        foreign.echo = false;
        ScriptedLine::Script altered = chunks({{25, answer}});
        altered.echoAs = QByteArray::fromHex("8210f12181a5");
        ScriptedLine::Script cut = chunks({{25, answer}});
        cut.echoAs = QByteArray::fromHex("8210f1");

        // The answer's 46 bytes take about 46 ms after P2: a whole one ends
        // there, with no 20 ms of quiet on top.
        QTest::newRow("answered") << chunks({{25, answer}}) << int(Status::Answered) << answer << true << 0 << 70 << 400;
        QTest::newRow("silent") << chunks({}) << int(Status::Silent) << QByteArray() << false << 0 << 1000 << 1500;
        QTest::newRow("no echo") << noEcho << int(Status::NoEcho) << QByteArray() << false << 0 << 1000 << 1500;
        QTest::newRow("write failed") << writeFails << int(Status::WriteFailed) << QByteArray() << false << 0 << 0
                                      << 1500;
        QTest::newRow("lost mid-answer") << lost << int(Status::LineLost) << QByteArray() << false << 0 << 40 << 400;
        QTest::newRow("pending, then the answer 0.8 s later")
            << chunks({{25, pending}, {800, answer}}) << int(Status::Answered) << answer << true << 1 << 850 << 1300;
        QTest::newRow("a flood of 40 pending frames") << flood << int(Status::Answered) << answer << true << 40 << 1300
                                                      << 2500;
        QTest::newRow("a line that never falls quiet")
            << babble << int(Status::Garbled) << QByteArray() << false << 0 << kline::kAnswerCapMs
            << kline::kAnswerCapMs + 1500;
        QTest::newRow("a frame cut short") << chunks({{25, answer.left(20)}}) << int(Status::Garbled)
                                           << answer.left(20) << false << 0 << 60 << 400;
        QTest::newRow("a bad checksum") << chunks({{25, badSum}}) << int(Status::Garbled) << badSum << false << 0 << 90
                                        << 400;
        QTest::newRow("bytes no frame explains") << chunks({{25, QByteArray::fromHex("0102030405")}})
                                                 << int(Status::Garbled) << QByteArray::fromHex("0102030405") << false
                                                 << 0 << 50 << 400;
        QTest::newRow("an earlier answer's tail before the echo")
            << lateTail << int(Status::Answered) << answer << true << 0 << 70 << 400;
        QTest::newRow("bytes on the line, never our echo")
            << foreign << int(Status::LineBusy) << QByteArray() << false << 0 << 0 << 1500;
        // What follows an echo that is not ours is no answer to us. Once a
        // byte broke it, the echo may still begin later (a late answer may
        // hold the line): the wait is the first byte's.
        QTest::newRow("an echo with a byte changed") << altered << int(Status::LineBusy) << QByteArray() << false << 0
                                                     << 0 << 1500;
        QTest::newRow("an echo cut short") << cut << int(Status::LineBusy) << QByteArray() << false << 0 << 0 << 400;
        QTest::newRow("two frames back to back") << chunks({{25, answer + other}}) << int(Status::Answered) << answer
                                                 << true << 0 << 70 << 400;
    }
    void typedExchange()
    {
        QFETCH(testing::ScriptedLine::Script, script);
        QFETCH(int, status);
        QFETCH(QByteArray, kept);
        QFETCH(bool, readable);
        QFETCH(int, pending);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        m_link.wrap = [script](std::unique_ptr<platform::SerialLine>) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<testing::ScriptedLine>(script);
        };
        openPort();
        QElapsedTimer t;
        t.start();
        const LinkResult r = request({0x21, 0x01});
        const qint64 took = t.elapsed();
        QCOMPARE(int(r.status), status);
        if (!kept.isEmpty() || status == int(Status::Garbled))
            QCOMPARE(r.received.left(kept.isEmpty() ? 0 : kept.size()).toHex(' '), kept.toHex(' '));
        if (!kept.isEmpty())
            QCOMPARE(r.received.size(), kept.size());
        QCOMPARE(r.heard() && !r.answer.corrupt(), readable);
        QCOMPARE(r.pending, pending);
        QCOMPARE(r.capped, status == int(Status::Garbled) && kept.isEmpty());
        QVERIFY2(r.exchangeMs >= minMs && r.exchangeMs <= maxMs, qPrintable(QString::number(r.exchangeMs)));
        QVERIFY2(took <= maxMs + 100, qPrintable(QString::number(took)));
        QVERIFY(messages().isEmpty());
    }

    // A late tail that ends as the frame begins (target 82: the frame opens
    // 82 82 F1) is dropped up to where the echo really begins.
    void echoAfterATailThatEndsLikeItBegins()
    {
        testing::ScriptedLine::Script script;
        script.before = QByteArray::fromHex("5a82");
        script.chunks = {{25, sim::answerFrame(0x82, QByteArray::fromHex("6101"))}};
        m_link.wrap = [script](std::unique_ptr<platform::SerialLine>) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<testing::ScriptedLine>(script);
        };
        openPort();
        const uint8_t data[] = {0x21, 0x01};
        const LinkResult r = ComPort.Exchange(0x82, data, 2);
        QCOMPARE(r.request.left(3).toHex(' '), QByteArray("82 82 f1"));
        QCOMPARE(r.status, Status::Answered);
        QCOMPARE(r.stray, 2);
    }

    // The requester's bounded stop ends an exchange however much the line
    // talks, and it counts as stopped, not as an answer.
    void stopEndsAnExchange()
    {
        testing::ScriptedLine::Script babble;
        babble.babbleMs = 2;
        m_link.wrap = [babble](std::unique_ptr<platform::SerialLine>) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<testing::ScriptedLine>(babble);
        };
        openPort();
        QElapsedTimer t;
        t.start();
        const LinkResult r = request({0x21, 0x01}, [&t] { return t.elapsed() > 300; });
        QCOMPARE(r.status, Status::Stopped);
        QVERIFY2(t.elapsed() < 450, qPrintable(QString::number(t.elapsed())));
    }

    // The simulated unit's own faults through the link: response-pending
    // frames are skipped as they come, however many and however late the
    // answer after them (within P2*).
    void unitFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("pending then answer") << "pending1" << int(Status::Answered) << 1 << QByteArray::fromHex("93f1105a80");
        QTest::newRow("pending, answer 60 ms later") << "late" << int(Status::Answered) << 1
                                                     << QByteArray::fromHex("93f1105a80");
        QTest::newRow("pending flood") << "pending40" << int(Status::Answered) << 40 << QByteArray::fromHex("93f1105a80");
        QTest::newRow("300-byte answer: its first frame") << "long" << int(Status::Answered) << 0
                                                          << QByteArray::fromHex("80f110ff5a80");
        QTest::newRow("negative 22") << "neg22" << int(Status::Answered) << 0 << QByteArray::fromHex("83f1107f1a22");
        QTest::newRow("silent") << "silent" << int(Status::Silent) << 0 << QByteArray();
    }
    void unitFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(int, pending);
        QFETCH(QByteArray, head);
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        sim::UnitFaults f;
        if (fault == "pending1")
            f.pendingFrames = 1;
        if (fault == "late") {
            f.pendingFrames = 1;
            f.lateAnswerMs = 60;
        }
        if (fault == "pending40")
            f.pendingFrames = 40;
        if (fault == "long")
            f.longAnswer = true;
        if (fault == "neg22")
            f.negativeCode = 0x22;
        if (fault == "silent")
            f.silentAfter = 0;
        QVERIFY(m_link.vehicle->setFaults(0x10, f));
        const LinkResult r = request({0x1A, 0x80});
        QVERIFY(r.echo);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.pending, pending);
        QCOMPARE(r.received.left(head.size()).toHex(' '), head.toHex(' '));
        if (fault == "long")
            QCOMPARE(r.received.size(), kline::kMaxFrame);
    }

    // An adapter unplugged mid-exchange: the cycle ends with both flags
    // cleared and the lock free, so the requester never hangs; each
    // exchange says the frame could not be written, and no box is shown by
    // the link.
    void deviceFailsMidSession()
    {
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        unplug(m_link.line, true);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3; ++i) {
            const LinkResult r = request({0x21, 0x01});
            QVERIFY(!r.echo);
            QCOMPARE(r.status, Status::WriteFailed);
        }
        QVERIFY2(t.elapsed() < testing::bound(1500), qPrintable(QString::number(t.elapsed())));
        QVERIFY(!ComPort.StartCommunication(0x10));
        QVERIFY(messages().isEmpty());
        unplug(m_link.line, false);
        QVERIFY(request({0x21, 0x01}).answered());
    }

    // A reader still busy with an earlier request that nobody collected
    // (its line wedged for 3 s) cannot arm for the next one in time: that
    // request is not sent at all, and its requester sees nothing rather
    // than the earlier request's bytes.
    void requesterNeverSeesAnEarlierCycle()
    {
        m_link.wrap = [this](std::unique_ptr<platform::SerialLine> inner) -> std::unique_ptr<platform::SerialLine> {
            auto wedging = std::make_unique<WedgingLine>(std::move(inner));
            m_wedging = wedging.get();
            return wedging;
        };
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        m_link.vehicle->clearRequestLog();
        m_wedging->stallMs = 3000;
        const uint8_t first[] = {0x1A, 0x80};
        ComPort.SendOnly(0x10, first, 2); // never collected
        const LinkResult r = request({0x1A, 0x90});
        QCOMPARE(r.status, Status::NotSent);
        QVERIFY(!r.echo && r.received.isEmpty());
        QCOMPARE(testing::sentFrames(*m_link.vehicle), QStringList{"10:1a80"}); // the writer was not woken
        QVERIFY(messages().isEmpty());
        // The link goes on as before.
        const LinkResult next = request({0x1A, 0x90});
        QVERIFY(next.answered());
        QCOMPARE(next.received.left(5).toHex(' '), QByteArray("8a f1 10 5a 90"));
    }

    // Two links, each on a simulated line of its own, exchanging at the same
    // time: nothing of one reaches the other, and each keeps its own lease.
    void twoLinksAtOnce()
    {
        TCOMPortFunc second;
        testing::SimulatedLink other(second);
        other.reset(QByteArray(kVehicle).replace("J5V05L09", "M7V07E23"));
        other.attach();
        openPort();
        QCOMPARE(second.OpenPort(), TCOMPortFunc::kOpened);
        QVERIFY(ComPort.StartCommunication(0x10));
        QVERIFY(second.StartCommunication(0x10));

        const LinkLease mine = ComPort.take(QStringLiteral("первый"));
        const LinkLease theirs = second.take(QStringLiteral("второй"));
        QVERIFY(mine && theirs);

        std::atomic<int> wrong{0};
        auto run = [&wrong](TCOMPortFunc &link, const QByteArray &firmware) {
            const uint8_t id[] = {0x1A, 0x90};
            for (int i = 0; i < 30; ++i) {
                const LinkResult r = link.Exchange(0x10, id, 2);
                if (!r.answered() || r.answer.text() != firmware)
                    ++wrong;
            }
        };
        std::thread a([&] { run(ComPort, "J5V05L09"); });
        std::thread b([&] { run(second, "M7V07E23"); });
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
        second.ClosePort();
        other.detach();
    }

    // One holder of the line at a time: a second taker is told who holds
    // it, and the line is free again once the lease is dropped, whatever
    // way its holder ends.
    void leaseIsOneAtATime()
    {
        QVERIFY(!ComPort.leased());
        {
            LinkLease first = ComPort.take(QStringLiteral("определение конфигурации"));
            QVERIFY(first);
            QVERIFY(!ComPort.take(QStringLiteral("проверка адаптера")));
            QCOMPARE(ComPort.holder(), QStringLiteral("определение конфигурации"));
            LinkLease moved = std::move(first);
            QVERIFY(!first && moved && ComPort.leased());
            first.release(); // an empty lease releases nothing
            QVERIFY(ComPort.leased());
        }
        QVERIFY(!ComPort.leased());
        QVERIFY(ComPort.holder().isEmpty());
        // From another thread too, as the adapter check takes it.
        bool taken = false;
        std::thread([&] { taken = bool(ComPort.take(QStringLiteral("проверка адаптера"))); }).join();
        QVERIFY(taken);
        QVERIFY(!ComPort.leased());
    }

    // Many exchanges back to back, answered and unanswered in turn: each
    // outcome belongs to its own request.
    void manyExchanges()
    {
        const int count = qEnvironmentVariableIntValue("MORVANE_EXCHANGES") > 0
                              ? qEnvironmentVariableIntValue("MORVANE_EXCHANGES")
                              : 400;
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        const uint8_t ids[3] = {0x80, 0x90, 0x55};
        for (int i = 0; i < count; ++i) {
            const uint8_t id = ids[i % 3];
            const LinkResult r = request({0x1A, id});
            QVERIFY2(r.answered(), qPrintable(QString::number(i)));
            if (id == 0x55) {
                QCOMPARE(r.received.toHex(' '), QByteArray("83 f1 10 7f 1a 12 2f"));
            } else {
                QCOMPARE(r.answer.sid(), uint8_t(0x5A));
                QCOMPARE(r.answer.Resp[1], id);
            }
        }
        QVERIFY(messages().isEmpty());
    }
};

QTEST_MAIN(TestLink)
#include "tst_link.moc"
