// The one link object: the serial line to the K-line adapter, the request
// and answer buffers, the timing counters, the reader and writer threads
// and the lock under which a requester reads the outcome of an exchange.
#pragma once

#include "link/linksettings.h"
#include "platform/serialline.h"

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

// Parks between requests; each wake runs exactly one cycle.
class LinkServiceThread {
public:
    virtual ~LinkServiceThread();
    void Start(TCOMPortFunc *port);
    void Wake();
    void Terminate(); // asks to end and wakes; Join() waits for it
    void Join();
    bool Running() const { return m_thread.joinable(); }

protected:
    virtual void Cycle() = 0;
    bool Terminated() const { return m_terminate.load(); }
    TCOMPortFunc *m_port = nullptr;

private:
    void Loop();
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_wakes = 0;  // wakes given
    uint64_t m_served = 0; // cycles begun
    std::atomic<bool> m_terminate{false};
};

class ReadThread : public LinkServiceThread {
public:
    std::atomic<uint8_t> AnswerOK{0};
    std::atomic<uint8_t> EchoOK{0};

    // Handshake with SendRequest: set once the cycle holds LinkLock with its
    // flags cleared, so the writer can never send before the reader is armed.
    void ResetArmed();
    bool WaitArmed(int timeoutMs);

protected:
    void Cycle() override;

private:
    void SetArmed();
    std::mutex m_armMutex;
    std::condition_variable m_armCv;
    bool m_armed = false;
};

class WriteThread : public LinkServiceThread {
public:
    std::atomic<uint8_t> WriteOK{0};

protected:
    void Cycle() override;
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
    bool StartCommunication(uint8_t target);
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
    std::recursive_mutex m_openMutex;
};

extern TCOMPortFunc ComPort;

// Takes LinkLock for the requester's reading of one exchange.
using LinkGuard = std::lock_guard<std::recursive_mutex>;
