// The generic OBD-II readers: any PID's value from any bytes (nothing from
// bytes that did not all arrive), the bitmaps, readiness, the codes of
// every status, the freeze frame's code, service 09's frames joined, and
// a code-text file as read.
#include "fuzzing.h"

#include "engine/obdcodetexts.h"
#include "engine/obdpids.h"
#include "engine/obdservices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) // NOLINT(readability-identifier-naming)
{
    fuzz::Input in(data, size);
    const uint8_t pid = in.byte();
    const QByteArray value = in.chunk();
    const auto *v = reinterpret_cast<const uint8_t *>(value.constData());
    const int n = int(value.size());
    if (const obd::PidRow *row = obd::findPid(pid)) {
        FUZZ_CHECK(row->pid == pid);
        const engine::LiveValue got = obd::decodePid(*row, v, n);
        FUZZ_CHECK(n >= row->bytes || (got.text.isEmpty() && !got.number));
        FUZZ_CHECK(!got.number || std::isfinite(*got.number));
        // Bytes past the PID's own change nothing.
        if (n > row->bytes) {
            const engine::LiveValue own = obd::decodePid(*row, v, row->bytes);
            FUZZ_CHECK(own.text == got.text && own.number == got.number);
        }
    }

    obd::SupportedPids s;
    const bool taken = s.add(pid, v, n);
    FUZZ_CHECK(taken == (n >= 4 && pid % 0x20 == 0));
    for (uint8_t p : s.readable())
        FUZZ_CHECK(obd::findPid(p) && s.has(p));
    for (uint8_t p : s.unknown())
        FUZZ_CHECK(!obd::findPid(p) && s.has(p));

    if (const auto r = obd::decodeReadiness(pid, v, n)) {
        FUZZ_CHECK(n >= 4);
        FUZZ_CHECK(r->monitors.size() == (r->diesel ? 9u : 11u));
        FUZZ_CHECK(r->codeCount >= 0 && r->codeCount < 128);
    }
    for (const auto status : {obd::CodeStatus::Stored, obd::CodeStatus::Pending, obd::CodeStatus::Permanent}) {
        if (const auto codes = obd::decodeCodes(status, v, n)) {
            FUZZ_CHECK(codes->size() <= (n - 1) / 2);
            for (const QString &c : *codes)
                FUZZ_CHECK(c.size() == 5 && !obd::codeDescription(c).isEmpty());
        }
    }
    if (const auto code = obd::decodeFreezeCode(v, n))
        FUZZ_CHECK(code->isEmpty() || code->size() == 5);

    std::vector<QByteArray> frames;
    const int count = in.byte() % 8;
    for (int i = 0; i < count; ++i)
        frames.push_back(in.chunk());
    const auto type = std::array{obd::InfoType::Vin, obd::InfoType::CalibrationIds, obd::InfoType::Cvn}[pid % 3];
    const obd::InfoResult info = obd::joinInfo(type, frames, in.byte() % 8);
    FUZZ_CHECK(info.ok != !info.error.isEmpty());
    FUZZ_CHECK(info.ok || (info.vin.isEmpty() && info.texts.isEmpty()));
    FUZZ_CHECK(!info.ok || info.bytes.size() == 4 * qsizetype(frames.size()));
    FUZZ_CHECK(info.vin.isEmpty() || info.vin.size() == 17);

    // The bytes of a functional exchange split by sender: every frame kept
    // is a whole one of the bytes given.
    const QByteArray line = in.chunk();
    int garbled = 0;
    qsizetype kept = 0;
    for (const obd::EcuFrame &f : obd::splitAnswers(line, &garbled)) {
        FUZZ_CHECK(!f.data.isEmpty());
        kept += f.data.size() + 4;
    }
    FUZZ_CHECK(kept <= line.size() && garbled >= 0);

    const obd::CodeTexts t = obd::CodeTexts::parse(in.rest());
    FUZZ_CHECK(t.skippedLines() >= 0 && t.size() >= 0);
    return 0;
}
