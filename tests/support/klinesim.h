// Talking to the kline-sim binary the way an outside K-line tool does: the
// process and the path it prints, and its pty opened raw with plain termios,
// apart from the program's link code. For the tests that start kline-sim
// (tests/CMakeLists.txt gives them KLINE_SIM_PATH).
#pragma once

#include "child.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef KLINE_SIM_PATH
#error "KLINE_SIM_PATH must name the kline-sim binary (tests/CMakeLists.txt)"
#endif

namespace testing {

inline int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline int64_t nowMs() { return nowNs() / 1'000'000; }

inline int openRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads until quietMs pass without a byte (after the first), or totalMs.
// *firstAtNs, when given, gets the time the first byte was seen.
inline QByteArray readQuiet(int fd, int quietMs = 60, int totalMs = 2000, int64_t *firstAtNs = nullptr)
{
    QByteArray got;
    const int64_t end = nowMs() + totalMs;
    for (;;) {
        const int64_t left = end - nowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, got.isEmpty() ? int(left) : int(std::min<int64_t>(quietMs, left)));
        if (r <= 0)
            break;
        if (got.isEmpty() && firstAtNs)
            *firstAtNs = nowNs();
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

inline bool send(int fd, const QByteArray &b)
{
    return ::write(fd, b.constData(), size_t(b.size())) == b.size();
}

// kline-sim started with args; killed on destruction if still running.
class SimProcess {
public:
    explicit SimProcess(const QStringList &args = {}) { proc.start(QStringLiteral(KLINE_SIM_PATH), args); }
    // The pty path from the first line of its output; empty if none came.
    QByteArray slavePath()
    {
        proc.waitForLine(5000);
        return proc.readLine().trimmed();
    }
    Child proc;
};

} // namespace testing
