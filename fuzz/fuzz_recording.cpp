// The readers of recordings opened for playback: any bytes, as a data file
// or a session log, read as some family or as whichever they name. A read
// either refuses the bytes or gives passes whose times never go back, whose
// values are written as the decoder writes them, and whose statistics lie
// within their own minimum and maximum.
#include "fuzzing.h"

#include "engine/catalogue.h"
#include "engine/recording.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const std::span<const engine::FamilyInfo> all = engine::families();
    const uint8_t pick = in.byte();
    const int32_t family = pick % 2 ? engine::NoFamily : all[pick / 2 % all.size()].code;
    const QByteArray bytes = in.rest();

    const engine::RecordingRead read = engine::readRecording(bytes, family);
    FUZZ_CHECK(read.recording.has_value() == (read.status == engine::RecordingRead::Status::Ok));
    if (!read.recording)
        return 0;
    const engine::Recording &rec = *read.recording;
    FUZZ_CHECK(rec.layout && rec.rows() == rec.layout->rowCount());
    FUZZ_CHECK(rec.skipped >= 0);
    engine::LiveValues values;
    for (int pass = 0; pass < rec.passCount(); ++pass) {
        FUZZ_CHECK(std::isfinite(rec.time(pass)));
        if (pass > 0)
            FUZZ_CHECK(rec.time(pass) >= rec.time(pass - 1));
        FUZZ_CHECK(rec.values(pass, values) == rec.rows());
        FUZZ_CHECK(rec.passAt(rec.time(pass)) >= pass);
    }
    const engine::LiveStats stats = rec.stats(0, rec.passCount() - 1);
    for (int r = 0; r < rec.rows(); ++r)
        if (const auto s = stats.of(r))
            FUZZ_CHECK(s->min <= s->max && s->mean() >= s->min - 1e-6 * std::abs(s->min) - 1e-9
                       && s->mean() <= s->max + 1e-6 * std::abs(s->max) + 1e-9);
    return 0;
}
