// The engine window's errors page against a simulated engine unit with
// stored codes: the reading shown, both clear buttons (the grid emptied,
// the codes gone for good), the controller reset (the unit restarts, the
// session reconnects, the grid untouched), and a command pressed before
// the session or on another page, carried out on the errors page.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/errorspage.h"
#include "engine/ecuthread.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/stringgrid.h"
#include "support/fixtures.h"
#include "support/program.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const char *kUnit = R"(
unit 10 "Engine"
  wake 0..1000
  p2 25
  model J51E2
  codes 18 00 FF 00 = 58
  code 01 71 E0
  code 01 35 A0
  clear 14 00 00 = 54 00 00
  clear 14 FF 00 = 54 FF 00
  reset 11 01 = 51 01 restart 500
end
)";

const QString kP0171 = QStringLiteral("P0171|Система слишком бедная");
const QString kP0135 = QStringLiteral("P0135|Обрыв нагревателя датчика кислорода");
const QString kNoCodes = QStringLiteral("Ошибок нет|");

QStringList gridRows(const TStringGrid *g)
{
    QStringList out;
    for (int r = 0; r < g->RowCount(); ++r)
        out << g->Cell(0, r) + QLatin1Char('|') + g->Cell(1, r);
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

class TestEngineErrors : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;
    // Every state the errors grid passed through, taken at each change of
    // its rows or cells once the first reading is there.
    QStringList m_states;

    void start(int page)
    {
        ECU->SetPage(page);
        QVERIFY(ECU_Thread::Start(ComPort, ECU, ChoiceECUBox->EcuFamily));
    }
    void waitForCodes()
    {
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(ECU->StringGrid3), (QStringList{kP0171, kP0135}), 5000);
        m_states.clear();
    }
    void record() { m_states << gridRows(ECU->StringGrid3).join(QLatin1Char('/')); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
        QAbstractItemModel *model = ECU->StringGrid3->model();
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { record(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { record(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { record(); });
    }
    void cleanupTestCase()
    {
        m_program.stop();
    }
    void init()
    {
        m_program.link.reset(kUnit);
        m_program.link.settings.requestInterval = 100;
        ECU->DtcCommand = 0;
        engine::ClearCodeRows(ECU->StringGrid3);
        m_states.clear();
    }
    void cleanup()
    {
        if (EcuSession)
            ECU->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
        QVERIFY(m_program.boxes.texts().isEmpty());
    }

    // Either clear button: the grid is emptied at once, the request goes
    // out once, and the codes stay cleared at every later reading.
    void clearButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Сброс ошибок ЭБУ") << "Button2" << QByteArray("140000");
        QTest::newRow("Сброс всех ошибок") << "Button8" << QByteArray("14ff00");
    }
    void clearButtons()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, request);
        start(TECU::ErrorsPage);
        waitForCodes();
        QTest::mouseClick(ECU->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(seen(m_program.car(), request), 1, 3000);
        const int readsBefore = seen(m_program.car(), "1800ff00");
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "1800ff00") >= readsBefore + 3, 3000);
        QCOMPARE(gridRows(ECU->StringGrid3), QStringList{kNoCodes});
        // Emptied to one blank row first, then the reading.
        QVERIFY2(m_states.contains(QStringLiteral("|")), qPrintable(m_states.join(QLatin1Char('\n'))));
        QCOMPARE(m_states.last(), kNoCodes);
        QCOMPARE(seen(m_program.car(), request), 1);
        QCOMPARE(ECU->DtcCommand.load(), 0);
        QVERIFY(m_program.car().codes(0x10).empty());
    }

    // The reset: the unit answers and restarts, the next reading goes
    // unanswered, the session brings the link back and reads the codes the
    // unit kept; the grid never changed meanwhile.
    void controllerReset()
    {
        start(TECU::ErrorsPage);
        waitForCodes();
        QTest::mouseClick(ECU->Button12, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_program.car().resetCount(0x10), 1, 3000);
        const int readsBefore = seen(m_program.car(), "1800ff00");
        QTRY_COMPARE_WITH_TIMEOUT(ECU->StatusPanel[1]->text(), ECU_Thread::kReconnected, 6000);
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "1800ff00") >= readsBefore + 3, 3000);
        QCOMPARE(m_states, QStringList{});
        QCOMPARE(gridRows(ECU->StringGrid3), (QStringList{kP0171, kP0135}));
        QCOMPARE(ECU->DtcCommand.load(), 0);
        QCOMPARE(seen(m_program.car(), "1101"), 1);
        QFile log(ECU_Thread::kLogName);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(platform::fromCp1251(log.readAll()).contains(QStringLiteral("\r\nОБРЫВ СВЯЗИ\r\n")));
    }

    // A command pressed with no session waits; the next session carries it
    // out once it serves the errors page, not before.
    void commandWaitsForTheErrorsPage()
    {
        QTest::mouseClick(ECU->Button8, Qt::LeftButton);
        QCOMPARE(ECU->DtcCommand.load(), 2);
        start(TECU::TablePage);
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "2101") >= 3, 3000);
        QCOMPARE(seen(m_program.car(), "14ff00"), 0);
        QCOMPARE(ECU->DtcCommand.load(), 2);
        ECU->PageControl2->setCurrentIndex(TECU::ErrorsPage);
        QTRY_COMPARE_WITH_TIMEOUT(seen(m_program.car(), "14ff00"), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(ECU->StringGrid3), QStringList{kNoCodes}, 3000);
        QCOMPARE(ECU->DtcCommand.load(), 0);
        ECU->PageControl2->setCurrentIndex(TECU::TablePage);
    }

    // Opening the window anew forgets a command left without a session.
    void reopeningForgetsTheCommand()
    {
        ECU->errors().Button12Click();
        ECU->close();
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
        QCOMPARE(ECU->DtcCommand.load(), 0);
    }
};

QTEST_MAIN(TestEngineErrors)
#include "tst_engine_errors.moc"
