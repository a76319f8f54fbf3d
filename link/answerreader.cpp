#include "link/answerreader.h"

#include "link/frame.h"
#include "link/trace.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>

namespace kline {

namespace {

constexpr int64_t kMsTicks = platform::kTicksPerSecond / 1000;
// The longest a wait or a read goes without looking at the requester's
// stop: a bounded stop ends an exchange within about this much.
constexpr int kSliceMs = 10;
// Bytes asked for per read while no frame says how many are coming; a
// read ends early when the line falls quiet.
constexpr int kChunk = 16;

enum class First { Ready, Timeout, Error, Stopped };

// Until a byte is there, ms pass, the device fails or the requester stops.
First WaitFirst(SerialLine &adapter, int ms, const StopFn &stop)
{
    const int64_t deadline = platform::nowTicks() + int64_t(std::max(ms, 0)) * kMsTicks;
    for (;;) {
        if (stop && stop())
            return First::Stopped;
        const int64_t left = (deadline - platform::nowTicks() + kMsTicks - 1) / kMsTicks;
        if (left <= 0)
            return First::Timeout;
        switch (adapter.waitReadable(int(std::min<int64_t>(left, kSliceMs)))) {
        case SerialLine::Wait::Ready:
            return First::Ready;
        case SerialLine::Wait::Error:
            return First::Error;
        case SerialLine::Wait::Timeout:
            break;
        }
    }
}

// How many bytes the frame at the head of buf still lacks: 0 when it is
// whole, -1 when no frame explains the bytes (a format byte below 0x80).
// While the header cannot tell yet, the bytes up to its length byte.
int Missing(const uint8_t *buf, int n)
{
    const int size = kwp::frameSize(buf, n);
    if (size < 0)
        return -1;
    if (size == 0)
        return std::max(1, 4 - n);
    return std::max(0, size - n);
}

// The echo so far (frame[0..got)) and then b, which does not go on with
// it: how many of those bytes, at their end, begin the frame after all.
int Realign(const uint8_t *frame, int got, uint8_t b)
{
    for (int k = got; k > 0; --k)
        if (frame[k - 1] == b && std::memcmp(frame + got - k + 1, frame, size_t(k - 1)) == 0)
            return k;
    return 0;
}

bool SumHolds(const uint8_t *buf, int size)
{
    uint8_t sum = 0;
    for (int i = 0; i + 1 < size; ++i)
        sum = uint8_t(sum + buf[i]);
    return sum == buf[size - 1];
}

} // namespace

int QuietMs(int latencyMs)
{
    constexpr int kByteMs = 1; // 10 bits at 10400 baud
    return kQuietMs + kByteMs + std::max(latencyMs, 0);
}

bool IsResponsePending(const uint8_t *bytes, int n)
{
    return n >= 7 && bytes[3] == 0x7F && bytes[5] == 0x78;
}

EchoRead ReadEcho(SerialLine &adapter, int quiet, const uint8_t *frame, int n, bool afterPulse, const StopFn &stop)
{
    EchoRead e;
    const int64_t deadline = platform::nowTicks() + int64_t(kFirstByteMs) * kMsTicks;
    switch (WaitFirst(adapter, kFirstByteMs, stop)) {
    case First::Timeout:
        e.timedOut = true;
        qCDebug(lcLink, "%.3f echo: none within %d ms", TraceMs(), kFirstByteMs);
        return e;
    case First::Error:
        e.failed = true;
        qCDebug(lcLink, "%.3f echo: line failed (%s)", TraceMs(), adapter.lastError().c_str());
        return e;
    case First::Stopped:
        e.stopped = true;
        return e;
    case First::Ready:
        break;
    }
    n = std::clamp(n, 0, kMaxFrame);
    // When each byte taken for the echo so far was read.
    int64_t readAt[kMaxFrame] = {};
    // One byte at a time (a frame is at most 29 bytes): the frame's bytes
    // must come in order; what does not fit the order is not our echo.
    while (e.got < n) {
        if (stop && stop()) {
            e.stopped = true;
            break;
        }
        const int left = int(std::max<int64_t>(0, (deadline - platform::nowTicks()) / kMsTicks));
        uint8_t b = 0;
        // Until our frame's first byte the echo may take its whole time: a
        // wake-up's zero byte comes a high time ahead of it, and a late
        // answer of the unit may hold the line before it. Once the echo
        // has begun, a pause longer than a frame allows inside it ends it.
        const int r = adapter.read(&b, 1, quiet, e.got == 0 ? std::max(left, quiet) : quiet);
        if (r < 0) {
            e.failed = true;
            qCDebug(lcLink, "%.3f echo: line failed (%s)", TraceMs(), adapter.lastError().c_str());
            return e;
        }
        if (r == 0)
            break;
        const int64_t now = platform::nowTicks();
        if (b == frame[e.got]) {
            readAt[e.got++] = now;
        } else if (afterPulse && !e.breakByte && e.got == 0 && b == 0x00) {
            e.breakByte = true;
        } else {
            // The bytes taken so far were not the echo after all, except
            // for an ending of them that begins it.
            const int keep = Realign(frame, e.got, b);
            e.stray += e.got + 1 - keep;
            std::memmove(readAt, readAt + e.got + 1 - keep, size_t(std::max(keep - 1, 0)) * sizeof *readAt);
            if (keep > 0)
                readAt[keep - 1] = now;
            e.got = keep;
            if (e.stray > kMaxFrame)
                break; // the line talks; our frame is not coming back
        }
    }
    if (e.got > 0)
        e.firstAt = readAt[0];
    qCDebug(lcLink, "%.3f echo: %s%s%s", TraceMs(), e.breakByte ? "(break) " : "", qPrintable(TraceHex(frame, e.got)),
            e.stray ? qPrintable(QStringLiteral(" (%1 bytes before it were not ours)").arg(e.stray))
                    : e.got < n ? " (cut short)" : "");
    return e;
}

AnswerRead ReadAnswer(SerialLine &adapter, int quiet, uint8_t *buf, const StopFn &stop, int firstByteMs)
{
    AnswerRead a;
    const int64_t cap = platform::nowTicks() + int64_t(kAnswerCapMs) * kMsTicks;
    auto capLeftMs = [&] { return int(std::max<int64_t>(0, (cap - platform::nowTicks()) / kMsTicks)); };
    uint8_t scrap[kChunk];
    int n = 0;
    int firstWaitMs = firstByteMs;

    // Reads until the line is quiet for `quiet`, keeping what fits in buf.
    auto drain = [&] {
        for (;;) {
            if (stop && stop()) {
                a.stopped = true;
                return;
            }
            if (capLeftMs() == 0) {
                a.capped = true;
                return;
            }
            const bool room = n < kMaxFrame;
            const int r = adapter.read(room ? buf + n : scrap, room ? std::min(kChunk, kMaxFrame - n) : kChunk,
                                       quiet, quiet);
            if (r < 0) {
                a.failed = true;
                return;
            }
            if (r == 0)
                return;
            if (room)
                n += r;
            else
                a.dropped += r;
        }
    };

    for (;;) {
        switch (WaitFirst(adapter, std::min(firstWaitMs, capLeftMs()), stop)) {
        case First::Timeout:
            (capLeftMs() == 0 ? a.capped : a.silent) = true;
            qCDebug(lcLink, "%.3f answer: none", TraceMs());
            return a;
        case First::Error:
            a.failed = true;
            qCDebug(lcLink, "%.3f answer: line failed (%s)", TraceMs(), adapter.lastError().c_str());
            return a;
        case First::Stopped:
            a.stopped = true;
            return a;
        case First::Ready:
            break;
        }

        // One frame, as long as its header says, in reads that never wait
        // longer than the line may stay quiet inside a frame.
        int missing = Missing(buf, n);
        while (missing > 0) {
            if (stop && stop()) {
                a.stopped = true;
                break;
            }
            if (capLeftMs() == 0) {
                a.capped = true;
                break;
            }
            const int r = adapter.read(buf + n, std::min(missing, kChunk), quiet, quiet);
            if (r < 0) {
                a.failed = true;
                break;
            }
            if (r == 0)
                break; // cut short: the unit fell silent inside its frame
            n += r;
            missing = Missing(buf, n);
        }
        if (missing < 0)
            drain(); // bytes no frame explains: until the line is quiet
        if (missing != 0 || a.stopped || a.capped || a.failed) {
            a.received = n;
            qCDebug(lcLink, "%.3f answer: %s (%s)", TraceMs(), qPrintable(TraceHex(buf, n)),
                    a.failed ? "line failed" : a.stopped ? "stopped" : a.capped ? "cut by the cap" : "no whole frame");
            return a;
        }

        const int size = kwp::frameSize(buf, n);
        if (!SumHolds(buf, size)) {
            // Whatever else the unit sends belongs to this answer: it ends
            // when the line falls quiet.
            drain();
            a.received = n;
            qCDebug(lcLink, "%.3f answer: %s (bad checksum)%s", TraceMs(), qPrintable(TraceHex(buf, n)),
                    a.dropped ? " (more dropped)" : "");
            return a;
        }
        if (IsResponsePending(buf, size)) {
            ++a.pending;
            qCDebug(lcLink, "%.3f answer: %s (response pending)", TraceMs(), qPrintable(TraceHex(buf, size)));
            n = 0;
            firstWaitMs = kPendingWaitMs;
            continue;
        }
        a.whole = true;
        a.received = n;
        qCDebug(lcLink, "%.3f answer: %s", TraceMs(), qPrintable(TraceHex(buf, n)));
        return a;
    }
}

} // namespace kline
