// kline-sim and a tester unlike ours: one that makes its wake-up itself,
// then writes a frame a byte at a time and checks each byte's echo before
// the next, P4 after it, which is how many K-line tools strip the echo. Its
// wake-up is a break held by TIOCSBRK, which a pty swallows, followed by a
// read-flush, or a 0x00 it writes itself. The tester is written here on
// plain termios, apart from the program's link code, and checks the answers
// with its own checksum.
#include "sim/vehicle.h"
#include "support/klinesim.h"

#include <QtTest>

#include <sys/ioctl.h>

using sim::hex;
using testing::nowNs;
using testing::openRaw;
using testing::readQuiet;
using testing::SimProcess;

namespace {

uint8_t sum(const QByteArray &bytes)
{
    uint8_t s = 0;
    for (char c : bytes)
        s = uint8_t(s + uint8_t(c));
    return s;
}

// The data of bytes that are exactly one frame from unit to F1 with a right
// checksum; empty otherwise.
QByteArray answerData(const QByteArray &bytes, uint8_t unit)
{
    if (bytes.size() < 5 || (uint8_t(bytes[0]) & 0xC0) != 0x80)
        return {};
    int header = 3;
    int length = uint8_t(bytes[0]) & 0x3F;
    if (length == 0) {
        header = 4;
        length = uint8_t(bytes[3]);
    }
    if (bytes.size() != header + length + 1 || uint8_t(bytes[1]) != 0xF1 || uint8_t(bytes[2]) != unit
        || uint8_t(bytes.back()) != sum(bytes.chopped(1)))
        return {};
    return bytes.mid(header, length);
}

class BytewiseTester {
public:
    BytewiseTester(int fd, int p4Ms) : m_fd(fd), m_p4Ms(p4Ms) {}

    // The fast-init wake-up as such testers make it: the break held for
    // the low time, then a read-flush that drops whatever the line read
    // meanwhile.
    void breakWakeUp(int lowMs = 25, int flushMs = 10)
    {
        ::ioctl(m_fd, TIOCSBRK);
        QTest::qSleep(lowMs);
        ::ioctl(m_fd, TIOCCBRK);
        readQuiet(m_fd, flushMs, flushMs);
    }
    // The wake-up as a tester without break control makes it: 0x00 written
    // at a low baud rate (a pty has none), its echo checked, then the high
    // time. Returns what came back for the 0x00.
    QByteArray zeroWakeUp(int highMs = 25)
    {
        const QByteArray got = write(QByteArray(1, '\0'));
        QTest::qSleep(highMs);
        return got;
    }

    // Writes the frame a byte at a time, each after the echo of the one
    // before and P4. What comes back after a byte must be its echo: the
    // result is what came, one byte per byte written, up to the first that
    // was not the echo or did not come within half a second.
    QByteArray write(const QByteArray &frame)
    {
        QByteArray got;
        int64_t echoNs = 0;
        for (int i = 0; i < frame.size(); ++i) {
            if (i > 0)
                QTest::qSleep(m_p4Ms);
            m_lastWriteNs = nowNs();
            if (i > 0)
                m_longestPauseMs = std::max(m_longestPauseMs, double(m_lastWriteNs - echoNs) / 1e6);
            if (::write(m_fd, frame.constData() + i, 1) != 1)
                return got;
            char c;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0 || ::read(m_fd, &c, 1) != 1)
                return got;
            got.append(c);
            if (c != frame[i])
                return got;
            echoNs = nowNs();
        }
        return got;
    }
    // The longest it took from an echo to the next byte: P4 and whatever a
    // loaded machine added to the sleep.
    double longestPauseMs() const { return m_longestPauseMs; }

    // The answer after the frame, and how long after its last byte was
    // written the answer's first byte came.
    QByteArray answer(int totalMs = 1000)
    {
        int64_t firstNs = 0;
        const QByteArray got = readQuiet(m_fd, 60, totalMs, &firstNs);
        m_answerAfterMs = got.isEmpty() ? -1 : double(firstNs - m_lastWriteNs) / 1e6;
        return got;
    }
    double answerAfterMs() const { return m_answerAfterMs; }

private:
    int m_fd;
    int m_p4Ms;
    int64_t m_lastWriteNs = 0;
    double m_longestPauseMs = 0;
    double m_answerAfterMs = -1;
};

// The engine unit of the default vehicle answers 25 ms after a request.
constexpr double kP2Ms = 25;
// kline-sim drops an unfinished frame after 50 ms of silence. A tester that
// let more than this pass between an echo and its next byte (the rest is
// room for the delays of the echo and of the server's read) has not kept its
// own pace on a loaded machine: the row is skipped rather than failed.
constexpr double kPaceLimitMs = 35;

// One exchange of a session: whether the tester makes its wake-up first,
// what it writes, and the answer's data, its start and, if known, its size.
struct Step {
    const char *what;
    bool wakeUp;
    QByteArray frame;
    QByteArray dataStart;
    int dataSize;
};

} // namespace

class TstKlineSimBytewise : public QObject {
    Q_OBJECT

private slots:
    // Each echo is the byte written, with nothing before it: whatever an
    // adapter reads for a break is gone with the tester's read-flush.
    void defaultVehicleSession_data()
    {
        QTest::addColumn<bool>("ownZero");
        QTest::addColumn<int>("p4Ms");
        QTest::newRow("break, P4 5 ms") << false << 5;
        QTest::newRow("break, P4 15 ms") << false << 15;
        QTest::newRow("break, P4 20 ms, the longest a tester may take") << false << 20;
        QTest::newRow("own 0x00, P4 5 ms") << true << 5;
    }
    void defaultVehicleSession()
    {
        QFETCH(bool, ownZero);
        QFETCH(int, p4Ms);
        SimProcess sim;
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY(fd >= 0);
        BytewiseTester tester(fd, p4Ms);

        const Step steps[] = {
            {"wake-up", true, hex("81 10 F1 81 03"), hex("C1 EF 8F"), 3},
            {"21 01", false, hex("82 10 F1 21 01 A5"), hex("61 01"), -1},
            {"1A 80", false, hex("82 10 F1 1A 80 1D"), hex("5A 80 C2 C0 C7") + "-21124", 2 + 95},
            {"stop", false, hex("81 10 F1 82 04"), hex("C2"), 1},
            {"wake-up again", true, hex("81 10 F1 81 03"), hex("C1 EF 8F"), 3},
        };
        for (const Step &step : steps) {
            if (step.wakeUp && ownZero)
                QCOMPARE(sim::toHex(tester.zeroWakeUp()), QStringLiteral("00"));
            else if (step.wakeUp)
                tester.breakWakeUp();
            const QByteArray echo = tester.write(step.frame);
            if (tester.longestPauseMs() > kPaceLimitMs)
                QSKIP(qPrintable(QStringLiteral("the tester slept %1 ms between two bytes on this loaded machine")
                                     .arg(tester.longestPauseMs())));
            const QByteArray answer = tester.answer();
            const QByteArray data = answerData(answer, 0x10);
            const QString where = QStringLiteral("%1: echo %2, answer %3 after %4 ms")
                                      .arg(step.what, sim::toHex(echo), sim::toHex(answer))
                                      .arg(tester.answerAfterMs());
            QVERIFY2(echo == step.frame, qPrintable(where));
            QVERIFY2(data.startsWith(step.dataStart), qPrintable(where));
            QVERIFY2(step.dataSize < 0 || data.size() == step.dataSize, qPrintable(where));
            QVERIFY2(tester.answerAfterMs() >= kP2Ms, qPrintable(where));
        }
        ::close(fd);
    }

    // The tester makes the wake-up by writing 0x00 itself, at a baud rate a
    // pty does not have; the pause after it stands for the line's high time.
    void noBreakByteTakesTheTestersZero()
    {
        SimProcess sim({QStringLiteral("--no-break-byte")});
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY(fd >= 0);
        BytewiseTester tester(fd, 5);

        const QByteArray wake = hex("81 10 F1 81 03");
        tester.breakWakeUp();
        QCOMPARE(sim::toHex(tester.write(wake)), sim::toHex(wake));
        QCOMPARE(tester.answer(300), QByteArray()); // a break cannot wake it

        QCOMPARE(sim::toHex(tester.zeroWakeUp()), QStringLiteral("00"));
        QCOMPARE(sim::toHex(tester.write(wake)), sim::toHex(wake));
        QCOMPARE(answerData(tester.answer(), 0x10), hex("C1 EF 8F"));

        const QByteArray version = hex("82 10 F1 1A 9A 37");
        QCOMPARE(sim::toHex(tester.write(version)), sim::toHex(version));
        QCOMPARE(answerData(tester.answer(), 0x10), hex("5A 9A") + "J5V03L09");

        // Written in one go: no 0x00 either, and without the tester's no answer.
        QVERIFY(testing::send(fd, wake));
        QCOMPARE(sim::toHex(readQuiet(fd, 60, 300)), sim::toHex(wake));
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TstKlineSimBytewise)
#include "tst_kline_sim_bytewise.moc"
