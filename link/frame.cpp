/*
 * Builds the tester's KWP2000 request frames and reads the unit's answer at the head of a receive
 * buffer. JoinRequest writes the format, target, tester address, data and checksum; RequestFrame
 * wraps it in a buffer of its own. frameSize and SplitFrame both take the format byte's low six
 * bits as the length, with 0 meaning a separate length byte. ParseFrame builds an Answer on
 * SplitFrame's view and copies only data bytes that arrived, and StartAccepted judges that Answer.
 */
#include "link/frame.h"

#include <algorithm>
#include <cstring>

namespace kwp {

int JoinRequest(uint8_t *out, uint8_t target, const uint8_t *data, int n)
{
    // An n outside 1..63 is clamped without notice; an n of 0 still copies data[0].
    n = std::clamp(n, 1, 63);
    // With n = 2 a physical target gets 0x82, and the functional address gets 0xC2.
    out[0] = uint8_t((target == kFunctionalObd ? 0xC0 : 0x80) + n);
    out[1] = target;
    out[2] = kTester;
    std::memcpy(out + 3, data, size_t(n));
    // The sum wraps modulo 256: 82 10 F1 21 01 adds up to 421, so the checksum is 0xA5.
    uint8_t sum = 0;
    for (int i = 0; i < n + 3; ++i)
        sum = uint8_t(sum + out[i]);
    out[n + 3] = sum;
    return n + 4;
}

QByteArray RequestFrame(uint8_t target, const uint8_t *data, int n)
{
    // 67 bytes holds the largest frame JoinRequest writes: 63 data bytes plus 4.
    uint8_t frame[63 + 4];
    return QByteArray(reinterpret_cast<const char *>(frame), JoinRequest(frame, target, data, n));
}

int frameSize(const uint8_t *rx, int received)
{
    if (received < 1)
        return 0;
    if (rx[0] < 0x80)
        return -1;
    // A format of 0x83 gives 3 + 3 + 1 = 7; 0x80 with rx[3] = 0x10 gives 4 + 16 + 1 = 21 once the
    // length byte has arrived.
    const int length = rx[0] & 0x3F;
    if (length != 0)
        return 3 + length + 1;
    return received < 4 ? 0 : 4 + rx[3] + 1;
}

FrameView SplitFrame(const uint8_t *rx, int received)
{
    FrameView f;
    received = std::clamp(received, 0, kMaxFrame);
    // With fewer than three bytes every field keeps its default and valid stays false.
    if (!rx || received < 3)
        return f;
    f.valid = true;
    f.kwpFormat = rx[0] >= 0x80;
    f.target = rx[1];
    f.source = rx[2];
    // The address mode is in the format byte's top two bits, the length in
    // the other six; a length of 0 says a length byte follows.
    if (f.kwpFormat && (rx[0] & 0x3F) == 0) {
        f.header = 4;
        // Until the length byte arrives the claimed length is 0.
        f.claimed = received > 3 ? rx[3] : 0;
    } else {
        f.header = 3;
        // A format byte below 0x80 claims no data, so complete stays false and no checksum is
        // checked.
        f.claimed = f.kwpFormat ? rx[0] & 0x3F : 0;
    }
    f.dataBytes = std::clamp(received - f.header, 0, f.claimed);
    f.frameBytes = std::min(f.header + f.claimed + 1, received);
    // The checksum is checked only once header, claimed data and checksum have all arrived.
    f.complete = f.kwpFormat && received >= f.header + f.claimed + 1;
    if (f.complete) {
        uint8_t sum = 0;
        for (int i = 0; i < f.header + f.claimed; ++i)
            sum = uint8_t(sum + rx[i]);
        f.checksumOk = sum == rx[f.header + f.claimed];
    }
    return f;
}

QByteArray TextBytes(const uint8_t *data, int size, int from, int width)
{
    if (!data || from < 0 || from >= size)
        return {};
    // Compared with what is left, so that no width can overflow the sum.
    const int end = width < 0 || width > size - from ? size : from + width;
    QByteArray out;
    for (int i = from; i < end && data[i] != 0; ++i)
        out.append(char(data[i]));
    return out;
}

QByteArray Answer::text() const
{
    // Offset 2 skips the response identifier and its option; length bounds the text to the data
    // that was copied.
    return TextBytes(Resp.data(), length, 2);
}

Answer ParseFrame(const uint8_t *rx, int received)
{
    Answer a;
    // dataBytes never exceeds claimed, at most 255, so the memcpy below fits Resp.
    a.received = std::clamp(received, 0, kMaxFrame);
    a.frame = SplitFrame(rx, a.received);
    // An answer without three header bytes keeps length 0 and an empty frameBytes.
    if (!a.frame.valid)
        return a;
    a.forTester = a.frame.target == kTester;
    a.source = a.frame.source;
    a.length = a.frame.dataBytes;
    std::memcpy(a.Resp.data(), rx + a.frame.header, size_t(a.length));
    a.frameBytes = QByteArray(reinterpret_cast<const char *>(rx), a.frame.frameBytes);
    return a;
}

bool StartAccepted(const Answer &a)
{
    // length > 0 makes sure Resp[0] is real data rather than the zero fill.
    return a.length > 0 && !a.corrupt() && a.sid() == 0xC1;
}

} // namespace kwp
