// Family tables. The converter and actuator lists belong to the layout
// group, not to the single family, except that code 9 reads one more
// converter channel than the other E2 units.
#include "engine/catalogue.h"

#include <algorithm>

namespace engine {

namespace {

using enum RawKind;

// Rows of the converter grid: readings in volts (resistances in ohms).
constexpr ValueSource volts(int offset)
{
    // One byte at the given offset at 5/256 volt per step, so a raw 128 stands for 2.5 V.
    return fixedPoint(U8, offset, 5.0 / 256, 0, 5, 3);
}

// Bytes 2 to 7, one row each; the battery voltage alone uses 1/11 volt per step, so a raw 255
// stands for about 23.2 V. The last field of each row is its key.
constexpr ConverterRow kConverterR83[] = {
    {" Канал детонации (В)", volts(2), "adc_knock"},
    {" Датчик темп. охл. жидкости (В)", volts(3), "adc_coolant_temp"},
    {" Датчик массового расх. возд. (В)", volts(4), "adc_air_mass_flow"},
    {" Напряжение бортсети (В)", fixedPoint(U8, 5, 1.0 / 11, 0, 5, 3), "adc_battery"},
    {" Потенциометр коррекции СО (В)", volts(6), "adc_co_trim"},
    {" Датчик положения дросселя (В)", volts(7), "adc_throttle"},
};

// The R83 channels, the first one spelt otherwise and the fifth an oxygen
// sensor; the last row only for code 9.
constexpr ConverterRow kConverterE2[] = {
    {" Канала детонации (В)", volts(2), "adc_knock"},
    kConverterR83[1],
    kConverterR83[2],
    kConverterR83[3],
    {" Канал датчика кислорода (В)", volts(6), "adc_o2"},
    kConverterR83[5],
    {" Датчик темп. воздуха на впуске (В)", volts(8), "adc_intake_air_temp"},
};

// The first six E2 rows, leaving out the intake air temperature at byte 8. Only the J72E2 row uses
// the full kConverterE2 table.
constexpr auto kConverterE2Common = std::span<const ConverterRow>(kConverterE2).first(6);

// Big-endian words; the rows are not in the order of their bytes.
constexpr ConverterRow kConverterM797[] = {
    {" Напряжение бортовой сети (В)", fixedPoint(U16Be, 2, 0.0176, 0, 5, 2), "adc_battery"},
    {" Датчик темп. охл. жидкости (В)", volts(4), "adc_coolant_temp"},
    {" Датчик массового расх. возд. (В)", fixedPoint(U16Be, 5, 1.25 / 256, 0, 5, 3), "adc_air_mass_flow"},
    {" Датчик пол. дроссельной заслонки (В)", fixedPoint(U16Be, 7, 1.25 / 16384, 0, 5, 3), "adc_throttle"},
    {" ДК до нейтрализатора (В)", fixedPoint(U16Be, 9, 1.25 / 256, 0, 5, 3), "adc_o2"},
    {" Датчик темп. возд. во впуск. колл. (В)", volts(11), "adc_intake_air_temp"},
    {" ДК после нейтрализатора (В)", fixedPoint(U16Be, 12, 1.25 / 256, 0, 5, 3), "adc_o2_downstream"},
    {" Датчик ускорения (G)", fixedPoint(U8, 16, 6.25 / 128, -6.25, 5, 3), "adc_acceleration"},
    {" Напр. на клапан рециркуляции (В)", fixedPoint(U16Be, 17, 1.25 / 256, 0, 5, 3), "adc_egr_valve"},
    {" Сопр. ДК до нейтрализатора (Ом)", fixedPoint(U16Be, 14, 2, 0, 5, 0), "adc_o2_resistance"},
    {" Сопр. ДК после нейтрализатора (Ом)", fixedPoint(U16Be, 19, 2, 0, 5, 0), "adc_o2_downstream_resistance"},
};

// Each entry is a caption, the id sent to the unit, and whether it is a value entry with a slider.
// actuatorIds and actuatorValueItems copy these entries in list order, so a list index finds its
// id.
constexpr Actuator ActuatorsR83[] = {
    {"Форсунки", 0x01, false},
    {"Зажигание 1 и 4 цилиндров", 0x05, false},
    {"Зажигание 2 и 3 цилиндров", 0x06, false},
    {"Реле бензонасоса", 0x09, false},
    {"Реле вентилятора", 0x0A, false},
    {"Реле кондиционера", 0x0B, false},
    {"Лампа индикации неисправностей", 0x0C, false},
    {"Желаемое положение регулятора ХХ", 0x41, true},
    {"Желаемые обороты ХХ", 0x42, true},
    {"Коэффициент коррекции СО", 0x61, true},
};

// The injectors are listed one by one, the purge valve 0x0D is added as a switch, and the CO
// correction 0x61 is left out.
constexpr Actuator ActuatorsE2[] = {
    {"Форсунка 1", 0x01, false},
    {"Форсунка 2", 0x02, false},
    {"Форсунка 3", 0x03, false},
    {"Форсунка 4", 0x04, false},
    {"Зажигание 1 и 4 цилиндров", 0x05, false},
    {"Зажигание 2 и 3 цилиндров", 0x06, false},
    {"Реле бензонасоса", 0x09, false},
    {"Реле вентилятора", 0x0A, false},
    {"Реле кондиционера", 0x0B, false},
    {"Лампа индикации неисправностей", 0x0C, false},
    {"Клапан продувки адсорбера", 0x0D, false},
    {"Желаемое положение регулятора ХХ", 0x41, true},
    {"Желаемые обороты ХХ", 0x42, true},
};

// Ids are not in numeric order: ignition 2 (0x07) comes before ignition 3 (0x06). Here 0x0D is the
// second fan relay, and the purge valve is value entry 0x43.
constexpr Actuator ActuatorsM797[] = {
    {"Форсунка 1", 0x01, false},
    {"Форсунка 2", 0x02, false},
    {"Форсунка 3", 0x03, false},
    {"Форсунка 4", 0x04, false},
    {"Зажигание 1 (Кат. 1-4)", 0x05, false},
    {"Зажигание 2", 0x07, false},
    {"Зажигание 3 (Кат. 2-3)", 0x06, false},
    {"Зажигание 4", 0x08, false},
    {"Реле бензонасоса", 0x09, false},
    {"Реле вентилятора 1", 0x0A, false},
    {"Реле вентилятора 2", 0x0D, false},
    {"Реле кондиционера", 0x0B, false},
    {"Лампа индикации неисправностей", 0x0C, false},
    {"Реле стартера", 0x0E, false},
    {"Клапан продувки адсорбера", 0x43, true},
    {"Регулятор холостого хода", 0x41, true},
    {"Обороты холостого хода", 0x42, true},
};

// Eight passport captions, each with a leading space; EcuPassportFlush has the same texts without
// it.
constexpr const char *EcuPassport[] = {
    " Модель автомобиля",
    " Заводской номер блока управления",
    " Код ЭБУ по обозначению поставщика",
    " Код программного обеспечения",
    " Наименование системы или двигателя",
    " Код для запасных частей",
    " Дата подготовки прошивки ПЗУ",
    " Идентификатор ПЗУ блока управления",
};

// The MP7.0 units show the passport captions flush left.
constexpr const char *EcuPassportFlush[] = {
    "Модель автомобиля",
    "Заводской номер блока управления",
    "Код ЭБУ по обозначению поставщика",
    "Код программного обеспечения",
    "Наименование системы или двигателя",
    "Код для запасных частей",
    "Дата подготовки прошивки ПЗУ",
    "Идентификатор ПЗУ блока управления",
};

// Used only where an IdentificationRows value has its vehicle flag set, that is, in
// FullIdentification and NoEquipmentIdentification.
constexpr const char *VehiclePassport[] = {
    " Серийный номер кузова",
    " Серийный номер двигателя",
    " Дата изготовления автомобиля",
};

// Rows 12 to 14 only for the E2 units, whose grid is taller.
constexpr const char *Equipment[] = {
    " Наличие датчика кислорода",
    " Наличие адсорбер",
    " Наличие клапана рециркуляции",
    " Наличие датчика детонации",
    " Наличие датчика температуры воздуха",
    " Наличие датчика фаз (датчика положения РВ)",
    " Наличие потенциометра корректировки СО",
    " Разрешение адаптации нуля дросселя",
    " Разрешение асинхронной подачи топлива при песке",
    " Разрешение постоянного хранения ошибок",
    " Комплектация датчиком скорости автомобиля",
    " Разрешение одновременного впрыска",
    " Запрещение отсечки топлива",
    " Разрешение адаптации установки ХХ",
    " Разрешение асинхронного впрыска при ускорении",
};

// Several texts lead to one code: the EURO3 and EURO4 texts both go to M797E3, and each maker's
// J72 text to its J72 family. familyForDetectedName matches the whole text exactly.
constexpr DetectedName DetectedNames[] = {
    {"М1.5.4 R83", M154R83},
    {"М1.5.4 EURO2", M154E2},
    {"MP7.0 R83", MP70R83},
    {"MP7.0 EURO2", MP70E2},
    {"Bosch 7.9.7 EURO2", M797E2},
    {"Bosch 7.9.7 EURO3", M797E3},
    {"Bosch 7.9.7 EURO4", M797E3},
    {"Январь 5 R83", J51R83},
    {"Январь 5 EURO2", J51E2},
    {"Январь 7.2 EURO2 (Ителма)", J72E2},
    {"Январь 7.2 EURO2 (АВТЭЛ)", J72E2},
    {"Январь 7.2 EURO3 (Ителма)", J72E3},
    {"Январь 7.2 EURO3 (АВТЭЛ)", J72E3},
    {"VS5.1 R83 (Ителма)", VS51R83},
    {"VS5.1 EURO2 (Ителма)", VS51E2},
    {"M73 EURO3 (Ителма)", M73E3},
    // The M73 window serves the units of both makers.
    {"M73 EURO3 (АВТЭЛ)", M73E3},
};

// Leaves out NoFamily, MP70R83, MP70E2 and J72E3, the rows whose window is FamilyWindow::None.
constexpr EcuFamilyCode ChoiceOrder[] = {M154R83, M154E2, M797E2, M797E3, J51R83, J51E2, J72E2, VS51R83, VS51E2, M73E3, aps6, aps61, EPKLux};

// With tallEquipment, 15 equipment rows and the numbers 16 and 19; without it, 12 rows and 13 and
// 24. The numbers are passed on as given.
constexpr IdentificationRows FullIdentification(bool tallEquipment)
{
    return {EcuPassport, true, VehiclePassport, true,
            tallEquipment ? 16 : 13, tallEquipment ? 19 : 24,
            std::span<const char *const>(Equipment).first(tallEquipment ? 15 : 12)};
}

// The equipment grid means nothing to the M7.9.7 and M73 units.
constexpr IdentificationRows NoEquipmentIdentification{
    EcuPassport, true, VehiclePassport, false, 0, 0, {}};

// Flush-left captions, with no vehicle passport and no equipment grid.
constexpr IdentificationRows PassportOnlyIdentification{
    EcuPassportFlush, false, {}, false, 0, 0, {}};

// The array is a function-local static, built once on the first call, which also calls the Layout
// functions; its length is written to *count.
const FamilyInfo *table(std::size_t *count)
{
    // The NoFamily row comes first. Rows without a window have null names, a null layout and empty
    // converter and actuator spans.
    static const FamilyInfo rows[] = {
        {NoFamily, "NoFamily", nullptr, FamilyWindow::None,
         nullptr, nullptr, nullptr, {}, {}, FullIdentification(false)},
        {M154R83, "M154R83", "Bosch М1.5.4 R83", FamilyWindow::Engine,
         " Диагностика ЭБУ Bosch M154 R83", "INI/m154r83.ini",
         &LayoutR83(), kConverterR83, ActuatorsR83, FullIdentification(false)},
        {M154E2, "M154E2", "Bosch М1.5.4 E2", FamilyWindow::Engine,
         " Диагностика ЭБУ Bosch M154 E2", "INI/m154e2.ini",
         &LayoutE2(), kConverterE2Common, ActuatorsE2, FullIdentification(true)},
        {MP70R83, "MP70R83", nullptr, FamilyWindow::None,
         nullptr, nullptr, nullptr, {}, {}, PassportOnlyIdentification},
        {MP70E2, "MP70E2", nullptr, FamilyWindow::None,
         nullptr, nullptr, nullptr, {}, {}, PassportOnlyIdentification},
        {M797E2, "M797E2", "Bosch М7.9.7 E2", FamilyWindow::Engine,
         " Диагностика ЭБУ Bosch M7.9.7 E2", "INI/m797e2.ini",
         &LayoutM797E2(), kConverterM797, ActuatorsM797, NoEquipmentIdentification},
        {M797E3, "M797E3", "Bosch М7.9.7 E3", FamilyWindow::Engine,
         " Диагностика ЭБУ Bosch M7.9.7 E3(E4)", "INI/m797e3.ini",
         &LayoutE3(), kConverterM797, ActuatorsM797, NoEquipmentIdentification},
        {J51R83, "J51R83", "Январь 5.1 R83", FamilyWindow::Engine,
         " Диагностика ЭБУ Январь 5.1 R83", "INI/j51r83.ini",
         &LayoutR83(), kConverterR83, ActuatorsR83, FullIdentification(false)},
        {J51E2, "J51E2", "Январь 5.1 E2", FamilyWindow::Engine,
         " Диагностика ЭБУ Январь 5.1 E2", "INI/j51e2.ini",
         &LayoutE2(), kConverterE2Common, ActuatorsE2, FullIdentification(true)},
        {J72E2, "J72E2", "Январь 7.2 E2", FamilyWindow::Engine,
         " Диагностика ЭБУ Январь 7.2 E2", "INI/j72e2.ini",
         &LayoutJ72E2(), kConverterE2, ActuatorsE2, FullIdentification(true)},
        {J72E3, "J72E3", nullptr, FamilyWindow::None,
         nullptr, nullptr, nullptr, {}, {}, FullIdentification(false)},
        {VS51R83, "VS51R83", "Ителма VS5.1 R83", FamilyWindow::Engine,
         " Диагностика ЭБУ Ителма VS5.1 R83", "INI/ivs51r83.ini",
         &LayoutR83(), kConverterR83, ActuatorsR83, FullIdentification(false)},
        {VS51E2, "VS51E2", "Ителма VS5.1 E2", FamilyWindow::Engine,
         " Диагностика ЭБУ Ителма VS5.1 E2", "INI/ivs51e2.ini",
         &LayoutE2(), kConverterE2Common, ActuatorsE2, FullIdentification(true)},
        {M73E3, "M73E3", "Ителма/Автел M73 E3", FamilyWindow::Engine,
         " Диагностика ЭБУ Ителма/Автел M73 E3", "INI/m73e3.ini",
         &LayoutE3(), kConverterM797, ActuatorsM797, NoEquipmentIdentification},
        {aps6, "aps6", "АПС 6", FamilyWindow::Aps6,
         nullptr, nullptr, nullptr, {}, {}, FullIdentification(false)},
        {aps61, "aps61", "АПС 6.1", FamilyWindow::Aps61,
         nullptr, nullptr, nullptr, {}, {}, FullIdentification(false)},
        {EPKLux, "EPKLux", "Электропакет КАЛИНА ЛЮКС", FamilyWindow::BodyLux,
         nullptr, nullptr, nullptr, {}, {}, FullIdentification(false)},
    };
    *count = std::size(rows);
    return rows;
}

} // namespace

// Each call returns a view of the same static array, so the pointers it gives stay valid.
std::span<const FamilyInfo> families()
{
    std::size_t n = 0;
    const FamilyInfo *rows = table(&n);
    return {rows, n};
}

// A linear search in table order, which finds the single row with a given code; an unknown code
// such as -1 gives nullptr.
const FamilyInfo *familyInfo(int32_t code)
{
    for (const FamilyInfo &f : families()) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

// ids starts zeroed, so slots past the family's actuators stay 0. Actuators beyond the table's
// size are dropped.
ActuatorIdTable FamilyInfo::actuatorIds() const
{
    ActuatorIdTable ids{};
    const std::size_t n = std::min<std::size_t>(actuators.size(), ids.size());
    for (std::size_t i = 0; i < n; ++i)
        ids[i] = actuators[i].id;
    return ids;
}

// Like actuatorIds; slots past the family's actuators stay false, so they count as switch entries.
ActuatorKindTable FamilyInfo::actuatorValueItems() const
{
    ActuatorKindTable kinds{};
    const std::size_t n = std::min<std::size_t>(actuators.size(), kinds.size());
    for (std::size_t i = 0; i < n; ++i)
        kinds[i] = actuators[i].valueItem;
    return kinds;
}

std::span<const DetectedName> detectedNames()
{
    return DetectedNames;
}

// Each UTF-8 text is converted and compared in full. Any text that matches none, the empty one
// included, gives NoFamily.
int32_t familyForDetectedName(const QString &name)
{
    for (const DetectedName &d : DetectedNames) {
        if (name == QString::fromUtf8(d.text))
            return d.code;
    }
    return NoFamily;
}

std::span<const EcuFamilyCode> choiceButtonOrder()
{
    return ChoiceOrder;
}

} // namespace engine
