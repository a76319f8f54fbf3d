// The identification answers of the passport page: the unit passport in
// either layout, the vehicle passport rows and the equipment bits, at any
// length, and a text field anywhere in the work copy at any width. No
// field is longer than its width or reaches past the bytes that arrived.
#include "answers.h"

#include "engine/decode_ident.h"

namespace {

QStringList textOf(const std::array<QString, engine::UnitPassportRows> &rows)
{
    return QStringList(rows.begin(), rows.end());
}

QString textOf(const std::optional<engine::VehiclePassportRow> &row)
{
    return row ? QString::number(row->row) + QLatin1Char('=') + row->text : QStringLiteral("none");
}

QString textOf(const engine::Equipment &e)
{
    QString out = QString::number(e.rows) + QLatin1Char(':');
    for (const std::optional<bool> &p : e.present)
        out += p ? (*p ? QLatin1Char('1') : QLatin1Char('0')) : QLatin1Char('-');
    return out;
}

// The characters a field may hold at most: its width, and the bytes that
// arrived from its start.
int room(int length, engine::TextField f)
{
    const int arrived = std::clamp(length, 0, engine::RespSize);
    if (f.start < 0 || f.start >= arrived)
        return 0;
    const int left = arrived - f.start;
    return f.width < 0 ? left : std::min(left, f.width);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int32_t family = fuzz::Family(in);
    const int length = fuzz::Length(in);
    // A field: mostly near the work copy, sometimes anywhere at any width.
    const uint8_t s = in.byte(), w = in.byte();
    const engine::TextField field{s == 0x80 ? in.int32() : int(int8_t(s)) * 2,
                                  w == 0x80 ? in.int32() : int(int8_t(w)) * 2};
    const engine::RespBytes resp = fuzz::Work(in);
    const engine::RespBytes arrived = fuzz::Arrived(resp, length);

    const auto layout = engine::UnitPassportLayout(family);
    int end = 2;
    for (const engine::TextField &f : layout) {
        // The fields follow each other from resp[2] and fit the work copy.
        FUZZ_CHECK(f.start == end && f.width > 0);
        end += f.width;
    }
    FUZZ_CHECK(end <= engine::RespSize);

    const auto unit = engine::DecodeUnitPassport(family, resp, length);
    for (int i = 0; i < engine::UnitPassportRows; ++i) {
        FUZZ_CHECK(unit[size_t(i)].size() <= room(length, layout[size_t(i)]));
        FUZZ_CHECK(!unit[size_t(i)].contains(QChar(0)));
    }
    FUZZ_CHECK(textOf(unit) == textOf(engine::DecodeUnitPassport(family, arrived, length)));

    const auto vehicle = engine::DecodeVehiclePassport(resp, length);
    if (vehicle) {
        FUZZ_CHECK(vehicle->row >= 0 && vehicle->row < engine::VehiclePassportRows);
        FUZZ_CHECK(vehicle->text.size() <= (vehicle->row == 2 ? 10 : 7));
        FUZZ_CHECK(vehicle->text.size() <= std::max(0, length - 2));
    }
    FUZZ_CHECK(textOf(vehicle) == textOf(engine::DecodeVehiclePassport(arrived, length)));

    const engine::Equipment e = engine::DecodeEquipment(family, resp, length);
    FUZZ_CHECK(e.rows == 0 || e.rows == 12 || e.rows == engine::EquipmentRows);
    for (int r = e.rows; r < engine::EquipmentRows; ++r)
        FUZZ_CHECK(!e.present[size_t(r)]);
    FUZZ_CHECK(textOf(e) == textOf(engine::DecodeEquipment(family, arrived, length)));

    const QString text = engine::FieldText(resp, length, field);
    FUZZ_CHECK(text.size() <= room(length, field) && !text.contains(QChar(0)));
    FUZZ_CHECK(text == engine::FieldText(arrived, length, field));
    return 0;
}
