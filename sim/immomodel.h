// Simulated immobilizers: an APS6, an APS6.1 and the driver door module's
// half of an APS6.1 (the copies of the black keys it keeps at 0xA1). Each
// holds its keys, the faults it has stored and the outputs the tester
// switched, and lives in a small repeating scene of a parked car (the
// driver gets in, drives, gets out, someone tries the ignition without a
// key), so the inputs change over time and a cleared code comes back.
// The answers are encoded here from these facts, apart from the program's
// decoders, so each checks the other.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace sim {

enum class ImmoKind { Aps6, Aps61, Aps61Door };

// Names as in the vehicle file's `immobilizer` line: APS6, APS61, APS61-DOOR.
std::optional<ImmoKind> immoKindFromName(const QString &name);
QString immoKindName(ImmoKind kind);

// APS6 faults by meaning. The first eight are reported current and stored
// alike, the rest only stored.
enum class Aps6Fault {
    NotDisarmed,
    NoTransponder,
    NoStartRequest,
    PasswordRefused,
    MemoryWrite,
    BlackKeyStorage,
    RedKeyStorage,
    StateInformation,
    FinalSessionError,
    NoFinalSession,
    CourtesyLightCircuit,
    UnformattedTransponder,
    AntennaCircuit,
};

// APS6.1 error status by meaning: each field is one status byte's content.
struct Aps61Status {
    uint8_t communication = 0;   // flags of the session with the engine unit
    int transponderError = 0;    // 0 none, 1 antenna .. 7 wrong write page
    int procedureError = 0;      // 0 none, 1 protocol .. 7 same key twice
    uint8_t stage = 0;           // the transponder stages after which it failed
    uint8_t keyInfo = 0;
    uint8_t when = 0;            // ignition off, ignition on, key check, ...
    uint8_t steps = 0;           // learning-procedure steps
    bool operator==(const Aps61Status &) const = default;
};

// Inputs of the APS6 (30 id 01).
enum ImmoInput : uint8_t {
    kInputIgnition = 0x66,
    kInputKLine = 0x62,
    kInputDriverDoor = 0x65,
    kInputRightDoor = 0x64,
    kInputSideLights = 0x67,
    kInputLowBeam = 0x51,
    kInputRearFog = 0x50,
    kInputReverse = 0x54,
};
// The output that drives the rear fog lamps the input above reads.
inline constexpr uint8_t kOutputRearFog = 0x70;

// The car around the immobilizer at one moment of its 30 s scene.
struct ImmoScene {
    static constexpr double kPeriodS = 30;
    bool ignition = false;
    bool keyInLock = false; // black key 1 in the ignition lock
    bool driverDoor = false;
    bool rightDoor = false;
    bool sideLights = false;
    bool lowBeam = false;
    bool rearFog = false;
    bool reverse = false;

    static ImmoScene at(double seconds);
    // Someone switched the ignition on without a key.
    bool keyMissing() const { return ignition && !keyInLock; }
};

struct ImmoState {
    ImmoKind kind = ImmoKind::Aps6;
    // Identification and keys.
    uint16_t codeId = 0x5A3C;
    uint16_t keyMark = 0x0001;
    uint32_t redKey = 0x1F2E3D4C;
    std::array<uint32_t, 4> blackKeys{}; // 0: not learnt
    uint32_t maker = 0x00D1A006;
    uint32_t serial = 0x00123456;

    // APS6: faults stored since the last clear, the identification stage
    // of the last transponder fault, and the raw learning flags.
    std::set<Aps6Fault> stored;
    int identStage = 0;
    uint8_t learningFlags = 0;
    uint8_t passwordFlags = 0;
    // APS6.1.
    Aps61Status status;

    // Inputs someone holds (a test, a person at the car); the others
    // follow the scene.
    std::map<uint8_t, bool> heldInputs;
    // Outputs the tester switched on, with the value it sent; an output
    // switched off or handed back is absent.
    std::map<uint8_t, uint8_t> outputs;
    std::map<uint8_t, int> routineStarts; // APS6.1 output tests by routine
    int clears = 0;

    // Seconds into the scene when this was taken (-1: no request yet).
    double sceneSeconds = -1;

    int learntKeys() const;
    ImmoScene scene() const { return ImmoScene::at(sceneSeconds < 0 ? 0 : sceneSeconds); }
    bool input(uint8_t id) const; // the state 30 id 01 reports now
    std::set<Aps6Fault> currentFaults() const;
};

class ImmoModel {
public:
    explicit ImmoModel(ImmoKind kind);

    // The answer to a request of a session, or nothing when the request is
    // not the immobilizer's (the unit's other rules then apply). The scene
    // clock starts at the first request.
    std::optional<QByteArray> answer(const QByteArray &data, int64_t atTicks);

    // The state at atTicks (for observers; moves nothing but the clock's view).
    ImmoState snapshot(int64_t atTicks) const;
    ImmoState &state() { return m_state; }
    ImmoKind kind() const { return m_state.kind; }

private:
    void advance(int64_t atTicks);
    std::optional<QByteArray> readData(uint8_t id) const;
    std::optional<QByteArray> ioControl(const QByteArray &data);
    QByteArray codesAnswer() const;

    ImmoState m_state;
    int64_t m_start = -1;
    bool m_keyMissingSeen = false;
};

} // namespace sim
