// The simulated vehicle served on a pseudo-terminal (kline-sim).
//
// A pty carries no break and no baud timing, so the server paces the bytes
// it writes itself (one byte time, 0.9615 ms at 10400 baud, apart), echoes
// every tester byte, and for a StartCommunication frame (format 81, service
// 81) puts one 0x00 before the echo (the byte a real adapter reads for the
// break it cannot see here) and takes the wake-up as given. Tester frames
// are assembled by their format byte; their echo is sent once the frame is
// complete (a byte that cannot start a frame is echoed at once); a stray
// incomplete frame is echoed and dropped after 50 ms of silence.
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
    static constexpr int64_t kFrameDropGapNs = 50'000'000;

    explicit PtyServer(std::shared_ptr<Vehicle> vehicle, int baud = 10400);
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

private:
    struct OutByte {
        int64_t at;
        uint8_t value;
    };
    void onByte(uint8_t b, int64_t now);
    void frameDone(int64_t now);
    void dropPartial(int64_t now);
    void schedule(const QByteArray &bytes, int64_t gapNs, int64_t now);
    void flushDue(int64_t now);

    std::shared_ptr<Vehicle> m_vehicle;
    int64_t m_byteNs;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::string m_slavePath;

    std::deque<OutByte> m_out;
    int64_t m_outFree = 0; // when the last scheduled output byte is done
    QByteArray m_frame;
    int m_expected = 0;
    int64_t m_lastIn = 0;
};

} // namespace sim
