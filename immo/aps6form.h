// The APS6 immobilizer window: key and identification data, accumulated
// and current trouble codes, the state lines, one input's state, output
// switching and the clearing of codes. It implements the session's view;
// its buttons leave commands that the session takes once per pass.
#pragma once

#include "immo/immoview.h"
#include "immo/immowidgets.h"

#include <QMainWindow>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TStringGrid;

class TAPS6 : public QMainWindow, public immo::Aps6View, public immo::Aps6CommandFields {
    Q_OBJECT
public:
    explicit TAPS6(QWidget *parent = nullptr);

    // The main window, hidden while this one is open and shown again when
    // it closes; set when the windows are made.
    QPointer<QWidget> HomeWindow;
    // Shows the window (maximised, over the main window) and hides the main
    // window.
    void Open();

    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QToolButton *ReportButton = nullptr; // Отчёт
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;
    QLabel *StaticText5 = nullptr;
    QLabel *StaticText6 = nullptr;
    TStringGrid *StringGrid1 = nullptr;  // parameters
    TStringGrid *StringGrid2 = nullptr;  // accumulated codes
    TStringGrid *StringGrid3 = nullptr;  // current codes
    TStringGrid *StringGrid4 = nullptr;  // state lines
    QComboBox *ComboBox1 = nullptr;      // outputs
    QComboBox *ComboBox2 = nullptr;      // inputs
    QLabel *Label1 = nullptr;            // the chosen input's state
    QPushButton *Button1 = nullptr;      // Сброс ошибок
    QPushButton *Button2 = nullptr;      // Выключить
    QPushButton *Button3 = nullptr;      // Включить
    immo::StatusPanels StatusBar1;

    // Handlers.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void ReportButtonClick();
    // The report of what the window shows; false when it could not be
    // written.
    bool WriteReport(const QString &path) const;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void FormClose();

    // The session's side (immo::Aps6View); UI thread, but Commands().
    immo::Aps6CommandFields &Commands() override { return *this; }
    void SetPanel(int panel, const QString &text) override { StatusBar1.Set(panel, text); }
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    void ShowParameter(int row, const QString &text) override;
    void ClearCodeGrids() override;
    void ShowState(const QStringList &lines) override;
    void ShowInputState(const QString &text) override;
    void ShowCodes(const immo::GridLines &current, const immo::GridLines &accumulated) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void ResetDisplays();
};

extern TAPS6 *APS6;
