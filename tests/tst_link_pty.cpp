// The whole link over a real tty: the program's TtyLine on the pty that
// kline-sim serves, as a person without a car would use it from the
// settings dialog's typed port.
#include "link/comport.h"
#include "platform/msgbox.h"
#include "support/child.h"
#include "support/programlink.h"

#include <QtTest>

#ifndef KLINE_SIM_PATH
#error "KLINE_SIM_PATH must name the kline-sim binary (tests/CMakeLists.txt)"
#endif

class TestLinkPty : public QObject {
    Q_OBJECT
    struct Settings : LinkSettingsSource {
        LinkSettings s;
        LinkSettings linkSettings() const override { return s; }
    } m_settings;
    testing::Child m_sim;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        platform::setMessageHook([this](const QString &, const QString &text, platform::MsgIcon) {
            m_messages << text;
            return 0;
        });
        QVERIFY(m_sim.start(KLINE_SIM_PATH));
        QVERIFY(m_sim.waitForLine(5000));
        m_settings.s.port = QString::fromLocal8Bit(m_sim.readLine()).trimmed();
        QVERIFY2(m_settings.s.port.startsWith("/dev/"), qPrintable(m_settings.s.port));
        ComPort.SetSettingsSource(&m_settings);
        ComPort.SetLineFactory({});
    }
    void cleanupTestCase()
    {
        if (ComPort.PortHandle)
            ComPort.ClosePort();
        ComPort.SetSettingsSource(nullptr);
        platform::setMessageHook({});
        m_sim.terminate();
        m_sim.waitForFinished(3000);
    }

    void sessionOverThePty()
    {
        QCOMPARE(ComPort.OpenPort(), QString(" Открыт порт "));
        QVERIFY(ComPort.StartCommunication(0x10));
        const uint8_t request[] = {0x1A, 0x9A};
        const LinkResult r = ComPort.Exchange(0x10, request, 2);
        QVERIFY(r.echo);
        QCOMPARE(r.status, LinkResult::Status::Answered);
        QVERIFY(r.answer.from(0x10));
        QCOMPARE(r.answer.sid(), uint8_t(0x5A));
        QCOMPARE(r.answer.Resp[1], uint8_t(0x9A));
        QCOMPARE(ComPort.ClosePort(), QString("Порт закрыт"));
        QVERIFY(m_messages.isEmpty());
    }

    // A pty cannot tell how late it hands bytes over: the link says so and
    // takes the figure set beside the port.
    void aPtyCannotTellItsLatency()
    {
        if (ComPort.PortHandle)
            ComPort.ClosePort();
        m_settings.s.latencyMs = 16;
        QCOMPARE(ComPort.OpenPort(), TCOMPortFunc::kOpened);
        const kline::AdapterTraits t = ComPort.Adapter()->traits();
        QVERIFY(!t.latencyKnown);
        QVERIFY(t.line.unknown && !t.line.network);
        QCOMPARE(t.latencyMs, 16);
        ComPort.ClosePort();
        m_settings.s.latencyMs = -1;
    }

    // A second link on the same port (as the system sees it, the same as a
    // second program: tst_cli runs one): refused at once as taken, and the
    // first goes on undisturbed.
    void aSecondProgramIsToldThePortIsTaken()
    {
        if (ComPort.PortHandle == 0)
            QCOMPARE(ComPort.OpenPort(), TCOMPortFunc::kOpened);
        TCOMPortFunc other;
        other.SetSettingsSource(&m_settings);
        QElapsedTimer t;
        t.start();
        other.OpenPort();
        QVERIFY(other.openFailed());
        QVERIFY2(other.StatusText.startsWith(TCOMPortFunc::kPortBusy), qPrintable(other.StatusText));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(ComPort.StartCommunication(0x10));
        const uint8_t id[] = {0x1A, 0x90};
        QVERIFY(ComPort.Exchange(0x10, id, 2).answered());
        other.SetSettingsSource(nullptr);
    }
};

QTEST_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
