// How the link makes the wake-up pulse of a StartCommunication on the
// cable it has, and how it tells that the cable's break does not do.
//
// The pulse is a break held for t ms and released for t ms. Some USB chips
// cannot hold one for a time of our choosing: a CH340 may make any break a
// fixed pulse of about 200 ms or ignore it (before Linux 6.5 the call says
// it worked either way), PL2303 clones refuse it, a CP2105 has it disabled.
// Such a cable shows itself by what comes back: a break the line really
// made reads back as one zero byte, and one that ended when we released it
// lets the frame's echo come at once. Where it does not, the line is held
// low by one zero byte at a low baud rate instead: its start bit and eight
// data bits are nine bit times low, 25 ms at 360 baud.
#pragma once

namespace kline {

enum class WakeUpWay {
    Break,    // a break held as long as asked
    SlowZero, // one zero byte at the baud rate whose nine bits last the pulse
};

// What a wake-up attempt by a break that no unit answered says of it.
enum class BreakCheck {
    Unknown,     // not judged yet (or nothing came back to judge by)
    Held,        // read back, and the echo came right after it: the break is not to blame
    Refused,     // the driver refused to set it
    NotReadBack, // no zero byte came back: the line never went low
    TooLong,     // the echo came late: the break outlasted its release
};

// latencyMs: the adapter's (the echo may come that much later anyway).
// echoMs: from the frame's send to its echo's first byte; -1 for none.
BreakCheck JudgeBreak(bool breakSet, bool readBack, int echoMs, int latencyMs);

// The baud rate at which one zero byte holds the line low for lowMs.
int SlowZeroBaud(int lowMs);

} // namespace kline
