// Start-up with and without a settings file, the engine-name double-click,
// and the wake-up search from the first-run and settings dialogs against
// simulated units that accept one pulse length only.
#include "app/initstart.h"
#include "app/intparam.h"
#include "app/lines.h"
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/startup.h"
#include "engine/choice.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "sim/vehicle.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds a simulated vehicle with one engine unit whose wake range is the single length
// lowMs..lowMs, so a wake-up search succeeds only when it reaches exactly that pulse length;
// noAdapter is set on the parsed description, and the failure test uses it to get the no-answer
// box.
std::shared_ptr<sim::Vehicle> engineAccepting(int lowMs, bool noAdapter = false)
{
    const QByteArray text = QString(R"(
unit 10 "Engine"
  wake %1..%1
  id 80 "XTA21120050000001"
end
)").arg(lowMs).toUtf8();
    auto desc = sim::VehicleDesc::parse(text);
    desc->noAdapter = noAdapter;
    return sim::Vehicle::create(*desc);
}
} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    testing::MessageLog m_log;

    QStringList messages() const { return m_log.captioned(); }

    // The first-run dialog is modal; it is driven from a timer while its
    // own event loop runs.
    void whenFirstRunShows(std::function<void()> fn)
    {
        // The timer is parented to the test object and polls every 20 ms; it stops and schedules
        // its own deletion before calling fn, so fn runs once even when it starts a search or a
        // nested loop while the dialog stays visible.
        auto *t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [t, fn] {
            if (InitOnStart && InitOnStart->isVisible()) {
                t->stop();
                t->deleteLater();
                fn();
            }
        });
        t->start(20);
    }

    static KeptSettings savedFile()
    {
        // Every field starts at -1, so whatever readOptionCfg does not fill stays -1 and cannot
        // match the settings a test expects to have been saved.
        KeptSettings k{-1, -1, -1, -1, -1, -1};
        readOptionCfg(kCfgFileName, &k);
        return k;
    }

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
        // Each test starts from an empty working folder, default settings, a cleared message log
        // and a unit accepting 25 ms, and gets fresh windows that cleanup destroys.
        m_folder.clean();
        Settings = SettingsState{};
        m_log.clear();
        SetSimulatedVehicle(engineAccepting(25));
        CreateAllWindows(ComPort);
    }
    void cleanup() { DestroyAllWindows(); }

    void startWithSettingsFile()
    {
        QString err;
        // The six values come back as the port index, a second field not checked here, UpDown1,
        // UpDown2, UpDown3 and the wake-up length shown in Edit4, as the comparisons below show.
        QVERIFY(writeOptionCfg(kCfgFileName, {kSimulatorIndex, 0, 3, 400, 70, 33}, &err));
        MainForm->show();
        // The INI and LOG folders are made at start-up whether or not a settings file exists; the
        // first-run test checks the same.
        QTRY_VERIFY(QDir("INI").exists() && QDir("LOG").exists());
        QTRY_COMPARE(OptionBox->UpDown2->value(), 400);
        QCOMPARE(OptionBox->UpDown1->value(), 3);
        QCOMPARE(OptionBox->UpDown3->value(), 70);
        QCOMPARE(OptionBox->Edit4->text(), QString("33"));
        QCOMPARE(OptionBox->ComboBox1->currentText(), kSimulatorPort);
        // Gives the first-run dialog time to appear, since with a readable settings file it must
        // not.
        QTest::qWait(100);
        QVERIFY(!InitOnStart->isVisible());
    }

    // A folder under the settings file's name holds no settings either.
    void startWithoutSettingsFileOffersFirstRun_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("no file") << false;
        QTest::newRow("a folder") << true;
    }
    void startWithoutSettingsFileOffersFirstRun()
    {
        QFETCH(bool, folder);
        if (folder)
            QVERIFY(QDir().mkdir(kCfgFileName));
        bool shown = false;
        whenFirstRunShows([&] {
            shown = true;
            // Choosing "later" closes the dialog without a search, so no file is written and the
            // defaults 200 and 25 stay in the settings dialog.
            InitOnStart->Button6Click(); // later
        });
        MainForm->show();
        QTRY_VERIFY(shown);
        QVERIFY(QDir("INI").exists() && QDir("LOG").exists());
        QTRY_VERIFY(!InitOnStart->isVisible());
        // A folder in the way is left as a folder rather than replaced by a file.
        QCOMPARE(QFileInfo(kCfgFileName).isDir(), folder);
        QVERIFY(folder || !QFile::exists(kCfgFileName));
        QCOMPARE(OptionBox->UpDown2->value(), 200);
        QCOMPARE(OptionBox->Edit4->text(), QString("25"));
    }

    void engineNameDoubleClick_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("family");
        QTest::newRow("Cyrillic М") << "М1.5.4 R83" << 1;
        QTest::newRow("Latin M matches nothing") << "M1.5.4 R83" << -1;
        QTest::newRow("EURO4 is the EURO3 family") << "Bosch 7.9.7 EURO4" << 6;
        QTest::newRow("Январь 7.2 АВТЭЛ") << "Январь 7.2 EURO2 (АВТЭЛ)" << 9;
        QTest::newRow("empty") << "" << -1;
    }
    void engineNameDoubleClick()
    {
        QFETCH(QString, caption);
        QFETCH(int, family);
        // Reset to -1 before each double-click so a caption that matches no family leaves it at
        // -1; the Latin M row shows the match needs the Cyrillic letter.
        ChoiceECUBox->EcuFamily = -1;
        MainForm->Label11->setText(caption);
        QTest::mouseDClick(MainForm->Label11, Qt::LeftButton);
        QCOMPARE(ChoiceECUBox->EcuFamily, family);
    }

    // First run: the search walks 40, 39, ... down to the unit's length and
    // saves the first settings file with the port it used.
    void firstRunSearch_data()
    {
        QTest::addColumn<int>("accepts");
        QTest::addColumn<int>("steps");
        QTest::newRow("only 30 ms") << 30 << 10;
        QTest::newRow("only 40 ms") << 40 << 0;
    }
    void firstRunSearch()
    {
        QFETCH(int, accepts);
        QFETCH(int, steps);
        SetSimulatedVehicle(engineAccepting(accepts));
        OptionBox->ComboBox1->setCurrentIndex(kSimulatorIndex);
        int progress = -1;
        whenFirstRunShows([&] {
            // Read the bar as it moves: the end step hides it.
            connect(InitOnStart->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) { progress = v; });
            InitOnStart->BitBtn1Click();
        });
        MainForm->show();
        QTRY_VERIFY_WITH_TIMEOUT(InitOnStart->BitBtn1->isHidden(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kCfgFileName), 30000);
        QTRY_VERIFY(!InitSearchThread);
        QTRY_VERIFY(!InitOnStart->isVisible());
        // The search tries 40, 39, ... so finding 30 takes 40 − 30 = 10 steps; when the unit
        // accepts 40 the first try succeeds and the bar may never change, leaving progress at -1,
        // which std::max turns into 0.
        QCOMPARE(std::max(progress, 0), steps);
        QCOMPARE(OptionBox->Edit4->text(), QString::number(accepts));
        // The first-run search saves its own settings: the simulator port, 0 in the second and
        // third fields, 200, 55 and the length it found.
        QCOMPARE(savedFile(), (KeptSettings{kSimulatorIndex, 0, 0, 200, 55, accepts}));
        // A successful search shows no message box, so any captured message is printed as the
        // failure text.
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join(';')));
        // A PortHandle of 0 after the search means the port was released.
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // From the settings dialog nothing is saved: the length waits in the
    // hidden field for "ОК".
    void searchFromSettingsSavesNothing()
    {
        QString err;
        QVERIFY(writeOptionCfg(kCfgFileName, {kSimulatorIndex, 0, 0, 200, 55, 25}, &err));
        SetSimulatedVehicle(engineAccepting(38));
        MainForm->show();
        QTRY_COMPARE(OptionBox->ComboBox1->currentIndex(), int(kSimulatorIndex));
        OptionBox->show();
        OptionBox->BitBtn2Click();
        QVERIFY(InitSearchThread);
        // Button6 stays disabled while the search thread runs and is enabled again once it ends.
        QTRY_VERIFY(!OptionBox->Button6->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!InitSearchThread, 60000);
        QCOMPARE(OptionBox->Edit4->text(), QString("38"));
        // The found 38 ms is applied to the port's live settings at once, while the file keeps 25
        // until the dialog is accepted.
        QCOMPARE(ComPort.Settings().wakeUpMs, 38);
        QVERIFY(OptionBox->Button6->isEnabled());
        QVERIFY(OptionBox->ProgressBar1->isHidden());
        QCOMPARE(savedFile().WakeUpMs, 25);
        OptionBox->BitBtn1Click(); // Отмена: the found length is dropped
        QCOMPARE(OptionBox->Edit4->text(), QString("25"));
    }

    void firstRunSearchStoppedOrFailing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("boxes");
        // Each expected box is written as caption|text, the form messages() returns.
        const QString nothing = "ВНИМАНИЕ!|" + InitParam_Thread::kNothingFound;
        QTest::newRow("dialog closed") << "close" << QStringList{nothing};
        // With no adapter the port reports no answer first and the search then ends with nothing
        // found, so two boxes appear in that order.
        QTest::newRow("no adapter") << "noadapter" << QStringList{"ОШИБКА|" + TCOMPortFunc::kNoAnswer, nothing};
        QTest::newRow("port missing") << "noport"
                                      << QStringList{"ОШИБКА|" + InitParam_Thread::kPortFailed};
    }
    void firstRunSearchStoppedOrFailing()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, boxes);
        SetSimulatedVehicle(engineAccepting(12, how == "noadapter"));
        OptionBox->ComboBox1->setCurrentIndex(kSimulatorIndex);
        if (how == "noport")
            OptionBox->ComboBox1->setEditText("/dev/ttyDOESNOTEXIST7");
        whenFirstRunShows([&] {
            InitOnStart->BitBtn1Click();
            if (how == "close")
                QTimer::singleShot(300, InitOnStart, [] { InitOnStart->close(); });
        });
        MainForm->show();
        // A search that fails at once may have come and gone inside the
        // dialog's own loop: its last box says it ran.
        QTRY_VERIFY_WITH_TIMEOUT(!InitSearchThread && messages().size() == boxes.size(), 60000);
        QTRY_VERIFY(!InitOnStart->isVisible());
        QCOMPARE(messages(), boxes);
        // Neither a stopped nor a failing search writes a settings file or leaves the port open.
        QVERIFY(!QFile::exists(kCfgFileName));
        QCOMPARE(ComPort.PortHandle, 0);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
