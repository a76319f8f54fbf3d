/*
 * Opens and drives a serial line carried over TCP when a port is named as host:port; any other
 * name is handed to the tty line. connect resolves the host, tries each address with a
 * non-blocking connect under one shared deadline, and keeps the socket together with an eventfd.
 * Every wait goes through pollFor, which fails at once after interrupt and records the failure
 * that lastError reports. read and write loop on non-blocking recv and send within their
 * deadlines.
 */
#include "platform/tcpline.h"

#include "platform/fdwait.h"
#include "platform/timing.h"
#include "platform/ttyline.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool ParseTcpAddress(const QString &text, TcpAddress *out)
{
    static const QRegularExpression re(QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9][A-Za-z0-9.\-]*)):(\d{1,5})$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int port = m.captured(3).toInt();
    // The pattern lets 0 and 65536 to 99999 through, so the range is checked here; out may be null
    // just to test the text.
    if (port < 1 || port > 65535)
        return false;
    if (out) {
        out->host = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toStdString();
        out->port = port;
    }
    return true;
}

std::unique_ptr<SerialLine> openPortLine(const QString &port, int *err)
{
    TcpAddress address;
    // Anything that is not an address, such as a device path, is opened as a tty.
    if (ParseTcpAddress(port, &address))
        return TcpLine::connect(address, err);
    return TtyLine::open(port.toStdString(), err);
}

std::unique_ptr<TcpLine> TcpLine::connect(const TcpAddress &address, int *err, int connectMs)
{
    auto failed = [err](int e) -> std::unique_ptr<TcpLine> {
        if (err)
            *err = e;
        return nullptr;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(address.port);
    // A failed lookup is reported as ENOENT.
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return failed(ENOENT);
    int last = ETIMEDOUT;
    // One deadline covers all addresses, so all the tries together take at most connectMs.
    const int64_t deadline = deadlineAfterMs(connectMs);
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A connect still in progress completes when the socket turns writable, and SO_ERROR then
        // tells whether it succeeded; a poll that timed out counts as ETIMEDOUT.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            r = ::poll(&p, 1, msLeft(deadline));
            int soError = r == 0 ? ETIMEDOUT : 0;
            socklen_t len = sizeof soError;
            if (r > 0)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            r = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (r != 0) {
            // The next address is tried, and the caller gets the last failure.
            last = errno;
            ::close(fd);
            continue;
        }
        // Requests are a few bytes each: they go out at once.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            last = errno;
            ::close(fd);
            // Without the wake descriptor the line could not be interrupted, so no further address
            // is tried and this error is returned.
            break;
        }
        ::freeaddrinfo(found);
        // The line owns both descriptors and closes them when it is destroyed.
        return std::unique_ptr<TcpLine>(new TcpLine(fd, wake));
    }
    ::freeaddrinfo(found);
    return failed(last);
}

TcpLine::TcpLine(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}

TcpLine::~TcpLine()
{
    ::close(m_fd);
    ::close(m_wakeFd);
}

void TcpLine::fail(int err)
{
    std::lock_guard lock(m_errorMutex);
    // A later failure replaces an earlier one, and nothing clears it.
    m_error = err;
}

std::string TcpLine::lastError() const
{
    std::lock_guard lock(m_errorMutex);
    // Empty while no failure has been recorded.
    return m_error ? std::strerror(m_error) : std::string();
}

void TcpLine::interrupt()
{
    // From then on pollFor and queued fail at once; the eventfd write, handed to waitFd as its
    // wake descriptor, is for a wait already in progress.
    m_interrupted.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(m_wakeFd, &one, sizeof one);
}

SerialLine::Wait TcpLine::pollFor(short events, int timeoutMs)
{
    // A hang-up means the adapter closed the connection or the network went away.
    int err = ECANCELED;
    // After interrupt no poll is made, and the failure recorded is ECANCELED.
    const Wait w = m_interrupted.load() ? Wait::Error : waitFd(m_fd, events, m_wakeFd, timeoutMs, false, ECONNRESET, &err);
    if (w == Wait::Error)
        fail(err);
    return w;
}

bool TcpLine::discard()
{
    uint8_t scrap[512];
    // Drains whatever is already buffered without blocking, and returns false once interrupted.
    while (::recv(m_fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
    return !m_interrupted.load();
}

SerialLine::Wait TcpLine::waitReadable(int timeoutMs)
{
    // Negative timeouts become zero.
    return pollFor(POLLIN, std::max(timeoutMs, 0));
}

int TcpLine::queued()
{
    if (m_interrupted.load())
        return -1;
    int n = 0;
    // FIONREAD gives the number of bytes waiting to be read.
    if (::ioctl(m_fd, FIONREAD, &n) != 0) {
        fail(errno);
        return -1;
    }
    return n;
}

int TcpLine::read(uint8_t *buf, int n, int interByteMs, int firstByteMs)
{
    if (n <= 0)
        return m_interrupted.load() ? -1 : 0;
    int got = 0;
    // The first byte gets firstByteMs, and each chunk received restarts the wait with interByteMs;
    // a wait that runs out returns the bytes so far, possibly 0. For n of 10 with 4 bytes arrived,
    // the other 6 must start within interByteMs.
    int64_t deadline = deadlineAfterMs(firstByteMs);
    while (got < n) {
        const Wait w = pollFor(POLLIN, msLeft(deadline));
        if (w == Wait::Timeout)
            break;
        if (w == Wait::Error)
            return -1;
        const ssize_t r = ::recv(m_fd, buf + got, size_t(n - got), MSG_DONTWAIT);
        if (r > 0) {
            got += int(r);
            deadline = deadlineAfterMs(std::max(interByteMs, 0));
            continue;
        }
        if (r == 0) {
            // The adapter closed its end: nothing more will come.
            fail(ECONNRESET);
            return -1;
        }
        // Spurious wake-ups retry within the same deadline.
        if (errno == EAGAIN || errno == EINTR)
            continue;
        fail(errno);
        return -1;
    }
    return got;
}

int TcpLine::write(const uint8_t *buf, int n, int timeoutMs)
{
    int sent = 0;
    // A timeout returns the count sent so far, which may be short of n.
    const int64_t deadline = deadlineAfterMs(timeoutMs);
    while (sent < n) {
        const Wait w = pollFor(POLLOUT, msLeft(deadline));
        if (w == Wait::Timeout)
            break;
        if (w == Wait::Error)
            return -1;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so the failure comes back as an
        // error instead.
        const ssize_t r = ::send(m_fd, buf + sent, size_t(n - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            sent += int(r);
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A send that returns 0 is taken as the peer having gone.
        fail(r < 0 ? errno : ECONNRESET);
        return -1;
    }
    return sent;
}

} // namespace platform
