#include "link/comport.h"

#include "link/adapters.h"
#include "platform/timing.h"
#include "platform/ttyline.h"

#include <algorithm>
#include <cstring>
#include <optional>

TCOMPortFunc ComPort;

namespace {
// The thread objects live for the whole run; they run only while a port
// is open.
ReadThread g_reader;
WriteThread g_writer;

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
const QString TCOMPortFunc::kAdapterNotFound = QStringLiteral(" На порту нет адаптера %1 ");
const QString TCOMPortFunc::kNoAnswer = QStringLiteral(
    " Нет ответа \n \n Возможные причины: \n - компьютер не подключен к диагностической линии  \n - отсутствует адаптер");
const QString TCOMPortFunc::kPortNotResponding = QStringLiteral(
    " Порт не отвечает \n \n Возможные причины: \n - выбранный порт отсутсвует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kWriteError = QStringLiteral(
    " Ошибка записи в порт \n \n Возможные причины: \n - выбраный порт отсутствует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kEchoMismatch = QStringLiteral(
    " Эхо запроса не совпало с отправленным \n \n Возможные причины: \n - на линии работает другой тестер или помеха  \n"
    " - адаптер не подходит для K-line");

// ---------------------------------------------------------------- threads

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
        m_wakeOrder = {};
    }
    m_terminateSeen = false;
    m_realtime = false;
    m_thread = std::thread([this] { Loop(); });
}

uint64_t LinkServiceThread::Wake(ReadOrder order)
{
    uint64_t cycle = 0;
    {
        std::lock_guard lock(m_mutex);
        cycle = ++m_wakes;
        m_wakeOrder = std::move(order);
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
                m_cycleOrder = {};
                lock.unlock();
                m_endCv.notify_all();
                return;
            }
            cycle = ++m_begun;
            m_cycleOrder = m_wakeOrder;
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
    const std::shared_ptr<kline::Adapter> adapter = port.m_adapter;
    std::unique_lock lock(port.LinkLock);
    AnswerOK = 0;
    EchoOK = 0;
    port.m_record = {};
    port.m_record.cycle = number;
    std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
    SetArmed(number);
    if (!adapter || Terminated())
        return;

    // A stop of the requester or of the link itself ends every wait.
    const ReadOrder &order = Order();
    const kline::StopFn stop = [this, &order] { return Terminated() || (order.stop && order.stop()); };
    // The frame, and one more byte when a wake-up pulse came first. An
    // adapter that frames the request itself hands back the answer alone.
    const bool afterPulse = order.echoBytes > port.FrameLength;
    if (adapter->traits().echoes)
        port.m_record.echo = kline::ReadEcho(*adapter, port.TxFrame, port.FrameLength, afterPulse, stop);
    else
        port.m_record.echo.got = port.FrameLength;
    const kline::EchoRead &e = port.m_record.echo;
    EchoOK = e.got > 0 || e.breakByte ? 1 : 0;
    // Without the whole echo in order the line is not ours: what follows
    // is no answer to this request.
    if (e.timedOut || e.failed || e.stopped || e.got < port.FrameLength || !order.answer)
        return;
    // An adapter that knows its answer is over ends the wait for bytes that
    // will not come: the answer is what came.
    const kline::StopFn over = [&stop, &adapter] { return stop() || adapter->answerOver(); };
    kline::AnswerRead &a = port.m_record.answer;
    a = kline::ReadAnswer(*adapter, port.RxBuffer, over);
    if (a.stopped && !stop()) {
        a.stopped = false;
        a.silent = a.received == 0;
    }
    AnswerOK = port.m_record.answer.received > 0 ? 1 : 0;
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
    const std::shared_ptr<kline::Adapter> adapter = port.m_adapter;
    if (!adapter)
        return;
    const int len = std::clamp<int>(port.FrameLength, 0, TCOMPortFunc::kBufferSize);
    qCDebug(lcLink, "%.3f send: %s", kline::TraceMs(), qPrintable(kline::TraceHex(port.TxFrame, len)));
    const int written = adapter->send(port.TxFrame, len, kWriteTimeoutMs);
    if (Terminated())
        return;
    LinkFault fault = LinkFault::None;
    if (written == len) {
        WriteOK = 1;
    } else {
        fault = written < 0 ? LinkFault::WriteFailed : LinkFault::WriteStalled;
        qCDebug(lcLink, "%.3f send: %s (%s)", kline::TraceMs(), written < 0 ? "failed" : "stalled",
                adapter->lastError().c_str());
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

bool TCOMPortFunc::ThreadsRunning() const
{
    return g_reader.Running() || g_writer.Running();
}

QString TCOMPortFunc::ClosePort(int handle)
{
    std::lock_guard lock(m_openMutex);
    if (handle == 0 || handle != PortHandle)
        return StatusText;
    return ClosePort();
}

namespace {

// What the trace says of the cable's latency when the port opens: a field
// report shows at once whether answers come in 16 ms lumps, and how to
// make them come at once.
void TraceLatency(const QString &port, const kline::AdapterTraits &t)
{
    const platform::LatencyFacts &f = t.line;
    if (!lcLink().isDebugEnabled() || !f.usb)
        return;
    QString how;
    if (f.lowLatency)
        how = QStringLiteral("low latency granted");
    else if (f.lowLatencyErrno == 0)
        how = QStringLiteral("low latency not asked");
    else
        how = QStringLiteral("low latency refused (%1)").arg(QString::fromStdString(std::strerror(f.lowLatencyErrno)));
    const QString timer = f.timerMs < 0 ? QStringLiteral("the chip tells no latency timer; %1 ms assumed").arg(t.latencyMs)
                                        : QStringLiteral("latency timer %1 ms").arg(f.timerMs);
    QString fix;
    if (f.timerMs > 1 && !f.timerFile.empty())
        fix = QStringLiteral("; to set 1 ms: echo 1 | sudo tee %1").arg(QString::fromStdString(f.timerFile));
    qCDebug(lcLink, "%.3f port %s: %s, %s%s", kline::TraceMs(), qPrintable(port), qPrintable(how),
            qPrintable(timer), qPrintable(fix));
}

} // namespace

QString TCOMPortFunc::OpenPort()
{
    return OpenPort(Settings());
}

QString TCOMPortFunc::OpenPort(const LinkSettings &s)
{
    std::lock_guard lock(m_openMutex);
    t_openedHandle = 0;
    if (PortHandle != 0 || m_adapter) {
        // Another worker holds the port: refuse without touching it.
        StatusText = kOpenFailed;
        return StatusText;
    }
    int err = 0;
    std::unique_ptr<platform::SerialLine> line;
    if (!s.port.isEmpty()) {
        if (m_factory)
            line = m_factory(s.port, &err);
        else
            line = platform::TtyLine::open(s.port.toStdString(), &err);
    }
    m_openError = line ? 0 : err;
    if (!line) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    std::shared_ptr<kline::Adapter> adapter = kline::MakeAdapter(s.adapter, std::move(line));
    if (!adapter) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    switch (adapter->setUp(s.speed.toInt(), kline::kQuietMs)) {
    case kline::Adapter::Setup::ReadFailed:
        StatusText = kReadDcbFailed;
        return StatusText;
    case kline::Adapter::Setup::SetFailed:
        StatusText = kSetDcbFailed;
        return StatusText;
    case kline::Adapter::Setup::TimeoutsFailed:
        StatusText = kTimeoutsFailed;
        return StatusText;
    case kline::Adapter::Setup::NotRecognised:
        StatusText = kAdapterNotFound.arg(adapter->traits().kind);
        return StatusText;
    case kline::Adapter::Setup::Ok:
        break;
    }
    m_adapter = std::move(adapter);
    m_baud = s.speed.toInt();
    if (s.port != m_wakePort) {
        m_wakePort = s.port;
        ForgetWakeUpWay();
    }
    TraceLatency(s.port, m_adapter->traits());
    PortHandle = m_nextHandle++;
    if (m_nextHandle <= 0)
        m_nextHandle = 1;
    m_readCycle = m_writeCycle = 0;
    g_reader.Start(this);
    g_writer.Start(this);
    t_openedHandle = PortHandle;
    StatusText = kOpened;
    return StatusText;
}

QString TCOMPortFunc::ClosePort()
{
    std::lock_guard lock(m_openMutex);
    if (m_adapter)
        m_adapter->interrupt();
    g_writer.Terminate();
    g_reader.Terminate();
    g_writer.Join();
    g_reader.Join();
    m_adapter.reset();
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
    m_lastElapsed = (TimerNow - TimerStart) * 1000 / TimerFrequency;
    return int32_t(m_lastElapsed);
}

void TCOMPortFunc::FastInitPulse(int32_t t)
{
    kline::Adapter *adapter = m_adapter.get();
    // An adapter that wakes the unit itself has no pulse to time.
    if (!adapter || !adapter->traits().timedBreak)
        return;
    platform::RealtimeScope realtime;
    if (m_wakeWay == kline::WakeUpWay::SlowZero && SlowZeroPulse(t))
        return;
    qCDebug(lcLink, "%.3f wake-up pulse %d ms", kline::TraceMs(), t);
    m_breakSet = adapter->setBreak(true);
    WaitMs(t);
    adapter->setBreak(false);
    WaitMs(t);
}

bool TCOMPortFunc::SlowZeroPulse(int32_t t)
{
    kline::Adapter &adapter = *m_adapter;
    const int baud = kline::SlowZeroBaud(t);
    if (!adapter.setBaud(baud)) {
        m_slowZeroFailed = true;
        m_wakeWay = kline::WakeUpWay::Break;
        qCDebug(lcLink, "%.3f wake-up: the adapter cannot run at %d baud; back to a break", kline::TraceMs(), baud);
        return false;
    }
    qCDebug(lcLink, "%.3f wake-up pulse %d ms: 0x00 at %d baud", kline::TraceMs(), t, baud);
    const int64_t start = platform::nowTicks();
    const uint8_t zero = 0;
    adapter.send(&zero, 1, 3 * t + 100);
    // Back to the link's rate once the whole byte is out (its stop bit
    // too, and a little for the USB transfer); the line stays high from
    // the end of its nine low bits until the frame.
    const auto waitUntil = [this, start](int ms) {
        WaitMs(int32_t(ms - (platform::nowTicks() - start) / (platform::kTicksPerSecond / 1000)));
    };
    waitUntil(t * 10 / 9 + 2);
    adapter.setBaud(m_baud);
    waitUntil(2 * t);
    return true;
}

void TCOMPortFunc::ForgetWakeUpWay()
{
    m_wakeWay = kline::WakeUpWay::Break;
    m_breakCheck = kline::BreakCheck::Unknown;
    m_slowZeroFailed = false;
}

void TCOMPortFunc::JudgeWakeUp(const LinkResult &r)
{
    using S = LinkResult::Status;
    // An adapter that wakes the unit itself has no break of ours to judge.
    if (m_wakeWay != kline::WakeUpWay::Break || !m_adapter || !m_adapter->traits().timedBreak)
        return;
    if (r.answered() && kwp::StartAccepted(r.answer)) {
        m_breakCheck = kline::BreakCheck::Held;
        return;
    }
    // Nothing came back, the exchange never ran its course, or another
    // talker (a unit's late answer) held the line and delayed the echo:
    // nothing to judge the break by.
    if (!r.echo || r.stray > 0 || r.status == S::Stopped || r.status == S::LineLost || r.status == S::WriteFailed
        || r.status == S::WriteStalled)
        return;
    m_breakCheck = kline::JudgeBreak(m_breakSet, r.breakSeen, r.echoMs, m_adapter->traits().latencyMs);
    if (m_breakCheck == kline::BreakCheck::Held || m_breakCheck == kline::BreakCheck::Unknown || m_slowZeroFailed)
        return;
    m_wakeWay = kline::WakeUpWay::SlowZero;
    qCDebug(lcLink, "%.3f wake-up: the cable's break does not do (%s); next ones by a slow zero byte",
            kline::TraceMs(),
            m_breakCheck == kline::BreakCheck::Refused       ? "refused"
            : m_breakCheck == kline::BreakCheck::NotReadBack ? "never read back"
                                                             : "it outlasted its release");
}

void TCOMPortFunc::Discard()
{
    if (m_adapter)
        m_adapter->discard();
}

void TCOMPortFunc::SendRequest(uint8_t target, int32_t pulseMs, int32_t n, const kline::StopFn &stop, bool answer)
{
    n = std::clamp<int32_t>(n, 1, kRequestSize);
    // The writer of an earlier request that nobody collected may still be
    // sending TxFrame: wait for it (its own time-out bounds this).
    if (g_writer.Running() && m_writeCycle != 0)
        g_writer.WaitEnded(m_writeCycle, kWriteTimeoutMs + 100);
    std::memset(TxFrame, 0, sizeof TxFrame);
    FrameLength = kwp::JoinRequest(TxFrame, target, RequestData, n);
    // RxBuffer is cleared by the reader's cycle, under LinkLock.
    m_readCycle = m_writeCycle = 0;
    if (!m_adapter || !g_reader.Running() || !g_writer.Running())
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
    // The break of a wake-up pulse may read as one more zero byte of the echo.
    uint64_t cycle = g_reader.Wake({FrameLength + (wakeUp ? 1 : 0), answer, stop});
    // The reader must hold LinkLock before a byte goes out and before the
    // requester collects; the 5 ms stays as the line's pacing. Only a
    // request nobody collected leaves the reader busy (with its echo), for
    // at most two waits of 1000 ms on a line that stalls.
    if (!g_reader.WaitArmed(cycle, 2 * kline::kFirstByteMs + 100)) {
        if (g_reader.Withdraw(cycle)) {
            // The request is not sent at all: the requester sees nothing
            // received rather than a cycle of an earlier request.
            qCDebug(lcLink, "%.3f reader not ready: request dropped", kline::TraceMs());
            return;
        }
        // It began just now; it arms at once.
        g_reader.WaitArmed(cycle, kline::kFirstByteMs);
    }
    m_readCycle = cycle;
    platform::sleepUntil(woke + 5'000'000);
    m_frameOutAt = platform::nowTicks();
    m_writeCycle = g_writer.Wake();
    realtime.reset();
    platform::sleepMs(50);
}

LinkResult TCOMPortFunc::Collect()
{
    LinkResult r;
    r.request = QByteArray(reinterpret_cast<const char *>(TxFrame), FrameLength);
    std::unique_lock guard(LinkLock);
    if (m_readCycle == 0 || m_record.cycle != m_readCycle)
        return r;
    const kline::EchoRead &e = m_record.echo;
    const kline::AnswerRead &a = m_record.answer;
    r.echo = e.got > 0 || e.breakByte;
    r.breakSeen = e.breakByte;
    if (e.firstAt >= 0)
        r.echoMs = int(std::max<int64_t>(0, e.firstAt - m_frameOutAt) / (platform::kTicksPerSecond / 1000));
    r.pending = a.pending;
    r.dropped = a.dropped;
    r.stray = e.stray;
    r.capped = a.capped;
    r.received = QByteArray(reinterpret_cast<const char *>(RxBuffer), a.received);
    r.answer = kwp::ParseFrame(RxBuffer, a.received);
    guard.unlock();
    r.exchangeMs = (platform::nowTicks() - m_sentAt) / (platform::kTicksPerSecond / 1000);

    // The writer's verdict on this request comes first: it names the cause
    // the user can do something about.
    LinkFault fault = LinkFault::None;
    if (m_writeCycle != 0) {
        g_writer.WaitEnded(m_writeCycle, kWriteTimeoutMs + 100);
        fault = g_writer.FaultOf(m_writeCycle);
    }
    if (m_adapter)
        r.note = m_adapter->note();
    using S = LinkResult::Status;
    if (fault != LinkFault::None)
        r.status = fault == LinkFault::WriteFailed ? S::WriteFailed : S::WriteStalled;
    else if (e.failed || a.failed)
        r.status = S::LineLost;
    else if (e.stopped || a.stopped)
        r.status = S::Stopped;
    else if (e.timedOut)
        r.status = S::NoEcho;
    else if (e.got < FrameLength)
        r.status = S::LineBusy;
    else if (a.received == 0)
        r.status = S::Silent;
    else if (a.whole)
        r.status = S::Answered;
    else
        r.status = S::Garbled;
    return r;
}

LinkResult TCOMPortFunc::Exchange(uint8_t target, const uint8_t *data, int n, int pulseMs,
                                  const kline::StopFn &stop)
{
    n = std::clamp(n, 1, kRequestSize);
    std::memset(RequestData, 0, sizeof RequestData);
    std::memcpy(RequestData, data, size_t(n));
    Discard();
    m_sentAt = platform::nowTicks();
    SendRequest(target, pulseMs, n, stop, true);
    LinkResult r = Collect();
    if (data[0] == 0x81)
        JudgeWakeUp(r);
    return r;
}

QByteArray TCOMPortFunc::SendOnly(uint8_t target, const uint8_t *data, int n)
{
    n = std::clamp(n, 1, kRequestSize);
    std::memset(RequestData, 0, sizeof RequestData);
    std::memcpy(RequestData, data, size_t(n));
    Discard();
    SendRequest(target, 0, n, {}, false);
    // The frame is out once the writer's cycle has ended.
    if (m_writeCycle != 0)
        g_writer.WaitEnded(m_writeCycle, kWriteTimeoutMs + 100);
    return QByteArray(reinterpret_cast<const char *>(TxFrame), FrameLength);
}

bool TCOMPortFunc::StartCommunication(uint8_t target, const StartOptions &options)
{
    const kline::StopFn &stop = options.stop;
    const LinkSettings s = Settings();
    const int cycle = std::clamp(s.initCycle, 0, 10);
    const int pulse = s.wakeUpMs;
    LinkUp = 0;
    const uint8_t request = 0x81;

    // One attempt; true when the unit answered C1.
    auto attempt = [&](int pulseMs, bool sweep, bool *echoed) {
        const LinkResult r = Exchange(target, &request, 1, pulseMs, options.cut);
        if (options.report)
            options.report(r);
        if (options.last)
            *options.last = r;
        *echoed = r.echo;
        // A unit may ask for time (7F 81 78) before it accepts.
        const bool accepted = r.answered() && kwp::StartAccepted(r.answer);
        if (accepted)
            LinkUp = 1;
        // Without an echo the first attempts give up at once; the sweep
        // keeps its pause whatever came back.
        if (r.echo || sweep)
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
    // Pulse lengths to sweep only where the link times the pulse itself.
    if (m_adapter && !m_adapter->traits().timedBreak)
        return false;
    for (int j = pulse + cycle; j >= pulse - cycle; --j) {
        if (stopped())
            return false;
        if (attempt(j, true, &echoed))
            return true;
    }
    return false;
}
