// Decoder of the trouble-code answer (58 N, then three bytes a code: two
// code bytes and a status) into the rows of the errors grid, and the rule
// by which that grid shows them. Plain functions of the answer bytes.
#pragma once

#include "engine/decode_live.h"

#include <QString>

#include <vector>

class TStringGrid;

namespace engine {

struct TroubleCodeRow {
    QString code;        // "P0102" from the family's table, else the four hex digits
    QString description; // "Неизвестная ошибка" for a code the table lacks
    int status = -1;     // the status byte sent after the code; -1 when it did not arrive
};

struct TroubleCodes {
    int claimed = 0;                  // the count the unit gave
    std::vector<TroubleCodeRow> rows; // the codes that really arrived, in order
};

inline constexpr char NoCodesText[] = "Ошибок нет";
inline constexpr char UnknownCodeText[] = "Неизвестная ошибка";

// resp: an answer 58 ...; only its first `length` bytes arrived. A code is
// read only when both of its bytes arrived, so a count larger than the
// answer gives the codes that came and nothing past them.
TroubleCodes DecodeTroubleCodes(int32_t family, const RespBytes &resp, int length);

// The grid as the errors page shows a reading: a count of 0 is one row
// "Ошибок нет"; otherwise one row per code that arrived (one empty row when
// none did), nothing left of an earlier reading.
void ShowCodeRows(TStringGrid *grid, const TroubleCodes &codes);
// Every row emptied and one row left.
void ClearCodeRows(TStringGrid *grid);

} // namespace engine
