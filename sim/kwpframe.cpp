/*
 * Reads and writes KWP2000 frames for the simulator. splitFrame finds the first frame in a byte
 * buffer, and joinFrame builds one. testerFrame and answerFrame call joinFrame with the tester's
 * address F1 filled in on the side the caller leaves out. checksum and isResponsePending are used
 * by both directions.
 */
#include "sim/kwpframe.h"

namespace sim {

// Worked example: the bytes 82 10 F1 21 01 cs have format 0x82, so the header is 3 bytes, the data
// 2 bytes and the length 3 + 2 + 1 = 6.
FrameSplit splitFrame(const QByteArray &bytes)
{
    FrameSplit f;
    // No bytes yet gives Short with length 0, so the caller keeps collecting.
    if (bytes.isEmpty())
        return f;
    const uint8_t format = uint8_t(bytes[0]);
    if ((format & 0x80) == 0) {
        // No addresses: not a mode any unit here speaks; the byte alone.
        f.status = FrameSplit::Status::Malformed;
        f.length = 1;
        return f;
    }
    int header = 3;
    int dataLength = format & 0x3F;
    // A length field of 0 moves the length into the fourth byte; until that byte arrives the frame
    // stays Short with length 0.
    if (dataLength == 0) {
        if (bytes.size() < 4)
            return f;
        header = 4;
        dataLength = uint8_t(bytes[3]);
    }
    // Until this many bytes have arrived the frame is Short, but the length is already set, so a
    // line knows how many bytes to wait for.
    f.length = header + dataLength + 1;
    if (bytes.size() < f.length)
        return f;
    f.functional = (format & 0x40) != 0;
    f.target = uint8_t(bytes[1]);
    f.source = uint8_t(bytes[2]);
    // Here the length came from the fourth byte and it was 0 (as in 80 tt ss 00). The frame is
    // Malformed, and its length of 5 tells the caller how many bytes to skip.
    if (dataLength == 0) {
        f.status = FrameSplit::Status::Malformed;
        return f;
    }
    f.data = bytes.mid(header, dataLength);
    // The sum covers every byte before the last one, header included; a wrong sum still fills in
    // the data, so the frame is reported as BadSum.
    const bool sumHolds = checksum(bytes.left(f.length - 1)) == uint8_t(bytes[f.length - 1]);
    f.status = sumHolds ? FrameSplit::Status::Whole : FrameSplit::Status::BadSum;
    return f;
}

QByteArray joinFrame(uint8_t target, uint8_t source, const QByteArray &data)
{
    QByteArray f;
    // Up to 63 data bytes fit in the format byte's low six bits; a longer frame gets format 80 and
    // a separate length byte.
    if (data.size() <= 63) {
        f.append(char(0x80 + data.size()));
        f.append(char(target));
        f.append(char(source));
    } else {
        f.append(char(0x80));
        f.append(char(target));
        f.append(char(source));
        f.append(char(uint8_t(data.size())));
    }
    f.append(data);
    // The sum is taken after the data is appended, so it covers the header and the data.
    f.append(char(checksum(f)));
    return f;
}

uint8_t checksum(const QByteArray &bytes)
{
    uint8_t s = 0;
    for (char c : bytes)
        s = uint8_t(s + uint8_t(c));
    return s;
}

QByteArray testerFrame(uint8_t target, const QByteArray &data, uint8_t source)
{
    return joinFrame(target, source, data);
}

QByteArray answerFrame(uint8_t source, const QByteArray &data, uint8_t target)
{
    return joinFrame(target, source, data);
}

bool isResponsePending(const FrameSplit &frame)
{
    return frame.whole() && frame.data.size() == 3 && uint8_t(frame.data[0]) == 0x7F
           && uint8_t(frame.data[2]) == 0x78;
}

} // namespace sim
