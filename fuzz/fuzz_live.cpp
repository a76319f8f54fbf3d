// The engine units' live records (21 01) and converter records (21 03) of
// every family, from a record of any length and content, and the number
// format they all go through, at any value and precision.
#include "fuzzing.h"

#include "engine/catalogue.h"
#include "engine/decode_live.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t pick = in.byte();
    // Mostly the families, sometimes any code at all.
    const int32_t family = pick < 0xF0 ? int32_t(pick % 21) - 1 : in.int32();
    const int length = int(int8_t(in.byte())) * 2; // negative lengths too
    const QByteArray record = in.take(engine::RespSize);
    engine::RespBytes resp{};
    std::memcpy(resp.data(), record.constData(), size_t(record.size()));

    engine::LiveValues values;
    const int rows = engine::DecodeLiveRecord(family, resp, length, values);
    FUZZ_CHECK(rows >= 0 && rows <= engine::ValueRows);
    FUZZ_CHECK(rows > 0 || std::all_of(values.begin(), values.end(), [](const engine::LiveValue &v) {
                   return v.text.isNull() && !v.number;
               }));
    // A number never comes without its text.
    FUZZ_CHECK(std::all_of(values.begin(), values.end(), [](const engine::LiveValue &v) {
        return !v.number || !v.text.isEmpty();
    }));
    engine::ConverterValues converter;
    const int adc = engine::DecodeConverterRecord(family, resp, length, converter);
    FUZZ_CHECK(adc >= 0 && adc <= engine::ConverterRows);

    // The format on its own: any finite or infinite value.
    double v = 0;
    const QByteArray raw = in.take(sizeof v);
    std::memcpy(&v, raw.constData(), size_t(raw.size()));
    const int p = int(int8_t(in.byte()));
    const int d = int(int8_t(in.byte()));
    const QString text = engine::FormatFixed(v, p, d);
    FUZZ_CHECK(!text.isEmpty() && text.size() < 400);
    if (std::isfinite(v) && p >= 1 && d >= 0 && d <= 6 && std::fabs(v) < 1e6 && p >= 7)
        FUZZ_CHECK(!text.contains(QLatin1Char('E')));
    return 0;
}
