/*
 * Builds and runs the APS6.1 immobilizer window, which has a toolbar to start and end a session
 * and make a report, a parameter grid, an error grid and output controls. The buttons never talk
 * to the link. They leave a number in PendingCommand, which the session thread takes on its next
 * pass. The session calls back through the view methods at the end of the file to fill the grids
 * and to switch the start and stop buttons. Closing stops any session and shows the home window
 * again.
 */
#include "immo/aps61form.h"

#include "immo/aps61thread.h"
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
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace immo;

TAPS61 *APS61 = nullptr;

TAPS61::TAPS61(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("APS61");
    setWindowTitle(QStringLiteral(" Диагностика АПС 6.1"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD0, 0xD0, 0xD0));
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

    StaticText1 = platform::MakeTitleBar(page, "StaticText1", QStringLiteral(" Параметры"), 4, 4, 408);
    // The grid has sixteen rows and is 16 × kGridRowHeight + 4 tall, so the parameters fit with
    // the scroll bar turned off.
    StringGrid1 = MakeGrid(page, "StringGrid1", {304, 100}, 16, 4, 21, 408, 16 * kGridRowHeight + 4);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the first kAps61ParamNames.size() rows get a name in column 0 and the no-value mark in
    // column 1; ShowParameter later writes values into the same row numbers.
    for (int r = 0; r < int(kAps61ParamNames.size()); ++r) {
        StringGrid1->SetCell(0, r, QString::fromUtf8(kAps61ParamNames[std::size_t(r)]));
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    }

    StaticText2 = platform::MakeTitleBar(page, "StaticText2", QStringLiteral(" Ошибки"), 420, 4, 578);
    StringGrid2 = MakeGrid(page, "StringGrid2", {70, 484}, 1, 420, 21, 578, 16 * kGridRowHeight + 4);
    StaticText3 = platform::MakeTitleBar(page, "StaticText3", QStringLiteral(" Управление ИМ"), 420, 385, 578);
    ComboBox1 = new QComboBox(page);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(420, 407, 250, 24);
    for (const Aps61Output &o : kAps61Outputs)
        ComboBox1->addItem(QString::fromUtf8(o.item));
    // The first output is chosen from the start, so Включить sends output 1 even before the user
    // picks anything.
    ComboBox1->setCurrentIndex(0);
    Button3 = new QPushButton(QStringLiteral("Включить"), page);
    Button3->setObjectName("Button3");
    Button3->setGeometry(678, 406, 100, 26);
    Button1 = new QPushButton(QStringLiteral("Сброс ошибок"), page);
    Button1->setObjectName("Button1");
    Button1->setGeometry(890, 406, 108, 26);
    // Nothing in the program offers the reset of the immobilizer.
    Button2 = new QPushButton(QStringLiteral("Сброс иммобилайзера"), page);
    Button2->setObjectName("Button2");
    Button2->setGeometry(4, 385, 160, 26);
    Button2->setEnabled(false);
    Button2->hide();

    StatusBar1.Build(this);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    resize(1024, 600);
}

void TAPS61::Open()
{
    OpenUnitWindow(this, HomeWindow);
}

void TAPS61::SpeedButton1Click()
{
    // Disabled from the press until the session has ended.
    if (!SpeedButton1->isEnabled())
        return;
    SpeedButton1->setEnabled(false);
    // StartWhenLinkFree gets a callback that tries APS61_Thread::Start, which refuses while
    // another worker still holds the link; only SessionEnded turns this button back on.
    StartWhenLinkFree(this, this, [this] { return APS61_Thread::Start(this); });
}

void TAPS61::SpeedButton2Click()
{
    // Terminate asks the running session to end, and SessionEnded, called by the session, then
    // resets the grids and buttons; when no session runs, nothing happens.
    if (Aps61Session)
        Aps61Session->Terminate();
}

void TAPS61::ReportButtonClick()
{
    platform::MakeReport(this, QDateTime::currentDateTime(), [this](const QString &path) { return WriteReport(path); });
}

bool TAPS61::WriteReport(const QString &path) const
{
    // The report header comes from the current time and port, plus a Блок line with the window
    // title; each grid follows under its title bar's text.
    return platform::WriteGridReport(
        path, QStringLiteral("Отчёт о диагностике иммобилайзера"),
        platform::ReportHeader(QDateTime::currentDateTime(), ComPort.Settings().port)
            + QList<platform::ReportLine>{{QStringLiteral("Блок:"), windowTitle()}},
        {{StaticText1->text(), StringGrid1}, {StaticText2->text(), StringGrid2}});
}

void TAPS61::Button3Click()
{
    const int i = ComboBox1->currentIndex();
    // The command is the index plus one because 0 means no command, so index 0 becomes 1; an index
    // of -1, with nothing chosen, leaves the command as it was.
    if (i >= 0 && i < int(kAps61Outputs.size()))
        PendingCommand = i + 1;
}

void TAPS61::Button1Click()
{
    PendingCommand = kAps61ClearErrors;
}

void TAPS61::Button2Click()
{
    PendingCommand = kAps61Reset;
}

void TAPS61::closeEvent(QCloseEvent *e)
{
    // The base handler decides whether the close is accepted; the session is stopped only for a
    // close that went through.
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void TAPS61::FormClose()
{
    if (Aps61Session)
        Aps61Session->StopNow();
    for (int i = 0; i < 3; ++i)
        StatusBar1.Set(i, QString());
    ComboBox1->setCurrentIndex(0);
    if (HomeWindow)
        HomeWindow->show();
}

void TAPS61::ResetDisplays()
{
    for (int r = 0; r < StringGrid1->RowCount(); ++r)
        StringGrid1->SetCell(1, r, QString::fromLatin1(kNoValue));
    CodeGridRule::Clear(StringGrid2);
    // The output choice returns to the first item, as in the constructor, so Включить again sends
    // output 1.
    ComboBox1->setCurrentIndex(0);
}

void TAPS61::SessionStarted()
{
    ResetDisplays();
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
}

void TAPS61::SessionEnded()
{
    ResetDisplays();
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
}

void TAPS61::ShowParameter(int row, const QString &text)
{
    StringGrid1->SetCell(1, row, text);
}

void TAPS61::ClearCodeGrids()
{
    CodeGridRule::Clear(StringGrid2);
}

void TAPS61::ShowErrors(const GridLines &lines)
{
    FillCodeGrid(StringGrid2, lines);
}
