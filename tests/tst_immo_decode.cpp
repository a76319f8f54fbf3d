// The immobilizer decoders from hand-made answers: parameter rows, key
// types, the APS6 state lines, inputs, code grids, the APS6.1 key rows of
// the two units and its error-status lines, answers shorter than their
// fields, and the tables themselves (sizes, first and last rows).
#include "immo/aps_tables.h"
#include "immo/decode_aps.h"
#include "link/frame.h"

#include <QtTest>

using namespace immo;

Q_DECLARE_METATYPE(immo::GridLines)

namespace {

// The answer as the parser gives it for a frame from `source` carrying
// `data` (hex); `cut` bytes of the frame are lost at its end.
kwp::Answer answer(const char *data, uint8_t source = kImmobilizer, int cut = 0)
{
    const QByteArray d = QByteArray::fromHex(data);
    // Frame layout: the length byte 0x80 + n, tester, source, n data bytes, then the byte sum. For
    // "615312ab" that is 0x84, tester, source, four data bytes and a checksum, eight bytes in all.
    // The buffer must hold n + 4 bytes.
    uint8_t rx[kwp::kBufferSize] = {};
    rx[0] = uint8_t(0x80 + d.size());
    rx[1] = kwp::kTester;
    rx[2] = source;
    std::memcpy(rx + 3, d.constData(), size_t(d.size()));
    uint8_t sum = 0;
    for (int i = 0; i < d.size() + 3; ++i)
        sum = uint8_t(sum + rx[i]);
    rx[d.size() + 3] = sum;
    // `cut` shortens the length passed to the parser. For the nine-byte key answer with cut 3, 13
    // - 3 = 10 bytes arrive, so the checksum and the last two key bytes are lost.
    return kwp::ParseFrame(rx, int(d.size()) + 4 - cut);
}

// "code|text" per entry, "" for a blank line.
QStringList lines(const GridLines &g)
{
    QStringList out;
    for (const GridLine &l : g)
        out << (l.blank ? QString() : l.code + QLatin1Char('|') + l.text);
    return out;
}

QStringList cells(const std::vector<Cell> &c)
{
    QStringList out;
    for (const Cell &x : c)
        out << QString::number(x.row) + QLatin1Char('=') + x.text;
    return out;
}

} // namespace

class TestImmoDecode : public QObject {
    Q_OBJECT
private slots:
    // Sizes, first and last rows: a row lost or shifted in the
    // transcription shows here.
    void tables_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Each row records a table's size with its first and last entries, rendered as text, so
        // they can be checked against fixed strings.
        auto row = [](const char *name, std::size_t n, const QString &first, const QString &last) {
            QTest::newRow(name) << int(n) << first << last;
        };
        row("APS6 parameters", kAps6ParamNames.size(), kAps6ParamNames.front(), kAps6ParamNames.back());
        row("APS6.1 parameters", kAps61ParamNames.size(), kAps61ParamNames.front(), kAps61ParamNames.back());
        auto out = [](const Aps6Output &o) {
            QString s = QString::fromUtf8(o.item) + QStringLiteral(" on");
            for (int i = 0; i < o.onLength; ++i)
                s += QStringLiteral(" %1").arg(o.on[i], 2, 16, QLatin1Char('0'));
            s += QStringLiteral(" off");
            for (int i = 0; i < o.offLength; ++i)
                s += QStringLiteral(" %1").arg(o.off[i], 2, 16, QLatin1Char('0'));
            return s;
        };
        row("APS6 outputs", kAps6Outputs.size(), out(kAps6Outputs.front()), out(kAps6Outputs.back()));
        auto in = [](const Aps6Input &i) {
            return QStringLiteral("%1 %2 %3/%4")
                .arg(QString::fromUtf8(i.item))
                .arg(i.id, 2, 16)
                .arg(QString::fromUtf8(i.whenOne), QString::fromUtf8(i.whenZero));
        };
        row("APS6 inputs", kAps6Inputs.size(), in(kAps6Inputs.front()), in(kAps6Inputs.back()));
        auto bit = [](const CodeBit &b) {
            return QStringLiteral("%1|%2|%3").arg(b.bit).arg(QString::fromUtf8(b.code), QString::fromUtf8(b.text));
        };
        row("APS6 codes", kAps6CodeBits.size(), bit(kAps6CodeBits.front()), bit(kAps6CodeBits.back()));
        row("APS6 second code byte", kAps6SecondCodeBits.size(), bit(kAps6SecondCodeBits.front()),
            bit(kAps6SecondCodeBits.back()));
        row("identification stages", kAps6IdentStages.size(), kAps6IdentStages.front(), kAps6IdentStages.back());
        row("learning stage", kAps6LearningBits.size(), bit(kAps6LearningBits.front()), bit(kAps6LearningBits.back()));
        row("last code byte", kAps6LastByteBits.size(), bit(kAps6LastByteBits.front()), bit(kAps6LastByteBits.back()));
        row("APS6 state", kAps6StateBits.size(), bit(kAps6StateBits.front()), bit(kAps6StateBits.back()));
        auto test = [](const Aps61Output &o) { return QStringLiteral("%1 31 %2").arg(o.item).arg(o.routine, 2, 16); };
        row("APS6.1 outputs", kAps61Outputs.size(), test(kAps61Outputs.front()), test(kAps61Outputs.back()));
        auto stat = [](const StatByte &s) {
            return QStringLiteral("%1 %2 (%3): %4 .. %5")
                .arg(s.tag, s.title)
                .arg(s.count)
                .arg(QString::fromUtf8(s.entries[0].text), QString::fromUtf8(s.entries[std::size_t(s.count - 1)].text));
        };
        row("APS6.1 status bytes", kAps61StatBytes.size(), stat(kAps61StatBytes.front()), stat(kAps61StatBytes.back()));
        // One extra row per status byte checks that byte's own entry list, tagged STAT0 to STAT5.
        for (std::size_t i = 0; i < kAps61StatBytes.size(); ++i) {
            const StatByte &s = kAps61StatBytes[i];
            QTest::addRow("STAT%d entries", int(i)) << s.count << QString::fromUtf8(s.entries[0].text)
                                                   << QString::fromUtf8(s.entries[std::size_t(s.count - 1)].text);
        }
    }
    void tables()
    {
        static const QMap<QString, QStringList> expected = {
            {"APS6 parameters", {"10", " Идентификатор кода иммобилайзера в EEPROM", " Серийный номер изделия"}},
            {"APS6.1 parameters", {"16", " Идентификатор кода иммобилайзера в EEPROM", " Серийный номер изделия"}},
            {"APS6 outputs",
             {"8", "Реле стеклоподъемников on 30 52 06 01 off 30 52 06 00",
              "Тестовый режим базовой станции on 30 a3 06 01 off 30 a3 06 00"}},
            {"APS6 inputs", {"8", "Зажигание 66 Включено/Выключено", "Задний ход 54 Включен/Выключен"}},
            {"APS6 codes",
             {"8", "7| 6001|Иммобилайзер не снят с охраны",
              "0| 6010|Иммобилайзер определил ошибку информации о состоянии системы"}},
            {"APS6 second code byte",
             {"5", "7| 6011|В заключительной сессии идентификации контроллер выдал признак ошибки",
              "3| 6015|Иммобилайзер обнаружил неисправность цепи антенны"}},
            {"identification stages", {"8", "- чтение идентификатора", "- проверка записи второго байта пароля"}},
            {"learning stage",
             {"8", "7||Процедура обучения начата", "0||В качестве пароля системы используется старый пароль"}},
            {"last code byte",
             {"2", "1||Началась запись пароля системы в красный ключ",
              "0||Иммобилайзер ждет сеанса обучения с контроллером"}},
            {"APS6 state",
             {"7", "0|| Иммобилайзер имеет в памяти сохраненный код", "6|| Иммобилайзер обучен двум черным ключам"}},
            {"APS6.1 outputs", {"4", "Индикатор 31 61", "Зуммер 31 57"}},
            {"APS6.1 status bytes",
             {"6",
              "STAT0: Ошибки коммуникации иммобилайзера и КСУД (7): Получено подряд два запроса "
              "StartSecuritySession .. Неизвестная ошибка",
              "STAT5: Ошибки установлены в следующих шагах выполнения процедуры (8): Шаги с 4 по 8 .. Шаг 5 "
              "(после трех звуковых сигналов)"}},
            {"STAT0 entries", {"7", "Получено подряд два запроса StartSecuritySession", "Неизвестная ошибка"}},
            {"STAT1 entries", {"14", "Ошибка антенны", "Попытка обучить один и тот же ключ второй раз"}},
            {"STAT2 entries", {"8", "Инициализация базовой станции", "Неизвестная ошибка"}},
            {"STAT3 entries", {"4", "Ошибка при работе со своим обучающим ключом", "Неизвестная ошибка"}},
            {"STAT4 entries", {"7", "при выключении зажигания", "Неизвестная ошибка"}},
            {"STAT5 entries", {"8", "Шаги с 4 по 8", "Шаг 5 (после трех звуковых сигналов)"}},
        };
        QFETCH(int, size);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // Expected values are found by the row tag. A tag missing from the map yields an empty
        // list and fails the size check at once, instead of comparing against nothing.
        const QStringList want = expected.value(QString::fromUtf8(QTest::currentDataTag()));
        QCOMPARE(want.size(), 3);
        QCOMPARE(QString::number(size), want[0]);
        QCOMPARE(first, want[1]);
        QCOMPARE(last, want[2]);
    }

    // The APS6 answer decoder: parameter rows, state lines, negative texts;
    // a field whose bytes did not all arrive is not shown.
    void aps6Answer_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QStringList>("cells");
        // "-" stands for an absent optional: no state result was produced at all. An empty list
        // means a state result with no lines.
        QTest::addColumn<QStringList>("state"); // "-": the state grid untouched
        QTest::addColumn<QString>("negative");
        const QStringList keep{"-"};
        QTest::newRow("code id") << QByteArray("615312ab") << 0 << QStringList{"0=12AB"} << keep << "";
        QTest::newRow("working key")
            << QByteArray("6154040001a1b2c3d4") << 0 << QStringList{"1=Рабочий", "2=0001", "3=A1B2C3D4"} << keep << "";
        QTest::newRow("key type 06 is working")
            << QByteArray("6154060001a1b2c3d4") << 0 << QStringList{"1=Рабочий", "2=0001", "3=A1B2C3D4"} << keep << "";
        QTest::newRow("learning key")
            << QByteArray("61540000010a0b0c0d") << 0 << QStringList{"1=Обучающий", "2=0001", "3=0A0B0C0D"} << keep << "";
        QTest::newRow("key type 02 is undefined")
            << QByteArray("61540200010a0b0c0d") << 0 << QStringList{"1=Не определен", "2=0001", "3=0A0B0C0D"} << keep << "";
        // Type 01 produces no type cell, though the counter and key cells are still filled.
        QTest::newRow("key type 01 keeps the cell")
            << QByteArray("61540100010a0b0c0d") << 0 << QStringList{"2=0001", "3=0A0B0C0D"} << keep << "";
        // The four key bytes are simply absent here. Only the fields whose bytes arrived are
        // shown.
        QTest::newRow("key answer cut after the mark")
            << QByteArray("6154040001") << 0 << QStringList{"1=Рабочий", "2=0001"} << keep << "";
        QTest::newRow("key answer claiming bytes that never came")
            << QByteArray("6154040001a1b2c3d4") << 3 << QStringList{"1=Рабочий", "2=0001"} << keep << "";
        QTest::newRow("learnt keys") << QByteArray("615502") << 0 << QStringList{"4=2"} << keep << "";
        QTest::newRow("learnt keys 255") << QByteArray("6155ff") << 0 << QStringList{"4=255"} << keep << "";
        QTest::newRow("red key") << QByteArray("617001020304") << 0 << QStringList{"5=01020304"} << keep << "";
        QTest::newRow("black key 2") << QByteArray("6172deadbeef") << 0 << QStringList{"7=DEADBEEF"} << keep << "";
        // Black key 2 (0x72) fills row 7, but key 3 (0x73) produces no cell in the APS6 decoder.
        QTest::newRow("black key 3 only logged") << QByteArray("6173deadbeef") << 0 << QStringList{} << keep << "";
        QTest::newRow("maker") << QByteArray("619300d1a006") << 0 << QStringList{"8=00D1A006"} << keep << "";
        QTest::newRow("serial") << QByteArray("619400123456") << 0 << QStringList{"9=00123456"} << keep << "";
        // A serial needs four bytes. With three, the row is left unfilled.
        QTest::newRow("serial, three bytes") << QByteArray("6194001234") << 0 << QStringList{} << keep << "";
        // 05 has bits 0 and 2 set, giving the first and third lines of the 7F list. The state
        // table's seven entries cover bits 0 to 6.
        QTest::newRow("state 05")
            << QByteArray("612305") << 0 << QStringList{}
            << QStringList{" Иммобилайзер имеет в памяти сохраненный код", " Иммобилайзер снят с охраны своим ключом"}
            << "";
        QTest::newRow("state 00") << QByteArray("612300") << 0 << QStringList{} << QStringList{} << "";
        // The table has no bit-7 entry, so 0x80 gives an empty but present state list.
        QTest::newRow("state 80: bit 7 not shown") << QByteArray("612380") << 0 << QStringList{} << QStringList{} << "";
        QTest::newRow("state 7F")
            << QByteArray("61237f") << 0 << QStringList{}
            << QStringList{" Иммобилайзер имеет в памяти сохраненный код",
                           " Контроллер СУД находится в чистом состоянии",
                           " Иммобилайзер снят с охраны своим ключом",
                           " Иммобилайзер ждет сеанс обучения в текущей процедуре обучения",
                           " Началась запись пароля в красный ключ",
                           " Пароль в красном ключе не совпадает с записанным в иммобилайзере",
                           " Иммобилайзер обучен двум черным ключам"}
            << "";
        // Without the state byte no state result is produced, so the grid is left as it was.
        QTest::newRow("state without its byte") << QByteArray("6123") << 0 << QStringList{} << keep << "";
        // A reply starting with 7f carries the refusal code in its third byte, shown as "ERROR 31:
        // requestOutOfRange". With that byte missing, no text is produced.
        QTest::newRow("negative") << QByteArray("7f2131") << 0 << QStringList{} << keep << "ERROR 31: requestOutOfRange";
        QTest::newRow("negative without its code") << QByteArray("7f21") << 0 << QStringList{} << keep << "";
        QTest::newRow("identification only logged") << QByteArray("5a8041") << 0 << QStringList{} << keep << "";
        QTest::newRow("output answer only logged") << QByteArray("70520601") << 0 << QStringList{} << keep << "";
    }
    void aps6Answer()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, cut);
        QFETCH(QStringList, cells);
        QFETCH(QStringList, state);
        QFETCH(QString, negative);
        const Aps6Answer r = DecodeAps6Answer(answer(data.constData(), kImmobilizer, cut));
        QCOMPARE(::cells(r.cells), cells);
        if (state == QStringList{"-"})
            QVERIFY(!r.state);
        else
            QCOMPARE(r.state.value_or(QStringList{"-"}), state);
        QCOMPARE(r.negative.value_or(QString()), negative);
    }

    void aps6Input_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("state"); // "-": Label1 untouched
        QTest::addColumn<QString>("negative");
        QTest::newRow("driver door open") << QByteArray("70650101") << "Открыта" << "";
        QTest::newRow("driver door closed") << QByteArray("70650100") << "Закрыта" << "";
        // Only 01 and 00 map to the input's two texts. Any other value leaves the label as it was.
        QTest::newRow("state 2 keeps the label") << QByteArray("70650102") << "-" << "";
        QTest::newRow("ignition on") << QByteArray("70660101") << "Включено" << "";
        QTest::newRow("reverse off") << QByteArray("70540100") << "Выключен" << "";
        QTest::newRow("unknown input") << QByteArray("70990101") << "-" << "";
        QTest::newRow("state byte missing") << QByteArray("706501") << "-" << "";
        // A refusal both sets the label to "Не определено" and reports the error text.
        QTest::newRow("refused") << QByteArray("7f3031") << "Не определено" << "ERROR 31: requestOutOfRange";
    }
    void aps6Input()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, state);
        QFETCH(QString, negative);
        const Aps6InputAnswer r = DecodeAps6Input(answer(data.constData()));
        QCOMPARE(r.state.value_or(QStringLiteral("-")), state);
        QCOMPARE(r.negative.value_or(QString()), negative);
    }

    // The code answer: both grids' lines, or none when the unit reports no
    // codes or the answer is short.
    void aps6Codes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("accumulated");
        // Byte 3 of the answer feeds the stored grid: 0x80 is bit 7, the first code-table entry,
        // 6001.
        QTest::newRow("6001 stored") << QByteArray("5801008000000000") << true << QStringList{}
                                     << QStringList{" 6001|Иммобилайзер не снят с охраны"};
        // 0x09 sets bit 3 of the second code byte, which is 6015, the last entry of that table.
        // The same byte selects the stage line, which is preceded by a blank line and a heading.
        QTest::newRow("antenna, identification stage")
            << QByteArray("5801000000090000") << true << QStringList{}
            << QStringList{" 6015|Иммобилайзер обнаружил неисправность цепи антенны", "",
                           "|Этап идентификации транспондера, где произошла ошибка:", "|- процедура идентификации"};
        // Byte 3 = C0 gives bits 7 and 6 (6001, 6002) in the stored grid. Byte 4 = 41 gives bits 6
        // and 0 (6002, 6010) in the current grid. Lines appear from bit 7 downward.
        QTest::newRow("current and stored, bit 7 first")
            << QByteArray("580200c041000000") << true
            << QStringList{" 6002|Нет транспондера в замке зажигания",
                           " 6010|Иммобилайзер определил ошибку информации о состоянии системы"}
            << QStringList{" 6001|Иммобилайзер не снят с охраны", " 6002|Нет транспондера в замке зажигания"};
        // 0x20 is bit 5, code 6013. Its low three bits are zero, and the test expects the first
        // stage line.
        QTest::newRow("stage 0 with a second-byte code")
            << QByteArray("5801000000200000") << true << QStringList{}
            << QStringList{" 6013|Неисправность цепи управления плафоном внутреннего освещения салона", "",
                           "|Этап идентификации транспондера, где произошла ошибка:", "|- чтение идентификатора"};
        // 81 sets the learning table's bits 7 and 0, and 03 sets both entries of the last-byte
        // table. Together they form one section under a blank line and a heading.
        QTest::newRow("learning and last byte")
            << QByteArray("5801000000008103") << true << QStringList{}
            << QStringList{"", "|Этап процедуры обучения", "|Процедура обучения начата",
                           "|В качестве пароля системы используется старый пароль",
                           "|Началась запись пароля системы в красный ключ",
                           "|Иммобилайзер ждет сеанса обучения с контроллером"};
        // The last-byte table has entries only for bits 1 and 0, so FC adds nothing. The grids are
        // still rebuilt, just empty.
        QTest::newRow("last byte, other bits not shown")
            << QByteArray("58010000000000fc") << true << QStringList{} << QStringList{};
        // A zero in byte 1 means no rebuild, even though byte 3 has bit 7 set.
        QTest::newRow("no codes reported keeps the grids") << QByteArray("5800008000000000") << false << QStringList{}
                                                           << QStringList{};
        QTest::newRow("short answer keeps the grids") << QByteArray("58010080") << false << QStringList{}
                                                      << QStringList{};
        QTest::newRow("refused") << QByteArray("7f1822") << false << QStringList{} << QStringList{};
    }
    void aps6Codes()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, rebuilt);
        QFETCH(QStringList, current);
        QFETCH(QStringList, accumulated);
        const Aps6Codes r = DecodeAps6Codes(answer(data.constData()));
        // Either both grids are rebuilt or neither is. A partial update would leave the two tables
        // out of step.
        QCOMPARE(bool(r.current), rebuilt);
        QCOMPARE(bool(r.accumulated), rebuilt);
        if (rebuilt) {
            QCOMPARE(lines(*r.current), current);
            QCOMPARE(lines(*r.accumulated), accumulated);
        }
        // Only refused replies expect a negative text. Every other row must produce none.
        const bool refused = data.startsWith("7f");
        QCOMPARE(r.negative.value_or(QString()),
                 refused ? QStringLiteral("ERROR 22: conditionsNotCorrectOrRequestSequenceError") : QString());
    }

    // The black keys go to rows 6..9 from the immobilizer, 10..13 from the
    // door module; the other rows do not depend on who answered.
    void aps61Answer_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("key 1 from the door") << QByteArray("61710a0b0c0d") << int(kDoorModule) << QStringList{"10=0A0B0C0D"};
        // The same key answer lands in a different row depending on who sent it: key n goes to row
        // 5 + n from the immobilizer and to row 9 + n from the door module.
        QTest::newRow("key 1 from the immobilizer") << QByteArray("61710a0b0c0d") << int(kImmobilizer)
                                                    << QStringList{"6=0A0B0C0D"};
        QTest::newRow("key 4 from the door") << QByteArray("617401020304") << int(kDoorModule) << QStringList{"13=01020304"};
        QTest::newRow("key 4 from the immobilizer") << QByteArray("617401020304") << int(kImmobilizer)
                                                    << QStringList{"9=01020304"};
        QTest::newRow("code id from the door") << QByteArray("615312ab") << int(kDoorModule) << QStringList{"0=12AB"};
        QTest::newRow("working key") << QByteArray("6154040001a1b2c3d4") << int(kImmobilizer)
                                     << QStringList{"1=Рабочий", "2=0001", "3=A1B2C3D4"};
        QTest::newRow("learnt keys") << QByteArray("615504") << int(kImmobilizer) << QStringList{"4=4"};
        QTest::newRow("red key") << QByteArray("617001020304") << int(kImmobilizer) << QStringList{"5=01020304"};
        // In APS6.1 the maker and serial rows move to 14 and 15, after the eight black-key rows.
        // In APS6 they are rows 8 and 9.
        QTest::newRow("maker") << QByteArray("619300d1a006") << int(kImmobilizer) << QStringList{"14=00D1A006"};
        QTest::newRow("serial") << QByteArray("619400123456") << int(kImmobilizer) << QStringList{"15=00123456"};
        // Three key bytes instead of four: no cell, whoever sent it.
        QTest::newRow("key cut short") << QByteArray("6172010203") << int(kDoorModule) << QStringList{};
        QTest::newRow("test answer only logged") << QByteArray("7161") << int(kImmobilizer) << QStringList{};
    }
    void aps61Answer()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, source);
        QFETCH(QStringList, cells);
        const Aps61Answer r = DecodeAps61Answer(answer(data.constData(), uint8_t(source)));
        QCOMPARE(::cells(r.cells), cells);
        QVERIFY(!r.negative);
    }

    void aps61Errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("lines"); // "-": the grid untouched
        // After 61 23, six bytes follow, STAT0 to STAT5 in order. Each non-zero byte adds its
        // heading followed by one line per set bit that has a text.
        const QString h0 = "STAT0:|Ошибки коммуникации иммобилайзера и КСУД";
        const QString h1 = "STAT1:|Ошибки чтения транспондера, и выполнения процедуры обучения";
        const QString h3 = "STAT3:|Дополнительные данные об ошибке работы с транспондером";
        const QString h5 = "STAT5:|Ошибки установлены в следующих шагах выполнения процедуры";
        QTest::newRow("all zero") << QByteArray("6123000000000000") << QStringList{};
        // 45 sets bits 6, 2 and 0, yet only two texts appear, so not every set bit has one.
        QTest::newRow("STAT1 45")
            << QByteArray("6123004500000000")
            << QStringList{h1, "|Отсутствие ответа от транспондера", "|В процедуре использован неправильный ключ"};
        // Bits 3 and 4 of STAT1 have no text, leaving the heading alone.
        QTest::newRow("STAT1 18: bits 3 and 4 not shown") << QByteArray("6123001800000000") << QStringList{h1};
        QTest::newRow("STAT3 20")
            << QByteArray("6123000000200000") << QStringList{h3, "|Ошибка при работе со своим обучающим ключом"};
        QTest::newRow("STAT3 01") << QByteArray("6123000000010000") << QStringList{h3, "|Неизвестная ошибка"};
        QTest::newRow("STAT3 81")
            << QByteArray("6123000000810000")
            << QStringList{h3, "|Ошибка при работе с обучающим или рабочим ключом", "|Неизвестная ошибка"};
        // Several unlisted bits still produce a single "Неизвестная ошибка" line, not one per bit.
        QTest::newRow("STAT3 1F: one unknown") << QByteArray("61230000001f0000") << QStringList{h3, "|Неизвестная ошибка"};
        QTest::newRow("STAT0 C0") << QByteArray("6123c00000000000") << QStringList{h0, "|Неизвестная ошибка"};
        QTest::newRow("STAT0 01 and STAT5 02")
            << QByteArray("6123010000000002")
            << QStringList{h0, "|Получено подряд два запроса StartSecuritySession", h5, "|Шаг 8"};
        QTest::newRow("STAT2 81")
            << QByteArray("6123000081000000")
            << QStringList{"STAT2:|Этап работы с транспондером, после которого произошла ошибка",
                           "|Инициализация базовой станции", "|Неизвестная ошибка"};
        QTest::newRow("STAT4 C1")
            << QByteArray("612300000000c100")
            << QStringList{"STAT4:|Ошибка в работе с транспондером возникла:", "|при выключении зажигания",
                           "|Неизвестная ошибка"};
        // With only five status bytes, or under another identifier, no lines are returned and the
        // grid is left as it was.
        QTest::newRow("five status bytes keep the grid") << QByteArray("61230100000000") << QStringList{"-"};
        QTest::newRow("another identifier") << QByteArray("6124010000000000") << QStringList{"-"};
    }
    void aps61Errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, lines);
        const Aps61Errors r = DecodeAps61Errors(answer(data.constData()));
        if (lines == QStringList{"-"})
            QVERIFY(!r.lines);
        else
            QCOMPARE(::lines(r.lines.value_or(GridLines{{"-", "-"}})), lines);
    }

    void identification_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("aps61");
        QTest::newRow("I from the immobilizer") << QByteArray("5a804936314b") << int(kImmobilizer) << true;
        QTest::newRow("A from the immobilizer") << QByteArray("5a804136") << int(kImmobilizer) << false;
        QTest::newRow("I from the door module") << QByteArray("5a804936") << int(kDoorModule) << false;
        QTest::newRow("refused with code 49") << QByteArray("7f1a49") << int(kImmobilizer) << false;
        QTest::newRow("no text") << QByteArray("5a80") << int(kImmobilizer) << false;
    }
    void identification()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, source);
        QFETCH(bool, aps61);
        QCOMPARE(IdentifiesAps61(answer(data.constData(), uint8_t(source))), aps61);
    }
};

QTEST_GUILESS_MAIN(TestImmoDecode)
#include "tst_immo_decode.moc"
