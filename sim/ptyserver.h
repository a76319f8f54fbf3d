// The simulated vehicle served on a pseudo-terminal (kline-sim).
//
// A pty carries no break and no baud timing, so the server paces the bytes
// it writes itself (one byte time, 0.9615 ms at 10400 baud, apart) and
// echoes every tester byte one byte time after it arrives, as the line hands
// a byte back once it is on the wire: a tester that writes a frame in one go
// and one that writes a byte and waits for its echo before the next see the
// same line. Tester frames are assembled by their format byte; their bytes
// may come up to P4 max (20 ms) apart, and only a silence of more than
// kFrameDropGapNs after the end of a byte drops an unfinished frame. The
// answer is timed from the end of the frame's last byte.
//
// The break. A pty carries none (a tester's TIOCSBRK is swallowed), so
// the server cannot see where a wake-up was. By default (BreakByte::
// Inserted) every StartCommunication is taken as woken, and only a tester
// that can expect the byte an adapter's UART reads for the break gets it:
// a wake-up frame whose bytes come in one read, as the program writes its
// frames, gets one 0x00 before its echo. On a line that byte exists at the
// end of the low time, before the tester writes anything; a tester that
// writes a frame a byte at a time and checks each echo has flushed its
// input after its wake-up and never sees it, so a frame whose first byte
// comes alone gets its echoes and nothing before them. A 0x00 the tester
// writes itself (its own wake-up at a low baud rate) is echoed like any
// byte, and the frame after it gets no second one.
//
// With BreakByte::FromTester (kline-sim --no-break-byte) only the tester's
// own 0x00 wakes: it is the break for the frame right after it, and a
// StartCommunication without it is not answered. Nothing is put before any
// echo.
//
// The cable (sim/usbcable.h). Its USB chip hands the echoes and answers
// over in lumps when it has a latency. A cable without a break (Break::
// None) wakes only by the tester's own 0x00, as FromTester does. One whose
// break is a fixed 200 ms pulse turns a StartCommunication written whole,
// which the server takes to follow a break begun 2 x 25 ms before it (the
// program's wake-up), into a frame the chip holds until 200 ms after that
// break began: its 0x00 and its echo come 150 ms late, and no unit takes a
// pulse that long. The tester's own 0x00 still wakes.
#pragma once

#include "platform/serialline.h"
#include "sim/usbcable.h"
#include "sim/vehicle.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace sim {

class PtyServer {
public:
    // Longer than P4 max (20 ms) with room for a loaded machine, shorter than
    // P3 min (55 ms), so a request after an abandoned frame starts afresh.
    static constexpr int64_t kFrameDropGapNs = 50'000'000;

    enum class BreakByte {
        Inserted,   // wake-up taken as given; 0x00 before the echo of one written whole
        FromTester, // the tester's own 0x00 is the break for the next frame
    };

    explicit PtyServer(std::shared_ptr<Vehicle> vehicle, BreakByte breakByte = BreakByte::Inserted,
                       int baud = 10400, Cable cable = {});
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Creates the pty (raw mode) and keeps one slave descriptor open so the
    // master never sees EIO while the program has the slave closed.
    bool open(std::string *error);
    const std::string &slavePath() const { return m_slavePath; }

    // Serves until requestStop(). Returns 0, or 1 after a fatal error.
    int run();
    // Serves `front` instead of the vehicle's K-line: what the program
    // writes goes to it, what it has to read comes back (an emulated adapter
    // in front of the vehicle, which times its bytes itself).
    int serve(platform::SerialLine &front);
    // Async-signal-safe; may be called from any thread or a signal handler.
    void requestStop();

    const std::shared_ptr<Vehicle> &vehicle() const { return m_vehicle; }
    BreakByte breakByte() const { return m_breakByte; }
    const Cable &cable() const { return m_cable; }

private:
    struct OutByte {
        int64_t at;    // on the wire
        int64_t ready; // written to the pty (later through a USB chip)
        uint8_t value;
    };
    // bytes[0] arrived at now, bytes[1..count-1] after it in the same read.
    void onByte(const uint8_t *bytes, int count, int64_t now);
    int64_t echo(uint8_t b, int64_t now);
    void frameDone(int64_t now);
    void clearFrame();
    // A break the tester asked for before this frame, as the cable makes it.
    bool breakWakes() const { return m_breakByte == BreakByte::Inserted && m_cable.breakKind == Cable::Break::Timed; }
    void schedule(const QByteArray &bytes, int64_t gapNs, int64_t now, int64_t byteGapNs = 0);
    void flushDue(int64_t now);

    std::shared_ptr<Vehicle> m_vehicle;
    BreakByte m_breakByte;
    Cable m_cable;
    UsbLumps m_lumps;
    int64_t m_byteNs;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::string m_slavePath;

    std::deque<OutByte> m_out;
    int64_t m_outFree = 0;   // when the last scheduled output byte is done
    QByteArray m_frame;        // the tester frame being assembled
    bool m_frameWoken = false; // the tester's own 0x00 came right before it
    bool m_zeroLast = false;   // the last byte outside a frame was 0x00
    int64_t m_lastInEnd = 0;   // when the last tester byte was done on the line
};

} // namespace sim
