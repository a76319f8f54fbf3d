// What the engine window keeps per family between runs: its geometry and
// state, the active page, the chosen list items and the two user sets as
// text. Everything read back is checked, so a hand-edited or damaged file
// can only cost the stored choices, never a broken window.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class TECU;

namespace engine {

// The longest user-set text ever read back; what the window writes stays
// far below it.
inline constexpr int UserSetTextLimit = 500;

// "count,row,row,...," — each number followed by a comma.
QString userSetText(const int32_t *set);

// Reads a user-set text. Accepts the empty text (no rows) and texts whose
// count matches the rows that follow, with at most maxEntries rows, each
// below rowLimit and none twice. Anything else is rejected.
bool parseUserSet(const QString &text, int rowLimit, int maxEntries, std::vector<int> *rows);

// Both do nothing with an empty file name. Missing keys leave the window
// as it is; a value out of range falls back to the window's default.
void restoreProperties(TECU &w, const QString &file);
bool saveProperties(TECU &w, const QString &file);

} // namespace engine
