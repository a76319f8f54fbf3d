// The live-record and converter decoders of the engine units, fed with
// records built by hand byte by byte: each row's formula, byte order, sign,
// flag bit and text form, in the user's locale.
#include "engine/catalogue.h"
#include "engine/decode_live.h"
#include "engine/layouts.h"
#include "sim/enginemodel.h"

#include <QLocale>
#include <QtTest>

using namespace engine;

namespace {

// "10=7D 22=E8" -> a zero-filled work copy with those bytes set.
RespBytes record(const QString &bytesText, uint8_t localId = 0x01)
{
    // Byte 0 is 0x61 and byte 1 is the local id. Each item is "index=hex" with a decimal index, so
    // "10=7D" sets r[10] = 0x7D. The index is not bounds-checked and must be below RespSize.
    RespBytes r{};
    r[0] = 0x61;
    r[1] = localId;
    for (const QString &item : bytesText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(QLatin1Char('='));
        r[size_t(kv[0].toInt())] = uint8_t(kv[1].toUInt(nullptr, 16));
    }
    return r;
}

// Collects the texts of all N entries, including those past the layout's rows, so the checks can
// index any row.
template <size_t N>
QStringList textsOf(const std::array<LiveValue, N> &values)
{
    QStringList out;
    for (const LiveValue &v : values)
        out << v.text;
    return out;
}

} // namespace

class TestEngineDecode : public QObject {
    Q_OBJECT

private slots:
    // Sets a Russian default locale so numbers carry a decimal comma, as every expected text does.
    // cleanupTestCase restores the C locale for any later code.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void formatFixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("p");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("text");
        // p limits the significant digits and d fixes the decimals. 14.7 with p 4 and d 2 pads to
        // "14,70".
        QTest::newRow("zeros added") << 14.7 << 4 << 2 << "14,70";
        QTest::newRow("decimal half rounds up, not the binary value") << 5.25 << 3 << 1 << "5,3";
        // Five significant digits give 1234.6, which is then padded to two decimals.
        QTest::newRow("precision cuts before the decimals") << 1234.567 << 5 << 2 << "1234,60";
        // Four digits round 9.9996 up to 10.00, and three decimals make "10,000".
        QTest::newRow("carry into a new digit") << 9.9996 << 4 << 3 << "10,000";
        QTest::newRow("negative") << -0.78125 << 5 << 2 << "-0,78";
        QTest::newRow("rounds to zero: no minus") << -0.001 << 4 << 1 << "0,0";
        QTest::newRow("no decimals") << 9320.0 << 5 << 0 << "9320";
        QTest::newRow("no group separator") << 37718.99 << 5 << 1 << "37719,0";
        // The integer part has six digits, more than p allows, so the text switches to exponent
        // form.
        QTest::newRow("integer part too long: exponent") << 131070.0 << 5 << 0 << "1,3107E+05";
    }
    void formatFixed()
    {
        QFETCH(double, value);
        QFETCH(int, p);
        QFETCH(int, d);
        QFETCH(QString, text);
        QCOMPARE(FormatFixed(value, p, d), text);
    }

    void separatorFollowsTheLocale()
    {
        // The locale is restored before the QCOMPARE lines because a failing QCOMPARE returns at
        // once, which would leave later tests in the English locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LiveValues v;
        DecodeLiveRecord(J51R83, record("17=80 24=10 25=27"), v);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(v[7].text, QStringLiteral("1.000"));
        // Bytes 24 and 25 form the little-endian word 0x2710 = 10000.
        QCOMPARE(v[13].text, QStringLiteral("1000.0")); // 10000 * 0.1, no group separator
    }

    void liveRecord_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");

        // R83 group (little-endian words).
        QTest::newRow("R83 coolant") << int(J51R83) << "10=7D" << 0 << "85";
        QTest::newRow("R83 coolant below zero") << int(M154R83) << "10=00" << 0 << "-40";
        QTest::newRow("R83 CO correction") << int(VS51R83) << "11=FF" << 1 << "0,996";
        // 0x4B = 75 reads 3000.
        QTest::newRow("R83 rpm") << int(J51R83) << "13=4B" << 3 << "3000";
        QTest::newRow("R83 injection correction 1") << int(J51R83) << "17=80" << 7 << "1,000";
        // 0x80 reads 1,000 and 0x00 reads 0,500.
        QTest::newRow("R83 injection correction 0") << int(J51R83) << "17=00" << 7 << "0,500";
        QTest::newRow("R83 ignition halves") << int(J51R83) << "18=19" << 8 << "12,5";
        QTest::newRow("R83 battery") << int(J51R83) << "20=B4" << 10 << "14,2";
        // E8 03 is the little-endian word 0x03E8 = 1000, which reads "8,00".
        QTest::newRow("R83 injection LE(22)") << int(J51R83) << "22=E8 23=03" << 12 << "8,00";
        QTest::newRow("R83 cyclic air LE(26)") << int(J51R83) << "26=00 27=02" << 14 << "85,33";
        // One byte 0x02 sets row 18 (bit 1) and clears row 17 (bit 0), so both rows test the bit
        // mapping.
        QTest::newRow("R83 flag bit 1 of [4] on") << int(J51R83) << "4=02" << 18 << "да";
        QTest::newRow("R83 flag bit 0 of [4] off") << int(J51R83) << "4=02" << 17 << "нет";
        QTest::newRow("R83 bit 0 of [5] is shown") << int(J51R83) << "5=01" << 25 << "да";
        QTest::newRow("R83 bit 7 of [5]") << int(J51R83) << "5=80" << 32 << "да";
        QTest::newRow("R83 checksum") << int(J51R83) << "32=3A 33=7F" << 33 << "3A7F";

        // EURO2 group.
        QTest::newRow("E2 air/fuel at 0") << int(J51E2) << "11=00" << 1 << "7,35";
        QTest::newRow("E2 air/fuel at 80") << int(M154E2) << "11=80" << 1 << "14,70";
        QTest::newRow("E2 shares row 0") << int(VS51E2) << "10=82" << 0 << "90";
        QTest::newRow("E2 oxygen sensor volts") << int(J51E2) << "22=5C" << 12 << "0,449";
        QTest::newRow("E2 sensor ready off") << int(J51E2) << "23=02" << 13 << "нет";
        QTest::newRow("E2 heating allowed on") << int(J51E2) << "23=02" << 14 << "да";
        QTest::newRow("E2 injection moves to LE(24)") << int(J51E2) << "24=90 25=01" << 15 << "3,20";
        QTest::newRow("E2 path fuel LE(32)") << int(J51E2) << "32=00 33=01" << 19 << "2,00";
        // In EURO2, bit 0 of byte 5 is not shown, and row 28 comes from bit 1.
        QTest::newRow("E2 bit 0 of [5] not shown") << int(J51E2) << "5=01" << 28 << "нет";
        QTest::newRow("E2 bit 1 of [5] is row 28") << int(J51E2) << "5=02" << 28 << "да";
        QTest::newRow("E2 checksum") << int(J51E2) << "34=3A 35=7F" << 35 << "3A7F";
        // In J72, row 35 reads byte 36 instead of the checksum, and the checksum moves to row 37.
        QTest::newRow("J72 intake air in row 35") << int(J72E2) << "34=3A 35=7F 36=41" << 35 << "25";
        QTest::newRow("J72 error count") << int(J72E2) << "37=02" << 36 << "2";
        QTest::newRow("J72 checksum moves to row 37") << int(J72E2) << "34=3A 35=7F" << 37 << "3A7F";

        // M7.9.7 and M73 (big-endian words, signed ones).
        QTest::newRow("M797 coolant") << int(M797E3) << "4=B0" << 2 << "84,00";
        QTest::newRow("M797 rpm") << int(M797E2) << "9=4B" << 7 << "3000";
        QTest::newRow("M797 air BE(10)") << int(M73E3) << "10=12 11=34" << 8 << "466,00";
        QTest::newRow("M797 knock retard negated") << int(M797E3) << "13=08" << 10 << "-6,0";
        QTest::newRow("M797 no retard: no minus") << int(M797E3) << "13=00" << 10 << "0,0";
        QTest::newRow("M797 injection BE(18)") << int(M797E3) << "18=01 19=77" << 14 << "5,00";
        // FF 00 is the big-endian word 0xFF00, which is -256 when read signed and shows as
        // "-0,78".
        QTest::newRow("M797 idle adaptation signed") << int(M797E2) << "24=FF 25=00" << 18 << "-0,78";
        QTest::newRow("M797 oxygen sensor") << int(M797E3) << "26=60" << 19 << "0,300";
        QTest::newRow("M797 roughness at the top") << int(M797E3) << "34=FF 35=FF" << 24 << "37718,0";
        QTest::newRow("M797 fuel BE(52)") << int(M797E3) << "52=03 53=E8" << 32 << "2,15";
        // C0 00 is -16384 when read signed, which shows as "-50,00".
        QTest::newRow("M797 torque I-part signed") << int(M73E3) << "55=C0 56=00" << 33 << "-50,00";
        QTest::newRow("M797 additive adaptation") << int(M797E3) << "61=FF 62=C0" << 36 << "-3,0";
        QTest::newRow("M797 idle flag") << int(M797E3) << "64=01" << 37 << "да";
        QTest::newRow("M797 bit 3 of [65]") << int(M797E3) << "65=08" << 46 << "да";
        QTest::newRow("M797 bit 0 of [66]") << int(M797E3) << "66=01" << 51 << "да";
        QTest::newRow("M797E2 checksum in row 52") << int(M797E2) << "50=5C 51=21" << 52 << "5C21";
        QTest::newRow("M797E2 bit 6 of [54]") << int(M797E2) << "54=40" << 58 << "да";
        // In M797E3, row 52 is a flag; the same checksum bytes show up in row 61.
        QTest::newRow("M797E3 row 52 is a flag") << int(M797E3) << "50=5C 51=21" << 52 << "нет";
        QTest::newRow("M797E3 checksum in row 61") << int(M797E3) << "50=5C 51=21" << 61 << "5C21";
        QTest::newRow("M797E3 bit 6 of [54] in row 67") << int(M797E3) << "54=40" << 67 << "да";
        QTest::newRow("M73 idle rpm") << int(M73E3) << "67=55" << 55 << "850";
        QTest::newRow("M73 row 59 a fraction") << int(M73E3) << "71=80" << 59 << "0,500";
        QTest::newRow("M797E3 row 59 small") << int(M797E3) << "71=01" << 59 << "0,004";
        QTest::newRow("M73 vertical acceleration 0 g") << int(M73E3) << "72=80 73=00" << 60 << "0,000";
        // An all-zero word reads the bottom of the scale, while 0x8000 in the row above reads 0 g.
        QTest::newRow("M73 vertical acceleration bottom") << int(M73E3) << "" << 60 << "-6,250";
    }
    void liveRecord()
    {
        QFETCH(int, family);
        QFETCH(QString, bytes);
        QFETCH(int, row);
        QFETCH(QString, text);
        LiveValues v;
        // DecodeLiveRecord returns the number of rows it wrote, and that must be more than the
        // checked row.
        QVERIFY(DecodeLiveRecord(family, record(bytes), v) > row);
        QCOMPARE(v[size_t(row)].text, text);
    }

    // Every row of the family's layout gets a text, and nothing past it.
    void everyRowOfTheLayout_data()
    {
        // Only engine families with a layout get a row here.
        QTest::addColumn<int>("family");
        for (const FamilyInfo &f : families()) {
            if (f.opens == FamilyWindow::Engine && f.layout)
                QTest::newRow(f.name) << int(f.code);
        }
    }
    void everyRowOfTheLayout()
    {
        QFETCH(int, family);
        const FamilyInfo *info = familyInfo(family);
        QVERIFY(info);
        LiveValues v;
        // Prefilled with "---" and no number, so a row the decoder skipped stays visible.
        v.fill({QStringLiteral("---"), std::nullopt});
        const int rows = DecodeLiveRecord(family, record(""), v);
        // These three families decode no live record and return 0.
        if (family == MP70R83 || family == MP70E2 || family == J72E3) {
            QCOMPARE(rows, 0); // no live-record decoder yet
            return;
        }
        QCOMPARE(rows, info->layout->rowCount());
        for (int i = 0; i < rows; ++i)
            QVERIFY2(!v[size_t(i)].text.isEmpty() && v[size_t(i)].text != QStringLiteral("---"),
                     qPrintable(QString::number(i)));
        // The entry just past the layout must still be "---", so LiveValues has to be longer than
        // any layout.
        QCOMPARE(v[size_t(rows)].text, QStringLiteral("---"));

        ConverterValues c;
        // Local id 0x03 marks the converter record, and its row count must equal the family's
        // converterRows.
        QCOMPARE(DecodeConverterRecord(family, record("", 0x03), c), int(info->converterRows.size()));
    }

    // What the charts plot is what the table shows: every row's number is
    // the number its text stands for, exactly (rounded as the text is), a
    // flag's is 0 or 1, and a code has none. For every family, on a record
    // of the simulated engine, on a counting pattern and on all ones
    // (negative words, a reading too long for its digits).
    void numbersAreTheTextsRounded_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("record");
        for (const FamilyInfo &f : families()) {
            if (f.opens != FamilyWindow::Engine || !f.layout)
                continue;
            for (const char *record : {"simulated", "counting", "ones"})
                QTest::addRow("%s %s", f.name, record) << int(f.code) << QString::fromLatin1(record);
        }
    }
    void numbersAreTheTextsRounded()
    {
        QFETCH(int, family);
        QFETCH(QString, record);
        auto bytes = [&](uint8_t localId) {
            RespBytes r{};
            for (int i = 2; i < RespSize; ++i)
                r[size_t(i)] = record == QLatin1String("ones") ? 0xFF : uint8_t(0x40 + 7 * i);
            if (record == QLatin1String("simulated")) {
                // The simulator family is found by the catalogue name, so each engine family with
                // a layout must have a simulator family of the same name.
                const auto simFamily = sim::engineFamilyFromName(QString::fromLatin1(familyInfo(family)->name));
                Q_ASSERT(simFamily);
                const sim::EngineState s = sim::engineStateAt(22.0);
                const QByteArray rec = localId == 0x01 ? sim::engineLiveRecord(*simFamily, s)
                                                       : sim::engineConverterRecord(*simFamily, s);
                // The copy is zeroed, the simulated record is copied from index 0, and bytes 0 and
                // 1 are then forced to the header and the local id.
                r.fill(0);
                std::copy(rec.begin(), rec.end(), r.begin());
            }
            r[0] = 0x61;
            r[1] = localId;
            return r;
        };
        // A code row has no number and a four-character text. A flag row must plot 1 or 0,
        // matching FlagText. Any other row's text is parsed in the current locale and compared
        // with == to the number, so the plotted value must be exactly the rounded value shown.
        auto check = [](const LiveValue &v, const ValueSource &source, const QString &where) {
            if (source.raw == RawKind::Code) {
                QVERIFY2(!v.number && v.text.size() == 4, qPrintable(where));
                return;
            }
            QVERIFY2(v.number, qPrintable(where));
            double shown = 0;
            if (source.raw == RawKind::Bit) {
                QVERIFY2(v.text == FlagText(true) || v.text == FlagText(false), qPrintable(where));
                shown = v.text == FlagText(true) ? 1 : 0;
            } else {
                bool ok = false;
                shown = QLocale().toDouble(v.text, &ok);
                QVERIFY2(ok, qPrintable(where));
            }
            // The number is printed with 17 significant digits, so even a last-bit difference is
            // visible in the message.
            QVERIFY2(*v.number == shown, qPrintable(QStringLiteral("%1: %2 shown, %3 plotted")
                                                        .arg(where, v.text).arg(*v.number, 0, 'g', 17)));
        };

        const FamilyInfo *info = familyInfo(family);
        LiveValues values;
        const int rows = DecodeLiveRecord(family, bytes(0x01), values);
        QCOMPARE(rows, info->layout->rowCount());
        for (int r = 0; r < rows; ++r)
            check(values[size_t(r)], info->layout->rows[size_t(r)].source, QStringLiteral("row %1").arg(r));

        ConverterValues converter;
        const int adc = DecodeConverterRecord(family, bytes(0x03), converter);
        QCOMPARE(adc, int(info->converterRows.size()));
        for (int r = 0; r < adc; ++r)
            check(converter[size_t(r)], info->converterRows[size_t(r)].source, QStringLiteral("converter %1").arg(r));
    }

    void unknownFamilyWritesNothing()
    {
        LiveValues v;
        v.fill({QStringLiteral("---"), std::nullopt});
        // Family 14 returns 0 and leaves the prefilled values as they were.
        QCOMPARE(DecodeLiveRecord(14, record("10=7D"), v), 0);
        QCOMPARE(v[0].text, QStringLiteral("---"));
        ConverterValues c;
        QCOMPARE(DecodeConverterRecord(0, record("2=80", 0x03), c), 0);
        // No converter row is written, so its default empty text remains.
        QVERIFY(c[0].text.isEmpty());
    }

    // The simulator's engine model, encoded by its own code from physical
    // values: decoded, the main rows must give those values back.
    void simulatedRecordsReadBack_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("simFamily");
        QTest::addColumn<double>("seconds");
        const std::pair<int32_t, sim::EngineFamily> pairs[] = {
            {M154R83, sim::EngineFamily::M154R83}, {J51E2, sim::EngineFamily::J51E2},
            {J72E2, sim::EngineFamily::J72E2},     {M797E2, sim::EngineFamily::M797E2},
            {M73E3, sim::EngineFamily::M73E3},
        };
        for (const auto &[code, simFamily] : pairs) {
            // Each family is checked at 5, 22 and 400 seconds of the simulated run.
            for (double t : {5.0, 22.0, 400.0}) // cold idle, driving, warm
                QTest::addRow("%s at %g s", familyInfo(code)->name, t) << int(code) << int(simFamily) << t;
        }
    }
    void simulatedRecordsReadBack()
    {
        QFETCH(int, family);
        QFETCH(int, simFamily);
        QFETCH(double, seconds);
        const sim::EngineState s = sim::engineStateAt(seconds);
        RespBytes r{};
        const QByteArray rec = sim::engineLiveRecord(sim::EngineFamily(simFamily), s);
        std::copy(rec.begin(), rec.end(), r.begin());
        LiveValues v;
        QCOMPARE(DecodeLiveRecord(family, r, v), familyInfo(family)->layout->rowCount());
        const bool m797 = family == M797E2 || family == M73E3;
        // A row with no number becomes NaN, and qAbs(NaN) <= limit is false, so a missing number
        // fails the check.
        auto value = [&](int row) { return v[size_t(row)].number.value_or(qQNaN()); };
        // The main rows sit at other indices in the M797E2 and M73E3 layouts. The tolerances are 1
        // °C, 20 rpm, 1 km/h and 0.1 V.
        QVERIFY2(qAbs(value(m797 ? 2 : 0) - s.coolantC) <= 1, qPrintable(v[m797 ? 2 : 0].text));
        QVERIFY2(qAbs(value(m797 ? 7 : 3) - s.rpm) <= 20, qPrintable(v[m797 ? 7 : 3].text));
        QVERIFY2(qAbs(value(m797 ? 5 : 9) - s.speedKmh) <= 1, qPrintable(v[m797 ? 5 : 9].text));
        QVERIFY2(qAbs(value(m797 ? 4 : 10) - s.batteryV) <= 0.1, qPrintable(v[m797 ? 4 : 10].text));
        // The idle flag is row 37 for the M7.9.7 group, row 18 for M154R83 and row 21 for the
        // others.
        QCOMPARE(v[size_t(m797 ? 37 : family == M154R83 ? 18 : 21)].text, FlagText(s.idle));

        const QByteArray adc = sim::engineConverterRecord(sim::EngineFamily(simFamily), s);
        RespBytes c{};
        std::copy(adc.begin(), adc.end(), c.begin());
        ConverterValues rows;
        QCOMPARE(DecodeConverterRecord(family, c, rows), int(familyInfo(family)->converterRows.size()));
        // The converter battery is row 0 in the M7.9.7 group and row 3 otherwise.
        const LiveValue &battery = rows[size_t(m797 ? 0 : 3)];
        QVERIFY2(qAbs(battery.number.value_or(qQNaN()) - s.batteryV) <= 0.1, qPrintable(battery.text));
    }

    // A record cut short: rows made from bytes that did not arrive show no
    // value (not a reading made of the zeros past the end), the rest decode.
    void shortRecord_data()
    {
        QTest::addColumn<int>("family");
        // A negative family selects the converter decoder for the same family.
        QTest::addColumn<int>("length"); // data bytes that arrived, identifier included
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<int>>("empty");
        // Length 11 includes byte 10 (coolant) but not byte 11. Rows 17, 24, 25 and 32 are flag
        // bits of bytes 4 and 5, which did arrive.
        QTest::newRow("R83 up to the coolant byte") << int(J51R83) << 11 << QList<int>{0, 17, 24, 25, 32}
                                                    << QList<int>{1, 2, 3, 12, 33};
        // Byte 22 arrived but byte 23 did not, so the little-endian word behind row 12 is
        // incomplete and row 12 must show nothing.
        QTest::newRow("R83 cut inside a word") << int(J51R83) << 23 << QList<int>{11} << QList<int>{12, 13, 33};
        QTest::newRow("R83 whole") << int(J51R83) << 34 << QList<int>{0, 12, 16, 33} << QList<int>{};
        QTest::newRow("EURO2 nothing but the identifier") << int(J51E2) << 2 << QList<int>{} << QList<int>{0, 1, 20, 35};
        QTest::newRow("M7.9.7 EURO3 cut before the tail") << int(M797E3) << 72 << QList<int>{0, 58, 59, 61}
                                                          << QList<int>{60};
        QTest::newRow("converter readings") << -int(J51E2) << 5 << QList<int>{0, 1, 2} << QList<int>{3, 4, 5};
    }
    void shortRecord()
    {
        QFETCH(int, family);
        QFETCH(int, length);
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, empty);
        // Bytes below the length get 0x40 + i and the rest stay zero, so a row read from the zeros
        // would still produce a text.
        RespBytes r = record("");
        for (int i = 2; i < RespSize; ++i)
            r[size_t(i)] = i < length ? uint8_t(0x40 + i) : 0;
        QStringList texts;
        if (family < 0) {
            r[1] = 0x03;
            ConverterValues c;
            // Texts are prefilled with "old", so a shown row must be rewritten, and an empty row
            // must be cleared, not left as it was.
            c.fill({QStringLiteral("old"), std::nullopt});
            // This four-argument overload takes the arrived length, unlike the three-argument
            // calls elsewhere.
            QVERIFY(DecodeConverterRecord(-family, r, length, c) > 0);
            texts = textsOf(c);
        } else {
            LiveValues v;
            v.fill({QStringLiteral("old"), std::nullopt});
            QVERIFY(DecodeLiveRecord(family, r, length, v) > 0);
            texts = textsOf(v);
        }
        for (int row : shown)
            QVERIFY2(!texts[row].isEmpty() && texts[row] != QStringLiteral("old"), qPrintable(QString::number(row)));
        for (int row : empty)
            QVERIFY2(texts[row].isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(row).arg(texts[row])));
    }

    void converterRecord_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("R83 knock channel") << int(J51R83) << "2=80" << 0 << "2,500";
        // 0x9A = 154, and 154 / 11 reads "14,000".
        QTest::newRow("R83 battery divides by 11") << int(J51R83) << "5=9A" << 3 << "14,000";
        QTest::newRow("E2 throttle") << int(J51E2) << "7=1A" << 5 << "0,508";
        QTest::newRow("J72 intake air channel") << int(J72E2) << "8=33" << 6 << "0,996";
        // 03 20 is the big-endian word 0x0320 = 800, which reads "14,08".
        QTest::newRow("M797 battery BE(2)") << int(M797E3) << "2=03 3=20" << 0 << "14,08";
        QTest::newRow("M797 throttle BE(7)") << int(M797E2) << "7=40 8=00" << 3 << "1,250";
        QTest::newRow("M797 accelerometer 0 g") << int(M73E3) << "16=80" << 7 << "0,000";
        // 0x1234 = 4660 reads 9320, and 0x0050 = 80 in the next row reads 160.
        QTest::newRow("M797 resistance BE(14)") << int(M797E3) << "14=12 15=34" << 9 << "9320";
        QTest::newRow("M797 resistance BE(19)") << int(M797E3) << "19=00 20=50" << 10 << "160";
    }
    void converterRecord()
    {
        QFETCH(int, family);
        QFETCH(QString, bytes);
        QFETCH(int, row);
        QFETCH(QString, text);
        ConverterValues c;
        // Local id 0x03 routes the record to the converter decoder. The row count returned must
        // cover the checked row.
        QVERIFY(DecodeConverterRecord(family, record(bytes, 0x03), c) > row);
        QCOMPARE(c[size_t(row)].text, text);
    }
};

QTEST_GUILESS_MAIN(TestEngineDecode)
#include "tst_engine_decode.moc"
