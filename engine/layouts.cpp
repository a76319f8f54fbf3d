// Live-parameter layouts of the engine window. Row numbers are the key the
// decoder, the charts and the parameter sets share, so the order of the
// rows below is part of the data, not a presentation choice. Each row holds
// all there is to know of one parameter, where its bytes sit in the live
// record included; a layout that extends another is made of the other's
// rows, so a shared row is written once.
#include "engine/layouts.h"

#include <algorithm>

namespace engine {

namespace {

using enum RawKind;

// The scale of every plotted flag row in kRowsR83, kM797Common and kE3Added; the kE2OxygenSensor
// flags (kRowsE2 rows 13 and 14) spell out {0, 1, 1, 0, 0} instead, and the kM797Tail flags use
// kNoScale.
constexpr ParamScale kFlag = FlagScale;
// All-zero scale, used only by rows whose plot field is false: the checksums, the error count in
// kJ72E2Added and the seven kM797Tail rows.
constexpr ParamScale kNoScale = {0, 0, 0, 0, 0};

// Tables are fixed-size arrays, so a layout's row count is part of its type; slice checks its
// bounds and join sums its sizes at compile time.
template <size_t N>
using Rows = std::array<LayoutRow, N>;

// Count rows of rows from first on, their bytes `shift` further on in the
// record.
template <size_t First, size_t Count, size_t N>
constexpr Rows<Count> slice(const Rows<N> &rows, int shift = 0)
{
    // A slice that would run past the source table is a compile error, not a runtime overrun.
    static_assert(First + Count <= N);
    Rows<Count> out{};
    for (size_t i = 0; i < Count; ++i) {
        out[i] = rows[First + i];
        // Only the byte offset moves; kind, scale, captions and id are copied unchanged. Example:
        // kRowsE2 takes kRowsR83 rows 12 to 16 with shift 2, so the injection-time word read at
        // byte 22 in kRowsR83 is read at byte 24, and fuel_economy moves from byte 30 to 32.
        out[i].source.offset += shift;
    }
    return out;
}

template <size_t... N>
constexpr Rows<(N + ...)> join(const Rows<N> &...parts)
{
    // The result's size is the sum of the parts' sizes, so a row's number in the result is its
    // index in its part plus the sizes of all parts before it.
    Rows<(N + ...)> out{};
    auto at = out.begin();
    ((at = std::copy(parts.begin(), parts.end(), at)), ...);
    return out;
}

// The R83 units (codes 1, 7, 11): little-endian words.
constexpr Rows<34> kRowsR83{{
    /*  0 */ {" Температура охлаждающей жидкости (°С)", "Температура охл. жидкости", true, {-40, 160, 40, 0, 0}, wholeNumber(U8, 10, 1, -40), "coolant_temp"},
    /*  1 */ {" Коэффициент коррекции СО", "Коэффициент коррекции СО", true, {-0.5, 0.5, 0.2, 2, 0}, fixedPoint(U8, 11, 1.0 / 256, 0, 4, 3), "co_trim"},
    /*  2 */ {" Положение дроссельной заслонки (%)", "Пол. дроссельной заслонки", true, {0, 100, 20, 0, 0}, wholeNumber(U8, 12), "throttle"},
    /*  3 */ {" Скорость вращения двигателя (об/мин)", "Скорость вращения двиг.", true, {0, 10000, 2000, 0, 0}, wholeNumber(U8, 13, 40), "rpm"},
    /*  4 */ {" Скорость вращения двигателя на холостом ходу (об/мин)", "Скорость вр. двиг. на х/х", true, {0, 2560, 500, 0, 0}, wholeNumber(U8, 14, 10), "idle_rpm"},
    /*  5 */ {" Желаемое положение регулятора холостого хода (шагов)", "Желаемое пол. рег. х/х", true, {0, 256, 50, 0, 0}, wholeNumber(U8, 15), "idle_valve_target"},
    /*  6 */ {" Текущее положение регулятора холостого хода (шагов)", "Текущее пол. рег. х/х", true, {0, 256, 50, 0, 0}, wholeNumber(U8, 16), "idle_valve_position"},
    /*  7 */ {" Коэффициент коррекции времени впрыска", "Коэф. коррекции вр. впр.", true, {0.5, 1.5, 0.25, 2, 0}, fixedPoint(U8, 17, 1.0 / 256, 0.5, 4, 3), "injection_trim"},
    /*  8 */ {" Угол опережения зажигания (°ПКВ)", "Угол опережения зажигания", true, {-20, 60, 20, 0, 0}, fixedPoint(U8, 18, 0.5, 0, 4, 1), "ignition_advance"},
    /*  9 */ {" Скорость автомобиля (км/ч)", "Скорость автомобиля", true, {0, 256, 50, 0, 0}, wholeNumber(U8, 19), "vehicle_speed"},
    /* 10 */ {" Напряжение бортсети (В)", "Напряжение бортсети", true, {5, 19, 3, 1, 0}, fixedPoint(U8, 20, 0.05, 5.2, 3, 1), "battery_voltage"},
    /* 11 */ {" Желаемые обороты холостого хода (об/мин)", "Желаемые обороты х/х", true, {0, 2560, 500, 0, 0}, wholeNumber(U8, 21, 10), "idle_rpm_target"},
    /* 12 */ {" Длительность импульса впрыска (мсек)", "Длительность имп. впрыска", true, {0, 66, 10, 0, 0}, fixedPoint(U16Le, 22, 0.008, 0, 5, 2), "injection_time"},
    /* 13 */ {" Массовый расход воздуха (кг/час)", "Массовый расход воздуха", true, {0, 1200, 200, 0, 0}, fixedPoint(U16Le, 24, 0.1, 0, 5, 1), "air_mass_flow"},
    /* 14 */ {" Цикловой расход воздуха (мг/такт)", "Цикловой расход воздуха", true, {0, 800, 200, 0, 0}, fixedPoint(U16Le, 26, 1.0 / 6, 0, 6, 2), "air_per_cycle"},
    /* 15 */ {" Часовой расход топлива (л/час)", "Часовой расход топлива", true, {0, 150, 30, 0, 0}, fixedPoint(U16Le, 28, 0.02, 0, 5, 2), "fuel_rate"},
    /* 16 */ {" Путевой расход топлива (л/100км)", "Путевой расход топлива", true, {0, 60, 15, 0, 0}, fixedPoint(U16Le, 30, 1.0 / 128, 0, 5, 2), "fuel_economy"},
    /* 17 */ {" Признак выключения двигателя", "Признак выключ. двигателя", true, kFlag, flagBit(4, 0), "engine_off"},
    /* 18 */ {" Признак холостого хода", "Признак холостого хода", true, kFlag, flagBit(4, 1), "idle"},
    /* 19 */ {" Признак обгащения по мощности", "Признак обогащ. по мощности", true, kFlag, flagBit(4, 2), "power_enrichment"},
    /* 20 */ {" Признак блокировки подачи топлива", "Признак блок. подачи топлива", true, kFlag, flagBit(4, 3), "fuel_cutoff"},
    /* 21 */ {" Признак зоны регулирования по датчику кислорода", "Признак зоны регулир. по ДК", true, kFlag, flagBit(4, 4), "o2_closed_loop"},
    /* 22 */ {" Признак попадания в зону детонации", "Признак попад. в зону детон.", true, kFlag, flagBit(4, 5), "knock_zone"},
    /* 23 */ {" Признак продувки адсорбера", "Признак продувки адсорбера", true, kFlag, flagBit(4, 6), "canister_purge"},
    /* 24 */ {" Признак сохр. рез. обучения по датчику кислорода", "Признак сохр. рез. обуч. по ДК", true, kFlag, flagBit(4, 7), "o2_learning_kept"},
    /* 25 */ {" Признак повторного замера параметров холостого хода", "Призн. повт. замера парам. х/х", true, kFlag, flagBit(5, 0), "idle_remeasure"},
    /* 26 */ {" Признак наличия х/х в прошлом цикле вычислений", "Наличие х/х в прош. цикле выч.", true, kFlag, flagBit(5, 1), "idle_last_cycle"},
    /* 27 */ {" Разрешение блокировки выхода из режима х/х", "Разр. блок. выхода из реж. х/х", true, kFlag, flagBit(5, 2), "idle_exit_lock"},
    /* 28 */ {" Попадание в зону детонации в прошл. цикле вычислений", "Попад. в зону дет. в пр. цикле", true, kFlag, flagBit(5, 3), "knock_zone_last_cycle"},
    /* 29 */ {" Продувка адсорбера в прошлом цикле вычислений", "Продувка адсор. в пр. цикле", true, kFlag, flagBit(5, 4), "canister_purge_last_cycle"},
    /* 30 */ {" Признак обнаружения детонации", "Признак обнаруж. детонации", true, kFlag, flagBit(5, 5), "knock_detected"},
    /* 31 */ {" Прошлое состояние датчика кислорода", "Прошлое состояние ДК", true, kFlag, flagBit(5, 6), "o2_state_last"},
    /* 32 */ {" Текущее состояние датчика кислорода", "Текущее состояние ДК", true, kFlag, flagBit(5, 7), "o2_state"},
    /* 33 */ {" Контрольная сумма ПЗУ", "Контрольная сумма ПЗУ", false, kNoScale, hexCode(32), "checksum"},
}};

// The EURO2 units (codes 2, 8, 12) read the R83 record with the oxygen
// sensor's three values inserted at 22 and 23 and without bit 0 of [5].
constexpr Rows<1> kE2AirFuel{{
    /*  1 */ {" Соотношение воздух/топливо", "Соотношение воздух/топливо", true, {7, 22, 2, 1, 0}, fixedPoint(U8, 11, 14.7 / 256, 128 * 14.7 / 256, 4, 2), "air_fuel_ratio"},
}};
// The same angle as in the R83 units, on a wider axis.
constexpr Rows<1> kE2Advance{{
    {kRowsR83[8].caption, kRowsR83[8].shortName, true, {-60, 60, 20, 0, 0}, kRowsR83[8].source, kRowsR83[8].id},
}};
// These new rows read bytes 22 and 23, where kRowsR83 begins its injection-time word; so the
// kRowsR83 word rows from byte 22 on enter kRowsE2 with shift 2.
constexpr Rows<3> kE2OxygenSensor{{
    /* 12 */ {" Напряжение на датчике кислорода (В)", "Напряжение на ДК", true, {0, 1.25, 0.25, 2, 0}, fixedPoint(U8, 22, 1.25 / 256, 0, 4, 3), "o2_voltage"},
    /* 13 */ {" Готовность датчика кислорода", "Готовность ДК", true, {0, 1, 1, 0, 0}, flagBit(23, 0), "o2_ready"},
    /* 14 */ {" Разрешение нагрева датчика кислорода", "Разрешение нагрева ДК", true, {0, 1, 1, 0, 0}, flagBit(23, 1), "o2_heater_enabled"},
}};
// Parts give 1+1+6+1+3+3+5+8+7+1 = 36 rows. kRowsR83 row 1 is replaced and row 8 re-scaled in
// place; the oxygen rows become 12 to 14; rows 12 to 16 become 15 to 19 and flags 17 to 24 become
// 20 to 27; row 25, bit 0 of byte 5, is skipped; rows 26 to 32 become 28 to 34; the checksum,
// shifted from byte 32 to 34, is row 35.
constexpr auto kRowsE2 = join(slice<0, 1>(kRowsR83), kE2AirFuel, slice<2, 6>(kRowsR83), kE2Advance,
                             slice<9, 3>(kRowsR83), kE2OxygenSensor, slice<12, 5>(kRowsR83, 2),
                             slice<17, 8>(kRowsR83), slice<26, 7>(kRowsR83), slice<33, 1>(kRowsR83, 2));

// Code 9 adds two values after the EURO2 rows and moves the checksum last.
constexpr Rows<2> kJ72E2Added{{
    /* 35 */ {" Температура воздуха на впуске", "Темп. воздуха на впуске", true, {-40, 160, 40, 0, 0}, wholeNumber(U8, 36, 1, -40), "intake_air_temp"},
    /* 36 */ {" Число ошибок", "Число ошибок", false, kNoScale, wholeNumber(U8, 37), "error_count"},
}};
// Rows 0 to 34 keep their kRowsE2 numbers, the added rows are 35 and 36, and the checksum moves
// from row 35 to row 37 with its byte offset unchanged (no shift), giving 38 rows. Since rows 0 to
// 34 are untouched, the kE2Set lists read the same parameters here.
constexpr auto kRowsJ72E2 = join(slice<0, 35>(kRowsE2), kJ72E2Added, slice<35, 1>(kRowsE2));

// The M7.9.7 and M73 units: big-endian words. Rows 0 to 51 are common to
// all three families.
constexpr Rows<52> kM797Common{{
    /*  0 */ {" Количество ошибок", "Количество ошибок", true, {0, 256, 50, 0, 0}, wholeNumber(U8, 2), "error_count"},
    /*  1 */ {" Температура охлаждающей жидкости при пуске (°С)", "Темп. охл. жидкости при пуске", true, {-48, 144, 40, 0, 0}, fixedPoint(U8, 3, 0.75, -48, 5, 2), "coolant_temp_at_start"},
    /*  2 */ {" Температура охлаждающей жидкости (°С)", "Темп. охл. жидкости", true, {-48, 144, 40, 0, 0}, fixedPoint(U8, 4, 0.75, -48, 5, 2), "coolant_temp"},
    /*  3 */ {" Температура впускного воздуха (°С)", "Температура впускного воздуха", true, {-48, 144, 40, 0, 0}, fixedPoint(U8, 5, 0.75, -48, 5, 2), "intake_air_temp"},
    /*  4 */ {" Напряжение питания (В)", "Напряжение питания", true, {5, 19, 3, 2, 0}, fixedPoint(U8, 6, 0.073675, 0, 5, 2), "battery_voltage"},
    /*  5 */ {" Скорость автомобиля (км/ч)", "Скорость автомобиля", true, {0, 320, 60, 0, 0}, fixedPoint(U8, 7, 1.25, 0, 4, 1), "vehicle_speed"},
    /*  6 */ {" Угол открытия дроссельной заслонки (%)", "Угол откр. дроссельной засл.", true, {0, 100, 20, 0, 0}, fixedPoint(U8, 8, 100.0 / 256, 0, 4, 1), "throttle"},
    /*  7 */ {" Обороты двигателя (об/мин)", "Обороты двигателя", true, {0, 10000, 2000, 0, 0}, wholeNumber(U8, 9, 40), "rpm"},
    /*  8 */ {" Массовый расход воздуха (кг/час)", "Массовый расход воздуха", true, {0, 66, 10, 2, 0}, fixedPoint(U16Be, 10, 0.1, 0, 5, 2), "air_mass_flow"},
    /*  9 */ {" Угол опережения зажигания (°ПКВ)", "Угол опережения зажигания", true, {-100, 100, 40, 0, 0}, fixedPoint(U8, 12, 0.75, 0, 4, 1), "ignition_advance"},
    /* 10 */ {" Величина отскока УОЗ при детонации (°ПКВ)", "Величина отскока УОЗ при дет.", true, {-100, 100, 40, 0, 0}, fixedPoint(U8, 13, -0.75, 0, 4, 1), "knock_retard"},
    /* 11 */ {" Параметр нагрузки (%)", "Параметр нагрузки", true, {0, 100, 20, 0, 0}, fixedPoint(U16Be, 14, 0.75 / 32, 0, 5, 2), "load"},
    /* 12 */ {" Рассчётная нагрузка (%)", "Рассчётная нагрузка", true, {0, 100, 20, 0, 0}, fixedPoint(U8, 16, 0.75, 0, 5, 2), "calculated_load"},
    /* 13 */ {" Фактор высотной коррекции", "Фактор высотной коррекции", true, {0, 4, 0.8, 2, 0}, fixedPoint(U8, 17, 1.0 / 64, 0, 5, 2), "altitude_factor"},
    /* 14 */ {" Длительность впрыска (мсек)", "Длительность впрыска", true, {0, 65, 10, 2, 0}, fixedPoint(U16Be, 18, 1.0 / 75, 0, 5, 2), "injection_time"},
    /* 15 */ {" Желаемые обороты холостого хода (об/мин)", "Желаемые обороты х/х", true, {0, 2560, 500, 0, 0}, wholeNumber(U8, 20, 10), "idle_rpm_target"},
    /* 16 */ {" Позиция шагового двигателя (шаг)", "Поз. шагового двигателя шаг", true, {0, 256, 50, 0, 0}, wholeNumber(U8, 21), "idle_valve_position"},
    /* 17 */ {" Желаемый расход воздуха на холостом ходу (кг/час)", "Жел. расход воздуха на х/ходу", true, {0, 100, 20, 2, 0}, fixedPoint(U16Be, 22, 0.0015625, 0, 5, 2), "idle_air_flow_target"},
    /* 18 */ {" Параметр адаптации регулировки холостого хода (%)", "Парам. адаптации регулировки", true, {-100, 100, 40, 1, 0}, fixedPoint(S16Be, 24, 100.0 / 32768, 0, 5, 2), "idle_adaptation"},
    /* 19 */ {" Сигнал ДК до нейтрализатора (управляющего) (B)", "Сигнал ДК до нейтр. (управл.)", true, {-0.2, 1.2, 0.2, 3, 0}, fixedPoint(U8, 26, 1.0 / 192, -0.2, 5, 3), "o2_voltage"},
    /* 20 */ {" Текущий коэф-т коррекции длительности впрыска", "Тек.коэф-т кор-и длит. впрыска", true, {0, 2, 0.4, 3, 0}, fixedPoint(U16Be, 27, 1.0 / 32768, 0, 5, 3), "injection_trim"},
    /* 21 */ {" Заданное значение лямбда", "Заданное значение лямбда", true, {0, 16, 3, 3, 0}, fixedPoint(U16Be, 29, 1.0 / 4096, 0, 5, 3), "lambda_target"},
    /* 22 */ {" Коэффициент продувки адсорбера (%)", "Коэфф. продувки адсорбера", true, {0, 100, 20, 1, 0}, fixedPoint(U8, 31, 100.0 / 256, 0, 4, 1), "canister_purge_duty"},
    /* 23 */ {" Нормализованный уровень сигнала датчика детон. (B)", "Норм. уров. сигнала дат. дет.", true, {0, 5, 1, 2, 0}, fixedPoint(U16Be, 32, 5.0 / 256, 0, 5, 2), "knock_signal"},
    /* 24 */ {" Ср. знач. неравномерности вращения коленвала (об/с2)", "Ср. знач. неравн. вр. коленвала", true, {0, 500, 100, 1, 0}, fixedPoint(U16Be, 34, 0.57554, 0, 5, 1), "crank_roughness"},
    /* 25 */ {" Параметр адаптации угл. погрешности зубьев венца демпф.", "Пар. ад. угл. погр. .венца демп.", true, {0, 500, 100, 1, 0}, fixedPoint(U16Be, 36, 0.57554, 0, 5, 1), "crank_wheel_adaptation"},
    /* 26 */ {" Счетчик пропусков воспламенения по цилиндру 1", "Сч. пр. воспл. по цилиндру 1", true, {0, 65535, 15000, 0, 0}, wholeNumber(U16Be, 38), "misfires_cyl1"},
    /* 27 */ {" Счетчик пропусков воспламенения по цилиндру 2", "Сч. пр. воспл. по цилиндру 2", true, {0, 65535, 15000, 0, 0}, wholeNumber(U16Be, 40), "misfires_cyl2"},
    /* 28 */ {" Счетчик пропусков воспламенения по цилиндру 3", "Сч. пр. воспл. по цилиндру 3", true, {0, 65535, 15000, 0, 0}, wholeNumber(U16Be, 42), "misfires_cyl3"},
    /* 29 */ {" Счетчик пропусков воспламенения по цилиндру 4", "Сч. пр. воспл. по цилиндру 4", true, {0, 65535, 15000, 0, 0}, wholeNumber(U16Be, 44), "misfires_cyl4"},
    /* 30 */ {" Суммарный счетчик пропусков зажигания", "Сум. сч. пропусков зажигания", true, {0, 65535, 15000, 0, 0}, wholeNumber(U16Be, 46), "misfires_total"},
    /* 31 */ {" Время с момента последнего сброса контроллера (ч:мин)", "Вр. с момента посл. сбр. конт.", true, {0, 6553.5, 1500, 2, 0}, fixedPoint(U16Be, 48, 0.1, 0, 5, 1), "time_since_reset"},
    /* 32 */ {" Расход топлива (л/час)", "Расход топлива", true, {0, 140, 25, 2, 0}, fixedPoint(U16Be, 52, 43 * 0.00005, 0, 5, 2), "fuel_rate"},
    /* 33 */ {" Потребность в моменте для регулирования ХХ: I-часть (%)", "Потр. в мом. для рег. х/х: I-ч.", true, {0, 100, 20, 1, 0}, fixedPoint(S16Be, 55, 100.0 / 32768, 0, 5, 2), "idle_torque_i"},
    /* 34 */ {" Потребность в моменте для регулирования ХХ: PD-часть (%)", "Потр. в мом. для рег. х/х: PD-ч.", true, {0, 100, 20, 1, 0}, fixedPoint(S16Be, 57, 100.0 / 32768, 0, 5, 2), "idle_torque_pd"},
    /* 35 */ {" Мультипликативная составляющая коррекции самообучением", "Мульт. составл. корр. самооб.", true, {0, 2, 0.4, 3, 0}, fixedPoint(U16Be, 59, 1.0 / 32768, 0, 5, 3), "fuel_trim_multiplicative"},
    /* 36 */ {" Аддитивная составляющая коррекции самообучением (%)", "Аддит. составл. корр. самооб.", true, {0, 625, 125, 1, 0}, fixedPoint(S16Be, 61, 3.0 / 64, 0, 5, 1), "fuel_trim_additive"},
    /* 37 */ {" Флаг холостого хода", "Флаг холостого хода", true, kFlag, flagBit(64, 0), "idle"},
    /* 38 */ {" Флаг полной нагрузки", "Флаг полной нагрузки", true, kFlag, flagBit(64, 1), "full_load"},
    /* 39 */ {" Флаг запроса на включение кондиционера", "Флаг запроса на вкл. кондиц.", true, kFlag, flagBit(64, 2), "ac_request"},
    /* 40 */ {" Флаг разрешения включения кондиционера", "Флаг разр. вкл. кондиционера", true, kFlag, flagBit(64, 3), "ac_enabled"},
    /* 41 */ {" Флаг включения бензонасоса", "Флаг включения бензонасоса", true, kFlag, flagBit(64, 4), "fuel_pump"},
    /* 42 */ {" Флаг включения реле вентилятора 1", "Флаг включения реле вент. 1", true, kFlag, flagBit(64, 5), "fan_relay1"},
    /* 43 */ {" Флаг включения реле вентилятора 2", "Флаг включения реле вент. 2", true, kFlag, flagBit(64, 6), "fan_relay2"},
    /* 44 */ {" Флаг включения лампы диагностики", "Флаг включения лампы диагн.", true, kFlag, flagBit(64, 7), "check_engine_lamp"},
    /* 45 */ {" Контроль детонации активен", "Контроль детонации активен", true, kFlag, flagBit(65, 0), "knock_control_active"},
    /* 46 */ {" Флаг обратной связи по ДК до катализатора", "Флаг обр. св. по ДК до катализ.", true, kFlag, flagBit(65, 3), "o2_closed_loop"},
    /* 47 */ {" Отсечка топливоподачи", "Отсечка топливоподачи", true, kFlag, flagBit(65, 4), "fuel_cutoff"},
    /* 48 */ {" Готовность ДК до катализатора", "Готовность ДК до катализатора", true, kFlag, flagBit(65, 5), "o2_ready"},
    /* 49 */ {" Базовая адаптация", "Базовая адаптация", true, kFlag, flagBit(65, 6), "base_adaptation"},
    /* 50 */ {" Продувка адсорбера активирована", "Продувка адсорбера активир.", true, kFlag, flagBit(65, 7), "canister_purge"},
    /* 51 */ {" Обнаружение пропусков зажигания приостановлено", "Обн. пропусков зажиг. приост.", true, kFlag, flagBit(66, 0), "misfire_detection_paused"},
}};
// Rows 52 to 58 of the M7.9.7 EURO2 units; the EURO3 units move them down
// past their own rows, to 61 to 67.
constexpr Rows<7> kM797Tail{{
    /* 52 */ {" Контрольная сумма", "Контрольная сумма", false, kNoScale, hexCode(50), "checksum"},
    /* 53 */ {" Тип шасси", "Тип шасси", false, kNoScale, flagBit(65, 1), "chassis_type"},
    /* 54 */ {" Пусковая характеристика", "Пусковая характеристика", false, kNoScale, flagBit(65, 2), "start_characteristic"},
    /* 55 */ {" Проверка катализатора завершена", "Пров. катал. завершена", false, kNoScale, flagBit(54, 0), "catalyst_test_done"},
    /* 56 */ {" Проверка клапана продувки адсорбера завершена", "Пров. клап. прод. адсорбера завершена", false, kNoScale, flagBit(54, 2), "canister_valve_test_done"},
    /* 57 */ {" Проверка датчика кислорода завершена", "Пров. ДК завершена", false, kNoScale, flagBit(54, 5), "o2_test_done"},
    /* 58 */ {" Проверка нагревателя датчика кислорода завершена", "Пров. нагревателя ДК завершена", false, kNoScale, flagBit(54, 6), "o2_heater_test_done"},
}};
// 59 rows: the 52 common rows, then kM797Tail as rows 52 to 58 with its own offsets.
constexpr auto kRowsM797E2 = join(kM797Common, kM797Tail);

// All nine are plotted; they read bits 1 to 3 of byte 66, whose bit 0 common row 51 reads, and
// bytes 67 to 73. In kRowsE3 they become rows 52 to 60.
constexpr Rows<9> kE3Added{{
    /* 52 */ {" Плохая дорога для диагностики пропусков зажигания", "Пл. дор. для диагн. проп. заж.", true, kFlag, flagBit(66, 1), "rough_road"},
    /* 53 */ {" Флаг обратной связи по ДК после катализатора", "Флаг обр. св.по ДК после кат.", true, kFlag, flagBit(66, 2), "o2_downstream_closed_loop"},
    /* 54 */ {" Готовность ДК после катализатора", "Готовность ДК после катализ.", true, kFlag, flagBit(66, 3), "o2_downstream_ready"},
    /* 55 */ {" Обороты двигателя на холостом ходу", "Обороты дв. на холостом ходу", true, {0, 2550, 500, 0, 0}, fixedPoint(U8, 67, 10, 0, 5, 0), "idle_rpm"},
    /* 56 */ {" Сигнал ДК после нейтрализатора (диагностического) (В)", "Сигн. ДК после нейтр. (диагн.)", true, {-0.2, 1.2, 0.2, 3, 0}, fixedPoint(U8, 68, 1.0 / 192, -0.2, 5, 3), "o2_downstream_voltage"},
    /* 57 */ {" Период сигнала ДК до нейтрализатора (сек)", "Период сигн. ДК до нейтр.", true, {0, 10.2, 2, 2, 0}, fixedPoint(U8, 69, 0.04, 0, 5, 2), "o2_period"},
    /* 58 */ {" Интегральн. часть задержки обр. связи по 2 датчику (сек)", "Интегр. ч. зад. обр. св. по ДК", true, {-2.55, 2.55, 1, 2, 0}, fixedPoint(U8, 70, 0.01, 0, 5, 2), "o2_downstream_delay_i"},
    // A fraction of 256: shown with the three decimals its chart labels use
    // (whole numbers would always read 0).
    /* 59 */ {" Коррект. ср. значение амплитуды ДК после катализатора", "Корр. ср. зн. амп. ДК после кат.", true, {0, 1, 0.2, 3, 0}, fixedPoint(U8, 71, 1.0 / 256, 0, 5, 3), "o2_downstream_amplitude"},
    /* 60 */ {" Сигнал датчика неровной дороги (верт. ускорение) (g)", "Сигн. датч. нер. дор. (верт. уск.)", true, {-6.25, 6.25, 2.25, 3, 0}, fixedPoint(U16Be, 72, 6.25 / 32768, -6.25, 5, 3), "rough_road_acceleration"},
}};
// 52 + 9 + 7 = 68 rows. Putting the unplotted tail last keeps every plotted row ahead of the first
// unplotted one, which plottableCount relies on; it gives 61 here, so the tail's rows 61 to 67 are
// not counted.
constexpr auto kRowsE3 = join(kM797Common, kE3Added, kM797Tail);

// Predefined sets hold row numbers of their own layout's table, in the order listed. Across all
// four groups a set has two to eight rows, and each number is below its layout's plottableCount
// (33 for kRowsR83), so no set names an unplotted row. Here set 9 repeats set 3.
constexpr int kR83Set1[] = {18, 2, 3, 4, 14, 5, 0};
constexpr int kR83Set2[] = {18, 13, 5, 8, 12, 6, 3};
constexpr int kR83Set3[] = {1, 14, 12, 13, 3, 7, 8};
constexpr int kR83Set4[] = {14, 3, 1, 31, 32, 13, 8};
constexpr int kR83Set5[] = {19, 2, 3, 14, 31, 32, 8, 9};
constexpr int kR83Set6[] = {22, 30, 8, 14};
constexpr int kR83Set7[] = {18, 2, 3, 11, 14, 5, 0};
constexpr int kR83Set8[] = {18, 13, 5, 8, 12, 6, 3, 15};
constexpr int kR83Set9[] = {1, 14, 12, 13, 3, 7, 8};

// The same parameters carry kRowsE2 numbers: kRowsR83 rows 12 to 24 sit three rows on and 26 to 32
// two rows on, so kR83Set4 {14, 3, 1, 31, 32, 13, 8} becomes {17, 3, 33, 34, 16, 8}, losing row 1
// (co_trim), whose place air_fuel_ratio took. All numbers are below 35, so LayoutJ72E2 can share
// these sets.
constexpr int kE2Set1[] = {21, 2, 3, 4, 17, 5, 0};
constexpr int kE2Set2[] = {21, 16, 5, 8, 15, 6, 3};
constexpr int kE2Set3[] = {17, 15, 16, 3, 7, 8, 9};
constexpr int kE2Set4[] = {17, 3, 33, 34, 16, 8};
constexpr int kE2Set5[] = {22, 2, 3, 17, 33, 34, 8};
constexpr int kE2Set6[] = {25, 32, 8, 17, 9, 10};
constexpr int kE2Set7[] = {21, 2, 3, 11, 17, 5, 0};
constexpr int kE2Set8[] = {21, 16, 5, 8, 15, 6, 3, 18};
constexpr int kE2Set9[] = {17, 15, 16, 3, 7, 8};

// Every number here falls in the 52 common rows, which keep their numbers in kRowsE3; set 9 has
// just two rows.
constexpr int kM797E2Set1[] = {7, 11, 2, 6, 16, 9, 4};
constexpr int kM797E2Set2[] = {37, 15, 11, 12, 9, 6};
constexpr int kM797E2Set3[] = {16, 8, 17, 15, 18, 14, 2};
constexpr int kM797E2Set4[] = {46, 38, 7, 11, 19, 20, 14};
constexpr int kM797E2Set5[] = {49, 35, 36, 14, 2, 22, 47};
constexpr int kM797E2Set6[] = {46, 19, 48};
constexpr int kM797E2Set7[] = {45, 23, 9, 10, 7, 11, 2, 5};
constexpr int kM797E2Set8[] = {30, 7, 11, 24, 3, 2};
constexpr int kM797E2Set9[] = {25, 51};

// Sets 1, 3, 4, 5, 7 and 8 equal the kM797E2 ones; sets 2, 6 and 9 add rows from 52 to 60, which
// exist only in kRowsE3.
constexpr int kE3Set1[] = {7, 11, 2, 6, 16, 9, 4};
constexpr int kE3Set2[] = {37, 55, 15, 11, 12, 9, 6};
constexpr int kE3Set3[] = {16, 8, 17, 15, 18, 14, 2};
constexpr int kE3Set4[] = {46, 38, 7, 11, 19, 20, 14};
constexpr int kE3Set5[] = {49, 35, 36, 14, 2, 22, 47};
constexpr int kE3Set6[] = {46, 53, 19, 56, 48, 54, 57};
constexpr int kE3Set7[] = {45, 23, 9, 10, 7, 11, 2, 5};
constexpr int kE3Set8[] = {30, 7, 11, 24, 3, 2};
constexpr int kE3Set9[] = {60, 25, 51, 52};

} // namespace

// A function-local static: built on the first call, with C++ making that first construction
// thread-safe, and the returned reference stays valid for the rest of the program. The name
// string, row table and nine set lists are handed to Layout in that order.
const Layout &LayoutR83()
{
    static const Layout layout{
        "LayoutR83",
        kRowsR83,
        {kR83Set1, kR83Set2, kR83Set3, kR83Set4, kR83Set5, kR83Set6, kR83Set7, kR83Set8, kR83Set9},
    };
    return layout;
}

// 36 rows and sets in kRowsE2 numbering; the same build-once pattern as LayoutR83.
const Layout &LayoutE2()
{
    static const Layout layout{
        "LayoutE2",
        kRowsE2,
        {kE2Set1, kE2Set2, kE2Set3, kE2Set4, kE2Set5, kE2Set6, kE2Set7, kE2Set8, kE2Set9},
    };
    return layout;
}

// Code 9 reports more rows than the other E2 units but offers the same
// predefined sets; its name stays that of the layout it extends.
const Layout &LayoutJ72E2()
{
    // The table holds 38 rows while the sets were written for the 36-row kRowsE2; every set number
    // is below 35, and rows 0 to 34 are identical in both tables.
    static const Layout layout{
        "LayoutE2",
        kRowsJ72E2,
        {kE2Set1, kE2Set2, kE2Set3, kE2Set4, kE2Set5, kE2Set6, kE2Set7, kE2Set8, kE2Set9},
    };
    return layout;
}

const Layout &LayoutM797E2()
{
    // 59 rows; plottableCount is 52, and the unplotted tail rows 52 to 58 follow.
    static const Layout layout{
        "LayoutM797E2",
        kRowsM797E2,
        {kM797E2Set1, kM797E2Set2, kM797E2Set3, kM797E2Set4, kM797E2Set5, kM797E2Set6, kM797E2Set7, kM797E2Set8, kM797E2Set9},
    };
    return layout;
}

const Layout &LayoutE3()
{
    // 68 rows, of which the first 61 are plotted.
    static const Layout layout{
        "LayoutE3",
        kRowsE3,
        {kE3Set1, kE3Set2, kE3Set3, kE3Set4, kE3Set5, kE3Set6, kE3Set7, kE3Set8, kE3Set9},
    };
    return layout;
}

// Counts the leading run of rows with plot set and stops at the first row without it, even if
// plotted rows follow, so table order decides the result. Results: kRowsR83 33, kRowsE2 35,
// kRowsJ72E2 36 (the error-count row 36 stops it before checksum row 37), kRowsM797E2 52, kRowsE3
// 61. A table with no rows gives 0.
int Layout::plottableCount() const
{
    int n = 0;
    while (n < rowCount() && rows[n].plot)
        ++n;
    return n;
}

// Packs predefined set i as stored[0] = count followed by the row numbers in set order. Example:
// LayoutR83's index 4 is kR83Set5, giving {8, 19, 2, 3, 14, 31, 32, 8, 9} when StoredSetLength is
// at least 9.
StoredSet Layout::storedSet(int i) const
{
    StoredSet stored{};
    // An index outside 0 to PredefinedSetCount-1 returns the value-initialised set, whose count
    // slot reads 0.
    if (i < 0 || i >= PredefinedSetCount)
        return stored;
    const std::span<const int> set = sets[i];
    // A set longer than StoredSetLength-1 is cut to its first StoredSetLength-1 rows so the count
    // slot and the rows fit; the count then records the cut length, not the set's own.
    const int n = std::min<int>(int(set.size()), StoredSetLength - 1);
    stored[0] = n;
    for (int k = 0; k < n; ++k)
        stored[k + 1] = set[k];
    return stored;
}

} // namespace engine
