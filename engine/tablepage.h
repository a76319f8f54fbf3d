// The engine window's table page "Переменные (список)": the parameter grid
// of the chosen set, the set chooser with the user set's check list, the
// converter grid, the actuator panel and the XY chart. It reads the
// window's live data and leaves actuator commands in the command fields.
#pragma once

#include "engine/actuatorpage.h"
#include "engine/ecudata.h"
#include "engine/ecuview.h"
#include "engine/usersetlist.h"
#include "engine/xypanel.h"

#include <QFont>
#include <QHash>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QRect;
class QWidget;
class TStringGrid;

namespace engine {

class DigitFace;
class TableStats;

class TablePage {
public:
    // userSetText: the hidden label that holds the user set as text.
    TablePage(QWidget *page, EcuData &data, EcuCommandFields &commands, const DigitFace &digits,
              QLabel *userSetText);

    TStringGrid *StringGrid1 = nullptr; // parameters
    TStringGrid *StringGrid2 = nullptr; // converter readings
    QComboBox *ComboBox4 = nullptr;     // set chooser
    QListWidget *CheckParamList = nullptr;
    QPushButton *Button6 = nullptr;     // Выбрать ВСЕ
    QPushButton *Button7 = nullptr;     // Убрать ВСЕ
    QFrame *ActuatorFrame = nullptr;    // " Управление ИМ"
    QFrame *XYFrame = nullptr;          // " График y=F(x)"

    ActuatorPanel &actuators() { return *m_actuators; }
    XYPanel &xy() { return *m_xy; }

    void ApplyTableSet();
    void CheckParamListClickCheck();
    void Button6Click();
    void Button7Click();
    // The rows of the set ComboBox4 shows (empty without a choice).
    const RowSet &chosenSet() const;
    // RefreshView on the table page: the values and their statistics, then
    // (unless told not to) a point of the XY chart.
    void refresh(bool xyPoint = true);
    // The parameter row shown in a row of the grid (-1: none).
    int rowOf(int gridRow) const;
    TableStats &stats() { return *m_stats; }
    void showConverterValues(const ConverterValues &values, int rows);

private:
    void drawValueCell(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                       const TStringGrid *grid);

    EcuData &m_data;
    const DigitFace &m_digits;
    std::unique_ptr<UserSetList> m_userSet;
    std::unique_ptr<ActuatorPanel> m_actuators;
    std::unique_ptr<XYPanel> m_xy;
    std::unique_ptr<TableStats> m_stats;
    // The parameter whose limits the fields show.
    int m_limitsShown = -1;
    // Captions never change between redraws: their fitted faces are kept
    // (index 1 for the highlighted, bold ones).
    QHash<QString, QFont> m_captionFonts[2];
    QFont m_digitFont;
};

} // namespace engine
