// The one link object: the serial line to the K-line adapter, the request
// and answer buffers, the timing counters, the reader and writer threads
// and the lock under which a requester reads the outcome of an exchange.
#pragma once

#include "link/linksettings.h"
#include "platform/serialline.h"

#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Held by the reader for the whole of its cycle and by a requester while it
// reads the outcome. One lock for the whole run: closing the port never
// destroys it, so a thread that still reaches for it finds it intact.
extern std::recursive_mutex LinkLock;

class TCOMPortFunc;

// Parks between requests; each wake runs exactly one cycle. Cycles are
// numbered from 1 since Start(), so a requester can tell the cycle its own
// request started from any earlier one.
class LinkServiceThread {
public:
    virtual ~LinkServiceThread();
    void Start(TCOMPortFunc *port);
    // Starts one more cycle and returns its number. `bytes`: how many bytes
    // the cycle's frame puts on the line (its echo), handed over with the
    // wake: a cycle still running for an earlier request that nobody
    // collected must never read a frame the next request is writing.
    uint64_t Wake(int bytes = 0);
    // Takes back the wake of cycle `cycle` if that cycle has not begun; false
    // when it has (it then runs to its end as usual).
    bool Withdraw(uint64_t cycle);
    // Until cycle `cycle` has ended: true, or false after timeoutMs or when
    // the thread ends without running it.
    bool WaitEnded(uint64_t cycle, int timeoutMs);
    void Terminate(); // asks to end and wakes; Join() waits for it
    void Join();
    bool Running() const { return m_thread.joinable(); }
    // Runs the thread with the wake-up pulse's real-time priority (where the
    // system allows it) or with the normal one; the requester switches it
    // before it wakes the thread. Requester's thread only.
    void SetRealtime(bool on);

protected:
    virtual void Cycle(uint64_t number) = 0;
    // The `bytes` of the wake that began the running cycle.
    int CycleBytes() const { return m_cycleBytes; }
    bool Terminated() const { return m_terminateSeen.load(); }
    TCOMPortFunc *m_port = nullptr;

private:
    void Loop();
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wakeCv;
    std::condition_variable m_endCv;
    uint64_t m_wakes = 0; // wakes given
    uint64_t m_begun = 0; // cycles begun
    uint64_t m_ended = 0; // cycles ended
    int m_wakeBytes = 0;  // under m_mutex
    int m_cycleBytes = 0; // the thread's own copy
    bool m_terminate = false; // under m_mutex: a parked thread can never miss it
    bool m_realtime = false;
    bool m_finished = false;
    std::atomic<bool> m_terminateSeen{false}; // read inside a cycle without the mutex
};

// What went wrong on the line in one cycle; the requester reports it, never
// the link's own threads.
enum class LinkFault { None, NoAnswer, WriteFailed, WriteStalled };

class ReadThread : public LinkServiceThread {
public:
    // Flags of the last cycle that held LinkLock (read under LinkLock).
    std::atomic<uint8_t> AnswerOK{0};
    std::atomic<uint8_t> EchoOK{0};

    // Handshake with SendRequest: cycle `cycle` holds LinkLock with its flags
    // cleared, so the writer can never send before the reader is armed.
    bool WaitArmed(uint64_t cycle, int timeoutMs);
    // The cycle whose flags and bytes stand in the link now, and whether it
    // waited in vain for the echo. Under LinkLock.
    uint64_t ResultCycle() const { return m_resultCycle; }
    bool EchoTimedOut() const { return m_echoTimedOut; }

protected:
    void Cycle(uint64_t number) override;

private:
    void SetArmed(uint64_t cycle);
    std::mutex m_armMutex;
    std::condition_variable m_armCv;
    uint64_t m_armed = 0;
    uint64_t m_resultCycle = 0;
    bool m_echoTimedOut = false;
};

class WriteThread : public LinkServiceThread {
public:
    std::atomic<uint8_t> WriteOK{0};
    // The failure of cycle `cycle`, None when it wrote the frame (or has not
    // ended yet).
    LinkFault FaultOf(uint64_t cycle) const;

protected:
    void Cycle(uint64_t number) override;

private:
    mutable std::mutex m_faultMutex;
    uint64_t m_faultCycle = 0;
    LinkFault m_fault = LinkFault::None;
};

// What one exchange gave the requester.
struct LinkOutcome {
    bool echo = false;   // the adapter handed the request back
    bool answer = false; // answer bytes were read into RxBuffer
    int received = 0;    // how many
};

// Non-null only while a port is open.
extern ReadThread *LinkReader;
extern WriteThread *LinkWriter;

class TCOMPortFunc {
public:
    static constexpr int kBufferSize = 255;
    static constexpr int kRequestSize = 25;

    uint8_t RxBuffer[kBufferSize] = {};
    uint8_t TxFrame[kBufferSize] = {};
    uint8_t RequestData[kRequestSize] = {};
    int PortHandle = 0; // non-zero while a port is open
    QString StatusText;
    int64_t WaitStart = 0, WaitNow = 0, WaitFrequency = 0;
    int64_t TimerStart = 0, TimerNow = 0, TimerFrequency = 0;
    int64_t LastElapsed = 0;
    uint8_t LinkUp = 0;
    int32_t FrameLength = 0;
    // Bytes the last reader cycle actually put into RxBuffer; decoders bound
    // every length they take from the answer by it.
    std::atomic<int> RxLength{0};

    QString OpenPort();
    QString ClosePort();
    // Two workers must never share the link: the handle a successful
    // OpenPort gave to the calling thread (0 when this thread's last open was
    // refused), and a close that only acts while that handle is still the
    // open port, so a refused worker can never tear down another's port.
    int OpenedHandle() const;
    QString ClosePort(int handle);
    void WaitMs(int32_t ms);
    int StartTimer();
    int32_t ElapsedMs();
    void FastInitPulse(int32_t t);
    void SendRequest(uint8_t target, int32_t pulseMs, int32_t n);
    // The requester's step after SendRequest: takes LinkLock into *guard
    // (which blocks until the reader's cycle for this request has ended),
    // reports the line's trouble of that cycle on the calling thread (the
    // no-answer box; the write-failure box only the first time on this
    // port, and then instead of the no-answer box), and returns what came
    // back. A cycle that never began counts as nothing received, so a
    // requester never sees the bytes or flags of an earlier request.
    LinkOutcome Outcome(std::unique_lock<std::recursive_mutex> &guard);
    // The outcome of the last exchange a requester collected (StartCommunication's
    // last attempt included); read by the thread that made it.
    LinkOutcome Last;
    // stop, when given, is asked before every attempt: a worker asked to
    // end never waits for the rest of a sweep over a silent address. A
    // stopped start is a failed one (LinkUp 0; Last is that of the last
    // attempt made, or untouched when none was).
    bool StartCommunication(uint8_t target, const std::function<bool()> &stop = {});
    // Discards both queues of the line (the requester's step before a request).
    void Discard();

    // Where the settings in force come from (the settings dialog in the
    // program); null means the built-in defaults.
    void SetSettingsSource(const LinkSettingsSource *source) { m_settings = source; }
    LinkSettings Settings() const;

    // Turns a port text into a line; the program installs one that knows the
    // simulator entry, tests install their own. The default opens a tty.
    using LineFactory = std::function<std::unique_ptr<platform::SerialLine>(const QString &port, int *err)>;
    void SetLineFactory(LineFactory f) { m_factory = std::move(f); }

    platform::SerialLine *Line() const { return m_line.get(); }

    // Status texts.
    static const QString kOpened, kClosed, kOpenFailed, kReadDcbFailed, kSetDcbFailed, kTimeoutsFailed;
    // Message boxes of the link.
    static const QString kNoAnswer, kPortNotResponding, kWriteError;

private:
    friend class ReadThread;
    friend class WriteThread;
    std::shared_ptr<platform::SerialLine> m_line;
    const LinkSettingsSource *m_settings = nullptr;
    LineFactory m_factory;
    int m_nextHandle = 1;
    uint64_t m_readCycle = 0;  // the reader's cycle of the last request; 0 when none began
    uint64_t m_writeCycle = 0; // the writer's, 0 when the writer was not woken
    bool m_writeFaultTold = false; // the write-failure box was shown for this port
    std::recursive_mutex m_openMutex;
};

extern TCOMPortFunc ComPort;

// Every frame sent and received, with its time in ms, for a field report:
// QT_LOGGING_RULES="morvane.link.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Takes LinkLock for the requester's reading of one exchange.
using LinkGuard = std::lock_guard<std::recursive_mutex>;
