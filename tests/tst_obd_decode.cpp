// The generic OBD-II decoders as plain functions: the PID rows of service
// 01 with their units, the supported-PID bitmaps, readiness, the codes of
// services 03/07/0A and the freeze frame's code, service 09's answers over
// several frames, and the code texts from their data file.
#include "engine/obdcodetexts.h"
#include "engine/obdpids.h"
#include "engine/obdservices.h"

#include <QLocale>
#include <QtTest>

using namespace obd;

namespace {

QByteArray bytes(const char *hex)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the answers below can be
    // written with spaces between fields.
    return QByteArray::fromHex(hex);
}
const uint8_t *u8(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// A unit's answer frame to the tester: 80+n, F1, source, data, sum.
QByteArray frame(uint8_t source, const char *dataHex)
{
    const QByteArray data = bytes(dataHex);
    QByteArray f;
    // The first byte is 0x80 plus the data length, F1 is the tester, and the checksum is the low
    // byte of the sum of every byte before it: for frame(0x10, "410C1AF8") the bytes 84 F1 10 41
    // 0C 1A F8 sum to 0x2E4, so the frame ends E4.
    f.append(char(0x80 + data.size())).append(char(0xF1)).append(char(source)).append(data);
    uint8_t sum = 0;
    for (char c : f)
        sum = uint8_t(sum + uint8_t(c));
    return f.append(char(sum));
}

} // namespace

class TestObdDecode : public QObject {
    Q_OBJECT
private slots:
    // Fixes number formatting to the C locale whatever the machine's locale is.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void pidValues_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        // Expected values follow the J1979 scalings: rpm is (256·A+B)/4, so 0x1AF8 = 6904 gives
        // 1726; coolant is A − 40, so 0x14 = 20 gives −20; load is A·100/255, so FF gives 100.
        QTest::newRow("rpm") << 0x0C << bytes("1AF8") << 1726.0 << "об/мин";
        QTest::newRow("coolant below zero") << 0x05 << bytes("14") << -20.0 << "°С";
        QTest::newRow("load") << 0x04 << bytes("FF") << 100.0 << "%";
        // Fuel trim is (A − 128)·100/128: 00 gives −100 and C0 = 192 gives 50.
        QTest::newRow("trim lean") << 0x06 << bytes("00") << -100.0 << "%";
        QTest::newRow("trim rich") << 0x07 << bytes("C0") << 50.0 << "%";
        QTest::newRow("advance") << 0x0E << bytes("90") << 8.0 << "°ПКВ";
        QTest::newRow("air flow") << 0x10 << bytes("0190") << 4.0 << "г/с";
        QTest::newRow("speed") << 0x0D << bytes("3C") << 60.0 << "км/ч";
        // The O2 row reads only A as volts, A/200: 0x5A = 90 gives 0.45, and the trim byte FF is
        // not counted.
        QTest::newRow("o2 volts, trim byte ignored") << 0x14 << bytes("5AFF") << 0.45 << "В";
        // Wide-range rows take their volts or current from bytes C and D: 0x0800·8/65536 = 0.25 V,
        // and 0x8100/256 − 128 = 1 mA.
        QTest::newRow("wide-range volts from C D") << 0x24 << bytes("80000800") << 0.25 << "В";
        QTest::newRow("wide-range current from C D") << 0x34 << bytes("80008100") << 1.0 << "мА";
        QTest::newRow("catalyst") << 0x3C << bytes("1194") << 410.0 << "°С";
        QTest::newRow("module voltage") << 0x42 << bytes("3458") << 13.4 << "В";
        // Evap pressure is signed: FFFC is −4, and divided by 4 gives −1 Pa.
        QTest::newRow("evap pressure signed") << 0x32 << bytes("FFFC") << -1.0 << "Па";
        // Injection timing is (256·A+B)/128 − 210: 0x6900 = 26880, /128 = 210, so 0.
        QTest::newRow("injection timing") << 0x5D << bytes("6900") << 0.0 << "°ПКВ";
        QTest::newRow("fuel rate") << 0x5E << bytes("0064") << 5.0 << "л/ч";
        // Fuel system status has no unit; its number is the raw status byte, 2 for closed loop.
        QTest::newRow("fuel system: closed loop") << 0x03 << bytes("0200") << 2.0 << "";
    }
    void pidValues()
    {
        QFETCH(int, pid);
        QFETCH(QByteArray, data);
        QFETCH(double, value);
        QFETCH(QString, unit);
        const PidRow *row = findPid(uint8_t(pid));
        QVERIFY(row);
        QCOMPARE(row->unitText(), unit);
        const engine::LiveValue v = decodePid(*row, u8(data), int(data.size()));
        QVERIFY(v.number);
        QCOMPARE(*v.number, value);
        QVERIFY(!v.text.isEmpty());
        // One byte short: nothing at all, never a value made of zeros.
        const engine::LiveValue cut = decodePid(*row, u8(data), int(data.size()) - 1);
        QVERIFY(cut.text.isEmpty() && !cut.number);
    }

    void rowsAreInOrderAndComplete()
    {
        int previous = -1;
        for (const PidRow &r : pidRows()) {
            // Rows must be strictly ascending, so the table holds no duplicate PID and can be
            // walked in order.
            QVERIFY2(r.pid > previous, qPrintable(pidText(r.pid)));
            previous = r.pid;
            QVERIFY(r.bytes >= 1 && r.bytes <= 4);
            if (r.kind == PidKind::Value)
                QVERIFY2(r.source.offset + r.source.width() <= 2 + r.bytes, qPrintable(pidText(r.pid)));
        }
        // Every PID from 00 to 60 has a row.
        QCOMPARE(previous, 0x60);
        // 0x61 rows, one for each PID 00 to 60, and no row for 61.
        QCOMPARE(int(pidRows().size()), 0x61);
        QCOMPARE(findPid(0x61), nullptr);
    }

    void bitmaps()
    {
        SupportedPids s;
        // A base off the 0x20 grid and a two-byte map are both refused.
        QVERIFY(!s.add(0x10, u8(bytes("FFFFFFFF")), 4));
        QVERIFY(!s.add(0x00, u8(bytes("FFFF")), 2));
        // 01 04 05 0C 0D 20 claimed.
        QVERIFY(s.add(0x00, u8(bytes("98180001")), 4));
        QVERIFY(s.claimsNext(0x00));
        QVERIFY(!s.has(0x02));
        QVERIFY(s.add(0x20, u8(bytes("00000000")), 4));
        QVERIFY(!s.claimsNext(0x20));
        const std::vector<uint8_t> readable = s.readable();
        // Only 04, 05, 0C and 0D are readable: the claimed 01 and the next-map bit 20 are not
        // values to read.
        QCOMPARE(readable, (std::vector<uint8_t>{0x04, 0x05, 0x0C, 0x0D}));
        // Bits for PIDs past those J1979 gives a meaning here: kept apart, never asked.
        QVERIFY(s.add(0x60, u8(bytes("C0000000")), 4));
        // The 0x60 map's bits C0 name 61 and 62, which have no rows, so they go to unknown and
        // leave readable unchanged.
        QCOMPARE(s.unknown(), (std::vector<uint8_t>{0x61, 0x62}));
        QCOMPARE(s.readable().size(), readable.size());
        // The last map claims nothing past FF.
        QVERIFY(s.add(0xE0, u8(bytes("FFFFFFFF")), 4));
        // The E0 map sets FF, and no map follows it.
        QVERIFY(s.has(0xFF) && !s.claimsNext(0xE0));
    }

    void readiness_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("mil");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("states"); // c complete, i incomplete, - unsupported
        // Byte A holds the lamp in its top bit and the code count in the rest: 82 gives lamp on
        // and 2 codes, 01 gives lamp off and 1. The states string has one letter per monitor,
        // eleven for spark ignition and nine for diesel.
        QTest::newRow("spark, lamp on, two codes") << 0x01 << bytes("82076521") << true << 2 << "ccci-c--ic-";
        QTest::newRow("spark, all complete") << 0x01 << bytes("00070000") << false << 0 << "ccc--------";
        QTest::newRow("diesel, reserved bits no monitor") << 0x01 << bytes("017FFFFF") << false << 1 << "iiiiiiiii";
        QTest::newRow("this drive cycle: no lamp or count") << 0x41 << bytes("FF110101") << false << 0 << "i--i-------";
    }
    void readiness()
    {
        QFETCH(int, pid);
        QFETCH(QByteArray, data);
        QFETCH(bool, mil);
        QFETCH(int, count);
        QFETCH(QString, states);
        const std::optional<Readiness> r = decodeReadiness(uint8_t(pid), u8(data), 4);
        QVERIFY(r);
        QCOMPARE(r->mil, mil);
        QCOMPARE(r->codeCount, count);
        QString got;
        for (const Monitor &m : r->monitors)
            got += !m.supported ? QLatin1Char('-') : m.complete ? QLatin1Char('c') : QLatin1Char('i');
        QCOMPARE(got, states);
        // Three bytes are too few for a readiness answer, so no value is returned.
        QVERIFY(!decodeReadiness(uint8_t(pid), u8(data), 3));
    }

    void codes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("three in a frame")
            << int(CodeStatus::Stored) << bytes("430301 0420 C101") << QStringList{"P0301", "P0420", "U0101"};
        QTest::newRow("padding is no code")
            << int(CodeStatus::Pending) << bytes("47 0171 0000 0000") << QStringList{"P0171"};
        QTest::newRow("byte left alone") << int(CodeStatus::Permanent) << bytes("4A 4123 80") << QStringList{"C0123"};
        QTest::newRow("every letter") << int(CodeStatus::Stored) << bytes("43 0001 4001 8001 C001 3FFF")
                                      << QStringList{"P0001", "C0001", "B0001", "U0001", "P3FFF"};
    }
    void codes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, codes);
        const auto got = decodeCodes(CodeStatus(status), u8(answer), int(answer.size()));
        QVERIFY(got);
        QCOMPARE(*got, codes);
        // Another service's answer is not read as this one.
        const CodeStatus other = CodeStatus(status) == CodeStatus::Stored ? CodeStatus::Pending : CodeStatus::Stored;
        // Swapping the status makes the leading service byte mismatch, so the answer is refused.
        QVERIFY(!decodeCodes(other, u8(answer), int(answer.size())));
    }

    void freezeCode()
    {
        // A freeze-frame answer is 42 02 00 then the two code bytes; 0000 gives an empty string
        // rather than no value, while a short answer or a service 01 answer gives no value.
        QCOMPARE(decodeFreezeCode(u8(bytes("4202000301")), 5), QString("P0301"));
        QCOMPARE(decodeFreezeCode(u8(bytes("4202000000")), 5), QString());
        QVERIFY(!decodeFreezeCode(u8(bytes("42020003")), 4));
        QVERIFY(!decodeFreezeCode(u8(bytes("4102000301")), 5));
    }

    void info_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("result"); // the VIN, the texts joined by '|', or "!" and the error's start
        const QStringList vin{"490201 00000058", "490202 54413231", "490203 31303330", "490204 35333434",
                              "490205 35363738"};
        // Each frame is 49, the type, its sequence number and four data bytes; an expected count
        // of 0 means the frame count is not known beforehand, and the errors name the frame number
        // at which the sequence breaks.
        QTest::newRow("vin") << 0x02 << vin << 5 << "XTA21103053445678";
        QTest::newRow("vin, count unknown") << 0x02 << vin << 0 << "XTA21103053445678";
        QTest::newRow("vin frame missing")
            << 0x02 << QStringList{vin[0], vin[1], vin[3], vin[4]} << 5 << "!нет кадра 3";
        QTest::newRow("vin out of order")
            << 0x02 << QStringList{vin[0], vin[2], vin[1], vin[3], vin[4]} << 5 << "!нет кадра 2";
        QTest::newRow("vin frame repeated")
            << 0x02 << QStringList{vin[0], vin[1], vin[1]} << 0 << "!кадр 2 пришёл повторно";
        QTest::newRow("vin short of its count") << 0x02 << vin.mid(0, 4) << 5 << "!пришло 4 кадров из 5";
        // The all-zero calibration frames add nothing to the joined text.
        QTest::newRow("calibration ids") << 0x04
                                         << QStringList{"490401 4A374D31", "490402 2E362E33", "490403 00000000",
                                                        "490404 00000000"}
                                         << 4 << "J7M1.6.3";
        // Each CVN frame gives one hex text, joined here with '|'.
        QTest::newRow("cvn") << 0x06 << QStringList{"490601 1234ABCD", "490602 00FF00FF"} << 2 << "1234ABCD|00FF00FF";
        QTest::newRow("another type's frame") << 0x02 << QStringList{"490401 00000000"} << 0 << "!кадр 1 не ответ";
    }
    void info()
    {
        QFETCH(int, type);
        QFETCH(QStringList, frames);
        QFETCH(int, expected);
        QFETCH(QString, result);
        std::vector<QByteArray> f;
        for (const QString &s : frames)
            f.push_back(QByteArray::fromHex(s.toLatin1()));
        const InfoResult r = joinInfo(InfoType(type), f, expected);
        if (result.startsWith('!')) {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.startsWith(result.mid(1)), qPrintable(r.error));
            // On any error neither the VIN nor the texts are filled, so a partial answer is never
            // passed on.
            QVERIFY(r.vin.isEmpty() && r.texts.isEmpty());
            return;
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(InfoType(type) == InfoType::Vin ? r.vin : r.texts.join('|'), result);
    }

    void splitBySender_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("frames"); // sender:data
        QTest::addColumn<int>("garbled");
        const QByteArray engine = frame(0x10, "410C1AF8"), gearbox = frame(0x18, "410D3C");
        QTest::newRow("two units") << engine + gearbox << QStringList{"10:410c1af8", "18:410d3c"} << 0;
        // A 7F 01 78 frame is a response-pending reply: it is dropped without counting as garbled,
        // and the answer after it is kept.
        QTest::newRow("pending dropped") << frame(0x10, "7F0178") + engine << QStringList{"10:410c1af8"} << 0;
        QByteArray badSum = gearbox;
        // Adding one to the last byte breaks the sum, so that frame counts as one garbled and
        // splitting goes on with the next.
        badSum[badSum.size() - 1] = char(badSum.back() + 1);
        QTest::newRow("bad sum skipped, the next kept") << badSum + engine << QStringList{"10:410c1af8"} << 1;
        // Two units at once: bytes no frame explains end what can be read.
        QTest::newRow("talking over each other") << engine + bytes("8318F1") << QStringList{"10:410c1af8"} << 1;
        // A frame cut to its first four bytes counts once as garbled.
        QTest::newRow("cut short") << engine + gearbox.left(4) << QStringList{"10:410c1af8"} << 1;
        // A line that does not open with a frame gives no frames and counts once.
        QTest::newRow("not a frame") << bytes("48 6B 10 41 0C") << QStringList{} << 1;
    }
    void splitBySender()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, frames);
        QFETCH(int, garbled);
        int got = 0;
        QStringList split;
        for (const EcuFrame &f : splitAnswers(line, &got))
            split
                << QStringLiteral("%1:%2").arg(f.ecu, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(f.data.toHex()));
        QCOMPARE(split, frames);
        QCOMPARE(got, garbled);
    }

    void codeTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // A generic code a VAZ table holds keeps that table's text.
        QTest::newRow("vaz table") << "P0030"
                                   << "Нагреватель ДК до нейтрализатора, обрыв цепи управления";
        QTest::newRow("own wording") << "P0420"
                                     << "Эффективность нейтрализатора ряда 1 ниже порога";
        QTest::newRow("group") << "P0399"
                               << "P03xx — система зажигания";
        QTest::newRow("group of P2") << "P2A05"
                                     << "P2Axx — дозирование топлива и воздуха, системы снижения токсичности";
        QTest::newRow("network") << "U0199"
                                 << "U01xx — сеть обмена данными: нет связи с блоком";
        // The VAZ units' own P1 codes mean nothing on another car.
        QTest::newRow("maker's code") << "P1602"
                                      << "код изготовителя, нет описания";
        QTest::newRow("not a code") << "X0100"
                                    << "нет описания";
    }
    void codeTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        // The rows cover each outcome: a table entry, a group text such as "P03xx — …", the
        // maker's-code text for P1 codes, and "нет описания" for anything that is not a code.
        QCOMPARE(codeDescription(code), text);
    }

    void codeFileReading()
    {
        const CodeTexts t = CodeTexts::parse("# comment\nP0100\tone\n\np01xx  group text\nQ0100 x\nP0101\nP2xxx y\n");
        QCOMPARE(t.own("P0100"), QString("one"));
        QCOMPARE(t.group("P0155"), QString("P01xx — group text"));
        // Of the seven lines one own text and one group are read and three are counted as skipped;
        // the lower-case p01xx is accepted and answered under the upper-case key.
        QCOMPARE(t.skippedLines(), 3);
        // The compiled-in file reads without a skipped line.
        QCOMPARE(CodeTexts::parse(embeddedCodeTexts("ru")).skippedLines(), 0);
        // The compiled-in Russian file must parse without a skipped line and hold more than 50
        // entries.
        QVERIFY(CodeTexts::parse(embeddedCodeTexts("ru")).size() > 50);
    }
};

QTEST_GUILESS_MAIN(TestObdDecode)
#include "tst_obd_decode.moc"
