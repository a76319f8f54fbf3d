// The simulated immobilizers: the answers of each kind and the scene they
// live in. The vehicle's calls that reach them are in sim/vehicleimmo.cpp.
#include "sim/immomodel.h"

#include "platform/timing.h"

#include <cmath>

namespace sim {

namespace {

constexpr int64_t kTicksPerS = 1'000'000'000;

// Where each APS6 fault sits in the code answer: byte 0 is the first
// accumulated byte (and the current byte), byte 1 the second accumulated
// byte, whose low three bits carry the identification stage instead.
struct FaultPlace {
    Aps6Fault fault;
    int byte;
    uint8_t mask;
};
constexpr FaultPlace kFaultPlaces[] = {
    {Aps6Fault::NotDisarmed, 0, 0x80},          {Aps6Fault::NoTransponder, 0, 0x40},
    {Aps6Fault::NoStartRequest, 0, 0x20},       {Aps6Fault::PasswordRefused, 0, 0x10},
    {Aps6Fault::MemoryWrite, 0, 0x08},          {Aps6Fault::BlackKeyStorage, 0, 0x04},
    {Aps6Fault::RedKeyStorage, 0, 0x02},        {Aps6Fault::StateInformation, 0, 0x01},
    {Aps6Fault::FinalSessionError, 1, 0x80},    {Aps6Fault::NoFinalSession, 1, 0x40},
    {Aps6Fault::CourtesyLightCircuit, 1, 0x20}, {Aps6Fault::UnformattedTransponder, 1, 0x10},
    {Aps6Fault::AntennaCircuit, 1, 0x08},
};

uint8_t faultByte(const std::set<Aps6Fault> &faults, int byte)
{
    uint8_t b = 0;
    for (const FaultPlace &p : kFaultPlaces) {
        if (p.byte == byte && faults.count(p.fault))
            b |= p.mask;
    }
    return b;
}

// Outputs of the APS6 (30 id 06 v) and output tests of the APS6.1 (31 id).
constexpr uint8_t kAps6Outputs[] = {0x52, 0x53, 0x57, 0x61, 0x75, kOutputRearFog, 0xA1, 0xA3};
constexpr uint8_t kAps61Routines[] = {0x61, 0x62, 0xA1, 0x57};
constexpr uint8_t kAps6Inputs[] = {kInputIgnition,   kInputKLine,   kInputDriverDoor, kInputRightDoor,
                                   kInputSideLights, kInputLowBeam, kInputRearFog,    kInputReverse};

template <class T, std::size_t N>
bool contains(const T (&list)[N], uint8_t id)
{
    for (T v : list) {
        if (v == id)
            return true;
    }
    return false;
}

QByteArray bytes(std::initializer_list<uint8_t> b)
{
    QByteArray out;
    for (uint8_t c : b)
        out.append(char(c));
    return out;
}

void appendBig(QByteArray &out, uint32_t v, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.append(char(uint8_t(v >> (8 * i))));
}

bool between(double t, double from, double to)
{
    return t >= from && t < to;
}

} // namespace

std::optional<ImmoKind> immoKindFromName(const QString &name)
{
    if (name == QLatin1String("APS6"))
        return ImmoKind::Aps6;
    if (name == QLatin1String("APS61"))
        return ImmoKind::Aps61;
    if (name == QLatin1String("APS61-DOOR"))
        return ImmoKind::Aps61Door;
    return std::nullopt;
}

QString immoKindName(ImmoKind kind)
{
    switch (kind) {
    case ImmoKind::Aps6:
        return QStringLiteral("APS6");
    case ImmoKind::Aps61:
        return QStringLiteral("APS61");
    case ImmoKind::Aps61Door:
        return QStringLiteral("APS61-DOOR");
    }
    return {};
}

ImmoScene ImmoScene::at(double seconds)
{
    // 0 s the driver has got in and drives with the lights on; at 20 s he
    // switches off and gets out; at 24 s someone tries the ignition
    // without a key; the passenger's door, the reverse gear and the rear
    // fog lamps have their own moments.
    const double t = std::fmod(std::max(0.0, seconds), kPeriodS);
    ImmoScene s;
    s.keyInLock = t < 20;
    s.ignition = t < 20 || between(t, 24, 27);
    s.driverDoor = t < 2 || between(t, 20, 23);
    s.rightDoor = between(t, 10, 12);
    s.sideLights = between(t, 5, 20);
    s.lowBeam = between(t, 6, 20);
    s.rearFog = between(t, 17, 19);
    s.reverse = between(t, 14, 16);
    return s;
}

int ImmoState::learntKeys() const
{
    int n = redKey != 0 ? 1 : 0;
    for (uint32_t k : blackKeys)
        n += k != 0 ? 1 : 0;
    return n;
}

bool ImmoState::input(uint8_t id) const
{
    if (const auto it = heldInputs.find(id); it != heldInputs.end())
        return it->second;
    const ImmoScene s = scene();
    switch (id) {
    case kInputIgnition:
    case kInputKLine:
        return s.ignition;
    case kInputDriverDoor:
        return s.driverDoor;
    case kInputRightDoor:
        return s.rightDoor;
    case kInputSideLights:
        return s.sideLights;
    case kInputLowBeam:
        return s.lowBeam;
    case kInputRearFog:
        return s.rearFog || outputs.count(kOutputRearFog) > 0;
    case kInputReverse:
        return s.reverse;
    default:
        return false;
    }
}

std::set<Aps6Fault> ImmoState::currentFaults() const
{
    if (scene().keyMissing())
        return {Aps6Fault::NotDisarmed, Aps6Fault::NoTransponder};
    return {};
}

ImmoModel::ImmoModel(ImmoKind kind)
{
    ImmoState &s = m_state;
    s.kind = kind;
    s.blackKeys = {0x8A41C203, 0x8A41C2F7, 0, 0};
    if (kind == ImmoKind::Aps6) {
        // A car that once had its courtesy light shorted and a key that
        // did not answer: two stored codes at power-up.
        s.stored = {Aps6Fault::NoTransponder, Aps6Fault::CourtesyLightCircuit};
        s.identStage = 1;
    } else {
        s.blackKeys[2] = 0x8A41C35E;
        s.status.transponderError = 5; // no answer from the transponder
        s.status.stage = 0x02;         // while asking for its identifier
        s.status.when = 0x02;          // at ignition on
    }
}

void ImmoModel::advance(int64_t atTicks)
{
    if (m_start < 0)
        m_start = atTicks;
    m_state.sceneSeconds = double(atTicks - m_start) / double(kTicksPerS);
    // A key missing at ignition on is stored once per attempt.
    const bool missing = m_state.scene().keyMissing();
    if (missing && !m_keyMissingSeen) {
        m_state.stored.insert(Aps6Fault::NoTransponder);
        m_state.identStage = 0;
        Aps61Status &st = m_state.status;
        st.transponderError = 5;
        st.stage |= 0x02;
        st.when |= 0x04;
    }
    m_keyMissingSeen = missing;
}

ImmoState ImmoModel::snapshot(int64_t atTicks) const
{
    ImmoState s = m_state;
    if (m_start >= 0)
        s.sceneSeconds = double(atTicks - m_start) / double(kTicksPerS);
    return s;
}

std::optional<QByteArray> ImmoModel::answer(const QByteArray &data, int64_t atTicks)
{
    if (data.isEmpty())
        return std::nullopt;
    advance(atTicks);
    const uint8_t sid = uint8_t(data[0]);
    const ImmoKind kind = m_state.kind;

    if (sid == 0x21 && data.size() == 2) {
        const uint8_t id = uint8_t(data[1]);
        if (kind == ImmoKind::Aps61Door)
            return id >= 0x71 && id <= 0x74 ? readData(id) : std::nullopt;
        return readData(id);
    }
    if (kind == ImmoKind::Aps61Door)
        return std::nullopt;
    if (sid == 0x14 && data.size() == 2) {
        ImmoState &s = m_state;
        s.stored.clear();
        s.identStage = 0;
        s.learningFlags = 0;
        s.passwordFlags = 0;
        s.status = {};
        ++s.clears;
        return bytes({0x54, uint8_t(data[1])});
    }
    if (kind == ImmoKind::Aps6) {
        if (sid == 0x18 && data.size() == 2)
            return codesAnswer();
        if (sid == 0x30)
            return ioControl(data);
        return std::nullopt;
    }
    // APS6.1
    if (sid == 0x31 && data.size() == 2) {
        const uint8_t routine = uint8_t(data[1]);
        if (!contains(kAps61Routines, routine))
            return bytes({0x7F, 0x31, 0x31});
        ++m_state.routineStarts[routine];
        return bytes({0x71, routine});
    }
    if (sid == 0x11 && data.size() == 2 && uint8_t(data[1]) == 0x01)
        return bytes({0x51, 0x01});
    return std::nullopt;
}

std::optional<QByteArray> ImmoModel::readData(uint8_t id) const
{
    const ImmoState &s = m_state;
    QByteArray a = bytes({0x61, id});
    switch (id) {
    case 0x53:
        appendBig(a, s.codeId, 2);
        return a;
    case 0x54: {
        // The key in the lock: its type, the key mark and its identifier;
        // with no key the type is unknown and the identifier empty.
        const bool key = s.scene().keyInLock;
        a.append(char(key ? 0x04 : 0x02));
        appendBig(a, s.keyMark, 2);
        appendBig(a, key ? s.blackKeys[0] : 0, 4);
        return a;
    }
    case 0x55:
        a.append(char(uint8_t(s.learntKeys())));
        return a;
    case 0x70:
        appendBig(a, s.redKey, 4);
        return a;
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
        appendBig(a, s.blackKeys[std::size_t(id - 0x71)], 4);
        return a;
    case 0x93:
        appendBig(a, s.maker, 4);
        return a;
    case 0x94:
        appendBig(a, s.serial, 4);
        return a;
    case 0x23:
        if (s.kind == ImmoKind::Aps6) {
            const ImmoScene sc = s.scene();
            uint8_t state = 0;
            if (s.codeId != 0)
                state |= 0x01; // a code is stored
            if (sc.ignition && sc.keyInLock)
                state |= 0x04; // disarmed by its own key
            if (s.blackKeys[0] != 0 && s.blackKeys[1] != 0)
                state |= 0x40; // two black keys learnt
            a.append(char(state));
        } else {
            const Aps61Status &st = s.status;
            a.append(char(st.communication));
            a.append(char(uint8_t((st.transponderError & 7) | (st.procedureError & 7) << 5)));
            a.append(char(st.stage));
            a.append(char(st.keyInfo));
            a.append(char(st.when));
            a.append(char(st.steps));
        }
        return a;
    default:
        return std::nullopt;
    }
}

QByteArray ImmoModel::codesAnswer() const
{
    const ImmoState &s = m_state;
    const std::set<Aps6Fault> current = s.currentFaults();
    std::set<Aps6Fault> reported = s.stored;
    reported.insert(current.begin(), current.end());
    const uint8_t second = faultByte(s.stored, 1);
    return bytes({0x58, uint8_t(reported.size()), 0x00, faultByte(s.stored, 0), faultByte(current, 0),
                  uint8_t(second | (second ? (s.identStage & 7) : 0)), s.learningFlags, s.passwordFlags});
}

// 30 id 01 reports an input or an output; 30 id 06 v switches an output
// (v 0 switches it off); 30 id 00 hands an output back to the unit.
std::optional<QByteArray> ImmoModel::ioControl(const QByteArray &data)
{
    if (data.size() < 3)
        return bytes({0x7F, 0x30, 0x12});
    const uint8_t id = uint8_t(data[1]);
    const uint8_t param = uint8_t(data[2]);
    ImmoState &s = m_state;
    if (contains(kAps6Inputs, id)) {
        if (param != 0x01)
            return bytes({0x7F, 0x30, 0x12});
        return bytes({0x70, id, 0x01, uint8_t(s.input(id) ? 1 : 0)});
    }
    if (!contains(kAps6Outputs, id))
        return bytes({0x7F, 0x30, 0x31});
    switch (param) {
    case 0x00:
        s.outputs.erase(id);
        return bytes({0x70, id, 0x00, 0x00});
    case 0x01: {
        const auto it = s.outputs.find(id);
        return bytes({0x70, id, 0x01, uint8_t(it == s.outputs.end() ? 0 : it->second)});
    }
    case 0x06: {
        if (data.size() < 4)
            return bytes({0x7F, 0x30, 0x12});
        const uint8_t v = uint8_t(data[3]);
        if (v == 0)
            s.outputs.erase(id);
        else
            s.outputs[id] = v;
        return bytes({0x70, id, 0x06, v});
    }
    default:
        return bytes({0x7F, 0x30, 0x12});
    }
}

} // namespace sim
