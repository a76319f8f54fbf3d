// What the engine window keeps per family between runs: its geometry and
// state, the active page, the chosen list items and the two user sets as
// text. Everything read back is checked, so a hand-edited or damaged file
// can only cost the stored choices, never a broken window; a file larger
// than any the window writes, or anything but a regular file, is not read
// at all. The file is written whole (never through a symbolic link) or not
// at all.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QMainWindow;
class QTabWidget;

namespace engine {

// What of the engine window the storage keeps: the window's geometry and
// state, its page control (the first visiblePages pages can be stored),
// the chosen items of its lists and the user sets' texts, each under the
// control's object name.
struct StoredWindow {
    QMainWindow *window = nullptr;
    QTabWidget *pages = nullptr;
    int visiblePages = 0;
    // Sets the page without the user's page-change handling; -1: the first.
    std::function<void(int)> setPage;
    std::array<QComboBox *, 6> lists{};
    std::array<QLabel *, 2> userSets{};
};

// The longest user-set text ever read back; what the window writes stays
// far below it.
inline constexpr int UserSetTextLimit = 500;
// Entries of a set: the count, then at most one row per parameter row.
inline constexpr int UserSetRows = 300;

// The two below are pure (engine/userset.cpp): the fuzz targets take them
// without the window.
// "count,row,row,...," — each number followed by a comma.
QString userSetText(const int32_t *set);

// Reads a user-set text. Accepts the empty text (no rows) and texts whose
// count matches the rows that follow, with at most maxEntries rows, each
// below rowLimit and none twice. Anything else is rejected, and *rows is
// then empty.
bool parseUserSet(const QString &text, int rowLimit, int maxEntries, std::vector<int> *rows);

// Both do nothing with an empty file name. Missing keys leave the window
// as it is; a value out of range falls back to the window's default.
void restoreProperties(const StoredWindow &w, const QString &file);
bool saveProperties(const StoredWindow &w, const QString &file);
// Who tells the user that saveProperties could not write its file (the
// program shows it in the main window, which comes back as the engine
// window closes). Called once per failed save, on the UI thread.
void setSaveFailedHandler(std::function<void(const QString &file)> told);

} // namespace engine
