// The body-electronics trouble-code window: the codes of the controller
// and of the driver door module, the door module's LIN-bus error, and the
// buttons that leave a command for the session. Shown modally from the
// body-electronics window; while it is open the session reads codes instead
// of the status, which this window tells by its own open state.
#pragma once

#include "body/decode_lux.h"

#include <QDialog>

#include <atomic>
#include <cstdint>

class QLabel;
class QPushButton;
class TStringGrid;

class TErrorLUX : public QDialog {
    Q_OBJECT
public:
    explicit TErrorLUX(QWidget *parent = nullptr);

    // 0 nothing; 1 to 6 the command of Button1 to Button6. Set by the
    // buttons, taken (and reset) by the session.
    std::atomic<int32_t> PendingCommand{0};
    int32_t TakeCommand() { return PendingCommand.exchange(0); }

    // Between this window's showing and its hiding. Any thread.
    bool IsOpen() const { return m_open.load(); }

    QLabel *StaticText1 = nullptr;      // Ошибки LIN-шины
    QLabel *StaticText2 = nullptr;      // Ошибки электропакета
    QLabel *StaticText3 = nullptr;      // Ошибки модуля двери водителя
    TStringGrid *StringGrid1 = nullptr; // LIN-bus error of the door module
    TStringGrid *StringGrid2 = nullptr; // codes of the controller
    TStringGrid *StringGrid3 = nullptr; // codes of the door module
    QPushButton *Button1 = nullptr;     // Сброс ошибок ЭП
    QPushButton *Button2 = nullptr;     // Сброс ошибок МДВ
    QPushButton *Button3 = nullptr;     // Сброс всех ошибок
    QPushButton *Button4 = nullptr;     // Очистка буфера радиоканала
    QPushButton *Button5 = nullptr;     // Сброс контроллера ЭП (hidden)
    QPushButton *Button6 = nullptr;     // Сброс МДВ (hidden)

    void ButtonClick(int command) { PendingCommand = command; }

    // The session's steps (UI thread).
    void ClearErrorGrids();
    void ShowCodes(const lux::CodesUpdate &update);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    std::atomic<bool> m_open{false};
};

extern TErrorLUX *ErrorLUX;
