// The one narrow door between an adapter and the system: a serial device
// (TtyLine), a TCP socket (TcpLine) or the simulated vehicle in this
// process (sim::SimLine) stand behind it. Every call may come from any of the
// link's threads; a backend serialises what needs serialising.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// How long a received byte may wait in the adapter before we see it. A USB
// serial chip gathers what comes off the wire and hands it over when its
// latency timer runs out (16 ms by default for an FTDI chip on Linux, 1 ms
// once a program asks for low latency), so an answer reaches us in lumps.
struct LatencyFacts {
    int latencyMs = 0;       // the most a byte waits; -1 for a USB chip that does not tell
    bool usb = false;        // a USB serial chip
    bool lowLatency = false; // the driver took our request for low latency
    int lowLatencyErrno = 0; // why it refused it (0: taken, or never asked)
    int timerMs = -1;        // the chip's latency timer as the system shows it; -1: none
    std::string timerFile;   // where that timer is set
    // The line cannot tell how late it hands bytes over (a pseudo-terminal
    // whose other end may be a bridge to anything, a TCP socket): latencyMs
    // is an assumption there, which the user may replace with a figure.
    bool unknown = false;
    bool network = false; // bytes over a network: no break, no serial settings
};

class SerialLine {
public:
    enum class Wait { Ready, Timeout, Error };

    virtual ~SerialLine() = default;

    // The three configuration steps the link reports separately.
    virtual bool readSettings() = 0;                 // current line settings readable
    virtual bool applySettings(int baud) = 0;        // raw 8N1, no flow control, DTR/RTS off
    virtual bool applyTimeouts(int interByteMs) = 0; // read ends after this much silence

    // Changes the baud rate alone, at once, leaving every other setting (a
    // wake-up made of one slow zero byte switches to it and back).
    virtual bool setBaud(int baud) { return applySettings(baud); }
    // Hold (true) or release (false) a break on the transmit line.
    virtual bool setBreak(bool on) = 0;
    // Drop whatever waits in both directions.
    virtual bool discard() = 0;
    // Until at least one received byte is queued, the timeout passes, or
    // interrupt() is called (Error).
    virtual Wait waitReadable(int timeoutMs) = 0;
    // Number of received bytes waiting; -1 when the device failed.
    virtual int queued() = 0;
    // Reads up to n bytes. Returns once n bytes came, or when interByteMs pass
    // without a byte after the first one. Waits at most firstByteMs for the
    // first byte (0 then). -1 on a device error or interrupt().
    virtual int read(uint8_t *buf, int n, int interByteMs, int firstByteMs = 1000) = 0;
    // Writes n bytes; returns n when all were handed to the line within
    // timeoutMs, 0..n-1 on a timeout, -1 on a device error.
    virtual int write(const uint8_t *buf, int n, int timeoutMs) = 0;
    // Wakes every blocked call with Error/-1; used when the port closes.
    virtual void interrupt() = 0;

    // errno-style text of the last failure, for logs and tests.
    virtual std::string lastError() const { return {}; }
    // What the line knows of its own latency (none: it hands bytes over at once).
    virtual LatencyFacts latency() const { return {}; }
};

} // namespace platform
