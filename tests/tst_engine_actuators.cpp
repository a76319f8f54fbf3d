// The actuator panels of the engine window against simulated engine units:
// the 70 answer decoded, the slider shown for value entries on both pages,
// the requests a choice or a command leaves for the session (the hand-back
// order included), the slider that follows the state read back, and a
// command pressed while no session runs.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_actuator.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "link/workers.h"
#include "platform/slider.h"
#include "support/fixtures.h"
#include "support/program.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace engine;

namespace {

// Units without the engine model, so every output reports exactly what
// the file declares until the tester holds it.
const char *kR83Unit = R"(
unit 10 "Engine R83"
  wake 0..1000
  p2 25
  actuator 01 = FF
  actuator 05 = FF
  actuator 06 = FF
  actuator 09 = FF
  actuator 0A = 00
  actuator 0B = 00
  actuator 0C = FF
  actuator 41 = 1E
  actuator 42 = 50
  actuator 61 = 1A
end
)";
const char *kM797Unit = R"(
unit 10 "Engine M7.9.7"
  wake 0..1000
  p2 25
  actuator 0A = 00
  actuator 43 = 00
  actuator 41 = 1E
end
)";

// The service 30 requests the unit saw, in order ("30 09 06 ff").
QStringList ioRequests(const sim::Vehicle &v)
{
    QStringList out;
    for (const sim::RequestRecord &r : v.requestLog())
        if (!r.data.isEmpty() && uint8_t(r.data[0]) == 0x30)
            out << QString::fromLatin1(r.data.toHex(' '));
    return out;
}

int seen(const sim::Vehicle &v, const char *hex)
{
    int n = 0;
    for (const sim::RequestRecord &r : v.requestLog())
        n += r.data == QByteArray::fromHex(hex);
    return n;
}

} // namespace

class TestEngineActuators : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;

    void open(int32_t family, const char *unit)
    {
        if (ECU->isVisible())
            ECU->close();
        m_program.link.reset(unit);
        ChoiceECUBox->EcuFamily = family;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
    }
    // Starts a session with the start button on the page given.
    void start(int page)
    {
        ECU->PageControl2->setCurrentIndex(page);
        ECU->SpeedButton1Click();
        QVERIFY(EcuSession);
    }
    void waitFor(const QString &request, int count = 1)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(ioRequests(m_program.car()).count(request) >= count,
                                  qPrintable(ioRequests(m_program.car()).join('|')), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
    }
    void cleanupTestCase()
    {
        m_program.stop();
    }
    void init()
    {
        m_program.link.reset(kR83Unit);
        m_program.link.settings.requestInterval = 100;
    }
    void cleanup()
    {
        if (EcuSession)
            ECU->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
        QVERIFY(m_program.boxes.texts().isEmpty());
    }

    void decodeState_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("label");  // "=": unchanged
        QTest::addColumn<int>("position");   // -1: the slider stays
        QTest::newRow("idle speed") << int(M154R83) << QByteArray("70420150") << "800 об/мин" << 0x50;
        QTest::newRow("idle valve") << int(J51E2) << QByteArray("7041011e") << "30 шагов" << 30;
        QTest::newRow("purge duty") << int(M797E3) << QByteArray("704301ff") << "255 %" << 255;
        QTest::newRow("CO trim") << int(VS51R83) << QByteArray("7061011a") << "26 %" << 26;
        QTest::newRow("switch on") << int(J51E2) << QByteArray("700d01ff") << "Включено" << -1;
        QTest::newRow("switch off") << int(M73E3) << QByteArray("70100100") << "Выключено" << -1;
        QTest::newRow("another state: label stays") << int(J51E2) << QByteArray("7005017f") << "=" << -1;
        QTest::newRow("identifier of no kind") << int(J51E2) << QByteArray("70110100") << "=" << -1;
        QTest::newRow("state byte missing") << int(J51E2) << QByteArray("704201") << "=" << -1;
        QTest::newRow("family without actuators") << int(J72E3) << QByteArray("70420150") << "=" << -1;
    }
    void decodeState()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, answer);
        QFETCH(QString, label);
        QFETCH(int, position);
        const QByteArray bytes = QByteArray::fromHex(answer);
        RespBytes r{};
        std::copy(bytes.begin(), bytes.end(), r.begin());
        const ActuatorState s = DecodeActuatorState(family, r, int(bytes.size()));
        QCOMPARE(s.label.value_or(QStringLiteral("=")), label);
        QCOMPARE(s.position.value_or(-1), position);
    }

    // A value entry shows the slider instead of the two buttons, on the
    // page whose list chose it; a switch entry shows the buttons again.
    void sliderForValueEntries_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("graphPage");
        QTest::addColumn<int>("valueItem");
        QTest::addColumn<int>("switchItem");
        QTest::newRow("EURO2 idle speed, then fuel pump") << int(J51E2) << false << 12 << 6;
        QTest::newRow("EURO3 purge valve on the graph page") << int(M797E3) << true << 14 << 13;
        QTest::newRow("R83 CO trim on the graph page") << int(VS51R83) << true << 9 << 0;
    }
    void sliderForValueEntries()
    {
        QFETCH(int, family);
        QFETCH(bool, graphPage);
        QFETCH(int, valueItem);
        QFETCH(int, switchItem);
        open(family, kR83Unit);
        QComboBox *list = graphPage ? ECU->ComboBox6 : ECU->ComboBox1;
        QWidget *frame = graphPage ? ECU->ActuatorFrame2 : ECU->ActuatorFrame;
        QPushButton *on = graphPage ? ECU->Button14 : ECU->Button1;
        QPushButton *off = graphPage ? ECU->Button13 : ECU->Button11;
        TRxSlider *slider = graphPage ? ECU->RxSlider2 : ECU->RxSlider1;
        QCOMPARE(slider->maximum(), 255);
        slider->SetPosition(0);

        list->setCurrentIndex(valueItem);
        QVERIFY(slider->isVisibleTo(frame));
        QVERIFY(!on->isVisibleTo(frame) && !off->isVisibleTo(frame));
        QCOMPARE(int(ECU->CurrentActuator), int(familyInfo(family)->actuators[size_t(valueItem)].id));
        QCOMPARE(ECU->ActuatorPending.load(), 1);
        // The slider's top position is the byte's top value.
        slider->SetPosition(slider->maximum());
        QCOMPARE(ECU->ActuatorValue.load(), 255);
        QCOMPARE(ECU->ActuatorMode.load(), 3);
        QCOMPARE(ECU->ReturnPrevious.load(), 1);

        list->setCurrentIndex(switchItem);
        QVERIFY(!slider->isVisibleTo(frame));
        QVERIFY(on->isVisibleTo(frame) && off->isVisibleTo(frame));
        // The value set for the entry before is not sent for this one.
        QCOMPARE(ECU->ActuatorMode.load(), 0);
        ECU->close();
    }

    // "Включить" for the fuel pump, then the fan: the pump goes back to the
    // unit before the fan's state is read.
    void handBackBeforeTheNextRead()
    {
        open(M154R83, kR83Unit);
        ECU->ComboBox1->setCurrentIndex(3);
        start(TECU::TablePage);
        waitFor("30 09 01");
        QTest::mouseClick(ECU->Button1, Qt::LeftButton);
        waitFor("30 09 01", 2);
        QCOMPARE(ECU->Label3->text(), QStringLiteral("Включено"));
        QVERIFY(m_program.car().actuatorHeld(0x10, 0x09));
        ECU->ComboBox1->setCurrentIndex(4);
        waitFor("30 0a 01");
        QTRY_COMPARE(ECU->Label3->text(), QStringLiteral("Выключено"));
        const QStringList seen = ioRequests(m_program.car());
        const qsizetype on = seen.indexOf("30 09 06 ff");
        QVERIFY(on >= 0);
        QCOMPARE(seen.mid(on), (QStringList{"30 09 06 ff", "30 09 01", "30 09 00", "30 0a 01"}));
        QVERIFY(!m_program.car().actuatorHeld(0x10, 0x09));
    }

    // A value entry: its state is read, shown, moves the slider, and the
    // slider's move holds the actuator at that value from the next pass.
    void valueEntryFollowsTheUnit()
    {
        open(J51R83, kR83Unit);
        ECU->ComboBox1->setCurrentIndex(8);
        ECU->RxSlider1->SetPosition(0);
        start(TECU::TablePage);
        waitFor("30 42 07 50");
        waitFor("30 42 01", 2);
        QCOMPARE(ECU->Label3->text(), QStringLiteral("800 об/мин"));
        QCOMPARE(ECU->RxSlider1->Position(), 0x50);
        QVERIFY(m_program.car().actuatorHeld(0x10, 0x42));
        const QStringList seen = ioRequests(m_program.car());
        QCOMPARE(seen.mid(seen.indexOf("30 42 01"), 3), (QStringList{"30 42 01", "30 42 07 50", "30 42 01"}));
    }

    // The graph page's slider drives its own entry, up to the byte's top.
    void graphPageSlider()
    {
        open(M797E3, kM797Unit);
        ECU->ComboBox6->setCurrentIndex(14); // purge valve, 0x43
        ECU->RxSlider2->SetPosition(0);
        start(TECU::GraphPage);
        waitFor("30 43 01");
        QTRY_COMPARE(ECU->Label4->text(), QStringLiteral("0 %"));
        ECU->RxSlider2->SetPosition(255);
        waitFor("30 43 07 ff");
        QTRY_COMPARE(ECU->Label4->text(), QStringLiteral("255 %"));
        QCOMPARE(m_program.car().actuatorState(0x10, 0x43), std::optional<QByteArray>(QByteArray("\xFF", 1)));
    }

    // Pressed while no session runs: the choice is carried into the next
    // session (its state is read first), the command is not (the start
    // clears it: the unit is never switched by a press made before).
    void commandBeforeTheSession()
    {
        open(VS51R83, kR83Unit);
        ECU->ComboBox1->setCurrentIndex(3);
        QTest::mouseClick(ECU->Button1, Qt::LeftButton);
        QCOMPARE(ECU->ActuatorMode.load(), 1);
        start(TECU::TablePage);
        waitFor("30 09 01");
        const int passes = seen(m_program.car(), "2101");
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "2101") >= passes + 3, 3000);
        QCOMPARE(ioRequests(m_program.car()), QStringList{"30 09 01"});
        QVERIFY(!ioRequests(m_program.car()).contains("30 09 06 ff"));
        QVERIFY(!m_program.car().actuatorHeld(0x10, 0x09));
    }
};

QTEST_MAIN(TestEngineActuators)
#include "tst_engine_actuators.moc"
