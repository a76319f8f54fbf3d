#include "engine/decode_codes.h"

#include "engine/codetables.h"
#include "link/hex.h"
#include "platform/stringgrid.h"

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
        out.rows.push_back(row);
    }
    return out;
}

void ClearCodeRows(TStringGrid *grid)
{
    CodeGridRule::Clear(grid);
}

void ShowCodeRows(TStringGrid *grid, const TroubleCodes &codes)
{
    if (codes.claimed == 0) {
        grid->SetRowCount(1);
        grid->SetCell(0, 0, QString::fromUtf8(NoCodesText));
        grid->SetCell(1, 0, QString());
        return;
    }
    if (codes.rows.empty()) {
        ClearCodeRows(grid);
        return;
    }
    grid->SetRowCount(int(codes.rows.size()));
    for (int k = 0; k < int(codes.rows.size()); ++k) {
        grid->SetCell(0, k, codes.rows[size_t(k)].code);
        grid->SetCell(1, k, codes.rows[size_t(k)].description);
    }
}

} // namespace engine
