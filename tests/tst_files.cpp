// The program's own files against what may stand under their names in the
// working folder (a symbolic link to someone's file, a link to nothing, a
// folder, a pipe, a file far too large, a file the user may not change) and
// against writes that fail (a full disk). Nothing is ever written through a link or into anything but
// a regular file, nothing blocks, the user is told with the program's own
// texts, and the program goes on: the settings dialog stays open, a session
// runs on without its log, an engine window opens with its defaults.
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "detect/defineecu.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "engine/propstorage.h"
#include "link/sessionlog.h"
#include "link/workers.h"
#include "platform/reportpdf.h"
#include "platform/safefile.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QByteArray kVictim = "a file of the user's that must stay as it is\n";

// What stands under a name, made fresh for each case. The link targets
// live outside the working folder.
struct Obstacle {
    QString kind; // "link", "dangling link", "folder", "pipe", "large"
    QString victim;

    bool make(const QString &path, const QString &outside)
    {
        victim = outside + QStringLiteral("/victim");
        QDir().mkpath(QFileInfo(path).path());
        if (kind == QLatin1String("link")) {
            QFile v(victim);
            return v.open(QIODevice::WriteOnly) && v.write(kVictim) == kVictim.size() && (v.close(), true)
                   && QFile::link(victim, path);
        }
        if (kind == QLatin1String("dangling link"))
            return QFile::link(victim, path);
        if (kind == QLatin1String("folder"))
            return QDir().mkpath(path);
        if (kind == QLatin1String("pipe"))
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        if (kind == QLatin1String("large")) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.resize(platform::kMaxSettingsFileBytes + 1);
        }
        if (kind == QLatin1String("read-only") || kind == QLatin1String("immutable")) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(kVictim) != kVictim.size())
                return false;
            f.close();
            return kind == QLatin1String("immutable")
                       ? setImmutable(path, true)
                       : f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
        return false;
    }
    // The link's target is as it was (or still missing), the thing itself
    // still stands.
    bool untouched(const QString &path) const
    {
        const QFileInfo fi(path);
        if (kind == QLatin1String("link")) {
            QFile v(victim);
            return fi.isSymLink() && v.open(QIODevice::ReadOnly) && v.readAll() == kVictim;
        }
        if (kind == QLatin1String("dangling link"))
            return fi.isSymLink() && !QFileInfo::exists(victim);
        if (kind == QLatin1String("folder"))
            return fi.isDir() && QDir(path).isEmpty();
        if (kind == QLatin1String("pipe")) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        }
        if (kind == QLatin1String("read-only") || kind == QLatin1String("immutable")) {
            QFile f(path);
            const bool locked = kind == QLatin1String("immutable") ? immutable(path)
                                                                    : !(f.permissions() & QFileDevice::WriteOwner);
            return locked && f.open(QIODevice::ReadOnly) && f.readAll() == kVictim;
        }
        return true;
    }

    // The immutable flag of the file system, which even root cannot write
    // through; setting it needs root on a file system that keeps it.
    static bool setImmutable(const QString &path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    static bool immutable(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        int flags = 0;
        const bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok && (flags & FS_IMMUTABLE_FL);
    }
};

// Detection's side of the main window, recording in order every text the
// window shows in its panel of the walk's course (all but the port and the
// time of an answer).
class RecordingView : public DetectionView {
public:
    QStringList panel1;
    bool ended = false;
    void showStatus(SessionStatus status, const QString &text) override
    {
        if (status != SessionStatus::Port && status != SessionStatus::Interval)
            panel1 << text;
    }
    void SessionStarted() override {}
    void SessionEnded() override { ended = true; }
    void showFinding(detect::Slot, const QString &) override {}
    void showFound(detect::Unit, bool) override {}
    void AdvanceProgress(int) override {}
    bool GasChosen() const override { return false; }
    void SetLinkButtonsEnabled(bool) override {}
};

// Writes beyond `bytes` fail as on a full disk (EFBIG), even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = m_saved;
        tiny.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

QStringList obstacleKinds(bool large)
{
    QStringList k{"link", "dangling link", "folder", "pipe"};
    if (large)
        k << "large";
    return k;
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    QTemporaryDir m_outside;
    testing::MessageLog m_log;
    testing::SimulatedLink m_link;

    void startDetection(RecordingView *view)
    {
        StartDefineEcu(ComPort, view);
        QVERIFY(DetectionThread);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        QVERIFY(m_outside.isValid());
        m_log.install();
    }
    void cleanupTestCase()
    {
        m_log.uninstall();
        m_folder.leave();
    }
    void init()
    {
        m_folder.clean();
        QDir(m_outside.path()).removeRecursively();
        QDir().mkpath(m_outside.path());
        m_log.clear();
        Settings = SettingsState{};
        m_link.reset();
        m_link.attach();
    }
    void cleanup()
    {
        QVERIFY(platform::stopWorker(DetectionThread, 10000));
        m_link.detach();
    }

    // "ОК" in the settings dialog with something in the way of option.cfg
    // or of its temporary: refused with the create-failure text, the
    // dialog stays open, the old file and the obstacle are as they were,
    // no temporary is left behind.
    void settingsFileRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const QString &name : {QStringLiteral("option.cfg"), QStringLiteral("option.cfg.tmp")})
            for (const QString &kind : obstacleKinds(false))
                QTest::addRow("%s is a %s", qPrintable(name), qPrintable(kind)) << name << kind;
    }
    void settingsFileRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QByteArray old = encodeOptionCfg({1, 0, 0, 200, 55, 25});
        if (name != kCfgFileName)
            QCOMPARE(platform::replaceFile(kCfgFileName, old), platform::Replaced::Ok);
        Obstacle o{kind, {}};
        QVERIFY(o.make(name, m_outside.path()));

        TOptionBox box;
        box.show();
        box.UpDown2->setValue(900);
        box.Button6Click();
        QCOMPARE(m_log.captioned(), QStringList{"ОШИБКА| Невозможно создать файл"});
        QVERIFY(box.isVisible());
        QVERIFY(o.untouched(name));
        if (name != kCfgFileName) {
            QFile f(kCfgFileName);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        } else {
            QVERIFY(!QFileInfo(QStringLiteral("option.cfg.tmp")).exists());
        }
        box.close();
    }

    // At start: a pipe or a file far too large under the settings file's
    // name counts as damaged (a read error: no first-run dialog, the
    // controls keep their defaults), a folder as no file at all (the
    // first-run dialog); none is read or blocks, and a typed port's file
    // of any of these kinds gives no port.
    void unreadableSettings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<CfgReadResult>("read");
        QTest::newRow("folder") << QStringLiteral("folder") << CfgReadResult::Missing;
        QTest::newRow("pipe") << QStringLiteral("pipe") << CfgReadResult::Failed;
        QTest::newRow("large") << QStringLiteral("large") << CfgReadResult::Failed;
    }
    void unreadableSettings()
    {
        QFETCH(QString, kind);
        QFETCH(CfgReadResult, read);
        Obstacle cfg{kind, {}}, port{kind, {}};
        QVERIFY(cfg.make(kCfgFileName, m_outside.path()));
        QVERIFY(port.make(kPortFileName, m_outside.path()));
        KeptSettings k;
        QCOMPARE(readOptionCfg(kCfgFileName, &k), read);
        QCOMPARE(readTypedPort(kPortFileName), QString());
        TOptionBox box;
        QCOMPARE(box.LoadAtStart(), read != CfgReadResult::Missing);
        QCOMPARE(box.UpDown2->value(), 200);
        QVERIFY(cfg.untouched(kCfgFileName));
    }

    // option.cfg names a typed port whose option.port is gone: the main
    // window says so, no port is in force, and "ОК" keeps the saved choice
    // until the user picks a port.
    void missingTypedPortIsTold()
    {
        const int typed = kSimulatorIndex + 1;
        QCOMPARE(platform::replaceFile(kCfgFileName, encodeOptionCfg({typed, 0, 0, 300, 55, 25})),
                 platform::Replaced::Ok);
        CreateAllWindows(ComPort);
        MainForm->show();
        QTRY_COMPARE(MainForm->StatusPanel[1]->text(), TOptionBox::kTypedPortMissing);
        QVERIFY(OptionBox->TypedPortMissing());
        QCOMPARE(OptionBox->linkSettings().port, QString());
        QCOMPARE(OptionBox->UpDown2->value(), 300);

        // Another setting changed, the port left alone: the choice stays.
        OptionBox->show();
        OptionBox->UpDown2->setValue(400);
        OptionBox->Button6Click();
        KeptSettings k;
        QCOMPARE(readOptionCfg(kCfgFileName, &k), CfgReadResult::Ok);
        QCOMPARE(k.PortIndex, typed);
        QCOMPARE(k.RequestInterval, 400);
        QVERIFY(!QFileInfo::exists(kPortFileName));

        // The user types a port: that is saved, beside it its path.
        OptionBox->show();
        OptionBox->ComboBox1->lineEdit()->clear();
        QTest::keyClicks(OptionBox->ComboBox1->lineEdit(), "/dev/pts/42");
        OptionBox->Button6Click();
        QCOMPARE(readOptionCfg(kCfgFileName, &k), CfgReadResult::Ok);
        QCOMPARE(k.PortIndex, typed);
        QCOMPARE(readTypedPort(kPortFileName), QString("/dev/pts/42"));
        QVERIFY(!OptionBox->TypedPortMissing());
        QCOMPARE(OptionBox->linkSettings().port, QString("/dev/pts/42"));
        QVERIFY(m_log.boxes().isEmpty());
        DestroyAllWindows();
    }

    // A log whose name is taken by something else is not opened: the
    // session says "Ошибка открытия файла" and goes on; the obstacle is as
    // it was.
    void logRefused_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : obstacleKinds(false))
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void logRefused()
    {
        QFETCH(QString, kind);
        Obstacle o{kind, {}};
        QVERIFY(o.make(Define_ECU::kLogPath, m_outside.path()));
        {
            SessionLog log;
            QVERIFY(!log.Open(Define_ECU::kLogPath));
            QCOMPARE(log.Handle(), -1);
            log.Write("dropped\n");
        }
        RecordingView view;
        startDetection(&view);
        QTRY_VERIFY_WITH_TIMEOUT(m_link.vehicle->requestCount(0x10) > 0, 5000);
        DetectionThread->Terminate();
        QTRY_VERIFY_WITH_TIMEOUT(view.ended, 10000);
        QVERIFY2(view.panel1.contains(QStringLiteral("Ошибка открытия файла")), qPrintable(view.panel1.join('|')));
        QVERIFY(o.untouched(Define_ECU::kLogPath));
    }

    // A log write that fails (the disk full) is told once in the window's
    // message panel; the session goes on to its end.
    void failedLogWriteIsToldOnce()
    {
        RecordingView view;
        {
            const FileSizeLimit limit(300);
            QVERIFY(limit.ok());
            startDetection(&view);
            // The engine unit read to its StopCommunication, every answer
            // logged or tried to be.
            QTRY_VERIFY_WITH_TIMEOUT(testing::sentFrames(*m_link.vehicle).contains("10:82"), 15000);
            DetectionThread->Terminate();
            QTRY_VERIFY_WITH_TIMEOUT(view.ended, 10000);
        }
        const QString told = Session::kLogWriteFailed + Define_ECU::kLogPath;
        QCOMPARE(view.panel1.count(told), 1);
        QVERIFY(QFileInfo(Define_ECU::kLogPath).size() <= 300);
        QVERIFY(m_log.boxes().isEmpty());
    }

    // A file appended to as the program goes (a log, a live data file)
    // whose write fails, or which is deleted under the program: told once,
    // nothing more goes in, and what is there ends at the last whole
    // append; a line cut by the full disk is taken back off.
    void appendedFileKeepsWholeLines_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("disk fills mid-line") << "full" << QByteArray("one line\r\ntwo line\r\n");
        QTest::newRow("deleted under it") << "deleted" << QByteArray();
    }
    void appendedFileKeepsWholeLines()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, kept);
        const QByteArray line = "one line\r\n";
        int told = 0;
        platform::AppendFile f;
        f.onFailed = [&](const QString &path) {
            QCOMPARE(path, QStringLiteral("data.csv"));
            ++told;
        };
        QVERIFY(f.open("data.csv"));
        {
            // 25 bytes: the third line goes in only in part.
            const FileSizeLimit limit(fault == "full" ? 25 : RLIM_INFINITY);
            QVERIFY(limit.ok());
            QVERIFY(f.append(line));
            QVERIFY(f.append("two line\r\n"));
            if (fault == "deleted")
                QVERIFY(QFile::remove("data.csv"));
            QVERIFY(!f.append("three line\r\n"));
            QVERIFY(!f.append("four line\r\n"));
        }
        QVERIFY(f.failed());
        f.close();
        QCOMPARE(told, 1);
        QFile written("data.csv");
        QCOMPARE(written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray(), kept);
    }

    // A report is written whole or not at all: one that cannot be written
    // (the disk full) leaves the earlier file as it was and no temporary.
    void reportIsReplacedWhole_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("written") << false;
        QTest::newRow("disk full") << true;
    }
    void reportIsReplacedWhole()
    {
        QFETCH(bool, diskFull);
        QVERIFY(platform::replaceFile("report.pdf", "the report before") == platform::Replaced::Ok);
        bool finished = false;
        {
            const FileSizeLimit limit(diskFull ? 1000 : RLIM_INFINITY);
            QVERIFY(limit.ok());
            platform::ReportPdf pdf("report.pdf", "Отчёт");
            pdf.Title("Отчёт");
            for (int i = 0; i < 50; ++i)
                pdf.Text(QStringLiteral("Строка %1 отчёта").arg(i));
            finished = pdf.Finish();
        }
        QCOMPARE(finished, !diskFull);
        QFile f("report.pdf");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(5), diskFull ? QByteArray("the r") : QByteArray("%PDF-"));
        QVERIFY(!QFileInfo::exists("report.pdf.tmp"));
    }

    // The engine session tells it in its message panel, which nothing else
    // of a healthy session writes, and keeps reading the unit.
    void engineSessionGoesOnWithoutItsLog()
    {
        CreateAllWindows(ComPort);
        m_link.attach();
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
        {
            const FileSizeLimit limit(200);
            QVERIFY(limit.ok());
            ECU->SpeedButton1Click();
            QVERIFY(EcuSession);
            QTRY_VERIFY_WITH_TIMEOUT(m_link.vehicle->requestCount(0x10) >= 8, 15000);
            ECU->SpeedButton2Click();
            QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
        }
        // The log's failure, or the data file's, which cannot be written
        // either: never the data file called saved.
        const QString panel2 = ECU->StatusPanel[2]->text();
        QVERIFY2(panel2 == Session::kLogWriteFailed + ECU_Thread::kLogName
                     || (panel2.startsWith(Session::kLogWriteFailed + "LOG/ECU-") && panel2.endsWith(".csv")),
                 qPrintable(panel2));
        QCOMPARE(ECU->StatusPanel[1]->text(), ECU_Thread::kFinished);
        QVERIFY(QFileInfo(ECU_Thread::kLogName).size() <= 200);
        ECU->close();
        DestroyAllWindows();
    }

    // The engine window's INI file: something other than a small regular
    // file is not read (the window opens at once with its defaults); it,
    // and a file the user may not change, is not written (closing the
    // window tells the main window, which it gives way to); the obstacle
    // is as it was.
    void iniFile_data()
    {
        QTest::addColumn<QString>("kind");
        const QStringList kinds = obstacleKinds(true) << "read-only" << "immutable";
        for (const QString &kind : kinds)
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void iniFile()
    {
        QFETCH(QString, kind);
        QCOMPARE(platform::replaceFile(kCfgFileName, encodeOptionCfg(KeptSettings{})), platform::Replaced::Ok);
        const QString ini = QStringLiteral("INI/j51e2.ini");
        Obstacle o{kind, {}};
        const bool made = o.make(ini, m_outside.path());
        const auto unlock = qScopeGuard([&] { Obstacle::setImmutable(ini, false); });
        if (!made && kind == QLatin1String("immutable"))
            QSKIP("the file system or our rights keep no immutable flag");
        QVERIFY(made);
        CreateAllWindows(ComPort);
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
        QCOMPARE(ECU->ComboBox4->currentIndex(), 0);
        QCOMPARE(ECU->ComboList10->text(), QString());
        ECU->close();
        QTRY_VERIFY(MainForm->isVisible());
        if (kind == "large") {
            // A regular file, only damaged: replaced by a sound one.
            QVERIFY(QFileInfo(ini).size() < 4096);
            QCOMPARE(MainForm->StatusPanel[1]->text(), QString());
        } else {
            QCOMPARE(MainForm->StatusPanel[1]->text(), Session::kLogWriteFailed + ini);
            QVERIFY(o.untouched(ini));
        }
        QVERIFY(!QFileInfo::exists(ini + ".tmp"));
        DestroyAllWindows();
    }
};

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
