// Faults of the line and of the units under every worker on the link, end
// to end through the windows and the simulated vehicle.
//
// dies: an adapter that dies under a worker (a line that fails every write
// and reports a hung-up device), with the error box answered at once or by
// a person who takes a while (the UI thread sits in the box's own event
// loop meanwhile, as it does with a real box). Detection, the engine
// session and the first-run search each end within a bounded time with one
// box, their end texts and their log's closing lines.
//
// faults: one table of worker by fault (no adapter, unit absent, silent
// mid-session, a flood of response-pending frames, a 300-byte answer, a
// bad checksum, a wrong sender, a late answer, garbage, the device
// unplugged mid-exchange): what the user sees at the end, the boxes, the
// log on disk, that the worker stops within its bound when asked, and that
// the window never stops answering meanwhile.
//
// The program still quits cleanly after all of them.
#include "app/initstart.h"
#include "app/intparam.h"
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "detect/defineecu.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/msgbox.h"
#include "research/kwpform.h"
#include "research/research.h"
#include "research/scan.h"
#include "sim/simline.h"
#include "support/bounds.h"
#include "support/faults.h"
#include "support/fixtures.h"
#include "support/parts.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Every unit the walk asks for answers, so detection runs its whole course.
const char *kCar = R"(
unit 10 "Engine"
  wake 0..1000
  model J51E2
  id 90 "21124"
  id 91 "1124K05A07123456"
  id 97 "LADA 112"
  id 9A "J5V03L09"
  reply 21 A0 = 61 A0 00 00 00 00
end
unit C0 "Immobilizer"
  wake 0..1000
  id 80 "I61L070"
end
unit 41 "Body"
  wake 0..1000
  id 80 "PRIORA"
end
)";

// The addresses detection walks that kCar lacks refuse StartCommunication
// at once (7F 81 22), as silence would but without its seconds.
const uint8_t kWalk[] = {0x10, 0x11, 0xC0, 0x41, 0xA1, 0xA0, 0xB1, 0x04, 0x30, 0x60, 0x22, 0x1F, 0x2C};

std::shared_ptr<sim::Vehicle> carWithStandIns()
{
    sim::ParseError e;
    sim::VehicleDesc d = *sim::VehicleDesc::parse(kCar, &e);
    for (uint8_t a : kWalk) {
        if (d.unit(a))
            continue;
        sim::UnitDesc standIn;
        standIn.address = a;
        standIn.name = "stand-in for a missing unit";
        standIn.faults.negativeCode = 0x22;
        d.units.push_back(standIn);
    }
    return sim::Vehicle::create(d);
}

} // namespace

class TestLinkFaults : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    std::shared_ptr<sim::Vehicle> m_vehicle;
    sim::SimLine *m_line = nullptr; // the port's line, owned by the link
    sim::Cable m_cable;             // what every line opened is made of
    bool m_deadFromStart = false;
    std::atomic<int> m_boxMs{0};
    std::mutex m_mutex;
    QStringList m_boxes;

    QStringList boxes()
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

    // A box answered after m_boxMs: the UI thread runs the box's event loop
    // for that long, whichever thread raised it.
    int answerBox(const QString &text)
    {
        {
            std::lock_guard lock(m_mutex);
            m_boxes << text;
        }
        const int ms = m_boxMs;
        if (ms <= 0)
            return 0;
        auto person = [ms] {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        if (QThread::currentThread() == qApp->thread())
            person();
        else
            QMetaObject::invokeMethod(qApp, person, Qt::BlockingQueuedConnection);
        return 0;
    }

    static QString logText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? platform::fromCp1251(f.readAll()) : QString();
    }

    // What the window shows at the end of a run, in short.
    static QString observe(const QString &worker, const QString &log)
    {
        if (worker == "detection") {
            QStringList out;
            for (const char *l : {"Label16", "Label12", "Label9", "Label14", "Label11", "Label29"})
                out << MainForm->findChild<QLabel *>(l)->text();
            return out.join(';');
        }
        if (worker == "engine")
            return ECU->StatusPanel[1]->text()
                   + (QString(log).remove(QLatin1Char('\r')).contains(ECU_Thread::kLinkBreakLog) ? ";break" : "")
                   + (ECU->ParamValue[0] != QLatin1String(engine::NoValueText) ? ";values" : "");
        if (worker == "explorer") {
            QStringList kinds;
            for (const QString &line : KWPForm->Lines()) {
                QString k = line.startsWith(Research::kRequestPrefix) ? QStringLiteral("request")
                            : line.startsWith(Research::kAnswerPrefix) ? QStringLiteral("answer")
                                                                       : line;
                if (!kinds.contains(k))
                    kinds << k;
            }
            return kinds.join(';');
        }
        if (worker == "scanner")
            return KWPForm->Lines().mid(5).join(';');
        KeptSettings k;
        readOptionCfg(kCfgFileName, &k);
        return QStringLiteral("pulse %1").arg(k.WakeUpMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        platform::setMessageHook(
            [this](const QString &, const QString &text, platform::MsgIcon) { return answerBox(text); });
        // Settings on disk: showing the main window never offers the first run.
        QString error;
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{0, 0, 0, 200, 55, 25}, &error));
        CreateAllWindows(ComPort);
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            auto line = std::make_unique<sim::SimLine>(m_vehicle);
            sim::SimLine::LineFaults f;
            f.hungUp = m_deadFromStart;
            line->setLineFaults(f);
            line->setCable(m_cable);
            m_line = line.get();
            return line;
        });
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
    }
    void cleanupTestCase()
    {
        // Quits as the program does: every worker stopped, the windows gone.
        DestroyAllWindows();
        platform::setMessageHook({});
        m_folder.leave();
    }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        // The search saves what it found: every case starts from the same
        // settings.
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{0, 0, 0, 200, 55, 25}, nullptr));
        QVERIFY(OptionBox->LoadAtStart());
        sim::ParseError e;
        m_vehicle = sim::Vehicle::create(*sim::VehicleDesc::parse(kCar, &e));
        m_line = nullptr;
        m_cable = {};
        ComPort.ForgetWakeUpWay();
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
    }
    void cleanup()
    {
        m_boxMs = 0;
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(ComPort), 20000);
        QCOMPARE(ComPort.PortHandle, 0);
    }

    void dies_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<int>("requestsBeforeDeath"); // 0: dead from the start
        QTest::addColumn<int>("boxMs");
        for (int boxMs : {0, 1500}) {
            const char *speed = boxMs ? "box answered slowly" : "box answered at once";
            QTest::addRow("engine session, unplugged mid-session, %s", speed) << "engine" << 6 << boxMs;
            QTest::addRow("engine session, dead from the start, %s", speed) << "engine" << 0 << boxMs;
            QTest::addRow("detection, unplugged mid-walk, %s", speed) << "detection" << 4 << boxMs;
            QTest::addRow("detection, dead from the start, %s", speed) << "detection" << 0 << boxMs;
            QTest::addRow("first-run search, dead from the start, %s", speed) << "search" << 0 << boxMs;
        }
    }
    void dies()
    {
        QFETCH(QString, worker);
        QFETCH(int, requestsBeforeDeath);
        QFETCH(int, boxMs);
        m_boxMs = boxMs;
        m_deadFromStart = requestsBeforeDeath == 0;
        QElapsedTimer clock;
        clock.start();
        const int bound = 8000 + boxMs;
        // Unplugged once the units have answered that many requests.
        auto unplugLater = [&] {
            if (requestsBeforeDeath == 0)
                return;
            QTRY_VERIFY_WITH_TIMEOUT(int(m_vehicle->requestLog().size()) >= requestsBeforeDeath, 10000);
            sim::SimLine::LineFaults f;
            f.hungUp = true;
            m_line->setLineFaults(f);
        };

        if (worker == "engine") {
            ECU->SetPage(0);
            ECU->SpeedButton1Click();
            QVERIFY(EcuSession);
            unplugLater();
            QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, bound);
            QCOMPARE(ECU->StatusPanel[1]->text(), ECU_Thread::kNotConnected);
            QCOMPARE(ECU->StatusPanel[0]->text(), QStringLiteral("Порт закрыт"));
            QVERIFY(ECU->SpeedButton1->isEnabled());
            QVERIFY(!ECU->SpeedButton2->isEnabled());
            const QString log = logText(ECU_Thread::kLogName);
            QVERIFY(log.startsWith(QStringLiteral("Интервал между запросами тестера: ")));
            if (requestsBeforeDeath > 0) {
                // The last record of a live exchange, then the break.
                QVERIFY2(log.contains(QStringLiteral("Время обработки ответа: ")), qPrintable(log));
                QVERIFY2(log.endsWith(QStringLiteral("\r\nОБРЫВ СВЯЗИ\r\n\r\n")), qPrintable(log.right(200)));
            }
        } else if (worker == "detection") {
            MainForm->SpeedButton1Click();
            QVERIFY(DetectionThread);
            unplugLater();
            QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, bound + 6000);
            QVERIFY(!MainForm->SpeedButton1->isHidden());
            QVERIFY(MainForm->SpeedButton6->isHidden());
            QVERIFY(MainForm->ProgressBar1->isHidden());
            for (QToolButton *b : {MainForm->SpeedButton2, MainForm->SpeedButton3, MainForm->SpeedButton5})
                QVERIFY(b->isEnabled());
            QCOMPARE(MainForm->StatusPanel[0]->text(), QStringLiteral("Порт закрыт"));
            const QString log = logText(Define_ECU::kLogPath);
            if (requestsBeforeDeath > 0)
                QVERIFY2(log.startsWith(QStringLiteral("Блок управления двигателем \r\n\r\nЗапрос:\t")), qPrintable(log));
            else
                QVERIFY(log.isEmpty());
        } else {
            InitOnStart->show();
            InitOnStart->BitBtn1Click();
            QVERIFY(InitSearchThread);
            QTRY_VERIFY_WITH_TIMEOUT(!InitSearchThread, bound + boxMs);
            QTRY_VERIFY(!InitOnStart->isVisible());
            QVERIFY(!QFile::exists(QStringLiteral("option.cfg.tmp")));
        }
        qInfo("%s ended %lld ms after the start", qPrintable(worker), qint64(clock.elapsed()));

        // One box for the dead port, whatever the worker went on to try.
        QStringList expected{TCOMPortFunc::kWriteError};
        if (worker == "search")
            expected << InitParam_Thread::kNothingFound;
        QCOMPARE(boxes(), expected);
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // worker by fault. outcome: what the window shows at the end, in the
    // worker's own short form (observe()), not compared when empty (the
    // moment a device is unplugged decides how far a worker got); boxes:
    // every box raised, in order.
    //
    // An answer whose checksum fails is logged and never read: no unit
    // detected, no value shown, no StartCommunication accepted; for the
    // engine session's link check it is no answer. A StartCommunication
    // answer is taken from any sender, as units answer it. Response-pending
    // frames are skipped as they come, so a flood of them ends in the
    // answer. An answer that comes too late is dropped when it reaches the
    // next request, never taken for that request's echo or answer.
    void faults_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("boxes");
        const QString noAnswer = TCOMPortFunc::kNoAnswer, writeError = TCOMPortFunc::kWriteError;
        const QString nothingFound = InitParam_Thread::kNothingFound;
        auto row = [](const char *worker, const char *fault, const QString &outcome, const QStringList &boxes = {}) {
            QTest::addRow("%s, %s", worker, fault) << worker << fault << outcome << boxes;
        };

        // Detection: the engine unit's labels 16, 12, 9, 14, 11 and 29.
        const QString all = "21124;1124K05A07123456;LADA 112;J5V03L09;Январь 5 EURO2;Активирован";
        const QString firstTwo = "21124;1124K05A07123456;;;;";
        row("detection", "none", all);
        row("detection", "no adapter", ";;;;;", {noAnswer});
        row("detection", "unit absent", ";;;;Не удалось соединиться с ЭБУ;");
        row("detection", "silent", firstTwo);
        row("detection", "pending flood", all);
        row("detection", "300-byte answer", all);
        row("detection", "bad checksum", firstTwo);
        row("detection", "wrong sender", firstTwo);
        row("detection", "late answer", firstTwo);
        row("detection", "garbage", firstTwo);
        row("detection", "unplugged", "", {writeError});
        row("detection", "no timed break", all);

        // The engine session: panel 1 at the end, the link break in the log,
        // live values shown.
        const QString finished = ECU_Thread::kFinished + ";values";
        const QString lost = ECU_Thread::kNotConnected + ";break;values";
        row("engine", "none", finished);
        row("engine", "no adapter", ECU_Thread::kNotConnected, {noAnswer});
        row("engine", "unit absent", ECU_Thread::kNotConnected);
        row("engine", "silent", lost);
        row("engine", "pending flood", finished);
        row("engine", "300-byte answer", finished);
        row("engine", "bad checksum", lost);
        row("engine", "wrong sender", finished);
        row("engine", "late answer", lost);
        row("engine", "garbage", lost);
        row("engine", "unplugged", lost, {writeError});

        // The explorer in loop mode: the kinds of lines of its log.
        const QString answered = "request;answer;" + Research::kFinished;
        const QString thenNone = "request;answer;" + Research::kNoAnswer + ";" + Research::kFinished;
        row("explorer", "none", answered);
        row("explorer", "no adapter", "", {noAnswer});
        row("explorer", "unit absent", Research::kNoAnswer + ";" + Research::kFinished);
        row("explorer", "silent", thenNone);
        row("explorer", "pending flood", answered);
        row("explorer", "300-byte answer", answered);
        row("explorer", "bad checksum", answered);
        row("explorer", "wrong sender", answered);
        row("explorer", "late answer", thenNone);
        row("explorer", "garbage", answered);
        row("explorer", "unplugged", thenNone, {writeError});

        // The scanner from 10, stopped at 11: the units it lists.
        const QString found = ScanAddr::kFound + "10;;" + ScanAddr::kDone;
        const QString none = ";" + ScanAddr::kDone;
        row("scanner", "none", found);
        row("scanner", "no adapter", "", {noAnswer});
        row("scanner", "unit absent", none);
        row("scanner", "silent", none);
        row("scanner", "pending flood", found);
        row("scanner", "300-byte answer", found);
        row("scanner", "bad checksum", none);
        row("scanner", "wrong sender", found);
        row("scanner", "late answer", none);
        row("scanner", "garbage", none);
        row("scanner", "unplugged", "", {writeError});

        // The first-run search: the pulse option.cfg keeps (25 when nothing
        // was found and nothing saved).
        row("search", "none", "pulse 40");
        row("search", "no adapter", "pulse 25", {noAnswer, nothingFound});
        row("search", "unit absent", "pulse 25", {nothingFound});
        row("search", "silent", "pulse 25", {nothingFound});
        row("search", "pending flood", "pulse 40");
        row("search", "300-byte answer", "pulse 40");
        row("search", "bad checksum", "pulse 25", {nothingFound});
        row("search", "wrong sender", "pulse 40");
        row("search", "late answer", "pulse 25", {nothingFound});
        row("search", "garbage", "pulse 25", {nothingFound});
        row("search", "unplugged", "pulse 25", {writeError, nothingFound});
        // A chip whose break is a fixed 200 ms pulse: the first wake-up shows
        // it, the rest are made by a slow zero byte.
        row("search", "no timed break", "pulse 40");
    }
    void faults()
    {
        QFETCH(QString, worker);
        QFETCH(QString, fault);
        QFETCH(QString, outcome);
        QFETCH(QStringList, boxes);
        m_vehicle = carWithStandIns();
        m_deadFromStart = false;
        // The scanner and the search only ever wake units: their faults are
        // there from the start. The others meet theirs mid-session, after
        // the unit has answered a few requests.
        const bool fromStart = worker == "scanner" || worker == "search" || fault == "no adapter"
                               || fault == "unit absent" || fault == "no timed break";
        const int healthy = 3;
        // Requests past the healthy ones the unit saw before its fault came
        // (a busy UI thread comes late): the scenario counts its requests
        // from the fault on.
        int late = 0;
        auto applyFault = [&] {
            if (!fromStart)
                late = m_vehicle->requestCount(0x10) - healthy;
            if (fault == "no adapter")
                m_vehicle->setNoAdapter(true);
            if (fault == "no timed break")
                m_cable.breakKind = sim::Cable::Break::Fixed200;
            const sim::UnitFaults f = testing::unitFault(fault);
            if (f.any())
                m_vehicle->setFaults(0x10, f);
            if (fault == "unplugged") {
                if (fromStart) {
                    m_deadFromStart = true;
                } else {
                    sim::SimLine::LineFaults lf;
                    lf.hungUp = true;
                    m_line->setLineFaults(lf);
                }
            }
        };
        if (fromStart)
            applyFault();
        const QString logPath = worker == "detection" ? Define_ECU::kLogPath : ECU_Thread::kLogName;
        QFile::remove(logPath);

        testing::Responsiveness ui;
        QPointer<platform::Worker> *running = nullptr;
        std::function<bool()> done;    // the scenario has shown what it shows
        if (worker == "detection") {
            MainForm->SpeedButton1Click();
            running = &DetectionThread;
            // The engine stage is over once any other address is tried.
            done = [this] {
                for (const sim::RequestRecord &r : m_vehicle->requestLog())
                    if (r.target != 0x10 && r.target != 0x11)
                        return true;
                return false;
            };
        } else if (worker == "engine") {
            ECU->ParamValue[0] = QString::fromLatin1(engine::NoValueText);
            ECU->SetPage(0);
            ECU->SpeedButton1Click();
            running = &EcuSession;
            done = [this, &late] {
                return m_vehicle->requestCount(0x10) >= 9 + late
                       || ECU->StatusPanel[1]->text().startsWith(ECU_Thread::kReconnecting);
            };
        } else if (worker == "explorer") {
            KWPForm->show();
            KWPForm->ClearLog();
            KWPForm->Edit1->setText("10");
            KWPForm->Edit2->setText("21 01");
            KWPForm->Edit3->clear();
            KWPForm->CheckBox2->setChecked(true);
            KWPForm->CheckBox3->setChecked(true);
            KWPForm->Button1Click();
            running = &ResearchThread;
            done = [this, &late] { return m_vehicle->requestCount(0x10) >= 7 + late; };
        } else if (worker == "scanner") {
            KWPForm->show();
            KWPForm->ClearLog();
            KWPForm->Edit1->setText("10");
            KWPForm->Button3Click();
            running = &ScanThread;
            done = [] { return KWPForm->Lines().value(3) == ScanAddr::kScanning + "11"; };
        } else {
            InitOnStart->show();
            InitOnStart->BitBtn1Click();
            running = &InitSearchThread;
            done = [this] { return m_vehicle->requestCount(0x10) >= 4; };
        }
        QVERIFY(running && *running);
        if (!fromStart) {
            QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->requestCount(0x10) >= healthy || !*running, 10000);
            applyFault();
        }
        QTRY_VERIFY_WITH_TIMEOUT(done() || !*running, 30000);
        if (*running) {
            QElapsedTimer stopping;
            stopping.start();
            // The bounded stop of a window or the program closing: a user's
            // stop button finishes the step under way, however long a
            // faulty unit makes it.
            (*running)->StopNow();
            QTRY_VERIFY_WITH_TIMEOUT(!*running, 10000);
            QVERIFY2(stopping.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(stopping.elapsed())));
        }
        QVERIFY2(ui.longestMs() < testing::bound(1000), qPrintable(QString::number(ui.longestMs())));
        QCOMPARE(ComPort.PortHandle, 0);
        QFile log(logPath);
        const QByteArray bytes = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QVERIFY2(testing::logIsWhole(bytes), bytes.right(300).constData());

        if (!outcome.isEmpty())
            QCOMPARE(observe(worker, platform::fromCp1251(bytes)), outcome);
        QCOMPARE(this->boxes(), boxes);
        KWPForm->hide();
        InitOnStart->hide();
    }
};

QTEST_MAIN(TestLinkFaults)
#include "tst_link_faults.moc"
