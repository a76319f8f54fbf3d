// The whole link over a real tty: the program's TtyLine on the pty that
// kline-sim serves, as a person without a car would use it from the
// settings dialog's typed port.
#include "link/comport.h"
#include "platform/msgbox.h"
#include "support/child.h"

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
};

QTEST_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
