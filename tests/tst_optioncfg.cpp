// option.cfg and the settings dialog: the file's bytes, what survives a bad
// file or a failed save, and which values the dialog keeps or discards.
#include "app/optionbox.h"
#include "platform/msgbox.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TestOptionCfg : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    // Collects the message boxes shown during a test; boxes() and captioned() read them back, and
    // init() clears them.
    testing::MessageLog m_log;

    // Puts exactly the given bytes in the settings file and replaces any earlier content. A failed
    // QVERIFY here returns only from this helper, so the calling test goes on.
    static void writeRaw(const QByteArray &bytes)
    {
        QFile f(kCfgFileName);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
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
        m_folder.clean();
        m_log.clear();
        // Settings is a global that the dialog fills and reads. Resetting it keeps one test's
        // loaded or saved values from reaching the next test.
        Settings = SettingsState{};
    }

    void savesTheDocumentedBytes()
    {
        TOptionBox box;
        box.ComboBox1->setCurrentIndex(2);
        box.UpDown1->setValue(2);
        box.UpDown2->setValue(300);
        box.UpDown3->setValue(60);
        box.Edit4->setText("25");
        // SaveFromControls writes the file from the controls as they stand, with no button
        // clicked.
        QVERIFY(box.SaveFromControls());
        QFile f(kCfgFileName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole file is compared, so this row fixes both its 24-byte length and where each
        // value sits.
        QCOMPARE(f.readAll().toHex(' '),
                 QByteArray("02 00 00 00 00 00 00 00 02 00 00 00 2c 01 00 00 3c 00 00 00 19 00 00 00"));
        // A successful save shows no message box.
        QVERIFY(m_log.boxes().isEmpty());
    }

    void readsBackWhatWasWritten()
    {
        const KeptSettings k{3, 0, 7, 450, 120, 31};
        QString err;
        QVERIFY(writeOptionCfg(kCfgFileName, k, &err));
        KeptSettings back;
        QCOMPARE(readOptionCfg(kCfgFileName, &back), CfgReadResult::Ok);
        QCOMPARE(back, k);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<KeptSettings>("expected");
        QTest::newRow("empty") << QByteArray() << false << KeptSettings{};
        // A file one byte short of a full record is refused like an empty one, and
        // Settings.CfgHandle is left at -1.
        QTest::newRow("23 bytes") << encodeOptionCfg({1, 0, 2, 300, 60, 25}).left(23) << false << KeptSettings{};
        // The rows expect each field to be pulled into its range rather than the file being
        // refused: -4 becomes 0, 7 becomes 0, 99 becomes 10, 5 becomes 100, 5000 becomes 1000 and
        // 3 becomes 10.
        QTest::newRow("out of range clamped")
            << encodeOptionCfg({-4, 7, 99, 5, 5000, 3}) << true << KeptSettings{0, 0, 10, 100, 1000, 10};
        // Only the last field is out of range here; 41 is pulled down to 40 and the other fields
        // stay.
        QTest::newRow("pulse too long") << encodeOptionCfg({1, 0, 0, 200, 55, 41}) << true
                                        << KeptSettings{1, 0, 0, 200, 55, 40};
        // Bytes past the 24th are ignored rather than making the file bad.
        QTest::newRow("longer file uses the first 24 bytes")
            << encodeOptionCfg({4, 0, 1, 210, 65, 22}) + "junk" << true << KeptSettings{4, 0, 1, 210, 65, 22};
    }
    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loaded);
        QFETCH(KeptSettings, expected);
        writeRaw(bytes);
        TOptionBox box;
        // LoadAtStart reports whether the file was used. When it was, the values reach
        // Settings.Kept and every control checked below.
        QCOMPARE(box.LoadAtStart(), loaded);
        if (!loaded) {
            QCOMPARE(Settings.CfgHandle, -1);
            return;
        }
        QCOMPARE(Settings.Kept, expected);
        QCOMPARE(box.UpDown1->value(), expected.InitCycle);
        QCOMPARE(box.UpDown2->value(), expected.RequestInterval);
        QCOMPARE(box.UpDown3->value(), expected.IntervalP3);
        QCOMPARE(box.Edit4->text(), QString::number(expected.WakeUpMs));
        // The kept index selects an entry of standardPorts(), so a clamped index of 0 gives its
        // first entry.
        QCOMPARE(box.linkSettings().port, standardPorts().at(expected.PortIndex));
    }

    void failedSaveKeepsTheOldFile()
    {
        const QByteArray old = encodeOptionCfg({1, 0, 0, 200, 55, 25});
        writeRaw(old);
        TOptionBox box;
        QVERIFY(box.LoadAtStart());
        // Only the request interval changes, so a save that got through would differ from old.
        box.UpDown2->setValue(900);
        // A file-size limit of 10 bytes makes the write itself fail, even as root.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
        // ending the test process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        // Only the soft limit is lowered, so the saved limits can be set back afterwards.
        tiny.rlim_cur = 10;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        box.Button6Click();
        // The limit is restored at once, so the checks below and later tests can write again.
        setrlimit(RLIMIT_FSIZE, &saved);
        // Exactly one error box is expected, with its caption and text joined by a bar.
        QCOMPARE(m_log.captioned(), QStringList{"ОШИБКА| Невозможно сохранить данные в файл"});
        // The dialog is either still open or closed without acceptance.
        QVERIFY(box.isVisible() || !box.result()); // the dialog did not accept
        QFile f(kCfgFileName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The failed save left the earlier bytes in place.
        QCOMPARE(f.readAll(), old);
    }

    // Cancel discards edits once a file was read or saved; with no file the
    // edits stay, since the controls are the settings in force.
    void cancelRestoresKeptValues_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("afterCancel");
        QTest::newRow("file read") << true << 300;
        QTest::newRow("no file") << false << 700;
    }
    void cancelRestoresKeptValues()
    {
        QFETCH(bool, withFile);
        QFETCH(int, afterCancel);
        if (withFile)
            writeRaw(encodeOptionCfg({0, 0, 0, 300, 55, 25}));
        TOptionBox box;
        // Its result is not checked, because it is false in the "no file" row.
        box.LoadAtStart();
        box.show();
        box.UpDown2->setValue(700);
        box.BitBtn1Click();
        QCOMPARE(box.UpDown2->value(), afterCancel);
        // The settings in force follow the controls after Cancel, not only the spin box.
        QCOMPARE(box.linkSettings().requestInterval, afterCancel);
        // Showing the dialog again must keep afterCancel and not reload any other value.
        box.show();
        QCOMPARE(box.UpDown2->value(), afterCancel);
    }

    void typedPortIsKeptBesideTheFile()
    {
        {
            TOptionBox box;
            // This path is in no list entry; it is typed into the editable combo box.
            box.ComboBox1->setEditText("/dev/pts/77");
            QCOMPARE(box.linkSettings().port, QString("/dev/pts/77"));
            QVERIFY(box.SaveFromControls());
            // A typed port is kept as the index just past the simulator.
            QCOMPARE(Settings.Kept.PortIndex, kSimulatorIndex + 1);
        }
        KeptSettings k;
        QCOMPARE(readOptionCfg(kCfgFileName, &k), CfgReadResult::Ok);
        // The file holds only that index, so the path has to come back from somewhere else when
        // the dialog loads again.
        QCOMPARE(k.PortIndex, kSimulatorIndex + 1);
        TOptionBox again;
        QVERIFY(again.LoadAtStart());
        // A fresh dialog shows the typed path again from index kSimulatorIndex + 1.
        QCOMPARE(again.linkSettings().port, QString("/dev/pts/77"));
    }

    void adapterFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::newRow("elm327") << QByteArray("elm327\n") << int(AdapterKind::Elm327);
        // Case is ignored, and the line end is optional.
        QTest::newRow("upper case, no line end") << QByteArray("ELM327") << int(AdapterKind::Elm327);
        QTest::newRow("kline") << QByteArray("kline\n") << int(AdapterKind::KLine);
        // Any content other than that word, empty included, gives the K-line default.
        QTest::newRow("empty") << QByteArray() << int(AdapterKind::KLine);
        QTest::newRow("another word") << QByteArray("stn1110\n") << int(AdapterKind::KLine);
        // The length 8 is given because the embedded zero byte would otherwise end the string. The
        // leading non-text bytes keep the word from being found.
        QTest::newRow("binary") << QByteArray("\xff\x00elm327", 8) << int(AdapterKind::KLine);
    }
    void adapterFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QCOMPARE(int(parseAdapterKind(bytes)), kind);
    }

    // The adapter kind survives a restart in its own file, option.cfg keeps
    // its 24 bytes, and an ELM327 switches the pulse settings off until the
    // cable is chosen again; Cancel brings the kept kind back.
    void adapterKindIsKeptBesideTheFile()
    {
        {
            TOptionBox box;
            // With no adapter file, the adapter is K-line and the pulse controls are enabled.
            QCOMPARE(box.linkSettings().adapter, AdapterKind::KLine);
            QVERIFY(box.UpDown1->isEnabled() && box.BitBtn2->isEnabled());
            box.ComboBox3->setCurrentIndex(1);
            QCOMPARE(box.ComboBox3->currentText(), QString("ELM327"));
            QCOMPARE(box.linkSettings().adapter, AdapterKind::Elm327);
            // Choosing ELM327 disables the init-cycle spin box and BitBtn2 and shows kNoPulseHint,
            // while both intervals stay editable.
            QVERIFY(!box.UpDown1->isEnabled() && !box.BitBtn2->isEnabled());
            QCOMPARE(box.AdapterHint->text(), TOptionBox::kNoPulseHint);
            QVERIFY(box.UpDown2->isEnabled() && box.UpDown3->isEnabled());
            QVERIFY(box.SaveFromControls());
        }
        // The adapter kind is not added to option.cfg, which stays at 24 bytes.
        QCOMPARE(QFileInfo(kCfgFileName).size(), 24);
        // The adapter kind goes to the separate adapter file instead.
        QCOMPARE(readAdapterKind(kAdapterFileName), AdapterKind::Elm327);
        TOptionBox again;
        QVERIFY(again.LoadAtStart());
        QCOMPARE(again.linkSettings().adapter, AdapterKind::Elm327);
        again.show();
        // Choosing K-line again re-enables BitBtn2 and clears the hint.
        again.ComboBox3->setCurrentIndex(0);
        QVERIFY(again.BitBtn2->isEnabled());
        QVERIFY(again.AdapterHint->text().isEmpty());
        // Cancel goes back to the ELM327 that was read at start, both in the combo box and in
        // linkSettings.
        again.BitBtn1Click();
        QCOMPARE(again.ComboBox3->currentIndex(), 1);
        QCOMPARE(again.linkSettings().adapter, AdapterKind::Elm327);
    }
};

QTEST_MAIN(TestOptionCfg)
#include "tst_optioncfg.moc"
