/*
 * Builds the engine window's errors page: a framed block holding a two-column trouble-code grid,
 * and three buttons beside it. The grid's width is worked out from the style's scroll-bar and
 * frame metrics and from the widest description in both code tables. The block and buttons are
 * then placed from that width. Cells are drawn by hand on silver, with the face narrowed to fit.
 * Filling and clearing the grid go through the shared code-row helpers.
 */
#include "engine/errorspage.h"

#include "engine/codetables.h"
#include "engine/pagewidgets.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace engine {

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

// The widest description the grid may show, in its face.
int widestDescription(const QFontMetrics &fm)
{
    // Starting from the unknown-code text keeps a code found in neither table from being cut.
    int widest = fm.horizontalAdvance(QString::fromUtf8(UnknownCodeText));
    for (std::span<const CodeText> table : {CodeTableR83E2(), CodeTableM797()})
        for (const CodeText &row : table)
            widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(row.description)));
    return widest;
}

} // namespace

ErrorsPage::ErrorsPage(QWidget *page, EcuCommandFields &commands) : m_commands(commands)
{
    // The descriptions column is what stays in view beside the scroll bar,
    // at least its design width and as wide as the longest description;
    // the block and the buttons beside it follow.
    const QFont font = captionFont(false);
    const int scrollBar = page->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = page->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // For example, with a 17 px scroll bar the design gives 493; a 560 px widest description gives
    // 564 instead, and the larger wins.
    const int texts = std::max(510 - scrollBar, widestDescription(QFontMetrics(font)) + 4);
    // The code column, the text column, the scroll bar and both frame edges; with 493 and a 1 px
    // frame that is 70 + 493 + 17 + 2 = 582.
    const int gridWidth = 70 + texts + scrollBar + 2 * frame;
    QFrame *block = platform::MakeBlock(page, QString::fromUtf8("  Ошибки ЭБУ"), 4, 4, gridWidth + 4, 325);
    block->setObjectName("ErrorsFrame");
    StringGrid3 = new TStringGrid(2, block);
    StringGrid3->setObjectName("StringGrid3");
    StringGrid3->setGeometry(2, platform::TitleBarHeight + 2, gridWidth, 304);
    StringGrid3->SetColWidth(0, 70);
    StringGrid3->SetColWidth(1, texts);
    StringGrid3->SetDefaultRowHeight(18);
    StringGrid3->setFocusPolicy(Qt::NoFocus);
    StringGrid3->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid3->setShowGrid(false);
    // The scroll bar stays on, since its width is already counted in gridWidth.
    StringGrid3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = StringGrid3->palette();
    pal.setColor(QPalette::Base, Silver);
    StringGrid3->setPalette(pal);
    StringGrid3->setFont(font);
    StringGrid3->SetRowCount(1);
    StringGrid3->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState) {
        StringGrid3DrawCell(p, r, c, row);
    };

    // The buttons follow the block's right edge, so a widened grid pushes them right.
    const int x = block->geometry().right() + 9;
    const int y = 4 + platform::TitleBarHeight;
    Button2 = makeButton(page, "Button2", "Сброс ошибок ЭБУ", {x, y + 2, 165, 25});
    Button8 = makeButton(page, "Button8", "Сброс всех ошибок", {x, y + 33, 165, 25});
    Button12 = makeButton(page, "Button12", "Сброс контроллера", {x, y + 64, 165, 25});
    // Each press only stores 1, 2 or 3 in DtcCommand; the session acts on it.
    QObject::connect(Button2, &QPushButton::clicked, Button2, [this] { Button2Click(); });
    QObject::connect(Button8, &QPushButton::clicked, Button8, [this] { Button8Click(); });
    QObject::connect(Button12, &QPushButton::clicked, Button12, [this] { Button12Click(); });
}

void ErrorsPage::StringGrid3DrawCell(QPainter &p, const QRect &r, int col, int row)
{
    // Every cell is filled first because this handler replaces the grid's own drawing.
    p.fillRect(r, Silver);
    const QString text = StringGrid3->Cell(col, row);
    const QRect room = r.adjusted(1, 1, 0, 0);
    // A face wider than the one the columns were measured for draws a text
    // narrower rather than cutting it off.
    p.setFont(fitCaption(StringGrid3->font(), text, room.width()));
    p.setPen(Qt::black);
    p.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void ErrorsPage::showCodes(const TroubleCodes &codes)
{
    ShowCodeRows(StringGrid3, codes);
}

void ErrorsPage::clearCodes()
{
    ClearCodeRows(StringGrid3);
}

} // namespace engine
