// Only the kernel's own termios header is used here: struct termios2 with
// BOTHER is the one way to ask for 10400 baud, and <termios.h> defines a
// different struct termios under the same name, so the two cannot meet in
// one translation unit. Everything the C library would do through tc*()
// is done with the matching ioctl instead.
#include "platform/ttyline.h"
#include "platform/serialports.h"
#include "platform/fdwait.h"
#include "platform/timing.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

std::string errorText(int err)
{
    char buf[256];
    // GNU strerror_r: returns a pointer that may or may not be buf.
    return strerror_r(err, buf, sizeof buf);
}

} // namespace

std::unique_ptr<TtyLine> TtyLine::open(const std::string &path, int *err)
{
    auto failWith = [err](int e, int fd) -> std::unique_ptr<TtyLine> {
        if (fd >= 0)
            ::close(fd);
        if (err)
            *err = e;
        return nullptr;
    };
    if (err)
        *err = 0;

    // O_NONBLOCK also keeps open() from waiting for carrier on a modem line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failWith(errno, -1);
    if (!isatty(fd))
        return failWith(ENOTTY, fd);

    // TIOCEXCL keeps other users out but not root (CAP_SYS_ADMIN ignores
    // it), and the program may well run as root to get at the port; the
    // advisory lock covers that case. Lock first, so a refused second open
    // leaves the first one's state alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failWith(errno == EWOULDBLOCK ? EBUSY : errno, fd);
    if (ioctl(fd, TIOCEXCL) != 0)
        return failWith(errno, fd);

    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int e = errno;
        ioctl(fd, TIOCNXCL);
        return failWith(e, fd);
    }
    std::unique_ptr<TtyLine> line(new TtyLine(fd, wakeFd, path));
    line->askLowLatency();
    return line;
}

void TtyLine::askLowLatency()
{
    serial_struct ss{};
    if (ioctl(m_fd, TIOCGSERIAL, &ss) != 0) {
        m_latency.lowLatencyErrno = errno; // a pty, for one, has no such settings
    } else if (ss.flags & ASYNC_LOW_LATENCY) {
        m_latency.lowLatency = true;
    } else {
        ss.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(m_fd, TIOCSSERIAL, &ss) == 0)
            m_latency.lowLatency = true;
        else
            m_latency.lowLatencyErrno = errno;
    }
    // The timer as it stands now, after the driver took the request or not.
    if (const auto info = DescribeSerialPort(QString::fromStdString(m_path))) {
        m_latency.usb = info->usb;
        m_latency.timerMs = info->latencyTimerMs;
        m_latency.timerFile = info->latencyTimerFile.toStdString();
    }
    m_latency.latencyMs = m_latency.timerMs >= 0 ? m_latency.timerMs : m_latency.usb ? -1 : 0;
    // Unix98 pseudo-terminal slaves (majors 136 to 143): the other end may
    // be a simulator, a bridge to a Bluetooth or network adapter, anything.
    struct stat st {};
    if (fstat(m_fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143)
        m_latency.unknown = true;
}

TtyLine::TtyLine(int fd, int wakeFd, std::string path)
    : m_fd(fd), m_wakeFd(wakeFd), m_path(std::move(path))
{
}

TtyLine::~TtyLine()
{
    // Exclusive mode belongs to the tty, not to our descriptor; if anybody
    // else still holds the device open it would outlive us.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also drops the flock
    ::close(m_wakeFd);
}

void TtyLine::fail(int err)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = errorText(err);
}

std::string TtyLine::lastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

bool TtyLine::readSettings()
{
    termios2 tio{};
    if (ioctl(m_fd, TCGETS2, &tio) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool TtyLine::applySettings(int baud)
{
    if (baud <= 0) {
        fail(EINVAL);
        return false;
    }
    termios2 tio{};
    if (ioctl(m_fd, TCGETS2, &tio) != 0) {
        fail(errno);
        return false;
    }

    // Input: no translation, no software flow control, no parity checking.
    // IGNBRK, BRKINT and PARMRK all off makes the kernel queue a received
    // break as a single 0x00, which is how the wake-up pulse comes back in
    // the adapter's echo.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | IGNPAR | INPCK | ISTRIP | INLCR | IGNCR | ICRNL
                     | IUCLC | IXON | IXOFF | IXANY | IMAXBEL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | IEXTEN
                     | NOFLSH | TOSTOP);
    // 8N1, receiver on, modem lines ignored, no hardware flow control, and
    // an arbitrary rate in c_ospeed/c_ispeed.
    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = unsigned(baud);
    tio.c_ispeed = unsigned(baud);
    // A read returns what is queued and never blocks in the driver; the
    // waits are ours, done with poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (ioctl(m_fd, TCSETS2, &tio) != 0) {
        fail(errno);
        return false;
    }

    // Some adapters take their supply or a mode from DTR/RTS, so both go
    // low. A pseudo-terminal has no modem lines and refuses the ioctl;
    // that is no reason to give up the port.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(m_fd, TIOCMBIC, &lines);
    return true;
}

bool TtyLine::applyTimeouts(int interByteMs)
{
    if (interByteMs < 0) {
        fail(EINVAL);
        return false;
    }
    m_interByteMs.store(interByteMs);
    return true;
}

bool TtyLine::setBaud(int baud)
{
    termios2 tio{};
    if (baud <= 0 || ioctl(m_fd, TCGETS2, &tio) != 0) {
        fail(baud <= 0 ? EINVAL : errno);
        return false;
    }
    tio.c_cflag &= ~(CBAUD | CIBAUD);
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = unsigned(baud);
    tio.c_ispeed = unsigned(baud);
    if (ioctl(m_fd, TCSETS2, &tio) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool TtyLine::setBreak(bool on)
{
    if (ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool TtyLine::discard()
{
    if (ioctl(m_fd, TCFLSH, TCIOFLUSH) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

int TtyLine::queued()
{
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0) {
        fail(errno);
        return -1;
    }
    return n;
}

SerialLine::Wait TtyLine::pollFor(short events, int timeoutMs)
{
    // A hang-up means the USB adapter was pulled or the pty master closed.
    int err = ECANCELED;
    const Wait w = interrupted() ? Wait::Error : waitFd(m_fd, events, m_wakeFd, timeoutMs, true, EIO, &err);
    if (w == Wait::Error)
        fail(err);
    return w;
}

SerialLine::Wait TtyLine::waitReadable(int timeoutMs)
{
    return pollFor(POLLIN, timeoutMs);
}

int TtyLine::read(uint8_t *buf, int n, int interByteMs, int firstByteMs)
{
    if (interrupted()) {
        fail(ECANCELED);
        return -1;
    }
    if (n <= 0)
        return 0;
    if (interByteMs < 0)
        interByteMs = m_interByteMs.load();

    int got = 0;
    int emptyReads = 0;
    int64_t deadline = deadlineAfterMs(firstByteMs);
    while (got < n) {
        const Wait w = pollFor(POLLIN, msLeft(deadline));
        if (w == Wait::Timeout)
            break;
        if (w == Wait::Error)
            return -1;

        const ssize_t r = ::read(m_fd, buf + got, size_t(n - got));
        if (r > 0) {
            got += int(r);
            emptyReads = 0;
            deadline = deadlineAfterMs(interByteMs);
            continue;
        }
        if (r == 0) {
            // With VMIN = 0 an empty read only means "nothing queued"; after
            // poll() said readable it happens when another thread discarded
            // the queue in between. A device that keeps saying so is gone.
            if (++emptyReads >= 3) {
                fail(EIO);
                return -1;
            }
            continue;
        }
        if (errno == EAGAIN || errno == EINTR)
            continue;
        fail(errno); // EIO: the device went away under us
        return -1;
    }
    return got;
}

int TtyLine::write(const uint8_t *buf, int n, int timeoutMs)
{
    if (interrupted()) {
        fail(ECANCELED);
        return -1;
    }
    if (n <= 0)
        return 0;

    const int64_t deadline = deadlineAfterMs(timeoutMs);

    int done = 0;
    while (done < n) {
        const ssize_t r = ::write(m_fd, buf + done, size_t(n - done));
        if (r > 0) {
            done += int(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            fail(errno);
            return -1;
        }
        const Wait w = pollFor(POLLOUT, msLeft(deadline));
        if (w == Wait::Error)
            return -1;
        if (w == Wait::Timeout) {
            fail(ETIMEDOUT);
            return done;
        }
    }

    // Wait for the bytes to leave: the reader is about to look for their
    // echo. TCSBRK(1) would do this but cannot be given a time limit, so
    // the output queue is watched instead. One character takes about 1 ms
    // at 10400 baud; look twice as often.
    constexpr int64_t kDrainStepNs = 500'000;
    for (;;) {
        int pending = 0;
        if (ioctl(m_fd, TIOCOUTQ, &pending) != 0) {
            if (errno == EIO) {
                fail(errno);
                return -1;
            }
            break; // a driver that cannot tell: handed over is all we know
        }
        if (pending <= 0) {
            // The UART's shift register may still hold the last character;
            // drivers that can tell report it through the line status.
            unsigned lsr = 0;
            if (ioctl(m_fd, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT))
                break;
        }
        int64_t step = kDrainStepNs;
        const int64_t left = nsLeft(deadline);
        if (left == 0) {
            fail(ETIMEDOUT); // all handed over; only the drain timed out
            break;
        }
        if (left > 0 && left < step)
            step = left;
        pollfd wake{m_wakeFd, POLLIN, 0};
        const timespec ts{0, long(step)};
        if (ppoll(&wake, 1, &ts, nullptr) > 0 || interrupted()) {
            fail(ECANCELED);
            return -1;
        }
    }
    return n;
}

void TtyLine::interrupt()
{
    m_interrupted.store(true);
    // Never drained: the eventfd stays readable, so every poll, present or
    // future, on any thread, returns at once.
    const uint64_t one = 1;
    ssize_t r;
    do {
        r = ::write(m_wakeFd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

int terminalBaud(int fd)
{
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return int(tio.c_ospeed);
}

} // namespace platform
