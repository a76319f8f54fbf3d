/*
 * Builds one actuator panel inside a given frame and turns its widget events into commands in the
 * shared EcuCommandFields, which the panel only writes and never sends. The constructor makes and
 * fits the list first, so the frame can be resized before buildControls places the buttons, slider
 * and state label by that frame's width. choose moves the current actuator to the previous one,
 * stores the chosen one, and shows either the two buttons or the slider. Every handler raises
 * ActuatorPending; the button and slider handlers also pick a mode and set ReturnPrevious.
 * showState writes back only the parts of a read state that are present.
 */
#include "engine/actuatorpage.h"

#include "engine/pagewidgets.h"
#include "platform/framedblock.h"
#include "platform/slider.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace engine {

namespace {

// The slider starts hidden at a fixed 145×28 size; choose shows it only for a value entry, in the
// place the two buttons take.
TRxSlider *makeSlider(QWidget *parent, const char *name, QPoint at)
{
    auto *s = new TRxSlider(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(at.x(), at.y(), 145, 28);
    s->hide();
    return s;
}

// Takes the font by value and returns a bold copy, so the state label and stateTextWidth measure
// with the same bold font.
QFont stateFont(QFont f)
{
    f.setBold(true);
    return f;
}

QLabel *makeStateLabel(QWidget *parent, const char *name, QRect at)
{
    // The label shows "---" until showState gives it a text.
    auto *l = new QLabel(QStringLiteral("---"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(at);
    l->setFont(stateFont(l->font()));
    return l;
}

} // namespace

ActuatorPanel::ActuatorPanel(QFrame *frame, Arrangement arrangement, const Names &names, const EcuData &data,
                             EcuCommandFields &commands)
    : m_frame(frame), m_arrangement(arrangement), m_names(names), m_data(data), m_commands(commands)
{
    // Rows start below the frame's title bar: Beside puts the list at x 8 and width 241, Under at
    // x 6 and width 206.
    const int bar = platform::TitleBarHeight;
    list = arrangement == Arrangement::Beside ? makeList(frame, names.list, 8, bar + 6, 241)
                                              : makeList(frame, names.list, 6, bar + 6, 206);
    fitList(list, everyActuator());
}

// Returns the widest of the on text, the off text and "255" in the bold state font, plus 2 pixels
// of margin.
int ActuatorPanel::stateTextWidth(const QFont &font)
{
    const QFontMetrics fm(stateFont(font));
    int widest = 0;
    // A value entry's state is its position, a number up to 255.
    for (const char *text : {SwitchedOnText, SwitchedOffText, "255"})
        widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(text)));
    return widest + 2;
}

// The frame's final width must be set before this runs, because the state label takes whatever
// width is left in it.
void ActuatorPanel::buildControls()
{
    const int bar = platform::TitleBarHeight;
    const Names &n = m_names;
    if (m_arrangement == Arrangement::Beside) {
        // Right of the list; the buttons as their captions need, the state
        // the rest.
        const int x = list->geometry().right() + 8;
        on = makeButton(m_frame, n.on, "Включить", {x, bar + 4, 90, 25});
        off = makeButton(m_frame, n.off, "Выключить", {x + 94, bar + 4, 90, 25});
        // The buttons are first placed at 90 wide and then shrunk to their size hint, never wider
        // than 90; off then starts 5 pixels after on.
        on->resize(std::min(90, on->sizeHint().width()), 25);
        off->setGeometry(on->geometry().right() + 5, bar + 4, std::min(90, off->sizeHint().width()), 25);
        slider = makeSlider(m_frame, n.slider, {x, bar + 3});
        // For example, with off ending at x 400 in a 600-wide frame, the state label starts at 407
        // and is 188 wide.
        const int stateX = off->geometry().right() + 7;
        state = makeStateLabel(m_frame, n.state, {stateX, bar + 4, m_frame->width() - stateX - 5, 25});
    } else {
        on = makeButton(m_frame, n.on, "Включить", {6, bar + 33, 70, 25});
        off = makeButton(m_frame, n.off, "Выключить", {78, bar + 33, 74, 25});
        slider = makeSlider(m_frame, n.slider, {6, bar + 32});
        // For example, in a 400-wide frame the state label starts at kUnderStateX 156 and is 240
        // wide.
        state = makeStateLabel(m_frame, n.state,
                               {kUnderStateX, bar + 33, m_frame->width() - kUnderStateX - 4, 25});
    }
    // Each connection takes its own widget as its context, so it ends when that widget is
    // destroyed.
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [this] { listChanged(); });
    QObject::connect(on, &QPushButton::clicked, on, [this] { switchOn(); });
    QObject::connect(off, &QPushButton::clicked, off, [this] { switchOff(); });
    slider->OnChange = [this] { sliderMoved(); };
}

void ActuatorPanel::choose()
{
    const int item = list->currentIndex();
    // An index outside ActuatorIds, such as -1 for an empty list, leaves the fields and the
    // visible controls as they were.
    if (item < 0 || item >= int(m_data.ActuatorIds.size()))
        return;
    // The old current actuator must be copied into the previous one before the new one overwrites
    // it.
    m_commands.PreviousActuator = m_commands.CurrentActuator.load();
    m_commands.CurrentActuator = m_data.ActuatorIds[size_t(item)];
    // ActuatorValueItems lines up index for index with ActuatorIds; true means a value entry with
    // a slider.
    const bool value = m_data.ActuatorValueItems[size_t(item)];
    on->setVisible(!value);
    off->setVisible(!value);
    slider->setVisible(value);
}

// A command pressed for the entry chosen before and not sent yet is not
// carried over to the new entry: it was meant for the other one.
void ActuatorPanel::listChanged()
{
    m_commands.ActuatorMode = 0;
    choose();
    // Pending is raised even when choose returned early for an index out of range.
    m_commands.ActuatorPending = 1;
}

void ActuatorPanel::switchOn()
{
    m_commands.ActuatorPending = 1;
    // Mode 1 is the on command; switchOff below uses 2 and sliderMoved uses 3.
    m_commands.ActuatorMode = 1;
    m_commands.ReturnPrevious = 1;
}

void ActuatorPanel::switchOff()
{
    m_commands.ActuatorPending = 1;
    m_commands.ActuatorMode = 2;
    m_commands.ReturnPrevious = 1;
}

void ActuatorPanel::sliderMoved()
{
    // The position is stored before mode and pending, so a command that is already marked pending
    // always finds its value.
    m_commands.ActuatorValue = slider->Position();
    m_commands.ActuatorMode = 3;
    m_commands.ReturnPrevious = 1;
    m_commands.ActuatorPending = 1;
}

// Each part of the state is optional; a missing part leaves its widget unchanged.
void ActuatorPanel::showState(const ActuatorState &shown)
{
    if (shown.label)
        state->setText(*shown.label);
    if (shown.position)
        slider->SetPosition(*shown.position);
}

} // namespace engine
