// The vehicle's side of its immobilizers: which unit holds one, the rules
// and calls that reach it (the door module answering its key reads inside
// the immobilizer's session included).
#include "sim/immomodel.h"
#include "sim/vehicle.h"

#include "platform/timing.h"

namespace sim {

ImmoModel *Vehicle::immoOf(UnitState &u)
{
    if (!u.immo) {
        const auto kind = immoKindFromName(u.desc.immobilizer);
        if (!kind)
            return nullptr;
        u.immo = std::make_shared<ImmoModel>(*kind);
    }
    return u.immo.get();
}

std::optional<QByteArray> Vehicle::immobilizerAnswer(UnitState &u, const QByteArray &data, int64_t atTicks)
{
    ImmoModel *m = immoOf(u);
    return m ? m->answer(data, atTicks) : std::nullopt;
}

std::optional<QByteArray> Vehicle::sharedSessionAnswer(UnitState &u, const QByteArray &data, int64_t atTicks)
{
    // The door module's key copies are read inside the session the tester
    // started with the APS6.1 itself; nothing else of the door module is.
    ImmoModel *m = immoOf(u);
    if (!m || m->kind() != ImmoKind::Aps61Door || u.desc.faults.negativeCode >= 0)
        return std::nullopt;
    for (UnitState &other : m_units) {
        if (other.desc.immobilizer == immoKindName(ImmoKind::Aps61) && other.session
            && atTicks - other.lastActivity <= kSessionTimeoutNs)
            return m->answer(data, atTicks);
    }
    return std::nullopt;
}

std::optional<ImmoState> Vehicle::immobilizer(uint8_t unit) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto *self = const_cast<Vehicle *>(this);
    UnitState *u = self->find(unit);
    ImmoModel *m = u ? self->immoOf(*u) : nullptr;
    if (!m)
        return std::nullopt;
    return m->snapshot(platform::nowTicks());
}

bool Vehicle::changeImmobilizer(uint8_t unit, const std::function<void(ImmoState &)> &change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(unit);
    ImmoModel *m = u ? immoOf(*u) : nullptr;
    if (!m || !change)
        return false;
    const ImmoKind kind = m->kind();
    change(m->state());
    m->state().kind = kind;
    return true;
}

} // namespace sim
