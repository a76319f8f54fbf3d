// The tables of the Kalina LUX body electronics, one place each: the marks
// over the door-module picture and the status bits that show them, the
// "ДА"/"НЕТ" status lines, the rows of the parameter table, the eight
// configuration settings, the trouble codes of the controller and of the
// driver door module, and the LIN-bus error texts. The window lays its
// controls out from these rows and the decoders read the answers by them.
#pragma once

#include <cstdint>

namespace lux {

// The three addresses of the body electronics.
inline constexpr uint8_t kStatusGate = 0xC0; // status and configuration
inline constexpr uint8_t kController = 0xA0; // body-electronics controller
inline constexpr uint8_t kDoorModule = 0xA1; // driver door module (МДВ)

// The bytes of a status record by their letters: byte A is Resp[2].
enum Byte : uint8_t { A = 2, B = 3, C = 4, D = 5, E = 6, F = 7 };

// A mark over the door-module picture, at x, y of the window's client
// area; shown while every bit of `mask` is set in that byte of the status
// answer (21 26).
struct IndicatorRow {
    const char *name;
    int x, y;
    Byte byte;
    uint8_t mask;
};
inline constexpr IndicatorRow kIndicators[] = {
    {"PPdown", 106, 267, A, 0x01}, {"ZPdown", 106, 399, A, 0x02}, {"PPup", 107, 249, A, 0x04},
    {"ZPup", 107, 381, A, 0x08},   {"RGlass", 127, 142, A, 0x10}, {"PLdown", 38, 267, B, 0x01},
    {"ZLdown", 38, 399, B, 0x02},  {"PLup", 39, 249, B, 0x04},    {"ZLup", 39, 381, B, 0x08},
    {"Image3", 238, 437, B, 0x20}, {"Image1", 209, 393, B, 0x40}, {"Image2", 265, 393, B, 0x80},
    {"Image4", 269, 361, B, 0xE0}, {"LGlass", 21, 143, C, 0x01},  {"up", 73, 76, C, 0x02},
    {"right", 93, 95, C, 0x04},    {"down", 72, 116, C, 0x08},    {"left", 53, 95, C, 0x10},
    {"key", 37, 458, D, 0x04},
};
inline constexpr int kIndicatorSize = 32;

// The door-module picture and the block key's two click areas.
inline constexpr int kPictureX = 18, kPictureY = 47, kPictureW = 306, kPictureH = 450;
inline constexpr int kBlockX = 107, kBlockY = 457;
// Byte B bit 4 of the status: the block setting changed, read it again.
inline constexpr uint8_t kBlockChangedMask = 0x10;
// The block setting of the door module (local identifier 30) and its values.
inline constexpr uint8_t kBlockId = 0x30;
inline constexpr uint8_t kBlockOff = 0x00;
inline constexpr uint8_t kBlockOn = 0x55;

// A "ДА"/"НЕТ" line: the value label, its caption label and text, and the
// bit of the answer to 21 localId that sets it. Top to bottom.
struct StatusLabelRow {
    const char *value;
    const char *captionName;
    const char *caption;
    uint8_t localId;
    Byte byte;
    uint8_t bit;
};
inline constexpr StatusLabelRow kStatusLabels[] = {
    {"Label24", "Label12", "Кнопка задних противотуманных фар", 0x26, E, 0},
    {"Label18", "Label11", "Передние противотуманные фары", 0x26, E, 4},
    {"Label15", "Label10", "Ближний свет", 0x26, E, 1},
    {"Label20", "Label9", "Габаритные огни", 0x26, E, 2},
    {"Label19", "Label8", "Огни заднего хода", 0x26, E, 3},
    {"Label21", "Label4", "Передняя левая дверь закрыта", 0x26, D, 6},
    {"Label23", "Label5", "Замок двери водителя заблокирован", 0x26, D, 7},
    {"Label1", "Label2", "Передняя правая дверь закрыта", 0x34, A, 2},
    {"Label3", "Label7", "Задние двери закрыты", 0x34, A, 3},
    {"Label14", "Label13", "Капот закрыт", 0x34, A, 1},
    {"Label16", "Label17", "Дверь задка (багажник) закрыта", 0x34, A, 0},
};
inline constexpr int kLabelX = 346, kCaptionX = 385, kLabelTop = 299, kLabelStep = 19;

// How a parameter row shows its source.
enum class Shown : uint8_t {
    YesNo,   // "Да" set, "Нет" clear
    NoYes,   // "Нет" set, "Да" clear
    HaveNo,  // "Есть" set, "Нет" clear
    OnOff,   // "Включен" set, "Выключен" clear
    Decimal, // the whole byte in decimal
    Volts,   // byte × 0.05 + 5.2
    Nothing  // no request feeds it; stays "---"
};
struct ParamRow {
    const char *name;
    uint8_t localId;
    Byte byte;
    uint8_t bit;
    Shown shown;
};
// The parameter table (StringGrid2), row by row.
inline constexpr ParamRow kParams[] = {
    {" Зажигание", 0x26, E, 5, Shown::YesNo},
    {" Система иммобилизации в ЭСУД активна", 0x26, A, 5, Shown::NoYes},
    {" Сигнализация снята с охраны", 0x26, A, 6, Shown::NoYes},
    {" Иммобилайзер снят с охраны", 0x26, A, 7, Shown::NoYes},
    {" Наличие дополнительного датчика", 0x34, A, 5, Shown::HaveNo},
    {" Количество срабатываний сигнализации за последний цикл", 0x35, C, 0, Shown::Decimal},
    {" Количество срабатываний от дополнительного датчика", 0, A, 0, Shown::Nothing},
    {"     Охранная зона: открывание багажника", 0x35, A, 4, Shown::YesNo},
    {"     Охранная зона: открывание капота", 0x35, A, 5, Shown::YesNo},
    {"     Охранная зона: открывание водительской двери", 0x35, A, 6, Shown::YesNo},
    {"     Охранная зона: открывание пассажирской двери", 0x35, A, 7, Shown::YesNo},
    {"     Охранная зона: открывание любой задней двери", 0x35, B, 0, Shown::YesNo},
    {"     Охранная зона: нажатие кнопки блокировки на МДВ", 0x35, B, 1, Shown::YesNo},
    {"     Охранная зона: поворот ключа в двери", 0x35, B, 2, Shown::YesNo},
    {"     Охранная зона: включение зажигания", 0x35, B, 3, Shown::YesNo},
    {"     Охранная зона: дополнительный датчик", 0, A, 0, Shown::Nothing},
    {"     Охранная зона: Пропадание питания на БУ", 0, A, 0, Shown::Nothing},
    {" Время до возврата в режим охраны, сек.", 0x35, D, 0, Shown::Decimal},
    {" Включена тревога охранной сигнализации", 0, A, 0, Shown::Nothing},
    {" Достигнут порог перегрева моторедукторов дверей", 0x33, D, 7, Shown::YesNo},
    {" Время до возврата моторедукторов в исх. состояние, сек.", 0x33, C, 0, Shown::Decimal},
    {" Обогреватель заднего стекла", 0x34, B, 6, Shown::OnOff},
    {" ", 0, A, 0, Shown::Nothing},
    {" Напряжение питания, В", 0x34, D, 0, Shown::Volts},
};
inline constexpr int kParamRows = int(sizeof kParams / sizeof kParams[0]);

// StringGrid1: the software of the two units and the door-unlock mode.
inline constexpr const char *kIdentRows[] = {" ПО контроллера электропакета", " ПО модуля двери водителя",
                                             " Режим разблокировки дверей"};
inline constexpr int kUnlockModeRow = 2;

// The configuration editor, rows 1 to 8: row r shows bit r - 1 of status
// byte F ("set" when the bit is set) and is written with 3B, 0x30 + r, and
// 0x55 for its "set" text or 0x00 for its "clear" text. Row 1 is shown only.
struct ConfigRow {
    const char *key;
    const char *set;
    const char *clear;
    bool written;
};
inline constexpr ConfigRow kConfig[] = {
    {" Режим разблокировки дверей", "Одновременный", "Ступенчатый", false},
    {" ?", "Да", "Нет", true},
    {" Запрет звуков нажатия клавиш", "Да", "Нет", true},
    {" Запрет работы стеклоподьемника «одним нажатием»", "Да", "Нет", true},
    {" Автозакрытие стеклоподъемников", "Да", "Нет", true},
    {" Авторазблокировка дверей при выключении зажигания", "Да", "Нет", true},
    {" Доп световой сигнал закр. посл. охраняемой зоны", "Да", "Нет", true},
    {" Тип звукового сигнала", "Звуковой сигнал", "Сирена", true},
};
inline constexpr int kConfigRows = int(sizeof kConfig / sizeof kConfig[0]);
inline constexpr uint8_t kConfigWriteBase = 0x30;
inline constexpr uint8_t kConfigSet = 0x55;
inline constexpr uint8_t kConfigClear = 0x00;

// A trouble code as the unit sends it (two bytes) and its text; the code
// itself ("B1100") follows from the bytes.
struct TroubleCodeRow {
    uint8_t hi, lo;
    const char *text;
};
inline constexpr TroubleCodeRow kControllerCodes[] = {
    {0x91, 0x00, "Короткое замыкание цепи общего вывода управления левого борта"},
    {0x91, 0x01, "Обрыв цепи общего вывода управления левого борта"},
    {0x91, 0x02, "Короткое замыкание управления ЭСП передней левой двери"},
    {0x91, 0x03, "Обрыв цепи управления ЭСП передней левой двери"},
    {0x91, 0x04, "Короткое замыкание управления ЭСП задней левой двери"},
    {0x91, 0x05, "Обрыв цепи управления ЭСП задней левой двери"},
    {0x91, 0x06, "Короткое замыкание цепи блокировки багажника"},
    {0x91, 0x07, "Обрыв цепи блокировки багажника"},
    {0x91, 0x10, "Короткое замыкание цепи указателей поворотов левого борта"},
    {0x91, 0x11, "Обрыв цепи указателей поворотов левого борта"},
    {0x91, 0x12, "Короткое замыкание цепи общего вывода управления правого борта"},
    {0x91, 0x13, "Обрыв цепи общего вывода управления правого борта"},
    {0x91, 0x14, "Короткое замыкание цепи управления ЭСП передней правой двери"},
    {0x91, 0x15, "Обрыв цепи управления ЭСП передней правой двери"},
    {0x91, 0x16, "Короткое замыкание цепи управления ЭСП задней правой двери"},
    {0x91, 0x17, "Обрыв цепи управления ЭСП задней правой двери"},
    {0x91, 0x20, "Короткое замыкание цепи блокировки пассажирских дверей"},
    {0x91, 0x21, "Обрыв цепи блокировки пассажирских дверей"},
    {0x91, 0x22, "Короткое замыкание цепи блокировки водительской двери"},
    {0x91, 0x23, "Обрыв цепи блокировки водительской двери"},
    {0x91, 0x40, "Короткое замыкание цепи указателей поворотов правого борта"},
    {0x91, 0x41, "Обрыв цепи указателей поворотов правого борта"},
    {0x91, 0x42, "Повышенное напряжение бортсети"},
    {0x91, 0x54, "Залипание кнопки ЭСП на задней левой двери"},
    {0x91, 0x60, "Неисправность цепи управления ЭСП передней левой двери"},
    {0x91, 0x65, "Неисправность цепи управления ЭСП передней правой двери"},
    {0x91, 0x70, "Неисправность цепи управления ЭСП задней левой двери"},
    {0x91, 0x75, "Неисправность цепи управления ЭСП задней правой двери"},
    {0x91, 0x80, "Неисправность цепи управления указателем поворота левого борта"},
    {0x91, 0x85, "Неисправность цепи управления указателем поворота правого борта"},
    {0x91, 0x90, "Неисправность цепи управления моторедукторами дверей"},
    {0x93, 0x00, "Неисправность управления пассажирским зеркалом по вертикали"},
    {0x93, 0x05, "Неисправность управления пассажирским зеркалом по горизонтали"},
    {0x93, 0x10, "Замыкание на «+12В» цепи управления пассажирским зеркалом"},
    {0x94, 0x00, "Внутренние ошибуи контроллера электропакета"},
    {0x94, 0x20, "Напряжение питания вне рабочего диапазона"},
    {0x94, 0x40, "Залипание кнопок ЭСП правого борта расположенных в дверях"},
};
inline constexpr TroubleCodeRow kDoorModuleCodes[] = {
    {0x92, 0x44, "Замыкание на «массу» цепи упр. пассажирским зеркалом по вертикали"},
    {0x92, 0x45, "Обрыв цепи управления пассажирским зеркалом по вертикали"},
    {0x92, 0x46, "Замыкание на «массу» цепи упр. пассажирским зеркалом по горизонтали"},
    {0x92, 0x47, "Обрыв цепи управления пассажирским зеркалом по горизонтали"},
    {0x92, 0x50, "Замыкание на «+12В» цепи упр. пассажирским зеркалом по горизонтали"},
    {0x92, 0x51, "Замыкание на «+12В» цепи упр. пассажирским зеркалом по вертикали"},
    {0x92, 0x52, "Залипание клавиш МДВ"},
    {0x92, 0x57, "Ошибка связи по LIN"},
    {0x92, 0x30, "Ошибка EEPROM"},
};

// The LIN-bus error of the door module (state byte of 61 23), values 0 to 6;
// value 0 shows its text in column 0 and nothing beside it.
inline constexpr const char *kLinErrors[] = {"Ошибок нет",
                                             "Ошибка кадра LIN",
                                             "Ошибка контрольной суммы",
                                             "Перегрузка сети LIN",
                                             "Ошибка идентификатора",
                                             "Ошибка бита",
                                             "Превышение таймаута"};
inline constexpr const char kUnknownLinError[] = "Неизвестная ошибка LIN";
inline constexpr const char kUnknownCode[] = "Неизвестная ошибка";
inline constexpr const char kNoCodes[] = "Ошибок нет";

// The commands of the trouble-code window (1 to 6): two-byte requests sent
// in this order, their answers neither decoded nor logged.
struct CommandRequest {
    uint8_t target;
    uint8_t sid, param;
};
struct CodeCommand {
    int count;
    CommandRequest requests[2];
};
inline constexpr CodeCommand kCodeCommands[] = {
    {1, {{kController, 0x14, 0x00}}},                              // 1 clear the controller's codes
    {1, {{kDoorModule, 0x14, 0x00}}},                              // 2 clear the door module's codes
    {2, {{kController, 0x14, 0x00}, {kDoorModule, 0x14, 0x00}}},   // 3 clear both
    {1, {{kDoorModule, 0x31, 0x11}}},                              // 4 empty the radio channel's buffer
    {1, {{kController, 0x11, 0x00}}},                              // 5 reset the controller
    {1, {{kDoorModule, 0x11, 0x00}}},                              // 6 reset the door module
};

} // namespace lux
