// A small model of a running engine for the simulated engine units: it
// warms up, idles, revs, drives off and coasts in a repeating cycle, and its
// physical values are encoded into the live record (21 01) and the converter
// record (21 03) of each engine family's layout. The encoding is written
// from physical values to bytes, apart from the program's decoders, so the
// two check each other.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace sim {

enum class EngineFamily { M154R83, M154E2, J51R83, J51E2, J72E2, VS51R83, VS51E2, M797E2, M797E3, M73E3 };

// Names as in the vehicle file's `model` line (the choice dialog's names).
std::optional<EngineFamily> engineFamilyFromName(const QString &name);
QString engineFamilyName(EngineFamily family);

struct EngineState {
    double seconds = 0;       // since the engine started
    double coolantC = 15;
    double startCoolantC = 15;
    double intakeC = 18;
    double rpm = 0;
    double idleTargetRpm = 0;
    double throttlePct = 0;
    double speedKmh = 0;
    double loadPct = 0;       // relative load
    double airMgPerCycle = 0;
    double airKgH = 0;
    double injectionMs = 0;
    double fuelLH = 0;
    double fuelL100 = 0;      // 0 while standing
    double batteryV = 12.4;
    double ignitionDeg = 0;
    double knockRetardDeg = 0;
    double injectionCorr = 1; // fuel trim factor
    double coCorr = 0;        // -0.5..0.5
    double afr = 14.7;
    double lambdaTarget = 1;
    double o2V = 0.45;        // sensor before the converter
    double o2AfterV = 0.6;
    double iacDesired = 0;    // steps
    double iacActual = 0;
    double idleAdaptPct = 0;  // signed
    double torqueIPct = 0;    // signed
    double torquePDPct = 0;   // signed
    double additiveAdaptPct = 0; // signed
    double purgePct = 0;
    double knockLevelV = 0;
    // What the sensors deliver to the converter (V).
    double knockV = 0.3;
    double coolantV = 4.6;
    double throttleV = 0.5;
    double roughness = 0;
    double verticalG = 1;
    double hoursSinceReset = 0;
    int misfires[4] = {};
    int errorCount = 0;
    bool idle = false, fullLoad = false, enrichment = false, fuelCut = false, o2Loop = false, knockZone = false,
         knock = false, purge = false, fan1 = false, fan2 = false, fuelPump = false, acRequest = false,
         acAllowed = false, mil = false, o2Ready = false, o2Heating = false, engineOff = false;
};

// Broken sensors a vehicle file can switch on (`sensor-fault NAME` in a
// unit block). The unit reads what the broken sensor gives, runs on its
// substitute values, and stores the fault's code while it lasts.
enum class SensorFault {
    KnockLow,    // knock sensor open: no signal, ignition retarded for safety
    CoolantOpen, // coolant sensor open: reads -40 C, the fan runs for safety
    ThrottleLow, // throttle sensor shorted to ground: reads 0 %
};
struct SensorFaultInfo {
    SensorFault fault;
    const char *name;  // as in the vehicle file
    uint8_t code[2];   // the stored code's two bytes (P0327, P0118, P0122)
};
std::span<const SensorFaultInfo> sensorFaults();
std::optional<SensorFault> sensorFaultFromName(const QString &name);
constexpr unsigned sensorFaultBit(SensorFault f) { return 1u << unsigned(f); }

// What the unit around the engine feeds the model.
struct EngineInputs {
    unsigned sensorFaults = 0; // sensorFaultBit of each fault in force
    int storedCodes = 2;       // the unit's stored trouble codes (shown in the record, lights the lamp)
};
// (The outputs a tester holds act on the engine through engineUnitState,
// sim/engineunit.h.)

// The engine t seconds after it started (deterministic for the same inputs).
EngineState engineStateAt(double seconds, const EngineInputs &inputs = {});

// Answer data 61 01 ... and 61 03 ... of the family for that state.
QByteArray engineLiveRecord(EngineFamily family, const EngineState &s);
QByteArray engineConverterRecord(EngineFamily family, const EngineState &s);

} // namespace sim
