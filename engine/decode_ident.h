// Decoders of the identification answers the passport page shows: the
// unit's passport (5A 80, fixed-width text fields in one of two layouts),
// the vehicle's passport (61 A1, A2, A3) and the equipment bits of the live
// record (61 01). Plain functions of the answer bytes; every field is
// bounded by the bytes that arrived.
#pragma once

#include "engine/decode_live.h"

#include <QString>

#include <array>
#include <optional>

namespace engine {

// A text field: `width` bytes from resp[start].
struct TextField {
    int start;
    int width;
};

inline constexpr int UnitPassportRows = 8;
inline constexpr int VehiclePassportRows = 3;
inline constexpr int EquipmentRows = 15;

// The eight fields of the unit passport in the family's layout: the M7.9.7
// and M73 units have a model field two bytes shorter.
std::array<TextField, UnitPassportRows> UnitPassportLayout(int32_t family);

// A field's characters (Windows-1251) up to its first zero byte, its end,
// or the end of what arrived, whichever comes first.
QString FieldText(const RespBytes &resp, int length, TextField field);

// 5A 80 ...: the texts of rows 0 to 7.
std::array<QString, UnitPassportRows> DecodeUnitPassport(int32_t family, const RespBytes &resp, int length);

// 61 A1 / A2 / A3: the row (0, 1, 2) and its text; nothing for another
// answer, or one whose identifier did not arrive.
struct VehiclePassportRow {
    int row;
    QString text;
};
std::optional<VehiclePassportRow> DecodeVehiclePassport(const RespBytes &resp, int length);

// 61 01 ...: the equipment rows of the family (12 for the R83 units, 15 for
// the EURO2 ones, 0 for a family without equipment); a row whose byte did
// not arrive has no value.
struct Equipment {
    int rows = 0;
    std::array<std::optional<bool>, EquipmentRows> present{};
};
Equipment DecodeEquipment(int32_t family, const RespBytes &resp, int length);

} // namespace engine
