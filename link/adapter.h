// The seam between the link and whatever reaches the K-line: a plain
// K-line cable on a serial port (a real tty or the simulated vehicle's
// line), and later adapters that speak a protocol of their own. The link
// never knows which one runs; it asks what the adapter can do (its traits)
// and keeps the same rules of an exchange for all of them.
//
// Every call may come from any of the link's threads (the writer sends,
// the reader waits and reads, the requester wakes and discards); an
// adapter serialises what needs serialising. interrupt() wakes every
// blocked call, and the adapter stays that way until it is dropped.
#pragma once

#include "platform/serialline.h"

#include <QString>

#include <cstdint>
#include <string>

namespace kline {

// What an adapter can do; the link's timing and the adapter check read it.
struct AdapterTraits {
    QString kind;           // the adapter's kind, for traces and the adapter check
    bool echoes = true;     // every byte sent comes back before the answer (one wire)
    bool timedBreak = true; // holds a break for as long as asked: the wake-up pulse
    // How much later than its wire time a received byte may reach us (the
    // USB chip's latency timer, for one); the link waits this much longer
    // before it calls a line quiet.
    int latencyMs = 0;
    // What the serial line below the adapter says of its latency, and why.
    platform::LatencyFacts line;
};

class Adapter {
public:
    using Wait = platform::SerialLine::Wait;
    // Setting the line up, step by step as the link reports a failure;
    // NotRecognised: the line is up, but what answers on it is not the
    // kind of adapter the settings name.
    enum class Setup { Ok, ReadFailed, SetFailed, TimeoutsFailed, NotRecognised };

    virtual ~Adapter() = default;

    // Raw 8N1 at baud, no flow control, DTR and RTS off, reads that end
    // after interByteMs of silence.
    virtual Setup setUp(int baud, int interByteMs) = 0;
    virtual AdapterTraits traits() const = 0;

    // Holds (true) or releases (false) the line low. The link times the
    // pulse itself.
    virtual bool setBreak(bool on) = 0;
    // Changes the line's baud rate alone: a wake-up made of one zero byte
    // at a low rate, for a chip that cannot time a break. False where the
    // adapter has no such thing.
    virtual bool setBaud(int) { return false; }
    // Drops what waits in both directions.
    virtual bool discard() = 0;
    // Puts a whole request frame on the line. Returns n when it went out
    // within timeoutMs, 0..n-1 when it stalled, -1 on a device error.
    virtual int send(const uint8_t *frame, int n, int timeoutMs) = 0;

    // The received side, as platform::SerialLine gives it.
    virtual Wait waitReadable(int timeoutMs) = 0;
    virtual int read(uint8_t *buf, int n, int interByteMs, int firstByteMs) = 0;

    virtual void interrupt() = 0;
    virtual std::string lastError() const = 0;

    // What the adapter itself said about the last request sent, beyond the
    // unit's answer, in the user's words: a request it refused, an error of
    // its own. Empty when it said nothing (a plain cable never does). Read
    // once the request's reader and writer cycles have ended.
    virtual QString note() const { return {}; }
    // The adapter knows the last request's answer has ended and every byte
    // of it has been read (an ELM327's prompt): the link stops waiting for
    // more. A plain cable never knows.
    virtual bool answerOver() const { return false; }
};

} // namespace kline
