// What a simulated engine unit answers besides its live records: the
// passports of its family (1A 80, 21 A1..A3), the outputs a tester may take
// under control (service 30) with the state the unit reports while it
// drives them itself, and how the model engine reacts to an output the
// tester holds. Written from physical values and texts to bytes, apart
// from the program's decoders.
#pragma once

#include "sim/enginemodel.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>

namespace sim {

// The model engine at t seconds as the unit runs it while the tester holds
// some of its outputs (output id -> the first byte held).
EngineState engineUnitState(EngineFamily family, double seconds, const EngineInputs &inputs,
                            const std::map<uint8_t, uint8_t> &held);

// The state byte 30 id 01 reports for output id while the unit drives it
// itself; nothing for an id the family's unit does not have.
std::optional<uint8_t> engineOutputState(EngineFamily family, uint8_t id, const EngineState &s);

// 5A 80 and the unit passport's fixed-width fields (93 bytes for the M7.9.7
// and M73 units, 95 for the others). romId (Windows-1251), when given, is
// the firmware the unit names elsewhere (1A 9A) and replaces the family's.
QByteArray enginePassportRecord(EngineFamily family, const QByteArray &romId = {});
// 61 A1 (body number), 61 A2 (engine number), 61 A3 (date of manufacture);
// nothing for another identifier.
std::optional<QByteArray> engineVehicleRecord(EngineFamily family, uint8_t localId);

} // namespace sim
