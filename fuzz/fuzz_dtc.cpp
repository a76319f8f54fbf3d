// The engine units' trouble-code answer (58 N, then three bytes a code) of
// every family, at any length and count: the rows are the codes that
// arrived and nothing past them, each row's code text names its own two
// bytes, and the description tables answer any code bytes of any family.
#include "answers.h"

#include "engine/codetables.h"
#include "engine/decode_codes.h"

namespace {

QStringList rowsOf(const engine::TroubleCodes &c)
{
    QStringList out{QString::number(c.claimed)};
    for (const engine::TroubleCodeRow &r : c.rows)
        out << r.code << r.description;
    return out;
}

// Whether the table holds the code bytes, by a set built once (the linear
// lookup of every row would slow the run down to a crawl).
bool holds(std::span<const engine::CodeText> table, uint16_t bytes)
{
    static const auto setOf = [](std::span<const engine::CodeText> t) {
        std::vector<bool> set(0x10000);
        for (const engine::CodeText &row : t)
            set[row.bytes()] = true;
        return set;
    };
    static const std::vector<bool> r83 = setOf(engine::CodeTableR83E2());
    static const std::vector<bool> m797 = setOf(engine::CodeTableM797());
    if (table.data() == engine::CodeTableR83E2().data())
        return r83[bytes];
    if (table.data() == engine::CodeTableM797().data())
        return m797[bytes];
    FUZZ_CHECK(table.empty());
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int32_t family = fuzz::Family(in);
    const int length = fuzz::Length(in);
    const engine::RespBytes resp = fuzz::Work(in);
    const int arrived = std::clamp(length, 0, engine::RespSize);

    const engine::TroubleCodes codes = engine::DecodeTroubleCodes(family, resp, length);
    FUZZ_CHECK(codes.claimed == (arrived >= 2 ? resp[1] : 0));
    // A code counts when both its bytes arrived: 2 + 3k + 1 < arrived.
    FUZZ_CHECK(codes.rows.size() <= size_t(codes.claimed));
    FUZZ_CHECK(codes.rows.size() <= size_t(std::max(0, arrived - 1) / 3));
    const std::span<const engine::CodeText> table = engine::CodeTableFor(family);
    for (size_t k = 0; k < codes.rows.size(); ++k) {
        const engine::TroubleCodeRow &row = codes.rows[k];
        const uint8_t hi = resp[2 + 3 * k], lo = resp[3 + 3 * k];
        const QString digits = QStringLiteral("%1").arg(hi << 8 | lo, 4, 16, QLatin1Char('0')).toUpper();
        const bool known = holds(table, uint16_t(hi << 8 | lo));
        FUZZ_CHECK(row.code == (known ? QLatin1Char('P') + digits : digits));
        FUZZ_CHECK(!row.description.isEmpty() && row.description.size() < 200);
        FUZZ_CHECK(known || row.description == QString::fromUtf8(engine::UnknownCodeText));
    }
    // Bytes past those that arrived change nothing.
    FUZZ_CHECK(rowsOf(codes) == rowsOf(engine::DecodeTroubleCodes(family, fuzz::Arrived(resp, length), length)));

    // The tables on their own: any family, any code bytes.
    const uint8_t hi = in.byte(), lo = in.byte();
    for (const std::span<const engine::CodeText> t :
         {table, engine::CodeTableFor(in.int32()), engine::CodeTableR83E2(), engine::CodeTableM797()}) {
        const engine::CodeText *found = engine::FindCodeText(t, hi, lo);
        FUZZ_CHECK(bool(found) == holds(t, uint16_t(hi << 8 | lo)));
        FUZZ_CHECK(!found || found->bytes() == uint16_t(hi << 8 | lo));
        FUZZ_CHECK(!found || (found >= t.data() && found < t.data() + t.size()));
    }
    return 0;
}
