// The generic OBD-II side of a simulated unit (SAE J1979 over ISO 14230-4
// or ISO 9141-2): what an engine or a gearbox answers to a request every
// emission-related unit hears. Its values change with a small clock of
// its own (a cold engine that warms up, idles and drives in a loop); it
// keeps stored, pending and permanent codes, a freeze frame stored with the
// first code, and answers the vehicle information of service 09 over
// several frames, as the K-line carries it four bytes at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace sim {

// The address every emission-related unit hears (ISO 14230-4, ISO 9141-2).
inline constexpr uint8_t kFunctionalObd = 0x33;

enum class ObdRole { Engine, Gearbox };

// What the vehicle file declares of a unit's OBD side.
struct ObdDesc {
    bool present = false;
    ObdRole role = ObdRole::Engine;
    QByteArray vin;               // 17 characters; empty: the unit gives none
    std::vector<uint16_t> stored; // code bytes, J1979's packing (P0301 = 0x0301)
    std::vector<uint16_t> pending;
    std::vector<uint16_t> permanent;
    std::set<uint8_t> refused; // PIDs the unit claims and then refuses (7F 01 12)

    bool operator==(const ObdDesc &) const = default;
};

// "P0301" -> 0x0301; false for text that is no code.
bool parseObdCode(const QString &text, uint16_t *bytes);

class ObdModel {
public:
    explicit ObdModel(const ObdDesc &desc);

    // The answer frames' data for a request (service byte first), in the
    // order they go out; none: the unit keeps silent (a service or PID it
    // does not have, as J1979 asks of a unit addressed functionally).
    std::vector<QByteArray> answer(const QByteArray &request, int64_t atTicks);

    // Values as the model has them now (for tests).
    double rpm(int64_t atTicks);
    const std::vector<uint16_t> &stored() const { return m_stored; }

private:
    struct Now {
        double rpm, speed, load, throttle, coolant, maf, advance, o2, trimShort, trimLong, seconds;
    };
    Now state(int64_t atTicks);
    bool supports(uint8_t pid) const;
    QByteArray bitmap(uint8_t base, bool freeze) const;
    // A PID's data bytes from a state; empty for one the unit does not have.
    QByteArray pidData(uint8_t pid, const Now &now) const;
    std::vector<QByteArray> codesAnswer(uint8_t service, const std::vector<uint16_t> &codes) const;
    std::vector<QByteArray> infoAnswer(uint8_t type) const;

    ObdDesc m_desc;
    std::vector<uint16_t> m_stored, m_pending, m_permanent;
    int64_t m_start = -1;
    int64_t m_clearedAt = -1;
    // The freeze frame: the code that stored it and the state then.
    uint16_t m_freezeCode = 0;
    Now m_freeze{};
};

} // namespace sim
