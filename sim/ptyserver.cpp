#include "sim/ptyserver.h"

#include "platform/timing.h"
#include "platform/ttyline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

std::string errnoText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A fixed 200 ms break begun 2 x 25 ms before the frame was written ends
// this long after it.
constexpr int64_t kFixedBreakLateNs = int64_t(Cable::kFixedBreakMs - 2 * 25) * 1'000'000;

// The bytes of one read begin with a whole StartCommunication: a tester
// that writes its frames in one go and reads the break's 0x00 before the
// echo (see the opening comment of ptyserver.h).
bool wholeStartCommunication(const uint8_t *bytes, int count)
{
    const FrameSplit f = splitFrame(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), count));
    return f.whole() && f.data.size() == 1 && uint8_t(f.data[0]) == 0x81;
}

} // namespace

PtyServer::PtyServer(std::shared_ptr<Vehicle> vehicle, BreakByte breakByte, int baud, Cable cable)
    : m_vehicle(vehicle ? std::move(vehicle) : Vehicle::create())
    , m_breakByte(breakByte)
    , m_cable(cable)
    , m_byteNs(int64_t(10) * platform::kTicksPerSecond / std::max(baud, 1))
{
    m_lumps.setLatencyMs(cable.usbLatencyMs);
}

PtyServer::~PtyServer()
{
    closeFd(m_slave);
    closeFd(m_master);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

bool PtyServer::open(std::string *error)
{
    auto failed = [&](const std::string &text) {
        if (error)
            *error = text;
        closeFd(m_slave);
        closeFd(m_master);
        return false;
    };
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return failed(errnoText("pipe"));
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return failed(errnoText("posix_openpt"));
    if (::grantpt(m_master) != 0)
        return failed(errnoText("grantpt"));
    if (::unlockpt(m_master) != 0)
        return failed(errnoText("unlockpt"));
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return failed(errnoText("ptsname"));
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return failed(errnoText(name));
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return failed(errnoText("tcgetattr"));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return failed(errnoText("tcsetattr"));
    const int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

void PtyServer::requestStop()
{
    m_stop.store(true);
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t r = ::write(m_wake[1], &c, 1);
    }
}

int PtyServer::run()
{
    if (m_master < 0)
        return 1;
    // Echoes are a millisecond apart: the default 50 us of timer slack
    // would be a twentieth of that.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    uint8_t buf[512];
    while (!m_stop.load()) {
        int64_t now = platform::nowTicks();
        flushDue(now);

        // Sleep until the next output byte is due, input comes or a stop is
        // asked for. An unfinished frame needs no wake-up: its bytes are
        // echoed already, and it is dropped when the next byte finds it stale.
        int64_t wakeAt = now + 1000 * int64_t(1'000'000);
        if (!m_out.empty())
            wakeAt = std::min(wakeAt, m_out.front().ready);
        const int64_t left = std::max<int64_t>(wakeAt - now, 0);
        timespec ts{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = ::ppoll(fds, 2, &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            char c[16];
            while (::read(m_wake[0], c, sizeof c) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            now = platform::nowTicks();
            for (ssize_t i = 0; i < n; ++i)
                onByte(buf + i, int(n - i), now);
        } else if (fds[0].revents & (POLLERR | POLLHUP)) {
            // Cannot happen while our own slave descriptor is open; do not spin.
            platform::sleepMs(5);
        }
    }
    return 0;
}

int PtyServer::serve(platform::SerialLine &front)
{
    if (m_master < 0)
        return 1;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    uint8_t buf[512];
    int baud = 0;
    while (!m_stop.load()) {
        // The front line's answers are due at times of its own: looked at
        // every millisecond.
        timespec ts{0, 1'000'000};
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = ::ppoll(fds, 2, &ts, nullptr);
        if (r < 0 && errno != EINTR)
            return 1;
        if (r > 0 && (fds[1].revents & POLLIN)) {
            char c[16];
            while (::read(m_wake[0], c, sizeof c) > 0) {
            }
        }
        // The program's serial rate is the front line's host side: an
        // adapter at another rate hears nothing it could read. Looked at
        // before what the program wrote at it is handed on.
        if (const int now = platform::terminalBaud(m_master); now > 0 && now != baud) {
            baud = now;
            front.applySettings(baud);
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0 && front.write(buf, int(n), 1000) < 0)
                return 1;
        } else if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP))) {
            platform::sleepMs(5);
        }
        while (front.queued() > 0) {
            const int n = front.read(buf, int(sizeof buf), 0, 0);
            if (n <= 0)
                break;
            [[maybe_unused]] ssize_t w = ::write(m_master, buf, size_t(n));
        }
    }
    return 0;
}

// Schedules bytes on the wire after gapNs of silence, one byte time and
// byteGapNs apart.
void PtyServer::schedule(const QByteArray &bytes, int64_t gapNs, int64_t now, int64_t byteGapNs)
{
    int64_t t = std::max(now, m_outFree) + gapNs;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        t += m_byteNs + (i > 0 ? byteGapNs : 0);
        int alsoNow = 0;
        const int64_t ready = m_lumps.handOver(t, &alsoNow);
        // A full packet goes at once: the bytes gathered with this one too.
        for (auto it = m_out.rbegin(); alsoNow > 0 && it != m_out.rend(); ++it, --alsoNow)
            it->ready = std::min(it->ready, ready);
        m_out.push_back({t, std::max(ready, m_out.empty() ? ready : m_out.back().ready), uint8_t(bytes[i])});
    }
    m_outFree = t;
}

void PtyServer::flushDue(int64_t now)
{
    uint8_t chunk[512];
    int n = 0;
    while (!m_out.empty() && m_out.front().ready <= now && n < int(sizeof chunk)) {
        chunk[n++] = m_out.front().value;
        m_out.pop_front();
    }
    if (n > 0) {
        // The program not reading: what does not fit is lost, as on a line.
        [[maybe_unused]] ssize_t r = ::write(m_master, chunk, size_t(n));
    }
}

// Puts a tester byte on the line: its echo comes once it has been sent, one
// byte time after it arrived or after what the line was already sending.
// Returns when it is done on the line.
int64_t PtyServer::echo(uint8_t b, int64_t now)
{
    if (m_vehicle->noAdapter())
        return std::max({now, m_outFree, m_lastInEnd}) + m_byteNs; // sent, but nothing reads it back
    schedule(QByteArray(1, char(b)), 0, now);
    return m_outFree;
}

void PtyServer::onByte(const uint8_t *bytes, int count, int64_t now)
{
    const uint8_t b = bytes[0];
    // A stale unfinished frame: the tester gave up on it. Its bytes were
    // echoed as they came, so it just goes.
    if (!m_frame.isEmpty() && now - m_lastInEnd > kFrameDropGapNs)
        clearFrame();
    if (m_frame.isEmpty() && (b & 0x80) == 0) {
        // Cannot start a frame: echoed, nothing else; a 0x00 is the
        // tester's own break.
        m_zeroLast = b == 0;
        m_lastInEnd = echo(b, now);
        return;
    }
    if (m_frame.isEmpty()) {
        m_frameWoken = m_zeroLast;
        m_zeroLast = false;
        const bool wakeUp = m_breakByte == BreakByte::Inserted && !m_frameWoken && !m_vehicle->noAdapter()
                            && wholeStartCommunication(bytes, count);
        if (wakeUp && m_cable.breakKind == Cable::Break::Timed)
            schedule(QByteArray(1, '\0'), 0, now);
        if (wakeUp && m_cable.breakKind == Cable::Break::Fixed200)
            schedule(QByteArray(1, '\0'), kFixedBreakLateNs, now);
    }
    m_lastInEnd = echo(b, now);
    m_frame.append(char(b));
    if (splitFrame(m_frame).ended())
        frameDone(now);
}

void PtyServer::clearFrame()
{
    m_frame.clear();
    m_frameWoken = false;
}

void PtyServer::frameDone(int64_t now)
{
    const QByteArray frame = m_frame;
    const bool woken = breakWakes() || m_frameWoken;
    clearFrame();
    if (m_vehicle->noAdapter())
        return; // nothing on the bus, nothing comes back
    // Only a StartCommunication asks for the pulse before it.
    const WakePulse pulse = woken ? WakePulse::assumed() : WakePulse::none();
    // The answer is timed from the end of the request's last byte on the
    // "wire", which here is the end of its echo.
    const std::vector<AnswerFrame> answer = m_vehicle->handleFrame(frame, pulse, m_lastInEnd);
    for (const AnswerFrame &f : answer)
        schedule(f.bytes, f.gapNs, now, f.byteGapNs);
}

} // namespace sim
