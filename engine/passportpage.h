// The engine window's passport page: the unit's and the vehicle's passports
// and the unit's equipment, whose captions the choice step writes and whose
// value columns the session fills while the page is shown.
#pragma once

#include "engine/decode_ident.h"

#include <QString>

#include <array>

class QFrame;
class QLabel;
class QPainter;
class QRect;
class QWidget;
class TStringGrid;

namespace engine {

class PassportPage {
public:
    explicit PassportPage(QWidget *page);

    TStringGrid *StringGrid4 = nullptr; // unit passport
    TStringGrid *StringGrid5 = nullptr; // vehicle passport
    TStringGrid *StringGrid9 = nullptr; // equipment
    QFrame *CarPassportFrame = nullptr;
    QLabel *StaticText12 = nullptr;     // equipment heading
    QFrame *Shape10 = nullptr;          // equipment frame

    // The window's start: "---" in the passports' value columns.
    void clearValues();
    void showUnitPassport(const std::array<QString, UnitPassportRows> &rows);
    void showVehiclePassport(int row, const QString &text);
    void showEquipment(const Equipment &equipment);

private:
    void drawPassportCell(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                          const TStringGrid *grid);
    void drawEquipmentCell(QPainter &p, const QRect &r, int col, int row);
};

} // namespace engine
