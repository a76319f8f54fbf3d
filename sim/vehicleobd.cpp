// The units' generic OBD-II side on the line: a request to the functional
// address reaches every unit with an obd line; each that has an answer
// gives it from its own address after the one before it has finished, as
// the units of a car take their turns on the K-line.
#include "sim/vehicle.h"

namespace sim {

namespace {
constexpr int64_t kObdMsNs = 1'000'000;
// Between two frames of one unit's answer, and between two units.
constexpr int64_t kNextFrameNs = 12 * kObdMsNs;
} // namespace

std::vector<AnswerFrame> Vehicle::functionalAnswer(const QByteArray &data, const WakePulse &pulse, int64_t atTicks)
{
    if (m_log.size() >= 4096)
        m_log.erase(m_log.begin(), m_log.begin() + 1024);
    m_log.push_back({kFunctionalObd, data, atTicks});
    if (data.isEmpty())
        return {};
    const uint8_t sid = uint8_t(data[0]);
    std::vector<AnswerFrame> out;
    for (UnitState &u : m_units) {
        if (!u.desc.obd.present || u.desc.faults.absent || u.restarting(atTicks))
            continue;
        ++u.requests;
        if (u.session && atTicks - u.lastActivity > kSessionTimeoutNs)
            u.session = false;
        std::vector<QByteArray> answers;
        if (sid == 0x81) {
            const bool woken = pulse.kind == WakePulse::Kind::Assumed
                               || (pulse.kind == WakePulse::Kind::Measured && u.desc.acceptsWake(pulse.lowMs));
            if (pulse.kind != WakePulse::Kind::None)
                u.lastWake = pulse;
            if (!woken || data.size() != 1)
                continue;
            u.session = true;
            answers.push_back(hex("C1 EF 8F"));
        } else if (sid == 0x82) {
            if (!u.session)
                continue;
            u.session = false;
            answers.push_back(hex("C2"));
        } else {
            if (!u.session)
                continue;
            if (!u.obd)
                u.obd = std::make_shared<ObdModel>(u.desc.obd);
            answers = u.obd->answer(data, atTicks);
        }
        u.lastActivity = atTicks;
        for (const QByteArray &a : answers) {
            const int64_t gap = out.empty() ? int64_t(u.desc.p2Ms) * kObdMsNs : kNextFrameNs;
            QByteArray frame = answerFrame(u.desc.address, a);
            if (u.desc.faults.badChecksum)
                frame[frame.size() - 1] = char(frame[frame.size() - 1] + 1);
            out.push_back({gap, frame, int64_t(u.desc.p1Ms) * kObdMsNs});
        }
    }
    return out;
}

} // namespace sim
