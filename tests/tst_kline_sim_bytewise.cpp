// kline-sim and a tester unlike ours: one that writes a frame a byte at a
// time and waits for each byte's echo before the next, P4 after it, which
// is how many K-line tools strip the echo. The tester is written here on
// plain termios, apart from the program's link code, and checks the answers
// with its own checksum.
#include "sim/vehicle.h"
#include "support/klinesim.h"

#include <QtTest>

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

    // Writes the frame a byte at a time, each after the echo of the one
    // before and P4. Returns what came back meanwhile: the echoes and any
    // 0x00 the line put before them; it stops short where an echo does not
    // come within half a second.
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
            do {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 500) <= 0 || ::read(m_fd, &c, 1) != 1)
                    return got;
                got.append(c);
            } while (c != frame[i]);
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

// One exchange of a session: what the tester writes, the echo it expects
// (with the 0x00 for the break where one comes) and the answer's data, its
// start and, if known, its size.
struct Step {
    const char *what;
    QByteArray frame;
    QByteArray echo;
    QByteArray dataStart;
    int dataSize;
};

} // namespace

class TstKlineSimBytewise : public QObject {
    Q_OBJECT

private slots:
    void defaultVehicleSession_data()
    {
        QTest::addColumn<int>("p4Ms");
        QTest::newRow("P4 5 ms") << 5;
        QTest::newRow("P4 15 ms") << 15;
        QTest::newRow("P4 20 ms, the longest a tester may take") << 20;
    }
    void defaultVehicleSession()
    {
        QFETCH(int, p4Ms);
        SimProcess sim;
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY(fd >= 0);
        BytewiseTester tester(fd, p4Ms);

        // Without a session a format byte 81 starts a wake-up frame, and the
        // 0x00 for the break comes before the first echo; with one, not.
        const QByteArray wake = hex("81 10 F1 81 03");
        const QByteArray live = hex("82 10 F1 21 01 A5");
        const QByteArray passport = hex("82 10 F1 1A 80 1D");
        const QByteArray stop = hex("81 10 F1 82 04");
        const Step steps[] = {
            {"wake-up", wake, hex("00") + wake, hex("C1 EF 8F"), 3},
            {"21 01", live, live, hex("61 01"), -1},
            {"1A 80", passport, passport, hex("5A 80 C2 C0 C7") + "-21124", 2 + 95},
            {"stop", stop, stop, hex("C2"), 1},
            {"wake-up again", wake, hex("00") + wake, hex("C1 EF 8F"), 3},
        };
        for (const Step &step : steps) {
            const QByteArray echo = tester.write(step.frame);
            if (tester.longestPauseMs() > kPaceLimitMs)
                QSKIP(qPrintable(QStringLiteral("the tester slept %1 ms between two bytes on this loaded machine")
                                     .arg(tester.longestPauseMs())));
            const QByteArray answer = tester.answer();
            const QByteArray data = answerData(answer, 0x10);
            const QString where = QStringLiteral("%1: echo %2, answer %3 after %4 ms")
                                      .arg(step.what, sim::toHex(echo), sim::toHex(answer))
                                      .arg(tester.answerAfterMs());
            QVERIFY2(echo == step.echo, qPrintable(where));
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
        QCOMPARE(sim::toHex(tester.write(wake)), sim::toHex(wake));
        QCOMPARE(tester.answer(300), QByteArray()); // not woken

        QCOMPARE(tester.write(QByteArray(1, '\0')), QByteArray(1, '\0'));
        QTest::qSleep(25);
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
