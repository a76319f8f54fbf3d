#include "sim/luxmodel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

bool during(double t, double from, double to)
{
    return t >= from && t < to;
}

// Whole seconds left until `end`, counted while t lies in [from, end).
int countdown(double t, double from, double end)
{
    return during(t, from, end) ? int(std::ceil(end - t)) : 0;
}

class Record {
public:
    explicit Record(uint8_t localId, int dataBytes) : m_bytes(2 + dataBytes, '\0')
    {
        m_bytes[0] = char(0x61);
        m_bytes[1] = char(localId);
    }
    // Byte `at` of the data (0 is byte A), from its bits, lowest first.
    void bits(int at, std::initializer_list<bool> lowFirst)
    {
        unsigned v = 0, b = 0;
        for (bool on : lowFirst)
            v |= unsigned(on) << b++;
        m_bytes[2 + at] = char(uint8_t(v));
    }
    void bit(int at, int bit, bool on)
    {
        if (on)
            m_bytes[2 + at] = char(uint8_t(m_bytes[2 + at]) | (1u << bit));
    }
    void value(int at, int v) { m_bytes[2 + at] = char(uint8_t(std::clamp(v, 0, 255))); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The moments of the story, in seconds of the cycle.
constexpr double kKeyUnlock = 3.0;   // key turned for a second; the doors unlock half-way
constexpr double kUnlocked = 3.5;
constexpr double kIgnitionOn = 10.0;
constexpr double kIgnitionOff = 50.0;
constexpr double kKeyLock = 56.0;
constexpr double kLocked = 56.5;
constexpr double kBlockPress = 45.0; // the driver presses the rear-window block key
constexpr double kRearmAfter = 30.0; // an unlocked car arms itself again unless a door opens

} // namespace

LuxState luxStateAt(double seconds)
{
    LuxState s;
    const double t = std::fmod(std::max(0.0, seconds), kLuxCycleSeconds);
    s.seconds = t;

    s.keyTurned = during(t, kKeyUnlock, kKeyUnlock + 1) || during(t, kKeyLock, kKeyLock + 1);
    const bool unlocked = during(t, kUnlocked, kLocked);
    s.driverLockLocked = !unlocked;
    s.alarmArmed = !unlocked;
    s.guardZones = s.alarmArmed;
    s.immobilizerArmed = !during(t, kIgnitionOn + 1, kIgnitionOff);
    // The driver door opens 1.5 s after the unlock, so the alarm's own
    // re-arming is counted down only until then.
    s.rearmInS = countdown(t, kUnlocked, kUnlocked + kRearmAfter);
    if (t >= 5.0)
        s.rearmInS = 0;
    s.alarmTriggers = t < kLocked ? 1 : 0; // one alarm during the night before

    s.driverDoorClosed = !(during(t, 5.0, 8.0) || during(t, 51.0, 53.0));
    s.bonnetClosed = !during(t, 8.5, 9.5);
    s.frontRightClosed = !during(t, 46.0, 48.0);
    s.rearDoorsClosed = !during(t, 46.5, 47.5);
    s.bootClosed = !during(t, 53.5, 55.0);

    s.ignition = during(t, kIgnitionOn, kIgnitionOff);
    s.sideLights = during(t, 12.0, 48.0);
    s.lowBeam = during(t, 14.0, 46.0);
    s.frontFogs = during(t, 20.0, 30.0);
    s.rearFogKey = during(t, 22.0, 23.0) || during(t, 28.0, 29.0);
    s.reverseLights = during(t, 38.0, 40.0);
    s.rearScreenHeater = during(t, 15.0, 35.0);

    s.frontLeftDown = during(t, 16.0, 18.0);
    s.frontLeftUp = during(t, 18.5, 20.0);
    s.frontRightDown = during(t, 24.0, 25.0);
    s.frontRightUp = during(t, 25.3, 26.3);
    s.rearLeftDown = during(t, 26.6, 27.6);
    s.rearLeftUp = during(t, 27.8, 28.8);
    s.rearRightDown = during(t, 28.9, 29.9);
    s.rearRightUp = during(t, 30.0, 31.0);

    // Every key is held a second or so, long enough for a person watching
    // a pass every quarter to half second to see it.
    s.mirrorLeftChosen = during(t, 30.5, 34.5);
    s.stickUp = during(t, 31.0, 32.0);
    s.stickRight = during(t, 32.5, 33.5);
    s.mirrorRightChosen = during(t, 34.8, 38.0);
    s.stickDown = during(t, 35.2, 36.2);
    s.stickLeft = during(t, 36.6, 37.6);

    const bool allKeys = during(t, 43.4, 44.4);
    s.lockKeys[0] = during(t, 40.4, 41.2) || allKeys;
    s.lockKeys[1] = during(t, 41.4, 42.2) || allKeys;
    s.lockKeys[2] = during(t, 42.4, 43.2) || allKeys;

    // Every lock movement runs the door motors; the central-locking keys
    // worked in quick succession overheat them for a while.
    s.motorsOverheated = during(t, 43.5, 47.0);
    s.motorsRestInS = std::max({countdown(t, kUnlocked, kUnlocked + 5), countdown(t, kLocked, kLocked + 3.4),
                                countdown(t, 40.4, 44.4), countdown(t, 44.4, 59.4)});

    s.extraSensorFitted = true;
    const bool charging = s.ignition && t >= kIgnitionOn + 0.5;
    double v = charging ? 14.1 + 0.08 * std::sin(t * 1.7) : 12.5;
    if (s.lowBeam)
        v -= charging ? 0.1 : 0.4;
    if (s.rearScreenHeater)
        v -= 0.15;
    if (during(t, kIgnitionOn, kIgnitionOn + 0.5))
        v = 10.2; // cranking
    s.supplyV = v;
    return s;
}

int luxBlockPresses(double seconds)
{
    if (seconds < kBlockPress)
        return 0;
    return int(std::floor((seconds - kBlockPress) / kLuxCycleSeconds)) + 1;
}

QByteArray luxStatusRecord(const LuxState &s, uint8_t config, bool blockChanged)
{
    Record r(0x26, 6);
    r.bits(0, {s.frontRightDown, s.rearRightDown, s.frontRightUp, s.rearRightUp, s.mirrorRightChosen,
               !s.engineImmobilizerActive, s.alarmArmed, s.immobilizerArmed});
    r.bits(1, {s.frontLeftDown, s.rearLeftDown, s.frontLeftUp, s.rearLeftUp, blockChanged, s.lockKeys[1],
               s.lockKeys[0], s.lockKeys[2]});
    r.bits(2, {s.mirrorLeftChosen, s.stickUp, s.stickRight, s.stickDown, s.stickLeft});
    r.bit(3, 2, s.keyTurned);
    r.bit(3, 6, s.driverDoorClosed);
    r.bit(3, 7, s.driverLockLocked);
    r.bits(4, {s.rearFogKey, s.lowBeam, s.sideLights, s.reverseLights, s.frontFogs, s.ignition});
    r.value(5, config);
    return r.bytes();
}

QByteArray luxMotorRecord(const LuxState &s)
{
    Record r(0x33, 4);
    r.value(2, s.motorsRestInS);
    r.bit(3, 7, s.motorsOverheated);
    return r.bytes();
}

QByteArray luxDoorRecord(const LuxState &s)
{
    Record r(0x34, 4);
    r.bits(0, {s.bootClosed, s.bonnetClosed, s.frontRightClosed, s.rearDoorsClosed, false, s.extraSensorFitted});
    r.bit(1, 6, s.rearScreenHeater);
    // 0.05 V a count from 5.2 V.
    r.value(3, int(std::lround((s.supplyV - 5.2) / 0.05)));
    return r.bytes();
}

QByteArray luxGuardRecord(const LuxState &s)
{
    Record r(0x35, 4);
    const bool z = s.guardZones;
    r.bits(0, {false, false, false, false, z, z, z, z}); // boot, bonnet, driver door, passenger door
    r.bits(1, {z, z, z, z});                            // rear doors, block key, door key, ignition
    r.value(2, s.alarmTriggers);
    r.value(3, s.rearmInS);
    return r.bytes();
}

} // namespace sim
