// The fastest set-up an ELM327-class adapter accepts, past the commands
// every one of them takes: a faster serial rate by the adapter's own
// handshake (ATBRD on an ELM327 v1.2 and later, STBR on an STN chip) and,
// on an STN chip, a short gap between the bytes it sends on the K-line.
//
// The handshake, as the ELM327 sheet gives it: the adapter answers OK (no
// prompt), switches, waits 75 ms (ATBRT) for the host to follow, prints its
// ID at the new rate and waits 75 ms for a CR; with the CR it keeps the
// rate and says OK there, without it it goes back to the old rate by
// itself. The host answers the CR only when the ID came as expected, so a
// rate that the adapter, the port or the wire between them does not hold
// costs one attempt and leaves the adapter where it was. ATPP (the rate
// kept for good in the adapter) is never used: a failed rate there would
// leave an adapter that nothing reaches.
#include "link/elm327.h"

#include "link/trace.h"
#include "platform/timing.h"

#include <QtMath>

namespace kline {

using elm::Line;
using Kind = elm::Line::Kind;

namespace {

constexpr int64_t kMsTicks = platform::kTicksPerSecond / 1000;
constexpr int kCommandMs = 1000;
constexpr int kSliceMs = 10;
constexpr int kRateWindowMs = 75;                   // ATBRT's default
constexpr int kRateIdMs = 2 * kRateWindowMs + 50;   // from our switch to its ID's end, at the slowest
constexpr int kRateOkMs = kRateWindowMs + 50;       // from our CR to its OK and prompt
constexpr int kRateBackMs = 3 * kRateWindowMs + 50; // from its OK until it has surely gone back

bool sameText(const QByteArray &a, const QByteArray &b)
{
    return !a.isEmpty() && a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

} // namespace

void Elm327::noteTook(const QString &what)
{
    std::lock_guard lock(m_mutex);
    if (!m_id.took.contains(what))
        m_id.took << what;
}

void Elm327::noteRefused(const QString &what)
{
    std::lock_guard lock(m_mutex);
    if (!m_id.refused.contains(what))
        m_id.refused << what;
}

bool Elm327::speedUp()
{
    const ElmIdentity id = identity();
    const bool stn = !id.stn.isEmpty();
    if (stn) {
        const QByteArray p4 = "STIP4 " + QByteArray::number(kStnP4Ms);
        const Reply r = Command(p4, kCommandMs);
        if (!r.prompt)
            return false;
        if (r.has(Kind::Refused))
            noteRefused(QString::fromLatin1(p4));
        else
            noteTook(QString::fromLatin1(p4));
    }
    // A network adapter has no serial rate of ours to change.
    if (m_line->latency().network)
        return true;
    // ATBRD came with v1.2; an older one (or a clone that claims less) is
    // not asked.
    if (!stn && id.version != 0 && id.version < 12)
        return true;
    const QString command = stn ? QStringLiteral("STBR") : QStringLiteral("ATBRD");
    bool failedAny = false;
    for (int rate : stn ? std::vector<int>(std::begin(kStnFastRates), std::end(kStnFastRates))
                        : std::vector<int>(std::begin(kElmFastRates), std::end(kElmFastRates))) {
        if (rate <= identity().baud)
            break;
        switch (tryRate(rate, stn)) {
        case RateTry::Taken:
            noteTook(QStringLiteral("%1 %2").arg(command).arg(rate));
            return true;
        case RateTry::Refused:
            noteRefused(command);
            return true;
        case RateTry::Failed:
            failedAny = true;
            continue;
        case RateTry::Lost:
            Lose("no answer after the serial rate handshake");
            return false;
        }
    }
    if (failedAny)
        noteRefused(QStringLiteral("%1 (%2)").arg(command).arg(QStringLiteral("скорость не удержалась")));
    return true;
}

Elm327::RateTry Elm327::tryRate(int rate, bool stn)
{
    const int old = identity().baud;
    const ElmIdentity id = identity();
    const QByteArray command =
        stn ? "STBR " + QByteArray::number(rate)
            : "ATBRD " + QByteArray::number(qRound(4000000.0 / rate), 16).rightJustified(2, '0').toUpper();
    if (!Write(command))
        return RateTry::Lost;
    // OK alone (no prompt: the handshake follows), or "?" and the prompt.
    bool ok = false;
    bool refused = false;
    int64_t deadline = platform::nowTicks() + int64_t(kCommandMs) * kMsTicks;
    while (!ok && platform::nowTicks() < deadline) {
        std::vector<elm::TextReader::Event> events;
        if (!Pump(kSliceMs, &events))
            return RateTry::Lost;
        for (const auto &e : events) {
            if (e.prompt) {
                if (refused)
                    return RateTry::Refused;
                continue;
            }
            const Line l = elm::ParseLine(e.line, e.truncated);
            if (IsEcho(l))
                continue;
            if (l.kind == Kind::Refused)
                refused = true;
            else if (l.kind == Kind::Ok)
                ok = true;
        }
    }
    if (!ok)
        return resync(old, 0) ? RateTry::Failed : RateTry::Lost;
    const int64_t okAt = platform::nowTicks();
    auto giveUp = [&] {
        // It goes back by itself once its window has passed without our CR.
        m_line->setBaud(old);
        platform::sleepUntil(okAt + int64_t(kRateBackMs) * kMsTicks);
        return resync(old, rate) ? RateTry::Failed : RateTry::Lost;
    };
    if (!m_line->setBaud(rate))
        return giveUp(); // the port does not hold it
    // Its ID at the new rate, as it was printed at the old one.
    bool idSeen = false;
    deadline = okAt + int64_t(kRateIdMs) * kMsTicks;
    while (!idSeen && platform::nowTicks() < deadline) {
        std::vector<elm::TextReader::Event> events;
        if (!Pump(kSliceMs, &events))
            return RateTry::Lost;
        for (const auto &e : events) {
            if (e.prompt)
                continue;
            const Line l = elm::ParseLine(e.line, e.truncated);
            if (sameText(l.text, id.banner) || sameText(l.text, id.stn)) {
                idSeen = true;
                break;
            }
        }
    }
    if (!idSeen) {
        qCDebug(lcLink, "%.3f elm: no ID at %d baud", TraceMs(), rate);
        return giveUp();
    }
    const uint8_t cr = '\r';
    if (m_line->write(&cr, 1, kCommandMs) != 1)
        return RateTry::Lost;
    bool confirmed = false;
    deadline = platform::nowTicks() + int64_t(kRateOkMs) * kMsTicks;
    bool prompt = false;
    while (!prompt && platform::nowTicks() < deadline) {
        std::vector<elm::TextReader::Event> events;
        if (!Pump(kSliceMs, &events))
            return RateTry::Lost;
        for (const auto &e : events) {
            if (e.prompt) {
                prompt = true;
                break;
            }
            confirmed = confirmed || elm::ParseLine(e.line, e.truncated).kind == Kind::Ok;
        }
    }
    if (confirmed && prompt) {
        std::lock_guard lock(m_mutex);
        m_id.baud = rate;
        return RateTry::Taken;
    }
    return giveUp();
}

// Back at the old rate after a handshake that failed: the adapter answers
// ATI there. If it does not, it may have kept the new rate after all (our
// CR came through, its OK did not): asked there too.
bool Elm327::resync(int rate, int otherRate)
{
    for (int r : {rate, otherRate}) {
        if (r <= 0 || !m_line->setBaud(r))
            continue;
        m_line->discard();
        m_reader.reset();
        const Reply reply = Command("ATI", kCommandMs);
        if (reply.prompt && reply.has(Kind::Banner)) {
            std::lock_guard lock(m_mutex);
            m_id.baud = r;
            return true;
        }
    }
    return false;
}

bool Elm327::restartedAtOwnRate()
{
    const ElmIdentity id = identity();
    if (id.baud == id.foundBaud || id.foundBaud == 0)
        return false;
    if (!m_line->setBaud(id.foundBaud))
        return false;
    m_line->discard();
    m_reader.reset();
    const Reply reply = Command("ATI", kCommandMs);
    if (reply.prompt && reply.has(Kind::Banner)) {
        {
            std::lock_guard lock(m_mutex);
            m_id.baud = id.foundBaud;
            m_phase = Phase::Idle;
        }
        m_configured = false;
        Note(kRestarted);
        return true;
    }
    m_line->setBaud(id.baud);
    return false;
}

} // namespace kline
