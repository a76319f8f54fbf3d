// The seam between the link and whatever reaches the K-line, at the level
// of frames: the link asks an adapter to wake a unit and to exchange one
// request for its answer, and gets a LinkResult back. How the bytes get
// there is the adapter's own business: the K-line cable (klinecable.h)
// frames, echoes, times the break and reads the answer itself; an ELM327
// (elm327.h) speaks its AT dialogue and hands back the frames it printed.
// The link keeps the rules that are the same for every adapter (retries,
// the pulse sweep, who holds the line) and reads the traits to know what
// the adapter does by itself.
//
// Calls come from the thread that holds the link's lease, one at a time;
// interrupt() may come from any thread and wakes every blocked call, and
// the adapter stays that way until it is dropped.
#pragma once

#include "link/frame.h"
#include "link/wakeup.h"
#include "platform/serialline.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kline {

using StopFn = std::function<bool()>;
struct Finding;

// What an adapter can do; the link's timing, the adapter check and the
// trace read it.
struct AdapterTraits {
    QString kind;            // the adapter's kind, for traces and the adapter check
    bool frames = false;     // builds the request frame and splits the answer itself
    bool wakes = false;      // makes the wake-up itself (no pulse of ours to time or sweep)
    bool keepsAlive = false; // keeps the unit's session up by itself between requests
    bool echoes = true;      // every byte sent comes back before the answer (one wire)
    bool timedBreak = true;  // holds a break for as long as asked: the wake-up pulse
    // How much later than its wire time a received byte may reach us (the
    // USB chip's latency timer, for one); the link waits this much longer
    // before it calls a line quiet.
    int latencyMs = 0;
    // False where the line below cannot tell its latency (a pty, a TCP
    // bridge): latencyMs is then an assumption or the user's own figure.
    bool latencyKnown = true;
    // What the serial line below the adapter says of its latency, and why.
    platform::LatencyFacts line;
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
    QByteArray request;     // the frame sent (as the unit sees it), for the log
    kwp::Answer answer;     // the answer, its response-pending frames skipped
    QByteArray received;    // the answer's bytes as they came, from its first frame on
    // To the functional address: the frames that followed the answer
    // (further frames of its sender, answers of other units) as they
    // came, up to the first quiet of P2 max; the reader of the request
    // splits them by sender.
    QByteArray gathered;
    int pending = 0;        // response-pending frames skipped
    int dropped = 0;        // bytes past the buffer, read and dropped
    int stray = 0;          // bytes before the echo that were not the request's (dropped)
    bool capped = false;    // the line talked until the answer phase's bound
    bool echo = false;      // the adapter handed the request back, whole or not, or took it (one that does not echo)
    bool breakSeen = false; // the wake-up pulse came back before the echo, as a zero byte
    // A wake-up the unit accepted: its C1 answer, or an adapter that wakes
    // by itself saying so (an ELM327's BUS INIT: OK, which keeps the
    // unit's own frame to itself: answer is then empty).
    bool woke = false;
    int echoMs = -1;        // from the frame's send to its echo's first byte; -1: no echo
    QString note;           // what the adapter itself said of the request, in the user's words
    int64_t exchangeMs = 0; // E: from the request to the end of the answer

    bool answered() const { return status == Status::Answered; }
    // Bytes of an answer came back (whole or not): what the log records.
    bool heard() const { return status == Status::Answered || status == Status::Garbled; }
};

class Adapter {
public:
    // Setting the line up, step by step as the link reports a failure;
    // NotRecognised: the line is up, but what answers on it is not the
    // kind of adapter the settings name; NotSupported: the line cannot
    // carry this adapter at all (a K-line cable on a TCP address).
    enum class Setup { Ok, ReadFailed, SetFailed, TimeoutsFailed, NotRecognised, NotSupported };

    virtual ~Adapter() = default;

    // baud: the K-line's rate; interByteMs: the quiet that ends a read.
    virtual Setup setUp(int baud, int interByteMs) = 0;
    virtual AdapterTraits traits() const = 0;

    // One StartCommunication attempt by fast init: the wake-up (a pulse of
    // pulseMs low and as long high where the adapter times it), then 81 to
    // target. woke tells whether the unit accepted.
    virtual LinkResult wake(uint8_t target, int pulseMs, const StopFn &stop) = 0;
    // One request (n data bytes, 1..kMaxRequest) to target and its answer.
    // stop: the requester's bounded stop, looked at between reads (the
    // exchange then ends Stopped within about 10 ms).
    virtual LinkResult exchange(uint8_t target, const uint8_t *data, int n, const StopFn &stop) = 0;
    // Sends without collecting (a StopCommunication whose answer nobody
    // reads); returns the frame once it is out.
    virtual QByteArray sendOnly(uint8_t target, const uint8_t *data, int n) = 0;

    virtual void interrupt() = 0;
    virtual std::string lastError() const = 0;

    // How the adapter makes a fast-init wake-up and what the last one said
    // of its break; an adapter that wakes by itself has none of it.
    virtual WakeUpWay wakeUpWay() const { return WakeUpWay::Break; }
    virtual BreakCheck lastBreakCheck() const { return BreakCheck::Unknown; }
    virtual void forgetWakeUpWay() {}
    // Takes up what an earlier adapter on the same port found.
    virtual void resumeWakeUpWay(WakeUpWay, BreakCheck) {}

    // The adapter check's findings of what the adapter told of itself (its
    // identity, the commands it lacks), asking it what it has not said yet.
    // A plain cable tells nothing of itself.
    virtual void describe(std::vector<Finding> &) {}
};

// The most data bytes one request carries (the link's RequestData).
inline constexpr int kMaxRequest = 25;

} // namespace kline
