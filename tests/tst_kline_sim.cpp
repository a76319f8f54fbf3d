// kline-sim end to end: start the binary, open the pty it prints, and talk
// to the default vehicle the way the program does through a real adapter.
#include "sim/vehicle.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef KLINE_SIM_PATH
#error "KLINE_SIM_PATH must name the kline-sim binary (tests/CMakeLists.txt)"
#endif

using sim::hex;

namespace {

int64_t nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int openRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads until quietMs pass without a byte (after the first), or totalMs.
QByteArray readQuiet(int fd, int quietMs = 60, int totalMs = 2000)
{
    QByteArray got;
    const int64_t end = nowMs() + totalMs;
    for (;;) {
        const int64_t left = end - nowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, got.isEmpty() ? int(left) : int(std::min<int64_t>(quietMs, left)));
        if (r <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

bool send(int fd, const QByteArray &b)
{
    return ::write(fd, b.constData(), size_t(b.size())) == b.size();
}

class SimProcess {
public:
    explicit SimProcess(const QStringList &args = {})
    {
        proc.start(QStringLiteral(KLINE_SIM_PATH), args);
    }
    ~SimProcess()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(3000);
        }
    }
    QByteArray slavePath()
    {
        if (!proc.waitForStarted(5000))
            return {};
        const int64_t end = nowMs() + 5000;
        while (!proc.canReadLine() && nowMs() < end && proc.state() == QProcess::Running)
            proc.waitForReadyRead(100);
        return proc.readLine().trimmed();
    }
    QProcess proc;
};

} // namespace

class TstKlineSim : public QObject {
    Q_OBJECT

private slots:
    void defaultVehicleEndToEnd()
    {
        SimProcess sim;
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY2(fd >= 0, path.constData());

        // StartCommunication: the zero byte a real adapter reads for the
        // break, the echo, then C1 EF 8F.
        QVERIFY(send(fd, hex("81 10 F1 81 03")));
        QCOMPARE(sim::toHex(readQuiet(fd)), sim::toHex(hex("00 81 10 F1 81 03 83 F1 10 C1 EF 8F C3")));

        // 1A 80: echo, then the 97-data-byte passport in a format-80 frame,
        // paced at about a byte a millisecond after P2.
        const QByteArray req = sim::testerFrame(0x10, hex("1A 80"));
        QCOMPARE(req, hex("82 10 F1 1A 80 1D"));
        const int64_t t0 = nowMs();
        QVERIFY(send(fd, req));
        const QByteArray got = readQuiet(fd);
        const int64_t took = nowMs() - t0;
        QCOMPARE(got.left(6), req);
        const QByteArray answer = got.mid(6);
        QCOMPARE(answer.size(), 97 + 5);
        QCOMPARE(answer.left(6), hex("80 F1 10 61 5A 80"));
        QCOMPARE(uint8_t(answer[answer.size() - 1]), sim::checksum(answer.left(answer.size() - 1)));
        QCOMPARE(answer.mid(6, 19), hex("C2 C0 C7") + QByteArray("-21124 EURO2    "));
        QVERIFY2(took >= 6 + 25 + 100, qPrintable(QString::number(took))); // paced, not dumped

        // Unknown service, then StopCommunication, then silence.
        QVERIFY(send(fd, sim::testerFrame(0x10, hex("3B 01"))));
        QCOMPARE(readQuiet(fd).mid(6), sim::answerFrame(0x10, hex("7F 3B 11")));
        QVERIFY(send(fd, hex("81 10 F1 82 04")));
        QCOMPARE(sim::toHex(readQuiet(fd)), sim::toHex(hex("81 10 F1 82 04 81 F1 10 C2 44")));
        QVERIFY(send(fd, req));
        QCOMPARE(readQuiet(fd, 60, 300), req);

        // The program closes and reopens the port: the server lives on.
        ::close(fd);
        QTest::qWait(100);
        QCOMPARE(sim.proc.state(), QProcess::Running);
        const int fd2 = openRaw(path);
        QVERIFY(fd2 >= 0);
        tcflush(fd2, TCIOFLUSH);
        QVERIFY(send(fd2, hex("81 10 F1 81 03")));
        QCOMPARE(readQuiet(fd2).size(), 13);

        // A stray unfinished frame is echoed and dropped after ~50 ms.
        QVERIFY(send(fd2, hex("82 10 F1")));
        QTest::qWait(120);
        QVERIFY(send(fd2, sim::testerFrame(0x10, hex("1A 9A"))));
        const QByteArray after = readQuiet(fd2);
        QCOMPARE(after.left(3), hex("82 10 F1"));
        QCOMPARE(after.mid(3, 6), sim::testerFrame(0x10, hex("1A 9A")));
        QCOMPARE(after.mid(9), sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09"));
        ::close(fd2);

        // SIGTERM ends it cleanly.
        sim.proc.terminate();
        QVERIFY(sim.proc.waitForFinished(5000));
        QCOMPARE(sim.proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.proc.exitCode(), 0);
    }

    void vehicleFileArgument()
    {
        SimProcess sim({QStringLiteral(MORVANE_VEHICLES_DIR "/faults.vehicle")});
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY(fd >= 0);
        // Unit 30 has a narrow wake-up window, but a pty has no pulse to
        // measure: the wake-up is taken as given.
        QVERIFY(send(fd, sim::testerFrame(0x30, hex("81"))));
        QCOMPARE(readQuiet(fd).mid(6), sim::answerFrame(0x30, hex("C1 EF 8F")));
        // Unit 04 is absent: zero byte and echo only.
        QVERIFY(send(fd, sim::testerFrame(0x04, hex("81"))));
        QCOMPARE(readQuiet(fd, 60, 400), hex("00") + sim::testerFrame(0x04, hex("81")));
        // Unit 10 sends two response-pending frames before every answer.
        QVERIFY(send(fd, sim::testerFrame(0x10, hex("81"))));
        const QByteArray pend81 = sim::answerFrame(0x10, hex("7F 81 78"));
        QCOMPARE(sim::toHex(readQuiet(fd).mid(6)),
                 sim::toHex(pend81 + pend81 + sim::answerFrame(0x10, hex("C1 EF 8F"))));
        QVERIFY(send(fd, sim::testerFrame(0x10, hex("1A 80"))));
        const QByteArray pend = sim::answerFrame(0x10, hex("7F 1A 78"));
        QCOMPARE(sim::toHex(readQuiet(fd).mid(6)),
                 sim::toHex(pend + pend + sim::answerFrame(0x10, hex("5A 80") + "PENDING")));
        ::close(fd);
        sim.proc.terminate();
        QVERIFY(sim.proc.waitForFinished(5000));
        QCOMPARE(sim.proc.exitCode(), 0);
    }

    void noAdapterVehicle()
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write("no-adapter\nunit 10\nend\n");
        f.close();
        SimProcess sim({f.fileName()});
        const QByteArray path = sim.slavePath();
        QVERIFY(path.startsWith("/dev/"));
        const int fd = openRaw(path);
        QVERIFY(send(fd, hex("81 10 F1 81 03")));
        QCOMPARE(readQuiet(fd, 60, 300), QByteArray());
        ::close(fd);
    }

    void badVehicleFile()
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write("unit 10\n  fault fire\nend\n");
        f.close();
        QProcess p;
        p.start(QStringLiteral(KLINE_SIM_PATH), {f.fileName()});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("line 2: unknown fault 'fire'"), err.constData());

        QProcess missing;
        missing.start(QStringLiteral(KLINE_SIM_PATH), {QStringLiteral("/nonexistent.vehicle")});
        QVERIFY(missing.waitForFinished(5000));
        QCOMPARE(missing.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TstKlineSim)
#include "tst_kline_sim.moc"
