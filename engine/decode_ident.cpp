/*
 * Splits the identification answers into grid texts: unit passport fields laid end to end, three
 * vehicle passport records, and equipment flags read bit by bit. The family groups choose the
 * field widths and how many equipment rows apply.
 */
#include "engine/decode_ident.h"

#include "engine/catalogue.h"
#include "link/frame.h"
#include "platform/cp1251.h"

#include <algorithm>

namespace engine {

namespace {

bool IsM797(int32_t family)
{
    return family == M797E2 || family == M797E3 || family == M73E3;
}

bool IsEuro2(int32_t family)
{
    return family == M154E2 || family == J51E2 || family == J72E2 || family == VS51E2;
}

bool IsR83(int32_t family)
{
    return family == M154R83 || family == J51R83 || family == VS51R83;
}

// Row -> (byte, bit) of the equipment record.
struct EquipmentBit {
    int byte;
    int bit;
};
// Indexed by equipment row; rows 12–14 apply to EURO2 units only.
constexpr EquipmentBit EquipmentBits[EquipmentRows] = {
    {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, // sensors
    {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, // permissions
    {2, 6}, {2, 7}, {3, 6},                          // EURO2 units only
};

} // namespace

std::array<TextField, UnitPassportRows> UnitPassportLayout(int32_t family)
{
    // The fields follow each other without gaps.
    const int modelWidth = IsM797(family) ? 17 : 19;
    const int widths[UnitPassportRows] = {modelWidth, 16, 10, 10, 15, 7, 10, 8};
    std::array<TextField, UnitPassportRows> out{};
    // For an M7.9.7 or M73 family the fields start at bytes 2, 19, 35, 45, 55, 70, 77 and 87,
    // ending at 95; other families have a 19-byte model field, so every later start moves by 2.
    int at = 2;
    for (int i = 0; i < UnitPassportRows; ++i) {
        out[size_t(i)] = {at, widths[i]};
        at += widths[i];
    }
    return out;
}

QString FieldText(const RespBytes &resp, int length, TextField field)
{
    // The length is clamped so a count beyond the buffer never reaches the text extraction.
    const int size = std::clamp(length, 0, RespSize);
    return platform::fromCp1251(kwp::TextBytes(resp.data(), size, field.start, field.width));
}

std::array<QString, UnitPassportRows> DecodeUnitPassport(int32_t family, const RespBytes &resp, int length)
{
    std::array<QString, UnitPassportRows> out;
    const auto layout = UnitPassportLayout(family);
    for (int i = 0; i < UnitPassportRows; ++i)
        out[size_t(i)] = FieldText(resp, length, layout[size_t(i)]);
    return out;
}

std::optional<VehiclePassportRow> DecodeVehiclePassport(const RespBytes &resp, int length)
{
    // Records A1, A2 and A3 fill rows 0, 1 and 2, each text starting at byte 2 and 7, 7 and 10
    // bytes wide; other records give nothing.
    if (length < 2 || resp[0] != 0x61)
        return std::nullopt;
    switch (resp[1]) {
    case 0xA1:
        return VehiclePassportRow{0, FieldText(resp, length, {2, 7})};
    case 0xA2:
        return VehiclePassportRow{1, FieldText(resp, length, {2, 7})};
    case 0xA3:
        return VehiclePassportRow{2, FieldText(resp, length, {2, 10})};
    default:
        return std::nullopt;
    }
}

Equipment DecodeEquipment(int32_t family, const RespBytes &resp, int length)
{
    Equipment e;
    // 15 rows for EURO2 families, 12 for R83 families, none for the rest, M7.9.7 and M73 included.
    e.rows = IsEuro2(family) ? 15 : IsR83(family) ? 12 : 0;
    for (int r = 0; r < e.rows; ++r) {
        const EquipmentBit b = EquipmentBits[r];
        // A bit is read only when its byte arrived: row 13 reads byte 2 bit 7, so resp[2] = 0x80
        // marks it present.
        if (b.byte < length)
            e.present[size_t(r)] = (resp[size_t(b.byte)] >> b.bit & 1) != 0;
    }
    return e;
}

} // namespace engine
