// The program's one reading of an answer and the log record written from
// it: lengths bounded by what arrived, both header formats, response-pending
// frames skipped as the link reads them, addresses, checksums, and a log that never holds a zero byte.
#include "link/frame.h"
#include "link/sessionlog.h"
#include "platform/cp1251.h"
#include "sim/vehicle.h"
#include "support/scriptedline.h"

#include <QtTest>

#include <cstring>
#include <limits>

namespace {

// A 255-byte receive buffer holding the given bytes (at most 255 of them).
struct Rx {
    uint8_t b[kwp::kBufferSize] = {};
    int received = 0;
    explicit Rx(const QByteArray &bytes)
    {
        received = int(std::min<qsizetype>(bytes.size(), kwp::kBufferSize));
        std::memcpy(b, bytes.constData(), size_t(received));
    }
};

QByteArray pending(uint8_t unit, uint8_t sid)
{
    return sim::answerFrame(unit, QByteArray::fromHex("7f") + char(sid) + QByteArray::fromHex("78"));
}

QByteArray resp(const kwp::Answer &a, int n)
{
    return QByteArray(reinterpret_cast<const char *>(a.Resp.data()), n);
}

} // namespace

class TestLinkFrame : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("forTester");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("length");     // data bytes copied into Resp
        QTest::addColumn<int>("frameBytes"); // bytes the log line prints
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("checksumOk");
        QTest::addColumn<int>("pendingShown");
        QTest::addColumn<QByteArray>("head"); // first data bytes

        const QByteArray id = sim::answerFrame(0x10, QByteArray::fromHex("5a80") + "J5V05L09");
        QTest::newRow("answer") << id << true << 0x10 << 10 << 14 << true << true << 0 << QByteArray("\x5a\x80J5");
        QTest::newRow("nothing") << QByteArray() << false << 0 << 0 << 0 << false << false << 0 << QByteArray();
        QTest::newRow("two bytes") << QByteArray::fromHex("83f1") << false << 0 << 0 << 0 << false << false << 0
                                   << QByteArray();
        QTest::newRow("header only") << QByteArray::fromHex("83f110") << true << 0x10 << 0 << 3 << false << false
                                     << 0 << QByteArray();

        QByteArray bad = id;
        bad[bad.size() - 1] = char(bad.back() + 1);
        QTest::newRow("bad checksum") << bad << true << 0x10 << 10 << 14 << true << false << 0 << QByteArray("\x5a\x80");

        // 70 data bytes need the separate length byte.
        QByteArray big = QByteArray::fromHex("6101");
        for (int i = 0; big.size() < 70; ++i)
            big.append(char(i + 1));
        const QByteArray longFrame = sim::answerFrame(0x10, big);
        QVERIFY(uint8_t(longFrame[0]) == 0x80);
        QTest::newRow("length byte") << longFrame << true << 0x10 << 70 << 75 << true << true << 0
                                     << QByteArray::fromHex("61010102");

        QTest::newRow("cut short") << id.left(8) << true << 0x10 << 5 << 8 << false << false << 0
                                   << QByteArray("\x5a\x80J5V");
        QTest::newRow("claims more than the buffer holds")
            << QByteArray::fromHex("bff1106101") << true << 0x10 << 2 << 5 << false << false << 0
            << QByteArray::fromHex("6101");

        // A 255-data-byte frame followed by another: 300 bytes on the wire,
        // 255 in the buffer.
        QByteArray full;
        for (int i = 0; full.size() < 255; ++i)
            full.append(char(i));
        const QByteArray three = sim::answerFrame(0x10, full) + sim::answerFrame(0x10, QByteArray(36, '\xA0'));
        QTest::newRow("300 bytes") << three << true << 0x10 << 251 << 255 << false << false << 0
                                   << QByteArray::fromHex("00010203");

        QTest::newRow("pending, then the answer") << pending(0x10, 0x1A) + pending(0x10, 0x1A) + id << true << 0x10
                                                  << 10 << 14 << true << true << 2 << QByteArray("\x5a\x80");
        QTest::newRow("pending only") << pending(0x10, 0x21) << false << 0 << 0 << 0 << false << false << 1
                                      << QByteArray();
        QTest::newRow("negative") << sim::answerFrame(0x10, QByteArray::fromHex("7f2112")) << true << 0x10 << 3 << 7
                                  << true << true << 0 << QByteArray::fromHex("7f2112");
        QTest::newRow("another unit") << sim::answerFrame(0x11, QByteArray::fromHex("6101")) << true << 0x11 << 2 << 6
                                      << true << true << 0 << QByteArray::fromHex("6101");
        QTest::newRow("another tester") << sim::answerFrame(0x10, QByteArray::fromHex("6101"), 0xF0) << false << 0x10
                                        << 2 << 6 << true << true << 0 << QByteArray::fromHex("6101");
        QTest::newRow("format byte below 80") << QByteArray::fromHex("05f1105a9041") << true << 0x10 << 0 << 4
                                              << false << false << 0 << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, forTester);
        QFETCH(int, source);
        QFETCH(int, length);
        QFETCH(int, frameBytes);
        QFETCH(bool, complete);
        QFETCH(bool, checksumOk);
        QFETCH(int, pendingShown);
        QFETCH(QByteArray, head);

        // Response-pending frames are the link's to skip as they arrive: such
        // rows are read off a line as the link reads them, the others parsed
        // from the receive buffer.
        Rx rx(bytes);
        kwp::Answer a = kwp::ParseFrame(rx.b, rx.received);
        if (pendingShown > 0) {
            const testing::LineAnswer read = testing::answerOffTheLine(bytes);
            QCOMPARE(read.read.pending, pendingShown);
            a = read.answer;
            rx = Rx(read.kept);
        }
        QCOMPARE(a.forTester, forTester);
        if (forTester)
            QCOMPARE(int(a.source), source);
        QCOMPARE(a.length, length);
        QCOMPARE(int(a.frameBytes.size()), frameBytes);
        QCOMPARE(a.frame.complete, complete);
        QCOMPARE(a.frame.checksumOk, checksumOk);
        QCOMPARE(resp(a, int(head.size())).toHex(' '), head.toHex(' '));
        // Nothing past what arrived ever reaches the work copy.
        for (int i = length; i < kwp::kBufferSize; ++i)
            QCOMPARE(a.Resp[size_t(i)], uint8_t(0));
        QCOMPARE(a.frameBytes, QByteArray(reinterpret_cast<const char *>(rx.b), frameBytes));
    }

    // The one length rule: the format byte's low six bits, or a length
    // byte when they are zero, whatever address mode its top bits name.
    void frameSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("size");
        QTest::newRow("physical, 3 data bytes") << QByteArray::fromHex("83f110") << 7;
        QTest::newRow("functional (C0 mode), 2 data bytes") << QByteArray::fromHex("c233f1") << 6;
        QTest::newRow("C0 mode with a length byte") << QByteArray::fromHex("c033f105") << 10;
        QTest::newRow("80 with a length byte") << QByteArray::fromHex("80f11046") << 75;
        QTest::newRow("length byte not arrived") << QByteArray::fromHex("80f110") << 0;
        QTest::newRow("nothing yet") << QByteArray() << 0;
        QTest::newRow("no address bytes: not ours") << QByteArray::fromHex("05f110") << -1;
    }
    void frameSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, size);
        const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
        QCOMPARE(kwp::frameSize(b, int(bytes.size())), size);
        // The frame view claims what the rule says, once the header is in.
        if (size > 0) {
            const kwp::FrameView f = kwp::SplitFrame(b, int(bytes.size()));
            QCOMPARE(f.header + f.claimed + 1, size);
        }
    }

    void identificationText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << QByteArray("\x5a\x90VAZ-21124") << QByteArray("VAZ-21124");
        QTest::newRow("ends at a zero byte") << QByteArray("\x5a\x80" "AB\0CD", 6) << QByteArray("AB");
        QTest::newRow("nothing after the option") << QByteArray("\x5a\x80") << QByteArray();
        QTest::newRow("Windows-1251") << QByteArray("\x5a\x90") + platform::toCp1251("ВАЗ") << platform::toCp1251("ВАЗ");
    }
    void identificationText()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, text);
        Rx rx(sim::answerFrame(0x10, data));
        QCOMPARE(kwp::ParseFrame(rx.b, rx.received).text(), text);
    }

    // A text field anywhere in the data at any width: never past the data,
    // never past the width, whatever the caller asks.
    void textBytes_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a field") << 2 << 3 << QByteArray("CDE");
        QTest::newRow("no limit") << 2 << -1 << QByteArray("CDEFG");
        QTest::newRow("wider than the data") << 5 << 10 << QByteArray("FG");
        QTest::newRow("the widest width") << 2 << std::numeric_limits<int>::max() << QByteArray("CDEFG");
        QTest::newRow("at the end") << 7 << 1 << QByteArray();
        QTest::newRow("before the start") << -1 << 3 << QByteArray();
        QTest::newRow("no width") << 2 << 0 << QByteArray();
    }
    void textBytes()
    {
        QFETCH(int, from);
        QFETCH(int, width);
        QFETCH(QByteArray, text);
        const uint8_t data[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
        QCOMPARE(kwp::TextBytes(data, 7, from, width), text);
    }

    // The log record: request line, answer line (with the text when asked),
    // an empty line; a zero byte of the unit's text never reaches the file,
    // nor does a line break.
    void logRecord_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("withText");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head = platform::toCp1251("Запрос:\t") + "82 10 f1 1a 80 1d \n" + platform::toCp1251("Ответ:\t");
        QTest::newRow("with text") << sim::answerFrame(0x10, QByteArray("\x5a\x80" "AB\0C", 6)) << true
                                   << head + "86 f1 10 5a 80 41 42 00 43 27 \tAB\n\n";
        QTest::newRow("without text") << sim::answerFrame(0x10, QByteArray::fromHex("6101")) << false
                                      << head + "82 f1 10 61 01 e5 \n\n";
        QTest::newRow("cut short") << QByteArray::fromHex("85f1105a8041") << true << head + "85 f1 10 5a 80 41 \tA\n\n";
        // A garbled text never breaks the record's three lines; its other
        // bytes stay as they came.
        QTest::newRow("line breaks in the text")
            << sim::answerFrame(0x10, QByteArray("\x5a\x80" "A\nB\rC\x7f", 8)) << true
            << head + "88 f1 10 5a 80 41 0a 42 0d 43 7f bf \tA.B.C\x7f\n\n";
    }
    void logRecord()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, withText);
        QFETCH(QByteArray, expected);
        const QByteArray req = QByteArray::fromHex("8210f11a801d");
        Rx rx(answer);
        const kwp::Answer a = kwp::ParseFrame(rx.b, rx.received);
        const QByteArray text = SessionLog::RecordText(reinterpret_cast<const uint8_t *>(req.constData()),
                                                       int(req.size()), a, withText);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains('\0'));
    }

    // On disk: created anew, CR LF line ends, the handle convention of the
    // workers' LogFile.
    void logFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("LOG/test.log"));
        QFile old(path);
        SessionLog log;
        QCOMPARE(log.Handle(), 0);
        QVERIFY(log.Open(path));
        QVERIFY(log.Handle() > 0);
        log.Write(QStringLiteral("Интервал\n\n"));
        log.Close();
        QCOMPARE(log.Handle(), 0);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), platform::toCp1251(QStringLiteral("Интервал")) + "\r\n\r\n");
        old.close();
        QVERIFY(log.Open(path));
        log.Close();
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!log.Open(dir.filePath(QStringLiteral("LOG/test.log/inside"))));
        QCOMPARE(log.Handle(), -1);
        log.Write(QStringLiteral("lost"));
    }
};

QTEST_GUILESS_MAIN(TestLinkFrame)
#include "tst_link_frame.moc"
