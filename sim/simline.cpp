#include "sim/simline.h"

#include "platform/timing.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {
constexpr int64_t kMs = 1'000'000;
constexpr size_t kPulseLimit = 256;
constexpr size_t kRxLimit = 65536; // nobody reading: the oldest bytes go
} // namespace

SimLine::SimLine(std::shared_ptr<Vehicle> vehicle)
    : m_vehicle(vehicle ? std::move(vehicle) : Vehicle::create())
{
}

SimLine::~SimLine()
{
    interrupt();
}

bool SimLine::readSettings()
{
    Lock lock(m_mutex);
    if (m_faults.readSettingsFails) {
        setErrorLocked("EIO: cannot read the line settings (simulated)");
        return false;
    }
    m_interrupted = false;
    return true;
}

bool SimLine::applySettings(int baud)
{
    Lock lock(m_mutex);
    if (m_faults.applySettingsFails || baud <= 0) {
        setErrorLocked("EINVAL: cannot set the line settings (simulated)");
        return false;
    }
    m_baud = baud;
    m_interrupted = false;
    return true;
}

bool SimLine::applyTimeouts(int interByteMs)
{
    Lock lock(m_mutex);
    if (m_faults.applyTimeoutsFails || interByteMs < 0) {
        setErrorLocked("EINVAL: cannot set the time-outs (simulated)");
        return false;
    }
    m_interByteMs = interByteMs;
    return true;
}

int64_t SimLine::byteNsLocked() const
{
    // 10 bits a byte: start, 8 data, stop.
    return int64_t(10) * platform::kTicksPerSecond / m_baud;
}

int64_t SimLine::byteNs() const
{
    Lock lock(m_mutex);
    return byteNsLocked();
}

void SimLine::pushRx(int64_t at, uint8_t value)
{
    int alsoNow = 0;
    const int64_t ready = m_lumps.handOver(at, &alsoNow);
    if (m_rx.empty() || m_rx.back().at <= at) {
        // A full packet goes at once: the bytes gathered with this one too.
        for (auto it = m_rx.rbegin(); alsoNow > 0 && it != m_rx.rend(); ++it, --alsoNow)
            it->ready = std::min(it->ready, ready);
        m_rx.push_back({at, std::max(ready, m_rx.empty() ? ready : m_rx.back().ready), value});
    } else {
        auto it = std::upper_bound(m_rx.begin(), m_rx.end(), at,
                                   [](int64_t t, const RxByte &b) { return t < b.at; });
        // Never ahead of the bytes before it: the reader takes them in order.
        const int64_t after = it == m_rx.begin() ? ready : std::prev(it)->ready;
        m_rx.insert(it, {at, std::max(ready, after), value});
    }
    if (m_rx.size() > kRxLimit)
        m_rx.pop_front();
}

int SimLine::arrivedLocked(int64_t now) const
{
    int n = 0;
    for (const RxByte &b : m_rx) {
        if (b.ready > now)
            break;
        ++n;
    }
    return n;
}

int64_t SimLine::nextArrivalLocked(int64_t now) const
{
    for (const RxByte &b : m_rx) {
        if (b.ready > now)
            return b.ready;
    }
    return -1;
}

void SimLine::waitUntilLocked(Lock &lock, int64_t deadline)
{
    if (deadline < 0) {
        m_cv.wait(lock);
        return;
    }
    const int64_t left = deadline - platform::nowTicks();
    if (left > 0)
        m_cv.wait_for(lock, std::chrono::nanoseconds(left));
}

bool SimLine::setBaud(int baud)
{
    Lock lock(m_mutex);
    if (m_faults.hungUp || baud <= 0) {
        setErrorLocked("EINVAL: cannot set the baud rate (simulated)");
        return false;
    }
    m_baud = baud;
    return true;
}

bool SimLine::setBreak(bool on)
{
    Lock lock(m_mutex);
    if (m_faults.hungUp)
        return false;
    if (m_cable.breakKind == Cable::Break::None)
        return true; // the chip ignores it and says nothing
    const int64_t now = platform::nowTicks();
    if (on == m_breakOn)
        return true;
    m_breakOn = on;
    if (m_cable.breakKind == Cable::Break::Fixed200) {
        // The chip makes its own pulse of the break, whatever the tester
        // does after asking for it; what it writes meanwhile waits.
        if (on)
            pulseLocked(now, now + int64_t(Cable::kFixedBreakMs) * kMs, !m_vehicle->noAdapter());
    } else if (on) {
        pulseLocked(now, -1, false);
    } else {
        pulseLocked(m_breakOnAt, now, !m_vehicle->noAdapter());
    }
    lock.unlock();
    m_cv.notify_all();
    return true;
}

void SimLine::pulseLocked(int64_t low, int64_t high, bool adapter)
{
    if (m_pulses.empty() || m_pulses.back().breakOn != low) {
        m_breakOnAt = low;
        if (m_pulses.size() >= kPulseLimit)
            m_pulses.erase(m_pulses.begin());
        m_pulses.push_back({low, -1, -1});
        m_wakeWaiting = false;
        // A low line ends whatever frame was being sent.
        m_tx.clear();
        m_wakeForFrame = false;
    }
    if (high < 0)
        return; // held until released
    m_breakOffAt = high;
    m_pulses.back().breakOff = high;
    m_wakeWaiting = true;
    // A UART reads the low line as a single zero byte.
    if (adapter)
        pushRx(high, 0x00);
    m_lineFree = std::max(m_lineFree, high);
}

bool SimLine::discard()
{
    Lock lock(m_mutex);
    if (m_faults.hungUp)
        return false;
    const int n = arrivedLocked(platform::nowTicks());
    m_rx.erase(m_rx.begin(), m_rx.begin() + n);
    return true;
}

platform::SerialLine::Wait SimLine::waitReadable(int timeoutMs)
{
    Lock lock(m_mutex);
    const int64_t deadline = platform::nowTicks() + int64_t(std::max(timeoutMs, 0)) * kMs;
    for (;;) {
        if (m_interrupted || m_faults.hungUp)
            return Wait::Error;
        const int64_t now = platform::nowTicks();
        if (arrivedLocked(now) > 0)
            return Wait::Ready;
        if (now >= deadline)
            return Wait::Timeout;
        const int64_t next = nextArrivalLocked(now);
        waitUntilLocked(lock, next >= 0 ? std::min(next, deadline) : deadline);
    }
}

int SimLine::queued()
{
    Lock lock(m_mutex);
    if (m_interrupted || m_faults.hungUp)
        return -1;
    return arrivedLocked(platform::nowTicks());
}

int SimLine::read(uint8_t *buf, int n, int interByteMs, int firstByteMs)
{
    Lock lock(m_mutex);
    if (n <= 0)
        return 0;
    if (interByteMs < 0)
        interByteMs = m_interByteMs;
    const int64_t start = platform::nowTicks();
    const int64_t firstDeadline = firstByteMs < 0 ? -1 : start + int64_t(firstByteMs) * kMs;
    int got = 0;
    int64_t lastArrival = 0;
    for (;;) {
        if (m_interrupted) {
            setErrorLocked("EINTR: line interrupted");
            return -1;
        }
        if (m_faults.hungUp) {
            setErrorLocked("EIO: device hung up (simulated)");
            return -1;
        }
        const int64_t now = platform::nowTicks();
        while (got < n && !m_rx.empty() && m_rx.front().ready <= now) {
            buf[got++] = m_rx.front().value;
            lastArrival = m_rx.front().ready;
            m_rx.pop_front();
        }
        if (got == n)
            return got;
        int64_t deadline;
        if (got == 0) {
            if (firstDeadline >= 0 && now >= firstDeadline)
                return 0;
            deadline = firstDeadline;
        } else {
            // Silence is counted from when the last byte was taken or arrived,
            // whichever is later: a byte that waited in the queue before the
            // read began (the break's zero byte) does not cut the read short.
            deadline = std::max(lastArrival, start) + int64_t(interByteMs) * kMs;
            if (now >= deadline)
                return got;
        }
        const int64_t next = nextArrivalLocked(now);
        if (next >= 0)
            deadline = deadline < 0 ? next : std::min(deadline, next);
        waitUntilLocked(lock, deadline);
    }
}

int SimLine::write(const uint8_t *buf, int n, int timeoutMs)
{
    Lock lock(m_mutex);
    if (m_interrupted) {
        setErrorLocked("EINTR: line interrupted");
        return -1;
    }
    if (m_faults.writeFails || m_faults.hungUp) {
        setErrorLocked("EIO: write failed (simulated)");
        return -1;
    }
    if (m_faults.writeStalls) {
        const int64_t deadline = platform::nowTicks() + int64_t(std::max(timeoutMs, 0)) * kMs;
        while (!m_interrupted && platform::nowTicks() < deadline)
            waitUntilLocked(lock, deadline);
        setErrorLocked("ETIMEDOUT: write stalled (simulated)");
        return m_interrupted ? -1 : 0;
    }
    if (n <= 0)
        return 0;
    const bool adapter = !m_vehicle->noAdapter();
    const int64_t bt = byteNsLocked();
    const int64_t t0 = std::max(platform::nowTicks(), m_lineFree);
    for (int i = 0; i < n; ++i) {
        const int64_t s = t0 + i * bt;
        txByteLocked(buf[i], s, s + bt, adapter);
    }
    m_lineFree = std::max(m_lineFree, t0 + n * bt);
    lock.unlock();
    m_cv.notify_all();
    return n;
}

// One tester byte on the wire from start to end: its echo, the end of a
// wake-up pulse's high time, and frame assembly.
void SimLine::txByteLocked(uint8_t b, int64_t start, int64_t end, bool adapter)
{
    // A zero byte slow enough holds the line low for its start bit and its
    // eight data bits: the wake-up of a cable without a break. It comes
    // back as itself.
    const int64_t lowNs = (end - start) * 9 / 10;
    if (b == 0 && lowNs >= kMinPulseNs) {
        pulseLocked(start, start + lowNs, false);
        if (adapter)
            pushRx(end, 0x00);
        return;
    }
    bool afterPulse = false;
    if (m_wakeWaiting) {
        m_wakeWaiting = false;
        m_wakeFirstByteAt = start;
        if (!m_pulses.empty() && m_pulses.back().breakOff == m_breakOffAt)
            m_pulses.back().firstByte = start;
        afterPulse = true;
    }
    if (!adapter)
        return; // no adapter: nothing reaches the bus, nothing comes back
    pushRx(end, b);

    if (!m_tx.isEmpty() && start - m_txLastEnd > kFrameDropGapNs)
        m_tx.clear();
    m_txLastEnd = end;
    if (m_tx.isEmpty()) {
        // A frame starts with a format byte of physical or functional
        // addressing; anything else is noise on the line.
        if ((b & 0x80) == 0)
            return;
        m_wakeForFrame = afterPulse;
        if (afterPulse)
            m_frameWake = WakePulse::measured(double(m_breakOffAt - m_breakOnAt) / 1e6,
                                              double(m_wakeFirstByteAt - m_breakOffAt) / 1e6);
    }
    m_tx.append(char(b));
    if (splitFrame(m_tx).ended())
        frameDoneLocked(end);
}

void SimLine::frameDoneLocked(int64_t end)
{
    const QByteArray frame = m_tx;
    const WakePulse wake = m_wakeForFrame ? m_frameWake : WakePulse::none();
    m_tx.clear();
    m_wakeForFrame = false;

    const std::vector<AnswerFrame> answer = m_vehicle->handleFrame(frame, wake, end);
    const int64_t bt = byteNsLocked();
    int64_t t = end;
    for (const AnswerFrame &f : answer) {
        t += f.gapNs;
        for (qsizetype i = 0; i < f.bytes.size(); ++i) {
            t += bt + (i > 0 ? f.byteGapNs : 0);
            pushRx(t, uint8_t(f.bytes[i]));
        }
    }
    m_lineFree = std::max(m_lineFree, t);
}

void SimLine::interrupt()
{
    {
        Lock lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}

std::string SimLine::lastError() const
{
    Lock lock(m_mutex);
    return m_lastError;
}

std::vector<SimLine::Pulse> SimLine::pulses() const
{
    Lock lock(m_mutex);
    return m_pulses;
}

void SimLine::clearPulses()
{
    Lock lock(m_mutex);
    m_pulses.clear();
}

int64_t SimLine::lineFreeAt() const
{
    Lock lock(m_mutex);
    return m_lineFree;
}

int SimLine::pendingBytes() const
{
    Lock lock(m_mutex);
    const int64_t now = platform::nowTicks();
    return int(m_rx.size()) - arrivedLocked(now);
}

int64_t SimLine::lastRxTicks() const
{
    Lock lock(m_mutex);
    return m_rx.empty() ? -1 : m_rx.back().ready;
}

void SimLine::setCable(const Cable &cable)
{
    Lock lock(m_mutex);
    m_cable = cable;
    m_lumps.setLatencyMs(cable.usbLatencyMs);
}

Cable SimLine::cable() const
{
    Lock lock(m_mutex);
    return m_cable;
}

platform::LatencyFacts SimLine::latency() const
{
    Lock lock(m_mutex);
    platform::LatencyFacts f;
    f.latencyMs = m_cable.usbLatencyMs;
    f.usb = m_cable.usbLatencyMs > 0;
    f.timerMs = f.usb ? m_cable.usbLatencyMs : -1;
    return f;
}

void SimLine::setLineFaults(const LineFaults &f)
{
    {
        Lock lock(m_mutex);
        m_faults = f;
    }
    // A waiting reader sees an unplugged device at once.
    m_cv.notify_all();
}

} // namespace sim
