#include "link/comport.h"

#include "link/frame.h"
#include "link/hex.h"
#include "platform/msgbox.h"
#include "platform/timing.h"
#include "platform/ttyline.h"

#include <algorithm>
#include <cstring>
#include <optional>

std::recursive_mutex LinkLock;
TCOMPortFunc ComPort;
Q_LOGGING_CATEGORY(lcLink, "morvane.link", QtInfoMsg)
ReadThread *LinkReader = nullptr;
WriteThread *LinkWriter = nullptr;

namespace {
// The thread objects live for the whole run; the pointers above are set
// only while a port is open. A requester that still reads a flag after the
// port closed reads a stale value, never freed memory.
ReadThread g_reader;
WriteThread g_writer;

constexpr int kFirstByteMs = 1000;
constexpr int kInterByteMs = 20;
constexpr int kQuietPollMs = 5;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kSpinMs = 5; // the busy-waited end of every WaitMs
thread_local int t_openedHandle = 0;
} // namespace

const QString TCOMPortFunc::kOpened = QStringLiteral(" Открыт порт ");
const QString TCOMPortFunc::kClosed = QStringLiteral("Порт закрыт");
const QString TCOMPortFunc::kOpenFailed = QStringLiteral(" Не удалось открыть порт ");
const QString TCOMPortFunc::kReadDcbFailed = QStringLiteral(" Не удалось считать DCB из порта ");
const QString TCOMPortFunc::kSetDcbFailed = QStringLiteral(" Не удалось установить DCB для порта ");
const QString TCOMPortFunc::kTimeoutsFailed = QStringLiteral(" Не удалось установить тайм-ауты для порта ");
const QString TCOMPortFunc::kNoAnswer = QStringLiteral(
    " Нет ответа \n \n Возможные причины: \n - компьютер не подключен к диагностической линии  \n - отсутствует адаптер");
const QString TCOMPortFunc::kPortNotResponding = QStringLiteral(
    " Порт не отвечает \n \n Возможные причины: \n - выбранный порт отсутсвует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kWriteError = QStringLiteral(
    " Ошибка записи в порт \n \n Возможные причины: \n - выбраный порт отсутствует  \n - выбраный порт занят другим устройством");

// ---------------------------------------------------------------- threads

namespace {

// Milliseconds since the program started, for the trace.
double traceMs()
{
    static const int64_t start = platform::nowTicks();
    return platform::ticksToMs(platform::nowTicks() - start);
}

QString traceHex(const uint8_t *bytes, int n)
{
    return n > 0 ? BytesToHexQ(bytes, unsigned(n - 1)).trimmed() : QString();
}

} // namespace

LinkServiceThread::~LinkServiceThread()
{
    if (m_thread.joinable()) {
        Terminate();
        m_thread.join();
    }
}

void LinkServiceThread::Start(TCOMPortFunc *port)
{
    m_port = port;
    {
        std::lock_guard lock(m_mutex);
        m_wakes = m_begun = m_ended = 0;
        m_terminate = false;
        m_finished = false;
    }
    m_terminateSeen = false;
    m_realtime = false;
    m_thread = std::thread([this] { Loop(); });
}

uint64_t LinkServiceThread::Wake(int bytes)
{
    uint64_t cycle = 0;
    {
        std::lock_guard lock(m_mutex);
        cycle = ++m_wakes;
        m_wakeBytes = bytes;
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
        {
            std::unique_lock lock(m_mutex);
            // A wake given before we parked is counted, so it is never lost.
            m_wakeCv.wait(lock, [this] { return m_terminate || m_wakes > m_begun; });
            if (m_terminate) {
                m_finished = true;
                lock.unlock();
                m_endCv.notify_all();
                return;
            }
            cycle = ++m_begun;
            m_cycleBytes = m_wakeBytes;
        }
        Cycle(cycle);
        {
            std::lock_guard lock(m_mutex);
            m_ended = cycle;
        }
        m_endCv.notify_all();
    }
}

void ReadThread::SetArmed(uint64_t cycle)
{
    {
        std::lock_guard lock(m_armMutex);
        m_armed = cycle;
    }
    m_armCv.notify_all();
}

bool ReadThread::WaitArmed(uint64_t cycle, int timeoutMs)
{
    std::unique_lock lock(m_armMutex);
    return m_armCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_armed >= cycle; });
}

void ReadThread::Cycle(uint64_t number)
{
    TCOMPortFunc &port = *m_port;
    platform::SerialLine *line = port.m_line.get();
    std::unique_lock lock(LinkLock);
    AnswerOK = 0;
    EchoOK = 0;
    m_resultCycle = number;
    m_echoTimedOut = false;
    std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
    port.RxLength = 0;
    SetArmed(number);
    if (!line || Terminated())
        return;

    // Echo phase: the adapter hands back every byte we send; with a wake-up
    // pulse the break itself reads as one extra zero byte first.
    switch (line->waitReadable(kFirstByteMs)) {
    case platform::SerialLine::Wait::Timeout:
        // Reported by the requester, which waits for it as it would for a
        // box shown from here; this thread never waits for a person.
        m_echoTimedOut = true;
        qCDebug(lcLink, "%.3f echo: none within %d ms", traceMs(), kFirstByteMs);
        return;
    case platform::SerialLine::Wait::Error:
        qCDebug(lcLink, "%.3f echo: line failed (%s)", traceMs(), line->lastError().c_str());
        return;
    case platform::SerialLine::Wait::Ready: {
        const int echoLen = std::min(CycleBytes(), TCOMPortFunc::kBufferSize);
        const int got = line->read(port.RxBuffer, echoLen, kInterByteMs, kFirstByteMs);
        EchoOK = got > 0 ? 1 : 0;
        qCDebug(lcLink, "%.3f echo: %s", traceMs(), qPrintable(traceHex(port.RxBuffer, got)));
        std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
        if (got < 0)
            return;
        break;
    }
    }

    // Answer phase: the answer is complete once the line has been quiet for
    // 20 ms. The queue is sampled every 5 ms rather than every 20 so that the
    // end is seen 20-25 ms after the last byte instead of 20-40.
    if (line->waitReadable(kFirstByteMs) != platform::SerialLine::Wait::Ready) {
        qCDebug(lcLink, "%.3f answer: none", traceMs());
        return;
    }
    int count = 0;
    int previous = -1;
    int64_t changedAt = platform::nowTicks();
    for (;;) {
        count = line->queued();
        if (count < 0)
            return;
        const int64_t now = platform::nowTicks();
        if (count != previous) {
            previous = count;
            changedAt = now;
        } else if (count != 0 && now - changedAt >= int64_t(kInterByteMs) * 1'000'000) {
            break;
        }
        if (Terminated())
            break;
        platform::sleepMs(kQuietPollMs);
    }
    if (count <= 0)
        return;
    const int take = std::min(count, TCOMPortFunc::kBufferSize);
    const int got = line->read(port.RxBuffer, take, kInterByteMs, kFirstByteMs);
    if (got <= 0) {
        std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
        return;
    }
    // More than the buffer holds: the rest of this answer is dropped.
    if (count > take) {
        uint8_t scrap[256];
        int left = count - take;
        while (left > 0) {
            const int r = line->read(scrap, std::min(left, int(sizeof scrap)), kInterByteMs, 0);
            if (r <= 0)
                break;
            left -= r;
        }
    }
    port.RxLength = got;
    AnswerOK = 1;
    qCDebug(lcLink, "%.3f answer: %s%s", traceMs(), qPrintable(traceHex(port.RxBuffer, got)),
            count > take ? " (more dropped)" : "");
}

LinkFault WriteThread::FaultOf(uint64_t cycle) const
{
    std::lock_guard lock(m_faultMutex);
    return m_faultCycle == cycle ? m_fault : LinkFault::None;
}

void WriteThread::Cycle(uint64_t number)
{
    TCOMPortFunc &port = *m_port;
    WriteOK = 0;
    platform::SerialLine *line = port.m_line.get();
    if (!line)
        return;
    const int len = std::clamp<int>(port.FrameLength, 0, TCOMPortFunc::kBufferSize);
    qCDebug(lcLink, "%.3f send: %s", traceMs(), qPrintable(traceHex(port.TxFrame, len)));
    const int written = line->write(port.TxFrame, len, kWriteTimeoutMs);
    if (Terminated())
        return;
    LinkFault fault = LinkFault::None;
    if (written == len) {
        WriteOK = 1;
    } else {
        fault = written < 0 ? LinkFault::WriteFailed : LinkFault::WriteStalled;
        qCDebug(lcLink, "%.3f send: %s (%s)", traceMs(), written < 0 ? "failed" : "stalled",
                line->lastError().c_str());
    }
    std::lock_guard lock(m_faultMutex);
    m_faultCycle = number;
    m_fault = fault;
    // Never resent: the next request starts a new cycle.
}

// ---------------------------------------------------------------- link

LinkSettings TCOMPortFunc::Settings() const
{
    return m_settings ? m_settings->linkSettings() : LinkSettings{};
}

int TCOMPortFunc::OpenedHandle() const
{
    return t_openedHandle;
}

QString TCOMPortFunc::ClosePort(int handle)
{
    std::lock_guard lock(m_openMutex);
    if (handle == 0 || handle != PortHandle)
        return StatusText;
    return ClosePort();
}

QString TCOMPortFunc::OpenPort()
{
    std::lock_guard lock(m_openMutex);
    t_openedHandle = 0;
    if (PortHandle != 0 || m_line) {
        // Another worker holds the port: refuse without touching it.
        StatusText = kOpenFailed;
        return StatusText;
    }
    const LinkSettings s = Settings();
    int err = 0;
    std::unique_ptr<platform::SerialLine> line;
    if (!s.port.isEmpty()) {
        if (m_factory)
            line = m_factory(s.port, &err);
        else
            line = platform::TtyLine::open(s.port.toStdString(), &err);
    }
    if (!line) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    if (!line->readSettings()) {
        StatusText = kReadDcbFailed;
        return StatusText;
    }
    if (!line->applySettings(s.speed.toInt())) {
        StatusText = kSetDcbFailed;
        return StatusText;
    }
    if (!line->applyTimeouts(kInterByteMs)) {
        StatusText = kTimeoutsFailed;
        return StatusText;
    }
    m_line = std::move(line);
    PortHandle = m_nextHandle++;
    if (m_nextHandle <= 0)
        m_nextHandle = 1;
    m_readCycle = m_writeCycle = 0;
    m_writeFaultTold = false;
    Last = {};
    g_reader.Start(this);
    g_writer.Start(this);
    LinkReader = &g_reader;
    LinkWriter = &g_writer;
    t_openedHandle = PortHandle;
    StatusText = kOpened;
    return StatusText;
}

QString TCOMPortFunc::ClosePort()
{
    std::lock_guard lock(m_openMutex);
    if (m_line)
        m_line->interrupt();
    if (LinkWriter)
        g_writer.Terminate();
    if (LinkReader)
        g_reader.Terminate();
    g_writer.Join();
    g_reader.Join();
    LinkWriter = nullptr;
    LinkReader = nullptr;
    m_line.reset();
    PortHandle = 0;
    StatusText = kClosed;
    return StatusText;
}

void TCOMPortFunc::WaitMs(int32_t ms)
{
    WaitFrequency = platform::kTicksPerSecond;
    WaitStart = platform::nowTicks();
    WaitNow = WaitStart;
    if (ms <= 0)
        return;
    // Sleep through most of the wait; spin the last stretch for exactness.
    // The stretch is long enough to cover a late wake-up of the sleep on a
    // machine busy with other programs (a thread without real-time
    // priority may wake a few milliseconds late there).
    const int64_t deadline = WaitStart + int64_t(ms) * WaitFrequency / 1000;
    if (ms > kSpinMs)
        platform::sleepUntil(deadline - int64_t(kSpinMs) * 1'000'000);
    int64_t elapsed = 0;
    while (int64_t(ms) > elapsed) {
        WaitNow = platform::nowTicks();
        elapsed = (WaitNow - WaitStart) * 1000 / WaitFrequency;
    }
}

int TCOMPortFunc::StartTimer()
{
    TimerFrequency = platform::kTicksPerSecond;
    TimerStart = platform::nowTicks();
    return 0;
}

int32_t TCOMPortFunc::ElapsedMs()
{
    TimerNow = platform::nowTicks();
    if (TimerFrequency == 0)
        TimerFrequency = platform::kTicksPerSecond;
    LastElapsed = (TimerNow - TimerStart) * 1000 / TimerFrequency;
    return int32_t(LastElapsed);
}

void TCOMPortFunc::FastInitPulse(int32_t t)
{
    platform::SerialLine *line = m_line.get();
    if (!line)
        return;
    platform::RealtimeScope realtime;
    qCDebug(lcLink, "%.3f wake-up pulse %d ms", traceMs(), t);
    line->setBreak(true);
    WaitMs(t);
    line->setBreak(false);
    WaitMs(t);
}

void TCOMPortFunc::Discard()
{
    if (m_line)
        m_line->discard();
}

void TCOMPortFunc::SendRequest(uint8_t target, int32_t pulseMs, int32_t n)
{
    n = std::clamp<int32_t>(n, 1, kRequestSize);
    // The writer of an earlier request that nobody collected may still be
    // sending TxFrame: wait for it (its own time-out bounds this).
    if (LinkWriter && m_writeCycle != 0)
        g_writer.WaitEnded(m_writeCycle, kWriteTimeoutMs + 100);
    std::memset(TxFrame, 0, sizeof TxFrame);
    FrameLength = kwp::JoinRequest(TxFrame, target, RequestData, n);
    // RxBuffer is cleared by the reader's cycle, under LinkLock: clearing it
    // here could wipe bytes a requester is still reading.
    m_readCycle = m_writeCycle = 0;
    if (!LinkReader || !LinkWriter)
        return;

    // The pulse's high time ends with the first byte of the frame: from the
    // pulse to that byte every thread on the way runs with the pulse's
    // priority, so busy programs beside us cannot stretch it.
    const bool wakeUp = TxFrame[3] == 0x81;
    std::optional<platform::RealtimeScope> realtime;
    if (wakeUp)
        realtime.emplace();
    g_reader.SetRealtime(wakeUp);
    g_writer.SetRealtime(wakeUp);
    if (wakeUp)
        FastInitPulse(pulseMs);

    const int64_t woke = platform::nowTicks();
    // The break of a wake-up pulse reads as one more zero byte of the echo.
    uint64_t cycle = g_reader.Wake(FrameLength + (wakeUp ? 1 : 0));
    // The reader must hold LinkLock before a byte goes out and before the
    // requester asks for the lock; the 5 ms stays as the line's pacing. A
    // reader still busy with an earlier request that nobody collected can
    // take up to two waits of 1000 ms.
    if (!g_reader.WaitArmed(cycle, 2 * kFirstByteMs + 100)) {
        if (g_reader.Withdraw(cycle)) {
            // The request is not sent at all: the requester sees nothing
            // received rather than a cycle of an earlier request.
            qCDebug(lcLink, "%.3f reader not ready: request dropped", traceMs());
            return;
        }
        // It began just now; it arms at once.
        g_reader.WaitArmed(cycle, kFirstByteMs);
    }
    m_readCycle = cycle;
    platform::sleepUntil(woke + 5'000'000);
    m_writeCycle = g_writer.Wake();
    realtime.reset();
    platform::sleepMs(50);
}

LinkOutcome TCOMPortFunc::Outcome(std::unique_lock<std::recursive_mutex> &guard)
{
    guard = std::unique_lock<std::recursive_mutex>(LinkLock);
    LinkOutcome o;
    if (!LinkReader || m_readCycle == 0 || g_reader.ResultCycle() != m_readCycle) {
        std::memset(RxBuffer, 0, sizeof RxBuffer);
        RxLength = 0;
        Last = o;
        return o;
    }
    o.echo = g_reader.EchoOK == 1;
    o.answer = g_reader.AnswerOK == 1;
    o.received = o.answer ? RxLength.load() : 0;
    Last = o;

    // The writer's verdict on this request: the box names the cause the
    // user can do something about, once per port, instead of a no-answer
    // box for every request that could not even be written.
    LinkFault fault = LinkFault::None;
    if (m_writeCycle != 0) {
        g_writer.WaitEnded(m_writeCycle, kWriteTimeoutMs + 100);
        fault = g_writer.FaultOf(m_writeCycle);
    }
    if (fault != LinkFault::None) {
        if (!m_writeFaultTold) {
            m_writeFaultTold = true;
            platform::showMessage(platform::kCaptionError,
                                  fault == LinkFault::WriteFailed ? kWriteError : kPortNotResponding,
                                  platform::MsgIcon::Error);
        }
    } else if (g_reader.EchoTimedOut()) {
        platform::showMessage(platform::kCaptionError, kNoAnswer, platform::MsgIcon::Error);
    }
    return o;
}

bool TCOMPortFunc::StartCommunication(uint8_t target, const std::function<bool()> &stop)
{
    const LinkSettings s = Settings();
    const int cycle = std::clamp(s.initCycle, 0, 10);
    const int pulse = s.wakeUpMs;
    std::memset(RequestData, 0, sizeof RequestData);
    RequestData[0] = 0x81;
    LinkUp = 0;

    // One attempt; true when the unit answered C1.
    auto attempt = [&](int pulseMs, bool sweep, bool *echoed) {
        Discard();
        SendRequest(target, pulseMs, 1);
        std::unique_lock<std::recursive_mutex> guard;
        const LinkOutcome o = Outcome(guard);
        *echoed = o.echo;
        // A unit may ask for time (7F 81 78) before it accepts.
        const bool accepted = o.answer && kwp::StartAccepted(RxBuffer, o.received);
        if (accepted)
            LinkUp = 1;
        // Without an echo the first attempts give up at once; the sweep
        // keeps its pause whatever came back.
        if (o.echo || sweep)
            platform::sleepMs(100);
        return accepted;
    };

    auto stopped = [&stop] { return stop && stop(); };
    bool echoed = false;
    for (int i = 0; i < 3; ++i) {
        if (stopped())
            return false;
        if (attempt(pulse, false, &echoed))
            return true;
        if (!echoed)
            return false; // no adapter or no line: the requester has been told
    }
    for (int j = pulse + cycle; j >= pulse - cycle; --j) {
        if (stopped())
            return false;
        if (attempt(j, true, &echoed))
            return true;
    }
    return false;
}
