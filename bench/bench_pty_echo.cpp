// Echo latency of kline-sim's pty for a tester that makes its wake-up with
// a break (which a pty swallows) and a read-flush, then writes a frame one
// byte at a time and checks each byte's echo before the next, as many
// K-line tools do: the time from a byte's write to its echo, against the
// one byte time the line takes, and the time from the last echo to the
// answer (P2 as such a tester sees it). Serves the default vehicle in this
// process and repeats 21 01 byte by byte after a wake-up. Prints one
// "name: value" line per figure.
//
//   bench_pty_echo [bytes] [p4 ms]
#include "bench/benchutil.h"
#include "platform/timing.h"
#include "sim/ptyserver.h"
#include "sim/vehicle.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int openRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// One byte within timeoutMs; -1 if none came.
int readByte(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    uint8_t b;
    if (::poll(&p, 1, timeoutMs) <= 0 || ::read(fd, &b, 1) != 1)
        return -1;
    return b;
}

// An answer frame, as many bytes as its header says. Returns the ms from
// `since` to its first byte, or -1 if it did not come whole.
double readFrame(int fd, int64_t since)
{
    QByteArray got;
    double firstMs = -1;
    while (!sim::splitFrame(got).ended()) {
        const int b = readByte(fd, 500);
        if (b < 0)
            return -1;
        if (got.isEmpty())
            firstMs = platform::ticksToMs(platform::nowTicks() - since);
        got.append(char(b));
    }
    return firstMs;
}

// The fast-init wake-up: the break for 25 ms, then a read-flush of 10 ms.
void breakWakeUp(int fd)
{
    ::ioctl(fd, TIOCSBRK);
    platform::sleepMs(25);
    ::ioctl(fd, TIOCCBRK);
    while (readByte(fd, 10) >= 0) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int bytes = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int p4Ms = argc > 2 ? std::max(0, atoi(argv[2])) : 5;

    sim::PtyServer server(sim::Vehicle::create());
    std::string error;
    if (!server.open(&error)) {
        std::fprintf(stderr, "bench_pty_echo: %s\n", error.c_str());
        return 1;
    }
    std::thread serving([&server] { server.run(); });
    const int fd = openRaw(server.slavePath());
    if (fd < 0) {
        std::fprintf(stderr, "bench_pty_echo: cannot open %s\n", server.slavePath().c_str());
        server.requestStop();
        serving.join();
        return 1;
    }

    // Writes a frame byte by byte; the latency of every echo. Empty if an
    // echo did not come, or another byte came in its place.
    int64_t lastEcho = 0;
    auto writeFrame = [&](const QByteArray &frame) {
        std::vector<double> latency;
        for (char c : frame) {
            const int64_t t0 = platform::nowTicks();
            if (::write(fd, &c, 1) != 1 || readByte(fd, 500) != uint8_t(c))
                return std::vector<double>{};
            lastEcho = platform::nowTicks();
            latency.push_back(platform::ticksToMs(lastEcho - t0));
            if (p4Ms > 0)
                platform::sleepMs(p4Ms);
        }
        return latency;
    };

    breakWakeUp(fd);
    const std::vector<double> wake = writeFrame(sim::hex("81 10 F1 81 03"));
    if (wake.empty() || readFrame(fd, lastEcho) < 0) {
        std::fprintf(stderr, "bench_pty_echo: no answer to the wake-up\n");
        server.requestStop();
        serving.join();
        return 1;
    }
    std::vector<double> latency;
    std::vector<double> answerAfter;
    const QByteArray request = sim::testerFrame(0x10, sim::hex("21 01"));
    while (int(latency.size()) < bytes) {
        const std::vector<double> l = writeFrame(request);
        const double after = l.empty() ? -1 : readFrame(fd, lastEcho);
        if (after < 0) {
            std::fprintf(stderr, "bench_pty_echo: 21 01 not answered\n");
            break;
        }
        latency.insert(latency.end(), l.begin(), l.end());
        answerAfter.push_back(after);
    }
    ::close(fd);
    server.requestStop();
    serving.join();

    bench::print("pty_echo_bytes", int(latency.size()));
    bench::print("pty_echo_byte_time_ms", 10.0 * 1000 / 10400);
    bench::print("pty_echo_latency_ms_median", bench::median(latency));
    bench::print("pty_echo_latency_ms_max", bench::maxOf(latency));
    bench::print("pty_echo_wake_first_byte_ms", wake.front());
    // From the last echo, which ends the request here, to the answer's
    // first byte: the unit's P2 (25 ms) and one byte time.
    bench::print("pty_echo_answer_after_ms_median", bench::median(answerAfter));
    bench::print("pty_echo_answer_after_ms_max", bench::maxOf(answerAfter));
    return latency.size() >= size_t(bytes) ? 0 : 1;
}
