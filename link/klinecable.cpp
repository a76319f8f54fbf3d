#include "link/klinecable.h"

#include "link/trace.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kline {

namespace {
constexpr int kWriteTimeoutMs = 1000;
constexpr int kSpinMs = 5; // the busy-waited end of every WaitMs
constexpr int64_t kMsTicks = platform::kTicksPerSecond / 1000;
} // namespace

// ---------------------------------------------------------------- threads

LinkServiceThread::~LinkServiceThread()
{
    if (m_thread.joinable()) {
        Terminate();
        m_thread.join();
    }
}

void LinkServiceThread::Start()
{
    {
        std::lock_guard lock(m_mutex);
        m_wakes = m_begun = m_ended = 0;
        m_terminate = false;
        m_finished = false;
        m_next.reset();
    }
    m_terminateSeen = false;
    m_realtime = false;
    m_thread = std::thread([this] { Loop(); });
}

uint64_t LinkServiceThread::Wake(std::shared_ptr<CableExchange> x)
{
    uint64_t cycle = 0;
    {
        std::lock_guard lock(m_mutex);
        cycle = ++m_wakes;
        m_next = std::move(x);
    }
    m_wakeCv.notify_one();
    return cycle;
}

bool LinkServiceThread::Withdraw(uint64_t cycle)
{
    std::lock_guard lock(m_mutex);
    if (cycle != m_wakes || m_begun >= cycle)
        return false;
    --m_wakes;
    m_next.reset();
    return true;
}

bool LinkServiceThread::WaitEnded(uint64_t cycle, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_endCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return m_ended >= cycle || (m_finished && m_begun < cycle); });
    return m_ended >= cycle;
}

void LinkServiceThread::Terminate()
{
    {
        // Under the mutex, as a wake is: a thread that has just found no
        // work cannot park between this and the notification.
        std::lock_guard lock(m_mutex);
        m_terminate = true;
    }
    m_terminateSeen = true;
    m_wakeCv.notify_one();
}

void LinkServiceThread::SetRealtime(bool on)
{
    if (on == m_realtime || !m_thread.joinable())
        return;
    if (platform::setThreadRealtime(m_thread.native_handle(), on) || !on)
        m_realtime = on;
}

void LinkServiceThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LinkServiceThread::Loop()
{
    for (;;) {
        uint64_t cycle = 0;
        std::shared_ptr<CableExchange> x;
        {
            std::unique_lock lock(m_mutex);
            // A wake given before we parked is counted, so it is never lost.
            m_wakeCv.wait(lock, [this] { return m_terminate || m_wakes > m_begun; });
            if (m_terminate) {
                m_finished = true;
                m_next.reset();
                lock.unlock();
                m_endCv.notify_all();
                return;
            }
            cycle = ++m_begun;
            x = m_next;
        }
        if (x)
            Cycle(cycle, *x);
        {
            std::lock_guard lock(m_mutex);
            m_ended = cycle;
        }
        m_endCv.notify_all();
    }
}

void ReadThread::Cycle(uint64_t number, CableExchange &x)
{
    std::unique_lock lock(m_cable.LinkLock);
    AnswerOK = 0;
    EchoOK = 0;
    x.begun = true;
    {
        std::lock_guard arm(m_armMutex);
        m_armed = number;
    }
    m_armCv.notify_all();
    if (Terminated())
        return;

    // A stop of the requester or of the cable itself ends every wait.
    const kline::StopFn stop = [this, &x] { return Terminated() || (x.stop && x.stop()); };
    const int n = int(x.frame.size());
    const auto *frame = reinterpret_cast<const uint8_t *>(x.frame.constData());
    // The frame, and one more byte when a wake-up pulse came first.
    x.echo = ReadEcho(*m_cable.m_line, m_cable.quiet(), frame, n, x.echoBytes > n, stop);
    EchoOK = x.echo.got > 0 || x.echo.breakByte ? 1 : 0;
    // Without the whole echo in order the line is not ours: what follows
    // is no answer to this request.
    if (x.echo.timedOut || x.echo.failed || x.echo.stopped || x.echo.got < n || !x.answer)
        return;
    x.read = ReadAnswer(*m_cable.m_line, m_cable.quiet(), x.rx, stop);
    AnswerOK = x.read.received > 0 ? 1 : 0;
    // Every unit that heard a functional request may answer it, one after
    // the other: listen until the line stays quiet for P2 max.
    while (x.gather && x.read.whole && x.gathered.size() < 16 * kMaxFrame) {
        uint8_t more[kMaxFrame];
        const AnswerRead next =
            ReadAnswer(*m_cable.m_line, m_cable.quiet(), more, stop, kFunctionalP2Ms + m_cable.m_latencyMs);
        x.gathered.append(reinterpret_cast<const char *>(more), next.received);
        if (next.received == 0 || next.failed || next.stopped || next.capped)
            break;
    }
}

bool ReadThread::WaitArmed(uint64_t cycle, int timeoutMs)
{
    std::unique_lock lock(m_armMutex);
    return m_armCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_armed >= cycle; });
}

void WriteThread::Cycle(uint64_t, CableExchange &x)
{
    WriteOK = 0;
    const int len = int(x.frame.size());
    const auto *frame = reinterpret_cast<const uint8_t *>(x.frame.constData());
    qCDebug(lcLink, "%.3f send: %s", TraceMs(), qPrintable(TraceHex(frame, len)));
    const int written = m_cable.m_line->write(frame, len, kWriteTimeoutMs);
    if (Terminated())
        return;
    if (written == len) {
        WriteOK = 1;
        return;
    }
    x.fault = written < 0 ? CableExchange::Fault::WriteFailed : CableExchange::Fault::WriteStalled;
    qCDebug(lcLink, "%.3f send: %s (%s)", TraceMs(), written < 0 ? "failed" : "stalled",
            m_cable.m_line->lastError().c_str());
    // Never resent: the next request starts a new cycle.
}

// ---------------------------------------------------------------- cable

KLineCable::KLineCable(std::unique_ptr<platform::SerialLine> line, int latencyMs)
    : m_line(std::move(line)), m_userLatencyMs(latencyMs)
{}

KLineCable::~KLineCable()
{
    m_line->interrupt();
    m_writer.Terminate();
    m_reader.Terminate();
    m_writer.Join();
    m_reader.Join();
}

Adapter::Setup KLineCable::setUp(int baud, int interByteMs)
{
    // A network bridge carries bytes, never a break: a cable's wake-up
    // cannot be made through it.
    if (m_line->latency().network)
        return Setup::NotSupported;
    if (!m_line->readSettings())
        return Setup::ReadFailed;
    if (!m_line->applySettings(baud))
        return Setup::SetFailed;
    if (!m_line->applyTimeouts(interByteMs))
        return Setup::TimeoutsFailed;
    m_baud = baud;
    m_latencyMs = traits().latencyMs;
    m_reader.Start();
    m_writer.Start();
    return Setup::Ok;
}

AdapterTraits KLineCable::traits() const
{
    AdapterTraits t;
    t.kind = QStringLiteral("K-line адаптер");
    t.line = m_line->latency();
    t.latencyKnown = !t.line.unknown && !(t.line.usb && t.line.latencyMs < 0);
    if (m_userLatencyMs >= 0 && !t.latencyKnown)
        t.latencyMs = m_userLatencyMs;
    else
        t.latencyMs = t.line.latencyMs < 0 ? kUnknownUsbLatencyMs : t.line.latencyMs;
    return t;
}

void KLineCable::interrupt()
{
    m_line->interrupt();
}

void KLineCable::WaitMs(int32_t ms)
{
    const int64_t start = platform::nowTicks();
    if (ms <= 0)
        return;
    // Sleep through most of the wait; spin the last stretch for exactness.
    // The stretch is long enough to cover a late wake-up of the sleep on a
    // machine busy with other programs (a thread without real-time
    // priority may wake a few milliseconds late there).
    const int64_t deadline = start + int64_t(ms) * kMsTicks;
    if (ms > kSpinMs)
        platform::sleepUntil(deadline - int64_t(kSpinMs) * 1'000'000);
    while (platform::nowTicks() < deadline) {
    }
}

void KLineCable::FastInitPulse(int32_t t)
{
    platform::RealtimeScope realtime;
    if (m_wakeWay == WakeUpWay::SlowZero && slowZeroPulse(t))
        return;
    qCDebug(lcLink, "%.3f wake-up pulse %d ms", TraceMs(), t);
    m_breakSet = m_line->setBreak(true);
    WaitMs(t);
    m_line->setBreak(false);
    WaitMs(t);
}

bool KLineCable::slowZeroPulse(int32_t t)
{
    const int baud = SlowZeroBaud(t);
    if (!m_line->setBaud(baud)) {
        m_slowZeroFailed = true;
        m_wakeWay = WakeUpWay::Break;
        qCDebug(lcLink, "%.3f wake-up: the adapter cannot run at %d baud; back to a break", TraceMs(), baud);
        return false;
    }
    qCDebug(lcLink, "%.3f wake-up pulse %d ms: 0x00 at %d baud", TraceMs(), t, baud);
    const int64_t start = platform::nowTicks();
    const uint8_t zero = 0;
    m_line->write(&zero, 1, 3 * t + 100);
    // Back to the link's rate once the whole byte is out (its stop bit
    // too, and a little for the USB transfer); the line stays high from
    // the end of its nine low bits until the frame.
    const auto waitUntil = [start](int ms) { WaitMs(int32_t(ms - (platform::nowTicks() - start) / kMsTicks)); };
    waitUntil(t * 10 / 9 + 2);
    m_line->setBaud(m_baud);
    waitUntil(2 * t);
    return true;
}

void KLineCable::forgetWakeUpWay()
{
    m_wakeWay = WakeUpWay::Break;
    m_breakCheck = BreakCheck::Unknown;
    m_slowZeroFailed = false;
}

void KLineCable::judgeWakeUp(const LinkResult &r)
{
    using S = LinkResult::Status;
    if (m_wakeWay != WakeUpWay::Break)
        return;
    if (r.woke) {
        m_breakCheck = BreakCheck::Held;
        return;
    }
    // Nothing came back, the exchange never ran its course, or another
    // talker (a unit's late answer) held the line and delayed the echo:
    // nothing to judge the break by.
    if (!r.echo || r.stray > 0 || r.status == S::Stopped || r.status == S::LineLost || r.status == S::WriteFailed
        || r.status == S::WriteStalled)
        return;
    m_breakCheck = JudgeBreak(m_breakSet, r.breakSeen, r.echoMs, m_latencyMs);
    if (m_breakCheck == BreakCheck::Held || m_breakCheck == BreakCheck::Unknown || m_slowZeroFailed)
        return;
    m_wakeWay = WakeUpWay::SlowZero;
    qCDebug(lcLink, "%.3f wake-up: the cable's break does not do (%s); next ones by a slow zero byte", TraceMs(),
            m_breakCheck == BreakCheck::Refused       ? "refused"
            : m_breakCheck == BreakCheck::NotReadBack ? "never read back"
                                                      : "it outlasted its release");
}

LinkResult KLineCable::run(uint8_t target, const uint8_t *data, int n, int pulseMs, const StopFn &stop, bool answer)
{
    n = std::clamp(n, 1, kMaxRequest);
    const int64_t sentAt = platform::nowTicks();
    m_line->discard();
    auto x = std::make_shared<CableExchange>();
    x->frame = kwp::RequestFrame(target, data, n);
    x->answer = answer;
    x->gather = target == kwp::kFunctionalObd;
    x->stop = stop;
    // The writer of an earlier request that nobody collected may still be
    // sending: wait for it (its own time-out bounds this), so two frames
    // never go out into each other.
    if (m_lastWrite != 0)
        m_writer.WaitEnded(m_lastWrite, kWriteTimeoutMs + 100);
    m_lastWrite = 0;
    if (!m_reader.Running() || !m_writer.Running()) {
        LinkResult r;
        r.request = x->frame;
        return r;
    }

    // The pulse's high time ends with the first byte of the frame: from the
    // pulse to that byte every thread on the way runs with the pulse's
    // priority, so busy programs beside us cannot stretch it.
    const bool wakeUp = data[0] == 0x81;
    std::optional<platform::RealtimeScope> realtime;
    if (wakeUp)
        realtime.emplace();
    m_reader.SetRealtime(wakeUp);
    m_writer.SetRealtime(wakeUp);
    if (wakeUp)
        FastInitPulse(pulseMs);

    const int64_t woke = platform::nowTicks();
    // The break of a wake-up pulse may read as one more zero byte of the echo.
    x->echoBytes = int(x->frame.size()) + (wakeUp ? 1 : 0);
    const uint64_t readCycle = m_reader.Wake(x);
    // The reader must hold LinkLock before a byte goes out and before the
    // requester collects; the 5 ms stays as the line's pacing. Only a
    // request nobody collected leaves the reader busy (with its echo), for
    // at most two waits of 1000 ms on a line that stalls.
    if (!m_reader.WaitArmed(readCycle, 2 * kFirstByteMs + 100)) {
        if (m_reader.Withdraw(readCycle)) {
            // The request is not sent at all: the requester sees nothing
            // received rather than a cycle of an earlier request.
            qCDebug(lcLink, "%.3f reader not ready: request dropped", TraceMs());
            LinkResult r;
            r.request = x->frame;
            return r;
        }
        // It began just now; it arms at once.
        m_reader.WaitArmed(readCycle, kFirstByteMs);
    }
    platform::sleepUntil(woke + 5'000'000);
    const int64_t frameOutAt = platform::nowTicks();
    m_lastWrite = m_writer.Wake(x);
    realtime.reset();
    if (!answer) {
        // The frame is out once the writer's cycle has ended.
        m_writer.WaitEnded(m_lastWrite, kWriteTimeoutMs + 100);
        LinkResult r;
        r.request = x->frame;
        return r;
    }
    platform::sleepMs(50);
    return collect(x, readCycle, m_lastWrite, sentAt, frameOutAt);
}

LinkResult KLineCable::collect(const std::shared_ptr<CableExchange> &x, uint64_t readCycle, uint64_t writeCycle,
                               int64_t sentAt, int64_t frameOutAt)
{
    LinkResult r;
    r.request = x->frame;
    // The reader's cycle is bounded by the echo's and the answer's own
    // time-outs; one that never ended (the cable closed under it) leaves
    // nothing this exchange may read.
    if (!m_reader.WaitEnded(readCycle, 2 * kFirstByteMs + kAnswerCapMs + 500))
        return r;
    // The reader holds the lock for its whole cycle: once it is ours, what
    // the cycle wrote is ours to read.
    std::unique_lock guard(LinkLock);
    if (!x->begun)
        return r;
    const EchoRead &e = x->echo;
    const AnswerRead &a = x->read;
    r.echo = e.got > 0 || e.breakByte;
    r.breakSeen = e.breakByte;
    if (e.firstAt >= 0)
        r.echoMs = int(std::max<int64_t>(0, e.firstAt - frameOutAt) / kMsTicks);
    r.pending = a.pending;
    r.dropped = a.dropped;
    r.stray = e.stray;
    r.capped = a.capped;
    r.received = QByteArray(reinterpret_cast<const char *>(x->rx), a.received);
    r.gathered = x->gathered;
    r.answer = kwp::ParseFrame(x->rx, a.received);
    r.exchangeMs = (platform::nowTicks() - sentAt) / kMsTicks;

    // The writer's verdict on this request comes first: it names the cause
    // the user can do something about.
    CableExchange::Fault fault = CableExchange::Fault::None;
    if (writeCycle != 0 && m_writer.WaitEnded(writeCycle, kWriteTimeoutMs + 100))
        fault = x->fault;
    using S = LinkResult::Status;
    if (fault != CableExchange::Fault::None)
        r.status = fault == CableExchange::Fault::WriteFailed ? S::WriteFailed : S::WriteStalled;
    else if (e.failed || a.failed)
        r.status = S::LineLost;
    else if (e.stopped || a.stopped)
        r.status = S::Stopped;
    else if (e.timedOut)
        r.status = S::NoEcho;
    else if (e.got < int(x->frame.size()))
        r.status = S::LineBusy;
    else if (a.received == 0)
        r.status = S::Silent;
    else if (a.whole)
        r.status = S::Answered;
    else
        r.status = S::Garbled;
    return r;
}

LinkResult KLineCable::wake(uint8_t target, int pulseMs, const StopFn &stop)
{
    const uint8_t request = 0x81;
    LinkResult r = run(target, &request, 1, pulseMs, stop, true);
    // A unit may ask for time (7F 81 78) before it accepts.
    r.woke = r.answered() && kwp::StartAccepted(r.answer);
    judgeWakeUp(r);
    return r;
}

LinkResult KLineCable::exchange(uint8_t target, const uint8_t *data, int n, const StopFn &stop)
{
    LinkResult r = run(target, data, n, 0, stop, true);
    // An 81 sent as any request (the explorer's) wakes the unit as well.
    if (data[0] == 0x81)
        r.woke = r.answered() && kwp::StartAccepted(r.answer);
    return r;
}

QByteArray KLineCable::sendOnly(uint8_t target, const uint8_t *data, int n)
{
    return run(target, data, n, 0, {}, false).request;
}

} // namespace kline
