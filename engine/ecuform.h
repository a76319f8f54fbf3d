// The engine unit window: the shell around its pages (tool bar, tabs,
// status bar, the session's start and stop, the stored layout), the live
// data of a session and the command fields through which the pages ask the
// session for something. The pages own their controls; the names the
// window's layout gives them stay reachable here.
#pragma once

class TCOMPortFunc;

#include "engine/digitface.h"
#include "engine/ecudata.h"
#include "engine/ecuview.h"
#include "engine/graphpage.h"
#include "engine/layouts.h"
#include "engine/livehistory.h"
#include "engine/propstorage.h"
#include "engine/reportcontent.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QVBoxLayout;
class QToolButton;
class TStringGrid;
class TStripChart;
class TXYChart;
class TXYSeries;
class TRxSlider;

namespace engine {
class ErrorsPage;
class PlaybackBar;
class Recording;
class PassportPage;
class TablePage;
} // namespace engine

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

class TECU : public QMainWindow,
             public engine::EcuView,
             public engine::EcuCommandFields,
             public engine::EcuData {
    Q_OBJECT
public:
    explicit TECU(QWidget *parent = nullptr);
    ~TECU() override;

    // The live data (ParamCaption, ParamValue, ParamSet, ParamScale, ...)
    // comes from engine::EcuData, the command fields (DtcCommand,
    // ActuatorPending, ...) from engine::EcuCommandFields: the buttons write
    // them, the session takes them.

    // The index of PageControl2, mirrored so the session thread can read it
    // without touching a widget: 0 table, 1 graph, 2 errors, 3 passport.
    int CurrentTab() const override { return m_tab.load(); }

    // Window-layout saving; the choice step switches it on with the
    // family's file (relative to the working folder).
    bool PropStorageActive = false;
    QString PropStorageFile;

    // The main window, hidden while this window is open and shown again
    // when it closes; set when the windows are made.
    QPointer<QWidget> HomeWindow;
    // The program's link, which the window's sessions talk through.
    TCOMPortFunc *Link = nullptr;
    // The connection-lost notice of the shell; set when the windows are made.
    LinkNotice *LinkNoticeWindow = nullptr;
    // Starts the engine session (false: refused); set by the session's side
    // of the program.
    std::function<bool()> StartSession;

    // The session's side (engine::EcuView). UI thread, but for the first three.
    engine::EcuCommandFields &Commands() override { return *this; }
    void SetSamplePeriod(double seconds) override { SamplePeriod = seconds; }
    // Panel 0 the port, 1 the session's course, 2 the unit's answers in
    // words and the files, 3 the interval.
    void SetPanel(int panel, const QString &text);
    void showStatus(SessionStatus status, const QString &text) override { SetPanel(standardPanel(status), text); }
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

    // The per-update redraw of the page shown (UI thread).
    void RefreshView();

    // Pages of PageControl2 (index order, engine::EcuView::Page); 4 to 6 are
    // never shown.
    static constexpr int VisiblePages = 4;
    static constexpr int GraphPanels = engine::GraphPage::GraphPanels;

    engine::TablePage &table() { return *m_table; }
    engine::GraphPage &graphs() { return *m_graph; }
    engine::ErrorsPage &errors() { return *m_errors; }
    engine::PassportPage &passport() { return *m_passport; }

    // The window's own controls.
    QWidget *ToolBar1 = nullptr;
    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QLabel *ComboList9 = nullptr;        // graph-page user set as text (hidden)
    QLabel *ComboList10 = nullptr;       // table-page user set as text (hidden)
    QToolButton *SpeedButton3 = nullptr; // Старт
    QToolButton *SpeedButton4 = nullptr; // Пауза
    QToolButton *SpeedButton5 = nullptr; // Шире
    QToolButton *SpeedButton6 = nullptr; // Уже
    QToolButton *ReportButton = nullptr; // Отчёт
    QToolButton *OpenRecordingButton = nullptr; // Открыть запись
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSheet[7] = {};
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel[4] = {};         // port, session, negative answer, interval

    // The pages' controls under the layout's names (owned by the pages).
    // Table page:
    TStringGrid *StringGrid1 = nullptr;  // parameters
    TStringGrid *StringGrid2 = nullptr;  // converter readings
    QComboBox *ComboBox4 = nullptr;      // set chooser
    QListWidget *CheckParamList = nullptr;
    QPushButton *Button6 = nullptr;      // Выбрать ВСЕ
    QPushButton *Button7 = nullptr;      // Убрать ВСЕ
    QFrame *ActuatorFrame = nullptr;     // " Управление ИМ"
    QComboBox *ComboBox1 = nullptr;      // actuators
    QPushButton *Button1 = nullptr;      // Включить
    QPushButton *Button11 = nullptr;     // Выключить
    TRxSlider *RxSlider1 = nullptr;
    QLabel *Label3 = nullptr;            // state read back
    QComboBox *ComboBox2 = nullptr;      // XY vertical
    QComboBox *ComboBox3 = nullptr;      // XY horizontal
    TXYChart *Chart1 = nullptr;
    TXYSeries *Series1 = nullptr;
    // Graph page:
    QComboBox *ComboBox5 = nullptr;      // set chooser
    QListWidget *CheckParamList1 = nullptr;
    QPushButton *Button10 = nullptr;     // Убрать ВСЕ
    QFrame *ActuatorFrame2 = nullptr;
    QComboBox *ComboBox6 = nullptr;      // actuators
    QPushButton *Button14 = nullptr;     // Включить
    QPushButton *Button13 = nullptr;     // Выключить
    TRxSlider *RxSlider2 = nullptr;
    QLabel *Label4 = nullptr;
    QScrollArea *GraphScroll = nullptr;
    QFrame *Panel[GraphPanels] = {};
    TDigitReadout *Parametr[GraphPanels] = {};
    QLabel *ParText[GraphPanels] = {};
    TStripChart *Graph[GraphPanels] = {};
    // Errors page:
    TStringGrid *StringGrid3 = nullptr;  // trouble codes
    QPushButton *Button2 = nullptr;      // Сброс ошибок ЭБУ
    QPushButton *Button8 = nullptr;      // Сброс всех ошибок
    QPushButton *Button12 = nullptr;     // Сброс контроллера
    // Passport page:
    TStringGrid *StringGrid4 = nullptr;  // unit passport
    TStringGrid *StringGrid5 = nullptr;  // vehicle passport
    TStringGrid *StringGrid9 = nullptr;  // equipment
    QFrame *CarPassportFrame = nullptr;
    QLabel *StaticText12 = nullptr;      // equipment heading
    QFrame *Shape10 = nullptr;           // equipment frame

    // Handlers of the window itself.
    void FormShow();
    void FormClose();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void PageControl2Change();
    // The pages' operations the session's start and the page change run.
    void ApplyActuatorChoice();
    void ApplyGraphActuatorChoice();

    // The report (engine/ecureport.cpp): the car's configuration as the
    // main window shows it, set when the windows are made (none: detection
    // is reported as not run).
    std::function<QList<engine::ReportLine>()> Configuration;
    engine::ReportContent GatherReport() const;
    // False when the file could not be written.
    bool WriteReport(const QString &path) const;
    void ReportButtonClick();

    // Playback of a recording instead of a session (engine/ecuplayback.cpp).
    // The family the window shows, set by the choice step: a recording of
    // another is refused.
    int32_t Family = 0;
    engine::PlaybackBar *Playback = nullptr;
    void OpenRecordingClick();
    // Opens a data file or a session log and shows its first pass; the
    // text that says why it cannot be played, else empty. *skipped: lines
    // that could not be read.
    QString openRecording(const QString &path, int *skipped = nullptr);
    void closeRecording();
    bool playingRecording() const { return m_recording != nullptr; }

    // Sets the page without the user's page-change handling (as the
    // storage does), keeping the mirror for the session in step.
    void SetPage(int index);
    QString DigitFamily() const { return m_digits.family(); }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *e) override;

    std::atomic<int> m_tab{0};

private:
    void buildToolBar();
    void buildStatusBar();
    void exposeControls();
    engine::StoredWindow storedWindow();
    void readUserSets();
    // On the table or the graph page, the start button and a change of page
    // begin that page's actuator hand-over afresh.
    void restartHandOver();

    // What the report keeps of the session under way (or the last one).
    void NoteCodesRead(const engine::TroubleCodes &codes);
    void NoteCodesCleared();
    void ForgetReportReadings();
    std::optional<engine::ReportCodes> m_firstCodes;
    QList<engine::ReportCodes> m_afterClearing;
    std::optional<engine::ExchangeStats> m_stats;
    bool m_liveSeen = false;
    // Every pass's values since the session began, for the report's charts.
    engine::LiveHistory m_history;
    QElapsedTimer m_historyClock;
    QString m_linkInUse;

    // The recording played, the pass the statistics count from and the
    // pass shown last.
    void showRecordedPass(int pass, bool continuous);
    void buildPlayback(QVBoxLayout *body);
    // The report's values, statistics and charts of the recording: over
    // the span between the marks, or over the whole recording.
    void gatherRecording(engine::ReportContent &c) const;
    std::shared_ptr<engine::Recording> m_recording;
    QString m_recordingPath;
    int m_statsFrom = 0;
    int m_shownPass = -1;
    std::unique_ptr<engine::LiveValues> m_playValues;

    engine::DigitFace m_digits;
    std::unique_ptr<engine::TablePage> m_table;
    std::unique_ptr<engine::GraphPage> m_graph;
    std::unique_ptr<engine::ErrorsPage> m_errors;
    std::unique_ptr<engine::PassportPage> m_passport;
};

extern TECU *ECU;
