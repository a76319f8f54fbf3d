// Hex text of frames and the negative-response texts with the rule that
// skips "response pending" frames.
#include "link/hex.h"
#include "link/negresp.h"

#include "support/scriptedline.h"

#include <QtTest>

#include <cstring>
#include <future>
#include <thread>

namespace {

// Wraps a byte vector in a QByteArray of the same size, so that what HexToBytes returns can be
// compared with QCOMPARE against rows built by QByteArray::fromHex.
QByteArray raw(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// Views a QByteArray's storage as unsigned bytes. The pointer stays valid only while that array
// lives unchanged, which holds here because every caller passes a fetched local that outlives the
// call.
const uint8_t *bytes(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

} // namespace

// Each slot ending in _data supplies the rows that QtTest feeds, one at a time, to the slot of the
// same name without the suffix.
class TstLinkText : public QObject {
    Q_OBJECT

private slots:
    void bytesToHex_data();
    void bytesToHex();
    void hexDigit_data();
    void hexDigit();
    void hexToBytes_data();
    void hexToBytes();
    void errorText_data();
    void errorText();
    void errorTextFromSeveralThreads();
    void pendingRule_data();
    void pendingRule();
    void pendingRuleOnFullBuffer();
};

// The second argument is the index of the last byte to print, and that byte is included. For
// example, 4 on a five-byte frame prints all five. The spaced form is lower case with a blank
// after every byte, including the last; the compact form is upper case with no separators.
void TstLinkText::bytesToHex_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<unsigned>("last");
    QTest::addColumn<QString>("spaced");
    QTest::addColumn<QString>("compact");
    QTest::newRow("request frame")
        << QByteArray::fromHex("8110f18103") << 4u << "81 10 f1 81 03 " << "8110F18103";
    QTest::newRow("two-byte code") << QByteArray::fromHex("0301") << 1u << "03 01 " << "0301";
    QTest::newRow("last is inclusive, rest ignored")
        << QByteArray::fromHex("81f1ffee") << 1u << "81 f1 " << "81F1";
    QTest::newRow("one byte") << QByteArray::fromHex("00") << 0u << "00 " << "00";
    QTest::newRow("every nibble")
        << QByteArray::fromHex("0123456789abcdef") << 7u << "01 23 45 67 89 ab cd ef "
        << "0123456789ABCDEF";
}

void TstLinkText::bytesToHex()
{
    QFETCH(QByteArray, in);
    QFETCH(unsigned, last);
    QFETCH(QString, spaced);
    QFETCH(QString, compact);
    // The std::string functions and the Q-suffixed QString functions must give the same text for
    // the same bytes and the same last index.
    QCOMPARE(QString::fromStdString(BytesToHex(bytes(in), last)), spaced);
    QCOMPARE(QString::fromStdString(BytesToHexCompact(bytes(in), last)), compact);
    QCOMPARE(BytesToHexQ(bytes(in), last), spaced);
    QCOMPARE(BytesToHexCompactQ(bytes(in), last), compact);
}

// Rows sit on each side of every digit range: '/' and ':' around '0'–'9', '@' before 'A', '`'
// before 'a', and 'g' or 'G' after 'f' or 'F'. 0xC1 with its high bit cleared is 0x41, 'A', so it
// also guards the same mask as the 0xB0 row.
void TstLinkText::hexDigit_data()
{
    QTest::addColumn<char>("c");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << '0' << 0;
    QTest::newRow("9") << '9' << 9;
    QTest::newRow("A") << 'A' << 10;
    QTest::newRow("F") << 'F' << 15;
    QTest::newRow("a") << 'a' << 10;
    QTest::newRow("f") << 'f' << 15;
    QTest::newRow("g") << 'g' << -1;
    QTest::newRow("G") << 'G' << -1;
    QTest::newRow("blank") << ' ' << -1;
    QTest::newRow("before 0") << '/' << -1;
    QTest::newRow("after 9") << ':' << -1;
    QTest::newRow("before A") << '@' << -1;
    QTest::newRow("before a") << '`' << -1;
    QTest::newRow("zero") << '\0' << -1;
    // 0xB0 + '0' would be a digit if the high bit were stripped.
    QTest::newRow("0xB0") << char(0xB0) << -1;
    QTest::newRow("0xC1") << char(0xC1) << -1;
    QTest::newRow("0xFF") << char(0xFF) << -1;
}

void TstLinkText::hexDigit()
{
    QFETCH(char, c);
    QFETCH(int, value);
    QCOMPARE(HexDigit(c), value);
}

// Digits pair up from the left within each unbroken run, and a digit left without a partner is
// dropped. "12345" gives 12 34 and drops 5. In "0x21", 'x' splits the run, the lone '0' is
// dropped, and "21" gives 0x21.
void TstLinkText::hexToBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("blank separated") << QByteArray("21 01") << QByteArray::fromHex("2101");
    QTest::newRow("packed") << QByteArray("2101") << QByteArray::fromHex("2101");
    QTest::newRow("no digits") << QByteArray("xyz") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("lone digit dropped") << QByteArray("8 1A") << QByteArray::fromHex("1a");
    QTest::newRow("trailing lone digit") << QByteArray("1A8") << QByteArray::fromHex("1a");
    QTest::newRow("mixed case, commas") << QByteArray("aB,cD;eF") << QByteArray::fromHex("abcdef");
    QTest::newRow("zero byte is data") << QByteArray("00 ff 00") << QByteArray::fromHex("00ff00");
    QTest::newRow("odd run pairs from the left") << QByteArray("12345") << QByteArray::fromHex("1234");
    QTest::newRow("high bytes are separators")
        << QByteArray("21\xB0" "01\xFF") << QByteArray::fromHex("2101");
    QTest::newRow("0x prefix is not special") << QByteArray("0x21") << QByteArray::fromHex("21");
}

void TstLinkText::hexToBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, out);
    // Both overloads must agree. QString::fromLatin1 turns 0xB0 and 0xFF into non-ASCII
    // characters, so those bytes still act as separators on the QString path.
    QCOMPARE(raw(HexToBytes(text.constData())), out);
    QCOMPARE(raw(HexToBytes(QString::fromLatin1(text))), out);
}

// A known code gives "ERROR" plus the code as two upper-case hex digits plus a name. Every other
// code gets one shared text with no code in it; the rows 0x13 and 0x73 fall in gaps between known
// codes.
void TstLinkText::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("10") << 0x10 << "ERROR 10: generalReject";
    QTest::newRow("11") << 0x11 << "ERROR 11: serviceNotSupported";
    QTest::newRow("12") << 0x12 << "ERROR 12: subFunctionNotSupported-invalidFormat";
    QTest::newRow("21") << 0x21 << "ERROR 21: busy-repeatRequest";
    QTest::newRow("22") << 0x22 << "ERROR 22: conditionsNotCorrectOrRequestSequenceError";
    QTest::newRow("23") << 0x23 << "ERROR 23: routineNotCompleteOrServiceInProgress";
    QTest::newRow("31") << 0x31 << "ERROR 31: requestOutOfRange";
    QTest::newRow("33") << 0x33 << "ERROR 33: securityAccessDenied-securityAccessRequested";
    QTest::newRow("35") << 0x35 << "ERROR 35: invalidKey";
    QTest::newRow("36") << 0x36 << "ERROR 36: exceedNumberOfAttempts";
    QTest::newRow("37") << 0x37 << "ERROR 37: requiredTimeDelayNotExpired";
    QTest::newRow("40") << 0x40 << "ERROR 40: downloadNotAccepted";
    QTest::newRow("41") << 0x41 << "ERROR 41: improperDownloadType";
    QTest::newRow("42") << 0x42 << "ERROR 42: canNotDownloadToSpecifiedAddress";
    QTest::newRow("43") << 0x43 << "ERROR 43: canNotDownloadNumberOfBytesRequested";
    QTest::newRow("50") << 0x50 << "ERROR 50: uploadNotAccepted";
    QTest::newRow("51") << 0x51 << "ERROR 51: improperUploadType";
    QTest::newRow("52") << 0x52 << "ERROR 52: canNotUploadFromSpecifiedAddress";
    QTest::newRow("53") << 0x53 << "ERROR 53: canNotUploadNumberOfBytesRequested";
    QTest::newRow("71") << 0x71 << "ERROR 71: transferSuspended";
    QTest::newRow("72") << 0x72 << "ERROR 72: transferAborted";
    QTest::newRow("74") << 0x74 << "ERROR 74: illegalAddressInBlockTransfer";
    QTest::newRow("75") << 0x75 << "ERROR 75: illegalByteCountInBlockTransfer";
    QTest::newRow("76") << 0x76 << "ERROR 76: illegalBlockTransferType";
    QTest::newRow("77") << 0x77 << "ERROR 77: blockTransferDataChecksumError";
    QTest::newRow("78") << 0x78 << "ERROR 78: reqCorrectlyRcvd-RspPending";
    QTest::newRow("79") << 0x79 << "ERROR 79: incorrectByteCountDuringBlockTransfer";
    QTest::newRow("80") << 0x80 << "ERROR 80: serviceNotSupportedInActiveDiagnosticSession";
    const QString unknown = QStringLiteral("ERROR: неизвестная ошибка");
    QTest::newRow("00 unknown") << 0x00 << unknown;
    QTest::newRow("13 between known codes") << 0x13 << unknown;
    QTest::newRow("73 gap in the transfer codes") << 0x73 << unknown;
    QTest::newRow("7F unknown") << 0x7F << unknown;
    QTest::newRow("81 unknown") << 0x81 << unknown;
    QTest::newRow("FF unknown") << 0xFF << unknown;
}

void TstLinkText::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    TErrorECU errors;
    // Whatever was there before is replaced, the unknown text included.
    errors.ErrorText(code == 0x10 ? 0x00 : 0x10);
    // ErrorText both returns the text and stores it, so the field and the lastMessage() accessor
    // must match the returned value.
    QCOMPARE(errors.ErrorText(uint8_t(code)), text);
    QCOMPARE(errors.LastMessage, text);
    QCOMPARE(errors.lastMessage(), text);
}

// Three threads write different codes 2000 times each, and the last message must always be one
// whole text, never a mixture of two.
void TstLinkText::errorTextFromSeveralThreads()
{
    // Run under the thread sanitizer build this is what catches an
    // unguarded LastMessage.
    TErrorECU errors;
    // These calls also set LastMessage before the threads start. 0x01 has no name of its own, so
    // the set holds two named texts and the unknown text.
    const QSet<QString> expected = {errors.ErrorText(0x21), errors.ErrorText(0x78), errors.ErrorText(0x01)};
    // Returns false at the first empty result, since an empty text would mean a lost or torn
    // write.
    auto hammer = [&errors](uint8_t code) {
        for (int i = 0; i < 2000; ++i) {
            if (errors.ErrorText(code).isEmpty() || errors.lastMessage().isEmpty())
                return false;
        }
        return true;
    };
    // std::launch::async forces each future onto its own thread. The main thread's own run with
    // 0x01 then overlaps both.
    auto a = std::async(std::launch::async, hammer, uint8_t(0x21));
    auto b = std::async(std::launch::async, hammer, uint8_t(0x78));
    QVERIFY(hammer(0x01));
    QVERIFY(a.get());
    QVERIFY(b.get());
    QVERIFY(expected.contains(errors.lastMessage()));
}

// A pending frame here is 83 f1 10 7f <sid> 78 plus a checksum, seven bytes in all. Its checksum
// is the low byte of the sum of the others: 0x83+0xf1+0x10+0x7f+0x21+0x78 = 0x29c, giving 9c. A
// frame is skipped only when 0x78 is at zero-based byte 5, so 7f 78 21 is kept. "head" is what
// must remain after the skipping.
void TstLinkText::pendingRule_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QByteArray>("head");

    QTest::newRow("one pending frame, then the answer")
        << QByteArray::fromHex("83f1107f21789c 84f110610102") << 1 << QByteArray::fromHex("84f110610102");
    QTest::newRow("two pending frames") << QByteArray::fromHex("83f1107f21789c 83f1107f21789c 82f110c1ef") << 2
                                        << QByteArray::fromHex("82f110c1ef");
    QTest::newRow("other negative answer stays")
        << QByteArray::fromHex("83f1107f21120c") << 0 << QByteArray::fromHex("83f1107f21120c");
    QTest::newRow("pending then refusal: refusal stays")
        << QByteArray::fromHex("83f1107f21789c 83f1107f213101") << 1 << QByteArray::fromHex("83f1107f213101");
    QTest::newRow("positive answer untouched")
        << QByteArray::fromHex("84f110610102") << 0 << QByteArray::fromHex("84f110610102");
    QTest::newRow("78 not at byte 5 is no pending frame")
        << QByteArray::fromHex("83f1107f78210c") << 0 << QByteArray::fromHex("83f1107f78210c");
    // Fewer than seven bytes received: no frame to skip.
    QTest::newRow("short pending frame kept") << QByteArray::fromHex("83f1107f2178") << 0
                                               << QByteArray::fromHex("83f1107f2178");
}

// The rule as the link applies it, frame by frame off the line.
void TstLinkText::pendingRule()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, skipped);
    QFETCH(QByteArray, head);

    // answerOffTheLine reports how many frames it skipped as pending, the bytes it kept, and the
    // answer parsed from those kept bytes.
    const testing::LineAnswer a = testing::answerOffTheLine(answer);
    QCOMPARE(a.read.pending, skipped);
    QCOMPARE(a.kept, head);
    // The answer's copy of the frame must be the first frame.frameBytes bytes of what was kept,
    // and nothing from a skipped frame.
    QCOMPARE(a.answer.frameBytes, head.left(a.answer.frame.frameBytes));
}

// Sixty seven-byte frames make 420 bytes, more than the 255-byte receive buffer. The three
// trailing bytes are only a header with nothing after it.
void TstLinkText::pendingRuleOnFullBuffer()
{
    // A unit that keeps answering "pending" past what any buffer holds,
    // then breaks off in the middle of a frame.
    const QByteArray frame = QByteArray::fromHex("83f1107f21789c");
    QByteArray line;
    for (int i = 0; i < 60; ++i)
        line += frame;
    line += frame.left(3);

    const testing::LineAnswer a = testing::answerOffTheLine(line);
    // All 60 are counted, which shows the frames are dropped as each one arrives rather than after
    // a buffer fills.
    QCOMPARE(a.read.pending, 60);
    // The line ended inside a frame, so the read must not report a whole answer.
    QVERIFY(!a.read.whole);
    QCOMPARE(a.kept, QByteArray::fromHex("83f110"));
    // Either outcome is accepted for the cut-off header: an answer flagged corrupt or a frame
    // marked incomplete.
    QVERIFY(a.answer.corrupt() || !a.answer.frame.complete);
}

// The tests need no widgets, so a QCoreApplication is enough to run them.
QTEST_GUILESS_MAIN(TstLinkText)
#include "tst_link_text.moc"
