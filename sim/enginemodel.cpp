/*
 * Computes a simulated engine's state from time alone and packs it into the byte records an engine
 * unit returns for local IDs 0x01 (live data) and 0x03 (sensor voltages). engineStateAt follows a
 * warm-up curve and a repeating 40 s drive cycle, derives every other value from throttle, speed
 * and rpm, then lays any requested sensor faults over the readings. engineLiveRecord and
 * engineConverterRecord read only that state and the family, so the same time and inputs always
 * give the same bytes. The M797E2, M797E3 and M73E3 families get big-endian layouts; all others
 * get shorter little-endian ones. The name tables map families and faults to and from their text
 * names.
 */
#include "sim/enginemodel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Pairs a family with its text name; kNames is searched in order, both from name to family and
// back.
struct Name {
    EngineFamily family;
    const char *name;
};
// The order here is the order sensorFaults() hands out; the names match only exactly, unlike the
// case-insensitive family names.
constexpr SensorFaultInfo kSensorFaults[] = {
    {SensorFault::KnockLow, "knock-low", {0x03, 0x27}},
    {SensorFault::CoolantOpen, "coolant-open", {0x01, 0x18}},
    {SensorFault::ThrottleLow, "throttle-low", {0x01, 0x22}},
};

constexpr Name kNames[] = {
    {EngineFamily::M154R83, "M154R83"}, {EngineFamily::M154E2, "M154E2"}, {EngineFamily::J51R83, "J51R83"},
    {EngineFamily::J51E2, "J51E2"},     {EngineFamily::J72E2, "J72E2"},   {EngineFamily::VS51R83, "VS51R83"},
    {EngineFamily::VS51E2, "VS51E2"},   {EngineFamily::M797E2, "M797E2"}, {EngineFamily::M797E3, "M797E3"},
    {EngineFamily::M73E3, "M73E3"},
};

// If lo is greater than hi the result is hi, since the min is taken last.
double clampd(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

// Raw counts from physical values: value = raw * scale + offset.
unsigned raw(double value, double scale, double offset, unsigned max)
{
    // Inverts value = raw * scale + offset, rounds to the nearest count, and clamps to 0..max, so
    // out-of-range values saturate instead of wrapping. Example: temp(92) with scale 0.75 and
    // offset -48 gives (92 + 48) / 0.75 = 186.7, stored as 187.
    return unsigned(std::lround(clampd((value - offset) / scale, 0, max)));
}
int rawSigned(double value, double scale)
{
    // Clamped to the int16 range; callers cast through int16_t to uint16_t to store a
    // two's-complement word, e.g. idleAdaptPct -1.5 at 100/32768 gives -492, written as 0xFE14.
    return int(std::lround(clampd(value / scale, -32768, 32767)));
}

// Builds a positive response to a local-ID read: 0x61, the local ID, then size - 2 zero bytes. The
// setters write at absolute offsets, so callers must keep every offset (plus one for words) below
// size.
class Record {
public:
    Record(uint8_t localId, int size) : m_bytes(size, '\0')
    {
        m_bytes[0] = char(0x61);
        m_bytes[1] = char(localId);
    }
    // Only the low 8 bits of v are kept.
    void byte(int at, unsigned v) { m_bytes[at] = char(uint8_t(v)); }
    void le(int at, unsigned v)
    {
        byte(at, v & 0xFF);
        byte(at + 1, (v >> 8) & 0xFF);
    }
    void be(int at, unsigned v)
    {
        byte(at, (v >> 8) & 0xFF);
        byte(at + 1, v & 0xFF);
    }
    // The first flag becomes bit 0; at most eight flags fit. Example: {true, false, true} stores
    // 0x05, and unlisted high bits stay 0.
    void bits(int at, std::initializer_list<bool> lowFirst)
    {
        unsigned v = 0, b = 0;
        for (bool on : lowFirst)
            v |= unsigned(on) << b++;
        byte(at, v);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A smooth step from 0 to 1 between a and b.
double ramp(double x, double a, double b)
{
    // Smoothstep: 0 at or below a, 1 at or above b, with zero slope at both ends; ramp(200, 150,
    // 250) is 0.5.
    const double t = clampd((x - a) / (b - a), 0, 1);
    return t * t * (3 - 2 * t);
}

bool isR83(EngineFamily f)
{
    return f == EngineFamily::M154R83 || f == EngineFamily::J51R83 || f == EngineFamily::VS51R83;
}
bool isM797(EngineFamily f)
{
    return f == EngineFamily::M797E2 || f == EngineFamily::M797E3 || f == EngineFamily::M73E3;
}

// Sensor voltages of the R83/EURO2 converter and the M7.9.7 one.
double coolantSensorV(double c)
{
    // Falls 0.04 V per degree from 4.6 V at -40 C, clamped to 0.2..4.8 V; at 92 C the line gives
    // -0.68 V, so the clamp returns 0.2 V. The same curve serves the intake air sensor.
    return clampd(4.6 - 0.04 * (c + 40), 0.2, 4.8);
}
double mafSensorV(double kgh)
{
    // 1 V at no flow, rising with the square root of flow to 4.5 V at 600 kg/h, clamped to 0..5 V.
    return clampd(1.0 + 3.5 * std::sqrt(kgh / 600), 0, 5);
}
double throttleSensorV(double pct)
{
    // 0.5 V at closed throttle to 4.5 V at 100 %; not clamped.
    return 0.5 + 4.0 * pct / 100;
}

} // namespace

std::optional<EngineFamily> engineFamilyFromName(const QString &name)
{
    for (const Name &n : kNames)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.family;
    return std::nullopt;
}

QString engineFamilyName(EngineFamily family)
{
    for (const Name &n : kNames)
        if (n.family == family)
            return QLatin1String(n.name);
    return {};
}

std::span<const SensorFaultInfo> sensorFaults()
{
    return kSensorFaults;
}

std::optional<SensorFault> sensorFaultFromName(const QString &name)
{
    for (const SensorFaultInfo &f : kSensorFaults)
        if (name == QLatin1String(f.name))
            return f.fault;
    return std::nullopt;
}

namespace {

// What the unit reads when a sensor is broken; the engine itself runs on.
void applySensorFaults(EngineState &s, unsigned faults)
{
    if (faults & sensorFaultBit(SensorFault::KnockLow)) {
        s.knockV = 0.02;
        s.knockLevelV = 0;
        s.knock = false;
        s.knockRetardDeg = 0;
        s.ignitionDeg = clampd(s.ignitionDeg - 3, -5, 45);
    }
    if (faults & sensorFaultBit(SensorFault::CoolantOpen)) {
        // The open coolant sensor also forces both fans on, as the unit would for an unknown
        // temperature.
        s.coolantC = -40;
        s.coolantV = 4.98;
        s.fan1 = s.fan2 = true;
    }
    if (faults & sensorFaultBit(SensorFault::ThrottleLow)) {
        s.throttlePct = 0;
        s.throttleV = 0.02;
        s.fullLoad = false;
        s.enrichment = false;
    }
}

} // namespace

// Step order matters: coolant feeds warm, warm feeds the idle target, the cycle phase feeds
// throttle, speed and rpm, and every later value depends on those. The sensor voltages are set
// before applySensorFaults so the faulty values replace them. At t = 0 coolant is 92 - 77 = 15 C,
// equal to startCoolantC.
EngineState engineStateAt(double t, const EngineInputs &in)
{
    EngineState s;
    s.seconds = t;
    s.startCoolantC = 15;
    // Warms up over a few minutes, then the thermostat and the fan keep it
    // swinging a little around 92 C.
    s.coolantC = 92 - 77 * std::exp(-t / 90) + 3 * ramp(t, 150, 250) * std::sin(t / 8);
    s.intakeC = 18 + 14 * (1 - std::exp(-t / 200));
    const double warm = ramp(s.coolantC, 20, 80);
    s.idleTargetRpm = 1100 - 250 * warm;

    // A 40 s cycle: idle, a rev in neutral, driving off, coasting, stopping.
    const double c = std::fmod(t, 40.0);
    // Phases of c: 0-10 s idle with a small rpm wobble, 10-14 s a rev in neutral peaking at 45 %
    // throttle and idle + 2400 rpm, 14-30 s driving, 30-36 s coasting, 36-40 s stopping. Throttle
    // stays 0 outside 10-30 s.
    double throttle = 0, speed = 0, rpm = s.idleTargetRpm + 15 * std::sin(t * 2.1);
    if (c >= 10 && c < 14) {
        const double k = std::sin((c - 10) / 4 * M_PI);
        throttle = 45 * k;
        rpm = s.idleTargetRpm + 2400 * k;
    } else if (c >= 14 && c < 30) {
        const double d = c - 14;
        speed = 60 * ramp(d, 0, 14);
        throttle = 18 + 14 * std::sin(d / 2.5) * std::sin(d / 2.5) + (d > 6 && d < 7 ? 50 : 0);
        // Higher speed picks a smaller ratio. Example: 40 km/h at 20 % throttle uses 4.5, so rpm =
        // 1300 + 40 * 4.5 * 7.5 * 0.55 = 2042.5.
        const double gear = speed < 18 ? 9.5 : speed < 35 ? 6.2 : speed < 50 ? 4.5 : 3.6;
        rpm = std::max(1200.0, 1300 + speed * gear * 7.5 * (0.35 + 0.01 * throttle));
    } else if (c >= 30 && c < 36) {
        speed = 60 - 40 * (c - 30) / 6;
        rpm = 2400 - 1000 * (c - 30) / 6;
    } else if (c >= 36) {
        speed = 20 * (1 - (c - 36) / 4);
        rpm = std::max(s.idleTargetRpm, 1400 - 150 * (c - 36));
    }
    s.throttlePct = throttle;
    s.speedKmh = speed;
    s.rpm = clampd(rpm, 0, 6500);
    s.loadPct = clampd(18 + 0.9 * throttle + (speed > 0 ? 8 : 0), 0, 100);
    // While coasting with throttle 0, rpm more than 250 above the idle target means fuel cut,
    // which also zeroes injection and fuel flow below.
    s.fuelCut = throttle == 0 && s.rpm > s.idleTargetRpm + 250;
    s.idle = throttle == 0 && !s.fuelCut;
    s.fullLoad = throttle > 60;
    s.enrichment = s.fullLoad;
    s.airMgPerCycle = s.fuelCut ? 60 : 70 + 4.2 * s.loadPct;
    // mg per cycle times rpm * 2 * 60, over 1e6: 145.6 mg at 800 rpm gives about 14.0 kg/h.
    s.airKgH = s.airMgPerCycle * s.rpm * 2 * 60 / 1e6;
    s.injectionMs = s.fuelCut ? 0 : 0.04 * s.airMgPerCycle * (1 + 0.3 * (1 - warm));
    s.fuelLH = s.fuelCut ? 0 : s.airKgH / 14.7 / 0.74 * (1 + 0.3 * (1 - warm));
    s.fuelL100 = speed > 3 ? s.fuelLH / speed * 100 : 0;
    s.batteryV = 14.1 + 0.15 * std::sin(t / 3);
    s.ignitionDeg = clampd(8 + s.rpm / 200 - 0.12 * s.loadPct, -5, 45);
    s.knockZone = s.loadPct > 50 && s.rpm < 3000;
    s.knock = s.knockZone && std::fmod(t, 7.0) < 0.6;
    s.knockRetardDeg = s.knock ? 3 : 0;
    s.o2Heating = true;
    s.o2Ready = t > 25;
    s.o2Loop = s.o2Ready && warm > 0.5 && !s.fuelCut && !s.fullLoad;
    s.o2V = s.fuelCut ? 0.05 : s.o2Loop ? (std::sin(t * 6) > 0 ? 0.78 : 0.12) : 0.45;
    s.o2AfterV = s.o2Ready ? 0.62 + 0.05 * std::sin(t / 2) : 0.45;
    s.injectionCorr = 1 + 0.04 * std::sin(t * 0.7);
    s.coCorr = 0.1 * std::sin(t / 10);
    s.afr = s.enrichment ? 12.8 : s.o2Loop ? 14.7 + 0.3 * std::sin(t * 6) : 14.2;
    s.lambdaTarget = s.afr / 14.7;
    s.iacDesired = 52 - 22 * warm + (s.idle ? 0 : 10);
    s.iacActual = s.iacDesired - 1 + (std::fmod(t, 2.0) < 1 ? 0 : 2);
    s.idleAdaptPct = -1.5 + 3 * std::sin(t / 30);
    s.torqueIPct = 4 * std::sin(t / 5);
    s.torquePDPct = -2 * std::sin(t * 1.3);
    s.additiveAdaptPct = -3 + 2 * std::sin(t / 40);
    s.purge = warm > 0.9 && speed > 10;
    s.purgePct = s.purge ? 35 + 20 * std::sin(t) : 0;
    s.knockLevelV = 0.4 + 0.004 * s.rpm / 10 + (s.knock ? 1.5 : 0);
    s.roughness = s.idle ? 40 + 20 * std::fabs(std::sin(t)) : 8;
    s.verticalG = 1 + (speed > 0 ? 0.15 * std::sin(t * 9) : 0);
    s.hoursSinceReset = 12.5 + t / 3600;
    for (int i = 0; i < 4; ++i)
        s.misfires[i] = int(t / (97 + 31 * i));
    s.fan1 = s.coolantC > 93;
    s.fan2 = s.coolantC > 95;
    s.fuelPump = true;
    s.acRequest = std::fmod(t, 120.0) > 60;
    s.acAllowed = s.acRequest && !s.fullLoad;
    s.engineOff = false;
    s.knockV = 0.3 + (s.knock ? 1.2 : 0.002 * s.rpm / 10);
    s.coolantV = coolantSensorV(s.coolantC);
    s.throttleV = throttleSensorV(s.throttlePct);
    applySensorFaults(s, in.sensorFaults);
    // A negative stored-code count reads as 0; the lamp lights for stored codes or for any active
    // sensor fault.
    s.errorCount = std::max(0, in.storedCodes);
    s.mil = in.storedCodes > 0 || in.sensorFaults != 0;
    return s;
}

QByteArray engineLiveRecord(EngineFamily f, const EngineState &s)
{
    if (isM797(f)) {
        // Every M797 family but M797E2 gets the 74-byte record, with the extra fields at 67-73.
        const bool e3 = f != EngineFamily::M797E2;
        Record r(0x01, e3 ? 74 : 67);
        auto temp = [](double c) { return raw(c, 0.75, -48, 255); };
        r.byte(2, unsigned(s.errorCount));
        r.byte(3, temp(s.startCoolantC));
        r.byte(4, temp(s.coolantC));
        r.byte(5, temp(s.intakeC));
        r.byte(6, raw(s.batteryV, 0.073675, 0, 255));
        r.byte(7, raw(s.speedKmh, 1.25, 0, 255));
        r.byte(8, raw(s.throttlePct, 100.0 / 256, 0, 255));
        r.byte(9, raw(s.rpm, 40, 0, 255));
        r.be(10, raw(s.airKgH, 0.1, 0, 65535));
        r.byte(12, raw(s.ignitionDeg, 0.75, 0, 255));
        r.byte(13, raw(s.knockRetardDeg, 0.75, 0, 255)); // shown negated
        // Load is stored twice: as a 16-bit word here and at a coarser 8-bit scale at byte 16.
        r.be(14, raw(s.loadPct, 0.75 / 32, 0, 65535));
        r.byte(16, raw(s.loadPct * 0.9, 0.75, 0, 255));
        r.byte(17, raw(0.98, 1.0 / 64, 0, 255));
        r.be(18, raw(s.injectionMs, 1.0 / 75, 0, 65535));
        r.byte(20, raw(s.idleTargetRpm, 10, 0, 255));
        r.byte(21, raw(s.iacActual, 1, 0, 255));
        r.be(22, raw(s.idle ? 9.5 : 0, 0.0015625, 0, 65535));
        r.be(24, unsigned(uint16_t(int16_t(rawSigned(s.idleAdaptPct, 100.0 / 32768)))));
        r.byte(26, raw(s.o2V, 1.0 / 192, -0.2, 255));
        r.be(27, raw(s.injectionCorr, 1.0 / 32768, 0, 65535));
        r.be(29, raw(s.lambdaTarget, 1.0 / 4096, 0, 65535));
        r.byte(31, raw(s.purgePct, 100.0 / 256, 0, 255));
        r.be(32, raw(s.knockLevelV, 5.0 / 256, 0, 65535));
        r.be(34, raw(s.roughness, 0.57554, 0, 65535));
        r.be(36, raw(12, 0.57554, 0, 65535));
        // Bytes 38-45 hold four per-cylinder counts and bytes 46-47 their sum; values above 65535
        // keep only their low 16 bits.
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            r.be(38 + 2 * i, unsigned(s.misfires[i]));
            total += s.misfires[i];
        }
        r.be(46, unsigned(total));
        r.be(48, raw(s.hoursSinceReset, 0.1, 0, 65535));
        r.be(50, 0x5C21); // ROM checksum
        r.be(52, raw(s.fuelLH, 43 * 0.00005, 0, 65535)); // the low byte shares [53]
        r.bits(54, {true, false, s.o2Ready, false, false, s.o2Ready, s.o2Ready, false});
        r.be(55, unsigned(uint16_t(int16_t(rawSigned(s.torqueIPct, 100.0 / 32768)))));
        r.be(57, unsigned(uint16_t(int16_t(rawSigned(s.torquePDPct, 100.0 / 32768)))));
        r.be(59, raw(1.02 + 0.01 * std::sin(s.seconds / 50), 1.0 / 32768, 0, 65535));
        r.be(61, unsigned(uint16_t(int16_t(rawSigned(s.additiveAdaptPct, 3.0 / 64)))));
        r.bits(64, {s.idle, s.fullLoad, s.acRequest, s.acAllowed, s.fuelPump, s.fan1, s.fan2, s.mil});
        r.bits(65, {s.knockZone, true, false, s.o2Loop, s.fuelCut, s.o2Ready, s.coolantC > 80, s.purge});
        // The second bit pulses only while moving, when sin(9t) exceeds 0.9.
        r.bits(66, {false, s.speedKmh > 0 && std::sin(s.seconds * 9) > 0.9, s.o2Loop && s.o2Ready, s.o2Ready});
        if (e3) {
            r.byte(67, raw(s.idleTargetRpm, 10, 0, 255));
            r.byte(68, raw(s.o2AfterV, 1.0 / 192, -0.2, 255));
            r.byte(69, raw(s.o2Loop ? 1.2 : 0, 0.04, 0, 255));
            r.byte(70, raw(0.5 + 0.2 * std::sin(s.seconds / 7), 0.01, 0, 255));
            r.byte(71, raw(0.2 + 0.1 * std::sin(s.seconds / 4), 1.0 / 256, 0, 255));
            r.be(72, raw(s.verticalG, 6.25 / 32768, -6.25, 65535));
        }
        return r.bytes();
    }

    // R83 and EURO2 units: little-endian words.
    const bool r83 = isR83(f);
    // R83 records are 34 bytes and the others 40. The word block starts at 22 or 24 because the
    // non-R83 units put oxygen bytes at 22 and 23.
    Record r(0x01, r83 ? 34 : 40);
    // Equipment: the R83 units have no oxygen sensor or canister but a CO
    // potentiometer; the January 7.2 has an intake air sensor.
    r.byte(2, r83 ? 0x28 : f == EngineFamily::J72E2 ? 0xBB : 0xAB);
    r.byte(3, r83 ? 0x1F : 0x5A);
    r.bits(4, {s.engineOff, s.idle, s.enrichment, s.fuelCut, s.o2Loop, s.knockZone, s.purge, s.o2Ready});
    r.bits(5, {false, s.idle, s.idle && s.rpm < 1000, s.knockZone, s.purge, s.knock, s.o2V > 0.45,
               s.o2V > 0.45});
    r.byte(10, raw(s.coolantC, 1, -40, 255));
    if (r83)
        r.byte(11, raw(s.coCorr < 0 ? 0 : s.coCorr, 1.0 / 256, 0, 255));
    else
        r.byte(11, raw(s.afr, 14.7 / 256, -128 * 14.7 / 256, 255));
    r.byte(12, raw(s.throttlePct, 1, 0, 255));
    r.byte(13, raw(s.rpm, 40, 0, 255));
    r.byte(14, raw(s.idle ? s.rpm : 0, 10, 0, 255));
    r.byte(15, raw(s.iacDesired, 1, 0, 255));
    r.byte(16, raw(s.iacActual, 1, 0, 255));
    r.byte(17, raw(s.injectionCorr, 1.0 / 256, -0.5, 255));
    r.byte(18, raw(s.ignitionDeg, 0.5, 0, 255));
    r.byte(19, raw(s.speedKmh, 1, 0, 255));
    // Example: 14.1 V gives (14.1 - 5.2) / 0.05 = 178.
    r.byte(20, raw(s.batteryV, 0.05, 5.2, 255));
    r.byte(21, raw(s.idleTargetRpm, 10, 0, 255));
    const int words = r83 ? 22 : 24;
    if (!r83) {
        r.byte(22, raw(s.o2V, 1.25 / 256, 0, 255));
        r.bits(23, {s.o2Ready, s.o2Heating});
    }
    // Five little-endian words fill words..words + 9, then two fixed bytes; for non-R83 units that
    // ends at 35, leaving 36 and 37 for intake temperature and the error count.
    r.le(words, raw(s.injectionMs, 0.008, 0, 65535));
    r.le(words + 2, raw(s.airKgH, 0.1, 0, 65535));
    r.le(words + 4, raw(s.airMgPerCycle, 1.0 / 6, 0, 65535));
    r.le(words + 6, raw(s.fuelLH, 0.02, 0, 65535));
    r.le(words + 8, raw(s.fuelL100, 1.0 / 128, 0, 65535));
    r.byte(words + 10, 0x3A); // ROM checksum
    r.byte(words + 11, 0x7F);
    if (!r83) {
        r.byte(36, raw(s.intakeC, 1, -40, 255));
        r.byte(37, unsigned(s.errorCount));
    }
    return r.bytes();
}

QByteArray engineConverterRecord(EngineFamily f, const EngineState &s)
{
    // M797 families report 21 bytes with big-endian words; the oxygen heater fields fall from 4200
    // to 150 (or 4300 to 160) once o2Ready is set.
    if (isM797(f)) {
        Record r(0x03, 21);
        r.be(2, raw(s.batteryV, 0.0176, 0, 65535));
        r.byte(4, raw(s.coolantV, 5.0 / 256, 0, 255));
        r.be(5, raw(mafSensorV(s.airKgH), 1.25 / 256, 0, 65535));
        r.be(7, raw(s.throttleV, 1.25 / 16384, 0, 65535));
        r.be(9, raw(s.o2V, 1.25 / 256, 0, 65535));
        r.byte(11, raw(coolantSensorV(s.intakeC), 5.0 / 256, 0, 255));
        r.be(12, raw(s.o2AfterV, 1.25 / 256, 0, 65535));
        r.be(14, raw(s.o2Ready ? 150 : 4200, 2, 0, 65535)); // heater resistance falls when hot
        r.byte(16, raw(s.verticalG, 6.25 / 128, -6.25, 255));
        r.be(17, raw(1.1, 1.25 / 256, 0, 65535));
        r.be(19, raw(s.o2Ready ? 160 : 4300, 2, 0, 65535));
        return r.bytes();
    }
    // Only the J72E2 record has a ninth byte: the intake air sensor voltage at offset 8.
    const bool j72 = f == EngineFamily::J72E2;
    Record r(0x03, j72 ? 9 : 8);
    auto volts = [](double v) { return raw(v, 5.0 / 256, 0, 255); };
    r.byte(2, volts(s.knockV));
    r.byte(3, volts(s.coolantV));
    r.byte(4, volts(mafSensorV(s.airKgH)));
    r.byte(5, raw(s.batteryV, 1.0 / 11, 0, 255));
    // R83 units have no oxygen sensor, so this byte carries the CO potentiometer voltage, 2.5 V
    // shifted by coCorr.
    r.byte(6, volts(isR83(f) ? 2.5 + s.coCorr : s.o2V));
    r.byte(7, volts(s.throttleV));
    if (j72)
        r.byte(8, volts(coolantSensorV(s.intakeC)));
    return r.bytes();
}

} // namespace sim
