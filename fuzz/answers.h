// The answers the decoder targets feed their decoders, taken from the
// input: an engine family, a length as the caller passes it, a work copy
// of any content, and a whole answer as the parser makes it from a frame
// (mostly well formed, sometimes cut short, misaddressed or with a wrong
// checksum, sometimes raw receive-buffer bytes). Beside them the copies a
// target decodes a second time to prove that the bytes past those that
// arrived are never read.
#pragma once

#include "fuzzing.h"

#include "link/frame.h"

#include <QStringList>

#include <span>

namespace fuzz {

// Mostly the family codes the catalogue knows (and a few around them),
// sometimes any code at all.
inline int32_t Family(Input &in)
{
    const uint8_t pick = in.byte();
    return pick < 0xF0 ? int32_t(pick % 21) - 1 : in.int32();
}

// The count of bytes that arrived as a caller passes it: mostly 0..254,
// sometimes any value (negative, or past the work copy).
inline int Length(Input &in)
{
    const uint8_t l = in.byte();
    return l < 0xFF ? int(l) : int(in.int32());
}

// A work copy filled from the input (zero where the input ends).
inline kwp::RespBytes Work(Input &in)
{
    kwp::RespBytes resp{};
    const QByteArray bytes = in.take(resp.size());
    std::memcpy(resp.data(), bytes.constData(), size_t(bytes.size()));
    return resp;
}

// The copy as the parser would have left it: zero past `length` bytes.
inline kwp::RespBytes Arrived(const kwp::RespBytes &resp, int length)
{
    kwp::RespBytes out{};
    const int n = std::clamp(length, 0, int(resp.size()));
    std::copy_n(resp.begin(), n, out.begin());
    return out;
}

// An answer from the input, parsed as the link parses it. `sources` are the
// units that answer the window under test.
inline kwp::Answer ParsedAnswer(Input &in, std::span<const uint8_t> sources)
{
    uint8_t rx[kwp::kBufferSize] = {};
    const uint8_t mode = in.byte();
    if ((mode & 0x0F) == 0x0F) {
        // Raw: whatever the link read (a garbled frame, noise).
        const QByteArray raw = in.chunk();
        std::memcpy(rx, raw.constData(), size_t(raw.size()));
        return kwp::ParseFrame(rx, int(raw.size()));
    }
    const uint8_t pick = in.byte();
    const uint8_t source = pick < 0xF0 ? sources[pick % sources.size()] : in.byte();
    const uint8_t target = (mode & 0x10) ? in.byte() : kwp::kTester;
    QByteArray data = in.chunk();
    // A long answer (or, on request, a short one) carries its length in a
    // byte of its own.
    const bool lengthByte = data.size() > 63 || (mode & 0x20);
    const int header = lengthByte ? 4 : 3;
    data.truncate(kwp::kBufferSize - header - 1);
    int n = 0;
    rx[n++] = uint8_t(lengthByte ? 0x80 : 0x80 + data.size());
    rx[n++] = target;
    rx[n++] = source;
    if (lengthByte)
        rx[n++] = uint8_t(data.size());
    std::memcpy(rx + n, data.constData(), size_t(data.size()));
    n += int(data.size());
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum = uint8_t(sum + rx[i]);
    rx[n++] = (mode & 0x40) ? uint8_t(sum + 1 + in.byte() % 255) : sum;
    // Cut short: the last bytes of the frame never came.
    const int received = (mode & 0x80) ? n - in.byte() % (n + 1) : n;
    return kwp::ParseFrame(rx, received);
}

// The same answer with its work copy past `length` filled from the input
// (0xFF where the input ends): what a decoder reading past the bytes that
// arrived would see differently.
inline kwp::Answer Scribbled(const kwp::Answer &a, Input &in)
{
    kwp::Answer out = a;
    for (size_t i = size_t(a.length); i < out.Resp.size(); ++i)
        out.Resp[i] = in.left() > 0 ? in.byte() : 0xFF;
    return out;
}

} // namespace fuzz
