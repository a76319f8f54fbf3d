// A small model of the Kalina LUX body electronics for the simulated units
// at C0 (the status gate), A0 (the body controller) and A1 (the driver door
// module): a driver who unlocks the car with the key, gets in, switches the
// ignition and the lights on, works the windows and the mirrors, reverses,
// lets passengers out and locks the car again, in a repeating cycle. Its
// physical state is encoded into the status records (21 26, 21 33, 21 34,
// 21 35). The encoding is written from physical values to bytes, apart from
// the program's decoders, so the two check each other.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace sim {

struct LuxState {
    double seconds = 0; // within the cycle

    // Switches of the driver door module while the driver holds them.
    bool frontLeftDown = false, frontLeftUp = false;   // window switches
    bool frontRightDown = false, frontRightUp = false;
    bool rearLeftDown = false, rearLeftUp = false;
    bool rearRightDown = false, rearRightUp = false;
    bool mirrorLeftChosen = false, mirrorRightChosen = false; // mirror selector
    bool stickUp = false, stickRight = false, stickDown = false, stickLeft = false; // mirror stick
    bool lockKeys[3] = {};      // the three central-locking keys, left to right
    bool keyTurned = false;     // key turned in the driver door lock

    // Doors, locks and lights.
    bool driverDoorClosed = true, frontRightClosed = true, rearDoorsClosed = true;
    bool bonnetClosed = true, bootClosed = true;
    bool driverLockLocked = true;
    bool ignition = false;
    bool rearFogKey = false, lowBeam = false, sideLights = false, reverseLights = false, frontFogs = false;
    bool rearScreenHeater = false;

    // Guard.
    bool alarmArmed = true;
    bool immobilizerArmed = true;
    bool engineImmobilizerActive = true;
    bool extraSensorFitted = false;
    int alarmTriggers = 0;      // in the last guard cycle
    int rearmInS = 0;           // until the alarm arms itself again
    bool guardZones = true;     // every guarded zone watched (the car is armed)

    // Door lock motors.
    bool motorsOverheated = false;
    int motorsRestInS = 0;      // until the motors are back in their rest position

    double supplyV = 12.4;
};

// The body electronics t seconds after the model started (deterministic;
// the story repeats every kCycleSeconds).
inline constexpr double kLuxCycleSeconds = 60.0;
LuxState luxStateAt(double seconds);

// How often the driver has pressed the door module's rear-window block key
// by then; each press toggles the door module's block setting.
int luxBlockPresses(double seconds);

// Answer data of the records. config: the eight configuration bits of the
// status gate; blockChanged: the block setting changed a moment ago.
QByteArray luxStatusRecord(const LuxState &s, uint8_t config, bool blockChanged); // 61 26 A B C D E F
QByteArray luxMotorRecord(const LuxState &s);                                     // 61 33 A B C D
QByteArray luxDoorRecord(const LuxState &s);                                      // 61 34 A B C D
QByteArray luxGuardRecord(const LuxState &s);                                     // 61 35 A B C D

} // namespace sim
