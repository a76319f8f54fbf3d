// How the link reads one exchange off the line: the echo of the request,
// then the answer, frame by frame.
//
// An answer is complete as soon as a whole frame has arrived whose
// checksum holds and which is not a response-pending frame (7F xx 78): its
// format byte (or length byte) says how long it is, so nobody waits for
// the line to fall quiet after its last byte. A response-pending frame is
// counted and dropped, and the next frame may then take up to P2* to
// begin. Everything else (a frame cut short, a bad checksum, bytes no frame
// explains) ends when the line has been quiet for longer than a unit may
// leave between two bytes (QuietMs). However much a line talks, the answer
// phase ends kAnswerCapMs after it began, and at once when the requester
// stops.
#pragma once

#include "platform/serialline.h"

#include <cstdint>
#include <functional>

namespace kline {

// The answer bytes the link keeps: the longest KWP2000 frame (a length
// byte of 255: four header bytes, 255 data bytes and the checksum).
inline constexpr int kMaxFrame = 260;

inline constexpr int kFirstByteMs = 1000;  // the echo's and the answer's first byte
inline constexpr int kQuietMs = 20;        // P1 max: the most a unit leaves between two bytes
inline constexpr int kPendingWaitMs = 5000; // P2* max: the next frame after a response-pending one
inline constexpr int kAnswerCapMs = 6000;  // the whole answer phase, whatever the line does

// How long the line may stay quiet inside a frame: P1 max (from the end of
// one byte to the start of the next), the next byte's own time, and the
// adapter's latency (a USB chip may hand the byte before over at once and
// this one a whole latency late).
// latencyMs: the adapter's (AdapterTraits::latencyMs).
int QuietMs(int latencyMs);

// True when the frame at the head of bytes is a whole response-pending
// frame (7F sid 78, seven bytes, the rule every worker applies).
bool IsResponsePending(const uint8_t *bytes, int n);

using StopFn = std::function<bool()>;
using platform::SerialLine;

struct EchoRead {
    bool timedOut = false;   // nothing came back within kFirstByteMs
    bool failed = false;     // the device failed or was closed
    bool stopped = false;
    bool breakByte = false;  // the wake-up pulse's break read back first as a zero byte
    int got = 0;             // bytes of the frame read back, in order
    int stray = 0;           // bytes that were not the frame's (late bytes of an earlier answer, another talker)
    int64_t firstAt = -1;    // ticks when the echo's first byte was read
};

// Reads the echo of frame (n bytes): the frame's own bytes in order. After
// a wake-up pulse the break may come first as one zero byte. Bytes before
// the echo that are not the frame's (the tail of an earlier answer that
// came late through a USB chip, which no discard before the request
// reaches) are counted and dropped, never taken for the echo. An echo that
// ends before the frame does, or that a foreign byte breaks, is no echo:
// got < n.
EchoRead ReadEcho(SerialLine &line, int quietMs, const uint8_t *frame, int n, bool afterPulse, const StopFn &stop);

struct AnswerRead {
    bool silent = false;     // no byte within kFirstByteMs (or P2* after a pending frame)
    bool failed = false;
    bool stopped = false;
    bool capped = false;     // the answer phase ran into kAnswerCapMs
    bool whole = false;      // ended by a whole frame with a valid checksum
    int received = 0;        // bytes kept in buf, from the answer's first frame on
    int pending = 0;         // response-pending frames read and dropped
    int dropped = 0;         // bytes past buf, read and dropped
};

// Reads the answer into buf (kMaxFrame bytes). firstByteMs: how long its
// first byte may take (less when listening for further answers to a
// functional request).
AnswerRead ReadAnswer(SerialLine &line, int quietMs, uint8_t *buf,
                      const StopFn &stop, // NOLINT(readability-identifier-naming)
                      int firstByteMs = kFirstByteMs);

// After the first answer to a request every emission-related unit hears
// (ISO 14230-4's functional address), how long the line may stay quiet
// before no further unit is taken to answer: P2 max of the standard.
inline constexpr int kFunctionalP2Ms = 50;

} // namespace kline
