// sim::SimLine: the in-process K-line with its byte schedule. Timing checks
// use lower bounds the schedule guarantees and generous upper bounds (the
// machine is shared and noisy).
#include "platform/timing.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QtTest>

#include <atomic>
#include <thread>

using sim::hex;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kByteNs = 961'538; // 10 bits at 10400 baud

double msSince(int64_t t)
{
    return double(platform::nowTicks() - t) / 1e6;
}

QByteArray readAll(sim::SimLine &line, int max, int interByteMs, int firstByteMs = 1000)
{
    QByteArray b(max, '\0');
    const int n = line.read(reinterpret_cast<uint8_t *>(b.data()), max, interByteMs, firstByteMs);
    return n < 0 ? QByteArray("<error>") : b.left(n);
}

int write(sim::SimLine &line, const QByteArray &bytes)
{
    return line.write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), 1000);
}

void pulse(sim::SimLine &line, int lowMs, int highMs)
{
    line.setBreak(true);
    platform::busyWaitMs(lowMs);
    line.setBreak(false);
    platform::busyWaitMs(highMs);
}

// The default vehicle with unit 10 accepting any pulse: on a loaded machine
// the tester's own 25 ms pulse can stretch past the 20..30 window, and most
// tests here are not about the window.
std::shared_ptr<sim::Vehicle> wideVehicle()
{
    sim::VehicleDesc d = sim::VehicleDesc::defaultVehicle();
    d.unit(0x10)->wakeLowMinMs = 0;
    d.unit(0x10)->wakeLowMaxMs = 100000;
    return sim::Vehicle::create(d);
}

bool inDefaultWindow(double lowMs)
{
    return lowMs >= 20 && lowMs < 31;
}

// Wakes unit 10 with a 25 ms pulse and reads 00 + echo + answer.
QByteArray startCommunication(sim::SimLine &line, uint8_t unit = 0x10)
{
    line.discard();
    pulse(line, 25, 25);
    write(line, sim::testerFrame(unit, hex("81")));
    return readAll(line, 64, 40);
}

} // namespace

class TstSimLine : public QObject {
    Q_OBJECT

private slots:
    void settings()
    {
        sim::SimLine line(sim::Vehicle::create());
        QVERIFY(line.readSettings());
        QVERIFY(line.applySettings(10400));
        QVERIFY(line.applyTimeouts(20));
        QCOMPARE(line.byteNs(), kByteNs);
        QVERIFY(line.applySettings(9600));
        QCOMPARE(line.byteNs(), int64_t(10) * 1'000'000'000 / 9600);
        QVERIFY(!line.applySettings(0));

        sim::SimLine::LineFaults f;
        f.readSettingsFails = true;
        line.setLineFaults(f);
        QVERIFY(!line.readSettings());
        QVERIFY(!line.lastError().empty());
        f = {};
        f.applySettingsFails = true;
        line.setLineFaults(f);
        QVERIFY(!line.applySettings(10400));
        f = {};
        f.applyTimeoutsFails = true;
        line.setLineFaults(f);
        QVERIFY(!line.applyTimeouts(20));
        f = {};
        f.writeFails = true;
        line.setLineFaults(f);
        QCOMPARE(write(line, hex("81 10 F1 81 03")), -1);
        f = {};
        f.writeStalls = true;
        line.setLineFaults(f);
        const int64_t t = platform::nowTicks();
        QCOMPARE(line.write(reinterpret_cast<const uint8_t *>("\x81"), 1, 50), 0);
        QVERIFY(msSince(t) >= 49);
        line.setLineFaults({});
    }

    void echoTiming()
    {
        sim::SimLine line(sim::Vehicle::create());
        // 29 bytes to a unit that does not exist: only the echo comes back.
        const QByteArray frame = sim::testerFrame(0x77, QByteArray(25, '\x11'));
        QCOMPARE(frame.size(), 29);
        const int64_t before = platform::nowTicks();
        QCOMPARE(write(line, frame), 29);
        const int64_t after = platform::nowTicks();
        // Nothing is readable before its byte time has passed.
        QVERIFY(line.queued() < 29);
        // The schedule: one byte every 0.9615 ms from the write.
        QVERIFY(line.lineFreeAt() >= before + 29 * kByteNs);
        QVERIFY(line.lineFreeAt() <= after + 29 * kByteNs);

        QList<double> at;
        QByteArray echo;
        for (int i = 0; i < 29; ++i) {
            uint8_t b = 0;
            QCOMPARE(line.read(&b, 1, 50, 1000), 1);
            at << double(platform::nowTicks() - before) / 1e6;
            echo.append(char(b));
        }
        QCOMPARE(echo, frame);
        for (int i = 0; i < 29; ++i)
            QVERIFY2(at[i] >= (i + 1) * 0.9615 - 0.01, qPrintable(QString("byte %1 at %2 ms").arg(i).arg(at[i])));
        QVERIFY2(at[28] < 1000, qPrintable(QString::number(at[28])));
        // Nothing else follows.
        QCOMPARE(line.waitReadable(60), platform::SerialLine::Wait::Timeout);
    }

    void writesQueueBehindEachOther()
    {
        sim::SimLine line(sim::Vehicle::create());
        const int64_t before = platform::nowTicks();
        write(line, hex("01 02 03 04 05"));
        write(line, hex("06 07 08 09 0A"));
        QVERIFY(line.lineFreeAt() >= before + 10 * kByteNs);
        QCOMPARE(readAll(line, 20, 30), hex("01 02 03 04 05 06 07 08 09 0A"));
        QVERIFY(msSince(before) >= 9.6);
    }

    void startCommunicationAndAnswerAfterP2()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        const QByteArray got = startCommunication(line);
        QCOMPARE(sim::toHex(got), sim::toHex(hex("00 81 10 F1 81 03 83 F1 10 C1 EF 8F C3")));
        QVERIFY(v->sessionActive(0x10));
        const sim::WakePulse w = v->lastWake(0x10);
        QCOMPARE(int(w.kind), int(sim::WakePulse::Kind::Measured));
        QVERIFY2(w.lowMs >= 25 && w.lowMs < 500, qPrintable(QString::number(w.lowMs)));
        QVERIFY2(w.highMs >= 25 && w.highMs < 500, qPrintable(QString::number(w.highMs)));

        // 21 01: echo of 6 bytes, then after P2 = 25 ms the 44-byte answer.
        const QByteArray req = sim::testerFrame(0x10, hex("21 01"));
        const int64_t before = platform::nowTicks();
        write(line, req);
        const int64_t after = platform::nowTicks();
        const int64_t answerEnd = 6 * kByteNs + 25 * kMs + 44 * kByteNs;
        QVERIFY(line.lastRxTicks() >= before + answerEnd);
        QVERIFY(line.lastRxTicks() <= after + answerEnd);

        QCOMPARE(readAll(line, 6, 20), req);
        QCOMPARE(line.waitReadable(1000), platform::SerialLine::Wait::Ready);
        const double firstAnswerByte = msSince(before);
        QVERIFY2(firstAnswerByte >= 6 * 0.9615 + 25 + 0.9615 - 0.01, qPrintable(QString::number(firstAnswerByte)));
        QVERIFY2(firstAnswerByte < 1000, qPrintable(QString::number(firstAnswerByte)));
        const QByteArray answer = readAll(line, 255, 20);
        QCOMPARE(answer.size(), 44);
        QCOMPARE(answer.left(5), hex("A8 F1 10 61 01"));
        QCOMPARE(v->requestCount(0x10), 2);
    }

    void defaultWindowJudgesTheMeasuredPulse()
    {
        // Like the program: up to five attempts with a 25 ms pulse; each is
        // answered exactly when the measured low time lies in 20..30.
        auto v = sim::Vehicle::create();
        sim::SimLine line(v);
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            const QByteArray got = startCommunication(line);
            const double low = line.pulses().back().lowMs();
            QCOMPARE(v->lastWake(0x10).lowMs, low);
            started = got.size() == 13;
            QCOMPARE(started, inDefaultWindow(low));
            if (!started)
                QCOMPARE(got, hex("00 81 10 F1 81 03"));
        }
        QVERIFY2(started, "no 25 ms pulse in five came out between 20 and 31 ms");
        QVERIFY(v->sessionActive(0x10));
    }

    void pulseOutOfWindowGivesEchoOnly()
    {
        auto v = sim::Vehicle::create();
        sim::SimLine line(v);
        pulse(line, 10, 10);
        write(line, hex("81 10 F1 81 03"));
        QCOMPARE(readAll(line, 6, 30), hex("00 81 10 F1 81 03"));
        // (A loaded machine may stretch the pulse: the unit judges what it saw.)
        const bool accepted = inDefaultWindow(v->lastWake(0x10).lowMs);
        QCOMPARE(line.waitReadable(100) == platform::SerialLine::Wait::Ready, accepted);
        QCOMPARE(v->sessionActive(0x10), accepted);
        line.discard();
        platform::sleepMs(60);
        line.discard();
        v->endSessions();
        // Without any pulse: no answer either.
        write(line, hex("81 10 F1 81 03"));
        QCOMPARE(readAll(line, 5, 30), hex("81 10 F1 81 03"));
        QCOMPARE(line.waitReadable(100), platform::SerialLine::Wait::Timeout);
    }

    void breakReadsAsOneZeroByte()
    {
        sim::SimLine line(sim::Vehicle::create());
        QVERIFY(line.setBreak(true));
        platform::sleepMs(5);
        QCOMPARE(line.queued(), 0);
        QVERIFY(line.setBreak(false));
        QCOMPARE(line.queued(), 1);
        QCOMPARE(readAll(line, 10, 20), hex("00"));
        QCOMPARE(line.waitReadable(50), platform::SerialLine::Wait::Timeout);
        // Releasing twice gives no second byte.
        QVERIFY(line.setBreak(false));
        QCOMPARE(line.queued(), 0);
    }

    void pulsesRecordedOverASweep()
    {
        auto v = sim::Vehicle::create();
        sim::SimLine line(v);
        const QList<int> sweep = {27, 26, 25, 24, 23};
        for (int t : sweep) {
            line.discard();
            pulse(line, t, t);
            write(line, sim::testerFrame(0x10, hex("81")));
            const QByteArray got = readAll(line, 64, 40);
            const sim::SimLine::Pulse p = line.pulses().back();
            QCOMPARE(got.size() == 13, inDefaultWindow(p.lowMs()));
            v->endSessions();
            // The unit got the same low and high times the line recorded.
            const sim::WakePulse w = v->lastWake(0x10);
            QCOMPARE(w.lowMs, p.lowMs());
            QCOMPARE(w.highMs, p.highMs());
        }
        const auto pulses = line.pulses();
        QCOMPARE(int(pulses.size()), 5);
        for (int i = 0; i < 5; ++i) {
            const auto &p = pulses[size_t(i)];
            const int t = sweep[i];
            QVERIFY(p.breakOn < p.breakOff && p.breakOff < p.firstByte);
            QVERIFY2(p.lowMs() >= t && p.lowMs() < t + 500, qPrintable(QString("%1: low %2").arg(t).arg(p.lowMs())));
            QVERIFY2(p.highMs() >= t && p.highMs() < t + 500, qPrintable(QString("%1: high %2").arg(t).arg(p.highMs())));
            if (i > 0)
                QVERIFY(p.breakOn > pulses[size_t(i - 1)].firstByte);
        }
        line.clearPulses();
        QVERIFY(line.pulses().empty());
    }

    void pulseWithoutFrameIsNotReused()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        pulse(line, 25, 25);
        write(line, hex("81 10 F1 81 03"));
        QCOMPARE(readAll(line, 64, 40).size(), 6 + 7);
        // The next 81 without its own pulse is not answered.
        v->endSessions();
        write(line, hex("81 10 F1 81 03"));
        QCOMPARE(readAll(line, 64, 60), hex("81 10 F1 81 03"));
        QVERIFY(!v->sessionActive(0x10));
    }

    void discardDropsOnlyWhatArrived()
    {
        sim::SimLine line(sim::Vehicle::create());
        const QByteArray frame = sim::testerFrame(0x77, QByteArray(25, '\x22'));
        write(line, frame);
        // Right away: most of the echo is still on its way and stays scheduled.
        QVERIFY(line.pendingBytes() > 0);
        QVERIFY(line.discard());
        QCOMPARE(line.queued(), 0);
        const QByteArray rest = readAll(line, 64, 40);
        QVERIFY(!rest.isEmpty());
        QVERIFY(frame.endsWith(rest));
        // Once everything has arrived a discard leaves nothing.
        write(line, frame);
        platform::sleepMs(60);
        QCOMPARE(line.queued(), 29);
        QVERIFY(line.discard());
        QCOMPARE(line.queued(), 0);
        QCOMPARE(line.waitReadable(50), platform::SerialLine::Wait::Timeout);
    }

    void readSemantics()
    {
        sim::SimLine line(sim::Vehicle::create());
        // Nothing there: firstByteMs 0 returns at once, otherwise after it.
        QCOMPARE(readAll(line, 4, 20, 0), QByteArray());
        int64_t t = platform::nowTicks();
        QCOMPARE(readAll(line, 4, 20, 80), QByteArray());
        QVERIFY(msSince(t) >= 79);
        QCOMPARE(line.waitReadable(0), platform::SerialLine::Wait::Timeout);
        // n bytes end the read early; the rest stays.
        write(line, hex("01 02 03 04 05 06"));
        QCOMPARE(readAll(line, 2, 20), hex("01 02"));
        // A negative inter-byte time takes applyTimeouts().
        QVERIFY(line.applyTimeouts(30));
        QCOMPARE(readAll(line, 10, -1), hex("03 04 05 06"));
    }

    void interruptWakesBlockedCalls()
    {
        sim::SimLine line(sim::Vehicle::create());
        std::atomic<int> readResult{1};
        std::atomic<int> waitResult{-1};
        std::atomic<int64_t> readEnded{0};
        std::thread reader([&] {
            uint8_t b[8];
            readResult = line.read(b, 8, 20, 10000);
            readEnded = platform::nowTicks();
        });
        std::thread waiter([&] { waitResult = int(line.waitReadable(10000)); });
        platform::sleepMs(50);
        const int64_t t = platform::nowTicks();
        line.interrupt();
        reader.join();
        waiter.join();
        QCOMPARE(readResult.load(), -1);
        QCOMPARE(waitResult.load(), int(platform::SerialLine::Wait::Error));
        QVERIFY(double(readEnded - t) / 1e6 < 2000);
        // Sticky until the line is set up again.
        QCOMPARE(line.waitReadable(1000), platform::SerialLine::Wait::Error);
        QCOMPARE(line.queued(), -1);
        QCOMPARE(write(line, hex("01")), -1);
        QVERIFY(!line.lastError().empty());
        QVERIFY(line.readSettings());
        QCOMPARE(write(line, hex("01")), 1);
        QCOMPARE(readAll(line, 1, 20), hex("01"));
    }

    void noAdapterGivesNothing()
    {
        auto v = wideVehicle();
        v->setNoAdapter(true);
        sim::SimLine line(v);
        pulse(line, 25, 25);
        QCOMPARE(write(line, hex("81 10 F1 81 03")), 5);
        QCOMPARE(line.waitReadable(150), platform::SerialLine::Wait::Timeout);
        QCOMPARE(v->requestCount(0x10), 0);
        // The pulse is still recorded on the tester's side.
        QCOMPARE(int(line.pulses().size()), 1);
        QVERIFY(line.pulses()[0].firstByte > 0);
        // Adapter back: the line works again.
        v->setNoAdapter(false);
        QCOMPARE(startCommunication(line).size(), 1 + 5 + 7);
    }

    void pendingFramesComeWithinTheQuietLimit()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        QCOMPARE(startCommunication(line).size(), 13);
        sim::UnitFaults f;
        f.pendingFrames = 2;
        v->setFaults(0x10, f);
        write(line, sim::testerFrame(0x10, hex("1A 9A")));
        QCOMPARE(readAll(line, 6, 20).size(), 6);
        QCOMPARE(line.waitReadable(1000), platform::SerialLine::Wait::Ready);
        // A read that stops after 20 ms of silence takes all three frames.
        const QByteArray all = readAll(line, 255, 20);
        const QByteArray pend = sim::answerFrame(0x10, hex("7F 1A 78"));
        QCOMPARE(sim::toHex(all), sim::toHex(pend + pend + sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09")));

        // Late: the final answer comes > 40 ms after the pending frame, so a
        // 20 ms read stops after the pending frame.
        f.pendingFrames = 1;
        f.lateAnswerMs = 60;
        v->setFaults(0x10, f);
        write(line, sim::testerFrame(0x10, hex("1A 9A")));
        QCOMPARE(readAll(line, 6, 20).size(), 6);
        QCOMPARE(sim::toHex(readAll(line, 255, 20)), sim::toHex(pend));
        const QByteArray late = readAll(line, 255, 20, 1000);
        QCOMPARE(sim::toHex(late), sim::toHex(sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09")));
        v->clearFaults();
    }

    void longAnswerOnTheLine()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        QCOMPARE(startCommunication(line).size(), 13);
        sim::UnitFaults f;
        f.longAnswer = true;
        v->setFaults(0x10, f);
        write(line, sim::testerFrame(0x10, hex("21 01")));
        QCOMPARE(readAll(line, 6, 20).size(), 6);
        QCOMPARE(line.waitReadable(1000), platform::SerialLine::Wait::Ready);
        const QByteArray all = readAll(line, 1000, 20);
        QCOMPARE(all.size(), 300);
    }

    void sessionEndsWithStopCommunication()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        QCOMPARE(startCommunication(line).size(), 13);
        write(line, hex("81 10 F1 82 04"));
        QCOMPARE(sim::toHex(readAll(line, 64, 40)), sim::toHex(hex("81 10 F1 82 04 81 F1 10 C2 44")));
        write(line, sim::testerFrame(0x10, hex("21 01")));
        QCOMPARE(readAll(line, 64, 60).size(), 6);
    }

    void strayBytesAndSplitFrames()
    {
        auto v = wideVehicle();
        sim::SimLine line(v);
        QCOMPARE(startCommunication(line).size(), 13);
        // A byte that cannot start a frame is echoed and ignored.
        write(line, hex("05"));
        // A frame written in two parts is still one frame.
        const QByteArray req = sim::testerFrame(0x10, hex("1A 9A"));
        write(line, req.left(3));
        write(line, req.mid(3));
        const QByteArray got = readAll(line, 255, 40);
        QCOMPARE(got.left(7), hex("05") + req);
        QCOMPARE(got.mid(7), sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09"));
        // An unfinished frame is dropped after 50 ms of silence.
        write(line, req.left(4));
        platform::sleepMs(80);
        write(line, req);
        const QByteArray got2 = readAll(line, 255, 40);
        QCOMPARE(got2.left(10), req.left(4) + req);
        QCOMPARE(got2.mid(10), sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09"));
    }

    // ISO 14230 lets a unit leave up to 20 ms (P1) between its answer's
    // bytes: they come that far apart plus their own byte time.
    void answerBytesKeepTheUnitsP1()
    {
        sim::VehicleDesc d = sim::VehicleDesc::defaultVehicle();
        d.unit(0x10)->wakeLowMinMs = 0;
        d.unit(0x10)->wakeLowMaxMs = 100000;
        d.unit(0x10)->p1Ms = 12;
        sim::SimLine line(sim::Vehicle::create(d));
        QCOMPARE(sim::toHex(startCommunication(line)), sim::toHex(hex("00 81 10 F1 81 03 83 F1 10 C1 EF 8F C3")));
        const int64_t before = platform::nowTicks();
        write(line, sim::testerFrame(0x10, hex("1A 9A")));
        const int64_t answerStart = before + 6 * kByteNs + 25 * kMs;
        const int answerBytes = int(sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09").size());
        QVERIFY(line.lastRxTicks() >= answerStart + answerBytes * kByteNs + (answerBytes - 1) * 12 * kMs);
        QCOMPARE(readAll(line, 6, 20).size(), 6);
        QCOMPARE(readAll(line, 64, 20), sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09"));
    }

    // A USB chip gathers what comes off the wire and hands it over when its
    // latency timer runs out, or at once when a packet of 62 bytes is full.
    void usbLumps_data()
    {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<QList<double>>("wireMs"); // when each byte came off the wire
        QTest::addColumn<QList<double>>("seenMs"); // when the host gets it
        QTest::newRow("no latency: at once") << 0 << QList<double>{0.5, 1.5} << QList<double>{0.5, 1.5};
        QTest::newRow("16 ms: at the timer") << 16 << QList<double>{0.5, 15.9, 16.1, 40}
                                             << QList<double>{16, 16, 32, 48};
        QTest::newRow("a byte right at the timer goes with it") << 16 << QList<double>{16} << QList<double>{16};
        QTest::newRow("1 ms: hardly later") << 1 << QList<double>{0.2, 0.9, 1.1} << QList<double>{1, 1, 2};
        QList<double> packet, packetSeen;
        for (int i = 0; i < 63; ++i) {
            packet << 0.5 + i * 0.1;
            packetSeen << (i < 62 ? 0.5 + 61 * 0.1 : 100);
        }
        QTest::newRow("a full packet goes at once") << 100 << packet << packetSeen;
    }
    void usbLumps()
    {
        QFETCH(int, latencyMs);
        QFETCH(QList<double>, wireMs);
        QFETCH(QList<double>, seenMs);
        sim::UsbLumps lumps;
        lumps.setLatencyMs(latencyMs);
        QList<double> seen;
        for (double at : wireMs) {
            int alsoNow = 0;
            const double t = double(lumps.handOver(int64_t(at * 1e6), &alsoNow)) / 1e6;
            for (int i = 0; i < alsoNow; ++i)
                seen[seen.size() - 1 - i] = std::min(seen[seen.size() - 1 - i], t);
            seen << t;
        }
        for (int i = 0; i < seen.size(); ++i)
            QVERIFY2(std::abs(seen[i] - seenMs[i]) < 1e-6, qPrintable(QString("byte %1: %2").arg(i).arg(seen[i])));
    }

    // Through a 16 ms cable the line hands the echo and the answer over at
    // the chip's timer; the discard before a request drops only what the
    // host has, and the reader never gets a byte before the ones before it.
    void usbCableHandsBytesOverAtItsTimer()
    {
        sim::SimLine line(wideVehicle());
        sim::Cable cable;
        cable.usbLatencyMs = 16;
        line.setCable(cable);
        QCOMPARE(line.latency().latencyMs, 16);
        QVERIFY(line.latency().usb);
        QCOMPARE(startCommunication(line).left(6), hex("00 81 10 F1 81 03"));
        line.discard();
        platform::sleepMs(60);
        line.discard();
        const QByteArray req = sim::testerFrame(0x10, hex("21 01"));
        const int64_t before = platform::nowTicks();
        write(line, req);
        const int64_t wireEnd = before + 6 * kByteNs + 25 * kMs + 44 * kByteNs;
        const int64_t last = line.lastRxTicks();
        QCOMPARE(last % (16 * kMs), int64_t(0));
        QVERIFY(last >= wireEnd && last < wireEnd + 17 * kMs + (platform::nowTicks() - before));
        // Written just now: the echo is still in the chip, beyond a discard.
        QVERIFY(line.discard());
        QCOMPARE(readAll(line, 6, 40), req);
        QCOMPARE(readAll(line, 64, 40).size(), 44);
    }

    // How the line is held low before a StartCommunication, by each kind
    // of chip: a break the tester holds, or a zero byte at 360 baud (nine
    // bits low: 25 ms). What the line recorded is what the unit judged.
    void wakeUpThroughEachCable_data()
    {
        QTest::addColumn<int>("breakKind");
        QTest::addColumn<bool>("zeroByte");
        QTest::addColumn<double>("lowMs"); // -1: no pulse at all
        QTest::addColumn<bool>("answered");
        using B = sim::Cable::Break;
        QTest::newRow("timed break") << int(B::Timed) << false << 25.0 << true;
        QTest::newRow("fixed break: 200 ms whatever was asked") << int(B::Fixed200) << false << 200.0 << false;
        QTest::newRow("no break: the line never went low") << int(B::None) << false << -1.0 << false;
        QTest::newRow("no break, zero at 360 baud") << int(B::None) << true << 25.0 << true;
        QTest::newRow("fixed break, zero at 360 baud") << int(B::Fixed200) << true << 25.0 << true;
    }
    void wakeUpThroughEachCable()
    {
        QFETCH(int, breakKind);
        QFETCH(bool, zeroByte);
        QFETCH(double, lowMs);
        QFETCH(bool, answered);
        // A unit that takes 20..100 ms, so a loaded machine's longer break
        // still wakes it, and 200 ms never does.
        sim::VehicleDesc d = sim::VehicleDesc::defaultVehicle();
        d.unit(0x10)->wakeLowMaxMs = 100;
        auto v = sim::Vehicle::create(d);
        sim::SimLine line(v);
        sim::Cable cable;
        cable.breakKind = sim::Cable::Break(breakKind);
        line.setCable(cable);
        const int64_t t0 = platform::nowTicks();
        if (zeroByte) {
            QVERIFY(line.setBaud(360));
            write(line, hex("00"));
            platform::sleepUntil(t0 + 30 * kMs);
            QVERIFY(line.setBaud(10400));
            platform::sleepUntil(t0 + 50 * kMs);
        } else {
            pulse(line, 25, 25);
        }
        write(line, hex("81 10 F1 81 03"));
        const QByteArray got = readAll(line, 64, 60);
        const auto pulses = line.pulses();
        if (lowMs < 0) {
            QVERIFY(pulses.empty());
            QCOMPARE(got, hex("81 10 F1 81 03"));
        } else {
            QCOMPARE(int(pulses.size()), 1);
            const double low = pulses[0].lowMs();
            QVERIFY2(low > lowMs - 0.01 && low < lowMs + 15, qPrintable(QString::number(low)));
            QCOMPARE(got.left(6), hex("00 81 10 F1 81 03"));
        }
        QCOMPARE(got.size() > 6, answered);
        QCOMPARE(v->sessionActive(0x10), answered);
        if (breakKind == int(sim::Cable::Break::Fixed200) && !zeroByte)
            QVERIFY(pulses[0].firstByte >= pulses[0].breakOff); // the frame waited for the pulse's end
    }

    void linkStyleThreads()
    {
        // The link's pattern: a reader waiting for the echo and polling the
        // queue, a writer writing the frame, the requester giving the pulse,
        // all on the one line at once, over many exchanges.
        auto v = wideVehicle();
        // A fixed record, so every round's answer can be compared.
        QVERIFY(v->setReply(0x10, hex("21 03"), hex("61 03 05 3D 33 9A 17 1A 80")));
        sim::SimLine line(v);
        QCOMPARE(startCommunication(line).size(), 13);
        const QByteArray req = sim::testerFrame(0x10, hex("21 03"));
        const QByteArray expect = sim::answerFrame(0x10, hex("61 03 05 3D 33 9A 17 1A 80"));
        for (int round = 0; round < 8; ++round) {
            line.discard();
            QByteArray echo, answer;
            std::thread reader([&] {
                if (line.waitReadable(1000) != platform::SerialLine::Wait::Ready)
                    return;
                echo = readAll(line, int(req.size()), 20);
                if (line.waitReadable(1000) != platform::SerialLine::Wait::Ready)
                    return;
                int previous = 0, count = 0;
                for (;;) {
                    count = line.queued();
                    if (count != 0 && count <= previous)
                        break;
                    previous = count;
                    platform::sleepMs(20);
                }
                answer = readAll(line, count, 20);
            });
            platform::sleepMs(5);
            std::thread writer([&] { write(line, req); });
            writer.join();
            reader.join();
            QCOMPARE(echo, req);
            QCOMPARE(answer, expect);
        }
    }
};

QTEST_GUILESS_MAIN(TstSimLine)
#include "tst_sim_line.moc"
