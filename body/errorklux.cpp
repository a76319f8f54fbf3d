/*
 * Builds the Kalina LUX trouble-code dialog and fills it from decoded answers. The constructor
 * lays out three titled two-column grids and six buttons. Each button stores its number, 1 to 6,
 * in PendingCommand through ButtonClick, for another thread to take. showEvent and hideEvent keep
 * m_open, which IsOpen reports across threads. ClearErrorGrids and ShowCodes are the steps that
 * fill the grids.
 */
#include "body/errorklux.h"

#include "body/luxwidgets.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TErrorLUX *ErrorLUX = nullptr;

namespace {

constexpr int kBarHeight = platform::TitleBarHeight;
constexpr int kRowHeight = 20;

TStringGrid *makeGrid(QWidget *parent, const char *name, int x, int y, int rows)
{
    auto *g = new TStringGrid(2, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->SetDefaultRowHeight(kRowHeight);
    g->SetColWidth(0, 70);
    g->SetColWidth(1, 410);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->SetRowCount(rows);
    // Width 70 + 410 + 20 is the two columns plus room for the always-on scroll bar. Height is
    // rows × 20 + 2, so a five-row grid is 102 px tall.
    g->setGeometry(x, y, 70 + 410 + 20, rows * kRowHeight + 2);
    // The draw state is ignored, so every cell, selected or not, paints only its text.
    g->OnDrawCell = [g](QPainter &p, const QRect &r, int col, int row, TStringGrid::DrawState) {
        lux::PaintPlainCell(p, r, g->Cell(col, row));
    };
    return g;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *text, int y)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(518, y, 174, 27);
    return b;
}

} // namespace

TErrorLUX::TErrorLUX(QWidget *parent) : QDialog(parent)
{
    setObjectName("ErrorLUX");
    setWindowTitle(QString::fromUtf8(" Ошибки электропакета Калина ЛЮКС"));
    lux::UseBodyFont(this);
    setFixedSize(700, 389);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD0, 0xD0, 0xD0));
    setPalette(pal);
    setAutoFillBackground(true);

    StaticText2 = platform::MakeTitleBar(this, "StaticText2", QString::fromUtf8(" Ошибки электропакета"), 8, 8, 500);
    StringGrid2 = makeGrid(this, "StringGrid2", 8, 8 + kBarHeight, 5);
    StaticText3 = platform::MakeTitleBar(this, "StaticText3", QString::fromUtf8(" Ошибки модуля двери водителя"), 8, 139, 500);
    StringGrid3 = makeGrid(this, "StringGrid3", 8, 139 + kBarHeight, 5);
    StaticText1 = platform::MakeTitleBar(this, "StaticText1", QString::fromUtf8(" Ошибки LIN-шины"), 8, 270, 500);
    StringGrid1 = makeGrid(this, "StringGrid1", 8, 270 + kBarHeight, 3);

    Button1 = makeButton(this, "Button1", "Сброс ошибок ЭП", 25);
    Button2 = makeButton(this, "Button2", "Сброс ошибок МДВ", 58);
    Button3 = makeButton(this, "Button3", "Сброс всех ошибок", 91);
    Button4 = makeButton(this, "Button4", "Очистка буфера радиоканала", 124);
    Button5 = makeButton(this, "Button5", "Сброс контроллера ЭП", 157);
    Button6 = makeButton(this, "Button6", "Сброс МДВ", 190);
    // Nothing makes the two reset buttons available.
    for (QPushButton *b : {Button5, Button6}) {
        b->hide();
        b->setEnabled(false);
    }
    QPushButton *const buttons[] = {Button1, Button2, Button3, Button4, Button5, Button6};
    for (int i = 0; i < 6; ++i)
        connect(buttons[i], &QPushButton::clicked, this, [this, i] { ButtonClick(i + 1); });
}

void TErrorLUX::showEvent(QShowEvent *e)
{
    // Centred over the window it is shown from (the main window's place).
    const QWidget *over = parentWidget() ? parentWidget() : QApplication::activeWindow();
    // The over != this check stops the dialog centring on itself when it is the active window.
    // Without a visible window to centre over, it falls back to the screen's available area.
    if (over && over != this && over->isVisible())
        move(over->frameGeometry().center() - rect().center());
    else if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    // m_open is atomic, so a worker thread reading IsOpen sees this change without a lock.
    m_open = true;
    QDialog::showEvent(e);
}

void TErrorLUX::hideEvent(QHideEvent *e)
{
    m_open = false;
    QDialog::hideEvent(e);
}

void TErrorLUX::ClearErrorGrids()
{
    for (TStringGrid *g : {StringGrid1, StringGrid2, StringGrid3})
        CodeGridRule::Clear(g);
}

void TErrorLUX::ShowCodes(const lux::CodesUpdate &u)
{
    using Grid = lux::CodesUpdate::Grid;
    // The LIN grid gets only row 0 and keeps its three rows. Every other row is left as it was.
    if (u.grid == Grid::Lin) {
        // Row 0 only; the grid keeps its number of rows.
        if (!u.rows.empty()) {
            if (StringGrid1->RowCount() < 1)
                StringGrid1->SetRowCount(1);
            StringGrid1->SetCell(0, 0, u.rows.front().first);
            StringGrid1->SetCell(1, 0, u.rows.front().second);
        }
        return;
    }
    TStringGrid *grid = u.grid == Grid::Controller ? StringGrid2 : u.grid == Grid::DoorModule ? StringGrid3 : nullptr;
    // An update with no rows leaves the grid's previous contents in place.
    if (!grid || u.rows.empty())
        return;
    // The grid is resized to the update, so three codes give exactly three rows and drop any
    // earlier extra rows.
    grid->SetRowCount(int(u.rows.size()));
    for (int i = 0; i < int(u.rows.size()); ++i) {
        grid->SetCell(0, i, u.rows[size_t(i)].first);
        grid->SetCell(1, i, u.rows[size_t(i)].second);
    }
}
