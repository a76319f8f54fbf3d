/*
 * Implements the link: the status texts, a lease that lets one holder at a time use the line,
 * opening and closing a port with its adapter, and the start of communication with its retries.
 * OpenPort builds a line through the installed factory or the platform default, wraps it in an
 * adapter, sets that up, and restores the wake-up way remembered for the port's name. It records
 * the handle it gave for the calling thread. ClosePort saves the adapter's wake-up way before
 * dropping the adapter. Exchange and SendOnly work on their own copy of the adapter pointer, so a
 * close from another thread cannot pull it away mid-exchange.
 */
#include "link/comport.h"

#include "link/adapters.h"
#include "link/klinecable.h"
#include "platform/serialports.h"
#include "platform/tcpline.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {
// Per thread, so each worker sees only the handle its own last OpenPort gave; 0 after a refused
// open.
thread_local int t_openedHandle = 0;
} // namespace

const QString TCOMPortFunc::kOpened = QStringLiteral(" Открыт порт ");
const QString TCOMPortFunc::kClosed = QStringLiteral("Порт закрыт");
const QString TCOMPortFunc::kOpenFailed = QStringLiteral(" Не удалось открыть порт ");
const QString TCOMPortFunc::kReadDcbFailed = QStringLiteral(" Не удалось считать DCB из порта ");
const QString TCOMPortFunc::kSetDcbFailed = QStringLiteral(" Не удалось установить DCB для порта ");
const QString TCOMPortFunc::kTimeoutsFailed = QStringLiteral(" Не удалось установить тайм-ауты для порта ");
const QString TCOMPortFunc::kAdapterNotFound = QStringLiteral(" На порту нет адаптера %1 ");
const QString TCOMPortFunc::kAdapterSilent = QStringLiteral(" Порт открыт, но адаптер не отвечает ");
const QString TCOMPortFunc::kPortBusy = QStringLiteral(" Порт занят другой программой");
const QString TCOMPortFunc::kAdapterNotSupported =
    QStringLiteral(" %1 не работает через сетевой адрес: нужен последовательный порт ");
const QString TCOMPortFunc::kNoAnswer = QStringLiteral(
    " Нет ответа \n \n Возможные причины: \n - компьютер не подключен к диагностической линии  \n - отсутствует адаптер");
const QString TCOMPortFunc::kPortNotResponding = QStringLiteral(
    " Порт не отвечает \n \n Возможные причины: \n - выбранный порт отсутсвует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kWriteError = QStringLiteral(
    " Ошибка записи в порт \n \n Возможные причины: \n - выбраный порт отсутствует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kEchoMismatch = QStringLiteral(
    " Эхо запроса не совпало с отправленным \n \n Возможные причины: \n - на линии работает другой тестер или помеха  \n"
    " - адаптер не подходит для K-line");

// ---------------------------------------------------------------- lease

LinkLease::LinkLease(LinkLease &&other) noexcept : m_link(other.m_link), m_id(other.m_id)
{
    // The moved-from lease is emptied so its destructor does not release the lease its new owner
    // now holds.
    other.m_link = nullptr;
    other.m_id = 0;
}

LinkLease &LinkLease::operator=(LinkLease &&other) noexcept
{
    if (this != &other) {
        // The lease this object held is given back first; the self-check keeps a self-move from
        // releasing the lease it is moving in.
        release();
        m_link = other.m_link;
        m_id = other.m_id;
        other.m_link = nullptr;
        other.m_id = 0;
    }
    return *this;
}

void LinkLease::release()
{
    // releaseLease ignores an id that is not the one in force, so a stale lease cannot free a
    // later taker's line.
    if (m_link)
        m_link->releaseLease(m_id);
    m_link = nullptr;
    m_id = 0;
}

LinkLease TCOMPortFunc::take(const QString &holder)
{
    std::lock_guard lock(m_leaseMutex);
    // One lease at a time: the empty lease tells the caller to ask holder() who has it.
    if (m_leaseId != 0)
        return {};
    // Ids start at 1 and only grow, so 0 can mean "free" and a released lease's id does not match
    // a later one.
    m_leaseId = ++m_lastLease;
    m_holder = holder;
    return LinkLease(this, m_leaseId);
}

bool TCOMPortFunc::leased() const
{
    std::lock_guard lock(m_leaseMutex);
    return m_leaseId != 0;
}

QString TCOMPortFunc::holder() const
{
    std::lock_guard lock(m_leaseMutex);
    return m_leaseId != 0 ? m_holder : QString();
}

void TCOMPortFunc::releaseLease(uint64_t id)
{
    std::lock_guard lock(m_leaseMutex);
    if (m_leaseId == id) {
        m_leaseId = 0;
        m_holder.clear();
    }
}

TCOMPortFunc::~TCOMPortFunc()
{
    // Closing here saves the wake-up way and ends the adapter's threads before the members go.
    ClosePort();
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
    // The open mutex is recursive because this overload calls ClosePort(), which locks it again on
    // the same thread.
    std::lock_guard lock(m_openMutex);
    // A refused worker holds 0, and a worker whose port was since closed and reopened holds an old
    // handle: either way the open port is left alone. Example: A opens and gets 3, B is refused
    // and gets 0, so B's ClosePort(0) changes nothing.
    if (handle == 0 || handle != PortHandle)
        return StatusText;
    return ClosePort();
}

// What the trace says of the line's latency when the port opens: a field
// report shows at once whether answers come in 16 ms lumps, and how to
// make them come at once, or that the line cannot tell at all.
void TCOMPortFunc::traceOpened(const QString &port) const
{
    // Everything below only builds trace text, so it is skipped unless the category is enabled.
    if (!lcLink().isDebugEnabled())
        return;
    const kline::AdapterTraits t = m_adapter->traits();
    const platform::LatencyFacts &f = t.line;
    qCDebug(lcLink, "%.3f port %s: %s (frames itself: %s, wakes itself: %s, echoes: %s, timed break: %s)",
            kline::TraceMs(), qPrintable(port), qPrintable(t.kind), t.frames ? "yes" : "no", t.wakes ? "yes" : "no",
            t.echoes ? "yes" : "no", t.timedBreak ? "yes" : "no");
    // Neither a USB chip nor a known latency leaves a network connection or a pseudo-terminal; a
    // positive latencyMs there came from the setting beside the port.
    if (!t.latencyKnown && !f.usb) {
        qCDebug(lcLink, "%.3f port %s: the line cannot tell its latency (%s); %d ms allowed for%s", kline::TraceMs(),
                qPrintable(port), f.network ? "a network connection" : "a pseudo-terminal", t.latencyMs,
                t.latencyMs > 0 ? " as set beside the port" : "; a figure can be set beside the port");
        return;
    }
    if (!f.usb)
        return;
    QString how;
    // A grant wins; no grant with errno 0 means the request was never made.
    if (f.lowLatency)
        how = QStringLiteral("low latency granted");
    else if (f.lowLatencyErrno == 0)
        how = QStringLiteral("low latency not asked");
    else
        how = QStringLiteral("low latency refused (%1)").arg(QString::fromStdString(std::strerror(f.lowLatencyErrno)));
    // A negative timerMs means the chip reported no latency timer, so the adapter's assumed figure
    // is shown instead.
    const QString timer = f.timerMs < 0 ? QStringLiteral("the chip tells no latency timer; %1 ms assumed").arg(t.latencyMs)
                                        : QStringLiteral("latency timer %1 ms").arg(f.timerMs);
    QString fix;
    // The hint is given only when the timer is above 1 ms and a file to write it to is known.
    if (f.timerMs > 1 && !f.timerFile.empty())
        fix = QStringLiteral("; to set 1 ms: echo 1 | sudo tee %1").arg(QString::fromStdString(f.timerFile));
    qCDebug(lcLink, "%.3f port %s: %s, %s%s", kline::TraceMs(), qPrintable(port), qPrintable(how),
            qPrintable(timer), qPrintable(fix));
}

QString TCOMPortFunc::OpenPort()
{
    return OpenPort(Settings());
}

QString TCOMPortFunc::OpenPort(const LinkSettings &s)
{
    std::lock_guard lock(m_openMutex);
    // Cleared before any refusal so OpenedHandle() reads 0 whenever this open does not succeed.
    t_openedHandle = 0;
    // Another worker's port or adapter is in place: refuse without closing it.
    if (PortHandle != 0 || m_adapter) {
        // Another worker holds the port: refuse without touching it.
        StatusText = kOpenFailed;
        return StatusText;
    }
    m_lastSetup = kline::Adapter::Setup::Ok;
    int err = 0;
    std::unique_ptr<platform::SerialLine> line;
    if (!s.port.isEmpty()) {
        line = m_factory ? m_factory(s.port, &err) : platform::openPortLine(s.port, &err);
    }
    // The device's errno is kept only when no line came back; an empty port name leaves err at 0.
    m_openError = line ? 0 : err;
    // EBUSY gets its own text, extended with the names of the processes the system reports as
    // holding the port.
    if (!line && err == EBUSY) {
        // Another program holds it (another copy of this one, a terminal,
        // brltty): say which, where the system tells.
        const QStringList holders = platform::ProcessesHolding(s.port);
        StatusText = kPortBusy
                     + (holders.isEmpty() ? QString() : QStringLiteral(": ") + holders.join(QStringLiteral(", ")))
                     + QStringLiteral(" ");
        return StatusText;
    }
    if (!line) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    std::shared_ptr<kline::Adapter> adapter = kline::MakeAdapter(s.adapter, std::move(line), s.latencyMs);
    if (!adapter) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    // On any set-up failure below, the local adapter goes out of scope on return, taking its line
    // with it, and PortHandle stays 0.
    m_lastSetup = adapter->setUp(s.speed.toInt(), kline::kQuietMs);
    switch (m_lastSetup) {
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
    case kline::Adapter::Setup::NotSupported:
        StatusText = kAdapterNotSupported.arg(adapter->traits().kind);
        return StatusText;
    case kline::Adapter::Setup::Ok:
        break;
    }
    // A different port name starts afresh with a break and an unknown break check; the same name
    // resumes what the last close saved.
    if (s.port != m_wakePort) {
        m_wakePort = s.port;
        m_wakeWay = kline::WakeUpWay::Break;
        m_breakCheck = kline::BreakCheck::Unknown;
    }
    adapter->resumeWakeUpWay(m_wakeWay, m_breakCheck);
    m_adapter = std::move(adapter);
    traceOpened(s.port);
    // Handles stay positive so 0 keeps meaning "no port".
    PortHandle = m_nextHandle++;
    if (m_nextHandle <= 0)
        m_nextHandle = 1;
    t_openedHandle = PortHandle;
    StatusText = kOpened;
    return StatusText;
}

QString TCOMPortFunc::ClosePort()
{
    std::lock_guard lock(m_openMutex);
    if (m_adapter) {
        // Saved before the reset so the next OpenPort of the same port name can resume them.
        m_wakeWay = m_adapter->wakeUpWay();
        m_breakCheck = m_adapter->lastBreakCheck();
        // An exchange on another thread keeps the adapter alive through its own pointer; the
        // interrupt makes that exchange end rather than wait out its reads.
        m_adapter->interrupt();
    }
    // The adapter's own threads end with it, here.
    m_adapter.reset();
    PortHandle = 0;
    StatusText = kClosed;
    return StatusText;
}

void TCOMPortFunc::WaitMs(int32_t ms)
{
    kline::KLineCable::WaitMs(ms);
}

int TCOMPortFunc::StartTimer()
{
    TimerStart = platform::nowTicks();
    return 0;
}

int32_t TCOMPortFunc::ElapsedMs()
{
    // Ticks are scaled to milliseconds with the multiply first, so the division does not lose
    // whole milliseconds.
    m_lastElapsed = (platform::nowTicks() - TimerStart) * 1000 / platform::kTicksPerSecond;
    return int32_t(m_lastElapsed);
}

kline::WakeUpWay TCOMPortFunc::WakeUpWay() const
{
    // With no port open, the way saved at the last close is reported.
    return m_adapter ? m_adapter->wakeUpWay() : m_wakeWay;
}

kline::BreakCheck TCOMPortFunc::LastBreakCheck() const
{
    return m_adapter ? m_adapter->lastBreakCheck() : m_breakCheck;
}

void TCOMPortFunc::ForgetWakeUpWay()
{
    m_wakeWay = kline::WakeUpWay::Break;
    m_breakCheck = kline::BreakCheck::Unknown;
    // Both the saved way and the open adapter's are reset, so a close afterwards cannot save the
    // old way back.
    if (m_adapter)
        m_adapter->forgetWakeUpWay();
}

LinkResult TCOMPortFunc::Exchange(uint8_t target, const uint8_t *data, int n, int pulseMs,
                                  const kline::StopFn &stop)
{
    // n of 0 becomes 1, so data[0] is always read below; more than kRequestSize bytes is cut to
    // kRequestSize.
    n = std::clamp(n, 1, kRequestSize);
    // The adapter in use for the whole exchange, even if the port is
    // closed meanwhile from elsewhere.
    const std::shared_ptr<kline::Adapter> adapter = m_adapter;
    // With no port open the result carries only the request frame, with the default status.
    if (!adapter) {
        LinkResult r;
        r.request = kwp::RequestFrame(target, data, n);
        return r;
    }
    // A lone 81 is StartCommunication, so it goes to the adapter's wake-up with the pulse length;
    // anything else is a plain exchange.
    if (data[0] == 0x81 && n == 1)
        return adapter->wake(target, pulseMs, stop);
    return adapter->exchange(target, data, n, stop);
}

QByteArray TCOMPortFunc::SendOnly(uint8_t target, const uint8_t *data, int n)
{
    n = std::clamp(n, 1, kRequestSize);
    const std::shared_ptr<kline::Adapter> adapter = m_adapter;
    if (!adapter)
        return kwp::RequestFrame(target, data, n);
    return adapter->sendOnly(target, data, n);
}

bool TCOMPortFunc::StartCommunication(uint8_t target, const StartOptions &options)
{
    const kline::StopFn &stop = options.stop;
    const LinkSettings s = Settings();
    // cycle is clamped to 0..10, so the sweep below makes at most 21 attempts.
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
        if (r.woke)
            LinkUp = 1;
        // Without an echo the first attempts give up at once; the sweep
        // keeps its pause whatever came back.
        if (r.echo || sweep)
            platform::sleepMs(100);
        return r.woke;
    };

    auto stopped = [&stop] { return stop && stop(); };
    bool echoed = false;
    // Up to three attempts with the configured pulse. The first attempt that comes back without an
    // echo ends the start, since no adapter or line is there to retry.
    for (int i = 0; i < 3; ++i) {
        if (stopped())
            return false;
        if (attempt(pulse, false, &echoed))
            return true;
        if (!echoed)
            return false; // no adapter or no line: the requester has been told
    }
    // Pulse lengths to sweep only where the link times the pulse itself.
    if (m_adapter && (m_adapter->traits().wakes || !m_adapter->traits().timedBreak))
        return false;
    // From the longest pulse down. Example: pulse 25 and cycle 2 try 27, 26, 25, 24 and 23, with a
    // 100 ms pause after each.
    for (int j = pulse + cycle; j >= pulse - cycle; --j) {
        if (stopped())
            return false;
        if (attempt(j, true, &echoed))
            return true;
    }
    return false;
}
