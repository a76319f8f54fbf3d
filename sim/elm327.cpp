/*
 * Simulates a serial OBD adapter that drives a K-line: the host writes characters in, a device
 * thread reads command lines and answers them, and the answers come back timed as a serial line at
 * the adapter's rate would deliver them. The host-side calls and the device thread share m_in,
 * m_out and the settings under one mutex, and a condition variable wakes whichever side waits.
 * Each character carries the time it finishes arriving and is visible only after that time.
 * Requests go out on m_kline, another SerialLine set to 10400 baud, through fast init, framed
 * requests and the echo of the adapter's own bytes.
 */
#include "sim/elm327.h"

#include "platform/timing.h"
#include "sim/kwpframe.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {
// Times below are in the ticks Now returns, which every wait here passes on as nanoseconds.
constexpr int64_t kMs = 1'000'000;
constexpr int kMaxRequest = 7;         // data bytes in one K-line request
constexpr int kShortMessage = 7;       // data bytes of an answer frame it prints without ATAL
constexpr int kCommandLimit = 64;      // characters of a command line it keeps
constexpr int64_t kWakeLowNs = 25 * kMs;
constexpr int64_t kWakeHighNs = 25 * kMs;
constexpr int64_t kInitAnswerNs = 300 * kMs; // the unit's C1 after the fast init
constexpr int64_t kPendingNs = 5000 * kMs;   // P2*: the final answer after a 7F xx 78
constexpr int64_t kSliceNs = 5 * kMs;        // how often a wait looks at the host
// Ten bits per byte at 10400 baud.
constexpr int64_t kKlineByteNs = 10 * platform::kTicksPerSecond / 10400;
constexpr int64_t kWindowUnitNs = 4'096'000; // ATBRT
constexpr int kMaxP4Ms = 30;                 // STIP4
// True for an empty array as well, so callers check the length themselves.
bool IsHex(const QByteArray &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(uchar(c)); });
}

// At most eight digits, so toInt on the text cannot overflow.
bool isDecimal(const QByteArray &s)
{
    return !s.isEmpty() && s.size() <= 8
           && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uchar(c)); });
}

int64_t Now()
{
    return platform::nowTicks();
}

// A UART takes characters sent a few per cent off its own rate (the
// divisor's rates are not the PC's exactly: 4000/17 kbaud for 230400).
bool sameRate(int a, int b)
{
    // Within 3 per cent of the larger rate: 230400 against 4000000/17 = 235294 differs by 4894,
    // under 3 per cent of 235294 (7058).
    return int64_t(std::abs(a - b)) * 100 <= int64_t(3) * std::max(a, b);
}

// Commands compare without blanks or tabs and in upper case, so 'at z' and 'ATZ' are one command.
QByteArray squeezed(const QByteArray &line)
{
    QByteArray c = line;
    c.replace(' ', QByteArray()).replace('\t', QByteArray());
    return c.toUpper();
}

// Appends the byte checksum computes over the frame so far.
QByteArray WithSum(QByteArray frame)
{
    frame.append(char(checksum(frame)));
    return frame;
}
} // namespace

// The commands listed in missing answer '?', and maxBaud is the ceiling switchRate checks a new
// rate against.
ElmModel ElmModel::clone()
{
    ElmModel m;
    m.banner = "ELM327 v1.5";
    m.missing = {"FI", "WM", "BRD"};
    m.maxBaud = 38400;
    return m;
}

ElmModel ElmModel::usb500k()
{
    ElmModel m = clone();
    m.serialBaud = 500000;
    m.maxBaud = 500000;
    // Answers nothing until an ATI has woken it (see Run).
    m.silentUntilAti = true;
    return m;
}

ElmModel ElmModel::stnChip()
{
    ElmModel m;
    m.banner = "ELM327 v1.4b";
    m.device = "OBDLink SX r4.2";
    m.stn = "STN1110 v4.2.0";
    m.serialBaud = 115200;
    m.maxBaud = 2000000;
    return m;
}

// The K-line is set up before the device thread starts; host and adapter begin at the same serial
// rate, so the first command is heard.
Elm327Line::Elm327Line(std::unique_ptr<platform::SerialLine> kline, ElmModel model)
    : m_kline(std::move(kline)), m_model(std::move(model)), m_hostBaud(m_model.serialBaud), m_rate(m_model.serialBaud),
      m_p4Ms(m_model.p4Ms)
{
    m_kline->readSettings();
    m_kline->applySettings(10400);
    m_thread = std::thread([this] { Run(); });
}

// Setting m_interrupted as well makes any host read or wait return an error, and the join then
// waits for Run to see m_quit.
Elm327Line::~Elm327Line()
{
    {
        Lock lock(m_mutex);
        m_quit = true;
        m_interrupted = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// ---------------------------------------------------------------- host side

int64_t Elm327Line::charNsLocked() const
{
    // Called with the mutex held; max guards against a zero rate.
    return int64_t(10) * platform::kTicksPerSecond / std::max(m_rate, 1);
}

int Elm327Line::rate() const
{
    Lock lock(m_mutex);
    return m_rate;
}

bool Elm327Line::readSettings()
{
    Lock lock(m_mutex);
    // Clears an interrupt so the host can use the line again after interrupt().
    m_interrupted = false;
    return true;
}

bool Elm327Line::applySettings(int baud)
{
    Lock lock(m_mutex);
    if (baud <= 0)
        return false;
    // Only the host's rate changes; when it strays from m_rate beyond sameRate, write and Output
    // drop the traffic.
    m_hostBaud = baud;
    m_interrupted = false;
    return true;
}

bool Elm327Line::discard()
{
    Lock lock(m_mutex);
    const int64_t now = Now();
    // Characters still in flight stay queued; only those already arrived are dropped.
    while (!m_out.empty() && m_out.front().at <= now)
        m_out.pop_front();
    return true;
}

platform::SerialLine::Wait Elm327Line::waitReadable(int timeoutMs)
{
    Lock lock(m_mutex);
    // A negative timeout counts as zero, so the call checks once and returns Ready or Timeout.
    const int64_t deadline = Now() + int64_t(std::max(timeoutMs, 0)) * kMs;
    for (;;) {
        if (m_interrupted)
            return Wait::Error;
        const int64_t now = Now();
        if (!m_out.empty() && m_out.front().at <= now)
            return Wait::Ready;
        if (now >= deadline)
            return Wait::Timeout;
        // Sleeps until the next character is due or the deadline, whichever is first; a notify
        // from Output or interrupt wakes it early.
        const int64_t until = m_out.empty() ? deadline : std::min(deadline, m_out.front().at);
        m_cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(until - now, 0)));
    }
}

int Elm327Line::queued()
{
    Lock lock(m_mutex);
    if (m_interrupted)
        return -1;
    const int64_t now = Now();
    // Counts only characters whose arrival time has passed; -1 reports an interrupted line.
    return int(std::count_if(m_out.begin(), m_out.end(), [now](const Timed &t) { return t.at <= now; }));
}

int Elm327Line::read(uint8_t *buf, int n, int interByteMs, int firstByteMs)
{
    Lock lock(m_mutex);
    int got = 0;
    // A negative firstByteMs waits without limit for the first byte; after each byte the deadline
    // becomes interByteMs from then.
    int64_t deadline = firstByteMs < 0 ? -1 : Now() + int64_t(firstByteMs) * kMs;
    while (got < n) {
        if (m_interrupted) {
            m_lastError = "EINTR: line interrupted";
            return -1;
        }
        const int64_t now = Now();
        while (got < n && !m_out.empty() && m_out.front().at <= now) {
            buf[got++] = m_out.front().value;
            m_out.pop_front();
            deadline = now + int64_t(std::max(interByteMs, 0)) * kMs;
        }
        if (got == n || (deadline >= 0 && now >= deadline))
            break;
        int64_t until = deadline;
        if (!m_out.empty())
            until = until < 0 ? m_out.front().at : std::min(until, m_out.front().at);
        // With no deadline and nothing queued it waits for any notify.
        if (until < 0)
            m_cv.wait(lock);
        else
            m_cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(until - now, 0)));
    }
    return got;
}

int Elm327Line::write(const uint8_t *buf, int n, int)
{
    Lock lock(m_mutex);
    if (m_interrupted) {
        m_lastError = "EINTR: line interrupted";
        return -1;
    }
    // At another serial rate the adapter hears nothing it could read.
    if (!sameRate(m_hostBaud, m_rate))
        return n;
    // Each character lands one character time after the previous one, no earlier than the last
    // still queued, so a burst arrives spaced at the adapter's rate.
    int64_t t = std::max(Now(), m_in.empty() ? 0 : m_in.back().at);
    for (int i = 0; i < n; ++i)
        m_in.push_back({t += charNsLocked(), buf[i]});
    // Unlocked before notifying, so the woken device thread does not block on the mutex.
    lock.unlock();
    m_cv.notify_all();
    return n;
}

void Elm327Line::interrupt()
{
    {
        Lock lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}

std::string Elm327Line::lastError() const
{
    Lock lock(m_mutex);
    return m_lastError;
}

void Elm327Line::setFaults(const ElmFaults &f)
{
    Lock lock(m_mutex);
    m_faults = f;
}

void Elm327Line::restart()
{
    {
        Lock lock(m_mutex);
        m_restart = true;
    }
    m_cv.notify_all();
}

std::vector<QByteArray> Elm327Line::commands() const
{
    Lock lock(m_mutex);
    return m_commands;
}

void Elm327Line::Output(const QByteArray &text)
{
    {
        Lock lock(m_mutex);
        // At a mismatched rate the text is lost, not queued.
        if (!sameRate(m_hostBaud, m_rate))
            return;
        // m_outFree is when the last queued character ends; new text queues behind it and drain
        // sleeps until it.
        int64_t t = std::max(Now(), m_outFree);
        for (char c : text)
            m_out.push_back({t += charNsLocked(), uint8_t(c)});
        m_outFree = t;
    }
    m_cv.notify_all();
}

// ---------------------------------------------------------------- the device

void Elm327Line::Run()
{
    // Runs with the mutex held and releases it around each handler and Output call, since those
    // take the lock themselves.
    Lock lock(m_mutex);
    m_idleSince = Now();
    while (!m_quit) {
        // A restart resets settings, line buffer, serial rate and P4 to the model's and prints the
        // banner and prompt.
        if (m_restart) {
            m_restart = false;
            m_state = State{};
            m_line.clear();
            m_rate = m_model.serialBaud;
            m_p4Ms = m_model.p4Ms;
            lock.unlock();
            Output(Lines({m_model.banner}) + promptText());
            lock.lock();
            continue;
        }
        const int64_t now = Now();
        bool command = false;
        // Takes arrived characters up to a CR; anything after the CR stays queued for the next
        // pass.
        while (!m_in.empty() && m_in.front().at <= now) {
            const uint8_t b = m_in.front().value;
            m_in.pop_front();
            if (b == '\r') {
                command = true;
                break;
            }
            // Control characters and characters past the limit are dropped, so an overlong line is
            // cut rather than refused.
            if (b >= 0x20 && b < 0x7F && m_line.size() < kCommandLimit)
                m_line.append(char(b));
        }
        if (command) {
            const QByteArray line = m_line;
            m_line.clear();
            m_commands.push_back(line);
            // Faults are copied under the lock so a setFaults from another thread cannot change
            // them during the command.
            const ElmFaults faults = m_faults;
            lock.unlock();
            // Every line is recorded in m_commands first, even those a fault or the sleeping model
            // ignores.
            if (faults.mute) {
                // Hears it and says nothing.
            } else if (m_model.silentUntilAti && !m_asked && squeezed(line) != "ATI") {
                // Not yet woken by the one command it waits for.
            } else if (faults.garbage) {
                QByteArray noise;
                std::uniform_int_distribution<int> size(8, 40), byte(0, 255);
                for (int i = size(m_rng); i > 0; --i) {
                    const char c = char(byte(m_rng));
                    // '>' is swapped out so the noise never holds the prompt a host waits for.
                    noise.append(c == '>' ? '<' : c);
                }
                Output(noise);
            } else {
                // The first answered command marks the device woken, after which silentUntilAti no
                // longer applies.
                m_asked = true;
                execute(line);
            }
            // The keep-alive period restarts from the end of each command.
            m_idleSince = Now();
            lock.lock();
            continue;
        }
        // Idle: its keep-alive is due once the bus has been quiet its period.
        int64_t wake = now + 1000 * kMs;
        if (!m_in.empty())
            wake = std::min(wake, m_in.front().at);
        if (m_state.busUp && m_state.keepAliveUnits > 0) {
            // keepAliveUnits counts 20 ms steps: 5 units give a keep-alive after 100 ms of quiet.
            const int64_t due = m_idleSince + int64_t(m_state.keepAliveUnits) * 20 * kMs;
            if (due <= now) {
                lock.unlock();
                KeepAlive();
                lock.lock();
                continue;
            }
            wake = std::min(wake, due);
        }
        // Sleeps at most a second, until the next host character or the keep-alive is due, and
        // wakes on any notify.
        m_cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(wake - now, 0)));
    }
}

// Each line ends in CR, or CR LF when linefeeds are on.
QByteArray Elm327Line::Lines(std::initializer_list<QByteArray> lines) const
{
    const QByteArray eol = m_state.linefeeds ? "\r\n" : "\r";
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + eol;
    return out;
}

QByteArray Elm327Line::promptText() const
{
    return m_state.linefeeds ? "\r\n>" : "\r>";
}

void Elm327Line::execute(const QByteArray &line)
{
    // An empty line repeats the last command; before any command it stays empty and prints only
    // the prompt.
    QByteArray c = squeezed(line);
    if (c.isEmpty())
        c = m_last;
    else
        m_last = c;
    // The echo as it was before the command (ATZ and ATE change it after).
    if (m_state.echo)
        Output(line + (m_state.linefeeds ? "\r\n" : "\r"));
    // A two-digit hex divisor of 4000000: ATBRD23 (35) asks for 4000000/35 = 114285 baud; a zero
    // divisor is refused.
    if (c.size() == 7 && c.startsWith("ATBRD") && IsHex(c.mid(5)) && !m_model.missing.count("BRD")
        && c.mid(5).toInt(nullptr, 16) > 0) {
        switchRate(4'000'000 / c.mid(5).toInt(nullptr, 16));
        return;
    }
    // The ST form gives the rate in decimal and exists only on models with an stn string.
    if (c.startsWith("STBR") && !m_model.stn.isEmpty() && isDecimal(c.mid(4)) && c.mid(4).toInt() > 0) {
        switchRate(c.mid(4).toInt());
        return;
    }
    QByteArray body;
    if (c.isEmpty())
        body = QByteArray();
    else if (c.startsWith("AT"))
        body = AtCommand(c.mid(2));
    else if (c.startsWith("ST") && !IsHex(c))
        body = stCommand(c);
    else
        body = ObdRequest(c);
    // Both rate switches return before here and print their own prompt; every other reply is
    // followed by one.
    Output(body + promptText());
}

QByteArray Elm327Line::stCommand(const QByteArray &c)
{
    if (m_model.stn.isEmpty())
        return Lines({"?"});
    if (c == "STI")
        return Lines({m_model.stn});
    // P4 is capped at kMaxP4Ms; SendFrame spaces the request bytes by it.
    if (c.startsWith("STIP4") && isDecimal(c.mid(5))) {
        m_p4Ms = std::min(c.mid(5).toInt(), kMaxP4Ms);
        return Lines({"OK"});
    }
    // The OK drains at the old rate before the rate changes, so the prompt execute adds goes out
    // at the new one.
    if (c.startsWith("STSBR") && isDecimal(c.mid(5)) && c.mid(5).toInt() > 0) {
        Output(Lines({"OK"}));
        drain();
        Lock lock(m_mutex);
        m_rate = c.mid(5).toInt();
        return {};
    }
    return Lines({"?"});
}

// Blocks the device thread until the last queued character has reached the host.
void Elm327Line::drain()
{
    int64_t until = 0;
    {
        Lock lock(m_mutex);
        until = m_outFree;
    }
    platform::sleepUntil(until);
}

// OK at the old rate, then one ATBRT window later the new rate, an identification line or noise,
// and a second window for the host's CR; without that CR the old rate comes back.
void Elm327Line::switchRate(int rate)
{
    // No prompt after this OK: the handshake follows.
    Output(Lines({"OK"}));
    drain();
    int old = 0;
    ElmFaults faults;
    {
        Lock lock(m_mutex);
        old = m_rate;
        m_rate = rate;
        faults = m_faults;
    }
    const int64_t window = int64_t(m_state.rateWindowUnits) * kWindowUnitNs;
    platform::sleepUntil(Now() + window);
    // A rate holds at or within 3 per cent of the model's ceiling: with a ceiling of 500000,
    // 4000000/8 = 500000 holds.
    const bool holds = rate <= m_model.maxBaud || sameRate(rate, m_model.maxBaud);
    // An unheld rate or the Garbled fault prints high-byte noise of the banner's length; Sent
    // prints the banner; any other setting prints nothing before the wait.
    if (!holds || faults.rateId == ElmFaults::RateId::Garbled) {
        QByteArray noise;
        std::uniform_int_distribution<int> byte(0x80, 0xFF);
        for (qsizetype i = 0; i < m_model.banner.size(); ++i)
            noise.append(char(byte(m_rng)));
        Output(noise + '\r');
    } else if (faults.rateId == ElmFaults::RateId::Sent) {
        Output(Lines({m_model.banner}));
    }
    drain();
    // The host's CR, within the window, at the new rate.
    bool heard = false;
    {
        Lock lock(m_mutex);
        const int64_t deadline = Now() + window;
        for (;;) {
            const int64_t now = Now();
            while (!m_in.empty() && m_in.front().at <= now) {
                // Characters at an unheld rate are taken but never count as the CR.
                heard = heard || (holds && m_in.front().value == '\r');
                m_in.pop_front();
            }
            if (heard || m_quit || now >= deadline)
                break;
            const int64_t until = m_in.empty() ? deadline : std::min(deadline, m_in.front().at);
            m_cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(until - now, 0)));
        }
        if (!heard)
            m_rate = old;
    }
    Output(heard ? Lines({"OK"}) + promptText() : promptText());
}

// a is the command without 'AT'. A prefix in missing answers '?' before anything else, so on a
// model missing FI even ATFI is unknown.
QByteArray Elm327Line::AtCommand(const QByteArray &a)
{
    for (const QByteArray &m : m_model.missing)
        if (a.startsWith(m))
            return Lines({"?"});
    // A name followed by exactly one 0 or 1; ATE2 or ATE10 falls through to '?'.
    auto flag = [&](const char *name, bool *field) -> bool {
        const QByteArray n(name);
        if (a.size() != n.size() + 1 || !a.startsWith(n) || (a.back() != '0' && a.back() != '1'))
            return false;
        *field = a.back() == '1';
        return true;
    };
    // Exactly the given number of hex digits after the name.
    auto hexArg = [&](const char *name, int digits, int *value) -> bool {
        const QByteArray n(name);
        if (a.size() != n.size() + digits || !a.startsWith(n) || !IsHex(a.mid(n.size())))
            return false;
        *value = a.mid(n.size()).toInt(nullptr, 16);
        return true;
    };
    const QByteArray ok = Lines({"OK"});
    int v = 0;
    // A copy, so the echoAlways fault can refuse to turn echo off.
    bool echoFlag = m_state.echo;
    if (a == "Z" || a == "WS") {
        // ATWS keeps the serial rate; ATZ goes back to the one it starts with.
        m_state = State{};
        m_p4Ms = m_model.p4Ms;
        if (a == "Z") {
            // ATZ also sleeps its reset time and lets the reply so far drain before going back to
            // the starting serial rate.
            platform::sleepMs(m_model.resetMs);
            drain();
            Lock lock(m_mutex);
            m_rate = m_model.serialBaud;
        }
        // Built after the reset, so its line endings follow the default settings.
        return Lines({"", m_model.banner, ""});
    }
    if (a == "I")
        return Lines({m_model.banner});
    if (a == "@1")
        return Lines({m_model.device});
    if (a == "RV")
        return Lines({"12.6V"});
    if (a == "DP")
        return Lines({m_state.protocol == '5' ? QByteArray("ISO 14230-4 (KWP FAST)") : QByteArray("AUTO")});
    if (a == "DPN")
        return Lines({QByteArray(m_state.autoProtocol ? "A" : "") + m_state.protocol});
    if (flag("E", &echoFlag)) {
        Lock lock(m_mutex);
        // With echoAlways set, ATE0 answers OK but leaves echo on.
        if (echoFlag || !m_faults.echoAlways)
            m_state.echo = echoFlag;
        return ok;
    }
    // The first name that matches takes the value and the others are not tried.
    if (flag("L", &m_state.linefeeds) || flag("S", &m_state.spaces) || flag("H", &m_state.headers))
        return ok;
    if (a == "AL" || a == "NM") {
        m_state.allowLong = a == "AL";
        return ok;
    }
    if (hexArg("BRT", 2, &v)) {
        // 0 stands for the longest window, 0x100 units.
        m_state.rateWindowUnits = v == 0 ? 0x100 : v;
        return ok;
    }
    // Accepted and ignored.
    if (a == "AT0" || a == "AT1" || a == "AT2" || a == "IB10" || a == "IB96" || a == "IB48")
        return ok;
    // SP0 selects automatic search; every protocol change drops the bus so the next request
    // initialises again.
    if (a.size() == 3 && a.startsWith("SP") && IsHex(a.mid(2))) {
        m_state.protocol = a[2];
        m_state.autoProtocol = a[2] == '0';
        m_state.busUp = false;
        return ok;
    }
    if (a.size() == 4 && a.startsWith("SPA") && IsHex(a.mid(3))) {
        m_state.protocol = a[3];
        m_state.autoProtocol = true;
        m_state.busUp = false;
        return ok;
    }
    // Six hex digits: the three header bytes put on every frame sent.
    if (a.startsWith("SH") && a.size() == 8 && IsHex(a.mid(2))) {
        const QByteArray h = QByteArray::fromHex(a.mid(2));
        std::copy(h.begin(), h.end(), m_state.header);
        return ok;
    }
    if (hexArg("ST", 2, &v)) {
        // 0 means 0x32 units; answer waits units times 4 ms, so 0x32 gives 200 ms.
        m_state.timeoutUnits = v == 0 ? 0x32 : v;
        return ok;
    }
    if (hexArg("SW", 2, &v)) {
        m_state.keepAliveUnits = v;
        return ok;
    }
    if (a.startsWith("WM") && a.size() >= 2 + 2 * 2 && a.size() <= 2 + 6 * 2 && a.size() % 2 == 0 && IsHex(a.mid(2))) {
        m_state.keepAlive = QByteArray::fromHex(a.mid(2));
        return ok;
    }
    if (a == "PC") {
        m_state.busUp = false;
        return ok;
    }
    // Only under protocol 5; the instead fault replaces the reply text.
    if (a == "FI") {
        if (m_state.protocol != '5')
            return Lines({"?"});
        {
            Lock lock(m_mutex);
            if (!m_faults.instead.isEmpty())
                return Lines({m_faults.instead});
        }
        return Lines({FastInit() ? "BUS INIT: OK" : "BUS INIT: ERROR"});
    }
    return Lines({"?"});
}

// An odd last digit is the number of answers to wait for: '21011' sends 21 01 and stops after one
// answer; a trailing 0 is refused.
QByteArray Elm327Line::ObdRequest(const QByteArray &digits)
{
    if (!IsHex(digits))
        return Lines({"?"});
    int wanted = 0;
    QByteArray hex = digits;
    if (hex.size() % 2) {
        wanted = hex.right(1).toInt(nullptr, 16);
        hex.chop(1);
    }
    const QByteArray data = QByteArray::fromHex(hex);
    if (data.isEmpty() || data.size() > kMaxRequest || (digits.size() % 2 && wanted == 0))
        return Lines({"?"});
    {
        Lock lock(m_mutex);
        if (!m_faults.instead.isEmpty())
            return Lines({m_faults.instead});
    }
    // In automatic mode a down bus is brought up by fast init and protocol 5 kept; protocol 5
    // initialises when down; 3 and 4 cannot come up; CAN protocols report an error; other fixed
    // protocols get no data.
    const char p = m_state.protocol;
    if (m_state.autoProtocol && !m_state.busUp) {
        Output(Lines({"SEARCHING..."}));
        if (!FastInit())
            return Lines({"UNABLE TO CONNECT"});
        m_state.protocol = '5';
    } else if (p == '5' && !m_state.busUp) {
        if (!FastInit())
            return Lines({"BUS INIT: ERROR"});
        Output(Lines({"BUS INIT: OK"}));
    } else if ((p == '3' || p == '4') && !m_state.busUp) {
        return Lines({"BUS INIT: ...ERROR"});
    } else if (p >= '6' || (p >= 'A' && p <= 'C')) {
        return Lines({"CAN ERROR"});
    } else if (p != '5' && !m_state.autoProtocol) {
        return Lines({"NO DATA"});
    }
    // The format byte keeps the header's top two bits and carries the data length below them:
    // header C1 and two data bytes give C2.
    QByteArray frame(1, char((m_state.header[0] & 0xC0) | data.size()));
    frame.append(char(m_state.header[1])).append(char(m_state.header[2])).append(data);
    SendFrame(WithSum(frame));
    bool stopped = false;
    const int printed = answer(wanted, &stopped);
    if (stopped)
        return Lines({"STOPPED"});
    // Frames are printed as they come, so only an empty answer adds a line here.
    return printed == 0 ? Lines({"NO DATA"}) : QByteArray();
}

// A host character already arrived, or shutdown, ends any K-line wait, which is how typing during
// an answer gives STOPPED.
bool Elm327Line::HostWaiting()
{
    Lock lock(m_mutex);
    return m_quit || (!m_in.empty() && m_in.front().at <= Now());
}

bool Elm327Line::SendFrame(const QByteArray &frame)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    // Its bytes go out P4 apart, each when the one before has ended.
    if (m_p4Ms <= 0) {
        if (m_kline->write(bytes, int(frame.size()), 1000) != frame.size())
            return false;
    } else {
        const int64_t start = Now();
        for (qsizetype i = 0; i < frame.size(); ++i) {
            // Byte i is due i times (byte time plus P4) after the start, so the spacing does not
            // drift with write latency.
            platform::sleepUntil(start + i * (kKlineByteNs + m_p4Ms * kMs));
            if (m_kline->write(bytes + i, 1, 1000) != 1)
                return false;
        }
    }
    // Its own bytes come back off the one wire; a break before them reads
    // as one zero byte.
    const int64_t deadline = Now() + (frame.size() + 2) * 1'000'000 + 30 * kMs;
    int got = 0;
    bool zero = false;
    // The echo wait allows (size + 2) ms plus 30 ms, which covers the 10400-baud byte time.
    while (got < frame.size() && Now() < deadline) {
        uint8_t b = 0;
        if (m_kline->read(&b, 1, 20, int((deadline - Now()) / kMs) + 1) <= 0)
            break;
        // Only a first zero, in a frame not starting with zero, is skipped, and only once.
        if (got == 0 && b == 0 && !zero && frame[0] != 0) {
            zero = true;
            continue;
        }
        ++got;
    }
    m_idleSince = Now();
    // Any echoed byte counts as sent, even a partial echo.
    return got > 0;
}

bool Elm327Line::FastInit()
{
    m_state.busUp = false;
    // Old bytes are discarded so the reply read below holds only what follows the wake pattern.
    m_kline->discard();
    const int64_t low = Now();
    // Each wait runs from the moment its edge was set, low for kWakeLowNs and then high for
    // kWakeHighNs.
    m_kline->setBreak(true);
    platform::sleepUntil(low + kWakeLowNs);
    const int64_t high = Now();
    m_kline->setBreak(false);
    platform::sleepUntil(high + kWakeHighNs);
    // StartCommunication: format byte with length 1, the header's address bytes and the single
    // data byte 81.
    QByteArray frame(1, char((m_state.header[0] & 0xC0) | 1));
    frame.append(char(m_state.header[1])).append(char(m_state.header[2])).append(char(0x81));
    if (!SendFrame(WithSum(frame)))
        return false;
    QByteArray got;
    const int64_t deadline = Now() + kInitAnswerNs;
    // Gives up early when the host has typed.
    while (Now() < deadline && !HostWaiting()) {
        uint8_t buf[32];
        const int r = m_kline->read(buf, int(sizeof buf), 20, 5);
        if (r < 0)
            break;
        got.append(reinterpret_cast<const char *>(buf), r);
        const FrameSplit f = splitFrame(got);
        if (f.ended()) {
            // The bus is up only on a whole frame whose first data byte is C1; a cut or other
            // frame leaves it down.
            m_state.busUp = f.whole() && !f.data.isEmpty() && uint8_t(f.data[0]) == 0xC1;
            break;
        }
    }
    m_idleSince = Now();
    return m_state.busUp;
}

// A format byte of 80 or C0 gives a four-byte header, any other a three-byte one; the data lies
// between header and checksum.
QByteArray Elm327Line::FrameLine(const QByteArray &bytes, bool badSum) const
{
    QByteArray shown = bytes;
    // Frames under four bytes are printed whole.
    if (bytes.size() >= 4) {
        const int header = uint8_t(bytes[0]) == 0x80 || uint8_t(bytes[0]) == 0xC0 ? 4 : 3;
        const QByteArray data = bytes.mid(header, bytes.size() - header - 1);
        if (!m_state.allowLong && data.size() > kShortMessage) {
            // Without ATAL it keeps the seven data bytes OBD allows, and
            // the checksum it has nothing to show against.
            shown = (m_state.headers ? bytes.left(header) : QByteArray()) + data.left(kShortMessage);
            badSum = false;
        } else if (!m_state.headers) {
            shown = data;
        }
    }
    QByteArray text = m_state.spaces ? shown.toHex(' ').toUpper() : shown.toHex().toUpper();
    if (badSum)
        text += m_state.spaces ? " <DATA ERROR" : "<DATA ERROR";
    return Lines({text});
}

// Prints each frame once it has come whole; the number of lines printed.
int Elm327Line::answer(int wanted, bool *stopped)
{
    // ATST units of 4 ms; each received chunk extends the wait to at least another timeout.
    const int64_t timeout = int64_t(m_state.timeoutUnits) * 4 * kMs;
    int64_t deadline = Now() + timeout;
    QByteArray acc;
    int answers = 0;
    int printed = 0;
    auto print = [&](const QByteArray &line) {
        Output(line);
        ++printed;
    };
    for (;;) {
        if (HostWaiting()) {
            *stopped = true;
            return printed;
        }
        const int64_t now = Now();
        if (now >= deadline)
            break;
        uint8_t buf[64];
        // Reads in slices of at most kSliceNs so HostWaiting is checked often; the added
        // millisecond keeps the wait above zero.
        const int r = m_kline->read(buf, int(sizeof buf), 0, int(std::min(deadline - now, kSliceNs) / kMs) + 1);
        if (r < 0)
            break;
        if (r == 0)
            continue;
        acc.append(reinterpret_cast<const char *>(buf), r);
        deadline = std::max(deadline, Now() + timeout);
        for (;;) {
            const FrameSplit f = splitFrame(acc);
            if (f.status == FrameSplit::Status::Short)
                break;
            // A malformed head is printed whole as a data error and the buffer is cleared.
            if (f.status == FrameSplit::Status::Malformed) {
                print(FrameLine(acc, true));
                acc.clear();
                break;
            }
            print(FrameLine(acc.left(f.length), f.status == FrameSplit::Status::BadSum));
            // A response-pending frame is printed but not counted, and the wait stretches to
            // kPendingNs for the final answer.
            const bool pending = f.whole() && isResponsePending(f);
            acc.remove(0, f.length);
            if (pending) {
                deadline = Now() + kPendingNs;
                continue;
            }
            deadline = Now() + timeout;
            // wanted 0 waits until the timeout, however many frames come.
            if (wanted > 0 && ++answers >= wanted)
                return printed;
        }
    }
    // Bytes left at the timeout are printed as a data error.
    if (!acc.isEmpty())
        print(FrameLine(acc, true));
    return printed;
}

void Elm327Line::KeepAlive()
{
    // Only messages of at least three bytes go out; the idle timer restarts either way.
    if (m_state.keepAlive.size() >= 3) {
        SendFrame(WithSum(m_state.keepAlive));
        // Whatever answers is not shown.
        const int64_t end = Now() + 100 * kMs;
        uint8_t buf[64];
        while (Now() < end && !HostWaiting())
            if (m_kline->read(buf, int(sizeof buf), 20, 10) < 0)
                break;
    }
    m_idleSince = Now();
}

} // namespace sim
