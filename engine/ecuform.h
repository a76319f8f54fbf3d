// The engine unit window: the live data of a session (captions, value
// texts, parameter sets, chart scales), the command fields through which
// its buttons ask the session for something, and its pages.
#pragma once

#include "engine/digitface.h"
#include "engine/ecuview.h"
#include "engine/layouts.h"
#include "engine/report.h"

#include <QFont>
#include <QHash>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolButton;
class TPlacedWidget;
class TStringGrid;
class TStripChart;
class TXYChart;
class TXYSeries;
class TRxSlider;

// Tabs painted by the window: light grey, the active caption bold, all of
// one width.
class TOwnerTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;
    static constexpr int TabWidth = 145;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent *e) override;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);
};

// Module state of the window, UI thread only. A focus flag becomes 1 once
// its grid has been drawn with the focus and lets the selected row light up.
extern int32_t TableFocusSeen;
extern int32_t AdcFocusSeen;
extern int32_t PassportFocusSeen;
extern int32_t CarPassportFocusSeen;
extern int32_t ZoomSteps;
extern int32_t ChartsPaused;

class TECU : public QMainWindow, public engine::EcuView, public engine::EcuCommandFields {
    Q_OBJECT
public:
    static constexpr int kRows = 300;
    static constexpr int kSets = 11;

    explicit TECU(QWidget *parent = nullptr);
    ~TECU() override;

    // Live data, indexed by parameter row.
    std::array<QString, kRows> ParamCaption;
    std::array<QString, kRows> ParamValue;
    // What the charts plot of each row: the number its ParamValue text
    // stands for, none where the text is no number.
    std::array<std::optional<double>, kRows> ParamNumber;
    std::array<std::array<int32_t, kRows>, kSets> ParamSet{};
    std::array<engine::ParamScale, kRows> ParamScale{};
    std::array<uint8_t, 30> ActuatorIds{};
    // Entries the slider drives, by list index (set with ActuatorIds).
    std::array<bool, 30> ActuatorValueItems{};

    // The command fields (DtcCommand, ActuatorPending, ...) come from
    // engine::EcuCommandFields: the buttons write them, the session takes them.

    // Seconds between the last two live-data updates (written by the session).
    std::atomic<double> SamplePeriod{0.0};

    // The index of PageControl2, mirrored so the session thread can read it
    // without touching a widget: 0 table, 1 graph, 2 errors, 3 passport.
    int CurrentTab() const override { return m_tab.load(); }

    // Window-layout saving; the choice step switches it on with the
    // family's file.
    bool PropStorageActive = false;

    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QTabWidget *PageControl2 = nullptr;
    QLabel *StatusPanel[4] = {};         // port, session, negative answer, interval

    // The session's side (engine::EcuView). UI thread, but for the first three.
    engine::EcuCommandFields &Commands() override { return *this; }
    void SetSamplePeriod(double seconds) override { SamplePeriod = seconds; }
    void SetPanel(int panel, const QString &text) override;
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    LinkNotice *Notice() override { return LinkNoticeWindow; }
    void ShowLiveValues(const engine::LiveValues &values, int rows) override;
    void ShowConverterValues(const engine::ConverterValues &values, int rows) override;
    void ShowTroubleCodes(const engine::TroubleCodes &codes) override;
    void ClearCodeGrid() override;
    void ShowUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows) override;
    void ShowVehiclePassport(int row, const QString &text) override;
    void ShowEquipment(const engine::Equipment &equipment) override;
    void ShowActuatorState(const engine::ActuatorState &state) override;
    void ShowExchangeStats(const engine::ExchangeStats &stats) override { m_stats = stats; }
    void ShowLinkInUse(const QString &text) override { m_linkInUse = text; }

    // UI thread only.
    void RefreshView();

    // The connection-lost notice of the shell; set when the windows are made.
    LinkNotice *LinkNoticeWindow = nullptr;

    // The family's property file (relative to the working folder), set by
    // the choice step together with PropStorageActive.
    QString PropStorageFile;

    // Starts the engine session (false: refused); set by the session's side
    // of the program.
    std::function<bool()> StartSession;

    // Pages of PageControl2 (index order, engine::EcuView::Page); 4 to 6 are
    // never shown.
    static constexpr int VisiblePages = 4;

    // Tool bar.
    QWidget *ToolBar1 = nullptr;
    QLabel *ComboList9 = nullptr;        // graph-page user set as text (hidden)
    QLabel *ComboList10 = nullptr;       // table-page user set as text (hidden)
    QToolButton *SpeedButton3 = nullptr; // Старт
    QToolButton *SpeedButton4 = nullptr; // Пауза
    QToolButton *SpeedButton5 = nullptr; // Шире
    QToolButton *SpeedButton6 = nullptr; // Уже
    QToolButton *ReportButton = nullptr; // Отчёт
    QStatusBar *StatusBar1 = nullptr;
    QWidget *TabSheet[7] = {};

    // Table page.
    TStringGrid *StringGrid1 = nullptr;  // parameters
    TStringGrid *StringGrid2 = nullptr;  // converter readings
    QComboBox *ComboBox4 = nullptr;      // set chooser
    QListWidget *CheckParamList = nullptr;
    QPushButton *Button6 = nullptr;      // Выбрать ВСЕ
    QPushButton *Button7 = nullptr;      // Убрать ВСЕ
    QFrame *ActuatorFrame = nullptr;     // " Управление ИМ"
    QComboBox *ComboBox1 = nullptr;      // actuators
    QFrame *XYFrame = nullptr;           // " График y=F(x)"
    QComboBox *ComboBox2 = nullptr;      // XY vertical
    QComboBox *ComboBox3 = nullptr;      // XY horizontal

    // Graph page: the lists the choice step fills and the storage keeps.
    QComboBox *ComboBox5 = nullptr;      // set chooser
    QListWidget *CheckParamList1 = nullptr;
    QComboBox *ComboBox6 = nullptr;      // actuators

    // Graph page, strip charts: panel k+1 is Panel[k] with its readout
    // Parametr[k], its caption ParText[k] and its chart Graph[k].
    static constexpr int GraphPanels = 8;
    QFrame *Panel[GraphPanels] = {};
    TDigitReadout *Parametr[GraphPanels] = {};
    QLabel *ParText[GraphPanels] = {};
    TStripChart *Graph[GraphPanels] = {};
    QPushButton *Button10 = nullptr;     // Убрать ВСЕ
    QFrame *ActuatorFrame2 = nullptr;    // " Управление ИМ" of the graph page
    QScrollArea *GraphScroll = nullptr;  // the column of panels
    // The table page's XY chart and its series (Series1 is Chart1's).
    TXYChart *Chart1 = nullptr;
    TXYSeries *Series1 = nullptr;
    // The nominal chart heights; double-click switches between them.
    static constexpr int GraphHeight = 90;
    static constexpr int GraphHeightEnlarged = 200;
    // The chart height a panel is laid out with before the page shares out
    // extra room: GraphHeight or GraphHeightEnlarged.
    int GraphNominalHeight(int k) const { return m_graphEnlarged[k] ? GraphHeightEnlarged : GraphHeight; }
    // Errors page (engine/errorspage.cpp).
    TStringGrid *StringGrid3 = nullptr;  // trouble codes
    QPushButton *Button2 = nullptr;      // Сброс ошибок ЭБУ
    QPushButton *Button8 = nullptr;      // Сброс всех ошибок
    QPushButton *Button12 = nullptr;     // Сброс контроллера
    void Button2Click();
    void Button8Click();
    void Button12Click();
    void StringGrid3DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);

    // Actuator panels of the table and graph pages (engine/actuatorpanel.cpp).
    QPushButton *Button1 = nullptr;      // Включить
    QPushButton *Button11 = nullptr;     // Выключить
    TRxSlider *RxSlider1 = nullptr;
    QLabel *Label3 = nullptr;            // state read back
    QPushButton *Button14 = nullptr;     // Включить
    QPushButton *Button13 = nullptr;     // Выключить
    TRxSlider *RxSlider2 = nullptr;
    QLabel *Label4 = nullptr;
    void ComboBox1Change();
    void ComboBox6Change();
    void Button1Click();
    void Button11Click();
    void Button14Click();
    void Button13Click();
    void RxSlider1Change();
    void RxSlider2Change();

    // Passport page: the grids whose rows the choice step captions.
    TStringGrid *StringGrid4 = nullptr;  // unit passport
    TStringGrid *StringGrid5 = nullptr;  // vehicle passport
    TStringGrid *StringGrid9 = nullptr;  // equipment
    QFrame *CarPassportFrame = nullptr;
    QLabel *StaticText12 = nullptr;      // equipment heading
    QFrame *Shape10 = nullptr;           // equipment frame
    void StringGrid4DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);
    void StringGrid5DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);
    void StringGrid9DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);

    // The report (engine/ecureport.cpp): the car's configuration as the
    // main window shows it, set when the windows are made (none: detection
    // is reported as not run).
    std::function<QList<engine::ReportLine>()> Configuration;
    engine::ReportContent GatherReport() const;
    // False when the file could not be written.
    bool WriteReport(const QString &path) const;
    void ReportButtonClick();

    // Handlers.
    void FormShow();
    void FormClose();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void PageControl2Change();
    void ComboBox4Change();
    void CheckParamListClickCheck();
    void Button6Click();
    void Button7Click();
    void StringGrid1DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);
    void StringGrid2DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused);

    void ApplyTableSet();
    void ApplyActuatorChoice();
    void ApplyGraphActuatorChoice();

    // Strip charts and the XY chart.
    void ComboBox5Change();
    void CheckParamList1ClickCheck();
    void Button10Click();
    void SpeedButton3Click(); // Старт
    void SpeedButton4Click(); // Пауза
    void SpeedButton5Click(); // Шире
    void SpeedButton6Click(); // Уже
    void GraphDblClick(int k); // Graph1DblClick ... Graph8DblClick, k from 0
    void ComboBox2Change();
    void ComboBox3Change();
    void ApplyGraphSet();
    void ApplyXYVertical();
    void ApplyXYHorizontal();
    static const QString kTooManyCharts; // " Выбрано максимально возможное количество графиков"

    // Sets the page without the user's page-change handling (as the
    // storage does), keeping the mirror for the session in step.
    void SetPage(int index);
    QString DigitFamily() const { return m_digits.family(); }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *e) override;

    std::atomic<int> m_tab{0};

private:
    void ChooseActuator(int item);
    void buildToolBar();
    void buildTablePage(QWidget *page);
    void buildGraphPage(QWidget *page);
    // The strip-chart column, the chart buttons' handlers and the placing
    // of the graph page; the chooser and the actuator frame are placed, not
    // touched.
    void buildStripCharts(QWidget *page, QFrame *chooser);
    void placeGraphColumn(const QSize &size);
    void buildXYChart(QFrame *frame);
    void placeXYFrame(const QSize &size);
    void ResetStripCharts();  // the window's start
    void RefreshGraphs();     // RefreshView on the graph page
    void AddXYPoint();        // RefreshView on the table page
    double RequestIntervalMs() const;
    void buildPassportPage(QWidget *page);
    void buildErrorsPage(QWidget *page);
    void buildPassportGrids();
    void buildActuatorPanels();
    void buildHiddenPages();
    void showActuatorKinds();
    void drawPassportGrid(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                          const TStringGrid *grid);
    void drawValueGrid(QPainter &p, const QRect &r, int col, int row, bool focused,
                       int32_t &focusSeen, const TStringGrid *grid, int valueWidth);
    const std::array<int32_t, kRows> &chosenTableSet() const;
    void readUserSets();

    // The actuator state labels: where the graph page's starts beside its
    // two buttons, and the width the longest state text needs.
    static constexpr int GraphStateX = 156;
    int StateTextWidth() const;
    // The column right of the strip charts and the XY chart's lists: their
    // design widths, or what the longest list entries need.
    int m_sideWidth = 220;
    int m_xyListsWidth = 219;

    // What the report keeps of the session under way (or the last one).
    void NoteCodesRead(const engine::TroubleCodes &codes);
    void NoteCodesCleared();
    void ForgetReportReadings();
    std::optional<engine::ReportCodes> m_firstCodes;
    QList<engine::ReportCodes> m_afterClearing;
    std::optional<engine::ExchangeStats> m_stats;
    bool m_liveSeen = false;
    bool m_chartsSeen = false; // the strip charts were drawn this session
    QString m_linkInUse;

    engine::DigitFace m_digits;
    bool m_updatingLists = false;
    bool m_graphEnlarged[GraphPanels] = {};
    // A chart whose last value could not be plotted starts its next point
    // with a pen move, so a gap stays a gap.
    bool m_graphGap[GraphPanels] = {};
    TPlacedWidget *m_graphColumn = nullptr;
    QWidget *m_xyLists = nullptr;
    // Captions never change between redraws: their fitted faces are kept
    // (index 1 for the highlighted, bold ones).
    QHash<QString, QFont> m_captionFonts[2];
    QFont m_digitFont;
};

// The main window, which the engine window hides while it is open and shows
// again when it closes; null before the windows exist.
QWidget *EngineHomeWindow();

extern TECU *ECU;
