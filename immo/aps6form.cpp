/*
 * Builds and runs the APS6 immobilizer window: parameters, current state lines and an input
 * readout on the left, and the accumulated and current error grids with output controls on the
 * right. The buttons only leave numbers for the session thread: PendingCommand for switching an
 * output on or clearing codes, PendingOff for switching an output off, while SelectedInput follows
 * the input list. The session calls the view methods at the end of the file to fill the grids, the
 * state lines and the input label, and to switch the start and stop buttons. Closing stops the
 * session and shows the home window again.
 */
#include "immo/aps6form.h"

#include "immo/aps6thread.h"
#include "immo/aps_tables.h"
#include "link/startwhenfree.h"
#include "link/workers.h"
#include "link/comport.h"
#include "platform/framedblock.h"
#include "platform/reportpdf.h"
#include "platform/stringgrid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace immo;

TAPS6 *APS6 = nullptr;

namespace {

const QColor kFace(0xD0, 0xD0, 0xD0);

} // namespace

TAPS6::TAPS6(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("APS6");
    setWindowTitle(QStringLiteral(" Диагностика АПС6"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFace);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *toolBar = new QWidget(central);
    toolBar->setObjectName("ToolBar1");
    toolBar->setFixedHeight(29);
    auto *h = new QHBoxLayout(toolBar);
    h->setContentsMargins(2, 2, 2, 2);
    SpeedButton1 = MakeFlatButton(toolBar, "SpeedButton1", QStringLiteral("Начать диагностику"), 145);
    SpeedButton2 = MakeFlatButton(toolBar, "SpeedButton2", QStringLiteral("Закончить"), 89);
    SpeedButton2->setEnabled(false);
    h->addWidget(SpeedButton1);
    h->addWidget(SpeedButton2);
    ReportButton = MakeFlatButton(toolBar, "ReportButton", QStringLiteral("Отчёт"), 70);
    h->addWidget(ReportButton);
    h->addStretch(1);
    v->addWidget(toolBar);
    auto *page = new QWidget(central);
    v->addWidget(page, 1);
    setCentralWidget(central);

    // Left: parameters, state lines, the input; right: the two code grids,
    // the outputs and the clear button.
    StaticText1 = platform::MakeTitleBar(page, "StaticText1", QStringLiteral(" Параметры"), 4, 4, 408);
    // The grid has ten rows and is 10 × kGridRowHeight + 4 tall, so the parameters fit with the
    // scroll bar off.
    StringGrid1 = MakeGrid(page, "StringGrid1", {304, 100}, 10, 4, 21, 408, 10 * kGridRowHeight + 4);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < int(kAps6ParamNames.size()); ++r) {
        StringGrid1->SetCell(0, r, QString::fromUtf8(kAps6ParamNames[std::size_t(r)]));
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    }
    StaticText5 = platform::MakeTitleBar(page, "StaticText5", QStringLiteral(" Текущее состояние иммобилайзера"), 4, 252, 408);
    StringGrid4 = MakeGrid(page, "StringGrid4", {403}, 1, 4, 269, 408, 160);
    StaticText4 = platform::MakeTitleBar(page, "StaticText4", QStringLiteral(" Состояние ИМ"), 4, 436, 408);
    ComboBox2 = new QComboBox(page);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setGeometry(4, 458, 250, 24);
    for (const Aps6Input &in : kAps6Inputs)
        ComboBox2->addItem(QString::fromUtf8(in.item));
    ComboBox2->setCurrentIndex(0);
    // Label1 shows the state of the input chosen in ComboBox2; it starts at the no-value mark
    // until ShowInputState replaces it.
    Label1 = new QLabel(QString::fromLatin1(kNoValue), page);
    Label1->setObjectName("Label1");
    Label1->setGeometry(264, 460, 148, 20);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    StaticText2 = platform::MakeTitleBar(page, "StaticText2", QStringLiteral(" Накопленные ошибки"), 420, 4, 578);
    StringGrid2 = MakeGrid(page, "StringGrid2", {70, 484}, 1, 420, 21, 578, 224);
    StaticText6 = platform::MakeTitleBar(page, "StaticText6", QStringLiteral(" Текущие ошибки"), 420, 252, 578);
    StringGrid3 = MakeGrid(page, "StringGrid3", {70, 484}, 1, 420, 269, 578, 160);
    StaticText3 = platform::MakeTitleBar(page, "StaticText3", QStringLiteral(" Управление ИМ"), 420, 436, 578);
    ComboBox1 = new QComboBox(page);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(420, 458, 250, 24);
    for (const Aps6Output &o : kAps6Outputs)
        ComboBox1->addItem(QString::fromUtf8(o.item));
    // No output is chosen until a session starts; the list shows the first.
    ComboBox1->setPlaceholderText(ComboBox1->itemText(0));
    // While the index is -1, both Включить and Выключить fail their range check and do nothing;
    // ResetDisplays sets index 0 when a session starts.
    ComboBox1->setCurrentIndex(-1);
    Button3 = new QPushButton(QStringLiteral("Включить"), page);
    Button3->setObjectName("Button3");
    Button3->setGeometry(678, 457, 100, 26);
    Button2 = new QPushButton(QStringLiteral("Выключить"), page);
    Button2->setObjectName("Button2");
    Button2->setGeometry(784, 457, 100, 26);
    Button1 = new QPushButton(QStringLiteral("Сброс ошибок"), page);
    Button1->setObjectName("Button1");
    Button1->setGeometry(890, 457, 108, 26);

    StatusBar1.Build(this);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // The index is copied into SelectedInput at every change of the list, so the session reads the
    // choice from a field rather than from the widget.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int i) { SelectedInput = i; });

    resize(1024, 600);
}

void TAPS6::Open()
{
    OpenUnitWindow(this, HomeWindow);
}

void TAPS6::SpeedButton1Click()
{
    // Disabled from the press until the session has ended: one session on
    // the link at a time.
    if (!SpeedButton1->isEnabled())
        return;
    SpeedButton1->setEnabled(false);
    // StartWhenLinkFree gets a callback that tries APS6_Thread::Start, which refuses while another
    // worker holds the link; SessionEnded turns the button back on.
    StartWhenLinkFree(this, this, [this] { return APS6_Thread::Start(this); });
}

void TAPS6::SpeedButton2Click()
{
    // Terminate asks the session to end, and SessionEnded, called by the session, resets the
    // displays and buttons; when no session runs, nothing happens.
    if (Aps6Session)
        Aps6Session->Terminate();
}

void TAPS6::ReportButtonClick()
{
    platform::MakeReport(this, QDateTime::currentDateTime(), [this](const QString &path) { return WriteReport(path); });
}

bool TAPS6::WriteReport(const QString &path) const
{
    // The sections follow in this order: parameters, accumulated errors, current errors, then the
    // state lines. Each sits under its title bar's text, after a header of time, port and the
    // window title.
    return platform::WriteGridReport(
        path, QStringLiteral("Отчёт о диагностике иммобилайзера"),
        platform::ReportHeader(QDateTime::currentDateTime(), ComPort.Settings().port)
            + QList<platform::ReportLine>{{QStringLiteral("Блок:"), windowTitle()}},
        {{StaticText1->text(), StringGrid1},
         {StaticText2->text(), StringGrid2},
         {StaticText6->text(), StringGrid3},
         {StaticText5->text(), StringGrid4}});
}

void TAPS6::Button3Click()
{
    const int i = ComboBox1->currentIndex();
    if (i >= 0 && i < int(kAps6Outputs.size()))
        PendingCommand = i + 1;
}

void TAPS6::Button2Click()
{
    const int i = ComboBox1->currentIndex();
    // Выключить leaves the same output number in PendingOff, a field apart from PendingCommand, so
    // a pending on and a pending off can both wait for the session.
    if (i >= 0 && i < int(kAps6Outputs.size()))
        PendingOff = i + 1;
}

void TAPS6::Button1Click()
{
    // The clearing request replaces any output command that the session has not yet taken.
    PendingCommand = kAps6ClearCodes;
}

void TAPS6::closeEvent(QCloseEvent *e)
{
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void TAPS6::FormClose()
{
    // Closing is the bounded stop: the session gives up the pass under way,
    // closes its log and port and then gives the start button back.
    if (Aps6Session)
        Aps6Session->StopNow();
    for (int i = 0; i < 3; ++i)
        StatusBar1.Set(i, QString());
    // Both lists go back to their first item, so a reopened window starts from it.
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
    if (HomeWindow)
        HomeWindow->show();
}

void TAPS6::ResetDisplays()
{
    for (int r = 0; r < StringGrid1->RowCount(); ++r)
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    // The error grids and the state grid are emptied as well, so nothing of a previous session is
    // left.
    for (TStringGrid *g : {StringGrid2, StringGrid3, StringGrid4})
        CodeGridRule::Clear(g);
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
}

void TAPS6::SessionStarted()
{
    ResetDisplays();
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
}

void TAPS6::SessionEnded()
{
    ResetDisplays();
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
}

void TAPS6::ShowParameter(int row, const QString &text)
{
    StringGrid1->SetCell(1, row, text);
}

void TAPS6::ClearCodeGrids()
{
    // Only the two error grids are cleared; the state grid keeps its lines until the next
    // ShowState.
    CodeGridRule::Clear(StringGrid2);
    CodeGridRule::Clear(StringGrid3);
}

void TAPS6::ShowState(const QStringList &lines)
{
    // With no lines, the single row shows kAps6NoState. Otherwise each line k overwrites row k,
    // the first replacing that text, and the row count is then set to k + 2; for example, two
    // lines end with a row count of 3.
    CodeGridRule::Clear(StringGrid4);
    StringGrid4->SetCell(0, 0, QString::fromUtf8(kAps6NoState));
    for (int k = 0; k < lines.size(); ++k) {
        StringGrid4->SetCell(0, k, lines[k]);
        StringGrid4->SetRowCount(k + 2);
    }
}

void TAPS6::ShowInputState(const QString &text)
{
    Label1->setText(text);
}

void TAPS6::ShowCodes(const GridLines &current, const GridLines &accumulated)
{
    FillCodeGrid(StringGrid3, current);
    FillCodeGrid(StringGrid2, accumulated);
}
