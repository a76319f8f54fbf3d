// Closing the program while a worker talks to the car: whichever worker it
// is (the unit windows' sessions too) and wherever it stands (in the
// wake-up sweep of a silent address, in an exchange, in the pacing of the
// longest request interval or P3), closing the main window returns within
// the workers' stop bound, no box waits for a person meanwhile, every
// worker and link thread is gone, the port is closed, the log on disk is
// closed and ends with whole records, and the windows are then deleted
// without a worker left to write into them.
#include "app/initstart.h"
#include "app/intparam.h"
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "body/epluxthread.h"
#include "detect/defineecu.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "immo/immoform.h"
#include "immo/immosession.h"
#include "link/comport.h"
#include "link/workers.h"
#include "research/kwpform.h"
#include "sim/simline.h"
#include "support/bounds.h"
#include "support/faults.h"
#include "support/fixtures.h"
#include "support/parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

class TestShutdown : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    testing::MessageLog m_log;
    std::shared_ptr<sim::Vehicle> m_vehicle;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        m_log.install();
    }
    void cleanupTestCase()
    {
        m_log.uninstall();
        m_folder.leave();
    }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_folder.clean();
        m_log.clear();
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{0, 0, 0, 200, 55, 25}, nullptr));
        CreateAllWindows(ComPort);
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<sim::SimLine>(m_vehicle);
        });
    }
    void cleanup()
    {
        // Would end the test run loudly if a worker were still there.
        DestroyAllWindows();
    }

    void closesWhileAWorkerRuns_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("where");
        QTest::newRow("detection, in a silent address's wake-up sweep") << "detection" << "silent";
        QTest::newRow("detection, reading a unit") << "detection" << "reading";
        QTest::newRow("first-run search, unit silent") << "search" << "silent";
        QTest::newRow("explorer, pacing the longest request interval") << "explorer" << "reading";
        QTest::newRow("explorer, waking a silent unit") << "explorer" << "silent";
        QTest::newRow("scanner, among silent addresses") << "scanner" << "silent";
        QTest::newRow("engine session, the program quits") << "engine" << "reading";
        QTest::newRow("APS6 session, the program quits") << "aps6" << "reading";
        QTest::newRow("APS6 session, waking a silent immobilizer") << "aps6" << "silent";
        QTest::newRow("APS6.1 session, the program quits") << "aps61" << "reading";
        QTest::newRow("body session, the program quits") << "lux" << "reading";
        QTest::newRow("body session, waking a silent status gate") << "lux" << "silent";
    }
    void closesWhileAWorkerRuns()
    {
        QFETCH(QString, worker);
        QFETCH(QString, where);
        // The unit windows talk to 0xC0; the default car's is an APS6.1
        // with the body electronics.
        const bool unitWindow = worker == "aps6" || worker == "aps61" || worker == "lux";
        sim::VehicleDesc car = sim::VehicleDesc::defaultVehicle();
        if (worker == "aps6") {
            sim::ParseError e;
            car = *sim::VehicleDesc::parse(testing::vehicleFile("aps6"), &e);
        }
        for (sim::UnitDesc &u : car.units) {
            u.wakeLowMinMs = 0;
            u.wakeLowMaxMs = 1000;
        }
        if (where == "silent")
            car.unit(unitWindow ? 0xC0 : 0x10)->faults.absent = true;
        m_vehicle = sim::Vehicle::create(car);
        MainForm->show();
        QTRY_VERIFY(MainForm->isVisible());
        // The longest sweep and the longest pacing the settings allow.
        OptionBox->UpDown1->setValue(10);
        OptionBox->UpDown2->setValue(1000);
        OptionBox->UpDown3->setValue(1000);

        QString log;
        if (worker == "detection") {
            MainForm->SpeedButton1Click();
            log = Define_ECU::kLogPath;
        } else if (worker == "search") {
            InitOnStart->show();
            InitOnStart->BitBtn1Click();
        } else if (worker == "explorer" || worker == "scanner") {
            KWPForm->show();
            KWPForm->Edit1->setText(worker == "scanner" ? "12" : "10");
            KWPForm->Edit2->setText("21 01");
            KWPForm->CheckBox2->setChecked(true);
            KWPForm->CheckBox3->setChecked(true);
            if (worker == "scanner")
                KWPForm->Button3Click();
            else
                KWPForm->Button1Click();
        } else if (worker == "aps6") {
            APS6->Open();
            APS6->SpeedButton1Click();
            log = APS6_Thread::kLogName;
        } else if (worker == "aps61") {
            APS61->Open();
            APS61->SpeedButton1Click();
            log = APS61_Thread::kLogName;
        } else if (worker == "lux") {
            EPLux->Open();
            EPLux->SpeedButton1Click();
            log = EPLux_Thread::kLogName;
        } else {
            ChoiceECUBox->EcuFamily = engine::J51E2;
            ChoiceECUBox->choiceRUN();
            QTRY_VERIFY(ECU->isVisible());
            ECU->SpeedButton1Click();
            log = ECU_Thread::kLogName;
        }
        QVERIFY(AnyWorkerRunning(ComPort));
        // Busy with its third frame (the scanner's address has no unit).
        const QString busy = worker == "scanner" ? "12:" : unitWindow ? "c0:" : "10:";
        auto frames = [&] { return testing::sentFrames(*m_vehicle).filter(QRegularExpression("^" + busy)).size(); };
        QTRY_VERIFY_WITH_TIMEOUT(frames() >= 3, 15000);
        QVERIFY(AnyWorkerRunning(ComPort));
        m_log.clear();

        QElapsedTimer closing;
        closing.start();
        if (worker == "engine" || unitWindow)
            qApp->closeAllWindows(); // a unit window hides the main one
        else
            MainForm->close();
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(ComPort), 10000);
        qInfo("every worker gone %lld ms after the close", qint64(closing.elapsed()));
        QVERIFY2(closing.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(closing.elapsed())));

        for (QPointer<platform::Worker> *p : {&DetectionThread, &EcuSession, &Aps6Session, &Aps61Session, &LuxSession,
                                              &InitSearchThread, &ResearchThread, &ScanThread})
            QVERIFY(!*p || (*p)->isFinished());
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!ComPort.ThreadsRunning());
        QVERIFY2(m_log.boxes().isEmpty(), qPrintable(m_log.texts().join('|')));
        if (!log.isEmpty()) {
            QVERIFY(!testing::heldOpen(log));
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY(bytes.isEmpty() || bytes.endsWith("\r\n\r\n"));
        }
    }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
