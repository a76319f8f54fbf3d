/*
 * Builds the engine diagnosis main window and is where session results reach the pages. The
 * constructor creates the tool bar, seven tab pages (four shown) and the status bar, then copies
 * the pages' widget pointers into the window's own members. Showing and closing restore and save
 * stored properties around FormShow and FormClose, and the start and stop buttons drive the
 * session. The Show methods copy or forward results to the pages and redraw only the current one;
 * each switch to the table or graph page restarts the actuator hand-over.
 */
#include "engine/ecuform.h"

#include "engine/catalogue.h"
#include "engine/errorspage.h"
#include "engine/hiddenpages.h"
#include "engine/pagewidgets.h"
#include "engine/passportpage.h"
#include "engine/tablepage.h"
#include "engine/tablestats.h"
#include "link/comport.h"
#include "link/startwhenfree.h"
#include "link/workers.h"
#include "platform/statuspanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

TECU *ECU = nullptr;

// Cleared together in FormShow each time the window is shown.
int32_t TableFocusSeen = 0;
int32_t AdcFocusSeen = 0;
int32_t PassportFocusSeen = 0;
int32_t CarPassportFocusSeen = 0;
int32_t ZoomSteps = 0;
int32_t ChartsPaused = 0;

namespace {

// Marks a hand-over pending and zeroes mode, return flag, value and previous actuator; it runs
// when the window is shown and when the table or graph page is chosen.
void resetHandOver(engine::EcuCommandFields &c)
{
    c.ActuatorPending = 1;
    c.ActuatorMode = 0;
    c.ReturnPrevious = 0;
    c.ActuatorValue = 0;
    c.PreviousActuator = 0;
}

} // namespace

// Checked at compile time: a user set's row array must match the window's row count.
static_assert(engine::UserSetRows == TECU::kRows, "a user set holds one entry per parameter row");

QSize TOwnerTabBar::tabSizeHint(int index) const
{
    // Every tab gets the fixed TabWidth and at least the font's line height plus 8 pixels.
    QSize s = QTabBar::tabSizeHint(index);
    s.setWidth(TabWidth);
    s.setHeight(std::max(s.height(), fontMetrics().height() + 8));
    return s;
}

void TOwnerTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
        // Tabs hidden with setTabVisible are not painted. The current one is drawn bold with a
        // black frame reaching its bottom edge, the others with a grey frame one pixel shorter.
        if (!isTabVisible(i))
            continue;
        const QRect r = tabRect(i);
        p.fillRect(r, engine::kFaceGrey);
        p.setPen(i == currentIndex() ? Qt::black : Qt::gray);
        p.drawRect(r.adjusted(0, 0, -1, i == currentIndex() ? 0 : -1));
        QFont f = font();
        f.setBold(i == currentIndex());
        // The caption is fitted to the tab's width less 6 pixels.
        p.setFont(engine::fitCaption(f, tabText(i), r.width() - 6));
        p.setPen(Qt::black);
        p.drawText(r.adjusted(0, 1, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, tabText(i));
    }
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    // Qt needs the custom bar installed before any tab is added.
    setTabBar(new TOwnerTabBar(this));
}

TECU::TECU(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("ECU");
    QVBoxLayout *v = platform::makeWindowBody(this, engine::kFaceGrey);
    // The tool bar comes first because it creates ComboList9 and ComboList10, which the graph and
    // table pages take below.
    buildToolBar();
    v->addWidget(ToolBar1);

    PageControl2 = new TPageControl(v->parentWidget());
    PageControl2->setObjectName("PageControl2");
    PageControl2->setDocumentMode(true);
    v->addWidget(PageControl2, 1);

    const char *const captions[7] = {"Переменные (список)", "Параметры (график)", "Ошибки", "Паспорт",
                                     "Об.УОЗ", "Пропуски Заж.", "Парам.Экспл."};
    for (int i = 0; i < 7; ++i) {
        TabSheet[i] = new QWidget;
        TabSheet[i]->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        TabSheet[i]->setAutoFillBackground(true);
        TabSheet[i]->setPalette(palette());
        PageControl2->addTab(TabSheet[i], QString::fromUtf8(captions[i]));
    }
    // The last three pages belong to functions this program does not offer.
    for (int i = VisiblePages; i < 7; ++i)
        PageControl2->setTabVisible(i, false);
    m_table = std::make_unique<engine::TablePage>(TabSheet[TablePage], *this, *this, m_digits, ComboList10);
    m_graph = std::make_unique<engine::GraphPage>(TabSheet[GraphPage], *this, *this, m_digits, ComboList9);
    // The graph page reads the link's request interval when it asks, and 200 ms while there is no
    // link.
    m_graph->RequestIntervalMs = [this] { return Link ? double(Link->Settings().requestInterval) : 200.0; };
    m_errors = std::make_unique<engine::ErrorsPage>(TabSheet[ErrorsPage], *this);
    m_passport = std::make_unique<engine::PassportPage>(TabSheet[PassportPage]);
    engine::buildHiddenPages(TabSheet[4], TabSheet[5], TabSheet[6]);
    // Runs after all four pages exist, since it reads their widgets.
    exposeControls();
    buildPlayback(v);
    // The first page is set before currentChanged is connected, so setting it does not run
    // PageControl2Change.
    PageControl2->setCurrentIndex(TablePage);
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { m_graph->SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { m_graph->SpeedButton4Click(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { m_graph->SpeedButton5Click(); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { m_graph->SpeedButton6Click(); });
    buildStatusBar();

    // The restored size; the window itself opens maximized.
    resize(1024, 612);
    // Centres the restored size on the primary screen before maximizing, so leaving the maximized
    // state puts the window in the middle.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    setWindowState(Qt::WindowMaximized);
}

TECU::~TECU() = default;

void TECU::exposeControls()
{
    engine::TablePage &t = *m_table;
    // The window's members name the same widgets the pages hold, so code written against the
    // window's names reaches the page controls.
    StringGrid1 = t.StringGrid1;
    StringGrid2 = t.StringGrid2;
    ComboBox4 = t.ComboBox4;
    CheckParamList = t.CheckParamList;
    Button6 = t.Button6;
    Button7 = t.Button7;
    ActuatorFrame = t.ActuatorFrame;
    ComboBox1 = t.actuators().list;
    Button1 = t.actuators().on;
    Button11 = t.actuators().off;
    RxSlider1 = t.actuators().slider;
    Label3 = t.actuators().state;
    ComboBox2 = t.xy().ComboBox2;
    ComboBox3 = t.xy().ComboBox3;
    Chart1 = t.xy().Chart1;
    Series1 = t.xy().Series1;

    engine::GraphPage &g = *m_graph;
    ComboBox5 = g.ComboBox5;
    CheckParamList1 = g.CheckParamList1;
    Button10 = g.Button10;
    ActuatorFrame2 = g.ActuatorFrame2;
    ComboBox6 = g.actuators().list;
    Button14 = g.actuators().on;
    Button13 = g.actuators().off;
    RxSlider2 = g.actuators().slider;
    Label4 = g.actuators().state;
    GraphScroll = g.GraphScroll;
    std::copy(std::begin(g.Panel), std::end(g.Panel), Panel);
    std::copy(std::begin(g.Parametr), std::end(g.Parametr), Parametr);
    std::copy(std::begin(g.ParText), std::end(g.ParText), ParText);
    std::copy(std::begin(g.Graph), std::end(g.Graph), Graph);

    StringGrid3 = m_errors->StringGrid3;
    Button2 = m_errors->Button2;
    Button8 = m_errors->Button8;
    Button12 = m_errors->Button12;

    StringGrid4 = m_passport->StringGrid4;
    StringGrid5 = m_passport->StringGrid5;
    StringGrid9 = m_passport->StringGrid9;
    CarPassportFrame = m_passport->CarPassportFrame;
    StaticText12 = m_passport->StaticText12;
    Shape10 = m_passport->Shape10;
}

void TECU::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // The classic widths are where the panels start: each widens to its
    // text (a device path, "Интервал: 1000мс") and wraps when the window
    // has no more room, so no status text is ever cut. The negative-answer
    // panel, empty most of the time, gives way first.
    const int widths[4] = {200, 200, 500, 50};
    // Only panel 2 gets a stretch factor, so spare width goes to it.
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i] = new TStatusPanel(widths[i], StatusBar1);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
    setStatusBar(StatusBar1);
}

void TECU::buildToolBar()
{
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setFixedHeight(29);
    auto *h = new QHBoxLayout(ToolBar1);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(2);
    auto button = [&](const char *name, const char *caption, int width) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setAutoRaise(true);
        b->setFixedSize(width, 25);
        h->addWidget(b);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", "Начать диагностику", 145);
    SpeedButton2 = button("SpeedButton2", "Закончить", 89);
    // Stop stays disabled until a session starts.
    SpeedButton2->setEnabled(false);
    // Hidden labels holding the stored text of the graph and table user sets; readUserSets parses
    // them.
    ComboList9 = new QLabel(ToolBar1);
    ComboList9->setObjectName("ComboList9");
    ComboList9->hide();
    ComboList10 = new QLabel(ToolBar1);
    ComboList10->setObjectName("ComboList10");
    ComboList10->hide();
    SpeedButton3 = button("SpeedButton3", "Старт", 70);
    SpeedButton4 = button("SpeedButton4", "Пауза  ", 70);
    SpeedButton5 = button("SpeedButton5", "Шире  ", 70);
    SpeedButton6 = button("SpeedButton6", "Уже  ", 70);
    // The chart buttons appear only while the graph page is current.
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->hide();
    ReportButton = button("ReportButton", "Отчёт", 70);
    OpenRecordingButton = button("OpenRecordingButton", "Открыть запись", 110);
    h->addStretch(1);
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
}

void TECU::SetPanel(int panel, const QString &text)
{
    // Panels outside 0 to 3, or not yet built, are ignored.
    if (panel >= 0 && panel < 4 && StatusPanel[panel])
        StatusPanel[panel]->setText(text);
}

void TECU::SessionStarted()
{
    // A new session starts with no stored report readings and fresh statistics, and only the stop
    // button stays usable.
    ForgetReportReadings();
    ParamStats.reset();
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
    OpenRecordingButton->setEnabled(false);
}

void TECU::SessionEnded()
{
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
    OpenRecordingButton->setEnabled(true);
}

void TECU::ShowLiveValues(const engine::LiveValues &values, int rows)
{
    // Rows past kRows are not copied and a negative count copies nothing; history and statistics
    // receive values and rows as passed.
    for (int r = 0; r < std::clamp(rows, 0, kRows); ++r) {
        ParamValue[size_t(r)] = values[size_t(r)].text;
        ParamNumber[size_t(r)] = values[size_t(r)].number;
    }
    m_liveSeen = true;
    // Time stamps are seconds on m_historyClock.
    m_history.add(double(m_historyClock.nsecsElapsed()) / 1e9, values, rows);
    ParamStats.add(values, rows);
    RefreshView();
}

void TECU::ShowConverterValues(const engine::ConverterValues &values, int rows)
{
    m_table->showConverterValues(values, rows);
}

void TECU::ShowTroubleCodes(const engine::TroubleCodes &codes)
{
    m_errors->showCodes(codes);
    NoteCodesRead(codes);
}

void TECU::ClearCodeGrid()
{
    m_errors->clearCodes();
    NoteCodesCleared();
}

void TECU::ShowUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows)
{
    m_passport->showUnitPassport(rows);
}

void TECU::ShowVehiclePassport(int row, const QString &text)
{
    m_passport->showVehiclePassport(row, text);
}

void TECU::ShowEquipment(const engine::Equipment &equipment)
{
    m_passport->showEquipment(equipment);
}

void TECU::ShowActuatorState(const engine::ActuatorState &state)
{
    (m_tab == GraphPage ? m_graph->actuators() : m_table->actuators()).showState(state);
}

void TECU::SetPage(int index)
{
    // Hidden or invalid pages fall back to the table page.
    if (index < 0 || index >= VisiblePages)
        index = TablePage;
    {
        // Signals are blocked, so PageControl2Change does not run and the hand-over is not
        // restarted; m_tab is set here instead.
        const QSignalBlocker block(PageControl2);
        PageControl2->setCurrentIndex(index);
    }
    m_tab = index;
}

engine::StoredWindow TECU::storedWindow()
{
    // Everything the property store saves and restores: the window, its pages, the page setter,
    // six lists and the two user-set labels.
    engine::StoredWindow w;
    w.window = this;
    w.pages = PageControl2;
    w.visiblePages = VisiblePages;
    w.setPage = [this](int page) { SetPage(page); };
    w.lists = {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6};
    w.userSets = {ComboList10, ComboList9};
    return w;
}

void TECU::setVisible(bool visible)
{
    // Only the change from hidden to shown restores properties and runs FormShow; other calls pass
    // straight to QMainWindow.
    if (visible && !isVisible()) {
        // The stored layout and choices come first, so the start works on
        // them and the window appears where it was left.
        if (PropStorageActive)
            engine::restoreProperties(storedWindow(), PropStorageFile);
        QMainWindow::setVisible(true);
        FormShow();
        return;
    }
    QMainWindow::setVisible(visible);
}

void TECU::closeEvent(QCloseEvent *e)
{
    // Saved before the base class handles the event, so even a refused close has stored the
    // layout; FormClose runs only when the close is accepted.
    if (PropStorageActive)
        engine::saveProperties(storedWindow(), PropStorageFile);
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void TECU::FormShow()
{
    DtcCommand = 0;
    resetHandOver(*this);
    ZoomSteps = 0;
    ChartsPaused = 0;
    TableFocusSeen = 0;
    AdcFocusSeen = 0;
    PassportFocusSeen = 0;
    CarPassportFocusSeen = 0;
    // Every row shows NoValueText until live data arrives.
    for (QString &v : ParamValue)
        v = QString::fromLatin1(engine::NoValueText);
    ParamNumber.fill(0.0); // what "---" plots as
    m_passport->clearValues();
    m_graph->resetCharts();
    ParamStats.reset();
    // With no property file the limits file name is empty.
    m_table->stats().LimitsFile = PropStorageActive ? engine::ParamLimits::fileFor(PropStorageFile) : QString();
    m_table->stats().loadLimits();
    // The user sets are read before the sets are applied below, so the pages show the stored
    // choice.
    readUserSets();
    // This may be the page the stored properties restored.
    m_tab = PageControl2->currentIndex();
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->setVisible(m_tab == GraphPage);
    m_table->ApplyTableSet();
    m_graph->ApplyGraphSet();
    ApplyActuatorChoice();
    m_table->xy().ApplyXYVertical();
    m_table->xy().ApplyXYHorizontal();
    ApplyGraphActuatorChoice();
}

// A stored text that does not describe a set of this layout is dropped
// whole: half a set would show rows the user never chose.
void TECU::readUserSets()
{
    struct Source {
        QLabel *text;
        int set;
        int rowLimit;
        int maxEntries;
    };
    // The graph set gets GraphPanels as its entry cap and the table set its list's count; each
    // takes its own list's count as the row limit.
    const Source sources[] = {
        {ComboList9, kGraphUserSet, CheckParamList1->count(), GraphPanels},
        {ComboList10, kTableUserSet, CheckParamList->count(), CheckParamList->count()},
    };
    for (const Source &s : sources) {
        std::vector<int> rows;
        if (!engine::parseUserSet(s.text->text(), s.rowLimit, s.maxEntries, &rows)) {
            s.text->clear();
            rows.clear();
        }
        // An empty text, whether stored or just cleared, leaves the set as it was.
        if (s.text->text().isEmpty())
            continue;
        auto &set = ParamSet[s.set];
        set.fill(0);
        // Element 0 takes the count and the rows follow from element 1: rows 3 and 7 give 2, 3, 7,
        // 0 and so on.
        set[0] = int32_t(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            set[k + 1] = rows[k];
    }
}

void TECU::FormClose()
{
    // Stops the session, closes any played recording and brings the home window back.
    if (EcuSession)
        EcuSession->StopNow();
    closeRecording();
    if (HomeWindow)
        HomeWindow->show();
}

void TECU::SpeedButton1Click()
{
    // Disabled from the press until the session has ended: one worker on
    // the link at a time.
    if (!SpeedButton1->isEnabled() || !StartSession)
        return;
    // The lambda runs restartHandOver, then StartSession, and returns StartSession's result to
    // StartWhenLinkFree.
    SpeedButton1->setEnabled(false);
    StartWhenLinkFree(*Link, this, this, [this] {
        restartHandOver();
        return StartSession();
    });
}

void TECU::SpeedButton2Click()
{
    // Does nothing when there is no session.
    if (EcuSession)
        EcuSession->Terminate();
}

void TECU::PageControl2Change()
{
    // The chart buttons follow the page, and the hand-over is restarted for the new page.
    m_tab = PageControl2->currentIndex();
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->setVisible(m_tab == GraphPage);
    restartHandOver();
}

void TECU::ApplyActuatorChoice()
{
    m_table->actuators().choose();
}

void TECU::ApplyGraphActuatorChoice()
{
    m_graph->actuators().choose();
}

void TECU::restartHandOver()
{
    const int tab = CurrentTab();
    // Only the table and graph pages restart the hand-over; on other pages its fields are left
    // alone.
    if (tab != TablePage && tab != GraphPage)
        return;
    resetHandOver(*this);
    if (tab == TablePage)
        ApplyActuatorChoice();
    else
        ApplyGraphActuatorChoice();
}

void TECU::RefreshView()
{
    // Pages that are not current are not refreshed on an update.
    if (m_tab == TablePage)
        m_table->refresh();
    else if (m_tab == GraphPage)
        m_graph->refresh();
}
