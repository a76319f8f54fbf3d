/*
 * Builds the passport page from three framed blocks, each holding a two-column grid, and paints
 * every cell itself through the grids' draw callbacks. The two passport grids are editable and,
 * once they have had focus, light their current row in yellow; the equipment grid takes no
 * selection or focus. The show methods write only column 1, the value column.
 */
#include "engine/passportpage.h"

#include "engine/catalogue.h"
#include "engine/ecudata.h"
#include "engine/pagewidgets.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace engine {

namespace {

QFont sansSerif(int points, bool bold)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// A text wider than its cell (a face wider than the one the columns were
// measured for) is drawn narrower rather than cut off.
void drawText(QPainter &p, const QRect &r, const QFont &font, const QString &text)
{
    // The four pixels taken off are the two-pixel padding on each side that the drawText call
    // applies.
    p.setFont(fitCaption(font, text, r.width() - 4));
    p.setPen(Qt::black);
    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

TStringGrid *makeGrid(QWidget *parent, const char *name, int w, int h)
{
    auto *g = new TStringGrid(2, parent);
    g->setObjectName(QString::fromLatin1(name));
    // Placed just below the block's title bar, two pixels in from the frame's edge.
    g->setGeometry(2, platform::TitleBarHeight + 2, w, h);
    g->SetColWidth(0, PassportColumnWidths[0]);
    g->SetColWidth(1, PassportColumnWidths[1]);
    return g;
}

} // namespace

PassportPage::PassportPage(QWidget *page)
{
    QFrame *unit = platform::MakeBlock(page, QString::fromUtf8("  Паспорт ЭБУ"), 4, 4, 454, 212);
    StringGrid4 = makeGrid(unit, "StringGrid4", 450, 192);
    StringGrid4->SetDefaultRowHeight(23);
    StringGrid4->SetRowCount(8);
    CarPassportFrame = platform::MakeBlock(page, QString::fromUtf8("  Паспорт автомобиля"), 4, 220, 454, 92);
    StringGrid5 = makeGrid(CarPassportFrame, "StringGrid5", 450, 72);
    StringGrid5->SetDefaultRowHeight(23);
    StringGrid5->SetRowCount(3);
    Shape10 = platform::MakeBlock(page, QString::fromUtf8("  Комплектация"), 462, 4, 354, 316);
    Shape10->setObjectName("Shape10");
    // findChild returns the first QLabel under the frame; at this point the only one is the title
    // that MakeBlock made.
    StaticText12 = Shape10->findChild<QLabel *>();
    StaticText12->setObjectName("StaticText12");
    StringGrid9 = makeGrid(Shape10, "StringGrid9", 350, 295);
    // The equipment grid is for viewing: no vertical scroll bar, no selection, no keyboard focus.
    StringGrid9->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid9->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid9->setFocusPolicy(Qt::NoFocus);

    StringGrid4->SetEditable(true);
    StringGrid5->SetEditable(true);
    // Each passport grid has its own focus flag, passed by reference so the draw routine can set
    // it.
    StringGrid4->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawPassportCell(p, r, c, row, st.focused, PassportFocusSeen, StringGrid4);
    };
    StringGrid5->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawPassportCell(p, r, c, row, st.focused, CarPassportFocusSeen, StringGrid5);
    };
    StringGrid9->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState) {
        drawEquipmentCell(p, r, c, row);
    };
}

void PassportPage::drawPassportCell(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                                    const TStringGrid *grid)
{
    // The flag is set at the first focused cell and never cleared here, so the current row stays
    // lit after focus leaves the grid.
    if (focused)
        focusSeen = 1;
    const bool lit = focusSeen == 1 && row == grid->Row();
    p.fillRect(r, lit ? QColor(Qt::yellow) : kFaceGrey);
    // Values in column 1 and the whole lit row are bold.
    drawText(p, r, sansSerif(8, col == 1 || lit), grid->Cell(col, row));
}

void PassportPage::drawEquipmentCell(QPainter &p, const QRect &r, int col, int row)
{
    p.fillRect(r, kFaceGrey);
    // Captions in plain 8 point, values in bold 9 point.
    drawText(p, r, col == 0 ? sansSerif(8, false) : sansSerif(9, true), StringGrid9->Cell(col, row));
}

void PassportPage::clearValues()
{
    // The counts 8 and 3 match the row counts set in the constructor.
    for (int r = 0; r < 8; ++r)
        StringGrid4->SetCell(1, r, QString::fromLatin1(NoValueText));
    for (int r = 0; r < 3; ++r)
        StringGrid5->SetCell(1, r, QString::fromLatin1(NoValueText));
}

void PassportPage::showUnitPassport(const std::array<QString, UnitPassportRows> &rows)
{
    for (int r = 0; r < UnitPassportRows; ++r)
        StringGrid4->SetCell(1, r, rows[size_t(r)]);
}

void PassportPage::showVehiclePassport(int row, const QString &text)
{
    StringGrid5->SetCell(1, row, text);
}

void PassportPage::showEquipment(const Equipment &equipment)
{
    for (int r = 0; r < equipment.rows; ++r) {
        // A row whose presence is unknown keeps whatever its value cell already holds.
        if (const auto present = equipment.present[size_t(r)])
            StringGrid9->SetCell(1, r, FlagText(*present));
    }
}

} // namespace engine
