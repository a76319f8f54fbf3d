// Configuration detection's decoding: a run of answers from any of the
// addresses it walks, decoded one after the other by one decoder (as in a
// run, so the rules that read what the panel shows see earlier answers),
// and the type rules on their own.
#include "fuzzing.h"

#include "detect/rules.h"
#include "link/frame.h"

namespace {

const uint8_t kAddresses[] = {0x10, 0x11, 0xC0, 0x41, 0xA1, 0xA0, 0xB1, 0x04, 0x30, 0x60, 0x22, 0x1F, 0x2C};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    detect::DetectionDecoder decoder;
    while (in.left() > 0) {
        const uint8_t pick = in.byte();
        // Mostly the walk's addresses, sometimes any byte.
        const uint8_t target = pick < 0xD0 ? kAddresses[pick % sizeof kAddresses] : in.byte();
        const uint8_t request[2] = {in.byte(), in.byte()};
        uint8_t tx[kwp::kBufferSize] = {};
        const int frameLength = kwp::JoinRequest(tx, target, request, 2);

        const QByteArray answer = in.chunk();
        uint8_t rx[kwp::kMaxFrame] = {};
        const int received = std::min<int>(int(answer.size()), kwp::kMaxFrame);
        std::memcpy(rx, answer.constData(), size_t(received));
        const detect::DetectionDecoder::Outcome o =
            decoder.Decode(target, kwp::ParseFrame(rx, received), tx, frameLength);
        FUZZ_CHECK(o.taken || o.log.isEmpty());
        FUZZ_CHECK(!o.linkUp || o.taken);
        FUZZ_CHECK(!o.negative || o.findings.empty());
        for (const detect::Finding &f : o.findings)
            FUZZ_CHECK(decoder.current(f.slot).size() <= kwp::kBufferSize);
    }

    // The rules alone, on the whole input.
    fuzz::Input again(data, size);
    const uint8_t code = again.byte();
    const QByteArray rest = again.rest();
    const QByteArray firmware = kwp::TextBytes(reinterpret_cast<const uint8_t *>(rest.constData()),
                                               int(rest.size()), 0);
    detect::EngineTypeText(firmware);
    detect::ClimateTypeOf(code);
    detect::SteeringTypeOf(code);
    detect::MandoTypeOf(code);
    kwp::RespBytes resp{};
    std::memcpy(resp.data(), rest.constData(), std::min<size_t>(size_t(rest.size()), resp.size()));
    detect::AirbagTypeOf(resp.data(), QString::fromLatin1(rest.left(16)));
    {
        uint8_t rx[kwp::kMaxFrame] = {};
        const int n = std::min<int>(int(rest.size()), kwp::kMaxFrame);
        std::memcpy(rx, rest.constData(), size_t(n));
        detect::ImmobilizerTypeOf(code & 1, kwp::ParseFrame(rx, n));
    }
    const QString t = detect::TextAt(resp.data(), int(resp.size()), code, int8_t(code ^ 0x5A));
    FUZZ_CHECK(t.size() <= kwp::kBufferSize);
    return 0;
}
