// The engine window's graph page "Параметры (график)": eight strip charts,
// each with its readout and caption, for the rows of the chosen set; the
// set chooser with the user set's check list (at most eight rows); the
// actuator panel; and, through the window's tool bar, start, pause and the
// zoom of the time axes. Fed by RefreshView once per decoded live record.
#pragma once

#include <functional>

#include "engine/actuatorpage.h"
#include "engine/ecudata.h"
#include "engine/ecuview.h"
#include "engine/usersetlist.h"

#include <QString>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QWidget;
class TDigitReadout;
class TPlacedWidget;
class TStripChart;

namespace engine {

class DigitFace;

class GraphPage {
public:
    static constexpr int GraphPanels = 8;
    // The nominal chart heights; double-click switches between them.
    static constexpr int GraphHeight = 90;
    static constexpr int GraphHeightEnlarged = 200;
    static const QString kTooManyCharts; // " Выбрано максимально возможное количество графиков"

    // userSetText: the hidden label that holds the user set as text.
    // The request interval in force (ms), which the charts' time axis is
    // scaled by; the window hands it in from the link's settings.
    std::function<double()> RequestIntervalMs = [] { return 200.0; };

    GraphPage(QWidget *page, EcuData &data, EcuCommandFields &commands, const DigitFace &digits,
              QLabel *userSetText);

    QComboBox *ComboBox5 = nullptr; // set chooser
    QListWidget *CheckParamList1 = nullptr;
    QPushButton *Button10 = nullptr; // Убрать ВСЕ
    QFrame *ActuatorFrame2 = nullptr;
    QScrollArea *GraphScroll = nullptr; // the column of panels
    // Panel k+1 is Panel[k] with its readout Parametr[k], its caption
    // ParText[k] and its chart Graph[k].
    QFrame *Panel[GraphPanels] = {};
    TDigitReadout *Parametr[GraphPanels] = {};
    QLabel *ParText[GraphPanels] = {};
    TStripChart *Graph[GraphPanels] = {};

    ActuatorPanel &actuators() { return *m_actuators; }

    void ApplyGraphSet();
    void CheckParamList1ClickCheck();
    void Button10Click();
    void SpeedButton3Click(); // Старт
    void SpeedButton4Click(); // Пауза
    void SpeedButton5Click(); // Шире
    void SpeedButton6Click(); // Уже
    void GraphDblClick(int k); // Graph1DblClick ... Graph8DblClick, k from 0

    // The chart height a panel is laid out with before the page shares out
    // extra room: GraphHeight or GraphHeightEnlarged.
    int GraphNominalHeight(int k) const { return m_graphEnlarged[k] ? GraphHeightEnlarged : GraphHeight; }
    // The set the chooser shows (a predefined one or the user's); none
    // while it shows nothing.
    const RowSet *chosenSet() const;
    // The window's start: empty charts on fresh time axes.
    void resetCharts();
    // RefreshView on the graph page.
    void refresh();

private:
    void buildStripCharts(QWidget *page, QFrame *chooser);
    void placeGraphColumn(const QSize &size);

    EcuData &m_data;
    const DigitFace &m_digits;
    std::unique_ptr<UserSetList> m_userSet;
    std::unique_ptr<ActuatorPanel> m_actuators;
    // The column right of the strip charts: its design width, or what the
    // actuator list and its state need.
    int m_sideWidth = 220;
    bool m_graphEnlarged[GraphPanels] = {};
    // A chart whose last value could not be plotted starts its next point
    // with a pen move, so a gap stays a gap.
    bool m_graphGap[GraphPanels] = {};
    TPlacedWidget *m_graphColumn = nullptr;
};

} // namespace engine
