// The rules configuration detection applies to the units' answers, on bytes
// alone: engine types from firmware texts, the climate, steering, airbag and
// immobilizer types, and the decoding of whole answer frames, including
// frames whose stated length does not match what arrived.
#include "detect/rules.h"
#include "engine/catalogue.h"
#include "link/hex.h"
#include "platform/cp1251.h"
#include "sim/vehicle.h"

#include "support/scriptedline.h"

#include <QtTest>
#include <cstring>

namespace {

QByteArray cp(const QString &s)
{
    return platform::toCp1251(s);
}

// A 255-byte answer buffer as the link leaves it: the bytes, then zeros.
struct Rx {
    uint8_t b[255] = {};
    int received = 0;
    explicit Rx(const QByteArray &bytes)
    {
        // Input longer than the 255-byte buffer is cut to 255, and received holds the copied
        // count, which immobilizer passes to ParseFrame as the frame length.
        received = int(std::min<qsizetype>(bytes.size(), 255));
        std::memcpy(b, bytes.constData(), size_t(received));
    }
};

// Resp, zero-filled, from the data bytes given.
struct Resp {
    uint8_t b[255] = {};
    explicit Resp(const QByteArray &data) { std::memcpy(b, data.constData(), size_t(std::min<qsizetype>(data.size(), 255))); }
};

// A finding as "unit.field=text", the negative answer's text as
// "negative=text".
QStringList findingsText(const detect::DetectionDecoder::Outcome &o)
{
    // int(f.slot.unit) and int(f.slot.field) index these arrays directly, so the names must stay
    // in the enumerators' order.
    static const char *const kUnits[] = {"engine", "immobilizer", "body", "climate", "steering", "abs", "airbag"};
    static const char *const kFields[] = {"vehicle", "model", "type", "serial", "firmware", "number"};
    QStringList out;
    // Findings keep the decoder's order, so comparing lists in decode checks the order too; the
    // negative text is appended after all of them.
    for (const detect::Finding &f : o.findings)
        out << QString("%1.%2=%3").arg(kUnits[int(f.slot.unit)], kFields[int(f.slot.field)], f.text);
    if (o.negative)
        out << "negative=" + *o.negative;
    return out;
}

} // namespace

class TestDetectRules : public QObject {
    Q_OBJECT

private slots:
    void engineType_data()
    {
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<QString>("type");
        const QString none = "Тип ЭБУ не определен";

        // '05' sits at index 3, where only codes such as 03 and 07 count, and index 2 starts 'V0',
        // so neither test matches.
        QTest::newRow("J5 V05: neither test, stays empty") << QByteArray("J5V05K03") << "";
        QTest::newRow("J5 03 at 3, any tail") << QByteArray("J5V03L09") << "Январь 5 EURO2";
        // The code is read at index 2 as well, so a four-character text with no letter before the
        // code still matches.
        QTest::newRow("J5 05 at 2") << QByteArray("J505") << "Январь 5 EURO2";
        QTest::newRow("J5 07 at 3") << QByteArray("J5V07L05") << "Январь 5 R83";
        QTest::newRow("J5 13 at 2") << QByteArray("J513X") << "Январь 5 R83";
        QTest::newRow("J5 26 at 3") << QByteArray("J5A26") << "Январь 5 R83";
        QTest::newRow("J4 EURO2") << QByteArray("J4V03") << "Январь 4 EURO2";
        QTest::newRow("J4 R83") << QByteArray("J4V07") << "Январь 4 R83";
        QTest::newRow("J6: no rule") << QByteArray("J6V03") << "";
        // A two-character code at index 3 needs index 4, which this text lacks, so nothing
        // matches.
        QTest::newRow("J5 cut short") << QByteArray("J5V0") << "";
        QTest::newRow("VS5.1 EURO2") << QByteArray("V5V03E01") << "VS5.1 EURO2 (Ителма)";
        QTest::newRow("VS5.1 R83") << QByteArray("V5A26R01") << "VS5.1 R83 (Ителма)";
        QTest::newRow("V: no test") << QByteArray("V5X11") << "";
        // The expected name begins with Cyrillic М (U+041C), though the firmware text starts with
        // a Latin M.
        QTest::newRow("M1 13 at 2: Cyrillic М") << QByteArray("M113R07") << "\u041c1.5.4 R83";
        QTest::newRow("M1 EURO2") << QByteArray("M1V03K04") << "\u041c1.5.4 EURO2";
        QTest::newRow("MP7.0 R83") << QByteArray("M7V07B01") << "MP7.0 R83";
        QTest::newRow("MP7.0 EURO2") << QByteArray("M705K12") << "MP7.0 EURO2";
        QTest::newRow("M9: no rule") << QByteArray("M9V03") << "";
        QTest::newRow("A2 04D") << QByteArray("A204D06K") << "Январь 7.2 EURO2 (АВТЭЛ)";
        QTest::newRow("A2 18E") << QByteArray("A218E") << "Январь 7.2 EURO3 (АВТЭЛ)";
        QTest::newRow("A2 74D") << QByteArray("A274D") << "Январь 7.2 EURO4 (АВТЭЛ)";
        // XC052S would match the 2 rules, as the A7 row shows, but A2 stops at its own list and
        // leaves the type empty.
        QTest::newRow("A2 unknown code: done, not the B rules") << QByteArray("A2XC052S") << "";
        QTest::newRow("A3") << QByteArray("A373E012") << "M73 EURO3 (АВТЭЛ)";
        // A5 and A1 go on to the B rules, so A120E gives the same type as B120E.
        QTest::newRow("A5 through the B rules") << QByteArray("A5anything") << "Bosch ME17.9.7";
        QTest::newRow("A1 20E through the B rules") << QByteArray("A120E") << "Bosch 7.9.7 EURO2";
        // A7 passes the B rules too and reaches the 2 rules, which find XC052S at index 2.
        QTest::newRow("A7 through the 2 rules") << QByteArray("A7XC052S") << "Bosch 7.9.7 EURO2";
        QTest::newRow("B1 20E") << QByteArray("B120E215") << "Bosch 7.9.7 EURO2";
        QTest::newRow("B1 18E") << QByteArray("B118E021") << "Bosch 7.9.7 EURO3";
        QTest::newRow("B1 74D") << QByteArray("B174D008") << "Bosch 7.9.7 EURO4";
        // 22H sits in two code lists; the list tested later decides, here EURO3.
        QTest::newRow("B1 22H in both lists: the later wins") << QByteArray("B122H") << "Bosch 7.9.7 EURO3";
        QTest::newRow("B1 unknown code") << QByteArray("B1ZZZ") << "";
        QTest::newRow("B5") << QByteArray("B5") << "Bosch ME17.9.7";
        QTest::newRow("B9 through the 2 rules") << QByteArray("B9YB072S") << "Bosch 7.9.7 EURO3";
        QTest::newRow("2 XC052S") << QByteArray("21XC052S") << "Bosch 7.9.7 EURO2";
        QTest::newRow("2 YB072S with a tail") << QByteArray("21YB072S01") << "Bosch 7.9.7 EURO3";
        QTest::newRow("2 YC041S") << QByteArray("21YC041S") << "Bosch 7.9.7 EURO4";
        QTest::newRow("2 unknown") << QByteArray("21ABCDEF") << "";
        // The 3 rule wants the text from index 2 on to be exactly XCO305 with a letter O, so a
        // trailing character or a digit zero fails.
        QTest::newRow("3 XCO305 exactly") << QByteArray("31XCO305") << "Bosch 7.9.7 EURO2";
        QTest::newRow("3 XCO305 with a tail") << QByteArray("31XCO305A") << "";
        QTest::newRow("3 XC0305 with a digit zero") << QByteArray("31XC0305") << "";
        // Thirteen bytes are given, but the zero byte ends the text, so 'junk' is no tail and the
        // exact match holds.
        QTest::newRow("3 XCO305, zero byte ends the text") << QByteArray("31XCO305\0junk", 13) << "Bosch 7.9.7 EURO2";
        QTest::newRow("I2 03E") << QByteArray("I203E017") << "Январь 7.2 EURO2 (Ителма)";
        QTest::newRow("I2 33L") << QByteArray("I233L017") << "Январь 7.2 EURO2 (Ителма)";
        QTest::newRow("I2 21E") << QByteArray("I221E031") << "Январь 7.2 EURO3 (Ителма)";
        // 74D gives EURO3 here but EURO4 under A2 and B1, so each family keeps its own lists.
        QTest::newRow("I2 74D") << QByteArray("I274D") << "Январь 7.2 EURO3 (Ителма)";
        QTest::newRow("I2 22H in both lists: the later wins") << QByteArray("I222H") << "Январь 7.2 EURO3 (Ителма)";
        QTest::newRow("I2 unknown code") << QByteArray("I2ZZZ") << "";
        QTest::newRow("I3") << QByteArray("I373E012") << "M73 EURO3 (Ителма)";
        QTest::newRow("I4") << QByteArray("I4") << "M74 (Ителма)";
        QTest::newRow("I9") << QByteArray("I9anything") << none;
        QTest::newRow("other first letter") << QByteArray("X123") << none;
        QTest::newRow("empty text") << QByteArray() << none;
    }
    void engineType()
    {
        QFETCH(QByteArray, firmware);
        QFETCH(QString, type);
        QCOMPARE(detect::EngineTypeText(firmware), type);
    }

    // ClimateTypeOf maps one code byte to a part number and a type. Codes can share a part number,
    // as 11 and 15 do, and any code not listed, zero included, gives an empty part number and the
    // unknown-type text.
    void climate_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("type");
        QTest::newRow("11") << 0x11 << "21102-8121020" << "Климат";
        QTest::newRow("15") << 0x15 << "21102-8121020" << "Климат";
        QTest::newRow("1F") << 0x1F << "21103-8121020" << "Климат";
        QTest::newRow("65") << 0x65 << "2110-8121020" << "Климат";
        QTest::newRow("B5") << 0xB5 << "11186-8121020" << "Климат Panasonic";
        QTest::newRow("4E") << 0x4E << "2170-8128020" << "Отопитель";
        QTest::newRow("6C") << 0x6C << "2110-8128020" << "Отопитель";
        QTest::newRow("76") << 0x76 << "2111-8128020" << "Отопитель";
        QTest::newRow("78") << 0x78 << "21703-8128020" << "Отопитель";
        QTest::newRow("EE") << 0xEE << "2123-8128020" << "Отопитель";
        QTest::newRow("unknown: part number kept") << 0x12 << "" << "Тип неизвестен";
        QTest::newRow("zero") << 0x00 << "" << "Тип неизвестен";
    }
    void climate()
    {
        QFETCH(int, code);
        QFETCH(QString, part);
        QFETCH(QString, type);
        const detect::ClimateType c = detect::ClimateTypeOf(uint8_t(code));
        QCOMPARE(c.partNumber, part);
        QCOMPARE(c.type, type);
    }

    // The same byte means different things per unit: SteeringTypeOf knows '1', '2' and '0', while
    // MandoTypeOf, used for the unit at 04, knows only '4'.
    void steering_data()
    {
        QTest::addColumn<bool>("mando"); // the unit at 04
        QTest::addColumn<char>("code");
        QTest::addColumn<QString>("type");
        QTest::newRow("1") << false << '1' << "ЭУРУ (Калуга)";
        QTest::newRow("2") << false << '2' << "ЭМУР (Калуга)";
        QTest::newRow("0") << false << '0' << "ЭУРУ (Махачкала/ДААЗ)";
        // '4' is the MANDO code but unknown to the other table, so the caller must pick the
        // function by unit.
        QTest::newRow("4 is not a Kaluga code") << false << '4' << "Тип неизвестен";
        QTest::newRow("zero byte") << false << '\0' << "Тип неизвестен";
        QTest::newRow("MANDO 4") << true << '4' << "ЭМУР MANDO (Корея)";
        QTest::newRow("MANDO other") << true << '1' << "Тип неизвестен";
    }
    void steering()
    {
        QFETCH(bool, mando);
        QFETCH(char, code);
        QFETCH(QString, type);
        QCOMPARE(mando ? detect::MandoTypeOf(uint8_t(code)) : detect::SteeringTypeOf(uint8_t(code)), type);
    }

    // The rows drive AirbagTypeOf's choice of number and channel text. Channel byte 4 or 1 gives
    // the dashed number ending -11 or -01, with the four- or one-channel text. Byte 2 keeps the
    // earlier channel text: when it was empty, the result is the raw hex number and the
    // unknown-type text; when it was the four-channel text, the result is the -11 number. An
    // unrecognised part gives raw hex and the unknown-type text even with byte 4.
    void airbag_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<int>("channelByte");
        QTest::addColumn<QString>("before"); // what the channel label showed
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("channels");
        const QString one = "1 канал (1 ПБ)", four = "4 канала (2 ПБ)", unknown = "Тип неизвестен";
        const QByteArray p1118 = QByteArray::fromHex("1183824010"), p2170 = QByteArray::fromHex("2170382401");
        QTest::newRow("1118, 4 channels") << p1118 << 4 << "" << "1118-3824010-11" << four;
        QTest::newRow("1118, 1 channel") << p1118 << 1 << "" << "1118-3824010-01" << one;
        QTest::newRow("2170, 1 channel") << p2170 << 1 << "" << "2170-3824010-01" << one;
        QTest::newRow("2170, 4 channels") << p2170 << 4 << "" << "2170-3824010-11" << four;
        QTest::newRow("1118, channel byte 2") << p1118 << 2 << "" << "1183824010" << unknown;
        QTest::newRow("channel byte 2 keeps the text before")
            << p2170 << 2 << four << "2170-3824010-11" << four;
        // Lower-case input bytes come back as upper-case hex: 0a0b0c0d0e gives 0A0B0C0D0E.
        QTest::newRow("unknown part") << QByteArray::fromHex("0a0b0c0d0e") << 4 << "" << "0A0B0C0D0E" << unknown;
    }
    void airbag()
    {
        QFETCH(QByteArray, part);
        QFETCH(int, channelByte);
        QFETCH(QString, before);
        QFETCH(QString, number);
        QFETCH(QString, channels);
        // Two prefix bytes, then the five part bytes from index 2, filler 0x33 up to index 24, and
        // the channel byte at index 24: 25 bytes in all.
        QByteArray data = QByteArray::fromHex("6180") + part;
        data.resize(25, '\x33');
        data[24] = char(channelByte);
        const Resp r(data);
        const detect::AirbagType t = detect::AirbagTypeOf(r.b, before);
        QCOMPARE(t.partNumber, number);
        QCOMPARE(t.channels, channels);
    }

    // The type is read from the plain 1A 80 exchange at C0.
    void immobilizer_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<QString>("type");
        // Both answers come from C0 with the same prefix. The type follows the text's first
        // character: 'I' gives the 6.1 type and another letter, 'A' here, gives the plain one.
        const QByteArray aps61 = sim::answerFrame(0xC0, QByteArray::fromHex("5a80") + "I61K023");
        const QByteArray aps6 = sim::answerFrame(0xC0, QByteArray::fromHex("5a80") + "A6V105");
        QTest::newRow("I: APS6.1") << true << aps61 << "АПС6.1";
        QTest::newRow("other: APS6") << true << aps6 << "АПС6";
        QTest::newRow("no answer") << false << QByteArray() << "";
        // The buffer still holds a full answer, yet answered false gives no type: the flag, not
        // the bytes, decides.
        QTest::newRow("no answer, stale bytes") << false << aps6 << "";
        QTest::newRow("negative answer") << true << sim::answerFrame(0xC0, QByteArray::fromHex("7f1a12")) << "";
        // left(5) keeps the frame only up to just before its first text character, so there is
        // nothing to read a type from.
        QTest::newRow("cut before the first character") << true << aps6.left(5) << "";
    }
    void immobilizer()
    {
        QFETCH(bool, answered);
        QFETCH(QByteArray, rx);
        QFETCH(QString, type);
        const Rx r(rx);
        // ParseFrame is given the count of bytes that arrived, not the buffer's 255.
        QCOMPARE(detect::ImmobilizerTypeOf(answered, kwp::ParseFrame(r.b, r.received)), type);
    }

    // Whole frames through the decoder: what it logs and what it writes.
    // hexBytes: how many answer bytes the log prints; text: the log's text
    // after them (Windows-1251).
    void decode_data()
    {
        // target is the unit the request goes to; taken says whether the decoder accepts the
        // answer as the reply to it.
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("hexBytes");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("writes");

        // Builds an answer frame from unit: the data bytes in idHex, then the text.
        auto id = [](uint8_t unit, const char *idHex, const QByteArray &text) {
            return sim::answerFrame(unit, QByteArray::fromHex(idHex) + text);
        };
        const QByteArray model = cp("ВАЗ-21103");
        // hexBytes counts the whole frame: the 9 text bytes and 2 prefix bytes make 11 data bytes,
        // and 4 more bytes of frame around them give 15.
        QTest::newRow("identification text")
            << 0x10 << id(0x10, "5a90", model) << true << 15 << model << QStringList{"engine.model=ВАЗ-21103"};
        QTest::newRow("engine at 11") << 0x11 << id(0x11, "5a91", "2110K05") << true << 13 << QByteArray("2110K05")
                                      << QStringList{"engine.serial=2110K05"};
        // A firmware answer writes the firmware field first, then the type EngineTypeText derives
        // from it.
        QTest::newRow("firmware, then the type")
            << 0x10 << id(0x10, "5a9a", "J5V03L09") << true << 14 << QByteArray("J5V03L09")
            << QStringList{"engine.firmware=J5V03L09", "engine.type=Январь 5 EURO2"};
        // J5V05K03 gives an empty type, as engineType shows, and an empty type is not written.
        QTest::newRow("firmware without a type leaves the controller label")
            << 0x10 << id(0x10, "5a9a", "J5V05K03") << true << 14 << QByteArray("J5V05K03")
            << QStringList{"engine.firmware=J5V05K03"};

        // A frame cut short is logged as it came and never read.
        QByteArray big = QByteArray::fromHex("80f110ff5a97") + QByteArray(249, 'A');
        // big fills all 255 bytes but its header states more. The log prints all 255 bytes and the
        // 249 text bytes, and nothing is written.
        QTest::newRow("stated length beyond the bytes received")
            << 0x10 << big << true << 255 << QByteArray(249, 'A') << QStringList{};
        // A short-format frame that stops two bytes into its text is logged whole, all 7 bytes,
        // and read no further.
        QTest::newRow("short frame cut after two bytes of text")
            << 0x10 << QByteArray::fromHex("8af1105a904142") << true << 7 << QByteArray("AB") << QStringList{};
        // Three bytes end inside a long-format header; the answer is still taken and logged, with
        // no text.
        QTest::newRow("long format cut inside the header")
            << 0x10 << QByteArray::fromHex("80f110") << true << 3 << QByteArray() << QStringList{};
        QTest::newRow("stop answer: no text")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("c2")) << true << 5 << QByteArray() << QStringList{};
        // With a format byte below 0x80, the log prints 4 of the 6 bytes and no text.
        QTest::newRow("format byte below 80")
            << 0x10 << QByteArray::fromHex("05f1105a9041") << true << 4 << QByteArray() << QStringList{};
        // A negative answer writes only the negative text, which quotes its last data byte in hex;
        // the log text is that one byte.
        QTest::newRow("negative answer") << 0xB1 << sim::answerFrame(0xB1, QByteArray::fromHex("7f1a12")) << true << 7
                                         << QByteArray("\x12")
                                         << QStringList{"negative=ERROR 12: subFunctionNotSupported-invalidFormat"};
        // Two frames share the buffer and only the second reaches the decoder. 7 bytes are logged:
        // its 2 prefix bytes, 1 text byte and 4 of frame.
        QTest::newRow("pending frame skipped")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("7f1a78")) + id(0x10, "5a90", "A") << true << 7
            << QByteArray("A") << QStringList{"engine.model=A"};
        QTest::newRow("answer from A1 is not read")
            << 0xA1 << sim::answerFrame(0xA1, QByteArray::fromHex("c2")) << false << 0 << QByteArray() << QStringList{};
        // The extra 0xF0 argument addresses the answer to another tester, so it is refused.
        QTest::newRow("answer to another tester")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("5a9041"), 0xF0) << false << 0 << QByteArray()
            << QStringList{};
        QTest::newRow("nothing received") << 0x10 << QByteArray() << false << 0 << QByteArray() << QStringList{};

        // The state goes to the immobilizer's number field; the two rows differ only in the last
        // data byte, 00 against 80.
        QTest::newRow("immobilizer activated")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("61a0000000")) << true << 9 << QByteArray()
            << QStringList{"immobilizer.number=Активирован"};
        QTest::newRow("immobilizer not activated")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("61a0000080")) << true << 9 << QByteArray()
            << QStringList{"immobilizer.number=Не активирован"};
        // With the state byte missing, nothing is written, not even a default.
        QTest::newRow("immobilizer state cut short: nothing said")
            << 0x10 << sim::answerFrame(0x10, QByteArray::fromHex("61a000")) << true << 7 << QByteArray()
            << QStringList{};

        // The body number keeps the first 7 characters: '1118NRM' from '1118NRM v2.3'.
        QTest::newRow("Kalina NORMA identifier: 7 characters")
            << 0xA0 << id(0xA0, "5a80", "1118NRM v2.3") << true << 18 << QByteArray("1118NRM v2.3")
            << QStringList{"body.number=1118NRM"};
        QTest::newRow("immobilizer part of LUX at C0")
            << 0xC0 << id(0xC0, "5a80", "I61L070 LUX") << true << 17 << QByteArray("I61L070 LUX")
            << QStringList{"body.number=I61L070"};
        const QByteArray priora = cp("ЭП ПРИОРА v.1.20   21700-6512010-20 BCM");
        // At 41 the number is 16 characters from index 19: '21700-6512010-20' out of the longer
        // Windows-1251 text.
        QTest::newRow("PRIORA identifier: 16 characters from the 20th")
            << 0x41 << id(0x41, "5a80", priora) << true << 45 << priora << QStringList{"body.number=21700-6512010-20"};
        // Only 22 characters arrive, so the read from index 19 stops at the end and gives '901'.
        QTest::newRow("PRIORA identifier cut short")
            << 0x41 << id(0x41, "5a80", "0123456789012345678901") << true << 28 << QByteArray("0123456789012345678901")
            << QStringList{"body.number=901"};
        // At 22 the number is the first 13 characters, '21100-3538010', and the type 'ABS8.0'
        // follows it, without ' BOSCH'.
        QTest::newRow("ABS at 22") << 0x22 << id(0x22, "5a80", "21100-3538010ABS8.0 BOSCH") << true << 31
                                   << QByteArray("21100-3538010ABS8.0 BOSCH")
                                   << QStringList{"abs.number=21100-3538010", "abs.type=ABS8.0"};
        QTest::newRow("ABS at 22, other identification")
            << 0x22 << id(0x22, "5a81", "X") << true << 7 << QByteArray("X") << QStringList{"abs.type=Тип неизвестен"};
        QTest::newRow("ABS at 1F: logged only")
            << 0x1F << id(0x1F, "5a80", "11180-3538010ABS8.1") << true << 25 << QByteArray("11180-3538010ABS8.1")
            << QStringList{};
        // The number is the first 16 characters, and the type comes from the last of them, index
        // 15: '1' here.
        QTest::newRow("steering at 30, identification")
            << 0x30 << id(0x30, "5a80", "2110-3450008-001 EUR") << true << 26 << QByteArray("2110-3450008-001 EUR")
            << QStringList{"steering.number=2110-3450008-001", "steering.type=ЭУРУ (Калуга)"};
        // Here the 6180 answer is read, and index 15 holds '0', which SteeringTypeOf maps as in
        // the steering rows.
        QTest::newRow("steering at 60, data")
            << 0x60 << id(0x60, "6180", "1118-3450008-010") << true << 22 << QByteArray("1118-3450008-010")
            << QStringList{"steering.number=1118-3450008-010", "steering.type=ЭУРУ (Махачкала/ДААЗ)"};
        // At 04 the same index 15, '4', goes through MandoTypeOf instead.
        QTest::newRow("steering at 04") << 0x04 << id(0x04, "6180", "5630-3450010-004") << true << 22
                                        << QByteArray("5630-3450010-004")
                                        << QStringList{"steering.number=5630-3450010-004",
                                                       "steering.type=ЭМУР MANDO (Корея)"};
        // At 04 only the 6180 answer is read; a 5a80 answer is logged with no finding.
        QTest::newRow("steering at 04, identification is not read")
            << 0x04 << id(0x04, "5a80", "5630-3450010-004") << true << 22 << QByteArray("5630-3450010-004")
            << QStringList{};
        // The climate code is the third text byte, 0x15, which gives the part number and type from
        // ClimateTypeOf.
        QTest::newRow("climate") << 0xB1 << id(0xB1, "5a80", "CL\x15") << true << 9 << QByteArray("CL\x15")
                                 << QStringList{"climate.number=21102-8121020", "climate.type=Климат"};
        // The airbag() layout again, with 0x20 as filler and channel byte 4 at index 24.
        QByteArray bag = QByteArray::fromHex("61801183824010");
        bag.resize(25, '\x20');
        bag[24] = 4;
        // The number is written twice: raw hex first, then the dashed form after the channel byte
        // is read, with the channel text between them.
        QTest::newRow("airbag: number, channels, then the part number")
            << 0x2C << sim::answerFrame(0x2C, bag) << true << 29 << bag.mid(2)
            << QStringList{"airbag.number=1183824010", "airbag.type=4 канала (2 ПБ)", "airbag.number=1118-3824010-11"};
        QTest::newRow("airbag cut before the channel byte")
            << 0x2C << sim::answerFrame(0x2C, QByteArray::fromHex("61801183824010")) << true << 11
            << QByteArray::fromHex("1183824010")
            << QStringList{"airbag.number=1183824010", "airbag.type=Тип неизвестен"};
    }
    void decode()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, rx);
        QFETCH(bool, taken);
        QFETCH(int, hexBytes);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, writes);

        // Every row uses this one request; the log's first line prints it.
        const QByteArray request = sim::testerFrame(uint8_t(target), QByteArray::fromHex("1a90"));
        // Read off the line as the link reads it: a pending frame is the
        // link's to skip (and the session's to show), never the decoder's.
        const testing::LineAnswer line = testing::answerOffTheLine(rx);
        // r holds what answerOffTheLine kept, zero-padded, and the expected log hex is cut from
        // it.
        Rx r(line.kept);
        detect::DetectionDecoder decoder;
        const auto o = decoder.Decode(uint8_t(target), line.answer,
                                      reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()));
        QCOMPARE(o.taken, taken);
        QCOMPARE(findingsText(o), writes);
        // A refused answer must leave the log empty too.
        if (!taken) {
            QVERIFY(o.log.isEmpty());
            return;
        }
        const QByteArray answer(reinterpret_cast<const char *>(r.b), hexBytes);
        // The expected log is in Windows-1251. It has the request label and hex on one line, then
        // the answer label, hex, a tab and the text, then a blank line. BytesToHex gets one less
        // than each length.
        const QByteArray expected = cp("Запрос:\t") + QByteArray::fromStdString(BytesToHex(
                                        reinterpret_cast<const uint8_t *>(request.constData()), unsigned(request.size() - 1)))
                                    + "\n" + cp("Ответ:\t")
                                    + QByteArray::fromStdString(BytesToHex(reinterpret_cast<const uint8_t *>(answer.constData()),
                                                                           unsigned(hexBytes - 1)))
                                    + "\t" + text + "\n\n";
        QCOMPARE(o.log, expected);
    }

    // The ready-made vehicles: each parses, and its engine unit's firmware
    // text names the type (and the family a double click selects).
    void vehicleFiles_data()
    {
        // Each vehicle's engine unit must hold identifiers 90, 91, 97 and 9A. The 9A text must
        // give the row's type and the family number the catalogue has for it.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("engineAt");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("family");
        QTest::newRow("full J5 R83") << "detect_j5r83_full" << 0x10 << "Январь 5 R83" << 7;
        QTest::newRow("J7.2 EURO2, APS6.1, NORMA") << "detect_j72e2_aps61_norma" << 0x10 << "Январь 7.2 EURO2 (АВТЭЛ)" << 9;
        QTest::newRow("M7.9.7 EURO3, LUX") << "detect_m797e3_lux" << 0x10 << "Bosch 7.9.7 EURO3" << 6;
        QTest::newRow("M73 at 11, PRIORA") << "detect_m73_priora" << 0x11 << "M73 EURO3 (АВТЭЛ)" << 13;
        QTest::newRow("default car") << "default" << 0x10 << "Январь 5 EURO2" << 8;
        QTest::newRow("engine M1.5.4 R83") << "detect_engine_m154r83" << 0x10 << "\u041c1.5.4 R83" << 1;
        QTest::newRow("engine M1.5.4 EURO2") << "detect_engine_m154e2" << 0x10 << "\u041c1.5.4 EURO2" << 2;
        QTest::newRow("engine MP7.0 R83") << "detect_engine_mp70r83" << 0x10 << "MP7.0 R83" << 3;
        QTest::newRow("engine MP7.0 EURO2") << "detect_engine_mp70e2" << 0x10 << "MP7.0 EURO2" << 4;
        QTest::newRow("engine M7.9.7 EURO2") << "detect_engine_m797e2" << 0x10 << "Bosch 7.9.7 EURO2" << 5;
        QTest::newRow("engine M7.9.7 EURO4") << "detect_engine_m797e3" << 0x10 << "Bosch 7.9.7 EURO4" << 6;
        QTest::newRow("engine J5 R83") << "detect_engine_j51r83" << 0x10 << "Январь 5 R83" << 7;
        QTest::newRow("engine J5 EURO2") << "detect_engine_j51e2" << 0x10 << "Январь 5 EURO2" << 8;
        QTest::newRow("engine J7.2 EURO2") << "detect_engine_j72e2" << 0x10 << "Январь 7.2 EURO2 (Ителма)" << 9;
        QTest::newRow("engine J7.2 EURO3") << "detect_engine_j72e3" << 0x10 << "Январь 7.2 EURO3 (Ителма)" << 10;
        QTest::newRow("engine VS5.1 R83") << "detect_engine_vs51r83" << 0x10 << "VS5.1 R83 (Ителма)" << 11;
        QTest::newRow("engine VS5.1 EURO2") << "detect_engine_vs51e2" << 0x10 << "VS5.1 EURO2 (Ителма)" << 12;
        QTest::newRow("engine M73") << "detect_engine_m73e3" << 0x10 << "M73 EURO3 (Ителма)" << 13;
    }
    void vehicleFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, engineAt);
        QFETCH(QString, type);
        QFETCH(int, family);
        sim::ParseError err;
        // The directory is a string macro joined at compile time; on failure, err's text becomes
        // the failure message.
        const auto desc = sim::VehicleDesc::load(QStringLiteral(MORVANE_VEHICLES_DIR "/") + file + ".vehicle", &err);
        QVERIFY2(desc, qPrintable(err.toString()));
        const sim::UnitDesc *engine = desc->unit(uint8_t(engineAt));
        QVERIFY(engine);
        // Presence is checked first, so a missing identifier fails here as a test rather than at
        // ids.at below.
        for (uint8_t id : {0x90, 0x91, 0x97, 0x9A})
            QVERIFY(engine->ids.count(id));
        const QString detected = detect::EngineTypeText(engine->ids.at(0x9A));
        QCOMPARE(detected, type);
        // The family comes from the detected text alone, so that text has to match the catalogue's
        // name exactly.
        QCOMPARE(engine::familyForDetectedName(detected), family);
    }

    // TextAt reads from index from. A width of -1 reads to the first zero byte, a width past the
    // end is clipped, and a start past the end gives an empty string.
    void textBounds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("to the zero byte") << QByteArray("ab\0cd", 5) << 0 << -1 << "ab";
        QTest::newRow("width") << QByteArray("abcdef") << 1 << 3 << "bcd";
        QTest::newRow("width past the end") << QByteArray("abc") << 1 << 10 << "bc";
        QTest::newRow("start past the end") << QByteArray("abc") << 5 << 2 << "";
        QTest::newRow("Windows-1251") << cp("ВАЗ") << 0 << -1 << "ВАЗ";
    }
    void textBounds()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, from);
        QFETCH(int, width);
        QFETCH(QString, text);
        QCOMPARE(detect::TextAt(reinterpret_cast<const uint8_t *>(data.constData()), int(data.size()), from, width), text);
    }
};

QTEST_MAIN(TestDetectRules)
#include "tst_detect_rules.moc"
