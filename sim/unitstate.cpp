// The units that keep state: stored trouble codes and the requests that
// read and clear them, outputs the tester may take under control (service
// 30), settings it may write (3B) and read back (21), and the reset that
// restarts a unit. The rules answer from the live values in
// Vehicle::UnitState, which start as the file declares them (UnitDesc) and
// then change by request or through the run-time calls below, so the
// engine model and the tests can set up a car that has been driven.
#include "sim/vehicle.h"

#include "sim/enginemodel.h"

#include <algorithm>

namespace sim {

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr qsizetype kMaxAnswer = 255; // data bytes of one answer frame

// Parameters of InputOutputControlByLocalIdentifier.
enum : uint8_t {
    kReturnControlToEcu = 0x00,
    kReportCurrentState = 0x01,
    kExecuteControlOption = 0x06,
    kShortTermAdjustment = 0x07,
};

// Negative response codes.
enum : uint8_t {
    kSubFunctionNotSupported = 0x12, // also: wrong length or format
    kRequestOutOfRange = 0x31,
};

QByteArray bytes(std::initializer_list<uint8_t> head, const QByteArray &tail = {})
{
    QByteArray b;
    for (uint8_t c : head)
        b.append(char(c));
    return b + tail;
}

QByteArray codesAnswer(const UnitDesc &d, const std::vector<QByteArray> &codes)
{
    QByteArray a = d.codesHead;
    a.append(char(uint8_t(codes.size())));
    for (const QByteArray &c : codes)
        a.append(c);
    return a;
}

// The length every code entry of the unit must have: that of its code
// lines, else that of the codes stored at run time; 0 while nothing fixes it.
qsizetype codeLength(const UnitDesc &d, const std::vector<QByteArray> &codes)
{
    if (!d.codes.empty())
        return d.codes.front().size();
    return codes.empty() ? 0 : codes.front().size();
}

} // namespace

Vehicle::UnitState::UnitState(UnitDesc d)
    : desc(std::move(d))
    , codes(desc.codes)
    , settings(desc.settings)
    , sensorFaults(desc.sensorFaults)
{
    for (const auto &[id, own] : desc.actuators)
        actuators[id] = Actuator{own, std::nullopt};
    // The car has been driven with its broken sensors: their codes are there.
    watchSensors(*this, 0, true);
}

bool Vehicle::storeCode(UnitState &u, const QByteArray &entry)
{
    if (u.desc.codesRequest.isEmpty() || entry.isEmpty())
        return false;
    const qsizetype length = codeLength(u.desc, u.codes);
    if (length != 0 && entry.size() != length)
        return false;
    if (std::find(u.codes.begin(), u.codes.end(), entry) != u.codes.end())
        return true;
    if (codesAnswer(u.desc, u.codes).size() + entry.size() > kMaxAnswer)
        return false;
    u.codes.push_back(entry);
    return true;
}

void Vehicle::watchSensors(UnitState &u, int64_t atTicks, bool now)
{
    if (u.desc.codesRequest.isEmpty())
        return;
    // The code bytes, then the status "confirmed, lamp on", padded to the
    // length of the unit's entries.
    const qsizetype length = std::max<qsizetype>(codeLength(u.desc, u.codes), 3);
    for (const SensorFaultInfo &f : sensorFaults()) {
        if (!(u.sensorFaults & sensorFaultBit(f.fault))) {
            u.sensorFaultSeen.erase(f.fault);
            continue;
        }
        const QByteArray code = bytes({f.code[0], f.code[1]});
        const bool stored = std::any_of(u.codes.begin(), u.codes.end(),
                                        [&](const QByteArray &c) { return c.startsWith(code); });
        if (stored) {
            u.sensorFaultSeen.erase(f.fault);
            continue;
        }
        const auto seen = u.sensorFaultSeen.try_emplace(f.fault, atTicks).first;
        if (now || atTicks - seen->second >= kSensorFaultDetectNs) {
            storeCode(u, (code + bytes({0xE0})).leftJustified(length, '\0', true));
            u.sensorFaultSeen.erase(seen);
        }
    }
}

std::optional<QByteArray> Vehicle::stateAnswer(UnitState &u, const QByteArray &data, int64_t atTicks,
                                               bool *endSession)
{
    const UnitDesc &d = u.desc;
    if (!d.codesRequest.isEmpty() && data == d.codesRequest)
        return codesAnswer(d, u.codes);
    for (const auto &[request, answer] : d.clears) {
        if (data == request) {
            u.codes.clear();
            return answer;
        }
    }
    if (!d.resetRequest.isEmpty() && data == d.resetRequest) {
        // The answer still goes out; the restart time counts from the request.
        for (auto &entry : u.actuators)
            entry.second.held.reset();
        ++u.resets;
        u.restartEnds = atTicks + int64_t(d.restartMs) * kMs;
        *endSession = true;
        return d.resetAnswer;
    }

    const uint8_t sid = uint8_t(data[0]);
    if (sid == 0x30 && !u.actuators.empty())
        return ioControlAnswer(u, data);
    if (sid == 0x3B && !u.settings.empty()) {
        if (data.size() < 2)
            return bytes({0x7F, sid, kSubFunctionNotSupported});
        const auto it = u.settings.find(uint8_t(data[1]));
        if (it == u.settings.end())
            return bytes({0x7F, sid, kRequestOutOfRange});
        const QByteArray value = data.mid(2);
        if (value.size() != it->second.size())
            return bytes({0x7F, sid, kSubFunctionNotSupported});
        it->second = value;
        return bytes({0x7B, it->first});
    }
    if (sid == 0x21 && data.size() == 2) {
        // Other ids of 21 stay with the model and the reply table.
        const auto it = u.settings.find(uint8_t(data[1]));
        if (it != u.settings.end())
            return bytes({0x61, it->first}, it->second);
    }
    return std::nullopt;
}

// 30 id param [value...] for a unit that declares outputs.
std::optional<QByteArray> Vehicle::ioControlAnswer(UnitState &u, const QByteArray &data)
{
    const uint8_t sid = 0x30;
    if (data.size() < 3)
        return bytes({0x7F, sid, kSubFunctionNotSupported});
    const uint8_t id = uint8_t(data[1]);
    const auto it = u.actuators.find(id);
    if (it == u.actuators.end())
        return bytes({0x7F, sid, kRequestOutOfRange});
    Actuator &a = it->second;
    const uint8_t param = uint8_t(data[2]);
    switch (param) {
    case kReturnControlToEcu:
        a.held.reset();
        break;
    case kReportCurrentState:
        break;
    case kExecuteControlOption:
    case kShortTermAdjustment:
        if (data.size() < 4)
            return bytes({0x7F, sid, kSubFunctionNotSupported});
        a.held = data.mid(3);
        break;
    default:
        return bytes({0x7F, sid, kSubFunctionNotSupported});
    }
    return bytes({0x70, id, param}, a.state());
}

// ---------------------------------------------------------------- run-time state

std::vector<QByteArray> Vehicle::codes(uint8_t unit) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    return u ? u->codes : std::vector<QByteArray>{};
}

bool Vehicle::addCode(uint8_t unit, const QByteArray &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    return u && storeCode(*u, entry);
}

bool Vehicle::removeCode(uint8_t unit, const QByteArray &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    if (!u)
        return false;
    const auto it = std::find(u->codes.begin(), u->codes.end(), entry);
    if (it == u->codes.end())
        return false;
    u->codes.erase(it);
    return true;
}

std::optional<QByteArray> Vehicle::actuatorState(uint8_t unit, uint8_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    if (!u)
        return std::nullopt;
    const auto it = u->actuators.find(id);
    if (it == u->actuators.end())
        return std::nullopt;
    return it->second.state();
}

bool Vehicle::actuatorHeld(uint8_t unit, uint8_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    if (!u)
        return false;
    const auto it = u->actuators.find(id);
    return it != u->actuators.end() && it->second.held.has_value();
}

bool Vehicle::setActuatorOwn(uint8_t unit, uint8_t id, const QByteArray &state)
{
    if (state.isEmpty() || state.size() > kMaxAnswer - 3)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    if (!u)
        return false;
    const auto it = u->actuators.find(id);
    if (it == u->actuators.end())
        return false;
    it->second.own = state;
    return true;
}

std::optional<QByteArray> Vehicle::setting(uint8_t unit, uint8_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    if (!u)
        return std::nullopt;
    const auto it = u->settings.find(id);
    if (it == u->settings.end())
        return std::nullopt;
    return it->second;
}

bool Vehicle::setSetting(uint8_t unit, uint8_t id, const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    if (!u)
        return false;
    const auto it = u->settings.find(id);
    if (it == u->settings.end() || value.size() != it->second.size())
        return false;
    it->second = value;
    return true;
}

bool Vehicle::setSensorFault(uint8_t unit, SensorFault fault, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    if (!u || u->desc.model.isEmpty())
        return false;
    const unsigned bit = sensorFaultBit(fault);
    u->sensorFaults = on ? u->sensorFaults | bit : u->sensorFaults & ~bit;
    u->sensorFaultSeen.erase(fault);
    return true;
}

bool Vehicle::sensorFault(uint8_t unit, SensorFault fault) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    return u && (u->sensorFaults & sensorFaultBit(fault));
}

int Vehicle::resetCount(uint8_t unit) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(unit);
    return u ? u->resets : 0;
}

} // namespace sim
