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
// The break. By default (BreakByte::Inserted) a StartCommunication (format
// 81, service 81) is taken as woken, and a wake-up frame gets one 0x00
// before its echo: the byte a real adapter reads for the break it cannot
// see here. That 0x00 has to precede the echo of the frame's first byte, so
// it is decided when a format byte 81 arrives, before the service byte may
// be known. If the service byte came in the same read (a tester that writes
// a frame in one go) it decides. If not (a tester that waits for each echo
// cannot have written it yet), the frame is taken for a wake-up frame while
// no unit holds a session, when a StartCommunication is the only format-81
// frame any unit answers, and not while one does, when format 81 is
// TesterPresent or StopCommunication far more often. So a byte-by-byte
// tester that wakes a second unit during a session gets no 0x00, though the
// unit answers; one that sends another format-81 frame with no session up
// gets a 0x00 it did not expect, and no answer either way.
//
// With BreakByte::FromTester (kline-sim --no-break-byte) the tester makes
// the wake-up itself by writing 0x00 at a low baud rate: nothing is put
// before any echo, that 0x00 is echoed like any byte and counts as the break
// for the frame right after it, and a StartCommunication without it is not
// answered.
#pragma once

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
        Inserted,   // 0x00 before the echo of a wake-up frame; wake-up taken as given
        FromTester, // the tester's own 0x00 is the break for the next frame
    };

    explicit PtyServer(std::shared_ptr<Vehicle> vehicle, BreakByte breakByte = BreakByte::Inserted,
                       int baud = 10400);
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Creates the pty (raw mode) and keeps one slave descriptor open so the
    // master never sees EIO while the program has the slave closed.
    bool open(std::string *error);
    const std::string &slavePath() const { return m_slavePath; }

    // Serves until requestStop(). Returns 0, or 1 after a fatal error.
    int run();
    // Async-signal-safe; may be called from any thread or a signal handler.
    void requestStop();

    const std::shared_ptr<Vehicle> &vehicle() const { return m_vehicle; }
    BreakByte breakByte() const { return m_breakByte; }

private:
    struct OutByte {
        int64_t at;
        uint8_t value;
    };
    // b arrived at now; ahead holds the bytes that came after it in the same read.
    void onByte(uint8_t b, const uint8_t *ahead, int aheadCount, int64_t now);
    bool startsWakeUp(const uint8_t *ahead, int aheadCount, int64_t now) const;
    int64_t echo(uint8_t b, int64_t now);
    void frameDone(int64_t now);
    void clearFrame();
    void schedule(const QByteArray &bytes, int64_t gapNs, int64_t now);
    void flushDue(int64_t now);

    std::shared_ptr<Vehicle> m_vehicle;
    BreakByte m_breakByte;
    int64_t m_byteNs;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::string m_slavePath;

    std::deque<OutByte> m_out;
    int64_t m_outFree = 0;   // when the last scheduled output byte is done
    QByteArray m_frame;      // the tester frame being assembled
    int m_expected = 0;      // its whole length once the header tells, else 0
    bool m_frameWoken = false; // FromTester: the tester's 0x00 came right before it
    bool m_zeroLast = false;   // FromTester: the last byte outside a frame was 0x00
    int64_t m_lastInEnd = 0;   // when the last tester byte was done on the line
};

} // namespace sim
