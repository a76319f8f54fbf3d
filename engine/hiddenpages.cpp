/*
 * Builds the fixed controls of three pages: string grids with set column widths and row counts,
 * buttons, a check box and a label, each at a fixed geometry with its page as Qt parent, which
 * then owns and deletes it. No signal is connected and no returned pointer is kept, so none of
 * these controls acts on input.
 */
#include "engine/hiddenpages.h"

#include "platform/stringgrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Adds one column per entry of widths, in list order, so the list's length is the grid's column
// count.
TStringGrid *makeGrid(QWidget *page, std::initializer_list<int> widths, int rows, QRect at)
{
    auto *g = new TStringGrid(int(widths.size()), page);
    g->setGeometry(at);
    int c = 0;
    for (int w : widths)
        g->SetColWidth(c++, w);
    g->SetRowCount(rows);
    return g;
}

QPushButton *makeButton(QWidget *page, const char *text, QRect at)
{
    auto *b = new QPushButton(QString::fromUtf8(text), page);
    b->setGeometry(at);
    return b;
}

} // namespace

namespace engine {

void buildHiddenPages(QWidget *timing, QWidget *misfires, QWidget *operation)
{
    makeGrid(timing, {186, 104, 98, 95, 92}, 1, {4, 4, 600, 400});
    makeButton(timing, "Сохранить данные", {612, 4, 165, 25});

    makeGrid(misfires, {156, 113, 408}, 21, {4, 4, 700, 400});
    makeButton(misfires, "Запись", {712, 4, 165, 25});
    auto *m73 = new QCheckBox(QStringLiteral("М73Р"), misfires);
    m73->setGeometry(712, 36, 165, 20);
    m73->setChecked(true);

    auto *title = new QLabel(QString::fromUtf8("Таблица регистрации параметров эксплуатации автомобиля"), operation);
    title->setGeometry(4, 4, 460, 20);
    makeGrid(operation, {290, 141}, 22, {4, 28, 455, 420});
    makeButton(operation, "Send SecurityAccess", {472, 28, 165, 25})->hide();
    (new QLineEdit(operation))->hide();
    makeButton(operation, "Сохранить данные", {472, 60, 165, 25});
}

} // namespace engine
