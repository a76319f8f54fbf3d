// The TCP line of the Wi-Fi adapters: which port texts are TCP addresses,
// and the line against a listening socket on the loopback: bytes both
// ways, a read that ends by its silence, interrupt() waking a reader, the
// adapter closing its end, and a refused connection.
#include "platform/tcpline.h"
#include "platform/timing.h"

#include "link/comport.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 and the one connection it accepts.
class Peer {
public:
    // The address is zeroed, so its port is 0 and bind takes a free port chosen by the system;
    // getsockname then reads back which one, so tests never collide on a fixed port.
    Peer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer()
    {
        // conn stays -1 until accept() runs, and a test that closes it early sets it back to -1 so
        // it is not closed twice.
        if (conn >= 0)
            ::close(conn);
        ::close(m_listen);
    }
    // Blocks until a client connects; the backlog of one lets the line's connect complete before
    // this is called.
    void accept() { conn = ::accept(m_listen, nullptr, nullptr); }
    int port = 0;
    int conn = -1;

private:
    int m_listen = -1;
};

// Divides the tick difference by a million to give the milliseconds the name promises, for the
// time bounds below.
int64_t msSince(int64_t t)
{
    return (platform::nowTicks() - t) / 1'000'000;
}

} // namespace

class TestTcpLine : public QObject {
    Q_OBJECT
private slots:
    // Accepted rows give host and port, with brackets and surrounding blanks gone; rejected rows
    // cover device paths, plain names, an empty port, ports 0 and 65536, and a path that happens
    // to hold a colon.
    void address_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("wifi adapter") << "192.168.0.10:35000" << true << "192.168.0.10" << 35000;
        QTest::newRow("name") << "obd.local:23" << true << "obd.local" << 23;
        QTest::newRow("v6") << "[::1]:35000" << true << "::1" << 35000;
        QTest::newRow("blanks around") << " 127.0.0.1:1 " << true << "127.0.0.1" << 1;
        QTest::newRow("tty") << "/dev/ttyUSB0" << false << "" << 0;
        QTest::newRow("rfcomm") << "/dev/rfcomm0" << false << "" << 0;
        QTest::newRow("simulator") << "Симулятор автомобиля" << false << "" << 0;
        QTest::newRow("no port") << "192.168.0.10:" << false << "" << 0;
        QTest::newRow("port 0") << "host:0" << false << "" << 0;
        QTest::newRow("port too big") << "host:65536" << false << "" << 0;
        QTest::newRow("path with colon") << "/dev/x:1" << false << "" << 0;
    }
    void address()
    {
        QFETCH(QString, text);
        QFETCH(bool, tcp);
        QFETCH(QString, host);
        QFETCH(int, port);
        platform::TcpAddress a;
        QCOMPARE(platform::ParseTcpAddress(text, &a), tcp);
        // Host and port are compared only when the text is accepted, since a rejected parse leaves
        // them unchecked.
        if (tcp) {
            QCOMPARE(QString::fromStdString(a.host), host);
            QCOMPARE(a.port, port);
        }
    }

    void bothWays()
    {
        Peer peer;
        int err = 0;
        auto line = platform::TcpLine::connect({"127.0.0.1", peer.port}, &err);
        QVERIFY2(line, strerror(err));
        peer.accept();
        // The serial setup calls are expected to succeed on a socket too, so callers need not tell
        // the two kinds of line apart.
        QVERIFY(line->readSettings() && line->applySettings(38400) && line->applyTimeouts(20));

        const uint8_t cmd[] = {'A', 'T', 'Z', '\r'};
        QCOMPARE(line->write(cmd, 4, 1000), 4);
        char got[8] = {};
        QCOMPARE(::read(peer.conn, got, sizeof got), ssize_t(4));
        QCOMPARE(QByteArray(got, 4), QByteArray("ATZ\r"));

        // With nothing sent yet, the 30 ms wait must end in Timeout rather than Ready.
        QCOMPARE(line->waitReadable(30), platform::SerialLine::Wait::Timeout);
        QCOMPARE(::write(peer.conn, "OK\r\r>", 5), ssize_t(5));
        QCOMPARE(line->waitReadable(1000), platform::SerialLine::Wait::Ready);
        uint8_t buf[16];
        const int64_t start = platform::nowTicks();
        // The whole reply comes in one burst, so the read ends after 20 ms of silence; the check
        // below proves it did not wait out the 1000 ms limit.
        QCOMPARE(line->read(buf, sizeof buf, 20, 1000), 5);
        QVERIFY(msSince(start) < 500);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 5), QByteArray("OK\r\r>"));

        QCOMPARE(::write(peer.conn, "junk", 4), ssize_t(4));
        // Gives the bytes time to reach the socket before queued() counts them.
        QTest::qWait(20);
        QCOMPARE(line->queued(), 4);
        QVERIFY(line->discard());
        QCOMPARE(line->queued(), 0);
    }

    void interruptWakesAReader()
    {
        Peer peer;
        int err = 0;
        auto line = platform::TcpLine::connect({"127.0.0.1", peer.port}, &err);
        QVERIFY(line);
        peer.accept();
        const int64_t start = platform::nowTicks();
        std::thread t([&] {
            platform::sleepMs(50);
            line->interrupt();
        });
        uint8_t b = 0;
        // A last argument of -1 leaves the read to end only by the interrupt, which returns -1.
        QCOMPARE(line->read(&b, 1, 10, -1), -1);
        t.join();
        QVERIFY(msSince(start) < 1000);
        // The interrupt stays in effect, so a later wait reports Error at once instead of waiting.
        QCOMPARE(line->waitReadable(1000), platform::SerialLine::Wait::Error);
    }

    void adapterClosesItsEnd()
    {
        Peer peer;
        int err = 0;
        auto line = platform::TcpLine::connect({"127.0.0.1", peer.port}, &err);
        QVERIFY(line);
        peer.accept();
        ::close(peer.conn);
        peer.conn = -1;
        uint8_t b = 0;
        // The peer's close makes the read fail with -1 and a reason in lastError().
        QCOMPARE(line->read(&b, 1, 10, 1000), -1);
        QVERIFY(!line->lastError().empty());
    }

    void refused()
    {
        int port = 0;
        {
            // Leaving this scope closes the listener, so the port it held has no listener and the
            // connect is refused.
            Peer gone;
            port = gone.port;
        }
        int err = 0;
        QVERIFY(!platform::TcpLine::connect({"127.0.0.1", port}, &err, 1000));
        QCOMPARE(err, ECONNREFUSED);
    }

    // A K-line cable needs a break and an echo, which no network carries:
    // refused at once with the reason, the socket not kept.
    void kLineCableRefusesANetworkAddress()
    {
        Peer peer;
        struct Settings : LinkSettingsSource {
            LinkSettings s;
            LinkSettings linkSettings() const override { return s; }
        } settings;
        settings.s.port = QStringLiteral("127.0.0.1:%1").arg(peer.port);
        settings.s.adapter = AdapterKind::KLine;
        TCOMPortFunc link;
        link.SetSettingsSource(&settings);
        // OpenPort connects before refusing the cable, so the accept runs on its own thread to
        // keep it from blocking this one.
        std::thread acceptor([&] { peer.accept(); });
        link.OpenPort();
        acceptor.join();
        // A PortHandle of 0 shows no port was kept open.
        QCOMPARE(link.PortHandle, 0);
        QCOMPARE(link.lastSetup(), kline::Adapter::Setup::NotSupported);
        QCOMPARE(link.StatusText, TCOMPortFunc::kAdapterNotSupported.arg(QStringLiteral("K-line адаптер")));
        // Detaches the source before the local settings object goes out of scope.
        link.SetSettingsSource(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTcpLine)
#include "tst_tcpline.moc"
