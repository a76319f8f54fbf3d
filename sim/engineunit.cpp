/*
 * Maps each engine family's service-30 output ids to the outputs they drive, then lets outputs a
 * tester holds reshape the free-running model state from engineStateAt, and reports the byte each
 * output shows while the unit drives it. A per-family passport table supplies the fixed-width
 * texts of the passport and vehicle records, converted to Windows-1251. engineUnitState must be
 * given the same family whose id table the held map's ids come from, or the ids mean different
 * outputs.
 */
#include "sim/engineunit.h"

#include "platform/cp1251.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace sim {

namespace {

// Outputs any unit may have; each family's table names the subset it answers and the id it answers
// under.
enum class Output {
    AllInjectors,
    Injector1,
    Injector2,
    Injector3,
    Injector4,
    Coil14,   // one coil fires cylinders 1 and 4
    Coil23,
    Coil2,
    Coil4,
    FuelPump,
    Fan1,
    Fan2,
    AirCon,
    Lamp,
    PurgeValve, // switched
    Starter,
    PurgeDuty,  // per cent
    IdleValve,  // steps
    IdleSpeed,  // rpm / 10
    CoTrim,     // 1/256
};

struct OutputId {
    uint8_t id;
    Output output;
};

// The R83 units drive the injectors as one group and take a CO trim, with no purge valve.
constexpr OutputId kR83[] = {
    {0x01, Output::AllInjectors}, {0x05, Output::Coil14}, {0x06, Output::Coil23},   {0x09, Output::FuelPump},
    {0x0A, Output::Fan1},         {0x0B, Output::AirCon}, {0x0C, Output::Lamp},     {0x41, Output::IdleValve},
    {0x42, Output::IdleSpeed},    {0x61, Output::CoTrim},
};
// The same id can name different outputs per family: 0x0D is the purge valve here but the second
// fan in the M797 table.
constexpr OutputId kEuro2[] = {
    {0x01, Output::Injector1}, {0x02, Output::Injector2}, {0x03, Output::Injector3},  {0x04, Output::Injector4},
    {0x05, Output::Coil14},    {0x06, Output::Coil23},    {0x09, Output::FuelPump},   {0x0A, Output::Fan1},
    {0x0B, Output::AirCon},    {0x0C, Output::Lamp},      {0x0D, Output::PurgeValve}, {0x41, Output::IdleValve},
    {0x42, Output::IdleSpeed},
};
// The M797 and M73 units add single coils for cylinders 2 and 4, a second fan, the starter and a
// purge valve driven by duty.
constexpr OutputId kM797[] = {
    {0x01, Output::Injector1}, {0x02, Output::Injector2}, {0x03, Output::Injector3}, {0x04, Output::Injector4},
    {0x05, Output::Coil14},    {0x07, Output::Coil2},     {0x06, Output::Coil23},    {0x08, Output::Coil4},
    {0x09, Output::FuelPump},  {0x0A, Output::Fan1},      {0x0D, Output::Fan2},      {0x0B, Output::AirCon},
    {0x0C, Output::Lamp},      {0x0E, Output::Starter},   {0x43, Output::PurgeDuty}, {0x41, Output::IdleValve},
    {0x42, Output::IdleSpeed},
};

bool isR83(EngineFamily f)
{
    return f == EngineFamily::M154R83 || f == EngineFamily::J51R83 || f == EngineFamily::VS51R83;
}
bool isM797(EngineFamily f)
{
    return f == EngineFamily::M797E2 || f == EngineFamily::M797E3 || f == EngineFamily::M73E3;
}

std::span<const OutputId> outputsOf(EngineFamily f)
{
    // Families in neither group (M154E2, J51E2, J72E2, VS51E2) fall through to the Euro 2 table.
    if (isR83(f))
        return kR83;
    if (isM797(f))
        return kM797;
    return kEuro2;
}

std::optional<Output> outputOf(EngineFamily f, uint8_t id)
{
    // The first matching id wins; an id the family lacks gives nullopt, which both callers treat
    // as an unknown output.
    for (const OutputId &o : outputsOf(f))
        if (o.id == id)
            return o.output;
    return std::nullopt;
}

// Cylinders (bit 0 = cylinder 1) an output feeds or fires.
unsigned cylindersOf(Output o)
{
    switch (o) {
    case Output::AllInjectors: return 0xF;
    case Output::Injector1: return 0x1;
    case Output::Injector2: return 0x2;
    case Output::Injector3: return 0x4;
    case Output::Injector4: return 0x8;
    case Output::Coil14: return 0x9;
    case Output::Coil23: return 0x6;
    case Output::Coil2: return 0x2;
    case Output::Coil4: return 0x8;
    // Outputs that feed no cylinder return 0, so holding them off kills nothing.
    default: return 0;
    }
}

uint8_t byteOf(double v)
{
    // Clamps before rounding, so 12.6 gives 13, a negative value 0 and 300 gives 255.
    return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

} // namespace

EngineState engineUnitState(EngineFamily family, double seconds, const EngineInputs &inputs,
                            const std::map<uint8_t, uint8_t> &held)
{
    EngineState s = engineStateAt(seconds, inputs);
    // The unit's own target, valve position and fan count are kept so each held output acts only
    // by how far it moves the engine from them.
    const double ownTarget = s.idleTargetRpm, ownValve = s.iacDesired;
    const int ownFans = int(s.fan1) + int(s.fan2);
    unsigned dead = 0;
    bool pumpOff = false, valveHeld = false;
    for (const auto &[id, v] : held) {
        const auto o = outputOf(family, id);
        if (!o)
            continue;
        // Any nonzero held byte counts as on for the switched outputs.
        const bool on = v != 0;
        switch (*o) {
        case Output::FuelPump: pumpOff = !on; break;
        case Output::Fan1: s.fan1 = on; break;
        case Output::Fan2: s.fan2 = on; break;
        case Output::AirCon: s.acAllowed = on; break;
        case Output::Lamp: s.mil = on; break;
        case Output::PurgeValve:
            s.purge = on;
            s.purgePct = on ? 60 : 0;
            break;
        case Output::PurgeDuty:
            s.purgePct = std::min(100, int(v));
            s.purge = v != 0;
            break;
        // The held byte is rpm / 10: 90 sets a 900 rpm target.
        case Output::IdleSpeed: s.idleTargetRpm = 10.0 * v; break;
        case Output::IdleValve:
            s.iacDesired = v;
            s.iacActual = v;
            valveHeld = true;
            break;
        case Output::CoTrim: s.coCorr = v / 256.0; break;
        case Output::Starter: break;
        default:
            // Injectors and coils held off mark their cylinders dead; held on they change nothing.
            // Holding Coil14 off kills cylinders 1 and 4 (0x9).
            if (!on)
                dead |= cylindersOf(*o);
            break;
        }
    }
    // A fan the unit would not run loads the generator and cools the
    // engine below the thermostat; one it would run, held off, lets it heat.
    const int fans = int(s.fan1) + int(s.fan2);
    // Each fan beyond the unit's own costs 0.3 V: both held on where the unit runs none gives -0.6
    // V and, above 80 C, 6 C cooler.
    s.batteryV -= 0.3 * (fans - ownFans);
    if (s.coolantC > 80)
        s.coolantC -= 3 * (fans - ownFans);
    if (s.idle) {
        // At idle the speed follows the target the unit regulates to and
        // the air the valve lets by; off the idle the driver's foot rules.
        s.rpm += s.idleTargetRpm - ownTarget;
        if (valveHeld)
            s.rpm += 12 * (s.iacDesired - ownValve);
        else
            s.iacDesired += (s.idleTargetRpm - ownTarget) / 25;
        if (!valveHeld)
            s.iacActual += s.iacDesired - ownValve;
        // The clamp applies only at idle; off idle the held target and valve leave the rpm alone.
        s.rpm = std::clamp(s.rpm, 400.0, 3000.0);
    }
    int deadCylinders = 0;
    // Counts set bits by clearing the lowest one each pass: 0x9 counts 2.
    for (unsigned b = dead; b; b &= b - 1)
        ++deadCylinders;
    if (pumpOff || deadCylinders == 4) {
        // Stalled: nothing turns, nothing flows.
        s.engineOff = true;
        s.rpm = 0;
        s.idle = s.fullLoad = s.enrichment = s.fuelCut = s.o2Loop = false;
        s.loadPct = s.airMgPerCycle = s.airKgH = s.injectionMs = s.fuelLH = s.fuelL100 = 0;
        s.ignitionDeg = 0;
        // With all four cylinders dead but the pump not held off, the pump flag shows it still
        // running.
        s.fuelPump = !pumpOff;
    } else if (deadCylinders > 0) {
        // Misfiring cylinders: the engine shakes and sags, the lambda sees air.
        s.rpm = std::max(350.0, s.rpm - 110.0 * deadCylinders);
        s.roughness += 60 * deadCylinders;
        for (int c = 0; c < 4; ++c)
            if (dead >> c & 1)
                s.misfires[c] += int(s.seconds * 8);
        s.o2V = 0.08;
    }
    return s;
}

std::optional<uint8_t> engineOutputState(EngineFamily family, uint8_t id, const EngineState &s)
{
    const auto o = outputOf(family, id);
    if (!o)
        return std::nullopt;
    // Switched outputs report FF when on and 00 when off.
    auto flag = [](bool on) { return uint8_t(on ? 0xFF : 0x00); };
    switch (*o) {
    case Output::FuelPump: return flag(s.fuelPump);
    case Output::Fan1: return flag(s.fan1);
    case Output::Fan2: return flag(s.fan2);
    case Output::AirCon: return flag(s.acAllowed);
    case Output::Lamp: return flag(s.mil);
    case Output::PurgeValve: return flag(s.purge);
    case Output::Starter: return flag(false);
    case Output::PurgeDuty: return byteOf(s.purgePct);
    case Output::IdleValve: return byteOf(s.iacDesired);
    case Output::IdleSpeed: return byteOf(s.idleTargetRpm / 10);
    // A negative CO trim clamps to 0, since byteOf does not wrap.
    case Output::CoTrim: return byteOf(s.coCorr * 256);
    // Injectors and coils report on while the engine runs, even one held off in a misfiring
    // engine.
    default: return flag(!s.engineOff);
    }
}

namespace {

struct Passport {
    EngineFamily family;
    // model, serial, supplier's code, software, system, spare part, firmware date, ROM identifier
    const char *fields[8];
    // Body number, engine number and date of manufacture, for the 21 A1..A3 records.
    const char *body, *engine, *made;
};

constexpr Passport kPassports[] = {
    {EngineFamily::M154R83,
     {"ВАЗ-21093 R83", "2111EM1540012345", "0261204934", "B113R83X01", "М1.5.4 R83", "2111120", "14.02.2000", "MR83X01A"},
     "2345678", "6543210", "21.03.2000"},
    {EngineFamily::M154E2,
     {"ВАЗ-21102 EURO2", "2111EM1540054321", "0261206518", "B112E205B1", "М1.5.4N EURO2", "2111220", "03.09.2001", "ME2X205B"},
     "0345123", "7012345", "11.10.2001"},
    {EngineFamily::J51R83,
     {"ВАЗ-21099 R83", "2111EJ5000012345", "2111-14110", "J5V05L05  ", "Январь-5.1 R83", "2111020", "25.05.2000", "J5V05L05"},
     "1345678", "5123456", "02.06.2000"},
    {EngineFamily::J51E2,
     {"ВАЗ-21124 EURO2", "1124K05A07123456", "1411020-70", "J5V03L09", "Январь-5.1.2", "1411020", "18.03.2004", "J5V03L09"},
     "0345612", "7654321", "15.04.2004"},
    {EngineFamily::J72E2,
     {"ВАЗ-21114 EURO2", "21114J7200123456", "1411020-01", "I203EL35", "Январь-7.2", "1411020", "22.11.2005", "I203EL35"},
     "0512345", "8123456", "05.12.2005"},
    {EngineFamily::VS51R83,
     {"ВАЗ-21093 R83", "2111EV5100012345", "2111-14112", "V5V05M30  ", "VS5.1 Ителма", "2111320", "10.08.2000", "V5V05M30"},
     "2456789", "6234567", "19.08.2000"},
    {EngineFamily::VS51E2,
     {"ВАЗ-21102 EURO2", "2111EV5100054321", "2111-14112", "V5V13I02  ", "VS5.1 EURO2", "2111320", "16.01.2002", "V5V13I02"},
     "0356789", "7234567", "29.01.2002"},
    {EngineFamily::M797E2,
     {"ВАЗ-21124 EURO2", "21124M7970012345", "0261S01023", "B112CS15", "M7.9.7 EURO2", "1411020", "12.07.2005", "B112CS15"},
     "0534567", "7834567", "20.07.2005"},
    {EngineFamily::M797E3,
     {"ВАЗ-21703 EURO3", "21703M7970054321", "0261S04469", "B174D008", "M7.9.7 EURO3", "1411020", "07.02.2008", "B174D008"},
     "0045678", "8345678", "18.02.2008"},
    {EngineFamily::M73E3,
     {"ВАЗ-11183 EURO3", "11183M7300012345", "1411020-83", "A373E012", "M73 Ителма", "1411020", "30.10.2007", "A373E012"},
     "0123456", "8456789", "12.11.2007"},
};

const Passport &passportOf(EngineFamily f)
{
    for (const Passport &p : kPassports)
        if (p.family == f)
            return p;
    // An unlisted family falls back to the first passport rather than failing.
    return kPassports[0];
}

// A text in Windows-1251, cut or padded with blanks to its field.
QByteArray field(const char *utf8, int width)
{
    // Width counts bytes after conversion, so each Cyrillic letter takes one byte.
    return platform::toCp1251(QString::fromUtf8(utf8)).left(width).leftJustified(width, ' ');
}

} // namespace

QByteArray enginePassportRecord(EngineFamily family, const QByteArray &romId)
{
    const Passport &p = passportOf(family);
    // The widths sum to 95, or 93 with the shorter first field of the M797 and M73 units.
    const int widths[8] = {isM797(family) ? 17 : 19, 16, 10, 10, 15, 7, 10, 8};
    // The explicit length is needed because the text has no terminator the constructor could stop
    // at.
    QByteArray r("\x5A\x80", 2);
    for (int i = 0; i < 8; ++i) {
        // Fields 3 and 7, software and ROM identifier, both take romId when it is given, cut and
        // padded to the same widths.
        const bool firmware = i == 3 || i == 7;
        r += firmware && !romId.isEmpty() ? romId.left(widths[i]).leftJustified(widths[i], ' ')
                                          : field(p.fields[i], widths[i]);
    }
    return r;
}

std::optional<QByteArray> engineVehicleRecord(EngineFamily family, uint8_t localId)
{
    const Passport &p = passportOf(family);
    QByteArray head("\x61", 1);
    head.append(char(localId));
    // Body and engine numbers take 7 bytes and the date 10, after the two-byte 61 id head.
    switch (localId) {
    case 0xA1: return head + field(p.body, 7);
    case 0xA2: return head + field(p.engine, 7);
    case 0xA3: return head + field(p.made, 10);
    default: return std::nullopt;
    }
}

} // namespace sim
