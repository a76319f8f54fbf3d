/*
 * Builds the immobilizer window for both the APS6 and the APS6.1 from one WindowRow, which decides
 * which panes, list states and buttons exist. The buttons only store numbers in the CommandFields
 * that the running session takes once per pass, while the Show methods are the session's way to
 * fill the grids and the label. SessionStarted and SessionEnded reset every display and swap which
 * of the start and stop buttons is enabled. Closing the window stops the session and shows the
 * main window again.
 */
#include "immo/immoform.h"

#include "immo/aps_tables.h"
#include "immo/immosession.h"
#include "link/comport.h"
#include "link/startwhenfree.h"
#include "link/workers.h"
#include "platform/flatbutton.h"
#include "platform/framedblock.h"
#include "platform/reportpdf.h"
#include "platform/statuspanel.h"
#include "platform/stringgrid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace immo;

// The two windows, null until they are made.
TAPS6 *APS6 = nullptr;
TAPS61 *APS61 = nullptr;

namespace {

const QColor kFace(0xD0, 0xD0, 0xD0);

// The APS6 row has a reset command of 0, so its second button becomes "Выключить" and switches the
// chosen output off.
constexpr WindowRow kAps6Window{
    .name = "APS6",
    .caption = " Диагностика АПС6",
    .parameters = kAps6ParamNames,
    .outputs = kAps6OutputItems,
    .codesTitle = " Накопленные ошибки",
    .codesHeight = 224,
    .aps6Panes = true,
    .controlsTop = 436,
    .clearCommand = kAps6ClearCodes,
    .resetCommand = 0,
    .start = &APS6_Thread::Start,
    .session = &Aps6Session,
};

// The APS6.1 error grid is 16 rows high plus 4 pixels of frame; its nonzero reset command turns
// the second button into the hidden reset button.
constexpr WindowRow kAps61Window{
    .name = "APS61",
    .caption = " Диагностика АПС 6.1",
    .parameters = kAps61ParamNames,
    .outputs = kAps61OutputItems,
    .codesTitle = " Ошибки",
    .codesHeight = 16 * kGridRowHeight + 4,
    .aps6Panes = false,
    .controlsTop = 385,
    .clearCommand = kAps61ClearCodes,
    .resetCommand = kAps61ResetUnit,
    .start = &APS61_Thread::Start,
    .session = &Aps61Session,
};

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

// Every list has the same fixed size of 250 by 24 pixels.
QComboBox *makeList(QWidget *parent, const char *name, int x, int y)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, 250, 24);
    return c;
}

} // namespace

TAPS6::TAPS6(QWidget *parent) : ImmoForm(kAps6Window, parent) {}
TAPS61::TAPS61(QWidget *parent) : ImmoForm(kAps61Window, parent) {}

// m_row is kept by reference, so the row must outlive the window; both rows are namespace-scope
// constants.
ImmoForm::ImmoForm(const WindowRow &row, QWidget *parent) : QMainWindow(parent), m_row(row)
{
    setObjectName(QString::fromLatin1(row.name));
    setWindowTitle(QString::fromUtf8(row.caption));
    QVBoxLayout *v = platform::makeWindowBody(this, kFace);
    QWidget *central = v->parentWidget();
    auto *toolBar = new QWidget(central);
    toolBar->setObjectName("ToolBar1");
    toolBar->setFixedHeight(29);
    auto *h = new QHBoxLayout(toolBar);
    h->setContentsMargins(2, 2, 2, 2);
    SpeedButton1 = platform::makeFlatButton(toolBar, "SpeedButton1", QStringLiteral("Начать диагностику"), 145);
    SpeedButton2 = platform::makeFlatButton(toolBar, "SpeedButton2", QStringLiteral("Закончить"), 89);
    SpeedButton2->setEnabled(false);
    h->addWidget(SpeedButton1);
    h->addWidget(SpeedButton2);
    ReportButton = platform::makeFlatButton(toolBar, "ReportButton", QStringLiteral("Отчёт"), 70);
    h->addWidget(ReportButton);
    h->addStretch(1);
    v->addWidget(toolBar);
    auto *page = new QWidget(central);
    v->addWidget(page, 1);

    // Left: the parameters (and for an APS6 the state lines and the input);
    // right: the code grids, the outputs and the clear button. Made in the
    // order the focus moves through them.
    const int rows = int(row.parameters.size());
    StaticText1 = platform::MakeTitleBar(page, "StaticText1", QStringLiteral(" Параметры"), 4, 4, 408);
    // The grid is made tall enough for every parameter row plus 4 pixels, so it never needs a
    // scroll bar.
    StringGrid1 = MakeGrid(page, "StringGrid1", {304, 100}, rows, 4, 21, 408, rows * kGridRowHeight + 4);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each value cell starts at kNoValue until the session reports the parameter.
    for (int r = 0; r < rows; ++r) {
        StringGrid1->SetCell(0, r, QString::fromUtf8(row.parameters[std::size_t(r)]));
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    }
    if (row.aps6Panes) {
        StaticText5 =
            platform::MakeTitleBar(page, "StaticText5", QStringLiteral(" Текущее состояние иммобилайзера"), 4, 252, 408);
        StringGrid4 = MakeGrid(page, "StringGrid4", {403}, 1, 4, 269, 408, 160);
        StaticText4 = platform::MakeTitleBar(page, "StaticText4", QStringLiteral(" Состояние ИМ"), 4, 436, 408);
        ComboBox2 = makeList(page, "ComboBox2", 4, 458);
        for (const Aps6Input &in : kAps6Inputs)
            ComboBox2->addItem(QString::fromUtf8(in.item));
        ComboBox2->setCurrentIndex(0);
        Label1 = new QLabel(QString::fromLatin1(kNoValue), page);
        Label1->setObjectName("Label1");
        Label1->setGeometry(264, 460, 148, 20);
        QFont bold = Label1->font();
        bold.setBold(true);
        Label1->setFont(bold);
    }

    StaticText2 = platform::MakeTitleBar(page, "StaticText2", QString::fromUtf8(row.codesTitle), 420, 4, 578);
    StringGrid2 = MakeGrid(page, "StringGrid2", {70, 484}, 1, 420, 21, 578, row.codesHeight);
    if (row.aps6Panes) {
        StaticText6 = platform::MakeTitleBar(page, "StaticText6", QStringLiteral(" Текущие ошибки"), 420, 252, 578);
        StringGrid3 = MakeGrid(page, "StringGrid3", {70, 484}, 1, 420, 269, 578, 160);
    }
    const int top = row.controlsTop;
    StaticText3 = platform::MakeTitleBar(page, "StaticText3", QStringLiteral(" Управление ИМ"), 420, top, 578);
    ComboBox1 = makeList(page, "ComboBox1", 420, top + 22);
    for (const char *item : row.outputs)
        ComboBox1->addItem(QString::fromUtf8(item));
    if (row.aps6Panes) {
        // No output is chosen until a session starts; the list shows the
        // first.
        ComboBox1->setPlaceholderText(ComboBox1->itemText(0));
        ComboBox1->setCurrentIndex(-1);
    } else {
        // On the APS6.1 the first output is chosen from the start.
        ComboBox1->setCurrentIndex(0);
    }
    Button3 = makeButton(page, "Button3", QStringLiteral("Включить"), {678, top + 21, 100, 26});
    // When there is no reset command, the off button is made here, between the on and clear
    // buttons, to keep the focus order.
    if (row.resetCommand == 0)
        Button2 = makeButton(page, "Button2", QStringLiteral("Выключить"), {784, top + 21, 100, 26});
    Button1 = makeButton(page, "Button1", QStringLiteral("Сброс ошибок"), {890, top + 21, 108, 26});
    // The reset button is made after the clear button, so it comes last in the focus order.
    if (row.resetCommand != 0) {
        // Nothing in the program offers the reset of the immobilizer.
        Button2 = makeButton(page, "Button2", QStringLiteral("Сброс иммобилайзера"), {4, top, 160, 26});
        Button2->setEnabled(false);
        Button2->hide();
    }

    StatusBar1.Build(this);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // Button2 exists in both layouts, so it is always connected; what its click does depends on
    // the reset command.
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // Only the APS6 has the input list; its index is copied into the atomic field so the session
    // can read it from its own thread.
    if (ComboBox2)
        connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int i) { SelectedInput = i; });

    resize(1024, 600);
}

void ImmoForm::Open()
{
    OpenUnitWindow(this, HomeWindow);
}

void ImmoForm::SpeedButton1Click()
{
    // The row's start function returns false when a worker still holds the link.
    startFromButton(*Link, SpeedButton1, this, this, [this] { return m_row.start(*Link, this); });
}

void ImmoForm::SpeedButton2Click()
{
    // The QPointer is null when no session is running, and then the click does nothing.
    if (QPointer<platform::Worker> &session = *m_row.session)
        session->Terminate();
}

void ImmoForm::ReportButtonClick()
{
    platform::MakeReport(this, QDateTime::currentDateTime(), [this](const QString &path) { return WriteReport(path); });
}

bool ImmoForm::WriteReport(const QString &path) const
{
    // The APS6 report adds the current codes and then the state lines after the two shared grids.
    QList<platform::GridSection> grids{{StaticText1->text(), StringGrid1}, {StaticText2->text(), StringGrid2}};
    if (m_row.aps6Panes)
        grids.append({{StaticText6->text(), StringGrid3}, {StaticText5->text(), StringGrid4}});
    return platform::WriteGridReport(
        path, QStringLiteral("Отчёт о диагностике иммобилайзера"),
        platform::ReportHeader(QDateTime::currentDateTime(), Link ? Link->Settings().port : QString())
            + QList<platform::ReportLine>{{QStringLiteral("Блок:"), windowTitle()}},
        grids);
}

int ImmoForm::chosenOutput() const
{
    const int i = ComboBox1->currentIndex();
    // An index outside the list counts as no choice. For example, the APS6 list at -1 before a
    // session gives -1, so on and off do nothing.
    return i >= 0 && i < int(m_row.outputs.size()) ? i : -1;
}

void ImmoForm::Button3Click()
{
    // The command is stored as the index plus one because 0 means no pending command. For example,
    // the third output, index 2, is sent as 3.
    if (const int i = chosenOutput(); i >= 0)
        PendingCommand = i + 1;
}

void ImmoForm::Button2Click()
{
    // On the APS6.1 this is the reset command, although that button is hidden and disabled.
    if (m_row.resetCommand != 0)
        PendingCommand = m_row.resetCommand;
    else if (const int i = chosenOutput(); i >= 0)
        PendingOff = i + 1;
}

void ImmoForm::Button1Click()
{
    // Stores 9 for the APS6 or 5 for the APS6.1, to be carried out on the session's next pass.
    PendingCommand = m_row.clearCommand;
}

void ImmoForm::closeEvent(QCloseEvent *e)
{
    // FormClose runs only when the close was accepted, so a refused close leaves the session
    // running.
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void ImmoForm::FormClose()
{
    // Closing is the bounded stop: the session gives up the pass under way,
    // closes its log and port and then gives the start button back.
    if (QPointer<platform::Worker> &session = *m_row.session)
        session->StopNow();
    // Empties status panels 0 to 2.
    for (int i = 0; i < 3; ++i)
        StatusBar1.Set(i, QString());
    ComboBox1->setCurrentIndex(0);
    if (ComboBox2)
        ComboBox2->setCurrentIndex(0);
    if (HomeWindow)
        HomeWindow->show();
}

void ImmoForm::ResetDisplays()
{
    // Puts every parameter value back to kNoValue and clears whichever code and state grids this
    // window has; the APS6.1 has no StringGrid3 or StringGrid4.
    for (int r = 0; r < StringGrid1->RowCount(); ++r)
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    for (TStringGrid *g : {StringGrid2, StringGrid3, StringGrid4})
        if (g)
            CodeGridRule::Clear(g);
    // Choosing index 0 here means that after a session starts, the APS6 output list shows its
    // first output as chosen instead of none.
    ComboBox1->setCurrentIndex(0);
    if (ComboBox2)
        ComboBox2->setCurrentIndex(0);
}

void ImmoForm::SessionStarted()
{
    ResetDisplays();
    // While a session runs, only the stop button is enabled.
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
}

void ImmoForm::SessionEnded()
{
    ResetDisplays();
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
}

void ImmoForm::ShowParameter(int row, const QString &text)
{
    StringGrid1->SetCell(1, row, text);
}

void ImmoForm::ClearCodeGrids()
{
    CodeGridRule::Clear(StringGrid2);
    // StringGrid3 exists only on the APS6.
    if (StringGrid3)
        CodeGridRule::Clear(StringGrid3);
}

void ImmoForm::ShowCodes(const GridLines &lines)
{
    FillCodeGrid(StringGrid2, lines);
}

void ImmoForm::ShowCurrentCodes(const GridLines &lines)
{
    if (StringGrid3)
        FillCodeGrid(StringGrid3, lines);
}

void ImmoForm::ShowState(const QStringList &lines)
{
    if (!StringGrid4)
        return;
    // With no lines, the grid keeps its single kAps6NoState row. Otherwise each line overwrites
    // row k and the row count is grown one row ahead, so the next row already exists when it is
    // written. For example, three lines set the row count to 2, then 3, then 4.
    CodeGridRule::Clear(StringGrid4);
    StringGrid4->SetCell(0, 0, QString::fromUtf8(kAps6NoState));
    for (int k = 0; k < lines.size(); ++k) {
        StringGrid4->SetCell(0, k, lines[k]);
        StringGrid4->SetRowCount(k + 2);
    }
}

void ImmoForm::ShowInputState(const QString &text)
{
    // Only the APS6 has the input label.
    if (Label1)
        Label1->setText(text);
}
