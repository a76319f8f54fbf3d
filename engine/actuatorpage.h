// An actuator panel " Управление ИМ": the list of the family's actuators,
// the two buttons of a switch entry or the slider of a value entry, and the
// state the session reads back. The table and the graph page each show one.
// The panel only leaves commands in the command fields; the session sends
// them after its data requests and hands the previous entry back.
#pragma once

#include "engine/decode_actuator.h"
#include "engine/ecudata.h"
#include "engine/ecuview.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TRxSlider;

namespace engine {

class ActuatorPanel {
public:
    // Beside: the buttons right of the list (table page); Under: below it
    // (graph page), the state at kUnderStateX.
    enum class Arrangement { Beside, Under };
    struct Names {
        const char *list, *on, *off, *slider, *state;
    };
    static constexpr int kUnderStateX = 156;

    // Makes the list, as wide as its longest entry; the frame may then be
    // resized before buildControls places the rest in it.
    ActuatorPanel(QFrame *frame, Arrangement arrangement, const Names &names, const EcuData &data,
                  EcuCommandFields &commands);
    void buildControls();

    // The width the longest state text needs.
    static int stateTextWidth(const QFont &font);

    QComboBox *list = nullptr;
    QPushButton *on = nullptr;  // Включить
    QPushButton *off = nullptr; // Выключить
    TRxSlider *slider = nullptr;
    QLabel *state = nullptr;

    // The chosen entry becomes the current actuator, the one before it the
    // previous; the slider or the buttons show for it.
    void choose();
    void listChanged();
    void switchOn();
    void switchOff();
    void sliderMoved();
    void showState(const ActuatorState &state);

private:
    QFrame *const m_frame;
    const Arrangement m_arrangement;
    const Names m_names;
    const EcuData &m_data;
    EcuCommandFields &m_commands;
};

} // namespace engine
