// The identification decoders of the passport page: the unit passport's
// fixed-width fields in both layouts, the vehicle passport, the equipment
// bits, each bounded by the bytes that arrived; and the simulated units'
// passports read back through them.
#include "engine/catalogue.h"
#include "engine/decode_ident.h"
#include "platform/cp1251.h"
#include "sim/engineunit.h"

#include <QtTest>

using namespace engine;

namespace {

// The answer bytes (and the bytes that arrived) from pieces of text and hex.
struct Answer {
    // Value-initialised, so every byte past the copied ones reads as zero. Tests that shorten
    // `length` still leave the later bytes in place, which is what lets them check that the
    // decoder stops at `length`.
    RespBytes resp{};
    int length = 0;
};
// Copies the bytes into the fixed response buffer and records their count as the number that
// arrived. Callers may overwrite `length` afterwards to simulate a shorter arrival.
Answer answerOf(const QByteArray &bytes)
{
    Answer a;
    std::copy(bytes.begin(), bytes.end(), a.resp.begin());
    a.length = int(bytes.size());
    return a;
}

// Every field filled with its own letter, A to H, at the widths given.
QByteArray lettered(std::initializer_list<int> widths)
{
    // The two header bytes put the first field at offset 2. For the widths {19, 16, 10, 10, 15, 7,
    // 10, 8}, 'A' fills bytes 2..20, 'B' fills 21..36, and so on up to 'H' in 89..96, 97 bytes in
    // all.
    QByteArray b("\x5A\x80", 2);
    char c = 'A';
    for (int w : widths)
        b += QByteArray(w, c++);
    return b;
}

// The decoder returns a fixed array of UnitPassportRows strings. Turning it into a QStringList
// lets QCOMPARE print the whole table when a row differs.
QStringList texts(const std::array<QString, UnitPassportRows> &rows)
{
    return QStringList(rows.begin(), rows.end());
}

} // namespace

class TestEngineIdent : public QObject {
    Q_OBJECT

private slots:
    void unitPassport_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("length"); // bytes that arrived; < 0: all of the answer
        QTest::addColumn<QStringList>("rows");
        const QByteArray m154 = lettered({19, 16, 10, 10, 15, 7, 10, 8});
        const QStringList m154Rows{QString(19, 'A'), QString(16, 'B'), QString(10, 'C'), QString(10, 'D'),
                                   QString(15, 'E'), QString(7, 'F'),  QString(10, 'G'), QString(8, 'H')};
        QTest::newRow("M154E2, 97 bytes: all eight") << int(M154E2) << m154 << -1 << m154Rows;
        // The model field here is 17 bytes wide, so it takes 17 'A's. Every later field then
        // starts two bytes earlier than in the M154 layout: the second field opens on the last two
        // 'A's and takes 14 'B's. The last field ends two bytes before the answer's end, so two
        // 'H's go unread.
        QTest::newRow("M797E2, the same bytes: model two shorter, the rest two earlier")
            << int(M797E2) << m154 << -1
            << QStringList{QString(17, 'A'),         "AA" + QString(14, 'B'), "BB" + QString(8, 'C'),
                           "CC" + QString(8, 'D'),  "DD" + QString(13, 'E'), "EE" + QString(5, 'F'),
                           "FF" + QString(8, 'G'),  "GG" + QString(6, 'H')};
        // Built with a 17-byte first field, so each field lines up with exactly one letter. M73E3
        // therefore has field widths of its own and does not share the M154 offsets.
        QTest::newRow("M73E3, its own layout")
            << int(M73E3) << lettered({17, 16, 10, 10, 15, 7, 10, 8}) << -1
            << QStringList{QString(17, 'A'), QString(16, 'B'), QString(10, 'C'), QString(10, 'D'),
                           QString(15, 'E'), QString(7, 'F'),  QString(10, 'G'), QString(8, 'H')};
        // Offset 2 + 19 + 5 = 26 is the sixth byte of the second field. The zero cuts that field
        // to five 'B's, and every other field still decodes in full.
        QByteArray zero = m154;
        zero[2 + 19 + 5] = '\0';
        QStringList zeroRows = m154Rows;
        zeroRows[1] = QString(5, 'B');
        QTest::newRow("a zero byte ends its field only") << int(J51E2) << zero << -1 << zeroRows;
        // The answer is cut to 2 + 19 + 16 + 4 = 41 bytes. The third field gets the 4 bytes it
        // has, and the five fields after it come back empty rather than holding zero bytes.
        QTest::newRow("short answer: the fields past its end are empty")
            << int(J72E2) << m154.left(2 + 19 + 16 + 4) << -1
            << QStringList{QString(19, 'A'), QString(16, 'B'), "CCCC", "", "", "", "", ""};
        // The buffer still holds all 97 bytes, but `length` says 24. The second field is read only
        // up to byte 23 and gives "BBB"; the rest of the buffer is ignored.
        QTest::newRow("bytes past those that arrived are not read")
            << int(VS51E2) << m154 << 2 + 19 + 3 << QStringList{QString(19, 'A'), "BBB", "", "", "", "", "", ""};
        QByteArray cyrillic = m154;
        // Each of the nine characters is one byte in Windows-1251, so the model field stays 19
        // bytes wide: 9 decoded Cyrillic characters followed by the 10 remaining 'A's.
        cyrillic.replace(2, 9, platform::toCp1251(QStringLiteral("ВАЗ-21124")));
        QStringList cyrillicRows = m154Rows;
        cyrillicRows[0] = QStringLiteral("ВАЗ-21124") + QString(10, 'A');
        QTest::newRow("Windows-1251 text") << int(J51R83) << cyrillic << -1 << cyrillicRows;
    }
    void unitPassport()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, answer);
        QFETCH(int, length);
        QFETCH(QStringList, rows);
        Answer a = answerOf(answer);
        // A negative column value keeps the byte count from answerOf, that is, the whole answer.
        if (length >= 0)
            a.length = length;
        QCOMPARE(texts(DecodeUnitPassport(family, a.resp, a.length)), rows);
    }

    void vehiclePassport_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("arrived"); // -1: the whole answer
        QTest::addColumn<int>("row");     // -1: not a vehicle passport answer
        QTest::addColumn<QString>("text");
        // Service byte 0x61 with identifier A1, A2 or A3 selects row 0, 1 or 2. Body and engine
        // numbers are cut to 7 characters ("765432199" gives "7654321"); the date field holds 10.
        QTest::newRow("body") << QByteArray("\x61\xA1" "0345612", 9) << -1 << 0 << "0345612";
        QTest::newRow("engine, longer than its field") << QByteArray("\x61\xA2" "765432199", 11) << -1 << 1 << "7654321";
        QTest::newRow("date") << QByteArray("\x61\xA3" "15.04.2004", 12) << -1 << 2 << "15.04.2004";
        QTest::newRow("date cut short") << QByteArray("\x61\xA3" "15.04", 7) << -1 << 2 << "15.04";
        QTest::newRow("identifier only") << QByteArray("\x61\xA1", 2) << -1 << 0 << "";
        // An unknown identifier, or the right identifier under another service byte, yields no row
        // at all, not an empty one.
        QTest::newRow("another identifier") << QByteArray("\x61\xA4" "1234567", 9) << -1 << -1 << "";
        QTest::newRow("another service") << QByteArray("\x5A\xA1" "1234567", 9) << -1 << -1 << "";
        // The work copy holds bytes the unit never sent this time.
        QTest::newRow("identifier did not arrive") << QByteArray("\x61\xA1" "0345612", 9) << 1 << -1 << "";
        // The buffer holds a full date answer, but an arrival count of 0 or 1 leaves the
        // identifier unread, so nothing is decoded.
        QTest::newRow("nothing arrived") << QByteArray("\x61\xA3" "15.04.2004", 12) << 0 << -1 << "";
    }
    void vehiclePassport()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, arrived);
        QFETCH(int, row);
        QFETCH(QString, text);
        const Answer a = answerOf(answer);
        // An `arrived` value of -1 uses the whole answer; any other value overrides it.
        const auto got = DecodeVehiclePassport(a.resp, arrived < 0 ? a.length : arrived);
        // A decoded row is expected exactly when the data gives a row index, so a row of -1
        // asserts that the decoder returns nothing.
        QCOMPARE(got.has_value(), row >= 0);
        if (got) {
            QCOMPARE(got->row, row);
            QCOMPARE(got->text, text);
        }
    }

    void equipment_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("rows"); // per row: 1 yes, 0 no, - no value
        // Each character stands for one equipment row, in row order, so the string length is also
        // the row count the decoder reports: 15 rows for this family.
        QTest::newRow("J51E2, 41 02") << int(J51E2) << QByteArray("\x61\x01\x41\x02", 4) << "100000010000100";
        QTest::newRow("M154E2, every bit") << int(M154E2) << QByteArray("\x61\x01\xFF\xFF", 4) << "111111111111111";
        // The same two 0xFF bytes give only 12 rows here, so rows 12 to 14 are never reported for
        // this family.
        QTest::newRow("VS51R83: rows 12 to 14 never") << int(VS51R83) << QByteArray("\x61\x01\xFF\xFF", 4)
                                                      << "111111111111";
        // The answer stops after the first data byte. The rows whose bits sit in the missing byte
        // read '-', while rows 0..5 and 12..13 still decode from 0xC1.
        QTest::newRow("J72E2, second byte missing") << int(J72E2) << QByteArray("\x61\x01\xC1", 3)
                                                    << "100000------11-";
        // A family with no equipment reports zero rows, so the built string stays empty.
        QTest::newRow("M797E3 has no equipment") << int(M797E3) << QByteArray("\x61\x01\xFF\xFF", 4) << "";
    }
    void equipment()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, answer);
        QFETCH(QString, rows);
        const Answer a = answerOf(answer);
        const Equipment e = DecodeEquipment(family, a.resp, a.length);
        QString got;
        // The entry is an optional bool: '1' for a present true value, '0' for a present false
        // value, and '-' when the entry holds no value.
        for (int r = 0; r < e.rows; ++r)
            got += e.present[size_t(r)] ? (*e.present[size_t(r)] ? '1' : '0') : '-';
        QCOMPARE(got, rows);
    }

    // The simulated unit of every engine family writes a passport this
    // program reads in its family's layout.
    void simulatedPassports_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("simFamily");
        const std::pair<int32_t, sim::EngineFamily> pairs[] = {
            {M154R83, sim::EngineFamily::M154R83}, {M154E2, sim::EngineFamily::M154E2},
            {J51R83, sim::EngineFamily::J51R83},   {J51E2, sim::EngineFamily::J51E2},
            {J72E2, sim::EngineFamily::J72E2},     {VS51R83, sim::EngineFamily::VS51R83},
            {VS51E2, sim::EngineFamily::VS51E2},   {M797E2, sim::EngineFamily::M797E2},
            {M797E3, sim::EngineFamily::M797E3},   {M73E3, sim::EngineFamily::M73E3},
        };
        // Each row is named by the catalogue's family name, and it carries both the catalogue code
        // and the matching simulator enum.
        for (const auto &[code, simFamily] : pairs)
            QTest::newRow(familyInfo(code)->name) << int(code) << int(simFamily);
    }
    void simulatedPassports()
    {
        QFETCH(int, family);
        QFETCH(int, simFamily);
        const auto f = sim::EngineFamily(simFamily);
        // "ROM12345" is the ROM identifier the simulator writes into the passport; it must come
        // back unchanged as the last row.
        const Answer a = answerOf(sim::enginePassportRecord(f, "ROM12345"));
        const auto layout = UnitPassportLayout(family);
        // The simulated record must end exactly where the family's last field ends. Otherwise the
        // decoder would see a shorter record and return empty trailing rows, or a longer one with
        // unread bytes.
        QCOMPARE(a.length, layout.back().start + layout.back().width);
        const QStringList rows = texts(DecodeUnitPassport(family, a.resp, a.length));
        QVERIFY2(rows[0].startsWith(QStringLiteral("ВАЗ-")), qPrintable(rows[0]));
        QVERIFY2(rows[6].contains(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$")), qPrintable(rows[6]));
        QCOMPARE(rows[7], QStringLiteral("ROM12345"));
        // Every one of the three vehicle identifiers must decode to non-blank text at the field's
        // full width: 10 characters for A3 (the date) and 7 for the others.
        for (uint8_t id : {0xA1, 0xA2, 0xA3}) {
            const Answer v = answerOf(*sim::engineVehicleRecord(f, id));
            const auto row = DecodeVehiclePassport(v.resp, v.length);
            QVERIFY(row && !row->text.trimmed().isEmpty() && row->text.size() == (id == 0xA3 ? 10 : 7));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineIdent)
#include "tst_engine_ident.moc"
