// The table page's statistics and limits: the three columns beside each
// value (minimum, maximum, mean), the "Сбросить статистику" button, and
// the lower and upper limit of the selected parameter, which the user sets
// or removes here and the page keeps in the family's limits file. A value
// outside its limits is drawn in the alarm colour.
#pragma once

#include "engine/ecudata.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace engine {

// Red cell, white digits: reads on the black grid whatever the face.
inline const QColor kAlarmCell{0xC0, 0x00, 0x00};

class TableStats {
public:
    // Columns of the parameter grid after the caption and the value.
    static constexpr int kFirstColumn = 2;
    static constexpr int kColumns = 3;
    static constexpr int kColumnWidth = 58;
    // The height of the controls' strip under the grid.
    static constexpr int kStripHeight = 28;

    TableStats(QWidget *parent, EcuData &data);

    QPushButton *ResetButton = nullptr; // Сбросить статистику
    QLabel *LimitsLabel = nullptr;
    QLineEdit *LowEdit = nullptr;
    QLineEdit *HighEdit = nullptr;
    QPushButton *SetLimitsButton = nullptr;
    QPushButton *ClearLimitsButton = nullptr;

    // Lays the strip out at (x, y) across width.
    void place(int x, int y, int width);
    // The row the limit controls act on: the parameter of the selected
    // grid row (-1: none); asked at each press.
    std::function<int()> SelectedRow = [] { return -1; };
    // The statistics were reset, or a limit changed: the grid is redrawn.
    std::function<void()> Changed = [] {};
    // "Сбросить статистику" was pressed (before Changed).
    std::function<void()> Reset = [] {};
    // The family's limits file (empty: limits are not kept).
    QString LimitsFile;

    // The texts of a row's three columns: empty when no pass had a number.
    // Written with the decimals of the row's value text.
    QStringList texts(int row) const;
    // The value of the row lies outside the user's limits.
    bool outside(int row) const;
    // Shows the limits of the row in the two fields.
    void showLimits(int row);

    void ResetButtonClick();
    void SetLimitsButtonClick();
    void ClearLimitsButtonClick();
    // Reads the family's limits file (at the window's start).
    void loadLimits();

private:
    EcuData &m_data;
};

} // namespace engine
