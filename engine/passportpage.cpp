// The engine window's passport page: the unit's and the vehicle's passports
// and the unit's equipment, whose value columns the session fills while the
// page is shown, and the drawing of the three grids.
#include "engine/catalogue.h"
#include "engine/ecuform.h"
#include "platform/stringgrid.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

const QColor FaceGrey(0xD0, 0xD0, 0xD0);

QFont sansSerif(int points, bool bold)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// A text wider than its cell (a face wider than the one the columns were
// measured for) is drawn narrower rather than cut off.
void drawText(QPainter &p, const QRect &r, QFont font, const QString &text)
{
    const int room = r.width() - 4;
    const int need = QFontMetrics(font).horizontalAdvance(text);
    if (need > room && need > 0)
        font.setStretch(std::max(60, 100 * room / need));
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace

void TECU::buildPassportGrids()
{
    StringGrid4->SetEditable(true);
    StringGrid5->SetEditable(true);
    StringGrid4->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        StringGrid4DrawCell(p, r, c, row, st.focused);
    };
    StringGrid5->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        StringGrid5DrawCell(p, r, c, row, st.focused);
    };
    StringGrid9->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        StringGrid9DrawCell(p, r, c, row, st.focused);
    };
    StringGrid9->setFocusPolicy(Qt::NoFocus);
}

void TECU::drawPassportGrid(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                            const TStringGrid *grid)
{
    if (focused)
        focusSeen = 1;
    const bool lit = focusSeen == 1 && row == grid->Row();
    p.fillRect(r, lit ? QColor(Qt::yellow) : FaceGrey);
    drawText(p, r, sansSerif(8, col == 1 || lit), grid->Cell(col, row));
}

void TECU::StringGrid4DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused)
{
    drawPassportGrid(p, r, col, row, focused, PassportFocusSeen, StringGrid4);
}

void TECU::StringGrid5DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused)
{
    drawPassportGrid(p, r, col, row, focused, CarPassportFocusSeen, StringGrid5);
}

void TECU::StringGrid9DrawCell(QPainter &p, const QRect &r, int col, int row, bool)
{
    p.fillRect(r, FaceGrey);
    drawText(p, r, col == 0 ? sansSerif(8, false) : sansSerif(9, true), StringGrid9->Cell(col, row));
}

void TECU::ShowUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows)
{
    for (int r = 0; r < engine::UnitPassportRows; ++r)
        StringGrid4->SetCell(1, r, rows[size_t(r)]);
}

void TECU::ShowVehiclePassport(int row, const QString &text)
{
    StringGrid5->SetCell(1, row, text);
}

void TECU::ShowEquipment(const engine::Equipment &equipment)
{
    for (int r = 0; r < equipment.rows; ++r) {
        if (const auto present = equipment.present[size_t(r)])
            StringGrid9->SetCell(1, r, engine::FlagText(*present));
    }
}
