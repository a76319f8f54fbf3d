/*
 * Decodes the OBD-II live-data PIDs 00 to 60. kRows lists each PID in ascending order with its
 * data length, kind, caption, unit, chart axis and value source, and findPid looks a PID up by
 * binary search. decodePid turns the data bytes of a reply into a LiveValue. It sends numeric rows
 * through the engine's ValueSource decoder and enumerations through the text tables below.
 * SupportedPids gathers the support bitmaps of PIDs 00, 20, 40 and on, and answers which PIDs to
 * poll and which ones the unit claims but this table cannot name.
 */
#include "engine/obdpids.h"

#include "link/hex.h"

#include <algorithm>
#include <array>

namespace obd {

namespace {

using engine::fixedPoint;
using engine::ParamScale;
using engine::wholeNumber;
using enum engine::RawKind;
using enum PidKind;

// The axis of every row whose kind is not Value. kNone is the source of those rows, and decodePid
// reads a source only for Value rows.
constexpr ParamScale kNoScale{0, 1, 1, 0, 0};
// A value of one byte at A (offset 2), of two bytes at A B.
constexpr engine::ValueSource kNone = wholeNumber(U8, 2);
// raw times 100/255: 255 gives 100, and 128 gives 50.196…, written with one decimal.
constexpr engine::ValueSource kPercentA = fixedPoint(U8, 2, 100.0 / 255, 0, 4, 1);
// raw minus 40: 0 gives −40 °C and 255 gives 215, the two ends of kTemp.
constexpr engine::ValueSource kTempA = wholeNumber(U8, 2, 1, -40);
// raw times 100/128, minus 100: 128 is 0 %, 0 is −100 % and 255 is about 99.2 %.
constexpr engine::ValueSource kTrimA = fixedPoint(U8, 2, 100.0 / 128, -100, 4, 1);
// 1/200 V a step, so 255 reaches 1.275 V, the top of kO2.
constexpr engine::ValueSource kO2Volts = fixedPoint(U8, 2, 1.0 / 200, 0, 4, 3);
// Offset 4 reads the third and fourth data bytes, C and D, high byte first. 65535 gives just under
// 8 V, the top of kWideO2.
constexpr engine::ValueSource kWideVolts = fixedPoint(U16Be, 4, 8.0 / 65536, 0, 4, 3);
// C D as a current, raw/256 − 128: 0x8000 is 0 mA and 0 is −128 mA.
constexpr engine::ValueSource kWideMaSource = fixedPoint(U16Be, 4, 1.0 / 256, -128, 5, 2);
// A B in tenths of a degree above −40: raw 4400 gives 400 °C.
constexpr engine::ValueSource kCatTemp = fixedPoint(U16Be, 2, 0.1, -40, 5, 1);
// A B as a plain whole number, for the counters of seconds, minutes, kilometres and warm-ups.
constexpr engine::ValueSource kWordA = wholeNumber(U16Be, 2);

// Fields: low, high, grid step, label decimals, flag. None of these axes is a flag.
constexpr ParamScale kPercent{0, 100, 20, 0, 0};
constexpr ParamScale kTrim{-100, 100, 25, 0, 0};
constexpr ParamScale kTemp{-40, 215, 50, 0, 0};
constexpr ParamScale kO2{0, 1.275, 0.25, 2, 0};
constexpr ParamScale kWideO2{0, 8, 1, 1, 0};
constexpr ParamScale kWideMa{-128, 128, 32, 0, 0};
constexpr ParamScale kCat{-40, 1000, 200, 0, 0};
constexpr ParamScale kMinutes{0, 65535, 10000, 0, 0};

// Oxygen sensors by their place, as J1979 numbers them from PID 14 on.
#define O2_ROW(pid, where)                                                                                             \
    {                                                                                                                  \
        pid, 2, Value, "Напряжение датчика кислорода " where, "В", kO2, kO2Volts                                       \
    }
// The same for wide-band sensors 1 to 8: four data bytes, with the voltage taken from C D.
#define WIDE_ROW(pid, where)                                                                                           \
    {                                                                                                                  \
        pid, 4, Value, "Напряжение широкополосного датчика кислорода " where, "В", kWideO2, kWideVolts                 \
    }
// The current form of the same sensors, PIDs 34 to 3B, also from C D.
#define WIDEMA_ROW(pid, where)                                                                                         \
    {                                                                                                                  \
        pid, 4, Value, "Ток широкополосного датчика кислорода " where, "мА", kWideMa, kWideMaSource                    \
    }

constexpr PidRow kRows[] = {
    {0x00, 4, Bitmap, "Поддерживаемые параметры 01-20", "", kNoScale, kNone},
    {0x01, 4, Monitors, "Состояние мониторов с момента стирания кодов", "", kNoScale, kNone},
    {0x02, 2, FreezeCode, "Код, записавший стоп-кадр", "", kNoScale, kNone},
    {0x03, 2, FuelSystem, "Состояние топливной системы", "", kNoScale, kNone},
    {0x04, 1, Value, "Расчётная нагрузка двигателя", "%", kPercent, kPercentA},
    {0x05, 1, Value, "Температура охлаждающей жидкости", "°С", kTemp, kTempA},
    {0x06, 1, Value, "Кратковременная коррекция топливоподачи, ряд 1", "%", kTrim, kTrimA},
    {0x07, 1, Value, "Долговременная коррекция топливоподачи, ряд 1", "%", kTrim, kTrimA},
    {0x08, 1, Value, "Кратковременная коррекция топливоподачи, ряд 2", "%", kTrim, kTrimA},
    {0x09, 1, Value, "Долговременная коррекция топливоподачи, ряд 2", "%", kTrim, kTrimA},
    {0x0A, 1, Value, "Давление топлива (избыточное)", "кПа", {0, 765, 100, 0, 0}, wholeNumber(U8, 2, 3)},
    {0x0B, 1, Value, "Абсолютное давление во впускном коллекторе", "кПа", {0, 255, 50, 0, 0}, wholeNumber(U8, 2)},
    {0x0C, 2, Value, "Обороты двигателя", "об/мин", {0, 8000, 1000, 0, 0}, fixedPoint(U16Be, 2, 0.25, 0, 6, 0)},
    {0x0D, 1, Value, "Скорость автомобиля", "км/ч", {0, 255, 50, 0, 0}, wholeNumber(U8, 2)},
    {0x0E, 1, Value, "Угол опережения зажигания", "°ПКВ", {-64, 64, 16, 0, 0}, fixedPoint(U8, 2, 0.5, -64, 4, 1)},
    {0x0F, 1, Value, "Температура воздуха на впуске", "°С", kTemp, kTempA},
    {0x10, 2, Value, "Массовый расход воздуха", "г/с", {0, 300, 50, 0, 0}, fixedPoint(U16Be, 2, 0.01, 0, 6, 2)},
    {0x11, 1, Value, "Положение дроссельной заслонки", "%", kPercent, kPercentA},
    {0x12, 1, SecondaryAir, "Управление вторичным воздухом", "", kNoScale, kNone},
    {0x13, 1, SensorsPresent, "Установленные датчики кислорода", "", kNoScale, kNone},
    O2_ROW(0x14, "1 ряда 1"),
    O2_ROW(0x15, "2 ряда 1"),
    O2_ROW(0x16, "3 ряда 1"),
    O2_ROW(0x17, "4 ряда 1"),
    O2_ROW(0x18, "1 ряда 2"),
    O2_ROW(0x19, "2 ряда 2"),
    O2_ROW(0x1A, "3 ряда 2"),
    O2_ROW(0x1B, "4 ряда 2"),
    {0x1C, 1, Standard, "Стандарт бортовой диагностики", "", kNoScale, kNone},
    {0x1D, 1, SensorsPresent, "Установленные датчики кислорода (4 ряда)", "", kNoScale, kNone},
    {0x1E, 1, Auxiliary, "Отбор мощности", "", kNoScale, kNone},
    {0x1F, 2, Value, "Время работы двигателя с пуска", "с", {0, 3600, 600, 0, 0}, kWordA},
    {0x20, 4, Bitmap, "Поддерживаемые параметры 21-40", "", kNoScale, kNone},
    {0x21, 2, Value, "Пробег с горящей лампой неисправности", "км", {0, 65535, 10000, 0, 0}, kWordA},
    {0x22,
     2,
     Value,
     "Давление в топливной рампе (отн. разрежения)",
     "кПа",
     {0, 5178, 1000, 0, 0},
     fixedPoint(U16Be, 2, 0.079, 0, 6, 1)},
    {0x23, 2, Value, "Давление в топливной рампе", "кПа", {0, 655350, 100000, 0, 0}, wholeNumber(U16Be, 2, 10)},
    WIDE_ROW(0x24, "1"),
    WIDE_ROW(0x25, "2"),
    WIDE_ROW(0x26, "3"),
    WIDE_ROW(0x27, "4"),
    WIDE_ROW(0x28, "5"),
    WIDE_ROW(0x29, "6"),
    WIDE_ROW(0x2A, "7"),
    WIDE_ROW(0x2B, "8"),
    {0x2C, 1, Value, "Заданное открытие клапана рециркуляции", "%", kPercent, kPercentA},
    {0x2D, 1, Value, "Ошибка рециркуляции отработавших газов", "%", kTrim, kTrimA},
    {0x2E, 1, Value, "Заданная продувка адсорбера", "%", kPercent, kPercentA},
    {0x2F, 1, Value, "Уровень топлива", "%", kPercent, kPercentA},
    {0x30, 1, Value, "Прогревов с момента стирания кодов", "", {0, 255, 50, 0, 0}, wholeNumber(U8, 2)},
    {0x31, 2, Value, "Пробег с момента стирания кодов", "км", {0, 65535, 10000, 0, 0}, kWordA},
    {0x32, 2, Value, "Давление паров топлива", "Па", {-8192, 8192, 2048, 0, 0}, fixedPoint(S16Be, 2, 0.25, 0, 6, 2)},
    {0x33, 1, Value, "Атмосферное давление", "кПа", {0, 255, 50, 0, 0}, wholeNumber(U8, 2)},
    WIDEMA_ROW(0x34, "1"),
    WIDEMA_ROW(0x35, "2"),
    WIDEMA_ROW(0x36, "3"),
    WIDEMA_ROW(0x37, "4"),
    WIDEMA_ROW(0x38, "5"),
    WIDEMA_ROW(0x39, "6"),
    WIDEMA_ROW(0x3A, "7"),
    WIDEMA_ROW(0x3B, "8"),
    {0x3C, 2, Value, "Температура нейтрализатора, ряд 1, датчик 1", "°С", kCat, kCatTemp},
    {0x3D, 2, Value, "Температура нейтрализатора, ряд 2, датчик 1", "°С", kCat, kCatTemp},
    {0x3E, 2, Value, "Температура нейтрализатора, ряд 1, датчик 2", "°С", kCat, kCatTemp},
    {0x3F, 2, Value, "Температура нейтрализатора, ряд 2, датчик 2", "°С", kCat, kCatTemp},
    {0x40, 4, Bitmap, "Поддерживаемые параметры 41-60", "", kNoScale, kNone},
    {0x41, 4, Monitors, "Состояние мониторов в этом цикле", "", kNoScale, kNone},
    {0x42, 2, Value, "Напряжение питания блока", "В", {0, 20, 2, 0, 0}, fixedPoint(U16Be, 2, 0.001, 0, 5, 2)},
    {0x43, 2, Value, "Абсолютная нагрузка", "%", {0, 400, 50, 0, 0}, fixedPoint(U16Be, 2, 100.0 / 255, 0, 6, 1)},
    {0x44,
     2,
     Value,
     "Заданный коэффициент избытка воздуха",
     "",
     {0, 2, 0.5, 1, 0},
     fixedPoint(U16Be, 2, 2.0 / 65536, 0, 4, 3)},
    {0x45, 1, Value, "Относительное положение дроссельной заслонки", "%", kPercent, kPercentA},
    {0x46, 1, Value, "Температура окружающего воздуха", "°С", kTemp, kTempA},
    {0x47, 1, Value, "Абсолютное положение дроссельной заслонки B", "%", kPercent, kPercentA},
    {0x48, 1, Value, "Абсолютное положение дроссельной заслонки C", "%", kPercent, kPercentA},
    {0x49, 1, Value, "Положение педали акселератора D", "%", kPercent, kPercentA},
    {0x4A, 1, Value, "Положение педали акселератора E", "%", kPercent, kPercentA},
    {0x4B, 1, Value, "Положение педали акселератора F", "%", kPercent, kPercentA},
    {0x4C, 1, Value, "Заданное положение привода дроссельной заслонки", "%", kPercent, kPercentA},
    {0x4D, 2, Value, "Время работы с горящей лампой неисправности", "мин", kMinutes, kWordA},
    {0x4E, 2, Value, "Время с момента стирания кодов", "мин", kMinutes, kWordA},
    {0x4F, 4, Raw, "Наибольшие значения лямбды, напряжения, тока и давления", "", kNoScale, kNone},
    {0x50, 4, Raw, "Наибольший расход воздуха", "", kNoScale, kNone},
    {0x51, 1, FuelType, "Вид топлива", "", kNoScale, kNone},
    {0x52, 1, Value, "Доля этанола в топливе", "%", kPercent, kPercentA},
    {0x53,
     2,
     Value,
     "Абсолютное давление паров топлива",
     "кПа",
     {0, 330, 50, 0, 0},
     fixedPoint(U16Be, 2, 0.005, 0, 6, 3)},
    {0x54, 2, Value, "Давление паров топлива (расширенное)", "Па", {-32768, 32768, 8192, 0, 0}, wholeNumber(S16Be, 2)},
    {0x55, 2, Value, "Кратковременная коррекция по второму датчику, ряды 1 и 3", "%", kTrim, kTrimA},
    {0x56, 2, Value, "Долговременная коррекция по второму датчику, ряды 1 и 3", "%", kTrim, kTrimA},
    {0x57, 2, Value, "Кратковременная коррекция по второму датчику, ряды 2 и 4", "%", kTrim, kTrimA},
    {0x58, 2, Value, "Долговременная коррекция по второму датчику, ряды 2 и 4", "%", kTrim, kTrimA},
    {0x59,
     2,
     Value,
     "Абсолютное давление в топливной рампе",
     "кПа",
     {0, 655350, 100000, 0, 0},
     wholeNumber(U16Be, 2, 10)},
    {0x5A, 1, Value, "Относительное положение педали акселератора", "%", kPercent, kPercentA},
    {0x5B, 1, Value, "Остаток заряда тяговой батареи", "%", kPercent, kPercentA},
    {0x5C, 1, Value, "Температура моторного масла", "°С", kTemp, kTempA},
    {0x5D,
     2,
     Value,
     "Угол начала впрыска топлива",
     "°ПКВ",
     {-210, 302, 60, 0, 0},
     fixedPoint(U16Be, 2, 1.0 / 128, -210, 6, 2)},
    {0x5E, 2, Value, "Расход топлива двигателем", "л/ч", {0, 100, 20, 0, 0}, fixedPoint(U16Be, 2, 0.05, 0, 6, 2)},
    {0x5F, 1, Raw, "Экологический класс автомобиля", "", kNoScale, kNone},
    {0x60, 4, Bitmap, "Поддерживаемые параметры 61-80", "", kNoScale, kNone},
};

#undef O2_ROW
#undef WIDE_ROW
#undef WIDEMA_ROW

// Indexed by the state number decodePid makes: 1 to 5 for the single bits 0x01 to 0x10. Index 0 is
// never asked for by name.
const char *const kFuelSystem[] = {
    nullptr,
    "разомкнутый контур, двигатель не прогрет",
    "замкнутый контур по датчику кислорода",
    "разомкнутый контур по нагрузке или торможению",
    "разомкнутый контур, неисправность системы",
    "замкнутый контур, неисправность датчика кислорода",
};
// Indexed by the position of the single set bit of byte A, so 0x04 gives the third text.
const char *const kSecondaryAir[] = {"до нейтрализатора", "после нейтрализатора", "из атмосферы или выключено",
                                     "по запросу диагностики"};
// Indexed by byte A itself. Null slots and values past the end read as "код N": 6 gives "EOBD", 14
// gives "код 14".
const char *const kStandards[] = {
    nullptr,        "OBD-II (CARB)",
    "OBD (EPA)",    "OBD и OBD-II",
    "OBD-I",        "без OBD",
    "EOBD",         "EOBD и OBD-II",
    "EOBD и OBD",   "EOBD, OBD и OBD-II",
    "JOBD",         "JOBD и OBD-II",
    "JOBD и EOBD",  "JOBD, EOBD и OBD-II",
    nullptr,        nullptr,
    nullptr,        "EMD",
    "EMD+",         "HD OBD-C",
    "HD OBD",       "WWH OBD",
    nullptr,        "HD EOBD-I",
    "HD EOBD-I N",  "HD EOBD-II",
    "HD EOBD-II N", nullptr,
    "OBDBr-1",      "OBDBr-2",
    "KOBD",         "IOBD I",
    "IOBD II",      "HD EOBD-IV",
};
// Indexed by byte A. 0 is "нет данных", and values past the end give "код N".
const char *const kFuelTypes[] = {
    "нет данных",
    "бензин",
    "метанол",
    "этанол",
    "дизельное топливо",
    "пропан-бутан",
    "сжатый метан",
    "пропан",
    "электричество",
    "двухтопливный: бензин",
    "двухтопливный: метанол",
    "двухтопливный: этанол",
    "двухтопливный: пропан-бутан",
    "двухтопливный: сжатый метан",
    "двухтопливный: пропан",
    "двухтопливный: электричество",
    "двухтопливный: электричество и ДВС",
    "гибрид: бензин",
    "гибрид: этанол",
    "гибрид: дизельное топливо",
    "гибрид: электричество",
    "гибрид: электричество и ДВС",
    "гибрид: рекуперация",
    "двухтопливный: дизельное топливо",
};

// N comes from the array's own size, so no index can read past a table.
template <size_t N>
QString namedFrom(const char *const (&names)[N], int index)
{
    // A null slot is handled the same way as an index out of range, so reserved values show their
    // number.
    if (index < 0 || size_t(index) >= N || !names[index])
        return QStringLiteral("код %1").arg(index);
    return QString::fromUtf8(names[index]);
}

// One enumeration's text, its code as the number.
engine::LiveValue named(QString text, int code)
{
    // The number is the raw byte, not the text, so the row still has a numeric value.
    return {std::move(text), double(code)};
}

// The fitted sensors of 13 (two banks of four) or 1D (four banks of two).
QString sensorsText(uint8_t pid, uint8_t bits)
{
    QStringList fitted;
    // PID 13 counts two banks of four sensors and 1D counts four banks of two. Bit 5 is bank 2
    // sensor 2 for 13, but bank 3 sensor 2 for 1D.
    const int perBank = pid == 0x13 ? 4 : 2;
    for (int b = 0; b < 8; ++b)
        if (bits >> b & 1)
            fitted << QStringLiteral("ряд %1 датчик %2").arg(b / perBank + 1).arg(b % perBank + 1);
    // No bit set gives "нет". Bits 0x03 on PID 13 give "ряд 1 датчик 1, ряд 1 датчик 2".
    return fitted.isEmpty() ? QStringLiteral("нет") : fitted.join(QStringLiteral(", "));
}

} // namespace

QString PidRow::captionWithUnit() const
{
    const QString c = captionText();
    // A row whose unit is "" keeps the bare caption. Others read like "Обороты двигателя
    // (об/мин)".
    return *unit ? c + QStringLiteral(" (") + unitText() + QLatin1Char(')') : c;
}

std::span<const PidRow> pidRows()
{
    // The whole table, in ascending PID order.
    return kRows;
}

const PidRow *findPid(uint8_t pid)
{
    // Binary search, which is valid only while kRows stays sorted by pid. A PID not in the table
    // gives nullptr.
    const auto it =
        std::lower_bound(std::begin(kRows), std::end(kRows), pid, [](const PidRow &r, uint8_t p) { return r.pid < p; });
    return it != std::end(kRows) && it->pid == pid ? &*it : nullptr;
}

QString pidText(uint8_t pid)
{
    // Two upper-case hex digits, zero-padded: 0x0C gives "0C".
    return QStringLiteral("%1").arg(pid, 2, 16, QLatin1Char('0')).toUpper();
}

engine::LiveValue decodePid(const PidRow &row, const uint8_t *data, int n)
{
    // Fewer bytes than the PID sends, or no data at all, gives an empty LiveValue.
    if (n < row.bytes || !data)
        return {};
    // The data is placed after 0x41 and the PID, the same layout as a full reply record, so the
    // offsets of the sources hold: A at 2, B at 3, C at 4. The copy stops at the record's size.
    engine::RespBytes resp{};
    resp[0] = 0x41;
    resp[1] = row.pid;
    std::copy(data, data + std::min(n, engine::RespSize - 2), resp.begin() + 2);
    // Byte A, the first data byte. Every enumeration below reads it, and FuelSystem also reads B.
    const uint8_t a = data[0];
    switch (row.kind) {
    case Value:
        // The decoded length is the two header bytes plus the PID's own data length.
        return engine::decodeValue(row.source, resp, 2 + row.bytes);
    case FuelSystem: {
        // Each bank's state is one bit set; the second bank 0 when it has none.
        const auto bank = [](uint8_t bits) {
            for (int b = 0; b < 5; ++b)
                if (bits == (1 << b))
                    return b + 1;
            // Value 0 means no state. Several bits set give a negative result, which is written
            // "код N".
            return bits == 0 ? 0 : -int(bits);
        };
        // Example: A = 0x02 and B = 0 give "замкнутый контур по датчику кислорода" with number 2.
        // B = 0x01 would add "; ряд 2: разомкнутый контур, двигатель не прогрет".
        const int first = bank(a), second = bank(data[1]);
        QString text = first > 0 ? namedFrom(kFuelSystem, first) : QStringLiteral("код %1").arg(a);
        if (data[1] != 0)
            text += QStringLiteral("; ряд 2: ")
                    + (second > 0 ? namedFrom(kFuelSystem, second) : QStringLiteral("код %1").arg(data[1]));
        return named(text, a);
    }
    case SecondaryAir:
        // Only a single set bit names a mode. A value of 0, or several bits set, falls through to
        // "код N".
        for (int b = 0; b < 4; ++b)
            if (a == (1 << b))
                return named(namedFrom(kSecondaryAir, b), a);
        return named(QStringLiteral("код %1").arg(a), a);
    case SensorsPresent:
        return named(sensorsText(row.pid, a), a);
    case Standard:
        return named(namedFrom(kStandards, a), a);
    case Auxiliary:
        // Only bit 0 is read, so the number is 0 or 1.
        return named(a & 1 ? QStringLiteral("включён") : QStringLiteral("выключен"), a & 1);
    case FuelType:
        return named(namedFrom(kFuelTypes, a), a);
    case FreezeCode:
    case Bitmap:
    case Monitors:
    case Raw:
        break;
    }
    // Bitmap, Monitors, FreezeCode and Raw rows end here. Their text is what BytesToHexCompactQ
    // makes of the data, and there is no number, so LiveStats and LiveHistory pass them over.
    return {BytesToHexCompactQ(data, unsigned(row.bytes - 1)), std::nullopt};
}

// Bit i of the map, counted from the top bit of the first byte, claims PID base+1+i. With base 0,
// data[0] = 0x80 claims PID 01, and the last bit claims base+20, the PID of the next map. Claims
// build up across calls and are never cleared here.
bool SupportedPids::add(uint8_t base, const uint8_t *data, int n)
{
    // A map needs four bytes and a base of 00, 20, 40 and so on. Anything else is refused and
    // changes nothing.
    if (n < 4 || !data || base % 0x20 != 0)
        return false;
    // The last map's last bit would claim a PID past FF: there is none.
    for (int i = 0; i < 32 && base + 1 + i <= 0xFF; ++i)
        if (data[i / 8] >> (7 - i % 8) & 1)
            m_claimed.set(size_t(base) + 1 + size_t(i));
    return true;
}

std::vector<uint8_t> SupportedPids::readable() const
{
    std::vector<uint8_t> out;
    // Listed in ascending PID order, leaving out support maps and monitor status. Kinds that
    // decode to text only are kept.
    for (const PidRow &r : kRows)
        if (m_claimed.test(r.pid) && r.kind != Bitmap && r.kind != Monitors)
            out.push_back(r.pid);
    return out;
}

std::vector<uint8_t> SupportedPids::unknown() const
{
    std::vector<uint8_t> out;
    // Claimed PIDs the table cannot describe, map PIDs left out. Since kRows lists every PID from
    // 00 to 60, these can only be PIDs above 60, other than 80, A0, C0 and E0.
    for (size_t p = 1; p < 256; ++p)
        if (m_claimed.test(p) && !findPid(uint8_t(p)) && p % 0x20 != 0)
            out.push_back(uint8_t(p));
    return out;
}

} // namespace obd
