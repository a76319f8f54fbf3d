// The main window: the button row, the configuration panel that detection
// fills, and the double-clicks that open a detected unit's window.
#pragma once

class TCOMPortFunc;

#include "detect/detectview.h"
#include "engine/reportcontent.h"

#include <QLabel>
#include <QMainWindow>

#include <functional>

class QToolButton;
namespace history {
class HistoryForm;
}
class QRadioButton;
class QProgressBar;

// A label that reports double-clicks (the unit names open their windows).
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;
};

class TMainForm : public QMainWindow, public DetectionView {
    Q_OBJECT
public:
    // The program's link, which the window's workers talk through.
    TCOMPortFunc *Link = nullptr;
    explicit TMainForm(QWidget *parent = nullptr);

    QToolButton *SpeedButton1; // Определение комплектации
    QToolButton *SpeedButton6; // Отменить опр. комплектации
    QToolButton *SpeedButton2; // Выбор блока
    QToolButton *SpeedButton5; // Реверсинг протокола
    QToolButton *SpeedButton3; // Настройки
    QToolButton *SpeedButton4; // О программе
    QToolButton *HistoryButton; // История

    QRadioButton *RadioButton1; // ВАЗ
    QRadioButton *RadioButton2; // ГАЗ
    QLabel *Label9;             // vehicle (bold)
    QLabel *Label16;            // model
    TClickLabel *Label11;       // engine unit
    QLabel *Label12;            // serial number
    QLabel *Label14;            // firmware
    TClickLabel *Label17;       // immobilizer type
    TClickLabel *Label18;       // body electronics type
    QLabel *Label19, *Label20, *Label21, *Label22;
    QLabel *Label29, *Label30, *Label31, *Label32, *Label33, *Label34;
    QLabel *YesIMMO, *NoIMMO, *YesEL, *NoEL, *YesSAUO, *NoSAUO;
    QLabel *YesEUR, *NoEUR, *YesABS, *NoABS, *YesPB, *NoPB;
    QProgressBar *ProgressBar1;
    QLabel *Label10; // the wait notice shown while detection runs
    QLabel *StatusPanel[3];

    void SpeedButton1Click();
    void SpeedButton6Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    // Opens the "История" window on the history in force.
    void HistoryButtonClick();
    void Label11DblClick();
    void Label17DblClick();
    void Label18DblClick();
    void FormShow();

    // The configuration panel as caption and value lines, for the engine
    // window's report: empty until detection has found something.
    QList<engine::ReportLine> ConfigurationLines() const;

    // Who opens a dialog that a later part of the program provides.
    std::function<void()> StartDetection;

    // Detection's side (DetectionView); UI thread.
    // Panel 0 the port, 1 the walk's course with the units' answers in
    // words, 2 the time the last answer took.
    void SetPanel(int panel, const QString &text);
    void showStatus(SessionStatus status, const QString &text) override;
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    void showFinding(detect::Slot slot, const QString &text) override;
    void showFound(detect::Unit unit, bool found) override;
    void AdvanceProgress(int steps) override;
    bool GasChosen() const override;
    void SetLinkButtonsEnabled(bool enabled) override;

    static constexpr int MinimumWidth = 720;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // Where the panel shows a finding: its label, and a further unit's
    // found and not-found marks; nullptr for a text the panel has no place for.
    QLabel *labelOf(detect::Slot slot) const;
    QLabel *markOf(detect::Unit unit, bool found) const;

    // Runs open (which opens a unit window) once no worker holds the link.
    void OpenWhenLinkFree(std::function<void()> open);

    bool m_typedPortTold = false;
    history::HistoryForm *m_history = nullptr;
};

extern TMainForm *MainForm;
