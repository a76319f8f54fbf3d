// The pieces both immobilizer windows are built from: grey title texts
// over their grids, display-only grids painted silver with the text one
// pixel in from the cell's corner, flat tool buttons, a status bar of
// three panels, and the opening and closing of a unit window.
#pragma once

#include "immo/decode_aps.h"

#include <QLabel>
#include <QString>

#include <initializer_list>

class QMainWindow;
class QStatusBar;
class QWidget;
class TStringGrid;

namespace immo {

inline constexpr int kGridRowHeight = 22;

// A grid with these column widths; silver cells, text at left + 1, top + 1.
TStringGrid *MakeGrid(QWidget *parent, const char *name, std::initializer_list<int> widths, int rows, int x, int y,
                      int w, int h);

// Three panels: the port, the session's progress and the unit's negative
// answers (wider than they used to be: a negative answer's text and the
// port's status with its device name need the room).
class StatusPanels {
public:
    void Build(QMainWindow *window);
    void Set(int panel, const QString &text);
    QString Text(int panel) const;
    QStatusBar *Bar = nullptr;
    QLabel *Panel[3] = {};
};

// Rebuilds a code grid from its lines by the code grid rule.
void FillCodeGrid(TStringGrid *grid, const GridLines &lines);

// Shows a unit window maximised over the middle of home, and hides home.
void OpenUnitWindow(QWidget *window, QWidget *home);

} // namespace immo
