/*
 * Checks the Windows-1251 conversions in both directions. It decodes and re-encodes every assigned
 * byte at once, checks single bytes against known code points, encodes a Russian sentence, turns
 * characters outside the code page into '?', and exercises the pointer-and-length decoder. The
 * slots share no state. Each _data slot fills rows that QTest feeds one at a time to the slot of
 * the same name.
 */
#include "platform/cp1251.h"

#include <QtTest>

using platform::fromCp1251;
using platform::toCp1251;

class TstCp1251 : public QObject {
    Q_OBJECT

private slots:
    void everyMappedByteRoundTrips();
    void knownBytes_data();
    void knownBytes();
    void russianSample();
    void unmappableBecomesQuestionMark_data();
    void unmappableBecomesQuestionMark();
    void pointerOverload();
};

// All 255 bytes but one are decoded together, so the check covers the whole table: 255 characters,
// no U+FFFD, the exact bytes back on encoding, and no character used twice.
void TstCp1251::everyMappedByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        // 0x98 is skipped because it decodes to U+FFFD, which encodes to '?' and so could never
        // round-trip.
        if (b != 0x98)
            all.append(char(b));
    }
    const QString text = fromCp1251(all);
    QCOMPARE(text.size(), all.size());
    QVERIFY(!text.contains(QChar(0xFFFD)));
    QCOMPARE(toCp1251(text), all);

    // No two bytes decode to the same character.
    QSet<QChar> seen;
    for (QChar c : text)
        seen.insert(c);
    QCOMPARE(seen.size(), all.size());
}

void TstCp1251::knownBytes_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("code");
    // The ends of each run and the irregular characters.
    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("DEL") << 0x7F << 0x007F;
    QTest::newRow("Ђ") << 0x80 << 0x0402;
    QTest::newRow("low-9 quote") << 0x82 << 0x201A;
    QTest::newRow("euro") << 0x88 << 0x20AC;
    QTest::newRow("unassigned") << 0x98 << 0xFFFD;
    QTest::newRow("en dash") << 0x96 << 0x2013;
    QTest::newRow("em dash") << 0x97 << 0x2014;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("џ") << 0x9F << 0x045F;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("Ґ") << 0xA5 << 0x0490;
    QTest::newRow("Ё") << 0xA8 << 0x0401;
    QTest::newRow("«") << 0xAB << 0x00AB;
    QTest::newRow("degree") << 0xB0 << 0x00B0;
    QTest::newRow("ё") << 0xB8 << 0x0451;
    QTest::newRow("numero") << 0xB9 << 0x2116;
    QTest::newRow("»") << 0xBB << 0x00BB;
    QTest::newRow("ї") << 0xBF << 0x0457;
    QTest::newRow("А") << 0xC0 << 0x0410;
    QTest::newRow("Я") << 0xDF << 0x042F;
    QTest::newRow("а") << 0xE0 << 0x0430;
    QTest::newRow("я") << 0xFF << 0x044F;
}

void TstCp1251::knownBytes()
{
    QFETCH(int, byte);
    QFETCH(int, code);
    const QByteArray one(1, char(byte));
    const QString decoded = fromCp1251(one);
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(int(decoded.at(0).unicode()), code);
    // Encoding is checked only for assigned bytes, since U+FFFD goes back as '?', not 0x98.
    if (code != 0xFFFD)
        QCOMPARE(toCp1251(QString(QChar(char16_t(code)))), one);
}

void TstCp1251::russianSample()
{
    // One sentence hits ё, Ё, the numero sign and both guillemets next to ASCII. The expected
    // literal is split after \xB9 because a hex escape would otherwise swallow the following 5.
    const QString text = QStringLiteral("Ошибка №5: ёж «Ё»");
    // Built by hand from the code page: О ш и б к а blank № 5 : blank ё ж
    // blank « Ё ».
    const QByteArray expected("\xCE\xF8\xE8\xE1\xEA\xE0 \xB9"
                              "5: \xB8\xE6 \xAB\xA8\xBB");
    QCOMPARE(toCp1251(text), expected);
    QCOMPARE(fromCp1251(expected), text);
}

void TstCp1251::unmappableBecomesQuestionMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Latin-1 letter") << QStringLiteral("é") << QByteArray("?");
    QTest::newRow("Greek inside Russian") << QStringLiteral("аβя") << QByteArray("\xE0?\xFF");
    QTest::newRow("CJK") << QStringLiteral("x中y") << QByteArray("x?y");
    QTest::newRow("replacement char") << QString(QChar(0xFFFD)) << QByteArray("?");
    // The emoji is two UTF-16 units but must give a single '?'.
    QTest::newRow("emoji is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    // An unpaired surrogate still becomes one '?'.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstCp1251::unmappableBecomesQuestionMark()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp1251(text), bytes);
}

void TstCp1251::pointerOverload()
{
    // The literal holds five bytes counting its terminating zero; the length argument, not the
    // zero, decides how many are read.
    const char data[] = "\xCF\xEE\xF0\xF2"; // Порт
    QCOMPARE(fromCp1251(data, 4), QStringLiteral("Порт"));
    QCOMPARE(fromCp1251(data, 2), QStringLiteral("По"));
    QCOMPARE(fromCp1251(data, 0), QString());
    // A null pointer yields an empty string whatever the length, just as zero length does.
    QCOMPARE(fromCp1251(nullptr, 3), QString());
    // Embedded zero bytes are characters like any other.
    QCOMPARE(fromCp1251(QByteArray("a\0b", 3)).size(), 3);
}

QTEST_GUILESS_MAIN(TstCp1251)
#include "tst_cp1251.moc"
