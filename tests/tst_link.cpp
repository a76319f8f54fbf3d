// The link against the simulated vehicle: framing, the wake-up sweep, the
// echo and answer phases, faults of the line and of the unit, and many
// exchanges back to back with no stale outcome.
#include "link/comport.h"
#include "link/negresp.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/bounds.h"
#include "support/fixtures.h"
#include "support/parts.h"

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

QByteArray rx(int n) { return QByteArray(reinterpret_cast<const char *>(ComPort.RxBuffer), n); }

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

    // 1A id: the answer names the id it answers, so a stale buffer shows.
    // The outcome is read as every requester reads it, holding the lock.
    LinkOutcome request(std::initializer_list<uint8_t> data, std::unique_lock<std::recursive_mutex> &guard)
    {
        std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
        int n = 0;
        for (uint8_t b : data)
            ComPort.RequestData[n++] = b;
        ComPort.Discard();
        ComPort.SendRequest(0x10, 0, n);
        return ComPort.Outcome(guard);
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
        std::memset(ComPort.RequestData, 0xEE, sizeof ComPort.RequestData);
        std::memcpy(ComPort.RequestData, data.constData(), size_t(data.size()));
        ComPort.SendRequest(uint8_t(target), 0, int(data.size()));
        QCOMPARE(ComPort.FrameLength, int(data.size()) + 4);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ComPort.TxFrame), ComPort.FrameLength).toHex(),
                 frame.toHex());
        QCOMPARE(ComPort.TxFrame[ComPort.FrameLength], uint8_t(0));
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
        QVERIFY(!LinkReader);
        QVERIFY(!LinkWriter);
        m_link.attach();
    }

    void closeResets()
    {
        QCOMPARE(ComPort.OpenPort(), QString(" Открыт порт "));
        QVERIFY(LinkReader && LinkWriter);
        QCOMPARE(ComPort.ClosePort(), QString("Порт закрыт"));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!LinkReader && !LinkWriter);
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
        QCOMPARE(int64_t(b), ComPort.LastElapsed);
    }

    // Three attempts with the set pulse, then the sweep from P + N down to
    // P - N; it stops at the first unit that answers C1.
    void startCommunication_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::vector<int>>("pulses");
        QTest::addColumn<int>("boxes");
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
        QFETCH(int, boxes);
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
        m_link.vehicle = sim::Vehicle::create(desc);
        m_link.settings.initCycle = cycle;
        openPort();
        QCOMPARE(ComPort.StartCommunication(0x10), ok);
        QCOMPARE(ComPort.LinkUp, uint8_t(ok));
        QCOMPARE(pulseLows(), pulses);
        QCOMPARE(messages().size(), boxes);
        if (boxes)
            QCOMPARE(messages().first(), TCOMPortFunc::kNoAnswer);
        // The pulse holds the line for whole milliseconds, not much more.
        for (const auto &p : m_link.line->pulses()) {
            const double low = platform::ticksToMs(p.breakOff - p.breakOn);
            QVERIFY2(low - std::floor(low) < 0.9, qPrintable(QString::number(low)));
        }
    }

    void exchange()
    {
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        std::unique_lock<std::recursive_mutex> guard;
        const LinkOutcome o = request({0x21, 0x01}, guard);
        QVERIFY(o.echo && o.answer);
        QCOMPARE(o.received, 3 + 42 + 1);
        QCOMPARE(rx(5).toHex(' '), QByteArray("aa f1 10 61 01"));
        uint8_t sum = 0;
        for (int i = 0; i < 45; ++i)
            sum = uint8_t(sum + ComPort.RxBuffer[i]);
        QCOMPARE(ComPort.RxBuffer[45], sum);
    }

    // What reaches RxBuffer when the unit misbehaves.
    void unitFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("answerOK");
        QTest::addColumn<int>("rxLength");
        QTest::addColumn<QByteArray>("headAfterRule");
        QTest::addColumn<int>("pendingShown");
        QTest::newRow("pending then answer") << "pending1" << 1 << 7 + 23 << QByteArray::fromHex("93f1105a80") << 1;
        QTest::newRow("pending, answer too late") << "late" << 1 << 7 << QByteArray(5, '\0') << 1;
        QTest::newRow("pending flood") << "pending40" << 1 << 255 << QByteArray() << 36;
        QTest::newRow("300-byte answer") << "long" << 1 << 255 << QByteArray() << 0;
        QTest::newRow("negative 22") << "neg22" << 1 << 7 << QByteArray::fromHex("83f1107f1a") << 0;
        QTest::newRow("silent") << "silent" << 0 << 0 << QByteArray(5, '\0') << 0;
    }
    void unitFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, answerOK);
        QFETCH(int, rxLength);
        QFETCH(QByteArray, headAfterRule);
        QFETCH(int, pendingShown);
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
        std::unique_lock<std::recursive_mutex> guard;
        const LinkOutcome o = request({0x1A, 0x80}, guard);
        QVERIFY(o.echo);
        QCOMPARE(int(o.answer), answerOK);
        QCOMPARE(o.received, rxLength);
        int shown = 0;
        const int left = ResponsePendingRule(ComPort.RxBuffer, ComPort.RxLength, [&](const QString &t) {
            QCOMPARE(t, QString("ERROR 78: reqCorrectlyRcvd-RspPending"));
            ++shown;
        });
        QVERIFY(left >= 0 && left <= 255);
        QCOMPARE(shown, pendingShown);
        if (!headAfterRule.isEmpty())
            QCOMPARE(rx(headAfterRule.size()).toHex(' '), headAfterRule.toHex(' '));
    }

    // An adapter unplugged mid-exchange: the cycle ends with both flags
    // cleared and the lock free, so the requester never hangs; the write
    // failure is told once for the port, and by the requester, never by a
    // link thread.
    void deviceFailsMidSession()
    {
        openPort();
        QVERIFY(ComPort.StartCommunication(0x10));
        unplug(m_link.line, true);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3; ++i) {
            std::unique_lock<std::recursive_mutex> guard;
            const LinkOutcome o = request({0x21, 0x01}, guard);
            QVERIFY(!o.echo && !o.answer);
        }
        QVERIFY2(t.elapsed() < testing::bound(1500), qPrintable(QString::number(t.elapsed())));
        QCOMPARE(messages(), QStringList{TCOMPortFunc::kWriteError});
        QVERIFY(!ComPort.StartCommunication(0x10));
        QCOMPARE(messages().size(), 1);
        unplug(m_link.line, false);
        std::unique_lock<std::recursive_mutex> guard;
        QVERIFY(request({0x21, 0x01}, guard).answer);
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
        std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
        ComPort.RequestData[0] = 0x1A;
        ComPort.RequestData[1] = 0x80;
        ComPort.SendRequest(0x10, 0, 2); // never collected
        std::unique_lock<std::recursive_mutex> guard;
        const LinkOutcome o = request({0x1A, 0x90}, guard);
        QVERIFY(!o.echo && !o.answer);
        QCOMPARE(rx(8), QByteArray(8, '\0'));
        QCOMPARE(testing::sentFrames(*m_link.vehicle), QStringList{"10:1a80"}); // the writer was not woken
        QVERIFY(messages().isEmpty());
        guard.unlock();
        // The link goes on as before.
        QVERIFY(request({0x1A, 0x90}, guard).answer);
        QCOMPARE(rx(5).toHex(' '), QByteArray("8a f1 10 5a 90"));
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
            std::unique_lock<std::recursive_mutex> guard;
            const LinkOutcome o = request({0x1A, id}, guard);
            QVERIFY2(o.echo && o.answer, qPrintable(QString::number(i)));
            if (id == 0x55) {
                QCOMPARE(rx(7).toHex(' '), QByteArray("83 f1 10 7f 1a 12 2f"));
            } else {
                QCOMPARE(ComPort.RxBuffer[3], uint8_t(0x5A));
                QCOMPARE(ComPort.RxBuffer[4], id);
            }
        }
        QVERIFY(messages().isEmpty());
    }
};

QTEST_MAIN(TestLink)
#include "tst_link.moc"
