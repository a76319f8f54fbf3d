// The APS6.1 immobilizer window: key and identification data (the black
// keys also as the driver door module keeps them), the error status lines,
// output tests and the clearing of errors. It implements the session's
// view; its buttons leave a command that the session takes once per pass.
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

class TAPS61 : public QMainWindow, public immo::Aps61View, public immo::Aps61CommandFields {
    Q_OBJECT
public:
    explicit TAPS61(QWidget *parent = nullptr);

    // The main window, hidden while this one is open; set when the windows
    // are made.
    QPointer<QWidget> HomeWindow;
    void Open();

    QToolButton *SpeedButton1 = nullptr; // Начать диагностику
    QToolButton *SpeedButton2 = nullptr; // Закончить
    QToolButton *ReportButton = nullptr; // Отчёт
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    TStringGrid *StringGrid1 = nullptr;  // parameters
    TStringGrid *StringGrid2 = nullptr;  // error status lines
    QComboBox *ComboBox1 = nullptr;      // output tests
    QPushButton *Button1 = nullptr;      // Сброс ошибок
    QPushButton *Button2 = nullptr;      // Сброс иммобилайзера: hidden and disabled
    QPushButton *Button3 = nullptr;      // Включить
    immo::StatusPanels StatusBar1;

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

    // The session's side (immo::Aps61View).
    immo::Aps61CommandFields &Commands() override { return *this; }
    void SetPanel(int panel, const QString &text) override { StatusBar1.Set(panel, text); }
    void SessionStarted() override;
    void SessionEnded() override;
    QObject *ViewObject() override { return this; }
    void ShowParameter(int row, const QString &text) override;
    void ClearCodeGrids() override;
    void ShowErrors(const immo::GridLines &lines) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void ResetDisplays();
};

extern TAPS61 *APS61;
