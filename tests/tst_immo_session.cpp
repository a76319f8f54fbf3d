// Whole immobilizer sessions against the simulated APS6 and APS6.1 cars:
// how the windows open, identification and keys shown, a code cleared, an
// output switched and an input seen to change, the wrong immobilizer on
// the car, answers after response-pending frames and refusals, a silent
// door module, a unit that goes silent, closing the
// window during a pass, a log that cannot be created, one session on the
// link at a time, and the bytes of a short session's log.
#include "support/faults.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/parts.h"

#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "immo/immoform.h"
#include "immo/immosession.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/stringgrid.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The session log record of one exchange with the immobilizer, as the
// log holds it: the frames in lower-case hex, the answer's text (its data
// from the third byte up to a zero byte), CR LF line ends.
QByteArray record(const char *request, const QByteArray &answerData)
{
    auto hexLine = [](const QByteArray &frame) {
        QByteArray out;
        for (char c : frame)
            out += QByteArray(1, c).toHex() + ' ';
        return out;
    };
    QByteArray text = answerData.mid(2);
    if (const int zero = int(text.indexOf('\0')); zero >= 0)
        text.truncate(zero);
    return platform::toCp1251(QStringLiteral("Запрос:\t")) + hexLine(sim::testerFrame(0xC0, sim::hex(request)))
           + "\r\n" + platform::toCp1251(QStringLiteral("Ответ:\t")) + hexLine(sim::answerFrame(0xC0, answerData))
           + '\t' + text + "\r\n\r\n";
}

} // namespace

class TestImmoSession : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;

    sim::Vehicle &car() { return m_program.car(); }
    QStringList sent() { return testing::sentFrames(car()); }
    // Frames sent to the unit after the first frame `after`, that are `what`.
    int sentAfter(const QString &after, const QString &what)
    {
        const QStringList s = sent();
        const int from = int(s.indexOf(after));
        return from < 0 ? 0 : int(s.mid(from + 1).count(what));
    }
    QString apsPanel(int i) { return APS6->StatusBar1.Text(i); }
    QString aps61Panel(int i) { return APS61->StatusBar1.Text(i); }

    void startAps6()
    {
        APS6->Open();
        APS6->SpeedButton1Click();
        QVERIFY(Aps6Session);
    }
    void startAps61()
    {
        APS61->Open();
        APS61->SpeedButton1Click();
        QVERIFY(Aps61Session);
    }
    // Up to the first polling pass: identification and parameters read.
    void waitForPasses(const QString &pollRequest, int passes = 1)
    {
        QTRY_VERIFY_WITH_TIMEOUT(sent().count(pollRequest) >= passes, 10000);
    }
    void stopAll()
    {
        if (Aps6Session)
            APS6->SpeedButton2Click();
        if (Aps61Session)
            APS61->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session && !Aps61Session, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
        MainForm->show();
    }
    void cleanupTestCase()
    {
        m_program.stop();
    }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_program.link.reset(testing::vehicleFile("aps6"));
        m_program.boxes.clear();
        QDir(QStringLiteral("LOG")).removeRecursively();
        QFile::remove(QStringLiteral("LOG"));
    }
    void cleanup()
    {
        stopAll();
        APS6->close();
        APS61->close();
        QVERIFY(!AnyWorkerRunning(ComPort));
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // The choice dialog and a double click on the detected immobilizer
    // open its window and hide the main window.
    void windowsOpen_data()
    {
        QTest::addColumn<bool>("fromChoice");
        QTest::addColumn<QString>("caption"); // Label17, or the family's name
        QTest::addColumn<QString>("opens");   // objectName, empty: none
        QTest::newRow("choice aps6") << true << "aps6" << "APS6";
        QTest::newRow("choice aps61") << true << "aps61" << "APS61";
        QTest::newRow("detected APS6.1") << false << "АПС6.1" << "APS61";
        QTest::newRow("detected APS6") << false << "АПС6" << "APS6";
        QTest::newRow("detected PRIORA") << false << "АПС PRIORA" << "";
        QTest::newRow("not found") << false << "Отсутствует" << "";
    }
    void windowsOpen()
    {
        QFETCH(bool, fromChoice);
        QFETCH(QString, caption);
        QFETCH(QString, opens);
        MainForm->show();
        if (fromChoice) {
            ChoiceECUBox->EcuFamily = caption == "aps6" ? engine::aps6 : engine::aps61;
            ChoiceECUBox->choiceRUN();
        } else {
            MainForm->Label17->setText(caption);
            MainForm->Label17DblClick();
        }
        QCOMPARE(APS6->isVisible(), opens == "APS6");
        QCOMPARE(APS61->isVisible(), opens == "APS61");
        QCOMPARE(MainForm->isVisible(), opens.isEmpty());
        QVERIFY(!ECU->isVisible());
        if (!opens.isEmpty()) {
            QVERIFY((opens == "APS6" ? static_cast<QWidget *>(APS6) : APS61)->windowState() & Qt::WindowMaximized);
            (opens == "APS6" ? static_cast<QWidget *>(APS6) : APS61)->close();
            QVERIFY(MainForm->isVisible());
        }
    }

    void aps6WholeSession()
    {
        startAps6();
        // Held from the press: a second press starts nothing, and the other
        // immobilizer window is refused while this session holds the link.
        QVERIFY(!APS6->SpeedButton1->isEnabled());
        APS6->SpeedButton1Click();
        APS61->SpeedButton1Click();
        QVERIFY(!Aps61Session);
        QCOMPARE(aps61Panel(1), kLinkBusy);

        waitForPasses("c0:2123");
        // The log's creation stays told beside the session's progress.
        QCOMPARE(apsPanel(2), APS6_Thread::kLogOpened);
        TStringGrid *params = APS6->StringGrid1;
        QCOMPARE(params->Cell(1, 0), QStringLiteral("5A3C"));
        QCOMPARE(params->Cell(1, 1), QStringLiteral("Рабочий"));
        QCOMPARE(params->Cell(1, 2), QStringLiteral("0001"));
        QCOMPARE(params->Cell(1, 3), QStringLiteral("8A41C203"));
        QCOMPARE(params->Cell(1, 4), QStringLiteral("3"));
        QCOMPARE(params->Cell(1, 7), QStringLiteral("8A41C2F7"));
        QCOMPARE(params->Cell(1, 9), QStringLiteral("00123456"));
        QTRY_COMPARE(APS6->StringGrid4->Cell(0, 0), QStringLiteral(" Иммобилайзер имеет в памяти сохраненный код"));
        QCOMPARE(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"));
        QCOMPARE(APS6->StringGrid2->Cell(0, 1), QStringLiteral(" 6013"));
        QCOMPARE(APS6->StringGrid3->Cell(0, 0), QStringLiteral("Нет ошибок"));
        QCOMPARE(APS6->Label1->text(), QStringLiteral("Включено")); // the ignition, the first input
        QCOMPARE(apsPanel(1), APS6_Thread::kDataReceived);

        // A code cleared: the grids are emptied and no code comes back.
        APS6->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(car().immobilizer(0xC0)->clears, 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(sentAfter("c0:1400", "c0:2123") >= 1, 3000);
        QCOMPARE(APS6->StringGrid2->RowCount(), 1);
        QCOMPARE(APS6->StringGrid2->Cell(0, 0), QString());

        // The rear fog output switched on lights the rear fog input, and
        // off again.
        APS6->ComboBox2->setCurrentIndex(6);
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Выключены"), 3000);
        APS6->ComboBox1->setCurrentIndex(5);
        APS6->Button3Click();
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Включены"), 3000);
        QCOMPARE(car().immobilizer(0xC0)->outputs, (std::map<uint8_t, uint8_t>{{0x70, 1}}));
        APS6->Button2Click();
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Выключены"), 3000);
        QVERIFY(car().immobilizer(0xC0)->outputs.empty());

        // Someone opens the driver's door and closes it.
        APS6->ComboBox2->setCurrentIndex(2);
        car().changeImmobilizer(0xC0, [](sim::ImmoState &s) { s.heldInputs[sim::kInputDriverDoor] = true; });
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Открыта"), 3000);
        car().changeImmobilizer(0xC0, [](sim::ImmoState &s) { s.heldInputs[sim::kInputDriverDoor] = false; });
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Закрыта"), 3000);

        // The buzzer: on with 03; off by handing it back, neither decoded
        // nor logged.
        APS6->ComboBox1->setCurrentIndex(2);
        APS6->Button3Click();
        QTRY_VERIFY_WITH_TIMEOUT(sent().contains("c0:30570603"), 3000);
        APS6->Button2Click();
        QTRY_VERIFY_WITH_TIMEOUT(sentAfter("c0:305700", "c0:2123") >= 1, 3000);
        QVERIFY(car().immobilizer(0xC0)->outputs.empty());

        APS6->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session, 5000);
        QCOMPARE(apsPanel(1), APS6_Thread::kFinished);
        QVERIFY(APS6->SpeedButton1->isEnabled());
        QVERIFY(!APS6->SpeedButton2->isEnabled());
        QCOMPARE(params->Cell(1, 0), QStringLiteral("---"));
        QCOMPARE(sent().count("c0:81"), 1);
        const QByteArray log = readAll(APS6_Thread::kLogName);
        QVERIFY(log.contains(record("30 57 06 03", sim::hex("70 57 06 03"))));
        QVERIFY(!log.contains("30 57 00"));
        QVERIFY(!testing::heldOpen(APS6_Thread::kLogName));
    }

    void aps61WholeSession()
    {
        m_program.link.reset(testing::vehicleFile("aps61"));
        startAps61();
        waitForPasses("c0:2123");
        QCOMPARE(aps61Panel(2), APS61_Thread::kLogOpened);
        TStringGrid *params = APS61->StringGrid1;
        const QStringList rows = {"5A3C",     "Рабочий",  "0001",     "8A41C203", "4",        "1F2E3D4C",
                                  "8A41C203", "8A41C2F7", "8A41C35E", "00000000", "8A41C203", "8A41C2F7",
                                  "8A41C35E", "00000000", "00D1A006", "00123456"};
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(params->Cell(1, r), rows[r]);
        QCOMPARE(sent().filter("a1:").size(), 4);
        QTRY_COMPARE(APS61->StringGrid2->Cell(0, 0), QStringLiteral("STAT1:"));
        QCOMPARE(APS61->StringGrid2->Cell(1, 1), QStringLiteral("Отсутствие ответа от транспондера"));
        QCOMPARE(APS61->StringGrid2->Cell(0, 2), QStringLiteral("STAT2:"));

        APS61->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(car().immobilizer(0xC0)->clears, 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(APS61->StringGrid2->Cell(0, 0), QStringLiteral("Нет ошибок"), 3000);
        QCOMPARE(APS61->StringGrid2->RowCount(), 1);

        APS61->ComboBox1->setCurrentIndex(3);
        APS61->Button3Click();
        QTRY_COMPARE_WITH_TIMEOUT(car().immobilizer(0xC0)->routineStarts[0x57], 1, 3000);
        // The reset button is never offered.
        QVERIFY(APS61->Button2->isHidden() && !APS61->Button2->isEnabled());

        APS61->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(APS61->SpeedButton1->isEnabled(), 5000);
        QCOMPARE(aps61Panel(1), APS61_Thread::kFinished);
        QVERIFY(readAll(APS61_Thread::kLogName).contains(record("14 00", sim::hex("54 00"))));
        // The button its end step gives back starts the next session at once.
        APS61->SpeedButton1Click();
        QVERIFY(Aps61Session);
        QVERIFY(!APS61->SpeedButton1->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sent().count("c0:81"), 2, 3000);
    }

    // The car carries the other immobilizer, or the APS6.1 does not say who
    // it is: the box, and the session ends before any parameter read.
    void wrongImmobilizer_data()
    {
        QTest::addColumn<bool>("aps6Window");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("silentIdentification");
        QTest::newRow("APS6 window, APS6.1 car") << true << "aps61" << false;
        QTest::newRow("APS6.1 window, APS6 car") << false << "aps6" << false;
        QTest::newRow("APS6.1 window, no identification") << false << "aps61" << true;
    }
    void wrongImmobilizer()
    {
        QFETCH(bool, aps6Window);
        QFETCH(QString, vehicle);
        QFETCH(bool, silentIdentification);
        m_program.link.reset(testing::vehicleFile(vehicle.toLatin1().constData()));
        if (silentIdentification) {
            sim::UnitFaults f;
            f.silentAfter = 1; // StartCommunication only
            car().setFaults(0xC0, f);
        }
        if (aps6Window)
            startAps6();
        else
            startAps61();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session && !Aps61Session, 8000);
        QCOMPARE(m_program.boxes.captioned(),
                 QStringList{QStringLiteral("ВНИМАНИЕ|") + (aps6Window ? APS6_Thread::kWrongUnit : APS61_Thread::kWrongUnit)});
        QVERIFY(sent().filter(":21").isEmpty());
        QCOMPARE(aps6Window ? apsPanel(1) : aps61Panel(1), APS6_Thread::kFinished);
        QVERIFY(!testing::heldOpen(aps6Window ? APS6_Thread::kLogName : APS61_Thread::kLogName));
    }

    // Response-pending frames are told in panel 2 and the answer after
    // them decoded; a unit that then refuses everything leaves the shown
    // values, says why, and marks the input unknown.
    void pendingAndNegativeAnswers()
    {
        startAps6();
        waitForPasses("c0:2123");
        QTRY_COMPARE(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"));
        APS6->ComboBox2->setCurrentIndex(2);
        car().changeImmobilizer(0xC0, [](sim::ImmoState &s) { s.heldInputs[sim::kInputDriverDoor] = true; });
        sim::UnitFaults f;
        f.pendingFrames = 1;
        car().setFaults(0xC0, f);
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Открыта"), 3000);
        QCOMPARE(apsPanel(2), QStringLiteral("ERROR 78: reqCorrectlyRcvd-RspPending"));
        f = {};
        f.negativeCode = 0x22;
        car().setFaults(0xC0, f);
        QTRY_COMPARE_WITH_TIMEOUT(APS6->Label1->text(), QStringLiteral("Не определено"), 3000);
        QCOMPARE(apsPanel(2), QStringLiteral("ERROR 22: conditionsNotCorrectOrRequestSequenceError"));
        QCOMPARE(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"));
        QCOMPARE(APS6->StringGrid4->Cell(0, 0), QStringLiteral(" Иммобилайзер имеет в памяти сохраненный код"));
    }

    // The door module does not answer: its rows keep "---", the rest goes on.
    void doorModuleSilent()
    {
        m_program.link.reset(testing::vehicleFile("aps61"));
        sim::UnitFaults absent;
        absent.absent = true;
        car().setFaults(0xA1, absent);
        startAps61();
        waitForPasses("c0:2123", 2);
        for (int r = 10; r <= 13; ++r)
            QCOMPARE(APS61->StringGrid1->Cell(1, r), QStringLiteral("---"));
        QCOMPARE(APS61->StringGrid1->Cell(1, 6), QStringLiteral("8A41C203"));
        QCOMPARE(APS61->StringGrid1->Cell(1, 15), QStringLiteral("00123456"));
        QVERIFY(m_program.boxes.boxes().isEmpty());
    }

    // The immobilizer goes silent in the middle of the passes: what is
    // shown stays, nothing more is logged, the passes go on, and a stop
    // still ends the session in bounded time.
    void unitGoesSilent()
    {
        startAps6();
        waitForPasses("c0:2123");
        QTRY_COMPARE(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"));
        sim::UnitFaults silent;
        silent.silentAfter = 0;
        car().setFaults(0xC0, silent);
        const int before = int(sent().size());
        QTest::qWait(300); // the exchange under way finishes its record
        const QByteArray logged = readAll(APS6_Thread::kLogName);
        QTRY_VERIFY_WITH_TIMEOUT(sent().size() >= before + 4, 8000);
        QCOMPARE(readAll(APS6_Thread::kLogName), logged);
        QCOMPARE(APS6->StringGrid1->Cell(1, 0), QStringLiteral("5A3C"));
        QCOMPARE(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"));
        QVERIFY(m_program.boxes.boxes().isEmpty());
        // The pass under way waits out its unanswered requests first.
        APS6->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session, 10000);
        QCOMPARE(apsPanel(1), APS6_Thread::kFinished);
        QVERIFY(!testing::heldOpen(APS6_Thread::kLogName));
    }

    // Closing the window during a pass: the pass finishes, the session
    // ends with its log and port closed, the main window is back.
    void closingTheWindowEndsTheSession_data()
    {
        QTest::addColumn<bool>("aps6");
        QTest::newRow("APS6") << true;
        QTest::newRow("APS6.1") << false;
    }
    void closingTheWindowEndsTheSession()
    {
        QFETCH(bool, aps6);
        if (!aps6)
            m_program.link.reset(testing::vehicleFile("aps61"));
        if (aps6)
            startAps6();
        else
            startAps61();
        waitForPasses(aps6 ? "c0:1800" : "c0:2123");
        QVERIFY(testing::heldOpen(aps6 ? APS6_Thread::kLogName : APS61_Thread::kLogName));
        (aps6 ? static_cast<QWidget *>(APS6) : APS61)->close();
        QVERIFY(MainForm->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session && !Aps61Session, 5000);
        QVERIFY(!testing::heldOpen(aps6 ? APS6_Thread::kLogName : APS61_Thread::kLogName));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY((aps6 ? APS6->SpeedButton1 : APS61->SpeedButton1)->isEnabled());
    }

    // The log cannot be created: said in the window's own status bar, and
    // the session runs without it.
    void logCannotBeCreated()
    {
        QFile blocker(QStringLiteral("LOG"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        MainForm->StatusPanel[1]->clear();
        startAps6();
        QTRY_COMPARE_WITH_TIMEOUT(apsPanel(2), APS6_Thread::kLogFailed, 3000);
        waitForPasses("c0:2123");
        QCOMPARE(APS6->StringGrid1->Cell(1, 0), QStringLiteral("5A3C"));
        QCOMPARE(MainForm->StatusPanel[1]->text(), QString());
        stopAll();
        QVERIFY(QFileInfo(QStringLiteral("LOG")).isFile());
    }

    // The whole log of a session stopped after its first passes: the
    // identification and the ten parameters, then whole passes (input,
    // codes, state), nothing else.
    void logOfAShortSession()
    {
        startAps6();
        waitForPasses("c0:2123");
        APS6->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session, 5000);

        QByteArray head = record("1A 80", sim::hex("5A 80") + platform::toCp1251(QStringLiteral("A6V2109 АПС-6")));
        const char *const params[][2] = {
            {"21 53", "61 53 5A 3C"},          {"21 54", "61 54 04 00 01 8A 41 C2 03"}, {"21 55", "61 55 03"},
            {"21 70", "61 70 1F 2E 3D 4C"},    {"21 71", "61 71 8A 41 C2 03"},          {"21 72", "61 72 8A 41 C2 F7"},
            {"21 73", "61 73 00 00 00 00"},    {"21 74", "61 74 00 00 00 00"},          {"21 93", "61 93 00 D1 A0 06"},
            {"21 94", "61 94 00 12 34 56"},
        };
        for (const auto &p : params)
            head += record(p[0], sim::hex(p[1]));
        const QByteArray pass = record("30 66 01", sim::hex("70 66 01 01"))
                                + record("18 00", sim::hex("58 02 00 40 00 21 00 00"))
                                + record("21 23", sim::hex("61 23 45"));
        const QByteArray log = readAll(APS6_Thread::kLogName);
        QVERIFY2(log.startsWith(head), log.constData());
        QByteArray rest = log.mid(head.size());
        QVERIFY(!rest.isEmpty());
        while (rest.startsWith(pass))
            rest = rest.mid(pass.size());
        QVERIFY2(rest.isEmpty(), rest.constData());
        QVERIFY(head.startsWith("\xC7\xE0\xEF\xF0\xEE\xF1:\t82 c0 f1 1a 80")); // "Запрос:" in Windows-1251
    }
};

QTEST_MAIN(TestImmoSession)
#include "tst_immo_session.moc"
