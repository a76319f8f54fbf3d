// The plain K-line cable: a serial line whose transmit and receive pins
// share the one K-line wire, so every byte sent comes back as an echo, and
// a break on the transmit pin pulls the K-line low (the wake-up pulse). The
// line below it is a real serial device (platform::TtyLine) or the
// simulated vehicle's line (sim::SimLine).
//
// The cable does the whole exchange itself: it frames the request, times
// the wake-up pulse (a break, or one zero byte at a low rate on a chip that
// cannot time a break, found out by judging the break by its echo), sends
// on its writer thread while its reader thread reads the echo and the
// answer. Each exchange owns its frame and its outcome: they are handed
// whole to the two threads with the wake that starts them, so a cycle of an
// earlier request that nobody collected never reads what a later request
// builds.
#pragma once

#include "link/adapter.h"
#include "link/answerreader.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kline {

class KLineCable;

// One exchange on the cable: what the requester hands over, and what the
// reader and the writer find. The reader writes its part during its cycle
// and the requester reads it only once that cycle has ended (under
// LinkLock), the writer's part likewise.
struct CableExchange {
    QByteArray frame;   // the request frame; never changed once handed over
    int echoBytes = 0;  // what the frame puts on the line (one more after a wake-up pulse)
    bool answer = true; // false: the echo only (a request whose answer nobody reads)
    bool gather = false; // a functional request: the answers of every unit, not the first alone
    StopFn stop;        // the requester's bounded stop

    EchoRead echo;   // the reader's
    AnswerRead read; // the reader's
    uint8_t rx[kMaxFrame] = {};
    QByteArray gathered; // the reader's: frames after the first answer
    bool begun = false; // the reader's cycle began for it
    enum class Fault { None, WriteFailed, WriteStalled };
    Fault fault = Fault::None; // the writer's
};

// Parks between requests; each wake runs exactly one cycle for the
// exchange it hands over. Cycles are numbered from 1 since Start().
class LinkServiceThread {
public:
    virtual ~LinkServiceThread();
    void Start();
    // Starts one more cycle for x and returns its number.
    uint64_t Wake(std::shared_ptr<CableExchange> x = std::make_shared<CableExchange>());
    // Takes back the wake of cycle `cycle` if that cycle has not begun;
    // false when it has (it then runs to its end as usual).
    bool Withdraw(uint64_t cycle);
    // Until cycle `cycle` has ended: true, or false after timeoutMs or when
    // the thread ends without running it.
    bool WaitEnded(uint64_t cycle, int timeoutMs);
    void Terminate(); // asks to end and wakes; Join() waits for it
    void Join();
    bool Running() const { return m_thread.joinable(); }
    // Runs the thread with the wake-up pulse's real-time priority (where the
    // system allows it) or with the normal one. Requester's thread only.
    void SetRealtime(bool on);

protected:
    virtual void Cycle(uint64_t number, CableExchange &x) = 0;
    bool Terminated() const { return m_terminateSeen.load(); }

private:
    void Loop();
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wakeCv;
    std::condition_variable m_endCv;
    uint64_t m_wakes = 0;                  // wakes given
    uint64_t m_begun = 0;                  // cycles begun
    uint64_t m_ended = 0;                  // cycles ended
    std::shared_ptr<CableExchange> m_next; // under m_mutex: the exchange of the last wake
    bool m_terminate = false;              // under m_mutex: a parked thread can never miss it
    bool m_realtime = false;
    bool m_finished = false;
    std::atomic<bool> m_terminateSeen{false}; // read inside a cycle without the mutex
};

class ReadThread : public LinkServiceThread {
public:
    explicit ReadThread(KLineCable &cable) : m_cable(cable) {}
    // Flags of the last cycle (the requester reads them once the cycle has
    // ended).
    std::atomic<uint8_t> AnswerOK{0};
    std::atomic<uint8_t> EchoOK{0};

    // Handshake with the requester: cycle `cycle` holds the cable's lock
    // with its flags cleared, so the writer can never send before the
    // reader is armed.
    bool WaitArmed(uint64_t cycle, int timeoutMs);

protected:
    void Cycle(uint64_t number, CableExchange &x) override;

private:
    KLineCable &m_cable;
    std::mutex m_armMutex;
    std::condition_variable m_armCv;
    uint64_t m_armed = 0;
};

class WriteThread : public LinkServiceThread {
public:
    explicit WriteThread(KLineCable &cable) : m_cable(cable) {}
    std::atomic<uint8_t> WriteOK{0};

protected:
    void Cycle(uint64_t number, CableExchange &x) override;

private:
    KLineCable &m_cable;
};

class KLineCable : public Adapter {
public:
    // A USB chip that does not tell its latency is taken to hold bytes as
    // long as the common ones do by default.
    static constexpr int kUnknownUsbLatencyMs = 16;

    // latencyMs: the user's own figure for a line that cannot tell its
    // latency (-1: none given).
    explicit KLineCable(std::unique_ptr<platform::SerialLine> line, int latencyMs = -1);
    ~KLineCable() override;

    Setup setUp(int baud, int interByteMs) override;
    AdapterTraits traits() const override;
    LinkResult wake(uint8_t target, int pulseMs, const StopFn &stop) override;
    LinkResult exchange(uint8_t target, const uint8_t *data, int n, const StopFn &stop) override;
    QByteArray sendOnly(uint8_t target, const uint8_t *data, int n) override;
    void interrupt() override;
    std::string lastError() const override { return m_line->lastError(); }

    // How the wake-up pulse is made on this cable (a break until a wake-up
    // nobody answered shows the cable's break does not do), and what the
    // last wake-up judged of the break.
    WakeUpWay wakeUpWay() const override { return m_wakeWay; }
    BreakCheck lastBreakCheck() const override { return m_breakCheck; }
    void forgetWakeUpWay() override;
    void resumeWakeUpWay(WakeUpWay way, BreakCheck check) override
    {
        m_wakeWay = way;
        m_breakCheck = check;
    }

    platform::SerialLine *line() const { return m_line.get(); }

    // The busy-waited end of every timed wait of the pulse.
    static void WaitMs(int32_t ms); // NOLINT(readability-identifier-naming)
    // The wake-up pulse alone: t ms low, t ms high (or the slow zero byte
    // on a cable found to need it). The exchange's wake-up calls it.
    void FastInitPulse(int32_t t); // NOLINT(readability-identifier-naming)

private:
    friend class ReadThread;
    friend class WriteThread;

    // Frames data for target, gives the wake-up pulse for 81, starts one
    // reader and one writer cycle and returns about 55 ms later; then the
    // outcome once the reader's cycle has ended.
    LinkResult run(uint8_t target, const uint8_t *data, int n, int pulseMs, const StopFn &stop, bool answer);
    LinkResult collect(const std::shared_ptr<CableExchange> &x, uint64_t readCycle, uint64_t writeCycle, int64_t sentAt,
                       int64_t frameOutAt);
    // The wake-up pulse as one zero byte at a low baud rate; false when the
    // line cannot change its rate.
    bool slowZeroPulse(int32_t t);
    // After a wake-up: what it says of the cable's break, and the way of
    // the next one.
    void judgeWakeUp(const LinkResult &r);
    int quiet() const { return QuietMs(m_latencyMs); }

    const std::unique_ptr<platform::SerialLine> m_line;
    const int m_userLatencyMs;
    int m_latencyMs = 0; // what the reads allow for, fixed at setUp
    int m_baud = 10400;
    // Held by the reader for the whole of its cycle and by a requester while
    // it collects the outcome.
    std::recursive_mutex LinkLock; // NOLINT(readability-identifier-naming)
    ReadThread m_reader{*this};
    WriteThread m_writer{*this};
    uint64_t m_lastWrite = 0; // the writer's cycle of the last request; 0 when none
    WakeUpWay m_wakeWay = WakeUpWay::Break;
    BreakCheck m_breakCheck = BreakCheck::Unknown;
    bool m_breakSet = true;        // the last break was set without complaint
    bool m_slowZeroFailed = false; // the line could not change its rate
};

} // namespace kline
