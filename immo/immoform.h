// The immobilizer window, one class for the APS6 and the APS6.1: key and
// identification data, the code grids, the output controls and the
// clearing of codes; for an APS6 also the current codes, the state lines
// and one input's state. What differs between the two is a data row
// (WindowRow). It implements the session's view; its buttons leave
// commands that the session takes once per pass.
#pragma once

class TCOMPortFunc;

#include "immo/immoview.h"
#include "immo/immowidgets.h"

#include <QMainWindow>
#include <QPointer>

#include <span>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TStringGrid;

namespace platform {
class Worker;
}

namespace immo {

// What one immobilizer's window is made of.
struct WindowRow {
    const char *name;    // the window's object name
    const char *caption; // its title
    std::span<const char *const> parameters; // column 0 of the parameter grid
    std::span<const char *const> outputs;    // the output list's items
    const char *codesTitle; // the first code grid's title
    int codesHeight;        // and its height
    // APS6: the current codes under the first grid, the state lines and the
    // input list under the parameters, and no output chosen at first.
    bool aps6Panes;
    int controlsTop; // where " Управление ИМ" stands
    int32_t clearCommand;
    // The hidden reset button's command; 0: the second button switches the
    // chosen output off instead.
    int32_t resetCommand;
    // Starts the window's session (false when refused), and where the
    // running one is held.
    bool (*start)(TCOMPortFunc &link, ImmoView *view);
    QPointer<platform::Worker> *session;
};

} // namespace immo

class ImmoForm : public QMainWindow, public immo::ImmoView, public immo::CommandFields {
    Q_OBJECT
public:
    ImmoForm(const immo::WindowRow &row, QWidget *parent);

    // The main window, hidden while this one is open and shown again when
    // it closes; set when the windows are made.
    QPointer<QWidget> HomeWindow;
    // The program's link, which the window's sessions talk through.
    TCOMPortFunc *Link = nullptr;
    // Shows the window (maximised, over the main window) and hides the main
    // window.
    void Open();

    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QToolButton *ReportButton = nullptr; // Отчёт
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;       // APS6
    QLabel *StaticText5 = nullptr;       // APS6
    QLabel *StaticText6 = nullptr;       // APS6
    TStringGrid *StringGrid1 = nullptr;  // parameters
    TStringGrid *StringGrid2 = nullptr;  // accumulated codes (APS6), error status lines (APS6.1)
    TStringGrid *StringGrid3 = nullptr;  // APS6: current codes
    TStringGrid *StringGrid4 = nullptr;  // APS6: state lines
    QComboBox *ComboBox1 = nullptr;      // outputs
    QComboBox *ComboBox2 = nullptr;      // APS6: inputs
    QLabel *Label1 = nullptr;            // APS6: the chosen input's state
    QPushButton *Button1 = nullptr;      // Сброс ошибок
    QPushButton *Button2 = nullptr;      // Выключить (APS6); Сброс иммобилайзера, hidden and disabled (APS6.1)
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

    // The session's side (immo::ImmoView); UI thread, but Commands().
    immo::CommandFields &Commands() override { return *this; }
    // The log's status shares panel 2 with the unit's answers in words.
    void showStatus(SessionStatus status, const QString &text) override
    {
        StatusBar1.Set(status == SessionStatus::Log ? 2 : standardPanel(status), text);
    }
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    void ShowParameter(int row, const QString &text) override;
    void ClearCodeGrids() override;
    void ShowCodes(const immo::GridLines &lines) override;
    void ShowCurrentCodes(const immo::GridLines &lines) override;
    void ShowState(const QStringList &lines) override;
    void ShowInputState(const QString &text) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void ResetDisplays();
    // The chosen output's index, or -1.
    int chosenOutput() const;

    const immo::WindowRow &m_row;
};

// The two windows by the names the program knows them by.
class TAPS6 : public ImmoForm {
    Q_OBJECT
public:
    explicit TAPS6(QWidget *parent = nullptr);
};
class TAPS61 : public ImmoForm {
    Q_OBJECT
public:
    explicit TAPS61(QWidget *parent = nullptr);
};

extern TAPS6 *APS6;
extern TAPS61 *APS61;
