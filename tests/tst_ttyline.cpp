// TtyLine against a real pseudo-terminal: the test holds the master side and
// plays the adapter, the line under test opens the slave.
//
// Only the kernel's termios header is used here (see ttyline.cpp for why it
// cannot meet <termios.h>); the master's termios ioctls act on the slave, so
// the test reads the slave's settings through the master it already holds,
// without a second open of the (exclusively held) slave.
#include "platform/timing.h"
#include "platform/ttyline.h"

#include <QtTest>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <thread>
#include <unistd.h>

using platform::SerialLine;
using platform::TtyLine;

namespace {

// Milliseconds since start on the monotonic clock.
double msSince(int64_t start)
{
    return platform::ticksToMs(platform::nowTicks() - start);
}

class Pty {
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const char *name = ptsname(m_master);
        if (name)
            m_slave = name;
    }
    ~Pty() { closeMaster(); }

    bool ok() const { return m_master >= 0 && !m_slave.empty(); }
    int master() const { return m_master; }
    const std::string &slave() const { return m_slave; }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    bool send(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Whatever the line sent, collected until `count` bytes or the timeout.
    QByteArray receive(int count, int timeoutMs = 1000) const
    {
        QByteArray out;
        const int64_t start = platform::nowTicks();
        while (out.size() < count && msSince(start) < timeoutMs) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t r = ::read(m_master, buf, sizeof buf);
            if (r > 0)
                out.append(buf, r);
        }
        return out;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

std::unique_ptr<TtyLine> openConfigured(const Pty &pty)
{
    int err = -1;
    auto line = TtyLine::open(pty.slave(), &err);
    if (!line)
        qWarning("open %s: %s", pty.slave().c_str(), strerror(err));
    else if (!line->readSettings() || !line->applySettings(10400) || !line->applyTimeouts(20))
        qWarning("configure: %s", line->lastError().c_str());
    return line;
}

// Polls until the line has `count` bytes queued (the pty hands data to the
// slave's line discipline asynchronously).
bool waitQueued(SerialLine &line, int count, int timeoutMs = 1000)
{
    const int64_t start = platform::nowTicks();
    while (msSince(start) < timeoutMs) {
        if (line.queued() >= count)
            return true;
        platform::sleepMs(2);
    }
    return false;
}

} // namespace

class TstTtyLine : public QObject {
    Q_OBJECT

private slots:
    void settingsAsTheKernelSeesThem();
    void dataBothWays();
    void readEndsOnCount();
    void readEndsOnSilence_data();
    void readEndsOnSilence();
    void readWithoutAnswerWaitsFirstByteTime();
    void discardDropsQueuedInput();
    void secondOpenRefused();
    void openFailures_data();
    void openFailures();
    void interruptWakesBlockedCall_data();
    void interruptWakesBlockedCall();
    void hangUpMidRead_data();
    void hangUpMidRead();
};

void TstTtyLine::settingsAsTheKernelSeesThem()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    termios2 tio{};
    QCOMPARE(ioctl(pty.master(), TCGETS2, &tio), 0);
    QCOMPARE(tio.c_cflag & CBAUD, tcflag_t(BOTHER));
    QCOMPARE(tio.c_ospeed, speed_t(10400));
    QCOMPARE(tio.c_ispeed, speed_t(10400));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // A break must arrive as one 0x00 byte: not ignored, no signal, no mark.
    QCOMPARE(tio.c_iflag & (IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | IXON | IXOFF | ICRNL),
             tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(int(tio.c_cc[VMIN]), 0);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);

    // The pty has no modem lines and no break generator; neither may make
    // the configuration or the wake-up pulse fail.
    QVERIFY(line->applySettings(10400));
    QVERIFY(line->setBreak(true));
    QVERIFY(line->setBreak(false));

    // The wake-up's slow zero byte: the rate changes alone, and back.
    QVERIFY(line->setBaud(360));
    QCOMPARE(ioctl(pty.master(), TCGETS2, &tio), 0);
    QCOMPARE(tio.c_ospeed, speed_t(360));
    QCOMPARE(tio.c_ispeed, speed_t(360));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_lflag & ICANON, tcflag_t(0));
    QVERIFY(line->setBaud(10400));
    QVERIFY(!line->setBaud(0));

    // A pty is no USB chip: it has no serial settings to ask low latency
    // of, and hands bytes over at once.
    const platform::LatencyFacts f = line->latency();
    QVERIFY(!f.usb);
    QVERIFY(!f.lowLatency);
    QVERIFY(f.lowLatencyErrno != 0);
    QCOMPARE(f.latencyMs, 0);
    QCOMPARE(f.timerMs, -1);
}

void TstTtyLine::dataBothWays()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    // Every byte value, including the ones a cooked tty would eat (0x03,
    // 0x0D, 0x11/0x13, 0x7F, 0xFF).
    QByteArray all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);

    QCOMPARE(line->write(reinterpret_cast<const uint8_t *>(all.constData()), 256, 1000), 256);
    QCOMPARE(pty.receive(256), all);

    QVERIFY(pty.send(all));
    uint8_t buf[300] = {};
    QCOMPARE(line->read(buf, 300, 20, 1000), 256);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 256), all);
}

void TstTtyLine::readEndsOnCount()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    QVERIFY(pty.send(QByteArray::fromHex("8110f1810330")));
    QVERIFY(waitQueued(*line, 6));
    uint8_t buf[8] = {};
    // A long silence limit: returning at all shows the count ended it.
    const int64_t start = platform::nowTicks();
    QCOMPARE(line->read(buf, 4, 2000, 1000), 4);
    QVERIFY(msSince(start) < 1000);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4), QByteArray::fromHex("8110f181"));
    QCOMPARE(line->queued(), 2);
    QCOMPARE(line->read(buf, 8, 20, 1000), 2);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 2), QByteArray::fromHex("0330"));
}

void TstTtyLine::readEndsOnSilence_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("joined");
    // 20 ms of silence ends a read; the gaps stay well clear of it so a busy
    // machine's scheduling does not flip the outcome.
    QTest::newRow("gap 3 ms: one answer") << 3 << true;
    QTest::newRow("gap 150 ms: cut after the first burst") << 150 << false;
}

void TstTtyLine::readEndsOnSilence()
{
    QFETCH(int, gapMs);
    QFETCH(bool, joined);
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    const QByteArray first = QByteArray::fromHex("83f1107f2178");
    const QByteArray second = QByteArray::fromHex("84f1106101");
    auto sender = std::async(std::launch::async, [&] {
        // Where allowed, keeps a busy machine from stretching the short gap.
        platform::RealtimeScope realtime;
        platform::sleepMs(30);
        pty.send(first);
        platform::sleepMs(gapMs);
        pty.send(second);
    });

    uint8_t buf[64] = {};
    const int64_t start = platform::nowTicks();
    const int got = line->read(buf, sizeof buf, -1 /* the 20 ms of applyTimeouts */, 2000);
    const double elapsed = msSince(start);
    sender.wait();

    const QByteArray read(reinterpret_cast<char *>(buf), qMax(got, 0));
    if (joined) {
        QCOMPARE(read, first + second);
    } else {
        QCOMPARE(read, first);
        // About 30 ms before the first burst and 20 ms of silence after it.
        QVERIFY2(elapsed >= 45 && elapsed < 30 + gapMs, qPrintable(QString::number(elapsed)));
        uint8_t rest[64] = {};
        QCOMPARE(line->read(rest, sizeof rest, 20, 1000), second.size());
    }
}

void TstTtyLine::readWithoutAnswerWaitsFirstByteTime()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    uint8_t buf[8];
    int64_t start = platform::nowTicks();
    QCOMPARE(line->read(buf, 8, 20, 60), 0);
    double elapsed = msSince(start);
    QVERIFY2(elapsed >= 59 && elapsed < 1000, qPrintable(QString::number(elapsed)));

    start = platform::nowTicks();
    QCOMPARE(line->waitReadable(40), SerialLine::Wait::Timeout);
    elapsed = msSince(start);
    QVERIFY2(elapsed >= 39 && elapsed < 1000, qPrintable(QString::number(elapsed)));

    QVERIFY(pty.send("\x55"));
    QCOMPARE(line->waitReadable(1000), SerialLine::Wait::Ready);
}

void TstTtyLine::discardDropsQueuedInput()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    QVERIFY(pty.send(QByteArray(10, '\x7f')));
    QVERIFY(waitQueued(*line, 10));
    QCOMPARE(line->queued(), 10);
    QVERIFY(line->discard());
    QCOMPARE(line->queued(), 0);
    uint8_t buf[16];
    QCOMPARE(line->read(buf, 16, 20, 30), 0);

    // The line still works after the flush.
    QVERIFY(pty.send("\x01\x02"));
    QCOMPARE(line->read(buf, 16, 20, 1000), 2);
}

void TstTtyLine::secondOpenRefused()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto first = openConfigured(pty);
    QVERIFY(first);

    // Even as root, where the tty's exclusive mode does not apply.
    int err = 0;
    QVERIFY(!TtyLine::open(pty.slave(), &err));
    QCOMPARE(err, EBUSY);

    // The refused attempt must not have disturbed the first holder.
    QVERIFY(pty.send("\x42"));
    uint8_t b = 0;
    QCOMPARE(first->read(&b, 1, 20, 1000), 1);
    QCOMPARE(int(b), 0x42);

    first.reset();
    auto again = TtyLine::open(pty.slave(), &err);
    QVERIFY2(again, strerror(err));
    QCOMPARE(err, 0);
}

void TstTtyLine::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("err");
    QTest::newRow("missing device") << "/dev/ttyMorvaneNoSuchPort" << ENOENT;
    QTest::newRow("empty name") << "" << ENOENT;
    QTest::newRow("not a terminal") << "/dev/null" << ENOTTY;
    QTest::newRow("a directory") << "/dev" << EISDIR;
}

void TstTtyLine::openFailures()
{
    QFETCH(QString, path);
    QFETCH(int, err);
    int got = 0;
    QVERIFY(!TtyLine::open(path.toStdString(), &got));
    QCOMPARE(got, err);
    // A null err is allowed.
    QVERIFY(!TtyLine::open(path.toStdString(), nullptr));
}

void TstTtyLine::interruptWakesBlockedCall_data()
{
    QTest::addColumn<bool>("viaRead");
    QTest::newRow("waitReadable") << false;
    QTest::newRow("read") << true;
}

void TstTtyLine::interruptWakesBlockedCall()
{
    QFETCH(bool, viaRead);
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    auto blocked = std::async(std::launch::async, [&]() -> int {
        if (viaRead) {
            uint8_t buf[8];
            return line->read(buf, 8, 20, 10000);
        }
        return line->waitReadable(10000) == SerialLine::Wait::Error ? -1 : 0;
    });
    QCOMPARE(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    const int64_t start = platform::nowTicks();
    line->interrupt();
    QCOMPARE(blocked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    QCOMPARE(blocked.get(), -1);
    QVERIFY(msSince(start) < 2000);

    // Stays interrupted: a thread that arrives late leaves at once too,
    // even with data waiting.
    QVERIFY(pty.send("\x01"));
    QVERIFY(waitQueued(*line, 1));
    QCOMPARE(line->waitReadable(5000), SerialLine::Wait::Error);
    uint8_t b;
    QCOMPARE(line->read(&b, 1, 20, 5000), -1);
    QCOMPARE(line->write(&b, 1, 5000), -1);
}

void TstTtyLine::hangUpMidRead_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("nothing received yet") << QByteArray();
    QTest::newRow("part of an answer received") << QByteArray::fromHex("8310f1");
}

void TstTtyLine::hangUpMidRead()
{
    QFETCH(QByteArray, before);
    Pty pty;
    QVERIFY(pty.ok());
    auto line = openConfigured(pty);
    QVERIFY(line);

    // The adapter is pulled while an answer is awaited (the pty master
    // going away hangs the slave up the same way a USB unplug does).
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        return line->read(buf, sizeof buf, 500, 5000);
    });
    platform::sleepMs(30);
    if (!before.isEmpty())
        QVERIFY(pty.send(before));
    platform::sleepMs(30);
    pty.closeMaster();

    QCOMPARE(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    QCOMPARE(reader.get(), -1);
    QVERIFY(!line->lastError().empty());
    QCOMPARE(line->waitReadable(1000), SerialLine::Wait::Error);
    const uint8_t b = 0x81;
    QCOMPARE(line->write(&b, 1, 1000), -1);
}

QTEST_GUILESS_MAIN(TstTtyLine)
#include "tst_ttyline.moc"
