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

namespace {

// The simulated line until it dies: after `writesLeft` more writes (or at
// once when `dead` is set) every write fails and the device reads as hung
// up, as an unplugged USB adapter does.
class DyingLine : public platform::SerialLine {
public:
    DyingLine(std::shared_ptr<sim::Vehicle> v, std::atomic<bool> *dead, std::atomic<int> *writesLeft)
        : m_line(std::move(v)), m_dead(dead), m_writesLeft(writesLeft)
    {
    }
    bool readSettings() override { return m_line.readSettings(); }
    bool applySettings(int baud) override { return m_line.applySettings(baud); }
    bool applyTimeouts(int ms) override { return m_line.applyTimeouts(ms); }
    bool setBreak(bool on) override { return !*m_dead && m_line.setBreak(on); }
    bool discard() override { return !*m_dead && m_line.discard(); }
    Wait waitReadable(int ms) override { return *m_dead ? Wait::Error : m_line.waitReadable(ms); }
    int queued() override { return *m_dead ? -1 : m_line.queued(); }
    int read(uint8_t *b, int n, int gap, int first) override { return *m_dead ? -1 : m_line.read(b, n, gap, first); }
    int write(const uint8_t *b, int n, int ms) override
    {
        if (m_writesLeft->load() >= 0 && m_writesLeft->fetch_sub(1) <= 0)
            *m_dead = true;
        return *m_dead ? -1 : m_line.write(b, n, ms);
    }
    void interrupt() override { m_line.interrupt(); }

private:
    sim::SimLine m_line;
    std::atomic<bool> *m_dead;
    std::atomic<int> *m_writesLeft;
};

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
    std::atomic<bool> m_dead{false};
    std::atomic<int> m_writesLeft{-1};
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
        QFile cfg(QStringLiteral("option.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        for (int32_t v : {0, 0, 0, 200, 55, 25})
            cfg.write(reinterpret_cast<const char *>(&v), 4);
        cfg.close();
        CreateAllWindows();
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<DyingLine>(m_vehicle, &m_dead, &m_writesLeft);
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
        m_dead = false;
        m_writesLeft = -1;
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
        QTest::addColumn<int>("writesBeforeDeath"); // 0: dead from the start
        QTest::addColumn<int>("boxMs");
        for (int boxMs : {0, 1500}) {
            const char *speed = boxMs ? "box answered slowly" : "box answered at once";
            QTest::addRow("engine session, unplugged mid-session, %s", speed) << "engine" << 12 << boxMs;
            QTest::addRow("engine session, dead from the start, %s", speed) << "engine" << 0 << boxMs;
            QTest::addRow("detection, unplugged mid-walk, %s", speed) << "detection" << 8 << boxMs;
            QTest::addRow("detection, dead from the start, %s", speed) << "detection" << 0 << boxMs;
            QTest::addRow("first-run search, dead from the start, %s", speed) << "search" << 0 << boxMs;
        }
    }
    void dies()
    {
        QFETCH(QString, worker);
        QFETCH(int, writesBeforeDeath);
        QFETCH(int, boxMs);
        m_boxMs = boxMs;
        m_writesLeft = writesBeforeDeath;
        QElapsedTimer clock;
        clock.start();
        const int bound = 8000 + boxMs;

        if (worker == "engine") {
            ECU->SetPage(0);
            ECU->SpeedButton1Click();
            QVERIFY(EcuSession);
            QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, bound);
            QCOMPARE(ECU->StatusPanel[1]->text(), ECU_Thread::kNotConnected);
            QCOMPARE(ECU->StatusPanel[0]->text(), QStringLiteral("Порт закрыт"));
            QVERIFY(ECU->SpeedButton1->isEnabled());
            QVERIFY(!ECU->SpeedButton2->isEnabled());
            const QString log = logText(ECU_Thread::kLogName);
            QVERIFY(log.startsWith(QStringLiteral("Интервал между запросами тестера: ")));
            if (writesBeforeDeath > 0) {
                // The last record of a live exchange, then the break.
                QVERIFY2(log.contains(QStringLiteral("Время обработки ответа: ")), qPrintable(log));
                QVERIFY2(log.endsWith(QStringLiteral("\r\nОБРЫВ СВЯЗИ\r\n\r\n")), qPrintable(log.right(200)));
            }
        } else if (worker == "detection") {
            MainForm->SpeedButton1Click();
            QVERIFY(DetectionThread);
            QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, bound + 6000);
            QVERIFY(!MainForm->SpeedButton1->isHidden());
            QVERIFY(MainForm->SpeedButton6->isHidden());
            QVERIFY(MainForm->ProgressBar1->isHidden());
            for (QToolButton *b : {MainForm->SpeedButton2, MainForm->SpeedButton3, MainForm->SpeedButton5})
                QVERIFY(b->isEnabled());
            QCOMPARE(MainForm->StatusPanel[0]->text(), QStringLiteral("Порт закрыт"));
            const QString log = logText(Define_ECU::kLogPath);
            if (writesBeforeDeath > 0)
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
