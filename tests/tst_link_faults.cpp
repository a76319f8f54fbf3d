// An adapter that dies under a worker: a line that fails every write and
// reports a hung-up device, with the error box answered at once or by a
// person who takes a while (the UI thread sits in the box's own event loop
// meanwhile, as it does with a real box). Detection, the engine session and
// the first-run search each end within a bounded time with one box, their
// end texts and their log's closing lines, and the program still quits
// cleanly.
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
#include "sim/simline.h"
#include "support/fixtures.h"

#include <QEventLoop>
#include <QLabel>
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

} // namespace

class TestLinkFaults : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    std::shared_ptr<sim::Vehicle> m_vehicle;
    sim::SimLine *m_line = nullptr; // the port's line, owned by the link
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

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        platform::setMessageHook(
            [this](const QString &, const QString &text, platform::MsgIcon) { return answerBox(text); });
        // Settings on disk: showing the main window never offers the first run.
        QString error;
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{0, 0, 0, 200, 55, 25}, &error));
        CreateAllWindows();
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            auto line = std::make_unique<sim::SimLine>(m_vehicle);
            sim::SimLine::LineFaults f;
            f.hungUp = m_deadFromStart;
            line->setLineFaults(f);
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
        sim::ParseError e;
        m_vehicle = sim::Vehicle::create(*sim::VehicleDesc::parse(kCar, &e));
        m_line = nullptr;
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
    }
    void cleanup()
    {
        m_boxMs = 0;
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(), 20000);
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
};

QTEST_MAIN(TestLinkFaults)
#include "tst_link_faults.moc"
