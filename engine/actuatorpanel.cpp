// The actuator panels " Управление ИМ" of the table and graph pages: the
// list of the family's actuators, the two buttons of a switch entry or the
// slider of a value entry, and the state the session reads back. The
// handlers only leave commands in the window's fields; the session sends
// them after its data requests and hands the previous entry back.
#include "engine/decode_actuator.h"
#include "engine/ecuform.h"
#include "platform/framedblock.h"
#include "platform/slider.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const char *text, QRect at)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(at);
    return b;
}

TRxSlider *makeSlider(QWidget *parent, const char *name, QPoint at)
{
    auto *s = new TRxSlider(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(at.x(), at.y(), 145, 28);
    s->hide();
    return s;
}

QLabel *makeStateLabel(QWidget *parent, const char *name, QRect at)
{
    auto *l = new QLabel(QStringLiteral("---"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(at);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QFont stateFont(QFont f)
{
    f.setBold(true);
    return f;
}

} // namespace

int TECU::StateTextWidth() const
{
    const QFontMetrics fm(stateFont(font()));
    int widest = 0;
    // A value entry's state is its position, a number up to 255.
    for (const char *text : {engine::SwitchedOnText, engine::SwitchedOffText, "255"})
        widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(text)));
    return widest + 2;
}

void TECU::buildActuatorPanels()
{
    const int bar = platform::TitleBarHeight;
    // Table page, right of the list (as wide as its longest entry); the
    // buttons as their captions need, the state the rest.
    const int x = ComboBox1->geometry().right() + 8;
    Button1 = makeButton(ActuatorFrame, "Button1", "Включить", {x, bar + 4, 90, 25});
    Button11 = makeButton(ActuatorFrame, "Button11", "Выключить", {x + 94, bar + 4, 90, 25});
    Button1->resize(std::min(90, Button1->sizeHint().width()), 25);
    Button11->setGeometry(Button1->geometry().right() + 5, bar + 4, std::min(90, Button11->sizeHint().width()), 25);
    RxSlider1 = makeSlider(ActuatorFrame, "RxSlider1", {x, bar + 3});
    const int stateX = Button11->geometry().right() + 7;
    Label3 = makeStateLabel(ActuatorFrame, "Label3", {stateX, bar + 4, ActuatorFrame->width() - stateX - 5, 25});

    // Graph page, under the list.
    Button14 = makeButton(ActuatorFrame2, "Button14", "Включить", {6, bar + 33, 70, 25});
    Button13 = makeButton(ActuatorFrame2, "Button13", "Выключить", {78, bar + 33, 74, 25});
    RxSlider2 = makeSlider(ActuatorFrame2, "RxSlider2", {6, bar + 32});
    Label4 = makeStateLabel(ActuatorFrame2, "Label4",
                            {GraphStateX, bar + 33, ActuatorFrame2->width() - GraphStateX - 4, 25});

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(ComboBox6, &QComboBox::currentIndexChanged, this, [this] { ComboBox6Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    RxSlider1->OnChange = [this] { RxSlider1Change(); };
    RxSlider2->OnChange = [this] { RxSlider2Change(); };
}

// Each panel shows the slider for a value entry and the buttons otherwise.
void TECU::showActuatorKinds()
{
    struct Panel {
        QComboBox *list;
        QPushButton *on, *off;
        TRxSlider *slider;
    };
    for (const Panel &p : {Panel{ComboBox1, Button1, Button11, RxSlider1}, Panel{ComboBox6, Button14, Button13, RxSlider2}}) {
        const int item = p.list->currentIndex();
        if (item < 0 || item >= int(ActuatorValueItems.size()))
            continue;
        const bool value = ActuatorValueItems[size_t(item)];
        p.on->setVisible(!value);
        p.off->setVisible(!value);
        p.slider->setVisible(value);
    }
}

// A command pressed for the entry chosen before and not sent yet is not
// carried over to the new entry: it was meant for the other one.
void TECU::ComboBox1Change()
{
    ActuatorMode = 0;
    ApplyActuatorChoice();
    ActuatorPending = 1;
}

void TECU::ComboBox6Change()
{
    ActuatorMode = 0;
    ApplyGraphActuatorChoice();
    ActuatorPending = 1;
}

void TECU::Button1Click()
{
    ActuatorPending = 1;
    ActuatorMode = 1;
    ReturnPrevious = 1;
}

void TECU::Button14Click()
{
    Button1Click();
}

void TECU::Button11Click()
{
    ActuatorPending = 1;
    ActuatorMode = 2;
    ReturnPrevious = 1;
}

void TECU::Button13Click()
{
    Button11Click();
}

void TECU::RxSlider1Change()
{
    ActuatorValue = RxSlider1->Position();
    ActuatorMode = 3;
    ReturnPrevious = 1;
    ActuatorPending = 1;
}

void TECU::RxSlider2Change()
{
    ActuatorValue = RxSlider2->Position();
    ActuatorMode = 3;
    ReturnPrevious = 1;
    ActuatorPending = 1;
}

void TECU::ShowActuatorState(const engine::ActuatorState &state)
{
    QLabel *label = m_tab == GraphPage ? Label4 : Label3;
    TRxSlider *slider = m_tab == GraphPage ? RxSlider2 : RxSlider1;
    if (state.label)
        label->setText(*state.label);
    if (state.position)
        slider->SetPosition(*state.position);
}
