// A K-line adapter attached in-process to a simulated vehicle.
//
// The line is a schedule of bytes in time, not a thread: write() puts the
// tester's bytes on the wire one byte time apart (10 bits at the baud rate,
// 0.9615 ms at 10400) from max(now, when the line is free); each comes back
// as an echo when its byte time ends; when a frame is complete the addressed
// unit's answer is scheduled after the unit's P2 (the frame gaps given by
// sim::Vehicle), its bytes back to back. Received bytes are readable only
// once their time has come. setBreak(true/false) records a wake-up pulse:
// the break's end puts one 0x00 byte into the receive queue and starts the
// high time, which ends when the next tester byte goes on the wire; the low
// and high times go to the unit with the frame that follows.
//
// A zero byte written at a low baud rate (0x00 at 360 baud holds the line
// low for 9 bits, 25 ms) is a wake-up pulse too, as the unit sees it: its
// low time is those 9 bits, its high time runs from its stop bit to the
// next tester byte.
//
// The cable (sim/usbcable.h) may hand received bytes over in lumps, as a
// USB chip with a latency timer does, and may make any break a fixed 200 ms
// pulse or none at all.
//
// All methods are thread-safe (one mutex and one condition variable; waits
// sleep). interrupt() is sticky like platform::TtyLine's: blocked and later
// waiting calls return Error/-1 until readSettings() or applySettings()
// opens the line again.
#pragma once

#include "platform/serialline.h"
#include "sim/usbcable.h"
#include "sim/vehicle.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class SimLine : public platform::SerialLine {
public:
    static constexpr int kDefaultBaud = 10400;
    static constexpr int64_t kFrameDropGapNs = 50'000'000; // an unfinished frame is forgotten after this silence

    explicit SimLine(std::shared_ptr<Vehicle> vehicle);
    ~SimLine() override;
    SimLine(const SimLine &) = delete;
    SimLine &operator=(const SimLine &) = delete;

    bool readSettings() override;
    bool applySettings(int baud) override;
    bool applyTimeouts(int interByteMs) override;
    bool setBaud(int baud) override;
    bool setBreak(bool on) override;
    // Drops the received bytes that have arrived; bytes scheduled for later
    // stay scheduled (on a real line they have not arrived yet).
    bool discard() override;
    Wait waitReadable(int timeoutMs) override;
    int queued() override;
    // interByteMs < 0 takes the value of applyTimeouts() (20 by default);
    // firstByteMs < 0 waits for the first byte without a limit. Bytes that
    // have already arrived are all taken at once (as from a driver queue).
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs = 1000) override;
    // Schedules the bytes and returns n at once (the line takes them all).
    int write(const uint8_t *buf, int n, int timeoutMs) override;
    void interrupt() override;
    std::string lastError() const override;
    platform::LatencyFacts latency() const override;

    // The chip the cable is made of; a plain cable (bytes at once, breaks as
    // long as held) until set.
    void setCable(const Cable &cable);
    Cable cable() const;

    // --- for tests and the program's simulator entry
    const std::shared_ptr<Vehicle> &vehicle() const { return m_vehicle; }

    struct Pulse {
        int64_t breakOn = -1;   // ticks of setBreak(true)
        int64_t breakOff = -1;  // ticks of setBreak(false); -1 while held
        int64_t firstByte = -1; // start of the next tester byte on the wire; -1 until then
        double lowMs() const { return breakOff < 0 ? -1 : double(breakOff - breakOn) / 1e6; }
        double highMs() const { return firstByte < 0 ? -1 : double(firstByte - breakOff) / 1e6; }
    };
    std::vector<Pulse> pulses() const; // the last 256, oldest first
    void clearPulses();

    int64_t byteNs() const;        // one byte time at the current baud
    int64_t lineFreeAt() const;    // ticks when everything scheduled so far has passed
    int pendingBytes() const;      // received bytes scheduled but not yet arrived
    int64_t lastRxTicks() const;   // when the last scheduled received byte arrives (-1: none)

    // Failures of the line itself, for the link's error paths.
    struct LineFaults {
        bool readSettingsFails = false;
        bool applySettingsFails = false;
        bool applyTimeoutsFails = false;
        bool writeFails = false;  // write() returns -1
        bool writeStalls = false; // write() hands nothing over: 0 after timeoutMs
        bool hungUp = false;      // the adapter is unplugged: every call fails at once
    };
    void setLineFaults(const LineFaults &f);

private:
    struct RxByte {
        int64_t at;    // off the wire
        int64_t ready; // handed over to the reader (later through a USB chip)
        uint8_t value;
    };
    using Lock = std::unique_lock<std::mutex>;

    static constexpr int64_t kMinPulseNs = 5'000'000; // a zero byte this long low is a wake-up, not noise

    int64_t byteNsLocked() const;
    void pushRx(int64_t at, uint8_t value);           // keeps m_rx in time order
    int arrivedLocked(int64_t now) const;             // bytes of m_rx whose time has come
    int64_t nextArrivalLocked(int64_t now) const;     // -1 when nothing is scheduled
    void waitUntilLocked(Lock &lock, int64_t deadline); // deadline < 0: until notified
    void txByteLocked(uint8_t b, int64_t start, int64_t end, bool adapter);
    void pulseLocked(int64_t low, int64_t high, bool adapter); // the line low from low to high
    void frameDoneLocked(int64_t end);
    void setErrorLocked(const std::string &e) { m_lastError = e; }

    const std::shared_ptr<Vehicle> m_vehicle;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;

    std::deque<RxByte> m_rx;
    int64_t m_lineFree = 0;
    int m_baud = kDefaultBaud;
    int m_interByteMs = 20;
    bool m_interrupted = false;
    LineFaults m_faults;
    std::string m_lastError;
    Cable m_cable;
    UsbLumps m_lumps;

    // Break and wake-up pulse.
    bool m_breakOn = false;
    int64_t m_breakOnAt = 0;
    int64_t m_breakOffAt = 0;
    int64_t m_wakeFirstByteAt = 0;
    std::vector<Pulse> m_pulses;
    bool m_wakeWaiting = false; // a pulse ended and no tester byte followed yet
    bool m_wakeForFrame = false; // the frame being assembled follows the pulse
    WakePulse m_frameWake;

    // Tester frame being assembled from the bytes on the wire.
    QByteArray m_tx;
    int64_t m_txLastEnd = 0;
};

} // namespace sim
