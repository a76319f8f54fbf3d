/*
 * Reads the count byte and each three-byte code from a trouble-code answer, naming each code from
 * the family's table.
 */
#include "engine/decode_codes.h"

#include "engine/codetables.h"
#include "link/hex.h"

#include <algorithm>

namespace engine {

TroubleCodes DecodeTroubleCodes(int32_t family, const RespBytes &resp, int length)
{
    TroubleCodes out;
    length = std::clamp(length, 0, RespSize);
    if (length < 2)
        return out;
    out.claimed = resp[1];
    const std::span<const CodeText> table = CodeTableFor(family);
    for (int k = 0; k < out.claimed; ++k) {
        const int at = 2 + 3 * k;
        // With length 7 and a count of 2, code 0 takes bytes 2–4 with its status, while code 1
        // takes bytes 5–6 and keeps status -1.
        if (at + 1 >= length)
            break;
        const uint8_t hi = resp[size_t(at)], lo = resp[size_t(at + 1)];
        TroubleCodeRow row;
        if (const CodeText *known = FindCodeText(table, hi, lo)) {
            row.code = QString::fromLatin1(known->code);
            row.description = QString::fromUtf8(known->description);
        } else {
            row.code = BytesToHexCompactQ(resp.data() + at, 1);
            row.description = QString::fromUtf8(UnknownCodeText);
        }
        if (at + 2 < length)
            row.status = resp[size_t(at + 2)];
        out.rows.push_back(row);
    }
    return out;
}

} // namespace engine
