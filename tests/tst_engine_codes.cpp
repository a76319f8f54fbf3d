// The trouble codes of the engine units: the two description tables, the
// answer 58 N ... read into grid rows (also when it claims more codes than
// arrived), and the rule by which the errors grid shows a reading.
#include "engine/catalogue.h"
#include "engine/codetables.h"
#include "engine/decode_codes.h"
#include "platform/stringgrid.h"

#include <QSet>
#include <QtTest>

using namespace engine;

namespace {

// "58 02 01 02 A0" -> the work copy and the number of bytes that arrived.
struct Answer {
    // Value-initialised, so every byte past the parsed hex stays zero.
    RespBytes resp{};
    int length = 0;
};
// QByteArray::fromHex skips the spaces, so "58 02 01 02 A0" gives five bytes and a length of 5.
// The bytes are copied from index 0 with no bound check, so the hex must fit in RespBytes.
Answer answer(const char *hex)
{
    Answer a;
    const QByteArray b = QByteArray::fromHex(hex);
    std::copy(b.begin(), b.end(), a.resp.begin());
    a.length = int(b.size());
    return a;
}

// Joins each row's code and description with '|', so a whole decoded row compares as one string
// such as "P0102|...".
QStringList rowsOf(const TroubleCodes &c)
{
    QStringList out;
    for (const TroubleCodeRow &r : c.rows)
        out << r.code + QLatin1Char('|') + r.description;
    return out;
}

// Reads columns 0 and 1 of every grid row in the same '|' form, so an empty row reads "|".
QStringList gridRows(const TStringGrid &g)
{
    QStringList out;
    for (int r = 0; r < g.RowCount(); ++r)
        out << g.Cell(0, r) + QLatin1Char('|') + g.Cell(1, r);
    return out;
}

} // namespace

class TestEngineCodes : public QObject {
    Q_OBJECT

private slots:
    void tables_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("M1.5.4, January, VS5.1")
            << int(J51E2) << 75 << "P0102|Низкий уровень сигнала с датчика расхода воздуха"
            << "P1622|Ошибка EEPROM";
        QTest::newRow("M7.9.7, M73")
            << int(M797E3) << 125 << "P0030|Нагреватель ДК до нейтрализатора, обрыв цепи управления"
            << "P2307|Катушка зажиг. цилиндра 4, замыкание цепи управления на борт. сеть";
    }
    // Checks the table's size and its first and last entries. Then it checks every entry's form
    // and that no two entries share a code.
    void tables()
    {
        QFETCH(int, family);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const std::span<const CodeText> t = CodeTableFor(family);
        QCOMPARE(int(t.size()), count);
        // Codes are read as Latin-1 and descriptions as UTF-8, so the Cyrillic texts compare equal
        // to the expected QString.
        auto text = [](const CodeText &r) { return QString::fromLatin1(r.code) + '|' + QString::fromUtf8(r.description); };
        QCOMPARE(text(t.front()), first);
        QCOMPARE(text(t.back()), last);
        // Keyed by r.bytes() rather than the text, so two entries that map to the same two code
        // bytes are caught even if their texts differ.
        QSet<uint16_t> seen;
        for (const CodeText &r : t) {
            // Every code text is "P" and four hex digits, once per table.
            QVERIFY2(QString::fromLatin1(r.code).contains(QRegularExpression("^P[0-9A-F]{4}$")), r.code);
            QVERIFY2(!seen.contains(r.bytes()), r.code);
            seen.insert(r.bytes());
            QVERIFY(qstrlen(r.description) > 0);
        }
    }

    // A family has a non-empty table exactly when it opens the engine window. The two shared
    // tables are compared by data pointer, so they must be the very same array, not an equal copy.
    void tableOfEveryFamily()
    {
        for (const FamilyInfo &f : families()) {
            const bool engine = f.opens == FamilyWindow::Engine;
            QCOMPARE(!CodeTableFor(f.code).empty(), engine);
        }
        QVERIFY(CodeTableFor(M154R83).data() == CodeTableR83E2().data());
        QVERIFY(CodeTableFor(M73E3).data() == CodeTableM797().data());
    }

    // One code in a one-code answer, per family and table.
    void describe_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("row");
        // The code bytes 01 02 are shown as "P0102" when the family's table knows them.
        QTest::newRow("M154E2, first of its table") << int(M154E2) << "01 02" << "P0102|Низкий уровень сигнала с датчика расхода воздуха";
        QTest::newRow("J51E2, 01 35") << int(J51E2) << "01 35" << "P0135|Обрыв нагревателя датчика кислорода";
        QTest::newRow("M797E3, the same bytes")
            << int(M797E3) << "01 35" << "P0135|Датчик кислорода до нейтрализатора, нагреватель неисправен";
        QTest::newRow("VS51R83, an unknown code") << int(VS51R83) << "1A 0F" << "1A0F|Неизвестная ошибка";
        // 0030 is the first entry of the M7.9.7 table, yet J72E2 shows it as bare hex with the
        // unknown text, so a family looks only in its own table.
        QTest::newRow("J72E2, in the other table only") << int(J72E2) << "00 30" << "0030|Неизвестная ошибка";
        QTest::newRow("M73E3, last of its table")
            << int(M73E3) << "23 07" << "P2307|Катушка зажиг. цилиндра 4, замыкание цепи управления на борт. сеть";
        // 1622 is the last entry of the first table, so it is unknown to M73E3, which uses the
        // M7.9.7 table.
        QTest::newRow("M73E3, in the first table only") << int(M73E3) << "16 22" << "1622|Неизвестная ошибка";
    }
    void describe()
    {
        QFETCH(int, family);
        QFETCH(QString, bytes);
        QFETCH(QString, row);
        // The answer is the header byte, a count of 01, the two code bytes and one status byte.
        const Answer a = answer(("58 01 " + bytes + " E0").toLatin1().constData());
        const TroubleCodes c = DecodeTroubleCodes(family, a.resp, a.length);
        QCOMPARE(c.claimed, 1);
        QCOMPARE(rowsOf(c), QStringList{row});
    }

    // Records of N codes, and records whose count runs past the bytes that
    // came (even past the work copy: 255 codes would need 767 bytes).
    void records_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("claimed");
        QTest::addColumn<QStringList>("codes");
        // Each code is three bytes after the two-byte header: two code bytes, then a status byte.
        // claimed always echoes the count byte, even when fewer codes arrived.
        QTest::newRow("none") << QByteArray("58 00") << 0 << QStringList{};
        QTest::newRow("two, one unknown")
            << QByteArray("58 02 01 02 A0 17 01 E0") << 2 << QStringList{"P0102", "1701"};
        QTest::newRow("four") << QByteArray("58 04 01 71 E0 01 35 A0 03 27 E0 06 01 20") << 4
                              << QStringList{"P0171", "P0135", "P0327", "P0601"};
        QTest::newRow("count 5, two arrived")
            << QByteArray("58 05 01 71 E0 01 35 A0") << 5 << QStringList{"P0171", "P0135"};
        QTest::newRow("count 255, one arrived") << QByteArray("58 FF 01 71 E0") << 255 << QStringList{"P0171"};
        QTest::newRow("status byte missing: the code still came")
            << QByteArray("58 02 01 71 E0 01 35") << 2 << QStringList{"P0171", "P0135"};
        // Only one of the second code's two bytes arrived, so it gives no row.
        QTest::newRow("half a code is no code") << QByteArray("58 02 01 71 E0 01") << 2 << QStringList{"P0171"};
        QTest::newRow("count only") << QByteArray("58 03") << 3 << QStringList{};
        // A count of 0 ends the reading even though a whole code follows it.
        QTest::newRow("bytes past a count of 0 are not codes") << QByteArray("58 00 01 71 E0") << 0 << QStringList{};
    }
    void records()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, claimed);
        QFETCH(QStringList, codes);
        const Answer a = answer(hex.constData());
        // J51E2 is used for every row. 17 01 is not in its table, so it reads "1701".
        const TroubleCodes c = DecodeTroubleCodes(J51E2, a.resp, a.length);
        QCOMPARE(c.claimed, claimed);
        QStringList got;
        for (const TroubleCodeRow &r : c.rows)
            got << r.code;
        QCOMPARE(got, codes);
    }

    void fullWorkCopy()
    {
        // 84 codes fill the 255-byte copy; a count of 255 reads those and
        // stops at the copy's end.
        Answer a;
        // Filling with 0x01 makes every three-byte slot a readable code, so only the row count
        // matters here.
        a.resp.fill(0x01);
        a.resp[0] = 0x58;
        a.resp[1] = 0xFF;
        a.length = RespSize;
        QCOMPARE(int(DecodeTroubleCodes(M797E2, a.resp, a.length).rows.size()), (RespSize - 2) / 3);
        // A length far beyond the copy gives the same 84 rows, so the decoder never reads past
        // RespSize.
        QCOMPARE(int(DecodeTroubleCodes(M797E2, a.resp, 100000).rows.size()), (RespSize - 2) / 3);
    }

    // The grid after a reading: nothing of the reading before stays.
    void gridRule_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<QStringList>("rows");
        // No codes show a single row with this text and an empty description.
        const QString none = QStringLiteral("Ошибок нет|");
        const QString p0171 = QStringLiteral("P0171|Система слишком бедная");
        QTest::newRow("no codes after three") << QByteArray("58 03 01 71 E0 01 35 A0 03 27 E0") << QByteArray("58 00")
                                              << QStringList{none};
        QTest::newRow("one after three")
            << QByteArray("58 03 01 71 E0 01 35 A0 03 27 E0") << QByteArray("58 01 01 71 E0") << QStringList{p0171};
        QTest::newRow("two after none") << QByteArray("58 00") << QByteArray("58 02 01 71 E0 17 01 E0")
                                        << QStringList{p0171, QStringLiteral("1701|Неизвестная ошибка")};
        // A count with no code bytes leaves one empty row rather than the old code.
        QTest::newRow("a count with no code after one")
            << QByteArray("58 01 01 71 E0") << QByteArray("58 02") << QStringList{QStringLiteral("|")};
    }
    void gridRule()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, reading);
        QFETCH(QStringList, rows);
        TStringGrid grid(2);
        // The grid starts with one row, as the errors grid does before any reading.
        grid.SetRowCount(1);
        const Answer b = answer(before.constData());
        // The first reading fills the grid. The second must replace all of it, whatever the row
        // count was before.
        ShowCodeRows(&grid, DecodeTroubleCodes(J51E2, b.resp, b.length));
        const Answer r = answer(reading.constData());
        ShowCodeRows(&grid, DecodeTroubleCodes(J51E2, r.resp, r.length));
        QCOMPARE(gridRows(grid), rows);

        // Clearing leaves exactly one empty row, the same as a count with no codes.
        ClearCodeRows(&grid);
        QCOMPARE(gridRows(grid), QStringList{QStringLiteral("|")});
    }
};

QTEST_MAIN(TestEngineCodes)
#include "tst_engine_codes.moc"
