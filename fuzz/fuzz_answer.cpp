// The answer parser and the response-pending rule as the link applies it:
// whatever bytes a unit, a broken adapter or line noise put on the line,
// the answer a decoder gets claims no byte that did not arrive, its work
// copy is zero past what it holds, and the log record of it can be
// written. The link's reading of an exchange off the line, from the same
// bytes: the echo is the frame's own bytes or nothing, an answer called
// whole is one valid frame, pending frames are skipped whole, and no byte
// is kept past the buffer.
#include "fuzzing.h"

#include "link/answerreader.h"
#include "link/frame.h"
#include "link/negresp.h"
#include "link/sessionlog.h"
#include "sim/feedline.h"

namespace {

void ReadOffTheLine(const uint8_t *frame, int n, const QByteArray &line)
{
    sim::FeedLine adapter(line);
    const int quiet = kline::QuietMs(0);
    const kline::EchoRead e = kline::ReadEcho(adapter, quiet, frame, n, frame[0] == 0x81, {});
    FUZZ_CHECK(e.got >= 0 && e.got <= n);
    uint8_t buf[kline::kMaxFrame + 1];
    buf[kline::kMaxFrame] = 0xA5; // a byte past the buffer that must stay as it is
    const kline::AnswerRead a = kline::ReadAnswer(adapter, quiet, buf, {});
    FUZZ_CHECK(buf[kline::kMaxFrame] == 0xA5);
    FUZZ_CHECK(a.received >= 0 && a.received <= kline::kMaxFrame);
    FUZZ_CHECK(a.received + a.dropped + 7 * a.pending <= line.size());
    if (a.whole) {
        const kwp::FrameView f = kwp::SplitFrame(buf, a.received);
        FUZZ_CHECK(f.complete && f.checksumOk && f.frameBytes == a.received);
        FUZZ_CHECK(!kline::IsResponsePending(buf, a.received));
        FUZZ_CHECK(!kwp::ParseFrame(buf, a.received).corrupt());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    // How many bytes the reader says arrived: any count, also one larger
    // than what the input gives (the buffer is zero past it).
    const int claimed = in.byte();
    const QByteArray bytes = in.rest();
    uint8_t rx[kwp::kBufferSize] = {};
    std::memcpy(rx, bytes.constData(), std::min<size_t>(size_t(bytes.size()), sizeof rx));
    const int received = std::min<int>(claimed, kwp::kBufferSize);

    // The answer as the link reads it off the line: pending frames skipped,
    // the rest parsed.
    sim::FeedLine line(QByteArray(reinterpret_cast<const char *>(rx), received));
    uint8_t buf[kline::kMaxFrame] = {};
    const kline::AnswerRead read = kline::ReadAnswer(line, kline::QuietMs(0), buf, {});
    FUZZ_CHECK(read.received + read.dropped + 7 * read.pending <= received);
    const kwp::Answer a = kwp::ParseFrame(buf, read.received);
    FUZZ_CHECK(a.received == read.received);
    FUZZ_CHECK(a.length >= 0 && a.length <= a.received);
    FUZZ_CHECK(a.frameBytes.size() <= a.received);
    FUZZ_CHECK(a.frame.dataBytes <= a.frame.claimed);
    FUZZ_CHECK(a.frame.valid || (a.length == 0 && a.frameBytes.isEmpty()));
    FUZZ_CHECK(!a.frame.complete || a.frame.frameBytes == a.frame.header + a.frame.claimed + 1);
    for (int i = a.length; i < kwp::kBufferSize; ++i)
        FUZZ_CHECK(a.Resp[size_t(i)] == 0);
    const QByteArray text = a.text();
    FUZZ_CHECK(text.size() <= std::max(0, a.length - 2) && !text.contains('\0'));
    FUZZ_CHECK(a.from(a.source) == a.forTester);

    // The frame view alone, at every length the buffer may claim.
    const kwp::FrameView f = kwp::SplitFrame(rx, claimed);
    FUZZ_CHECK(f.frameBytes <= std::min<int>(claimed, kwp::kBufferSize));
    // The length rule and the frame view agree on every frame.
    const int whole = kwp::frameSize(rx, std::min<int>(claimed, kwp::kBufferSize));
    FUZZ_CHECK(!(f.complete && whole > 0) || f.frameBytes == whole);
    FUZZ_CHECK(f.dataBytes >= 0 && f.dataBytes <= f.claimed);

    // The log line of the answer, after a request frame made of the input.
    uint8_t tx[kwp::kBufferSize] = {};
    const int n = 1 + (claimed % 25);
    const int frameLength = kwp::JoinRequest(tx, uint8_t(claimed), rx, n);
    FUZZ_CHECK(frameLength == n + 4);
    const QByteArray record = SessionLog::RecordText(tx, frameLength, a, claimed & 1);
    // Always the record's three lines, whatever the unit's text holds.
    FUZZ_CHECK(record.endsWith("\n\n") && record.count('\n') == 3 && !record.contains('\0') && !record.contains('\r'));

    // The start rule reads the same answer from the same bytes.
    const bool accepted = kwp::StartAccepted(kwp::ParseFrame(buf, read.received));
    FUZZ_CHECK(!accepted || (a.length > 0 && a.Resp[0] == 0xC1));

    ReadOffTheLine(tx, frameLength, QByteArray(reinterpret_cast<const char *>(tx), frameLength) + bytes);
    ReadOffTheLine(tx, frameLength, bytes);

    TErrorECU texts;
    FUZZ_CHECK(!texts.ErrorText(uint8_t(claimed)).isEmpty());
    return 0;
}
