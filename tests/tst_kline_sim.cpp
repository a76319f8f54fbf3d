// kline-sim end to end: start the binary, open the pty it prints, and talk
// to the default vehicle the way the program does through a real adapter.
#include "sim/vehicle.h"
#include "support/klinesim.h"

#include <QTemporaryFile>
#include <QtTest>

using sim::hex;
using testing::nowMs;
using testing::openRaw;
using testing::readQuiet;
using testing::send;
using testing::SimProcess;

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
        QVERIFY(sim.proc.isRunning());
        const int fd2 = openRaw(path);
        QVERIFY(fd2 >= 0);
        tcflush(fd2, TCIOFLUSH);
        QVERIFY(send(fd2, hex("81 10 F1 81 03")));
        QCOMPARE(readQuiet(fd2).size(), 13);

        // A tester that writes its own 0x00 for the wake-up gets that echoed
        // and no second one before the frame's echo.
        QVERIFY(send(fd2, hex("00")));
        QCOMPARE(readQuiet(fd2, 25, 300), hex("00"));
        QVERIFY(send(fd2, hex("81 10 F1 81 03")));
        QCOMPARE(sim::toHex(readQuiet(fd2)), sim::toHex(hex("81 10 F1 81 03 83 F1 10 C1 EF 8F C3")));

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
        QVERIFY(sim.proc.exitedNormally());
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

    // Through a 16 ms cable the server writes what is due at the chip's
    // timer only: the echo and a 44-byte answer reach the tester in a few
    // lumps instead of a byte a millisecond.
    void usbLatencyHandsOverInLumps()
    {
        SimProcess sim({"--usb-latency", "16"});
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        QVERIFY(send(fd, hex("81 10 F1 81 03")));
        // The echo and the answer come some 40 ms apart through the chip.
        QCOMPARE(readQuiet(fd, 200).size(), 13);
        QVERIFY(send(fd, sim::testerFrame(0x10, hex("21 01"))));
        int reads = 0;
        QByteArray got;
        const int64_t end = nowMs() + 1000;
        while (got.size() < 6 + 44 && nowMs() < end) {
            const QByteArray part = readQuiet(fd, 5, 200);
            if (part.isEmpty())
                continue;
            got += part;
            ++reads;
        }
        QCOMPARE(got.size(), 6 + 44);
        // About 75 ms on the wire: five or six expiries of the timer.
        QVERIFY2(reads <= 7, qPrintable(QString::number(reads)));
        ::close(fd);
    }

    // A cable that cannot time a break: only the tester's own zero byte
    // wakes a unit. A fixed 200 ms break makes the echo of the wake-up
    // frame late, and its pulse too long for any unit.
    void cableWithoutTimedBreak_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("wholeFrame"); // what a StartCommunication written whole gets back
        QTest::addColumn<int>("lateMs");            // its first byte at least this late
        QTest::newRow("none") << "none" << hex("81 10 F1 81 03") << 0;
        QTest::newRow("fixed-200") << "fixed-200" << hex("00 81 10 F1 81 03") << 140;
    }
    void cableWithoutTimedBreak()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, wholeFrame);
        QFETCH(int, lateMs);
        SimProcess sim({"--break", kind});
        const QByteArray path = sim.slavePath();
        QVERIFY2(path.startsWith("/dev/"), path.constData());
        const int fd = openRaw(path);
        const int64_t t0 = testing::nowNs();
        int64_t first = 0;
        QVERIFY(send(fd, hex("81 10 F1 81 03")));
        QCOMPARE(sim::toHex(readQuiet(fd, 60, 1000, &first)), sim::toHex(wholeFrame));
        QVERIFY2((first - t0) / 1'000'000 >= lateMs, qPrintable(QString::number((first - t0) / 1'000'000)));
        QVERIFY(send(fd, hex("00")));
        QCOMPARE(readQuiet(fd, 25, 300), hex("00"));
        QVERIFY(send(fd, hex("81 10 F1 81 03")));
        QCOMPARE(sim::toHex(readQuiet(fd)), sim::toHex(hex("81 10 F1 81 03 83 F1 10 C1 EF 8F C3")));
        ::close(fd);
    }

    // The emulated ELM327 on the pty, as a terminal program talks to it:
    // a genuine one wakes the unit on ATFI, a clone refuses ATFI and wakes
    // it at the first request.
    void elm327_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<QByteArray>("fastInit");
        QTest::addColumn<QByteArray>("firstRequest");
        QTest::newRow("genuine") << "--elm327" << QByteArray("ELM327 v2.1") << QByteArray("BUS INIT: OK\r\r>")
                                 << QByteArray("8B F1 10 5A 90");
        QTest::newRow("clone") << "--elm327-clone" << QByteArray("ELM327 v1.5") << QByteArray("?\r\r>")
                               << QByteArray("BUS INIT: OK\r8B F1 10 5A 90");
    }
    void elm327()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, banner);
        QFETCH(QByteArray, fastInit);
        QFETCH(QByteArray, firstRequest);
        SimProcess sim({option});
        const QByteArray path = sim.slavePath();
        QVERIFY(path.startsWith("/dev/"));
        const int fd = openRaw(path);
        // The echo comes at once, a reset's banner after it has restarted.
        auto command = [fd](const char *c, int quietMs = 150) {
            send(fd, QByteArray(c) + '\r');
            return readQuiet(fd, quietMs, 3000);
        };
        QCOMPARE(command("ATZ", 400), "ATZ\r\r" + banner + "\r\r\r>");
        QCOMPARE(command("ATE0"), QByteArray("ATE0\rOK\r\r>"));
        for (const char *c : {"ATL0", "ATH1", "ATSP5", "ATSW00", "ATSH 81 10 F1"})
            QCOMPARE(command(c), QByteArray("OK\r\r>"));
        QCOMPARE(command("ATFI"), fastInit);
        // Without the count of answers it waits its ATST (200 ms) for more.
        QVERIFY(command("1A 90", 400).startsWith(firstRequest));
        const QByteArray live = command("21 01 1", 300);
        QVERIFY2(live.startsWith("A8 F1 10 61 01"), live.constData());
        QCOMPARE(command("HELLO"), QByteArray("?\r\r>"));
        ::close(fd);
    }

    void badVehicleFile()
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write("unit 10\n  fault fire\nend\n");
        f.close();
        testing::Child p;
        QVERIFY(p.start(QStringLiteral(KLINE_SIM_PATH), {f.fileName()}));
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("line 2: unknown fault 'fire'"), err.constData());
    }

    // exitCode -1: it serves (and stops cleanly on SIGTERM).
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("says");
        const QString faults = QStringLiteral(MORVANE_VEHICLES_DIR "/faults.vehicle");
        QTest::newRow("help names the option") << QStringList{"--help"} << 0 << QByteArray("--no-break-byte  for testers");
        QTest::newRow("help tells what a byte-by-byte tester gets")
            << QStringList{"--help"} << 0 << QByteArray("written a byte at a time");
        QTest::newRow("help after the option") << QStringList{"--no-break-byte", "-h"} << 0 << QByteArray("usage: kline-sim");
        QTest::newRow("unknown option") << QStringList{"--loud"} << 2 << QByteArray("unexpected argument '--loud'");
        QTest::newRow("two files") << QStringList{faults, "b.vehicle"} << 2 << QByteArray("unexpected argument 'b.vehicle'");
        QTest::newRow("missing file") << QStringList{"/nonexistent.vehicle"} << 2 << QByteArray("/nonexistent.vehicle");
        QTest::newRow("option, then a file") << QStringList{"--no-break-byte", faults} << -1
                                             << QByteArray("serving 11 unit(s), woken by the tester's 0x00");
        QTest::newRow("file, then the option") << QStringList{faults, "--no-break-byte"} << -1
                                               << QByteArray("serving 11 unit(s), woken by the tester's 0x00");
        QTest::newRow("a file named like an option") << QStringList{"--", "--no-break-byte"} << 2
                                                     << QByteArray("kline-sim: --no-break-byte: ");
        QTest::newRow("help names the cables") << QStringList{"--help"} << 0 << QByteArray("--usb-latency MS");
        QTest::newRow("a cable") << QStringList{"--usb-latency", "16", "--break", "none"} << -1
                                 << QByteArray("cable with a 16 ms USB latency and no break");
        QTest::newRow("latency not a number") << QStringList{"--usb-latency", "soon"} << 2
                                              << QByteArray("--usb-latency takes 0..255 ms, not 'soon'");
        QTest::newRow("latency missing") << QStringList{"--usb-latency"} << 2
                                         << QByteArray("--usb-latency needs a value");
        QTest::newRow("unknown break") << QStringList{"--break", "short"} << 2
                                       << QByteArray("--break takes fixed-200 or none, not 'short'");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, says);
        testing::Child p;
        p.setMergedChannels(true);
        QVERIFY(p.start(QStringLiteral(KLINE_SIM_PATH), args));
        QByteArray out;
        if (exitCode < 0) {
            for (int i = 0; i < 50 && !out.contains(says) && p.isRunning(); ++i) {
                p.waitForReadyRead(100);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.startsWith("/dev/"), out.constData());
            QVERIFY2(out.contains(says), out.constData());
            p.terminate();
            QVERIFY(p.waitForFinished(5000));
            QCOMPARE(p.exitCode(), 0);
            return;
        }
        QVERIFY(p.waitForFinished(5000));
        out = p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(out.contains(says), out.constData());
    }
};

QTEST_GUILESS_MAIN(TstKlineSim)
#include "tst_kline_sim.moc"
