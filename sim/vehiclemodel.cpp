// The protocol model of the simulated vehicle: which requests the units
// answer, with what, and how the fault switches bend the answers.
#include "sim/vehicle.h"

#include "sim/enginemodel.h"
#include "sim/engineunit.h"

#include "platform/timing.h"

namespace sim {

namespace {

// Source byte a request must carry to be answered at all; frames from any other source get silence
// and are not logged.
constexpr uint8_t kTester = 0xF1;
// Nanoseconds per millisecond, used to turn the unit's p1Ms and p2Ms and the fault delays into
// tick gaps.
constexpr int64_t kMs = 1'000'000;
// When the log reaches this size, the oldest quarter (1024 records) is dropped, so after pruning
// it holds 3072 records plus the new one.
constexpr size_t kLogLimit = 4096;

// Three-byte refusal: 7F, the refused service id, then the code; for example negative(0x1A, 0x12)
// gives 7F 1A 12.
QByteArray negative(uint8_t sid, uint8_t code)
{
    QByteArray d;
    d.append(char(0x7F));
    d.append(char(sid));
    d.append(char(code));
    return d;
}

// Overwrites every frame's inter-byte gap with the unit's p1; for example p1Ms 5 gives 5,000,000
// ns between bytes.
std::vector<AnswerFrame> spaced(std::vector<AnswerFrame> frames, int p1Ms)
{
    for (AnswerFrame &f : frames)
        f.byteGapNs = int64_t(p1Ms) * kMs;
    return frames;
}

} // namespace

// Each unit description is moved into its own UnitState, so the passed description is consumed.
Vehicle::Vehicle(VehicleDesc desc)
{
    m_noAdapter = desc.noAdapter;
    for (UnitDesc &u : desc.units)
        m_units.emplace_back(std::move(u));
}

std::shared_ptr<Vehicle> Vehicle::create(VehicleDesc desc)
{
    return std::make_shared<Vehicle>(std::move(desc));
}

// Linear search in which the first unit with the address wins; callers are expected to hold
// m_mutex.
Vehicle::UnitState *Vehicle::find(uint8_t address)
{
    for (UnitState &u : m_units) {
        if (u.desc.address == address)
            return &u;
    }
    return nullptr;
}

// Reuses the non-const search; nothing is modified through the cast.
const Vehicle::UnitState *Vehicle::find(uint8_t address) const
{
    return const_cast<Vehicle *>(this)->find(address);
}

// Stamps the request with the platform clock; the three-argument overload lets a caller supply its
// own time.
std::vector<AnswerFrame> Vehicle::handleFrame(const QByteArray &frame, const WakePulse &pulse)
{
    return handleFrame(frame, pulse, platform::nowTicks());
}

std::vector<AnswerFrame> Vehicle::handleFrame(const QByteArray &frame, const WakePulse &pulse, int64_t atTicks)
{
    // Physical addressing from the tester; a functional frame (C0+n) only
    // to the address of the emission-related units.
    const FrameSplit request = splitFrame(frame);
    // A functional frame is answered only when it is whole, has no trailing bytes, comes from the
    // tester and targets the OBD functional address; functionalAnswer does its own logging.
    if (request.whole() && request.length == frame.size() && request.functional && request.source == kTester
        && request.target == kFunctionalObd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return functionalAnswer(request.data, pulse, atTicks);
    }
    // Truncated frames, frames with extra bytes, other functional targets and foreign sources all
    // get silence before anything is logged or counted.
    if (!request.whole() || request.length != frame.size() || request.functional || request.source != kTester)
        return {};
    const uint8_t target = request.target;
    const QByteArray &data = request.data;

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_log.size() >= kLogLimit)
        m_log.erase(m_log.begin(), m_log.begin() + kLogLimit / 4);
    m_log.push_back({target, data, atTicks});
    // A request to an unknown address stays in the log but gets no answer and no count.
    UnitState *u = find(target);
    if (!u)
        return {};
    // Counted before the fault checks, so an absent or silenced unit still records the request.
    ++u->requests;
    const UnitFaults &f = u->desc.faults;
    if (f.absent)
        return {};
    // Counted from faultBase, which is set when the faults were set; with silentAfter 2 and
    // faultBase 10, requests 11 and 12 are answered and 13 on are silent.
    if (f.silentAfter >= 0 && u->requests - u->faultBase > f.silentAfter)
        return {};
    if (u->restarting(atTicks))
        return {};
    watchSensors(*u, atTicks, false);
    // A recorded unit bypasses the model and the fault shaping entirely; only the p1 spacing is
    // kept.
    if (!u->desc.recorded.empty())
        return spaced(replayAnswer(*u, data), u->desc.p1Ms);

    bool start = false, end = false;
    std::optional<QByteArray> answer = answerData(*u, data, pulse, atTicks, &start, &end);
    const uint8_t sid = uint8_t(data[0]);
    // The negative fault replaces any answer (silence stays silence) and cancels session start and
    // end, so a refusing unit never opens or closes a session.
    if (answer && f.negativeCode >= 0) {
        answer = negative(sid, uint8_t(f.negativeCode));
        start = end = false;
    }
    // The start time becomes the activity stamp, so the session timeout counts from here.
    if (start) {
        u->session = true;
        u->lastActivity = atTicks;
    }
    if (end)
        u->session = false;
    // Runs after every request to a body unit, including ones that end in silence.
    if (!u->desc.body.isEmpty())
        shareBodySession(*u, sid, atTicks);
    if (!answer)
        return {};
    return spaced(shape(*u, sid, *answer), u->desc.p1Ms);
}

// The answer data of a well-formed request, or nothing for silence.
std::optional<QByteArray> Vehicle::answerData(UnitState &u, const QByteArray &data, const WakePulse &pulse,
                                              int64_t atTicks, bool *startSession, bool *endSession)
{
    const uint8_t sid = uint8_t(data[0]);
    // An expired session is dropped lazily here, before the request is judged.
    if (u.session && atTicks - u.lastActivity > kSessionTimeoutNs)
        u.session = false;

    // StartCommunication is handled before the session check, so it works without a session and no
    // custom reply can override it.
    if (sid == 0x81) {
        // StartCommunication only right after a wake-up pulse in the window.
        const bool woken = pulse.kind == WakePulse::Kind::Assumed
                           || (pulse.kind == WakePulse::Kind::Measured && u.desc.acceptsWake(pulse.lowMs));
        // Any real pulse is recorded even when the unit rejects it, so lastWake reports rejected
        // pulses too.
        if (pulse.kind != WakePulse::Kind::None)
            u.lastWake = pulse;
        if (!woken)
            return std::nullopt;
        // A well-woken but malformed start is refused without opening a session.
        if (data.size() != 1)
            return negative(sid, 0x12);
        *startSession = true;
        return hex("C1 EF 8F");
    }
    // Without a session, only a door-module key read inside the APS6.1 session can be answered;
    // everything else is silent.
    if (!u.session)
        return sharedSessionAnswer(u, data, atTicks);
    u.lastActivity = atTicks;

    // Custom replies take precedence over the model, the state answers and the built-in services;
    // the first matching entry wins.
    for (const auto &r : u.desc.replies) {
        if (r.first == data)
            return r.second;
    }
    // The model engine as the unit runs it now; its clock starts at the
    // first request that needs it.
    const std::optional<EngineFamily> family =
        u.desc.model.isEmpty() ? std::nullopt : engineFamilyFromName(u.desc.model);
    // The model clock starts at the first call; a held actuator contributes only its first byte.
    auto engine = [&] {
        if (u.modelStart < 0)
            u.modelStart = atTicks;
        EngineInputs in;
        in.sensorFaults = u.sensorFaults;
        in.storedCodes = int(u.codes.size());
        std::map<uint8_t, uint8_t> held;
        for (const auto &[id, a] : u.actuators)
            if (a.held && !a.held->isEmpty())
                held[id] = uint8_t(a.held->at(0));
        return engineUnitState(*family, double(atTicks - u.modelStart) / 1e9, in, held);
    };
    // Before the state answer reads them, each actuator's own value is refreshed from the engine
    // for this moment.
    if (family && sid == 0x30 && !u.actuators.empty()) {
        // What the unit drives an output to follows the engine.
        const EngineState s = engine();
        for (auto &[id, a] : u.actuators)
            if (const auto own = engineOutputState(*family, id, s))
                a.own = QByteArray(1, char(*own));
    }
    // A unit that refuses everything (the negative fault) must not clear,
    // reset or write on the way.
    if (u.desc.faults.negativeCode < 0) {
        // Each of these steps may clear, reset or write, so they are skipped under the negative
        // fault; the first that answers wins.
        if (!u.desc.body.isEmpty())
            advanceBodyStory(atTicks);
        if (auto a = stateAnswer(u, data, atTicks, endSession))
            return a;
        if (auto a = immobilizerAnswer(u, data, atTicks))
            return a;
        if (!u.desc.body.isEmpty()) {
            if (auto a = bodyAnswer(u, data, atTicks))
                return a;
        }
    }
    // Local id 01 gives the live record and 03 the converter record; other ids come from the
    // vehicle record table when it has them.
    if (family && data.size() == 2 && sid == 0x21) {
        if (data[1] == 0x01 || data[1] == 0x03) {
            const EngineState s = engine();
            return data[1] == 0x01 ? engineLiveRecord(*family, s) : engineConverterRecord(*family, s);
        }
        if (auto record = engineVehicleRecord(*family, uint8_t(data[1])))
            return record;
    }
    // A configured id 0x80 overrides the engine passport; the passport is given the text of id
    // 0x9A, or an empty text when there is none.
    if (family && data == QByteArray("\x1A\x80", 2) && !u.desc.ids.count(0x80))
        return enginePassportRecord(*family, u.desc.ids.count(0x9A) ? u.desc.ids.at(0x9A) : QByteArray());
    if (sid == 0x82) {
        if (data.size() != 1)
            return negative(sid, 0x12);
        *endSession = true;
        return hex("C2");
    }
    if (sid == 0x1A) {
        if (data.size() != 2)
            return negative(sid, 0x12);
        const auto it = u.desc.ids.find(uint8_t(data[1]));
        if (it == u.desc.ids.end())
            return negative(sid, 0x12);
        QByteArray a;
        a.append(char(0x5A));
        a.append(data[1]);
        a.append(it->second);
        return a;
    }
    // A service that appears in the reply table but with a different request gets 0x12; an
    // entirely unknown service gets 0x11.
    for (const auto &r : u.desc.replies) {
        if (uint8_t(r.first[0]) == sid)
            return negative(sid, 0x12); // a known service, a request the table lacks
    }
    return negative(sid, 0x11);
}

// Turns answer data into timed frames and applies the fault switches.
std::vector<AnswerFrame> Vehicle::shape(UnitState &u, uint8_t sid, const QByteArray &data)
{
    const UnitFaults &f = u.desc.faults;
    const uint8_t addr = u.desc.address;
    std::vector<AnswerFrame> out;
    const int64_t p2 = int64_t(u.desc.p2Ms) * kMs;

    // Each pending answer is 7F sid 78; the first waits p2, the rest kPendingGapNs.
    for (int i = 0; i < f.pendingFrames; ++i)
        out.push_back({i == 0 ? p2 : kPendingGapNs, answerFrame(addr, negative(sid, 0x78))});

    int64_t finalGap = out.empty() ? p2 : kPendingGapNs;
    // The late fault only lengthens the gap; with p2 at 50 ms and lateAnswerMs at 200, the final
    // frame waits 200 ms.
    if (f.lateAnswerMs > 0)
        finalGap = std::max(finalGap, int64_t(f.lateAnswerMs) * kMs);

    if (f.longAnswer) {
        // 300 bytes back to back: a 255-data-byte frame (260 bytes) that
        // starts with the real answer, then a 36-data-byte frame (40 bytes).
        QByteArray first = data.left(255);
        // Filler after the real data runs 00, 01, …; the second frame carries A0 through C3.
        for (int i = 0; first.size() < 255; ++i)
            first.append(char(uint8_t(i)));
        QByteArray second;
        for (int i = 0; second.size() < 36; ++i)
            second.append(char(uint8_t(0xA0 + i)));
        QByteArray bytes = answerFrame(addr, first) + answerFrame(addr, second);
        out.push_back({finalGap, bytes});
    } else {
        out.push_back({finalGap, answerFrame(addr, data)});
    }

    for (AnswerFrame &a : out) {
        QByteArray &b = a.bytes;
        // Every frame is randomized, and the skip past the rest of the loop means no other fault
        // is layered on top.
        if (f.garbage) {
            std::uniform_int_distribution<int> byte(0, 255);
            for (auto &c : b)
                c = char(byte(m_rng));
            // Never a frame that happens to make sense: the sum is off.
            b[b.size() - 1] = char(checksum(b.left(b.size() - 1)) + 1);
            continue;
        }
        bool resum = false;
        if (f.wrongTarget) {
            b[1] = char(0xF0);
            resum = true;
        }
        if (f.wrongSource) {
            // The top bit of the unit's address is flipped; for example 0x10 becomes 0x90.
            b[2] = char(addr ^ 0x80);
            resum = true;
        }
        if (resum) {
            // Keep the sum right so only the address is wrong (a long
            // answer's second frame keeps its own addresses).
            const int sumAt = splitFrame(b).length - 1;
            b[sumAt] = char(checksum(b.left(sumAt)));
        }
        // Applied after any re-sum; for a long answer this touches the last byte of the
        // concatenation, which is the second frame's sum.
        if (f.badChecksum)
            b[b.size() - 1] = char(uint8_t(b[b.size() - 1]) + 1);
    }
    return out;
}

bool Vehicle::setFaults(uint8_t address, const UnitFaults &faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(address);
    if (!u)
        return false;
    u->desc.faults = faults;
    // Resetting faultBase makes silentAfter count from this call.
    u->faultBase = u->requests;
    return true;
}

UnitFaults Vehicle::faults(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(address);
    return u ? u->desc.faults : UnitFaults{};
}

void Vehicle::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (UnitState &u : m_units) {
        u.desc.faults = {};
        u.faultBase = u.requests;
    }
    // Also drops the no-adapter switch, not just the per-unit faults.
    m_noAdapter = false;
}

void Vehicle::setNoAdapter(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noAdapter = on;
}

bool Vehicle::noAdapter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_noAdapter;
}

bool Vehicle::setReply(uint8_t address, const QByteArray &request, const QByteArray &answer)
{
    // An answer of up to 255 bytes fits one frame's data.
    if (request.isEmpty() || answer.isEmpty() || answer.size() > 255)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(address);
    if (!u)
        return false;
    for (auto &r : u->desc.replies) {
        if (r.first == request) {
            r.second = answer;
            return true;
        }
    }
    // A new request is appended, so it is matched after any earlier entry.
    u->desc.replies.emplace_back(request, answer);
    return true;
}

bool Vehicle::removeReply(uint8_t address, const QByteArray &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(address);
    if (!u)
        return false;
    auto &v = u->desc.replies;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->first == request) {
            v.erase(it);
            return true;
        }
    }
    return false;
}

bool Vehicle::setId(uint8_t address, uint8_t id, const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnitState *u = find(address);
    // 253 bytes of text plus 5A and the id keep a 1A answer within 255 data bytes.
    if (!u || text.size() > 253)
        return false;
    u->desc.ids[id] = text;
    return true;
}

int Vehicle::requestCount(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(address);
    return u ? u->requests : 0;
}

void Vehicle::resetCounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (UnitState &u : m_units) {
        // Shifting faultBase by the same amount keeps requests minus faultBase unchanged; requests
        // 12 and faultBase 10 become 0 and -10, still 2 apart.
        u.faultBase -= u.requests;
        u.requests = 0;
    }
}

std::vector<RequestRecord> Vehicle::requestLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock.
    return m_log;
}

void Vehicle::clearRequestLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

bool Vehicle::sessionActive(uint8_t address, int64_t atTicks) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(address);
    // Applies the same timeout as answerData but does not clear the flag.
    return u && u->session && atTicks - u->lastActivity <= kSessionTimeoutNs;
}

bool Vehicle::sessionActive(uint8_t address) const
{
    return sessionActive(address, platform::nowTicks());
}

WakePulse Vehicle::lastWake(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UnitState *u = find(address);
    return u ? u->lastWake : WakePulse{};
}

void Vehicle::endSessions()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the flag is dropped; lastActivity is left as it was.
    for (UnitState &u : m_units)
        u.session = false;
}

VehicleDesc Vehicle::description() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    VehicleDesc d;
    d.noAdapter = m_noAdapter;
    for (const UnitState &u : m_units)
        d.units.push_back(u.desc);
    return d;
}

} // namespace sim
