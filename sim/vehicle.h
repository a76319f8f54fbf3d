// The simulated vehicle: what its units are (VehicleDesc, read from a small
// text file) and how they answer KWP2000 requests on the K-line (Vehicle).
//
// Vehicle file format (UTF-8 text, one statement a line, '#' starts a
// comment outside quotes; see sim/vehicles/default.vehicle):
//
//   no-adapter                     vehicle-wide: nothing comes back at all,
//                                  not even the echo
//   unit 10 "Engine"               a unit block: K-line address (hex) and name
//     wake 20..30                  accepted low time of the wake-up pulse in
//                                  whole ms: low <= t < high + 1 (default 20..30)
//     p2 25                        ms from the end of a request to the answer
//     p1 12                        ms between two bytes of an answer (P1,
//                                  0..20; default 0: back to back)
//     id 80 "text"                 1A 80 -> 5A 80 and the text in Windows-1251;
//                                  escapes \" \\ \xHH
//     reply 21 01 = 61 01 7D ...   exact request data -> answer data (hex)
//     model J51E2                  21 01 and 21 03 answered with live records
//                                  of that engine family's layout, from a
//                                  model engine that warms up, idles, revs and
//                                  drives (sim/enginemodel.h; its clock starts
//                                  at the first request that needs it); 1A 80
//                                  (without an id 80 line) and 21 A1..A3 with
//                                  the family's passports; the actuator lines
//                                  report what the engine runs them at, and an
//                                  output the tester holds acts on the engine
//                                  (sim/engineunit.h). A reply line for the
//                                  same request still wins. Families:
//                                  M154R83 M154E2 J51R83 J51E2 J72E2 VS51R83
//                                  VS51E2 M797E2 M797E3 M73E3
//     codes 18 00 FF 00 = 58       the request that reads the stored trouble
//                                  codes and the leading bytes of its answer:
//                                  those bytes, the number of stored codes
//                                  (one byte), then every stored entry in
//                                  order (at most one line)
//     code 01 71 E0                one stored code: the raw bytes of its entry
//                                  in that answer; all of a unit's code lines
//                                  have one length; needs a codes line
//     clear 14 00 00 = 54 00 00    a request that clears every stored code,
//                                  and its answer (any number of lines)
//     actuator 41 = 1E             30 41 ...: an output the tester may take
//                                  under control, and the state bytes the
//                                  unit reports while it drives it itself
//     setting 31 = 00              3B 31 v -> 7B 31 (v as long as the value
//                                  given, else 7F 3B 12); 21 31 -> 61 31 v;
//                                  the value given is the one at power-up
//     sensor-fault knock-low       a broken sensor of the engine model (knock-low,
//                                  coolant-open, throttle-low; any number of
//                                  lines): the live records show what the
//                                  unit reads from it, and its code (P0327,
//                                  P0118, P0122) is stored at power-up and
//                                  stored again 4 s after a clear while the
//                                  fault lasts (needs a model line)
//     reset 11 01 = 51 01 [restart MS]
//                                  the request that restarts the unit and its
//                                  answer; for MS ms (0..10000, default 500)
//                                  from the request the unit answers nothing,
//                                  not even a wake-up (at most one line)
//     immobilizer APS6             the unit is an immobilizer of that kind
//                                  (sim/immomodel.h): APS6 or APS61 answer
//                                  the key and identification reads (21 53,
//                                  54, 55, 70..74, 93, 94), the state or
//                                  error status (21 23), the codes (18 00,
//                                  APS6), the clear (14 00), inputs and
//                                  outputs (30, APS6), output tests (31) and
//                                  the reset (11 01, APS6.1) from a live
//                                  model in a 30 s scene of a parked car;
//                                  APS61-DOOR is the driver door module's
//                                  part of an APS6.1 (21 71..74, its copies
//                                  of the black keys), answered also inside
//                                  the session of the APS61 unit. Requests
//                                  the model does not know go on to the
//                                  unit's other rules (at most one line)
//     body LUX                     a unit of the Kalina LUX body electronics
//                                  (sim/luxmodel.h): the body units share one
//                                  K-line session (81 to any starts it for
//                                  all, 82 to any ends it, a request to any
//                                  keeps it up) and answer by address: C0
//                                  21 26 (status; its configuration byte from
//                                  the settings 31..38, set while the value
//                                  is 55); A0 21 33, 21 34, 21 35; A1 21 23
//                                  (LIN state: an error while the code 92 57
//                                  is stored) and 31 11. The driver's story
//                                  repeats every minute from the first body
//                                  request and toggles the door module's
//                                  block setting (A1 setting 30) once a
//                                  cycle. Settings, codes and clear lines of
//                                  the same units still answer as usual.
//     obd engine|gearbox           the unit answers the generic OBD-II
//                                  services (SAE J1979) sent to the
//                                  functional address 33 (C0+n frames; a
//                                  wake-up C1 33 F1 81 starts the session
//                                  of every such unit), each answer from
//                                  its own address, one unit after another
//                                  (sim/obdmodel.h)
//     obd-vin "17 characters"      its VIN (service 09, five frames)
//     obd-code stored P0301        a code of service 03 (stored), 07
//                                  (pending) or 0A (permanent); the first
//                                  stored one has the freeze frame
//     obd-refuse 1E                a PID the unit claims in its bitmap and
//                                  then refuses (7F 01 12)
//     fault absent                 the unit does not exist electrically
//     fault silent-after N         answers N requests, then nothing
//     fault pending K              K frames 7F sid 78 (10 ms apart) first
//     fault late [MS]              final answer MS ms (default 60) after the
//                                  frame before it
//     fault negative CODE          7F sid CODE (hex) instead of every answer
//     fault wrong-target           answers addressed to F0 instead of F1
//     fault wrong-source           answers sent from address ^ 0x80
//     fault bad-checksum           checksum of every answer frame off by one
//     fault garbage                random bytes instead of the answer
//     fault long-answer            a 300-byte answer (two frames back to back)
//   end
//
// Unit rules (Vehicle::handleFrame): StartCommunication (81) only right after
// a wake-up pulse whose low time lies in the window -> C1 EF 8F; 82 -> C2 and
// the session ends; other requests only while a session is up (it also ends
// after 5 s without a request); the reply table first; 1A xx from the id
// lines (unknown id -> 7F 1A 12); 81/82/1A with a wrong length -> 7F sid 12;
// a service the reply table knows but no line matches -> 7F sid 12; any other
// service -> 7F sid 11. Bad checksum, wrong source (not F1) or an unknown
// target -> no answer.
//
// Units with state (sim/unitstate.cpp): after the reply table and before the
// model, 82, the id lines and the negative rules come the codes, clear and
// reset requests, then, for a unit with actuator lines, service 30
// (InputOutputControlByLocalIdentifier, 30 id param [value]): 00 hands the
// output back -> 70 id 00 <own state>; 01 -> 70 id 01 <state now> (bytes
// after 00 or 01 are ignored); 06 and 07 hold it at the value sent -> 70 id
// 06|07 <value>; shorter than 3 bytes, another parameter, or 06/07 without a
// value -> 7F 30 12; an id the unit did not declare -> 7F 30 31. For a unit
// with setting lines, 3B id v writes (an undeclared id -> 7F 3B 31, shorter
// than 2 bytes -> 7F 3B 12) and 21 id reads a declared id. A held output
// stays held when the session ends (82, 5 s of silence); only 00 or a reset
// hands it back. A reset ends the session, hands every output back and keeps
// the codes and settings. A unit with the negative fault changes no state.
// An immobilizer line's model answers right after these rules
// (sim/immomodel.cpp), before the engine model.
#pragma once

#include "sim/immomodel.h"
#include "sim/kwpframe.h"
#include "sim/obdmodel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace sim {

enum class SensorFault; // sim/enginemodel.h

// Per-unit fault switches; everything off by default.
struct UnitFaults {
    bool absent = false;
    int silentAfter = -1;    // answers this many requests (counted from when set), then none; -1 off
    int pendingFrames = 0;   // 7F sid 78 frames before the answer
    int lateAnswerMs = 0;    // > 0: the final answer comes this long after the frame before it
    int negativeCode = -1;   // 0..255: answer 7F sid code instead
    bool wrongTarget = false;
    bool wrongSource = false;
    bool badChecksum = false;
    bool garbage = false;
    bool longAnswer = false;

    bool any() const;
    bool operator==(const UnitFaults &) const = default;
};

struct UnitDesc {
    uint8_t address = 0;
    QString name;
    int wakeLowMinMs = 20;   // a pulse of t ms is accepted when min <= t < max + 1
    int wakeLowMaxMs = 30;
    int p2Ms = 25;
    int p1Ms = 0; // between the bytes of an answer
    std::map<uint8_t, QByteArray> ids;                  // 1A id -> text bytes (cp1251)
    std::vector<std::pair<QByteArray, QByteArray>> replies; // request data -> answer data
    QString model;                                      // engine model family; empty: none
    QString immobilizer;                                // immobilizer kind (immoKindFromName); empty: none
    QString body;                                       // body electronics model ("LUX"); empty: none
    ObdDesc obd;                                        // the generic OBD-II side (obd lines)
    UnitFaults faults;

    // The stateful parts as the file declares them (the values at power-up);
    // the live values are in Vehicle.
    QByteArray codesRequest;                              // reads the stored codes; empty: no code table
    QByteArray codesHead;                                 // the leading bytes of its answer
    std::vector<QByteArray> codes;                        // stored entries, all of one length
    std::vector<std::pair<QByteArray, QByteArray>> clears; // request -> answer; each clears every code
    std::map<uint8_t, QByteArray> actuators;              // 30 id -> the unit's own state
    std::map<uint8_t, QByteArray> settings;               // 3B/21 id -> value
    unsigned sensorFaults = 0;                            // sensorFaultBit of each sensor-fault line
    QByteArray resetRequest;                              // empty: the unit has no reset
    QByteArray resetAnswer;
    int restartMs = kDefaultRestartMs;                    // silence after a reset

    // A unit replayed from a session log (sim/replay.h): each request gets
    // the answers recorded for it, in recorded order; a request the log
    // never saw gets 7F sid 11. When set, nothing above answers.
    struct Recorded {
        QByteArray request; // data bytes
        QByteArray answer;  // the answer frame(s) exactly as logged
        int delayMs = -1;   // the unit's share of the recorded exchange time; -1: the log holds none
        bool operator==(const Recorded &) const = default;
    };
    std::vector<Recorded> recorded;

    static constexpr int kDefaultRestartMs = 500;

    bool acceptsWake(double lowMs) const { return lowMs >= wakeLowMinMs && lowMs < wakeLowMaxMs + 1; }
    bool operator==(const UnitDesc &) const = default;
};

struct ParseError {
    int line = 0;    // 1-based; 0 when the file could not be read
    QString reason;
    QString toString() const; // "line 12: reason"
};

struct VehicleDesc {
    std::vector<UnitDesc> units;
    bool noAdapter = false;

    const UnitDesc *unit(uint8_t address) const;
    UnitDesc *unit(uint8_t address);

    // The text of a vehicle file. On failure returns nothing and fills *error.
    static std::optional<VehicleDesc> parse(const QByteArray &utf8, ParseError *error = nullptr);
    static std::optional<VehicleDesc> load(const QString &path, ParseError *error = nullptr);
    // sim/vehicles/default.vehicle, compiled in (defaultVehicleText()).
    static VehicleDesc defaultVehicle();
    static const char *defaultVehicleText();

    bool operator==(const VehicleDesc &) const = default;
};

// "81 10 f1" / "8110F1" -> bytes; non-hex characters separate, a lone digit is dropped.
QByteArray hex(const char *text);
QString toHex(const QByteArray &bytes); // "81 10 F1"

// The wake-up pulse that came before a frame.
struct WakePulse {
    enum class Kind { None, Measured, Assumed };
    Kind kind = Kind::None;
    double lowMs = 0;
    double highMs = 0;

    static WakePulse none() { return {}; }
    static WakePulse measured(double low, double high) { return {Kind::Measured, low, high}; }
    // A line that cannot carry a break (the pty of kline-sim): taken as valid.
    static WakePulse assumed() { return {Kind::Assumed, 0, 0}; }
};

// One frame of an answer: gapNs of silence before its first byte (counted
// from the end of the request for the first frame, from the end of the
// previous frame for the others), then the bytes, byteGapNs apart (the
// unit's P1; back to back when 0).
struct AnswerFrame {
    int64_t gapNs = 0;
    QByteArray bytes;
    int64_t byteGapNs = 0;
};

struct RequestRecord {
    uint8_t target = 0;
    QByteArray data;
    int64_t atTicks = 0;
};

// The protocol model. Thread-safe; shared through std::shared_ptr by the
// lines attached to it and by tests that change faults at run time.
class Vehicle {
public:
    static constexpr int64_t kSessionTimeoutNs = 5'000'000'000;
    static constexpr int64_t kPendingGapNs = 10'000'000;
    static constexpr int kLongAnswerBytes = 300;

    explicit Vehicle(VehicleDesc desc = VehicleDesc::defaultVehicle());
    static std::shared_ptr<Vehicle> create(VehicleDesc desc = VehicleDesc::defaultVehicle());

    // One complete tester frame (format, target, source, data, checksum)
    // whose last byte ended at atTicks, with the pulse before it. Returns the
    // answer frames; empty = silence.
    std::vector<AnswerFrame> handleFrame(const QByteArray &frame, const WakePulse &pulse, int64_t atTicks);
    std::vector<AnswerFrame> handleFrame(const QByteArray &frame, const WakePulse &pulse);

    // Run-time switches.
    bool setFaults(uint8_t address, const UnitFaults &faults); // false: no such unit
    UnitFaults faults(uint8_t address) const;
    void clearFaults();
    void setNoAdapter(bool on);
    bool noAdapter() const;
    // Table changes at run time (replace the answer of an existing request).
    bool setReply(uint8_t address, const QByteArray &request, const QByteArray &answer);
    bool removeReply(uint8_t address, const QByteArray &request);
    bool setId(uint8_t address, uint8_t id, const QByteArray &text);

    // Live state of the stateful units (false / nothing: no such unit or id).
    // Stored trouble codes, in answer order. addCode appends an entry (one
    // already stored changes nothing); it refuses a unit without a codes
    // line, an entry whose length differs from the unit's codes, and one
    // that would make the answer longer than 255 bytes.
    std::vector<QByteArray> codes(uint8_t unit) const;
    bool addCode(uint8_t unit, const QByteArray &entry);
    bool removeCode(uint8_t unit, const QByteArray &entry);
    // The state 30 id 01 reports: the value the tester holds, else the own
    // state. setActuatorOwn changes what the unit drives the output to (or
    // reads from an input) while it has the control.
    std::optional<QByteArray> actuatorState(uint8_t unit, uint8_t id) const;
    bool actuatorHeld(uint8_t unit, uint8_t id) const;
    bool setActuatorOwn(uint8_t unit, uint8_t id, const QByteArray &state);
    // Settings; a value must be as long as the declared one.
    std::optional<QByteArray> setting(uint8_t unit, uint8_t id) const;
    bool setSetting(uint8_t unit, uint8_t id, const QByteArray &value);
    int resetCount(uint8_t unit) const; // reset requests answered
    // Simulated immobilizers: the state now (nothing for a unit without
    // an immobilizer line), and a change of it, as a test or a person at
    // the car would make (hold an input, store a fault, learn a key).
    std::optional<ImmoState> immobilizer(uint8_t unit) const;
    bool changeImmobilizer(uint8_t unit, const std::function<void(ImmoState &)> &change);
    // A broken sensor of the engine model switched on or off (false: no
    // such unit or it has no model). Switched on, its code is stored once
    // the unit has seen the fault for kSensorFaultDetectNs of requests.
    bool setSensorFault(uint8_t unit, SensorFault fault, bool on);
    bool sensorFault(uint8_t unit, SensorFault fault) const;
    static constexpr int64_t kSensorFaultDetectNs = 4'000'000'000;

    // Observation.
    int requestCount(uint8_t address) const; // well-formed frames addressed to the unit
    void resetCounts();
    std::vector<RequestRecord> requestLog() const; // last 4096 well-formed frames, any target
    void clearRequestLog();
    bool sessionActive(uint8_t address, int64_t atTicks) const;
    bool sessionActive(uint8_t address) const;
    WakePulse lastWake(uint8_t address) const; // pulse of the last 81 seen by the unit
    void endSessions();
    VehicleDesc description() const;

private:
    struct Actuator {
        QByteArray own;                 // the unit's own state
        std::optional<QByteArray> held; // the value the tester holds it at
        const QByteArray &state() const { return held ? *held : own; }
    };
    struct UnitState {
        explicit UnitState(UnitDesc d);
        UnitDesc desc;
        int requests = 0;
        int faultBase = 0; // request count when the faults were last set
        bool session = false;
        int64_t lastActivity = 0;
        WakePulse lastWake;
        int64_t modelStart = -1; // ticks of the first record the engine model gave
        // Live state, from the declared values at power-up.
        std::vector<QByteArray> codes;
        std::map<uint8_t, Actuator> actuators;
        std::map<uint8_t, QByteArray> settings;
        int resets = 0;
        std::optional<int64_t> restartEnds; // ticks from which the unit listens again
        std::shared_ptr<ImmoModel> immo; // made at first use from desc.immobilizer
        std::shared_ptr<ObdModel> obd;   // made at first use from desc.obd
        std::map<QByteArray, size_t> replayed; // request -> answers of it given so far
        unsigned sensorFaults = 0;
        std::map<SensorFault, int64_t> sensorFaultSeen; // fault -> ticks since its code is missing

        bool restarting(int64_t atTicks) const { return restartEnds && atTicks < *restartEnds; }
    };
    UnitState *find(uint8_t address);
    const UnitState *find(uint8_t address) const;
    std::optional<QByteArray> answerData(UnitState &u, const QByteArray &data, const WakePulse &pulse,
                                         int64_t atTicks, bool *startSession, bool *endSession);
    // sim/unitstate.cpp: the rules of the codes, clear, reset, actuator and
    // setting lines; nothing when none applies.
    static std::optional<QByteArray> stateAnswer(UnitState &u, const QByteArray &data, int64_t atTicks,
                                                 bool *endSession);
    static std::optional<QByteArray> ioControlAnswer(UnitState &u, const QByteArray &data);
    // sim/immomodel.cpp: the immobilizer of a unit with an immobilizer line
    // (made at first use), its answers within the unit's session, and the
    // door module's key reads within the APS6.1's session.
    ImmoModel *immoOf(UnitState &u);
    std::optional<QByteArray> immobilizerAnswer(UnitState &u, const QByteArray &data, int64_t atTicks);
    std::optional<QByteArray> sharedSessionAnswer(UnitState &u, const QByteArray &data, int64_t atTicks);
    static bool storeCode(UnitState &u, const QByteArray &entry);
    // Stores the code of a sensor fault in force that the unit has seen
    // long enough (at once when `now`).
    static void watchSensors(UnitState &u, int64_t atTicks, bool now);
    std::vector<AnswerFrame> shape(UnitState &u, uint8_t sid, const QByteArray &data);
    // sim/vehicleobd.cpp: a request to the functional address, answered by
    // every unit with an OBD side that has an answer, one after another.
    std::vector<AnswerFrame> functionalAnswer(const QByteArray &data, const WakePulse &pulse, int64_t atTicks);
    // sim/replay.cpp: the answer of a replayed unit.
    static std::vector<AnswerFrame> replayAnswer(UnitState &u, const QByteArray &data);
    // sim/luxunits.cpp: the body-electronics units' answers, and their one
    // shared session.
    void advanceBodyStory(int64_t atTicks);
    std::optional<QByteArray> bodyAnswer(UnitState &u, const QByteArray &data, int64_t atTicks);
    void shareBodySession(const UnitState &u, uint8_t sid, int64_t atTicks);

    mutable std::mutex m_mutex;
    std::vector<UnitState> m_units;
    bool m_noAdapter = false;
    std::vector<RequestRecord> m_log;
    // The body electronics' story: its clock (ticks of the first body
    // request, -1 before), the block-key presses already applied and when
    // the last one changed the block setting.
    int64_t m_bodyStart = -1;
    int m_bodyPresses = 0;
    int64_t m_bodyPressTicks = -1;
    std::mt19937 m_rng{20240611};
};

} // namespace sim
