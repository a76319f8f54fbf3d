// The engine window with a recording instead of a session: a data file of
// its family played through the same table and charts, the statistics and
// the user's limits on the table page, the position, the speed and the
// marks of the report, and a recording of another family refused.
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/livecsv.h"
#include "engine/playbackbar.h"
#include "engine/tablepage.h"
#include "engine/tablestats.h"
#include "platform/msgbox.h"
#include "platform/stringgrid.h"
#include "support/programlink.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A data file as a J51E2 session writes it: the coolant temperature
// (row 0) climbs a degree a pass from 20, a pass every 100 ms.
QString writeRecording(const QString &path, int passes, int32_t family = engine::J51E2)
{
    const engine::Layout &layout = *engine::familyInfo(family)->layout;
    engine::LiveCsv csv;
    if (!csv.OpenFile(path, layout))
        return {};
    engine::RespBytes resp{};
    resp[0] = 0x61;
    resp[1] = 0x01;
    for (int k = 0; k < passes; ++k) {
        for (int i = 2; i < 60; ++i)
            resp[size_t(i)] = uint8_t(i * 3);
        resp[size_t(layout.rows[0].source.offset)] = uint8_t(60 + k); // 20 °C and up
        engine::LiveValues values;
        const int rows = engine::DecodeLiveRecord(family, resp, values);
        csv.Write(k * 0.1, values, rows);
    }
    csv.Close();
    return path;
}

} // namespace

class TestEnginePlayback : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QStringList m_boxes;

    TStringGrid *grid() { return ECU->StringGrid1; }
    // The grid row of parameter row 0 in the user set of all rows.
    void showAllRows()
    {
        ECU->ComboBox4->setCurrentIndex(engine::PredefinedSetCount);
        ECU->table().Button6Click();
    }

private slots:
    void initTestCase()
    {
        // The program's texts: a decimal comma.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        platform::setMessageHook([this](const QString &, const QString &text, platform::MsgIcon) {
            m_boxes << text;
            return 0;
        });
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{}, nullptr));
        CreateAllWindows(ComPort);
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QVERIFY(ECU->isVisible());
        QCOMPARE(ECU->Family, int32_t(engine::J51E2));
    }
    void cleanupTestCase()
    {
        ECU->close();
        DestroyAllWindows();
        platform::setMessageHook({});
        QDir::setCurrent(m_oldCwd);
    }

    // The table shows the pass at the position with the statistics of the
    // passes up to it; a step, a jump and the slider move it.
    void positionAndStatistics()
    {
        const QString file = writeRecording(m_dir.filePath("drive.csv"), 50);
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QCOMPARE(ECU->openRecording(file), QString());
        QVERIFY(ECU->Playback->isVisible());
        QVERIFY(!ECU->SpeedButton1->isEnabled()); // no session while playing
        ECU->SetPage(engine::EcuView::TablePage);
        showAllRows();
        auto row0 = [&] {
            return QStringList{grid()->Cell(1, 0), grid()->Cell(2, 0), grid()->Cell(3, 0), grid()->Cell(4, 0)};
        };
        QCOMPARE(row0(), (QStringList{"20", "20", "20", "20,0"}));
        ECU->Playback->step(1);
        QCOMPARE(row0(), (QStringList{"21", "20", "21", "20,5"}));
        ECU->Playback->jumpTo("0:04");
        QCOMPARE(ECU->Playback->position(), 40);
        QCOMPARE(row0(), (QStringList{"60", "20", "60", "40,0"}));
        ECU->Playback->PositionSlider->setValue(10);
        QCOMPARE(row0(), (QStringList{"30", "20", "30", "25,0"}));
        QCOMPARE(ECU->Playback->TimeLabel->text(), QString("00:00:01.0 / 00:00:04.9"));

        // A reset counts from the next pass on.
        ECU->table().stats().ResetButtonClick();
        QCOMPARE(row0(), (QStringList{"30", "", "", ""}));
        ECU->Playback->step(1);
        ECU->Playback->step(1);
        QCOMPARE(row0(), (QStringList{"32", "31", "32", "31,5"}));

        // Played at ×16, the position follows the clock.
        ECU->Playback->setSpeed(16);
        ECU->Playback->play();
        QTRY_VERIFY_WITH_TIMEOUT(!ECU->Playback->playing(), 3000);
        QCOMPARE(ECU->Playback->position(), 49);
        QCOMPARE(grid()->Cell(1, 0), QString("69"));

        ECU->closeRecording();
        QVERIFY(!ECU->Playback->isVisible());
        QVERIFY(ECU->SpeedButton1->isEnabled());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Limits the user sets: kept in the family's file, a value outside
    // them flagged, none until set.
    void limits()
    {
        QCOMPARE(ECU->openRecording(writeRecording(m_dir.filePath("limits.csv"), 20)), QString());
        ECU->SetPage(engine::EcuView::TablePage);
        showAllRows();
        engine::TableStats &stats = ECU->table().stats();
        QVERIFY(!stats.outside(0));
        grid()->SetRow(0);
        stats.LowEdit->setText("-10");
        stats.HighEdit->setText("25");
        stats.SetLimitsButtonClick();
        ECU->Playback->seek(3); // 23 °C
        QVERIFY(!stats.outside(0));
        ECU->Playback->seek(10); // 30 °C
        QVERIFY(stats.outside(0));
        const QString file = engine::ParamLimits::fileFor(ECU->PropStorageFile);
        QCOMPARE(engine::ParamLimits::load(file).of(0), (engine::Limit{-10.0, 25.0}));
        stats.ClearLimitsButtonClick();
        QVERIFY(!stats.outside(0));
        QVERIFY(!engine::ParamLimits::load(file).of(0).any());
        ECU->closeRecording();
    }

    // The report of a recording: its span, or the part between the marks.
    void reportOfMarks()
    {
        QCOMPARE(ECU->openRecording(writeRecording(m_dir.filePath("marks.csv"), 50)), QString());
        ECU->Playback->seek(10);
        ECU->Playback->MarkButtonClick();
        ECU->Playback->seek(20);
        ECU->Playback->MarkButtonClick();
        QCOMPARE(ECU->Playback->marks(), (std::pair{10, 20}));
        const engine::ReportContent c = ECU->GatherReport();
        QVERIFY2(c.recording.contains("00:00:01.0 - 00:00:02.0"), qPrintable(c.recording));
        QVERIFY(!c.params.isEmpty());
        QVERIFY(!c.charts.empty());
        QCOMPARE(c.charts.front().from, 1.0);
        QCOMPARE(c.charts.front().to, 2.0);
        ECU->Playback->MarkButtonClick(); // forgets both: the whole span
        QVERIFY(!ECU->Playback->marks());
        QVERIFY(ECU->GatherReport().recording.contains("00:00:00.0 - 00:00:04.9"));
        ECU->closeRecording();
    }

    // A recording of another family, or no recording, is refused.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");
        QTest::newRow("not a recording") << QByteArray("1;2;3\n") << "не является записью";
        QTest::newRow("another family") << QByteArray() << "Bosch";
    }
    void refused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        const QString file = m_dir.filePath("other.csv");
        if (content.isEmpty()) {
            writeRecording(file, 3, engine::M797E2);
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        const QString refused = ECU->openRecording(file);
        QVERIFY2(refused.contains(said), qPrintable(refused));
        QVERIFY(!ECU->playingRecording());
        QVERIFY(ECU->Playback->isHidden());
    }
};

QTEST_MAIN(TestEnginePlayback)
#include "tst_engine_playback.moc"
