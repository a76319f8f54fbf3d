// The errors grid's side of a trouble-code reading: how the rows the
// decoder gives are laid into the grid. Kept apart from the decoder so
// the decoder links without the widgets.
#include "engine/decode_codes.h"

#include "platform/stringgrid.h"

namespace engine {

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
