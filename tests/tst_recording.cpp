// Recordings read back for playback: the statistics every reader shares, a
// data file the session wrote and a session log, each read as the decoder
// would have shown it, and what a damaged file leaves.
#include "engine/catalogue.h"
#include "engine/decode_live.h"
#include "engine/livecsv.h"
#include "engine/livestats.h"
#include "engine/recording.h"
#include "link/frame.h"
#include "link/sessionlog.h"
#include "platform/cp1251.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A live record of the family for pass k: every byte moves with k, so each
// pass differs and the flags turn.
engine::RespBytes liveRecord(int k)
{
    // The record starts zero-filled, so bytes past index 59 stay 0.
    engine::RespBytes r{};
    // The first two bytes answer the 21 01 request that logRecord uses, with 0x40 added to the
    // service byte as KWP2000 answers do.
    r[0] = 0x61;
    r[1] = 0x01;
    for (int i = 2; i < 60; ++i)
        r[size_t(i)] = uint8_t(k * 7 + i * 13);
    return r;
}

// The answer frame of a record as the unit sends it: header, data, sum.
QByteArray answerFrame(const engine::RespBytes &r, int length)
{
    QByteArray f;
    // The format byte comes first, then the target and source addresses. The data length gets its
    // own byte after them, so length must fit in one byte.
    f.append(char(0x80));
    f.append(char(0xF1));
    f.append(char(0x10));
    f.append(char(length));
    f.append(reinterpret_cast<const char *>(r.data()), length);
    uint8_t sum = 0;
    // The checksum is the sum of header and data bytes modulo 256, and it is appended last.
    for (char c : f)
        sum = uint8_t(sum + uint8_t(c));
    f.append(char(sum));
    return f;
}

QByteArray logRecord(const QByteArray &answer)
{
    // A fixed request for 21 01 whose last byte is its checksum: 0x82 + 0x10 + 0xF1 + 0x21 + 0x01
    // = 0x1A5, of which A5 is kept. Every record here carries this request, so a reader must tell
    // live records from others by their answer.
    const uint8_t request[] = {0x82, 0x10, 0xF1, 0x21, 0x01, 0xA5};
    // The answer is parsed back from its bytes, so the record text is what the session log itself
    // writes.
    const kwp::Answer a = kwp::ParseFrame(reinterpret_cast<const uint8_t *>(answer.constData()), int(answer.size()));
    return SessionLog::RecordText(request, 6, a, false);
}

QByteArray logHeader()
{
    // The log is CP1251 text. Its request interval of 100 sets the time between the passes read
    // from it.
    return platform::toCp1251(QStringLiteral("Интервал между запросами тестера: 100\tИнтервал Р3: 55\n\n"));
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    // Minimum, maximum and mean of the numbers seen; a pass without one
    // for a row leaves the row's figures alone; a reset starts afresh.
    void statistics_data()
    {
        // Each number fills row 2 of one pass; NaN marks a pass in which that row has no number.
        QTest::addColumn<QList<double>>("numbers"); // NaN: no number that pass
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("mean");
        const double none = std::nan("");
        QTest::newRow("steady") << QList<double>{800, 800, 800} << 800.0 << 800.0 << 800.0;
        QTest::newRow("swing") << QList<double>{-1.5, 2.5, 0.5} << -1.5 << 2.5 << 0.5;
        // Gaps are not counted: the mean is (10 + 20) / 2 = 15, not 30 / 4 = 7.5.
        QTest::newRow("gaps are no zeros") << QList<double>{none, 10, none, 20} << 10.0 << 20.0 << 15.0;
    }
    void statistics()
    {
        QFETCH(QList<double>, numbers);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, mean);
        engine::LiveStats s;
        engine::LiveValues v;
        for (double n : numbers) {
            // An empty LiveValue has no number, so add() leaves row 2's figures alone for that
            // pass.
            v[2] = std::isnan(n) ? engine::LiveValue{} : engine::LiveValue{QString::number(n), n};
            // Only the first 3 rows of each pass are taken.
            s.add(v, 3);
        }
        // Row 0 never gets a number, so it has no statistics at all.
        QVERIFY(!s.of(0)); // never a number
        QVERIFY(s.of(2));
        QCOMPARE(s.of(2)->min, min);
        QCOMPARE(s.of(2)->max, max);
        QCOMPARE(s.of(2)->mean(), mean);
        s.reset();
        // After reset(), row 2 has no figures until numbers come again.
        QVERIFY(!s.of(2));
    }

    // A file the session wrote reads back pass for pass as the decoder
    // showed it, with its times; its statistics are those of the passes.
    void dataFileReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        const int32_t family = engine::J51E2;
        const engine::Layout &layout = *engine::familyInfo(family)->layout;
        // There are 40 passes, 0.1 s apart, so the file runs from 0 to 3.9 s.
        std::vector<engine::LiveValues> written(40);
        engine::LiveStats expected;
        {
            engine::LiveCsv csv;
            QVERIFY(csv.OpenFile(path, layout));
            for (int k = 0; k < int(written.size()); ++k) {
                // Every fifth record is cut short: its last rows are empty.
                const int rows = engine::DecodeLiveRecord(family, liveRecord(k), k % 5 ? 60 : 20, written[size_t(k)]);
                expected.add(written[size_t(k)], rows);
                csv.Write(k * 0.1, written[size_t(k)], rows);
            }
            csv.Close();
        }
        // No family is asked for, so the reader must find the layout from the file's header.
        const engine::RecordingRead read = engine::openRecording(path, engine::NoFamily);
        QCOMPARE(int(read.status), int(engine::RecordingRead::Status::Ok));
        const engine::Recording &rec = *read.recording;
        // The family's own layout object is expected, compared by address.
        QCOMPARE(rec.layout, &layout);
        QCOMPARE(rec.passCount(), int(written.size()));
        // A file written whole leaves no line skipped.
        QCOMPARE(rec.skipped, 0);
        engine::LiveValues back;
        for (int k = 0; k < rec.passCount(); ++k) {
            // Times come back through text, hence the small tolerance.
            QVERIFY(std::abs(rec.time(k) - k * 0.1) < 1e-6);
            // values() fills every row of the layout, even for a short pass. The rows past the cut
            // compare as empty text with no number.
            QCOMPARE(rec.values(k, back), layout.rowCount());
            for (int r = 0; r < layout.rowCount(); ++r) {
                QCOMPARE(back[size_t(r)].text, written[size_t(k)][size_t(r)].text);
                QCOMPARE(back[size_t(r)].number.has_value(), written[size_t(k)][size_t(r)].number.has_value());
            }
        }
        // The range is inclusive and covers all 40 passes.
        const engine::LiveStats stats = rec.stats(0, rec.passCount() - 1);
        for (int r = 0; r < layout.rowCount(); ++r) {
            QCOMPARE(stats.of(r).has_value(), expected.of(r).has_value());
            if (!expected.of(r))
                continue;
            // Numbers also pass through the file as text, so the figures need only agree to within
            // 1e-3.
            QVERIFY(std::abs(stats.of(r)->min - expected.of(r)->min) < 1e-3);
            QVERIFY(std::abs(stats.of(r)->max - expected.of(r)->max) < 1e-3);
            QVERIFY(std::abs(stats.of(r)->mean() - expected.of(r)->mean()) < 1e-3);
        }
        // 1.05 s falls between pass 10 at 1.0 s and pass 11 at 1.1 s, and the earlier pass is
        // expected. A time before the first pass gives pass 0, and a time after the last gives the
        // last pass.
        QCOMPARE(rec.passAt(1.05), 10);
        QCOMPARE(rec.passAt(-1), 0);
        QCOMPARE(rec.passAt(1e9), rec.passCount() - 1);
    }

    // A session log: its live records decoded with the family's rows, one
    // pass a request interval; other answers passed over, broken records
    // counted.
    void sessionLogReadsBack()
    {
        const int32_t family = engine::J51E2;
        QByteArray log = logHeader();
        // The log holds 12 live passes, each followed by timing lines and an ADC answer.
        std::vector<engine::LiveValues> decoded(12);
        for (int k = 0; k < int(decoded.size()); ++k) {
            engine::DecodeLiveRecord(family, liveRecord(k), 60, decoded[size_t(k)]);
            log += logRecord(answerFrame(liveRecord(k), 60));
            // Timing lines between records are read past without making a pass.
            log += platform::toCp1251(QStringLiteral("Время обмена: 60\nВремя обработки ответа: 1\n\n"));
            engine::RespBytes adc{};
            adc[0] = 0x61;
            // A 10-byte 61 03 answer is passed over and counts as neither a pass nor a skipped
            // record.
            adc[1] = 0x03;
            log += logRecord(answerFrame(adc, 10));
        }
        // An answer with a non-hex byte is the first broken record.
        log += platform::toCp1251(QStringLiteral("Запрос:\t82 10 f1 21 01 a5 \nОтвет:\t83 f1 zz\n\n"));
        // It is followed by a request with no answer line after it, the second broken record.
        log += platform::toCp1251(QStringLiteral("\nОБРЫВ СВЯЗИ\n\nЗапрос:\t82 10 f1 21 01 a5 \n"));
        const engine::RecordingRead read = engine::readRecording(log, family);
        QCOMPARE(int(read.status), int(engine::RecordingRead::Status::Ok));
        const engine::Recording &rec = *read.recording;
        QCOMPARE(rec.family, family);
        QCOMPARE(rec.passCount(), int(decoded.size()));
        // Only the two broken records at the end count; the twelve ADC answers do not.
        QCOMPARE(rec.skipped, 2);
        // There is one pass per request interval, so pass 3 sits at 3 × 100 ms = 0.3 s.
        QCOMPARE(rec.time(3), 0.3);
        engine::LiveValues back;
        for (int k = 0; k < rec.passCount(); ++k) {
            // Each pass compares only the rows that values() reports.
            const int rows = rec.values(k, back);
            for (int r = 0; r < rows; ++r)
                QCOMPARE(back[size_t(r)].text, decoded[size_t(k)][size_t(r)].text);
        }
    }

    // Which family a file belongs to: the one asked for, another (named),
    // or none at all.
    void families_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("other");
        using S = engine::RecordingRead::Status;
        // A data file header: the time caption, then every R83 layout caption, separated by
        // semicolons and ended by CRLF.
        QByteArray r83 = "Время, с";
        for (const engine::LayoutRow &row : engine::LayoutR83().rows)
            r83 += ";" + QByteArray(row.caption);
        r83 += "\r\n";
        QTest::newRow("data file of the family") << r83 << int(engine::J51R83) << int(S::Ok) << QString();
        // Asked for E2, the R83 header is reported as another family, named by M154R83's choice
        // caption.
        QTest::newRow("data file of another") << r83 << int(engine::J51E2) << int(S::OtherFamily)
                                              << QString::fromUtf8(engine::familyInfo(engine::M154R83)->choiceCaption);
        // A log whose header names no unit, so the family cannot be read from the log itself.
        const QByteArray anonymous = platform::toCp1251(QStringLiteral("Интервал между запросами тестера: 100\n\n"))
                                     + logRecord(answerFrame(liveRecord(1), 60));
        // The log is read with the family that was asked for.
        QTest::newRow("log, read as asked") << anonymous << int(engine::J51E2) << int(S::Ok) << QString();
        // With no family asked for, the log is refused as NoFamily.
        QTest::newRow("log, none asked") << anonymous << int(engine::NoFamily) << int(S::NoFamily) << QString();
        QTest::newRow("a text file") << QByteArray("hello\nworld\n") << int(engine::NoFamily) << int(S::NotRecording)
                                     << QString();
        // The time caption alone does not make a data file when the other captions match no
        // layout.
        QTest::newRow("captions of no layout")
            << QByteArray("Время, с;a;b\r\n1;2;3\r\n") << int(engine::NoFamily) << int(S::NotRecording) << QString();
        QTest::newRow("empty") << QByteArray() << int(engine::NoFamily) << int(S::NotRecording) << QString();
    }
    void families()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, asked);
        QFETCH(int, status);
        QFETCH(QString, other);
        const engine::RecordingRead read = engine::readRecording(bytes, asked);
        QCOMPARE(int(read.status), status);
        // Only rows that name another family check the name.
        if (!other.isEmpty())
            QCOMPARE(read.otherFamily, other);
    }

    // A data file's lines that cannot be read are counted, and every other
    // line is read.
    void damagedDataFile_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("skipped");
        const int columns = engine::LayoutR83().rowCount();
        // Builds one data line: the time, the first row's value, and empty fields for the
        // remaining rows. A whole line thus has one field more than the layout has rows.
        auto line = [&](const QByteArray &t, const QByteArray &first = "85") {
            QByteArray l = t + ";" + first;
            for (int i = 1; i < columns; ++i)
                l += ";";
            return l + "\r\n";
        };
        // Times use a decimal comma.
        QTest::newRow("whole") << line("0,1") + line("0,2") << 2 << 0;
        // The cut keeps "0,2;85" with no fields after it, so the line is too short and is skipped.
        QTest::newRow("cut in the middle of a line") << line("0,1") + line("0,2").left(6) << 1 << 1;
        QTest::newRow("a field too few") << line("0,1") + "0,2;85\r\n" + line("0,3") << 2 << 1;
        // Two extra empty fields are added before the line end.
        QTest::newRow("a field too many") << line("0,1") + line("0,2").replace("\r\n", ";;\r\n") << 1 << 1;
        // Text that is not a number in the first row's column makes the line unreadable.
        QTest::newRow("not a number") << line("0,1", "жарко") + line("0,2") << 1 << 1;
        QTest::newRow("no time") << line("") + line("0,2") << 1 << 1;
        // The time 1 after 5 is skipped, while 6 is still later than 5, the last time read; this
        // gives 2 passes and 1 skipped line.
        QTest::newRow("time going back") << line("5") + line("1") + line("6") << 2 << 1;
        QTest::newRow("an open quote") << line("0,1", "\"85") + line("0,2") << 1 << 1;
        // Blank lines count as neither passes nor skipped lines.
        QTest::newRow("empty lines") << line("0,1") + "\r\n\r\n" + line("0,2") << 2 << 0;
    }
    void damagedDataFile()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, passes);
        QFETCH(int, skipped);
        QByteArray file = "Время, с";
        for (const engine::LayoutRow &row : engine::LayoutR83().rows)
            file += ";" + QByteArray(row.caption);
        file += "\r\n" + tail;
        const engine::RecordingRead read = engine::readRecording(file, engine::NoFamily);
        // Skipped lines still leave a recording.
        QVERIFY(read.recording);
        QCOMPARE(read.recording->passCount(), passes);
        QCOMPARE(read.recording->skipped, skipped);
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
