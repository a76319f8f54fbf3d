// The Kalina LUX decoders from hand-made answers: what a status answer
// shows (marks, status lines, parameters, unlock mode, configuration,
// block setting), trouble codes and the LIN state of both units, the
// software identification, the configuration's texts and written values,
// and the tables themselves. Only bytes that arrived may change anything.
#include "body/decode_lux.h"
#include "body/luxtables.h"
#include "link/frame.h"

#include <QLocale>
#include <QtTest>

#include <set>

namespace {

// The answer frame 80+n F1 source data sum (or 80 F1 source n data sum
// for long data), cut to `keep` bytes when keep >= 0, parsed as the link
// parses it.
kwp::Answer answer(uint8_t source, const QByteArray &data, int keep = -1, uint8_t target = 0xF1)
{
    // Builds the frame bytes in order: format byte, target, source, an optional length byte, the
    // data, then the sum.
    QByteArray f;
    // Up to 63 data bytes the length rides in the format byte, so 8 data bytes give 0x88 and the
    // frame starts 88 F1 C0 for source 0xC0.
    if (data.size() <= 63) {
        f.append(char(0x80 + data.size()));
    } else {
        f.append(char(0x80));
    }
    f.append(char(target));
    f.append(char(source));
    if (data.size() > 63)
        f.append(char(data.size()));
    f.append(data);
    // The checksum is the byte sum of header and data; the uint8_t cast wraps it modulo 256.
    uint8_t sum = 0;
    for (char c : f)
        sum = uint8_t(sum + uint8_t(c));
    f.append(char(sum));
    // keep counts bytes of the whole frame, header included: keep 7 on an 8-byte answer leaves the
    // 3 header bytes and 4 data bytes, and keep 3 leaves the header alone, with no data and no
    // sum.
    if (keep >= 0)
        f.truncate(keep);
    // The link keeps the longest frame whole; the response-pending rule
    // works on the 255 bytes it always has.
    uint8_t rx[kwp::kMaxFrame] = {};
    // A frame longer than kMaxFrame is cut to it, so ParseFrame is never handed a count beyond the
    // buffer; the zeroed rx makes any bytes past n read as 0.
    const int n = int(std::min<qsizetype>(f.size(), kwp::kMaxFrame));
    std::memcpy(rx, f.constData(), size_t(n));
    return kwp::ParseFrame(rx, n);
}

// Everything an update changes, as "what=value" texts.
QStringList effects(const lux::StatusUpdate &u)
{
    // Each change becomes one entry, so the number of entries is the number of things the update
    // would change, which the status test compares exactly.
    QStringList out;
    for (const auto &[i, shown] : u.indicators)
        out << QStringLiteral("%1=%2").arg(lux::kIndicators[i].name, shown ? "shown" : "hidden");
    for (const auto &[i, text] : u.labels)
        out << QStringLiteral("%1=%2").arg(lux::kStatusLabels[i].value, text);
    for (const auto &[row, text] : u.params)
        out << QStringLiteral("row%1=%2").arg(row).arg(text);
    if (u.unlockMode)
        out << QStringLiteral("unlock=") + *u.unlockMode;
    if (u.config)
        out << QStringLiteral("config=%1").arg(*u.config, 2, 16, QLatin1Char('0'));
    if (u.blockChanged)
        out << QStringLiteral("blockChanged");
    // blocked is set only for a definite on or off, shown as 55 for true and 00 for false.
    if (u.blocked)
        out << QStringLiteral("blocked=%1").arg(*u.blocked ? "55" : "00");
    // A refusal's code is shown in two hex digits, so 0x31 gives "negative=31".
    if (u.negative)
        out << QStringLiteral("negative=%1").arg(*u.negative, 2, 16, QLatin1Char('0'));
    return out;
}

// One "code|text" entry per decoded row, in the decoder's order; a row with empty text ends in the
// bar, as in "Ошибок нет|".
QStringList rows(const lux::CodesUpdate &u)
{
    QStringList out;
    for (const auto &[code, text] : u.rows)
        out << code + QLatin1Char('|') + text;
    return out;
}

} // namespace

class TestBodyDecode : public QObject {
    Q_OBJECT

private slots:
    // The C locale is the default so decimal text uses a point unless a test sets another locale;
    // volts restores it afterwards.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // `expected` must all be among the effects, and there must be exactly
    // `count` of them (so nothing else changes).
    void status_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("data");
        // keep is -1 for the whole frame, otherwise the frame's byte count kept by answer().
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("count");

        // The 17 marks the first row expects hidden; with its 15 listed effects that gives its
        // count of 32.
        QStringList hiddenABC;
        for (const char *n : {"ZPdown", "PPup", "ZPup", "RGlass", "PLdown", "ZLdown", "PLup", "ZLup", "Image1",
                              "Image2", "Image3", "Image4", "LGlass", "up", "right", "down", "left"})
            hiddenABC << QStringLiteral("%1=hidden").arg(n);
        QTest::newRow("status: doors closed, ignition on, simultaneous unlock")
            << 0xC0 << QByteArray::fromHex("6126210000c42001") << -1 << true
            << (QStringList{"PPdown=shown", "key=shown", "Label21=ДА", "Label23=ДА", "Label24=НЕТ", "Label18=НЕТ",
                            "Label15=НЕТ", "Label20=НЕТ", "Label19=НЕТ", "row0=Да", "row1=Нет", "row2=Да", "row3=Да",
                            "unlock=Одновременный", "config=01"}
                << hiddenABC)
            << 32;
        QTest::newRow("status: three locking keys light the lamp")
            << 0xC0 << QByteArray::fromHex("612600e00000000000") << -1 << true
            << QStringList{"Image1=shown", "Image2=shown", "Image3=shown", "Image4=shown", "unlock=Ступенчатый"} << 32;
        QTest::newRow("status: two keys leave the lamp dark")
            << 0xC0 << QByteArray::fromHex("6126006000000000") << -1 << true
            << QStringList{"Image1=shown", "Image3=shown", "Image2=hidden", "Image4=hidden"} << 32;
        // The 32 effects of a full status answer plus the blockChanged entry make 33.
        QTest::newRow("status: block changed asks for a read")
            << 0xC0 << QByteArray::fromHex("6126001000000000") << -1 << true << QStringList{"blockChanged"} << 33;
        QTest::newRow("status carrying byte A only") << 0xC0 << QByteArray::fromHex("6126e1") << -1 << true
                                                     << QStringList{"PPdown=shown", "row1=Нет", "row2=Нет", "row3=Нет"}
                                                     << 8;
        // keep 7 passes 4 data bytes, 61 26 21 00, so only what those bytes carry changes: 16
        // effects instead of 32.
        QTest::newRow("status cut short on the line: only what arrived")
            << 0xC0 << QByteArray::fromHex("6126210000c42001") << 7 << true
            << QStringList{"PPdown=shown", "ZLdown=hidden"}
            << 16;
        QTest::newRow("21 34: extra sensor, boot closed, heater on, 12.7 V")
            << 0xA0 << QByteArray::fromHex("613421400096") << -1 << true
            << QStringList{"row4=Есть", "Label16=ДА", "Label14=НЕТ", "Label1=НЕТ", "Label3=НЕТ", "row21=Включен",
                           "row23=12.7"}
            << 7;
        QTest::newRow("21 35: every zone guarded") << 0xA0 << QByteArray::fromHex("6135f00f031e") << -1 << true
                                                   << QStringList{"row7=Да",  "row8=Да",  "row9=Да",  "row10=Да",
                                                                  "row11=Да", "row12=Да", "row13=Да", "row14=Да",
                                                                  "row5=3",   "row17=30"}
                                                   << 10;
        QTest::newRow("21 33: motors overheated") << 0xA0 << QByteArray::fromHex("613300002d80") << -1 << true
                                                  << QStringList{"row19=Да", "row20=45"} << 2;
        QTest::newRow("block on") << 0xA1 << QByteArray::fromHex("613055") << -1 << true << QStringList{"blocked=55"}
                                  << 1;
        QTest::newRow("block off") << 0xA1 << QByteArray::fromHex("613000") << -1 << true << QStringList{"blocked=00"}
                                   << 1;
        // A block byte other than 55 or 00 sets no blocked value, so nothing changes.
        QTest::newRow("block neither: nothing") << 0xA1 << QByteArray::fromHex("613001") << -1 << true << QStringList{}
                                                << 0;
        QTest::newRow("refusal") << 0xC0 << QByteArray::fromHex("7f2131") << -1 << true << QStringList{"negative=31"}
                                 << 1;
        // An answer beginning 7B is accepted but yields no effect.
        QTest::newRow("write accepted: logged, nothing shown") << 0xC0 << QByteArray::fromHex("7b35") << -1 << true
                                                               << QStringList{} << 0;
        // The same status data from source 0x10 is refused and changes nothing.
        QTest::newRow("another unit") << 0x10 << QByteArray::fromHex("6126210000c42001") << -1 << false
                                      << QStringList{} << 0;
    }
    void status()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, data);
        QFETCH(int, keep);
        QFETCH(bool, accepted);
        QFETCH(QStringList, expected);
        QFETCH(int, count);
        // Each row's data goes through the same frame building and parsing the link would do.
        const lux::StatusUpdate u = lux::DecodeStatus(answer(uint8_t(source), data, keep));
        QCOMPARE(u.accepted, accepted);
        const QStringList got = effects(u);
        for (const QString &e : expected)
            QVERIFY2(got.contains(e), qPrintable(e + " not in " + got.join(", ")));
        // The exact count, together with the containment checks, proves that nothing beyond the
        // expected effects changes.
        QCOMPARE(got.size(), count);
    }

    void answerForAnotherAddressee()
    {
        // Target 0xF0 instead of 0xF1: a status answer addressed elsewhere is refused whole.
        const lux::StatusUpdate u = lux::DecodeStatus(answer(0xC0, QByteArray::fromHex("6126210000c42001"), -1, 0xF0));
        QVERIFY(!u.accepted);
        QVERIFY(effects(u).isEmpty());
    }

    void codes_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("data");
        // grid tells which table the rows belong to; None means the answer fills none and its rows
        // are empty.
        QTest::addColumn<int>("grid");
        QTest::addColumn<QStringList>("rows");
        using G = lux::CodesUpdate::Grid;
        const QString busFault = QStringLiteral("Короткое замыкание цепи общего вывода управления левого борта");
        // The same pairs 91 00 and 92 57 read differently by unit: 91 00 is known only to the
        // controller and 92 57 only to the door module.
        QTest::newRow("controller: own code known, the other's not")
            << 0xA0 << QByteArray::fromHex("530291009257") << int(G::Controller)
            << QStringList{"B1100|" + busFault, "9257|Неизвестная ошибка"};
        QTest::newRow("door module: the same pairs")
            << 0xA1 << QByteArray::fromHex("530291009257") << int(G::DoorModule)
            << QStringList{"9100|Неизвестная ошибка", "B1257|Ошибка связи по LIN"};
        QTest::newRow("no codes") << 0xA1 << QByteArray::fromHex("5300") << int(G::DoorModule)
                                  << QStringList{"Ошибок нет|"};
        // A count of 5 with one pair present yields just that pair; the count never makes the
        // decoder read past the data.
        QTest::newRow("count beyond the pairs received")
            << 0xA0 << QByteArray::fromHex("53059142") << int(G::Controller)
                                                         << QStringList{"B1142|Повышенное напряжение бортсети"};
        QTest::newRow("a count and no pair at all") << 0xA0 << QByteArray::fromHex("5303") << int(G::None)
                                                    << QStringList{};
        // A count of 1 with two pairs present yields only the first pair.
        QTest::newRow("count below the pairs received") << 0xA0 << QByteArray::fromHex("530194409999")
                                                        << int(G::Controller)
                                                        << QStringList{"B1440|Залипание кнопок ЭСП правого борта "
                                                                       "расположенных в дверях"};
        QTest::newRow("LIN overload") << 0xA1 << QByteArray::fromHex("612303") << int(G::Lin)
                                      << QStringList{"0003|Перегрузка сети LIN"};
        // The LIN rows show the state number in decimal after "00": 0x0C gives "0012", 7 gives
        // "007" and 0xC8 gives "00200".
        QTest::newRow("LIN 12") << 0xA1 << QByteArray::fromHex("61230c") << int(G::Lin)
                                << QStringList{"0012|Неизвестная ошибка LIN"};
        QTest::newRow("LIN 7") << 0xA1 << QByteArray::fromHex("612307") << int(G::Lin)
                               << QStringList{"007|Неизвестная ошибка LIN"};
        QTest::newRow("LIN 200") << 0xA1 << QByteArray::fromHex("6123c8") << int(G::Lin)
                                 << QStringList{"00200|Неизвестная ошибка LIN"};
        QTest::newRow("LIN fine") << 0xA1 << QByteArray::fromHex("612300") << int(G::Lin) << QStringList{"Ошибок нет|"};
        // A LIN answer is taken only from source 0xA1; from 0xA0 it fills nothing.
        QTest::newRow("LIN answer from the controller") << 0xA0 << QByteArray::fromHex("612303") << int(G::None)
                                                        << QStringList{};
        QTest::newRow("LIN answer without its state") << 0xA1 << QByteArray::fromHex("6123") << int(G::None)
                                                      << QStringList{};
        QTest::newRow("refusal not shown") << 0xA0 << QByteArray::fromHex("7f1311") << int(G::None) << QStringList{};
        // QByteArray::fromHex skips the space, so the data is 53 01 91 00; from source 0xC0 it
        // still fills no grid.
        QTest::newRow("status gate's answer") << 0xC0 << QByteArray::fromHex("530191 00") << int(G::None)
                                              << QStringList{};
    }
    void codes()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, data);
        QFETCH(int, grid);
        QFETCH(QStringList, rows);
        // Codes answers are built whole, with no keep.
        const lux::CodesUpdate u = lux::DecodeCodes(answer(uint8_t(source), data));
        QCOMPARE(int(u.grid), grid);
        QCOMPARE(::rows(u), rows);
    }

    // A long frame of 254 data bytes arrives whole: a count of 200 reads
    // the 126 pairs the frame holds, and nothing beyond.
    void longestCodeAnswer()
    {
        // 53 C8 is a count of 200, then 126 pairs follow: 254 data bytes in all, which takes the
        // long format with its separate length byte.
        QByteArray data = QByteArray::fromHex("53c8");
        for (int i = 0; i < 126; ++i)
            data.append(QByteArray::fromHex("9142"));
        const lux::CodesUpdate u = lux::DecodeCodes(answer(0xA0, data));
        // Only the 126 pairs present become rows, although the count asks for 200.
        QCOMPARE(u.rows.size(), size_t(126));
        QCOMPARE(u.rows.back().first, QStringLiteral("B1142"));
    }

    void software_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("text");
        QTest::newRow("six bytes") << QByteArray::fromHex("5a80111865120104") << -1 << "111865120104";
        // With no bytes after 5A 80 the text is empty rather than missing.
        QTest::newRow("nothing after 5A 80") << QByteArray::fromHex("5a80") << -1 << "";
        // keep 8 passes 3 header bytes and 5 data bytes, so three identification bytes, 11 18 65,
        // become "111865".
        QTest::newRow("cut short: what arrived") << QByteArray::fromHex("5a80111865120104") << 8 << "111865";
        QTest::newRow("header only") << QByteArray::fromHex("5a80111865120104") << 3 << "";
        QByteArray longId = QByteArray::fromHex("5a80");
        // 66 data bytes exceed 63, so this case also exercises the long frame format; the expected
        // text is 64 repetitions of "01".
        longId.append(QByteArray(64, '\x01'));
        QTest::newRow("long format") << longId << -1 << QString(QStringLiteral("01")).repeated(64);
    }
    void software()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, keep);
        QFETCH(QString, text);
        QCOMPARE(lux::SoftwareText(answer(0xA0, data, keep)), text);
    }

    // VoltsText turns one raw byte into volts text; the decimal mark follows the default locale
    // and trailing zeros are dropped, as "14" for 176 shows.
    void volts_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("russian");
        QTest::addColumn<QString>("text");
        QTest::newRow("150, point") << 150 << false << "12.7";
        QTest::newRow("150, comma") << 150 << true << "12,7";
        QTest::newRow("176: whole volts") << 176 << true << "14";
        QTest::newRow("0") << 0 << true << "5,2";
        QTest::newRow("255") << 255 << true << "17,95";
    }
    void volts()
    {
        QFETCH(int, raw);
        QFETCH(bool, russian);
        QFETCH(QString, text);
        // The locale is set per row and reset to C after the check, since QLocale::setDefault is
        // global to the test process.
        QLocale::setDefault(russian ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());
        QCOMPARE(lux::VoltsText(uint8_t(raw)), text);
        QLocale::setDefault(QLocale::c());
    }

    // Status byte F 0x85 in the editor, and written back unchanged.
    void configuration()
    {
        // ConfigTexts gives the eight editor rows for configuration byte 0x85; t[0] is row 1.
        const std::array<QString, 8> t = lux::ConfigTexts(0x85);
        QCOMPARE(QStringList(t.begin(), t.end()),
                 (QStringList{"Одновременный", "Нет", "Да", "Нет", "Нет", "Нет", "Нет", "Звуковой сигнал"}));
        QStringList writes;
        // Rows 2 through 8 are written back from their own texts, t[row - 1], and each must give a
        // value; the check is that they reproduce the listed bytes.
        for (int row = 2; row <= 8; ++row)
            writes << QString::number(*lux::ConfigWriteValue(row, t[size_t(row - 1)]), 16).rightJustified(2, '0');
        QCOMPARE(writes, (QStringList{"00", "55", "00", "00", "00", "00", "55"}));
        // Row 8 accepts both of its texts, with "Сирена" written as 0.
        QCOMPARE(*lux::ConfigWriteValue(8, QStringLiteral("Сирена")), uint8_t(0));
        // A text outside a row's choices gives no value, so nothing is written for it.
        QVERIFY(!lux::ConfigWriteValue(2, QStringLiteral("---")));
        QVERIFY(!lux::ConfigWriteValue(8, QStringLiteral("Да")));
        // Row 1 has no write value even for its own text.
        QVERIFY(!lux::ConfigWriteValue(1, QStringLiteral("Одновременный"))); // shown only
    }

    void tables()
    {
        // The two code tables hold 46 entries between them, and the set built below must also
        // reach 46, so no two entries share a name.
        QCOMPARE(std::size(lux::kControllerCodes) + std::size(lux::kDoorModuleCodes), size_t(46));
        QCOMPARE(lux::CodeName(0x91, 0x00), QStringLiteral("B1100"));
        QCOMPARE(lux::CodeName(0x94, 0x40), QStringLiteral("B1440"));
        QCOMPARE(lux::CodeName(0x92, 0x30), QStringLiteral("B1230"));
        // The name's letter and digits come from the two bytes: 0x01, 0x71 gives "P0171", and the
        // 0x9x pairs above give B names.
        QCOMPARE(lux::CodeName(0x01, 0x71), QStringLiteral("P0171"));
        std::set<QString> names;
        for (const auto &c : lux::kControllerCodes)
            names.insert(lux::CodeName(c.hi, c.lo));
        for (const auto &c : lux::kDoorModuleCodes)
            names.insert(lux::CodeName(c.hi, c.lo));
        QCOMPARE(names.size(), size_t(46));
        QCOMPARE(std::size(lux::kIndicators), size_t(19));
        QCOMPARE(std::size(lux::kStatusLabels), size_t(11));
        QCOMPARE(lux::kParamRows, 24);
        // Parameter names are compared exactly, leading spaces included; kParams is indexed from
        // 0, so index 23 is the last of the 24 rows.
        QCOMPARE(QString::fromUtf8(lux::kParams[7].name), QStringLiteral("     Охранная зона: открывание багажника"));
        QCOMPARE(QString::fromUtf8(lux::kParams[23].name), QStringLiteral(" Напряжение питания, В"));
        QCOMPARE(lux::kConfigRows, 8);
    }
};

// Runs the tests without a GUI application object, since no widgets are used.
QTEST_GUILESS_MAIN(TestBodyDecode)
#include "tst_body_decode.moc"
