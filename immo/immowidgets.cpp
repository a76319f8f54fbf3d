/*
 * Builds the pieces shared by the immobilizer windows. MakeGrid sets up a display grid whose cell
 * painter fills each cell silver and narrows the font until a caption fits. StatusPanels wraps a
 * status bar of three panels addressed by index 0 to 2. FillCodeGrid passes a list of lines
 * through a CodeGridRule. OpenUnitWindow places, maximises and shows a unit window, then hides the
 * window it was opened from.
 */
#include "immo/immowidgets.h"

#include "platform/statuspanel.h"
#include "platform/stringgrid.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace immo {

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);

} // namespace

TStringGrid *MakeGrid(QWidget *parent, const char *name, std::initializer_list<int> widths, int rows, int x, int y,
                      int w, int h)
{
    auto *g = new TStringGrid(int(widths.size()), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    int col = 0;
    for (int width : widths)
        g->SetColWidth(col++, width);
    g->SetDefaultRowHeight(kGridRowHeight);
    g->SetRowCount(rows);
    g->setShowGrid(true);
    // The painter reads the text back from the grid itself, so the lambda captures g; it sets the
    // pen on each call rather than relying on the painter's earlier state.
    g->OnDrawCell = [g](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState) {
        p.fillRect(r, kSilver);
        p.setPen(Qt::black);
        const QString text = g->Cell(c, row);
        // The column widths were made for a narrower face than a Linux
        // desktop's: a long caption is drawn narrower rather than cut off.
        QFont f = g->font();
        const int need = QFontMetrics(f).horizontalAdvance(text);
        const int room = r.width() - 2;
        // The need > 0 test keeps the division below from dividing by zero. Text that already fits
        // is drawn in the grid's own font.
        if (need > room && need > 0) {
            // Hinting keeps a face a little wider than its stretch asks for.
            for (int stretch = std::max(60, 100 * room / need); stretch >= 60; stretch -= 3) {
                f.setStretch(stretch);
                if (QFontMetrics(f).horizontalAdvance(text) <= room)
                    break;
            }
            p.setFont(f);
        }
        p.drawText(r.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    return g;
}

void StatusPanels::Build(QMainWindow *window)
{
    Bar = platform::makeStatusBar(window, {260, 200, 400}, Panel);
}

void StatusPanels::Set(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        Panel[panel]->setText(text);
}

QString StatusPanels::Text(int panel) const
{
    return panel >= 0 && panel < 3 ? Panel[panel]->text() : QString();
}

void FillCodeGrid(TStringGrid *grid, const GridLines &lines)
{
    CodeGridRule rule(grid);
    for (const GridLine &l : lines) {
        if (l.blank)
            rule.BlankLine();
        else
            rule.Entry(l.code, l.text);
    }
}

void OpenUnitWindow(QWidget *window, QWidget *home)
{
    // The restored size, centred on the main window; the window itself
    // opens maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    window->resize(1024, 600);
    QRect around;
    if (home)
        around = home->frameGeometry();
    else if (QScreen *s = QGuiApplication::primaryScreen())
        around = s->availableGeometry();
    // With no home window and no primary screen, the window keeps its position.
    if (around.isValid())
        window->move(around.center() - window->rect().center());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->show();
    window->raise();
    window->activateWindow();
    if (home)
        home->hide();
}

} // namespace immo
