// The one link object: the port and its adapter, the settings in force and
// the rules of starting communication that hold for every adapter (the
// retries and the sweep of the pulse length). How a request reaches the
// unit and its answer comes back is the adapter's (link/adapter.h): a
// worker hands the link its request and gets back a typed result
// (LinkResult) with the parsed answer, never a buffer. The link never shows
// a box; the session that made the exchange tells the user what its status
// means.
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
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

using LinkResult = kline::LinkResult;

class TCOMPortFunc;

// The right to use the line: whoever talks to the car (a session, the
// adapter check) holds one, taken from the link; a second taker is told
// who holds it. It ends when it is released or dropped, whatever path its
// holder ends by. Move-only.
class LinkLease {
public:
    LinkLease() = default;
    LinkLease(LinkLease &&other) noexcept;
    LinkLease &operator=(LinkLease &&other) noexcept;
    LinkLease(const LinkLease &) = delete;
    LinkLease &operator=(const LinkLease &) = delete;
    ~LinkLease() { release(); }

    explicit operator bool() const { return m_link != nullptr; }
    void release();

private:
    friend class TCOMPortFunc;
    LinkLease(TCOMPortFunc *link, uint64_t id) : m_link(link), m_id(id) {}
    TCOMPortFunc *m_link = nullptr;
    uint64_t m_id = 0;
};

class TCOMPortFunc {
public:
    TCOMPortFunc() = default;
    ~TCOMPortFunc();
    TCOMPortFunc(const TCOMPortFunc &) = delete;
    TCOMPortFunc &operator=(const TCOMPortFunc &) = delete;

    // Takes the line for `holder` (its name in the user's words: "Диагностика
    // двигателя", "Проверка адаптера"). An empty lease when it is held:
    // holder() then says by whom. Any thread.
    LinkLease take(const QString &holder);
    bool leased() const;
    QString holder() const;

    static constexpr int kRequestSize = kline::kMaxRequest;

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
    // How the adapter's set-up went on the last open that got that far.
    kline::Adapter::Setup lastSetup() const { return m_lastSetup; }
    QString ClosePort();
    // Two workers must never share the link: the handle a successful
    // OpenPort gave to the calling thread (0 when this thread's last open was
    // refused), and a close that only acts while that handle is still the
    // open port, so a refused worker can never tear down another's port.
    int OpenedHandle() const;
    QString ClosePort(int handle);

    // The busy-waited wait of the link's timing.
    void WaitMs(int32_t ms);
    int StartTimer();
    int32_t ElapsedMs();
    int64_t LastElapsed() const { return m_lastElapsed; }

    // One exchange: n data bytes (1..25) for target; a StartCommunication
    // (81) is a wake-up with the pulse of pulseMs where the adapter times
    // one. stop: the requester's bounded stop, looked at between the reads
    // (the exchange then ends Stopped within about 10 ms).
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

    // How the adapter of the open port makes the wake-up pulse, and what
    // the last wake-up judged of its break. The way found holds for the
    // port's name for the rest of the run; ForgetWakeUpWay starts afresh
    // with a break.
    kline::WakeUpWay WakeUpWay() const;
    kline::BreakCheck LastBreakCheck() const;
    void ForgetWakeUpWay();

    // Where the settings in force come from (the settings dialog in the
    // program); null means the built-in defaults.
    void SetSettingsSource(const LinkSettingsSource *source) { m_settings = source; }
    LinkSettings Settings() const;

    // Turns a port text into a line; the program installs one that knows the
    // simulator entry, tests install their own. The default opens a tty or,
    // for host:port, a TCP connection.
    using LineFactory = std::function<std::unique_ptr<platform::SerialLine>(const QString &port, int *err)>;
    void SetLineFactory(LineFactory f) { m_factory = std::move(f); }

    // The adapter of the open port; null while none is open.
    kline::Adapter *Adapter() const { return m_adapter.get(); }
    // True while a port is open with its adapter (a cable's I/O threads run).
    bool ThreadsRunning() const { return m_adapter != nullptr; }

    // Status texts.
    static const QString kOpened, kClosed, kOpenFailed, kReadDcbFailed, kSetDcbFailed, kTimeoutsFailed;
    // The device on the port does not answer as the adapter the settings
    // name (%1 its kind).
    static const QString kAdapterNotFound;
    // What the user is told, once, when the port opened and the adapter
    // on it did not answer (the status text follows it).
    static const QString kAdapterSilent;
    // The adapter cannot work over this kind of port (%1 its kind): a
    // K-line cable on a network address.
    static const QString kAdapterNotSupported;
    // Another program holds the port; the status text goes on with its
    // name where the system tells it.
    static const QString kPortBusy;
    // The last open failed at the port itself (kOpenFailed, or kPortBusy
    // and the holder's name).
    bool openFailed() const
    {
        return PortHandle == 0 && (StatusText == kOpenFailed || StatusText.startsWith(kPortBusy));
    }
    // What a session shows for a line fault: no echo, a stalled write, a
    // failed write, an echo that is not the request's.
    static const QString kNoAnswer, kPortNotResponding, kWriteError, kEchoMismatch;

private:
    friend class LinkLease;
    void traceOpened(const QString &port) const;
    void releaseLease(uint64_t id);

    mutable std::mutex m_leaseMutex;
    uint64_t m_leaseId = 0; // the lease in force; 0: the line is free
    uint64_t m_lastLease = 0;
    QString m_holder;

    int64_t TimerStart = 0;
    int64_t m_lastElapsed = 0;

    std::shared_ptr<kline::Adapter> m_adapter;
    const LinkSettingsSource *m_settings = nullptr;
    LineFactory m_factory;
    int m_nextHandle = 1;
    int m_openError = 0;
    kline::Adapter::Setup m_lastSetup = kline::Adapter::Setup::Ok;
    // The wake-up way a cable found holds for its port's name while the
    // program runs, across the ports it opens and closes.
    QString m_wakePort;
    kline::WakeUpWay m_wakeWay = kline::WakeUpWay::Break;
    kline::BreakCheck m_breakCheck = kline::BreakCheck::Unknown;
    std::recursive_mutex m_openMutex;
};
