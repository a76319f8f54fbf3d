// The generic OBD-II parameters of service 01 (and of the freeze frame,
// service 02, which carries the same PIDs): one data row per PID as the VAZ
// layouts have one per parameter, with its caption, its SI unit, its chart
// scale and where its value sits in the answer. Plain functions of the
// answer bytes, so they are checked without a link or a window.
//
// A PID's answer is read into the engine decoders' work copy the same way
// for both services: [0] the response identifier, [1] the PID, its data from
// [2] on (the freeze frame's frame number is taken out first).
#pragma once

#include "engine/decode_live.h"
#include "engine/layouts.h"

#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

namespace obd {

// How a PID's bytes become what is shown.
enum class PidKind : uint8_t {
    Value,          // a number by the row's source
    Bitmap,         // the PIDs supported in the next 32 (00, 20, 40, ...)
    Monitors,       // readiness (01, 41): shown by decodeReadiness
    FreezeCode,     // the code that stored the freeze frame (02)
    FuelSystem,     // fuel system status (03): loop states of two banks
    SecondaryAir,   // commanded secondary air status (12)
    SensorsPresent, // which oxygen sensors are fitted (13, 1D)
    Standard,       // which OBD standard the vehicle was built to (1C)
    Auxiliary,      // power take-off status (1E)
    FuelType,       // fuel type (51)
    Raw,            // bytes the program shows as hex, no number (4F, 50, 5F)
};

struct PidRow {
    uint8_t pid;
    int bytes; // the data bytes J1979 gives the PID after its number
    PidKind kind;
    const char *caption; // UTF-8, the table's first column
    const char *unit;    // UTF-8, SI as the VAZ pages write it; "" for none
    engine::ParamScale scale;
    engine::ValueSource source; // Value rows: where in the work copy ([2] is the first data byte)

    QString captionText() const { return QString::fromUtf8(caption); }
    QString unitText() const { return QString::fromUtf8(unit); }
    // "Обороты двигателя (об/мин)": the caption with its unit, as the VAZ rows read.
    QString captionWithUnit() const;
    bool plottable() const { return kind == PidKind::Value; }
};

// Every PID of service 01 the program reads, in PID order.
std::span<const PidRow> pidRows();
// The row of a PID; nullptr for one the program does not read.
const PidRow *findPid(uint8_t pid);

// The value of one PID from its data bytes (those after the PID, n of
// them). A PID whose bytes did not all arrive has no value (empty text, no
// number); a number is given only for Value rows and for the enumerations
// (their code as a number, the text naming it).
engine::LiveValue decodePid(const PidRow &row, const uint8_t *data, int n);

// The PIDs a unit says it supports, collected from its bitmap answers.
class SupportedPids {
public:
    // Takes the four bitmap bytes answered for `base` (00, 20, ..., E0).
    // Returns false when the answer is not one (fewer than four bytes, a
    // base that is not a multiple of 0x20). Bits for PIDs the program has
    // no row for are kept apart (unknown()), never asked.
    bool add(uint8_t base, const uint8_t *data, int n);
    // Whether the unit claims the next range (the last bit of base's map).
    bool claimsNext(uint8_t base) const { return base < 0xE0 && m_claimed.test(size_t(base) + 0x20); }
    bool has(uint8_t pid) const { return m_claimed.test(pid); }
    // The PIDs claimed that the program reads as values, in PID order
    // (the bitmaps and readiness themselves left out).
    std::vector<uint8_t> readable() const;
    // The PIDs claimed that the program has no row for.
    std::vector<uint8_t> unknown() const;
    bool empty() const { return m_claimed.none(); }
    void forget(uint8_t pid) { m_claimed.reset(pid); }

private:
    std::bitset<256> m_claimed;
};

// "0C": the two upper-case hex digits the tool and the log name a PID by.
QString pidText(uint8_t pid);

} // namespace obd
