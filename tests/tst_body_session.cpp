// The body-electronics session against the simulated Kalina LUX units: the
// requests of a pass, the status on the window and in LOG/eplux.log, the
// block key, configuration writes that round-trip through the status gate,
// codes read and cleared for both units with the LIN state, units that go
// silent, the boxes when no session runs, and the ways the window opens and
// closes.
#include "app/mainform.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "body/epluxthread.h"
#include "body/errorklux.h"
#include "body/luxwidgets.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/stringgrid.h"
#include "support/bounds.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/parts.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

constexpr uint8_t kGate = 0xC0, kController = 0xA0, kDoorModule = 0xA1;

// The default car's body units, but the status gate knows no setting 36.
const char kGateWithout36[] = R"(
unit C0 "Status gate"
  body LUX
  setting 31 = 55
  setting 32 = 00
  setting 33 = 55
  setting 34 = 00
  setting 35 = 00
  setting 37 = 00
  setting 38 = 55
end
unit A0 "Controller"
  id 80 "\x01\x02"
  body LUX
end
unit A1 "Door module"
  id 80 "\x03\x04"
  body LUX
  setting 30 = 55
end
)";

QString hexFrame(const QByteArray &frame)
{
    QString out;
    for (char c : frame)
        out += QStringLiteral("%1 ").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
    return out;
}

} // namespace

class TestBodySession : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;

    sim::Vehicle &vehicle() { return m_program.car(); }
    int count(uint8_t target, const char *data)
    {
        const QString frame = QStringLiteral("%1:%2").arg(target, 2, 16, QLatin1Char('0')).arg(QLatin1String(data));
        return int(testing::sentFrames(vehicle()).count(frame));
    }
    QString panel(int i) const { return EPLux->StatusPanel[i]->text(); }
    QLabel *label(const char *name) const { return EPLux->findChild<QLabel *>(QLatin1String(name)); }
    QString log() const
    {
        QFile f(EPLux_Thread::kLogName);
        return f.open(QIODevice::ReadOnly) ? platform::fromCp1251(f.readAll()) : QString();
    }
    void start()
    {
        EPLux->SpeedButton1Click();
        QVERIFY(LuxSession);
    }
    void stopAndWait(int timeoutMs = 15000)
    {
        if (LuxSession)
            EPLux->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!LuxSession, timeoutMs);
    }
    QString lastFrame() { return testing::sentFrames(vehicle()).value(testing::sentFrames(vehicle()).size() - 1); }
    // The frames the units saw from the first one after StartCommunication.
    QStringList framesAfterStart()
    {
        QStringList frames = testing::sentFrames(vehicle());
        while (!frames.isEmpty() && frames.first().endsWith(QLatin1String(":81")))
            frames.removeFirst();
        return frames;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
        MainForm->show();
        QTRY_VERIFY(MainForm->isVisible());
    }
    void cleanupTestCase()
    {
        EPLux->hide();
        m_program.stop();
    }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_program.link.reset();
        m_program.boxes.clear();
        ErrorLUX->hide();
        ErrorLUX->PendingCommand = 0;
        EPLux->CheckBox1->setChecked(false);
        for (int i = 0; i < 3; ++i)
            EPLux->SetPanel(i, QString());
    }
    void cleanup()
    {
        stopAndWait();
        ErrorLUX->hide();
        QVERIFY(!AnyWorkerRunning(ComPort));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY2(m_program.boxes.boxes().isEmpty() || QTest::currentTestFunction() == QLatin1String("noSessionRunning"),
                 qPrintable(m_program.boxes.captioned().join("; ")));
    }

    // The software first, the block setting in the first pass, then status
    // and doors every pass (with the motors and the guard when asked for),
    // and StopCommunication to the status gate at the end.
    void requestsOfAPass_data()
    {
        QTest::addColumn<bool>("allParameters");
        QTest::newRow("status only") << false;
        QTest::newRow("all parameters") << true;
    }
    void requestsOfAPass()
    {
        QFETCH(bool, allParameters);
        EPLux->CheckBox1->setChecked(allParameters);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 3, 10000);
        stopAndWait();

        QStringList pass;
        if (allParameters)
            pass << "a0:2133" << "a0:2135";
        pass << "c0:2126" << "a0:2134";
        QStringList expected = {"a0:1a80", "a1:1a80", "a1:2130"};
        const int passes = count(kGate, "2126");
        for (int i = 0; i < passes; ++i)
            expected << pass;
        // The stop cuts the pass under way: what is left of it is not sent.
        const QStringList frames = framesAfterStart();
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.last(), QStringLiteral("c0:82"));
        QVERIFY2(frames.size() - 1 <= expected.size() && frames.size() - 1 > expected.size() - pass.size(),
                 qPrintable(frames.join(' ')));
        QCOMPARE(frames.mid(0, frames.size() - 1), expected.mid(0, frames.size() - 1));

        QCOMPARE(EPLux->StringGrid1->Cell(1, 0), QStringLiteral("111865120104"));
        QCOMPARE(EPLux->StringGrid1->Cell(1, 1), QStringLiteral("111865120203"));
        QCOMPARE(EPLux->StringGrid1->Cell(1, 2), QStringLiteral("Одновременный"));
        QVERIFY(!EPLux->block->isHidden());
        QVERIFY(EPLux->Image5->isHidden());
        for (const char *name : {"Label24", "Label21", "Label23", "Label1", "Label16"})
            QVERIFY2(label(name)->text() == "ДА" || label(name)->text() == "НЕТ", name);
        QVERIFY(EPLux->StringGrid2->Cell(1, 23) != QStringLiteral("---"));
        QCOMPARE(EPLux->StringGrid2->Cell(1, 20) != QStringLiteral("---"), allParameters);
        QCOMPARE(panel(1), EPLux_Thread::kFinished);
        QVERIFY(EPLux->SpeedButton1->isEnabled());
        QVERIFY(!EPLux->SpeedButton2->isEnabled());
    }

    // A fixed status answer on the window and in the log, also when a
    // response-pending frame comes before it.
    void statusShownAndLogged_data()
    {
        QTest::addColumn<int>("pending");
        QTest::newRow("plain answer") << 0;
        QTest::newRow("after a pending frame") << 1;
    }
    void statusShownAndLogged()
    {
        QFETCH(int, pending);
        const QByteArray status = QByteArray::fromHex("6126210000c42001");
        vehicle().setReply(kGate, QByteArray::fromHex("2126"), status);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 1, 8000);
        if (pending) {
            sim::UnitFaults f;
            f.pendingFrames = pending;
            vehicle().setFaults(kGate, f);
            const int before = count(kGate, "2126");
            QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= before + 2, 8000);
            QTRY_COMPARE(panel(2), QStringLiteral("ERROR 78: reqCorrectlyRcvd-RspPending"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 2, 8000);
        stopAndWait();

        QVERIFY(!EPLux->PPdown->isHidden());
        QVERIFY(!EPLux->key->isHidden());
        for (auto *m : {EPLux->ZPdown, EPLux->PLup, EPLux->Image4, EPLux->LGlass, EPLux->up})
            QVERIFY(m->isHidden());
        QCOMPARE(label("Label21")->text(), QStringLiteral("ДА"));
        QCOMPARE(label("Label23")->text(), QStringLiteral("ДА"));
        QCOMPARE(label("Label24")->text(), QStringLiteral("НЕТ"));
        QCOMPARE(EPLux->StringGrid2->Cell(1, 0), QStringLiteral("Да"));
        QCOMPARE(EPLux->StringGrid2->Cell(1, 1), QStringLiteral("Нет"));
        QCOMPARE(EPLux->StringGrid2->Cell(1, 2), QStringLiteral("Да"));
        QCOMPARE(EPLux->StringGrid1->Cell(1, 2), QStringLiteral("Одновременный"));

        // The record: request and answer frames, the answer's bytes as
        // text up to the first zero byte; the software reads leave none.
        const QByteArray answerFrame = sim::answerFrame(kGate, status);
        const QString record = QStringLiteral("Запрос:\t82 c0 f1 21 26 7a \r\nОтвет:\t") + hexFrame(answerFrame)
                               + QStringLiteral("\t!\r\n\r\n");
        const QString text = log();
        QVERIFY2(text.contains(record), qPrintable(text.left(400)));
        QVERIFY(!text.contains(QStringLiteral("1a 80")));
    }

    // The editor takes the unit's configuration, a changed value is
    // written row by row, and the next status shows what the unit stored.
    void configurationRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("vehicleText");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("reloaded");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("accepted") << QByteArray() << 5 << "Да" << "Да" << "";
        QTest::newRow("horn to siren") << QByteArray() << 8 << "Сирена" << "Сирена" << "";
        QTest::newRow("one setting refused") << QByteArray(kGateWithout36) << 6 << "Да" << "Нет"
                                             << "ERROR 31: requestOutOfRange";
    }
    void configurationRoundTrip()
    {
        QFETCH(QByteArray, vehicleText);
        QFETCH(int, row);
        QFETCH(QString, choice);
        QFETCH(QString, reloaded);
        QFETCH(QString, refusal);
        if (!vehicleText.isEmpty())
            m_program.link.reset(vehicleText);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(EPLux->ConfigLoaded == 1, 8000);
        lux::TValueListEditor *editor = EPLux->ValueListEditor1;
        QStringList loaded;
        for (int item = 1; item <= 8; ++item)
            loaded << editor->Value(item);
        QCOMPARE(loaded, (QStringList{"Одновременный", "Нет", "Да", "Нет", "Нет", "Нет", "Нет", "Звуковой сигнал"}));
        QVERIFY(EPLux->BitBtn1->isEnabled());

        editor->SetValue(row, choice);
        vehicle().clearRequestLog();
        EPLux->BitBtn1Click();
        QTRY_VERIFY_WITH_TIMEOUT(EPLux->WriteRequested == 0 && EPLux->ConfigLoaded == 1, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 1, 8000);
        stopAndWait();

        QStringList writes;
        for (const QString &f : testing::sentFrames(vehicle()))
            if (f.startsWith(QLatin1String("c0:3b")))
                writes << f;
        QStringList expected;
        for (int item = 2; item <= 8; ++item) {
            const QString shown = item == row ? choice : loaded[item - 1];
            const bool on = shown == QStringLiteral("Да") || shown == QStringLiteral("Звуковой сигнал");
            expected << QStringLiteral("c0:3b%1%2").arg(0x30 + item, 2, 16).arg(on ? "55" : "00");
        }
        QCOMPARE(writes, expected);
        QCOMPARE(editor->Value(row), reloaded);
        QCOMPARE(panel(2), refusal);
        const std::optional<QByteArray> stored = vehicle().setting(kGate, uint8_t(0x30 + row));
        QCOMPARE(stored.has_value(), refusal.isEmpty());
        QVERIFY(EPLux->BitBtn1->isEnabled()); // the reload enables it again
    }

    // Pressed before the first status of a session whose editor holds no
    // values yet: nothing is written, and the status then loads the editor.
    void writeBeforeTheFirstLoad()
    {
        EPLux->LoadConfig({"---", "---", "---", "---", "---", "---", "---", "---"});
        start();
        EPLux->BitBtn1Click();
        QCOMPARE(EPLux->WriteRequested.load(), uint8_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(EPLux->ConfigLoaded == 1, 8000);
        stopAndWait();
        for (const QString &f : testing::sentFrames(vehicle()))
            QVERIFY2(!f.startsWith(QLatin1String("c0:3b")), qPrintable(f));
        QCOMPARE(EPLux->ValueListEditor1->Value(8), QStringLiteral("Звуковой сигнал"));
        QCOMPARE(EPLux->WriteRequested.load(), uint8_t(0));
    }

    // A click on the shown block area writes the other value and reads it
    // back in the same pass.
    void blockKey()
    {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!EPLux->block->isHidden(), 8000);
        EPLux->blockMouseDown();
        QTRY_VERIFY_WITH_TIMEOUT(!EPLux->Image5->isHidden() && EPLux->block->isHidden(), 8000);
        QCOMPARE(*vehicle().setting(kDoorModule, 0x30), QByteArray::fromHex("00"));
        EPLux->Image5MouseDown();
        QTRY_VERIFY_WITH_TIMEOUT(!EPLux->block->isHidden() && EPLux->Image5->isHidden(), 8000);
        QCOMPARE(*vehicle().setting(kDoorModule, 0x30), QByteArray::fromHex("55"));
        stopAndWait();
        const QStringList frames = testing::sentFrames(vehicle());
        for (const char *write : {"a1:3b3000", "a1:3b3055"}) {
            const int at = int(frames.indexOf(QLatin1String(write)));
            QVERIFY2(at >= 0 && frames.value(at + 1) == QLatin1String("a1:2130"), write);
            QCOMPARE(frames.count(QLatin1String(write)), 1);
        }
        QCOMPARE(EPLux->BlockCommand.load(), 2);
        QCOMPARE(EPLux->BlockReadRequested.load(), uint8_t(0));
    }

    // A block setting that reads neither value is read again every pass.
    void blockReadsNeitherValue()
    {
        vehicle().setReply(kDoorModule, QByteArray::fromHex("2130"), QByteArray::fromHex("613001"));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 3, 10000);
        stopAndWait();
        QVERIFY(count(kDoorModule, "2130") >= count(kGate, "2126"));
    }

    // Codes and the LIN state are read while the trouble-code window is
    // open; each button's requests, then the codes read again.
    void codesReadAndCleared_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("controllerCleared");
        QTest::addColumn<bool>("doorModuleCleared");
        QTest::newRow("Сброс ошибок ЭП") << 1 << QStringList{"a0:1400"} << true << false;
        QTest::newRow("Сброс ошибок МДВ") << 2 << QStringList{"a1:1400"} << false << true;
        QTest::newRow("Сброс всех ошибок") << 3 << QStringList{"a0:1400", "a1:1400"} << true << true;
        QTest::newRow("Очистка буфера радиоканала") << 4 << QStringList{"a1:3111"} << false << false;
    }
    void codesReadAndCleared()
    {
        QFETCH(int, button);
        QFETCH(QStringList, requests);
        QFETCH(bool, controllerCleared);
        QFETCH(bool, doorModuleCleared);
        ErrorLUX->show();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(ErrorLUX->StringGrid2->Cell(0, 0), QStringLiteral("B1142"), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(ErrorLUX->StringGrid3->Cell(0, 0), QStringLiteral("B1257"), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(ErrorLUX->StringGrid1->Cell(1, 0), QStringLiteral("Ошибка кадра LIN"), 8000);
        QCOMPARE(ErrorLUX->StringGrid2->RowCount(), 2);
        QCOMPARE(ErrorLUX->StringGrid2->Cell(1, 1), QStringLiteral("Напряжение питания вне рабочего диапазона"));
        QCOMPARE(count(kGate, "2126"), 0);

        QPushButton *const buttons[] = {ErrorLUX->Button1, ErrorLUX->Button2, ErrorLUX->Button3, ErrorLUX->Button4};
        buttons[button - 1]->click();
        const int lin = count(kDoorModule, "2123");
        QTRY_VERIFY_WITH_TIMEOUT(count(kDoorModule, "2123") >= lin + 2, 10000);
        stopAndWait();

        QStringList commands;
        for (const QString &f : testing::sentFrames(vehicle()))
            if (f.endsWith(QLatin1String(":1400")) || f.endsWith(QLatin1String(":3111")))
                commands << f;
        QCOMPARE(commands, requests);
        const QString none = QStringLiteral("Ошибок нет");
        QCOMPARE(ErrorLUX->StringGrid2->Cell(0, 0), controllerCleared ? none : QStringLiteral("B1142"));
        QCOMPARE(ErrorLUX->StringGrid3->Cell(0, 0), doorModuleCleared ? none : QStringLiteral("B1257"));
        QCOMPARE(ErrorLUX->StringGrid1->Cell(0, 0), doorModuleCleared ? none : QStringLiteral("0001"));
        QCOMPARE(vehicle().codes(kController).empty(), controllerCleared);
        QCOMPARE(vehicle().codes(kDoorModule).empty(), doorModuleCleared);
        QCOMPARE(ErrorLUX->PendingCommand.load(), 0);
        // The last pass read codes: StopCommunication goes to the door module.
        QCOMPARE(lastFrame(), QStringLiteral("a1:82"));
    }

    // Closing the trouble-code window brings the status passes back.
    void codesWindowClosed()
    {
        ErrorLUX->show();
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kController, "1300") >= 1, 8000);
        ErrorLUX->hide();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 2, 8000);
    }

    // A unit that stops answering: what it showed stays, the passes go on,
    // nothing is logged for it, and the session still ends at once.
    void unitGoesSilent_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("kept");   // a label fed by that unit
        QTest::addColumn<QString>("request"); // a request of that unit in every pass
        QTest::newRow("status gate") << int(kGate) << "Label21" << "c0 f1 21 26";
        QTest::newRow("controller") << int(kController) << "Label1" << "a0 f1 21 34";
    }
    void unitGoesSilent()
    {
        QFETCH(int, unit);
        QFETCH(QString, kept);
        QFETCH(QString, request);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 2 && count(kController, "2134") >= 2, 8000);
        sim::UnitFaults silent;
        silent.silentAfter = 0;
        vehicle().setFaults(uint8_t(unit), silent);
        // From the first request it leaves unanswered on.
        const int asked = vehicle().requestCount(uint8_t(unit));
        QTRY_VERIFY_WITH_TIMEOUT(vehicle().requestCount(uint8_t(unit)) > asked, 8000);
        const QString shown = label(qPrintable(kept))->text();
        const int records = int(log().count(QStringLiteral("Запрос:\t82 ") + request));
        const int passes = count(kGate, "2126");
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= passes + 3, 20000);
        QCOMPARE(label(qPrintable(kept))->text(), shown);
        QElapsedTimer t;
        t.start();
        stopAndWait();
        QVERIFY2(t.elapsed() < testing::bound(6000), qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(log().count(QStringLiteral("Запрос:\t82 ") + request)), records);
        QCOMPARE(panel(1), EPLux_Thread::kFinished);
        // The user's stop ends the session as always, with its
        // StopCommunication; nobody waits for its answer, so a unit that has
        // gone quiet cannot hold the end.
        QVERIFY2(lastFrame().endsWith(QStringLiteral(":82")), qPrintable(lastFrame()));
    }

    // Every key and choice of the configuration editor stands whole in its
    // cell (a long key wraps in a taller row), the write button and the
    // status lines stand clear of the editor, and the open list of the last
    // item leaves the write button free.
    void configurationTextsAreWhole()
    {
        EPLux->Open();
        QTRY_VERIFY(EPLux->isVisible());
        lux::TValueListEditor *e = EPLux->ValueListEditor1;
        const QFontMetrics fm(e->font());
        for (int item = 1; item <= e->ItemCount(); ++item) {
            const QString key = e->Key(item).trimmed();
            const QRect cell = e->visualRect(e->model()->index(item, 0));
            const int lead = fm.horizontalAdvance(e->Key(item)) - fm.horizontalAdvance(e->Key(item).trimmed());
            const QRect wrapped = fm.boundingRect(QRect(0, 0, cell.width() - 4 - lead, 1 << 16), Qt::TextWordWrap, key);
            QVERIFY2(wrapped.height() < cell.height(), qPrintable(key));
            for (const QString &choice : e->Choices(item))
                QVERIFY2(fm.horizontalAdvance(choice) + 2 <= e->columnWidth(1) - lux::TValueListEditor::kButtonWidth,
                         qPrintable(choice));
        }
        const QRect button = EPLux->BitBtn1->geometry();
        QVERIFY(e->geometry().bottom() < button.top());
        for (QLabel *l : EPLux->StatusValues)
            QVERIFY(l->geometry().top() > button.bottom());

        QRect list;
        QTimer::singleShot(50, this, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                list = popup->geometry();
                popup->close();
            }
        });
        e->DropDown(e->ItemCount());
        QVERIFY(list.isValid());
        QVERIFY(!list.intersects(QRect(EPLux->BitBtn1->mapToGlobal(QPoint(0, 0)), button.size())));
        EPLux->close();
    }

    // Beside another worker on the link the start is refused, and said.
    void startRefusedBesideAnotherWorker()
    {
        struct Other : testing::LeasingWorker {
            void run() override
            {
                while (!Terminated())
                    msleep(5);
            }
        };
        EcuSession = platform::startWorker<Other>();
        EPLux->SpeedButton1Click();
        QVERIFY(!LuxSession);
        QCOMPARE(panel(1), kLinkBusy);
        QVERIFY(EPLux->SpeedButton1->isEnabled());
        EcuSession->Terminate();
        QTRY_VERIFY(EcuSession.isNull());
    }

    void noSessionRunning()
    {
        const QString box = QStringLiteral("ВНИМАНИЕ| Диагностика электропакета не запущена \n");
        EPLux->BitBtn1->setEnabled(true);
        EPLux->BitBtn1Click();
        QVERIFY(!EPLux->BitBtn1->isEnabled());
        QCOMPARE(EPLux->WriteRequested.load(), uint8_t(0));
        EPLux->blockMouseDown();
        EPLux->Image5MouseDown();
        QCOMPARE(EPLux->BlockCommand.load(), 2);
        QCOMPARE(m_program.boxes.captioned(), (QStringList{box, box, box}));
    }

    // From the choice dialog and from the main window's body-electronics
    // line; closing ends the session, resets the status lines and brings
    // the main window back.
    void opensAndCloses_data()
    {
        QTest::addColumn<bool>("fromChoice");
        QTest::newRow("choice dialog") << true;
        QTest::newRow("main window") << false;
    }
    void opensAndCloses()
    {
        QFETCH(bool, fromChoice);
        if (fromChoice) {
            ChoiceECUBox->EcuFamily = engine::EPKLux;
            ChoiceECUBox->choiceRUN();
        } else {
            MainForm->Label18->setText(QStringLiteral("Калина ЛЮКС"));
            MainForm->Label18DblClick();
        }
        QTRY_VERIFY(EPLux->isVisible());
        QVERIFY(!MainForm->isVisible());
        QVERIFY(!ECU->isVisible());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(count(kGate, "2126") >= 1 && count(kController, "2134") >= 1, 8000);
        const QString doors = label("Label1")->text();
        EPLux->close();
        QTRY_VERIFY_WITH_TIMEOUT(!LuxSession, 8000);
        QTRY_VERIFY(MainForm->isVisible());
        QCOMPARE(label("Label21")->text(), QStringLiteral("---"));
        QCOMPARE(EPLux->StringGrid2->Cell(1, 0), QStringLiteral("---"));
        QCOMPARE(label("Label1")->text(), doors); // fed by 21 34: kept
        QCOMPARE(lastFrame(), QStringLiteral("c0:82"));
    }
};

QTEST_MAIN(TestBodySession)
#include "tst_body_session.moc"
