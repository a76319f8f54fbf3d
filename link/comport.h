// The one link object: the adapter on the port, the request and answer
// buffers, the timing counters, the reader and writer threads and the lock
// under which an exchange's outcome is collected. Everything that holds
// bytes or threads is private: a worker hands the link its request and gets
// back a typed result (LinkResult) with the parsed answer, never a buffer.
// The link never shows a box; the session that made the exchange tells
// the user what its status means.
#pragma once

#include "link/adapter.h"
#include "link/answerreader.h"
#include "link/frame.h"
#include "link/linksettings.h"
#include "link/trace.h"
#include "link/wakeup.h"
#include "platform/serialline.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TCOMPortFunc;

// What a wake asks of the reader's cycle, handed over with the wake so a
// cycle still running for an earlier request that nobody collected never
// reads what the next request hands over.
struct ReadOrder {
    int echoBytes = 0;   // what the frame puts on the line (one more after a wake-up pulse)
    bool answer = true;  // false: the echo only (a request whose answer nobody reads)
    kline::StopFn stop;  // the requester's bounded stop
};

// Parks between requests; each wake runs exactly one cycle. Cycles are
// numbered from 1 since Start(), so a requester can tell the cycle its own
// request started from any earlier one.
class LinkServiceThread {
public:
    virtual ~LinkServiceThread();
    void Start(TCOMPortFunc *port);
    // Starts one more cycle and returns its number.
    uint64_t Wake(ReadOrder order = {});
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
    // What the wake that began the running cycle handed over.
    const ReadOrder &Order() const { return m_cycleOrder; }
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
    ReadOrder m_wakeOrder;  // under m_mutex
    ReadOrder m_cycleOrder; // the thread's own copy
    bool m_terminate = false; // under m_mutex: a parked thread can never miss it
    bool m_realtime = false;
    bool m_finished = false;
    std::atomic<bool> m_terminateSeen{false}; // read inside a cycle without the mutex
};

// What went wrong on the line in one writer cycle.
enum class LinkFault { None, WriteFailed, WriteStalled };

class ReadThread : public LinkServiceThread {
public:
    // Flags of the last cycle (the requester reads them once the cycle has
    // ended).
    std::atomic<uint8_t> AnswerOK{0};
    std::atomic<uint8_t> EchoOK{0};

    // Handshake with SendRequest: cycle `cycle` holds the link's lock with
    // its flags cleared, so the writer can never send before the reader is
    // armed.
    bool WaitArmed(uint64_t cycle, int timeoutMs);

protected:
    void Cycle(uint64_t number) override;

private:
    void SetArmed(uint64_t cycle);
    std::mutex m_armMutex;
    std::condition_variable m_armCv;
    uint64_t m_armed = 0;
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
struct LinkResult {
    enum class Status {
        NotSent,      // the port is closed, or the link was never woken
        Answered,     // a whole frame with a valid checksum (response-pending ones skipped)
        Garbled,      // bytes came, but no whole valid frame: logged, never read
        Silent,       // the echo came, no answer
        NoEcho,       // nothing came back at all: no adapter or no line
        LineBusy,     // bytes came back, but not the request's own echo, whole and in order
        WriteFailed,  // the device refused the frame
        WriteStalled, // the frame did not go out within the write time-out
        LineLost,     // the device failed or vanished mid-exchange
        Stopped,      // the requester's bounded stop ended it
    };
    Status status = Status::NotSent;
    QByteArray request;  // the frame sent, for the log
    kwp::Answer answer;  // the answer, its response-pending frames skipped
    QByteArray received; // the answer's bytes as they came, from its first frame on
    int pending = 0;     // response-pending frames skipped
    int dropped = 0;     // bytes past the buffer, read and dropped
    int stray = 0;       // bytes before the echo that were not the request's (dropped)
    bool capped = false; // the line talked until the answer phase's bound
    bool echo = false;   // the adapter handed the request back (EchoOK), whole or not, or took it (one that does not echo)
    bool breakSeen = false; // the wake-up pulse came back before the echo, as a zero byte
    int echoMs = -1;     // from the frame's send to its echo's first byte; -1: no echo
    QString note;        // what the adapter itself said of the request (Adapter::note())
    int64_t exchangeMs = 0; // E: from the request to the end of the answer

    bool answered() const { return status == Status::Answered; }
    // Bytes of an answer came back (whole or not): what the log records.
    bool heard() const { return status == Status::Answered || status == Status::Garbled; }
};

class TCOMPortFunc {
public:
    static constexpr int kBufferSize = kline::kMaxFrame;
    static constexpr int kRequestSize = 25;

    int PortHandle = 0;  // non-zero while a port is open; written by the link only
    QString StatusText;  // the last port status text; written by the link only
    // 1 after a successful StartCommunication (or a C1 a worker decoded),
    // else 0.
    std::atomic<uint8_t> LinkUp{0};

    QString OpenPort();
    // Opens the port those settings name (the adapter check opens the one
    // it is asked about, whatever the settings in force).
    QString OpenPort(const LinkSettings &s);
    // The system's error (errno) when the last open failed at the device
    // itself; 0 when it did not.
    int LastOpenError() const { return m_openError; }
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
    int64_t LastElapsed() const { return m_lastElapsed; }
    void FastInitPulse(int32_t t);

    // One exchange: discard both queues, frame the request (n data bytes,
    // 1..25) for target, give the wake-up pulse of pulseMs before a
    // StartCommunication (81), send it, collect the echo and the answer,
    // and parse it. stop: the requester's bounded stop, looked at between
    // the reads (the exchange then ends Stopped within about 10 ms).
    LinkResult Exchange(uint8_t target, const uint8_t *data, int n, int pulseMs = 0,
                        const kline::StopFn &stop = {});
    // Sends without collecting (a StopCommunication whose answer nobody
    // reads): returns once the frame is out; the port may be closed at once.
    // The request frame it sent.
    QByteArray SendOnly(uint8_t target, const uint8_t *data, int n);

    // StartCommunication with its retries and its sweep of the pulse
    // length. A stopped start is a failed one.
    struct StartOptions {
        kline::StopFn stop;                        // asked before every attempt
        kline::StopFn cut;                         // ends an attempt under way (Exchange's stop)
        std::function<void(const LinkResult &)> report; // every attempt's result, for the session to tell
        LinkResult *last = nullptr;                // the last attempt's result (untouched when none was made)
    };
    bool StartCommunication(uint8_t target, const StartOptions &options);
    bool StartCommunication(uint8_t target) { return StartCommunication(target, StartOptions{}); }
    // Discards both queues of the line (the requester's step before a request).
    void Discard();

    // How the wake-up pulse is made on the cable of the port (a break until
    // a wake-up nobody answered shows the cable's break does not do), and
    // what the last wake-up judged of the break. The way found holds for
    // the port's name for the rest of the run; ForgetWakeUpWay starts
    // afresh with a break. Requester's thread.
    kline::WakeUpWay WakeUpWay() const { return m_wakeWay; }
    kline::BreakCheck LastBreakCheck() const { return m_breakCheck; }
    void ForgetWakeUpWay();

    // Where the settings in force come from (the settings dialog in the
    // program); null means the built-in defaults.
    void SetSettingsSource(const LinkSettingsSource *source) { m_settings = source; }
    LinkSettings Settings() const;

    // Turns a port text into a line; the program installs one that knows the
    // simulator entry, tests install their own. The default opens a tty.
    using LineFactory = std::function<std::unique_ptr<platform::SerialLine>(const QString &port, int *err)>;
    void SetLineFactory(LineFactory f) { m_factory = std::move(f); }

    // The adapter of the open port; null while none is open.
    kline::Adapter *Adapter() const { return m_adapter.get(); }
    // True while the link's reader and writer threads run (a port is open).
    bool ThreadsRunning() const;

    // Status texts.
    static const QString kOpened, kClosed, kOpenFailed, kReadDcbFailed, kSetDcbFailed, kTimeoutsFailed;
    // The device on the port does not answer as the adapter the settings
    // name (%1 its kind).
    static const QString kAdapterNotFound;
    // What a session shows for a line fault: no echo, a stalled write, a
    // failed write, an echo that is not the request's.
    static const QString kNoAnswer, kPortNotResponding, kWriteError, kEchoMismatch;

private:
    friend class ReadThread;
    friend class WriteThread;

    // Frames RequestData for target (n bytes), gives the wake-up pulse for
    // 81, starts one reader and one writer cycle and returns about 55 ms
    // later. answer: whether the reader waits for an answer after the echo.
    void SendRequest(uint8_t target, int32_t pulseMs, int32_t n, const kline::StopFn &stop, bool answer);
    // The requester's step after SendRequest: waits for the reader's cycle
    // of this request (under the link's lock) and builds the result. A
    // cycle that never began counts as not sent, so a requester never sees
    // the bytes or flags of an earlier request.
    LinkResult Collect();
    // The wake-up pulse as one zero byte at a low baud rate; false when the
    // adapter cannot change its rate.
    bool SlowZeroPulse(int32_t t);
    // After a wake-up: what it says of the cable's break, and the way of
    // the next one.
    void JudgeWakeUp(const LinkResult &r);

    uint8_t RxBuffer[kBufferSize] = {};
    uint8_t TxFrame[kBufferSize] = {};
    uint8_t RequestData[kRequestSize] = {};
    int32_t FrameLength = 0;
    int64_t WaitStart = 0, WaitNow = 0, WaitFrequency = 0;
    int64_t TimerStart = 0, TimerNow = 0, TimerFrequency = 0;
    int64_t m_lastElapsed = 0;

    // Held by the reader for the whole of its cycle and by a requester while
    // it collects the outcome. It outlives every port, so a thread that
    // still reaches for it finds it intact.
    std::recursive_mutex LinkLock;
    // What the reader's last cycle found (under LinkLock).
    struct CycleRecord {
        uint64_t cycle = 0;
        kline::EchoRead echo;
        kline::AnswerRead answer;
    } m_record;

    std::shared_ptr<kline::Adapter> m_adapter;
    const LinkSettingsSource *m_settings = nullptr;
    LineFactory m_factory;
    int m_nextHandle = 1;
    uint64_t m_readCycle = 0;  // the reader's cycle of the last request; 0 when none began
    uint64_t m_writeCycle = 0; // the writer's, 0 when the writer was not woken
    int64_t m_sentAt = 0;      // when the last request was handed to SendRequest
    int64_t m_frameOutAt = 0;  // when the writer was woken to send it
    int m_openError = 0;
    int m_baud = 10400;        // the open port's rate
    QString m_wakePort;        // the port the way below was found on
    kline::WakeUpWay m_wakeWay = kline::WakeUpWay::Break;
    kline::BreakCheck m_breakCheck = kline::BreakCheck::Unknown;
    bool m_breakSet = true;    // the last break was set without complaint
    bool m_slowZeroFailed = false; // the adapter could not change its rate
    std::recursive_mutex m_openMutex;
};

extern TCOMPortFunc ComPort;
