// The tables of the two immobilizer windows, one place each: grid captions,
// the outputs and inputs with their requests, and the bit tables by which
// the code, state and error-status answers turn into lines. The decoders
// (immo/decode_aps.*) and the windows read them from here; texts are UTF-8
// and are shown exactly as they stand, leading blanks included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace immo {

// Column 0 of the APS6 parameter grid; column 1 shows the values.
inline constexpr std::array<const char *, 10> kAps6ParamNames = {
    " Идентификатор кода иммобилайзера в EEPROM",
    " Тип ключа",
    " Метка ключа",
    " Идентификатор рабочего ключа",
    " Количество обученных ключей",
    " Идентификатор обученного красного ключа",
    " Идентификатор обученного черного ключа 1",
    " Идентификатор обученного черного ключа 2",
    " Идентификационные данные завода-изготовителя",
    " Серийный номер изделия",
};

// The same for APS6.1, which also shows black keys 3 and 4 and the four
// keys the driver door module keeps: the APS6's rows up to black key 2,
// these, then the APS6's last two.
inline constexpr std::array<const char *, 6> kAps61KeyNames = {
    " Идентификатор обученного черного ключа 3",
    " Идентификатор обученного черного ключа 4",
    " Идентификатор обученного черного ключа 1 в МДВ",
    " Идентификатор обученного черного ключа 2 в МДВ",
    " Идентификатор обученного черного ключа 3 в МДВ",
    " Идентификатор обученного черного ключа 4 в МДВ",
};
inline constexpr std::array<const char *, 16> kAps61ParamNames = [] {
    std::array<const char *, 16> names{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 8; ++i)
        names[n++] = kAps6ParamNames[i];
    for (const char *key : kAps61KeyNames)
        names[n++] = key;
    for (std::size_t i = 8; i < kAps6ParamNames.size(); ++i)
        names[n++] = kAps6ParamNames[i];
    return names;
}();

// The text a value cell shows until its value arrives.
inline constexpr const char *kNoValue = "---";

// APS6 outputs (InputOutputControlByLocalIdentifier, 30 id ...): the item
// of the list, its identifier and the whole on and off requests. The buzzer
// is switched on with 03 and off by handing its control back (3 bytes).
struct Aps6Output {
    const char *item;
    uint8_t id;
    uint8_t on[4];
    int onLength;
    uint8_t off[4];
    int offLength;
};
inline constexpr std::array<Aps6Output, 8> kAps6Outputs = {{
    {"Реле стеклоподъемников", 0x52, {0x30, 0x52, 0x06, 0x01}, 4, {0x30, 0x52, 0x06, 0x00}, 4},
    {"Реле переключения K/W-линии", 0x53, {0x30, 0x53, 0x06, 0x01}, 4, {0x30, 0x53, 0x06, 0x00}, 4},
    {"Зуммер", 0x57, {0x30, 0x57, 0x06, 0x03}, 4, {0x30, 0x57, 0x00}, 3},
    {"Индикатор", 0x61, {0x30, 0x61, 0x06, 0x01}, 4, {0x30, 0x61, 0x06, 0x00}, 4},
    {"Плафон", 0x75, {0x30, 0x75, 0x06, 0x01}, 4, {0x30, 0x75, 0x06, 0x00}, 4},
    {"Задние противотуманные фары", 0x70, {0x30, 0x70, 0x06, 0x01}, 4, {0x30, 0x70, 0x06, 0x00}, 4},
    {"Задержка плафона", 0xA1, {0x30, 0xA1, 0x06, 0x01}, 4, {0x30, 0xA1, 0x06, 0x00}, 4},
    {"Тестовый режим базовой станции", 0xA3, {0x30, 0xA3, 0x06, 0x01}, 4, {0x30, 0xA3, 0x06, 0x00}, 4},
}};

// The list items of an output table, in its order.
template <class Output, std::size_t N>
constexpr std::array<const char *, N> itemsOf(const std::array<Output, N> &outputs)
{
    std::array<const char *, N> items{};
    for (std::size_t i = 0; i < N; ++i)
        items[i] = outputs[i].item;
    return items;
}
inline constexpr auto kAps6OutputItems = itemsOf(kAps6Outputs);

// APS6 inputs: read with 30 id 01, answered 70 id 01 state.
struct Aps6Input {
    const char *item;
    uint8_t id;
    const char *whenOne;
    const char *whenZero;
};
inline constexpr std::array<Aps6Input, 8> kAps6Inputs = {{
    {"Зажигание", 0x66, "Включено", "Выключено"},
    {"Сигнал на К-линии", 0x62, "Есть сигнал", "Нет сигнала"},
    {"Состояние водительской двери", 0x65, "Открыта", "Закрыта"},
    {"Состояние правой передней двери", 0x64, "Открыта", "Закрыта"},
    {"Габаритные огни", 0x67, "Включены", "Выключены"},
    {"Ближний свет", 0x51, "Включен", "Выключен"},
    {"Задние противотуманные фары", 0x50, "Включены", "Выключены"},
    {"Задний ход", 0x54, "Включен", "Выключен"},
}};
// Shown for an input the unit refused to report.
inline constexpr const char *kInputUnknown = "Не определено";

// A bit of a status byte, with its code (empty where the line has none).
struct CodeBit {
    int bit;
    const char *code;
    const char *text;
};

// APS6 trouble codes: the current-code byte and the first accumulated-code
// byte, bit 7 first.
inline constexpr std::array<CodeBit, 8> kAps6CodeBits = {{
    {7, " 6001", "Иммобилайзер не снят с охраны"},
    {6, " 6002", "Нет транспондера в замке зажигания"},
    {5, " 6003", "Контроллер не запросил у иммобилайзера разрешение на запуск"},
    {4, " 6004", "Контроллер не разрешает запуск для полученного пароля"},
    {3, " 6005", "Иммобилайзер не смог записать данные во внутреннюю память"},
    {2, " 6006", "Иммобилайзер определил ошибку хранения черного ключа"},
    {1, " 6007", "Иммобилайзер определил ошибку хранения красного ключа"},
    {0, " 6010", "Иммобилайзер определил ошибку информации о состоянии системы"},
}};

// The second accumulated-code byte, bits 7 to 3; its bits 2..0 are the
// stage of transponder identification (kAps6IdentStages).
inline constexpr std::array<CodeBit, 5> kAps6SecondCodeBits = {{
    {7, " 6011", "В заключительной сессии идентификации контроллер выдал признак ошибки"},
    {6, " 6012", "Контроллер не запросил заключительную сессию идентификации"},
    {5, " 6013", "Неисправность цепи управления плафоном внутреннего освещения салона"},
    {4, " 6014", "Иммобилайзер обнаружил неформатированный транспондер"},
    {3, " 6015", "Иммобилайзер обнаружил неисправность цепи антенны"},
}};
inline constexpr const char *kAps6IdentStageTitle = "Этап идентификации транспондера, где произошла ошибка:";
inline constexpr std::array<const char *, 8> kAps6IdentStages = {
    "- чтение идентификатора",
    "- процедура идентификации",
    "- чтение первого байта пароля",
    "- чтение второго байта пароля",
    "- запись первого байта пароля",
    "- запись второго байта пароля",
    "- проверка записи первого байта пароля",
    "- проверка записи второго байта пароля",
};

// The learning-stage byte, bit 7 first, under its title.
inline constexpr const char *kAps6LearningTitle = "Этап процедуры обучения";
inline constexpr std::array<CodeBit, 8> kAps6LearningBits = {{
    {7, "", "Процедура обучения начата"},
    {6, "", "Началась процедура записи кода иммобилайзера в красный ключ"},
    {5, "", "Началась процедура записи кода иммобилайзера в первый черный ключ"},
    {4, "", "Началась процедура записи кода иммобилайзера во второй черный ключ"},
    {3, "", "Пароль берется не из памяти иммобилайзера, а из красного ключа"},
    {2, "", "Идет запись кода иммобилайзера в ключ"},
    {1, "", "В первый ключ код иммобилайзера уже записан"},
    {0, "", "В качестве пароля системы используется старый пароль"},
}};

// The last byte of the code answer; its other bits mean nothing shown.
inline constexpr std::array<CodeBit, 2> kAps6LastByteBits = {{
    {1, "", "Началась запись пароля системы в красный ключ"},
    {0, "", "Иммобилайзер ждет сеанса обучения с контроллером"},
}};

// The APS6 state byte (21 23), bit 0 first; bit 7 is not shown.
inline constexpr const char *kAps6NoState = " Нет данных";
inline constexpr std::array<CodeBit, 7> kAps6StateBits = {{
    {0, "", " Иммобилайзер имеет в памяти сохраненный код"},
    {1, "", " Контроллер СУД находится в чистом состоянии"},
    {2, "", " Иммобилайзер снят с охраны своим ключом"},
    {3, "", " Иммобилайзер ждет сеанс обучения в текущей процедуре обучения"},
    {4, "", " Началась запись пароля в красный ключ"},
    {5, "", " Пароль в красном ключе не совпадает с записанным в иммобилайзере"},
    {6, "", " Иммобилайзер обучен двум черным ключам"},
}};

// Key types of the 21 54 answer.
inline constexpr const char *kKeyLearning = "Обучающий";
inline constexpr const char *kKeyUndefined = "Не определен";
inline constexpr const char *kKeyWorking = "Рабочий";

// APS6.1 output tests (StartRoutineByLocalIdentifier, 31 routine): the item
// of the list and its routine; command value = index + 1.
struct Aps61Output {
    const char *item;
    uint8_t routine;
};
inline constexpr std::array<Aps61Output, 4> kAps61Outputs = {{
    {"Индикатор", 0x61},
    {"Задние противотуманные фары", 0x62},
    {"Плафон", 0xA1},
    {"Зуммер", 0x57},
}};
inline constexpr auto kAps61OutputItems = itemsOf(kAps61Outputs);

// APS6.1 error status: the six bytes of the 21 23 answer. A non-zero byte
// gives its header (tag, title), then one line for each entry that
// matches, in this order: Any when a bit of mask is set (several bits
// under one mask give one line), Equals when the bits of mask hold value.
enum class Match { Any, Equals };
struct StatEntry {
    Match match;
    uint8_t mask;
    uint8_t value;
    const char *text;
};
struct StatByte {
    const char *tag;
    const char *title;
    std::array<StatEntry, 14> entries; // the first `count` are used
    int count;
};

// A status byte whose entries are first one per bit (bit 0 first; null: the
// bit has no line of its own), then `more`.
constexpr StatByte statBits(const char *tag, const char *title, const std::array<const char *, 8> &bits,
                            std::initializer_list<StatEntry> more = {})
{
    StatByte s{tag, title, {}, 0};
    for (int bit = 0; bit < 8; ++bit) {
        if (bits[std::size_t(bit)])
            s.entries[std::size_t(s.count++)] = {Match::Any, uint8_t(1u << bit), 0, bits[std::size_t(bit)]};
    }
    for (const StatEntry &e : more)
        s.entries[std::size_t(s.count++)] = e;
    return s;
}

inline constexpr std::array<StatByte, 6> kAps61StatBytes = {{
    statBits("STAT0:", "Ошибки коммуникации иммобилайзера и КСУД",
             {"Получено подряд два запроса StartSecuritySession",
              "Были обнаружены установленные флаги, которых не должно было быть",
              "Обнаружена резервная сессия при выполнении процедуры обучения",
              "Был получен запрос, отличающийся от StopSecuritySession",
              "В запросе StopSecuritySession установлен флаг ошибки",
              "КСУД запросил резервную коммуникационную сессию", nullptr, nullptr},
             {{Match::Any, 0xC0, 0, "Неизвестная ошибка"}}),
    {"STAT1:", "Ошибки чтения транспондера, и выполнения процедуры обучения", {{
        {Match::Equals, 0x07, 0x01, "Ошибка антенны"},
        {Match::Equals, 0x07, 0x02, "Ошибка верификации записанных данных"},
        {Match::Equals, 0x07, 0x03, "Неформатированный транспондер"},
        {Match::Equals, 0x07, 0x04, "Неверный идентификатор транспондера"},
        {Match::Equals, 0x07, 0x05, "Отсутствие ответа от транспондера"},
        {Match::Equals, 0x07, 0x06, "Неверный номер страницы чтения"},
        {Match::Equals, 0x07, 0x07, "Неверный номер сраницы записи"},
        {Match::Equals, 0xE0, 0x20, "Ошибка протокола обмена с КСУД"},
        {Match::Equals, 0xE0, 0x40, "В процедуре использован неправильный ключ"},
        {Match::Equals, 0xE0, 0x60, "Истекло дополнительное время ожидания очередного действия"},
        {Match::Equals, 0xE0, 0x80, "КСУД не разрешает выполнение процедуры"},
        {Match::Equals, 0xE0, 0xA0, "Попытка обучения количества ключей, превышающее максимальное"},
        {Match::Equals, 0xE0, 0xC0, "Сбой в работе с ключом или в обмене с КСУД"},
        {Match::Equals, 0xE0, 0xE0, "Попытка обучить один и тот же ключ второй раз"},
    }}, 14},
    statBits("STAT2:", "Этап работы с транспондером, после которого произошла ошибка",
             {"Инициализация базовой станции", "Запрос идентификатора транспондера", "Запрос идентификации",
              "Команда записи в ключ", "Передача записываемых данных в ключ", "Проверка записанных данных",
              "Чтение данных из ключа", "Неизвестная ошибка"}),
    statBits("STAT3:", "Дополнительные данные об ошибке работы с транспондером",
             {nullptr, nullptr, nullptr, nullptr, nullptr, "Ошибка при работе со своим обучающим ключом",
              "Ошибка при работе со своим рабочим ключом", "Ошибка при работе с обучающим или рабочим ключом"},
             {{Match::Any, 0x1F, 0, "Неизвестная ошибка"}}),
    statBits("STAT4:", "Ошибка в работе с транспондером возникла:",
             {"при выключении зажигания", "при включении зажигания",
              "при проверке присутствия ключа в замке зажигания", "при записи пароля ключа в процедуре обучения",
              "при записи пароля КСУД в процедуре обучения", "при записи пароля системы в процедуре обучения",
              nullptr, nullptr},
             {{Match::Any, 0xC0, 0, "Неизвестная ошибка"}}),
    statBits("STAT5:", "Ошибки установлены в следующих шагах выполнения процедуры",
             {"Шаги с 4 по 8", "Шаг 8", "Шаг 7 (после включения быстрого мигания индикатора)",
              "Шаг 7 (после звуковых сигналов)", "Шаг 6", "Шаг 5 (после выключения зажигания)",
              "Шаг 5 (после двух звуковых сигналов)", "Шаг 5 (после трех звуковых сигналов)"}),
}};

} // namespace immo
