// A line over TCP: the Wi-Fi OBD adapters that take their serial stream on
// a port of their own address (192.168.0.10:35000 and the like). The port
// text is host:port; the serial settings and the break mean nothing here
// and are taken as done.
//
// Every wait is a poll() that also watches an eventfd, so interrupt() wakes
// whoever waits on the socket, as on a tty; once interrupted the line stays
// that way.
#pragma once

#include "platform/serialline.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

struct TcpAddress {
    std::string host;
    int port = 0;
};

// "host:port" (a name or an IPv4 address; "[v6]:port"): true and *out when
// the text is one, false for a device path or anything else.
bool ParseTcpAddress(const QString &text, TcpAddress *out);

// The line a port text names on this system: host:port over TCP, anything
// else a serial device. Null and *err (an errno) when it does not open.
std::unique_ptr<SerialLine> openPortLine(const QString &port, int *err);

class TcpLine : public SerialLine {
public:
    // Connects within connectMs. Null and *err (an errno: ECONNREFUSED,
    // ETIMEDOUT, EHOSTUNREACH, ENOENT for a name that does not resolve) on
    // failure.
    static std::unique_ptr<TcpLine> connect(const TcpAddress &address, int *err, int connectMs = 3000);

    ~TcpLine() override;
    TcpLine(const TcpLine &) = delete;
    TcpLine &operator=(const TcpLine &) = delete;

    bool readSettings() override { return !m_interrupted.load(); }
    bool applySettings(int) override { return !m_interrupted.load(); }
    bool applyTimeouts(int) override { return !m_interrupted.load(); }
    // No break travels over TCP; a cable that needs one refuses the line.
    bool setBreak(bool) override { return false; }
    bool discard() override;
    Wait waitReadable(int timeoutMs) override;
    int queued() override;
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs = 1000) override;
    int write(const uint8_t *buf, int n, int timeoutMs) override;
    void interrupt() override;
    std::string lastError() const override;
    LatencyFacts latency() const override
    {
        LatencyFacts f;
        f.unknown = true;
        f.network = true;
        return f;
    }

private:
    TcpLine(int fd, int wakeFd);
    void fail(int err);
    Wait pollFor(short events, int timeoutMs);

    const int m_fd;
    const int m_wakeFd;
    std::atomic<bool> m_interrupted{false};
    mutable std::mutex m_errorMutex;
    int m_error = 0;
};

} // namespace platform
