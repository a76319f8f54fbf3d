// The units of the Kalina LUX body electronics in the simulated vehicle:
// which of their requests the body model answers, how the status gate's
// configuration byte follows the written settings, how the door module's
// LIN state follows its stored codes, and the one K-line session the body
// units share (the tester starts it at C0 and then talks to A0 and A1 too).
#include "sim/luxmodel.h"
#include "sim/vehicle.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kStatusGate = 0xC0;
constexpr uint8_t kController = 0xA0;
constexpr uint8_t kDoorModule = 0xA1;
constexpr uint8_t kBlockSetting = 0x30;
constexpr uint8_t kBlocked = 0x55;
constexpr uint8_t kSettingOn = 0x55;
constexpr int64_t kBlockChangedNs = 2'000'000'000; // the status tells of a block change this long
constexpr uint8_t kLinCode[] = {0x92, 0x57};       // "LIN communication error" of the door module
constexpr uint8_t kLinFrameError = 0x01;

QByteArray bytes(std::initializer_list<uint8_t> b)
{
    QByteArray out;
    for (uint8_t c : b)
        out.append(char(c));
    return out;
}

} // namespace

void Vehicle::advanceBodyStory(int64_t atTicks)
{
    if (m_bodyStart < 0)
        m_bodyStart = atTicks;
    const int presses = luxBlockPresses(double(atTicks - m_bodyStart) / 1e9);
    if (presses <= m_bodyPresses)
        return;
    // Each press toggles the door module's block setting.
    for (UnitState &w : m_units) {
        if (w.desc.body.isEmpty() || w.desc.address != kDoorModule)
            continue;
        const auto it = w.settings.find(kBlockSetting);
        if (it == w.settings.end() || it->second.size() != 1)
            continue;
        for (int i = m_bodyPresses; i < presses; ++i)
            it->second[0] = char(uint8_t(it->second[0]) == kBlocked ? 0x00 : kBlocked);
    }
    m_bodyPresses = presses;
    m_bodyPressTicks = atTicks;
}

std::optional<QByteArray> Vehicle::bodyAnswer(UnitState &u, const QByteArray &data, int64_t atTicks)
{
    if (data.size() != 2)
        return std::nullopt;
    const uint8_t sid = uint8_t(data[0]);
    const uint8_t id = uint8_t(data[1]);
    const LuxState s = luxStateAt(double(atTicks - m_bodyStart) / 1e9);
    const uint8_t unit = u.desc.address;

    if (unit == kStatusGate && sid == 0x21 && id == 0x26) {
        // Bit 0 the door-unlock mode (setting 31), bits 1..7 the settings
        // 32..38 the tester writes.
        uint8_t config = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const auto it = u.settings.find(uint8_t(0x31 + bit));
            if (it != u.settings.end() && !it->second.isEmpty() && uint8_t(it->second[0]) == kSettingOn)
                config |= uint8_t(1u << bit);
        }
        const bool blockChanged = m_bodyPressTicks >= 0 && atTicks - m_bodyPressTicks < kBlockChangedNs;
        return luxStatusRecord(s, config, blockChanged);
    }
    if (unit == kController && sid == 0x21) {
        if (id == 0x33)
            return luxMotorRecord(s);
        if (id == 0x34)
            return luxDoorRecord(s);
        if (id == 0x35)
            return luxGuardRecord(s);
    }
    if (unit == kDoorModule && sid == 0x21 && id == 0x23) {
        const QByteArray lin(reinterpret_cast<const char *>(kLinCode), 2);
        const bool linError = std::find(u.codes.begin(), u.codes.end(), lin) != u.codes.end();
        return bytes({0x61, 0x23, linError ? kLinFrameError : uint8_t(0)});
    }
    if (unit == kDoorModule && sid == 0x31 && id == 0x11)
        return bytes({0x71, 0x11}); // the radio channel's buffer emptied
    return std::nullopt;
}

void Vehicle::shareBodySession(const UnitState &u, uint8_t sid, int64_t atTicks)
{
    const bool answeredNow = u.session && u.lastActivity == atTicks;
    for (UnitState &w : m_units) {
        if (&w == &u || w.desc.body != u.desc.body)
            continue;
        if (sid == 0x81 && answeredNow) {
            w.session = true;
            w.lastActivity = atTicks;
        } else if (sid == 0x82 && !u.session) {
            w.session = false;
        } else if (answeredNow && w.session) {
            w.lastActivity = std::max(w.lastActivity, atTicks);
        }
    }
}

} // namespace sim
