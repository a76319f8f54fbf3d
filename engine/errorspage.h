// The engine window's errors page: the grid the session fills with the
// unit's stored trouble codes, and the three buttons that leave a clear or
// reset command for the session (carried out while this page is shown).
#pragma once

#include "engine/decode_codes.h"
#include "engine/ecuview.h"

class QPainter;
class QPushButton;
class QRect;
class QWidget;
class TStringGrid;

namespace engine {

class ErrorsPage {
public:
    ErrorsPage(QWidget *page, EcuCommandFields &commands);

    TStringGrid *StringGrid3 = nullptr; // trouble codes
    QPushButton *Button2 = nullptr;     // Сброс ошибок ЭБУ
    QPushButton *Button8 = nullptr;     // Сброс всех ошибок
    QPushButton *Button12 = nullptr;    // Сброс контроллера

    // The session takes the command on its next pass over this page; with
    // no session running it waits for the next one.
    void Button2Click() { m_commands.DtcCommand = 1; }
    void Button8Click() { m_commands.DtcCommand = 2; }
    void Button12Click() { m_commands.DtcCommand = 3; }
    void StringGrid3DrawCell(QPainter &p, const QRect &r, int col, int row);

    void showCodes(const TroubleCodes &codes);
    void clearCodes();

private:
    EcuCommandFields &m_commands;
};

} // namespace engine
