// A K-line adapter on a POSIX serial device (/dev/ttyUSB0, /dev/ttyS0, a
// pseudo-terminal of the simulator, ...).
//
// Opening a port asks its driver for low latency (ASYNC_LOW_LATENCY, which
// an ordinary user may set): an FTDI chip then hands received bytes over
// after 1 ms instead of its default 16. Whether the driver took it, and the
// chip's latency timer as sysfs shows it afterwards, are in latency().
//
// The device is opened non-blocking and every wait is a poll() that also
// watches an eventfd, so interrupt() can wake a reader or writer parked on
// the line when the port closes. Once interrupted the line stays that way:
// every later blocking call returns Error/-1 at once, so a thread that only
// reaches its wait after the close still leaves.
#pragma once

#include "platform/serialline.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class TtyLine : public SerialLine {
public:
    // Opens path for exclusive use. On failure returns null and stores the
    // errno in *err (if given): ENOENT, EACCES, ENOTTY for something that is
    // not a terminal, EBUSY when another open already holds the device.
    static std::unique_ptr<TtyLine> open(const std::string &path, int *err);

    ~TtyLine() override;
    TtyLine(const TtyLine &) = delete;
    TtyLine &operator=(const TtyLine &) = delete;

    bool readSettings() override;
    // Raw 8N1 at an arbitrary rate (10400 is not a standard Bxxx constant),
    // no flow control, a break reads back as one 0x00 byte, DTR and RTS low.
    bool applySettings(int baud) override;
    bool applyTimeouts(int interByteMs) override;
    bool setBaud(int baud) override;
    bool setBreak(bool on) override;
    bool discard() override;
    Wait waitReadable(int timeoutMs) override;
    int queued() override;
    // interByteMs < 0 takes the silence set by applyTimeouts(); firstByteMs
    // < 0 waits for the first byte without a limit.
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs = 1000) override;
    // Returns once the bytes have left the transmitter or timeoutMs passed.
    int write(const uint8_t *buf, int n, int timeoutMs) override;
    void interrupt() override;
    std::string lastError() const override;
    LatencyFacts latency() const override { return m_latency; }

    int fd() const { return m_fd; }
    const std::string &path() const { return m_path; }

private:
    TtyLine(int fd, int wakeFd, std::string path);
    void fail(int err);
    // Asks for low latency and notes what came of it (at open).
    void askLowLatency();
    bool interrupted() const { return m_interrupted.load(); }
    // poll() on the device and the wake-up fd for up to timeoutMs (< 0: no
    // limit); events is POLLIN or POLLOUT. Ready, Timeout, or Error for an
    // interrupt, a hang-up or a poll failure (errno kept in lastError()).
    Wait pollFor(short events, int timeoutMs);

    const int m_fd;
    const int m_wakeFd;
    const std::string m_path;
    std::atomic<int> m_interByteMs{20};
    std::atomic<bool> m_interrupted{false};
    LatencyFacts m_latency; // set at open, read-only after
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};

// The output rate a terminal is set to (its slave's, asked through a pty's
// master too); 0 when it cannot be read.
int terminalBaud(int fd);

} // namespace platform
