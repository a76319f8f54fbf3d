// The body-electronics window of the Kalina LUX: the driver door module
// with its status marks, the "ДА"/"НЕТ" status lines, the software of the
// two units, the configuration editor, the parameter table, and the buttons
// that start and end a session and open the trouble-code window. It is the
// session's view (lux::LuxView) and keeps the copies of its controls the
// session reads.
#pragma once

class TCOMPortFunc;

#include "body/luxtables.h"
#include "body/luxview.h"

#include <QMainWindow>

#include <array>
#include <atomic>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class TStringGrid;

namespace lux {
class TDoorModulePicture;
class TStatusMark;
class TValueListEditor;
} // namespace lux

class TEPLux : public QMainWindow, public lux::LuxView, public lux::LuxFields {
    Q_OBJECT
public:
    explicit TEPLux(QWidget *parent = nullptr);
    ~TEPLux() override;

    // The window hidden while this one is open (the main window).
    QWidget *HomeWindow = nullptr;
    // The program's link, which the window's session talks through.
    TCOMPortFunc *Link = nullptr;
    // Shows the window maximised over the main window and hides that one.
    void Open();

    // Controls (names of the window layout).
    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QToolButton *SpeedButton3 = nullptr; // Ошибки
    QToolButton *ReportButton = nullptr; // Отчёт
    lux::TDoorModulePicture *mdv = nullptr;
    lux::TStatusMark *PPdown = nullptr, *ZPdown = nullptr, *PPup = nullptr, *ZPup = nullptr, *RGlass = nullptr;
    lux::TStatusMark *PLdown = nullptr, *ZLdown = nullptr, *PLup = nullptr, *ZLup = nullptr;
    lux::TStatusMark *Image1 = nullptr, *Image2 = nullptr, *Image3 = nullptr, *Image4 = nullptr;
    lux::TStatusMark *LGlass = nullptr, *up = nullptr, *right = nullptr, *down = nullptr, *left = nullptr;
    lux::TStatusMark *key = nullptr;
    lux::TStatusMark *block = nullptr;  // the block setting is on (55)
    lux::TStatusMark *Image5 = nullptr; // off (00): a click area without a picture
    // The marks in the order of lux::kIndicators.
    std::array<lux::TStatusMark *, std::size(lux::kIndicators)> Indicators{};
    // Value labels and their captions in the order of lux::kStatusLabels.
    std::array<QLabel *, std::size(lux::kStatusLabels)> StatusValues{};
    std::array<QLabel *, std::size(lux::kStatusLabels)> StatusCaptions{};
    QLabel *StaticText2 = nullptr;       // Конфигурация
    TStringGrid *StringGrid1 = nullptr;  // software and door-unlock mode
    lux::TValueListEditor *ValueListEditor1 = nullptr;
    QPushButton *BitBtn1 = nullptr;      // Записать изменения в конфигурации блока
    QLabel *StaticText3 = nullptr;       // Параметры ЭП
    QCheckBox *CheckBox1 = nullptr;      // Диагностика всех параметров ЭП
    TStringGrid *StringGrid2 = nullptr;  // parameters
    QLabel *StatusPanel[3] = {};         // port, session, negative answer

    // Handlers.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void ReportButtonClick();
    // The report of what this window and the codes window show; false when
    // it could not be written.
    bool WriteReport(const QString &path) const;
    void blockMouseDown();
    void Image5MouseDown();
    void BitBtn1Click();
    void ValueListEditor1StringsChanging();
    void FormClose();

    // lux::LuxView (the session's side).
    lux::LuxFields &Fields() override { return *this; }
    bool AllParameters() const override { return m_allParameters.load(); }
    bool CodesWindowOpen() const override;
    int32_t TakeCodeCommand() override;
    void SetPanel(int panel, const QString &text);
    void showStatus(SessionStatus status, const QString &text) override { SetPanel(standardPanel(status), text); }
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    void ResetStatus() override;
    void ShowSoftware(int row, const QString &text) override;
    void ShowStatus(const lux::StatusUpdate &update) override;
    void ShowBlock(bool blocked) override;
    void LoadConfig(const lux::ConfigValues &values) override;
    lux::ConfigValues EditorValues() const;
    void FinishConfigWrite() override;
    void ClearErrorGrids() override;
    void ShowCodes(const lux::CodesUpdate &update) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void buildStatus(QWidget *content);
    void buildConfiguration(QWidget *content);
    void buildParameters(QWidget *content);
    bool SessionRuns() const;

    std::atomic<bool> m_allParameters{false};
};

extern TEPLux *EPLux;
