// The program's one reading and writing of KWP2000 frames: the tester's
// request frame (join) and the unit's answer at the head of the receive
// buffer (split, and the answer a decoder works from). Every worker reads
// its answers through ParseFrame, so a length, an address or a checksum is
// judged the same way everywhere. The simulated vehicle keeps a pair of its
// own on purpose: each side checks the other.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kwp {

inline constexpr uint8_t kTester = 0xF1;
// The functional address ISO 14230-4 gives every emission-related unit: a
// request to it goes out with format C0+n, and each unit that has an
// answer gives it from its own address.
inline constexpr uint8_t kFunctionalObd = 0x33;
inline constexpr int kBufferSize = 255;
// The longest frame: a length byte of 255 (four header bytes, 255 data
// bytes, the checksum).
inline constexpr int kMaxFrame = 260;

// A decoder's zero-filled work copy of one answer's data: [0] the response
// identifier, [1] the local identifier or option.
using RespBytes = std::array<uint8_t, kBufferSize>;

// Writes the request frame 80+n, target, F1, data[0..n-1], checksum into
// out (at least n + 4 bytes) and returns its length, n + 4. n is 1..63.
// To the functional address the format is C0+n.
int JoinRequest(uint8_t *out, uint8_t target, const uint8_t *data, int n);
// The same frame as bytes of its own: what an exchange sends and logs.
QByteArray RequestFrame(uint8_t target, const uint8_t *data, int n);

// The frame-length rule, the one place it is written: the whole size of the
// frame at the head of rx (header, data, checksum), 0 while its header has
// not arrived far enough to tell, -1 when its format byte (below 0x80)
// begins no frame we read. A format byte's low six bits are the data
// length; 0 there means a length byte follows the addresses.
int frameSize(const uint8_t *rx, int received);

// The frame at the head of rx as far as it arrived, by FrameSize's rule; a
// format byte below 0x80 claims no data at all.
struct FrameView {
    bool valid = false;     // the three header bytes arrived
    bool kwpFormat = false; // and the format byte is 0x80 or more
    int header = 0;         // 3, or 4 with a separate length byte
    int claimed = 0;        // the data length the header claims
    int dataBytes = 0;      // data bytes that arrived: never more than claimed
    int frameBytes = 0;     // header, data and checksum bytes that arrived
    bool complete = false;  // every claimed byte and the checksum arrived
    bool checksumOk = false;
    uint8_t target = 0;
    uint8_t source = 0;
};
FrameView SplitFrame(const uint8_t *rx, int received);

// One answer, ready for a decoder and for the log.
struct Answer {
    int received = 0;        // bytes left in the buffer after the pending frames
    FrameView frame;
    bool forTester = false;  // addressed to the tester (byte 1 is F1)
    uint8_t source = 0;      // the answering unit
    int length = 0;          // data bytes copied into Resp
    RespBytes Resp{};
    QByteArray frameBytes;   // the frame as it arrived, for the log's answer line

    // Not a whole frame whose checksum holds (it was cut short, or its
    // checksum fails): the answer is logged as it came, but nothing is read
    // from it.
    bool corrupt() const { return frame.valid && !(frame.complete && frame.checksumOk); }
    // Addressed to the tester by `unit`: the sender check of the log.
    bool from(uint8_t unit) const { return forTester && source == unit; }
    uint8_t sid() const { return Resp[0]; }
    // The text of an identification answer: the data after the identifier
    // and its option, up to the first zero byte (Windows-1251 bytes).
    QByteArray text() const;
};

// Reads the answer at the head of rx (`received` bytes, at most
// kMaxFrame are looked at). Every length the header claims is bounded by
// the bytes that arrived.
Answer ParseFrame(const uint8_t *rx, int received);

// True when the answer is a positive answer to StartCommunication (C1)
// that is not corrupt.
bool StartAccepted(const Answer &answer);

// The data bytes from data[from], at most width of them (width < 0: no
// limit), up to the first zero byte and never past size.
QByteArray TextBytes(const uint8_t *data, int size, int from, int width = -1);

} // namespace kwp
