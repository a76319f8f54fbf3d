// The engine window's errors page: the grid the session fills with the
// unit's stored trouble codes, and the three buttons that leave a clear or
// reset command for the session (carried out while this page is shown).
#include "engine/codetables.h"
#include "engine/decode_codes.h"
#include "engine/ecuform.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <QPushButton>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

QPushButton *makeButton(QWidget *parent, const char *name, const char *text, int x, int y)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 165, 25);
    return b;
}

// The widest description the grid may show, in its face.
int widestDescription(const QFontMetrics &fm)
{
    int widest = fm.horizontalAdvance(QString::fromUtf8(engine::UnknownCodeText));
    for (std::span<const engine::CodeText> table : {engine::CodeTableR83E2(), engine::CodeTableM797()})
        for (const engine::CodeText &row : table)
            widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(row.description)));
    return widest;
}

} // namespace

void TECU::buildErrorsPage(QWidget *page)
{
    // The descriptions column is what stays in view beside the scroll bar,
    // at least its design width and as wide as the longest description;
    // the block and the buttons beside it follow.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int texts = std::max(510 - scrollBar, widestDescription(QFontMetrics(font)) + 4);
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
    StringGrid3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = StringGrid3->palette();
    pal.setColor(QPalette::Base, Silver);
    StringGrid3->setPalette(pal);
    StringGrid3->setFont(font);
    StringGrid3->SetRowCount(1);
    StringGrid3->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        StringGrid3DrawCell(p, r, c, row, st.focused);
    };

    const int x = block->geometry().right() + 9;
    Button2 = makeButton(page, "Button2", "Сброс ошибок ЭБУ", x, 4 + platform::TitleBarHeight + 2);
    Button8 = makeButton(page, "Button8", "Сброс всех ошибок", x, 4 + platform::TitleBarHeight + 33);
    Button12 = makeButton(page, "Button12", "Сброс контроллера", x, 4 + platform::TitleBarHeight + 64);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

// The session takes the command on its next pass over this page; with no
// session running it waits for the next one.
void TECU::Button2Click()
{
    DtcCommand = 1;
}

void TECU::Button8Click()
{
    DtcCommand = 2;
}

void TECU::Button12Click()
{
    DtcCommand = 3;
}

void TECU::StringGrid3DrawCell(QPainter &p, const QRect &r, int col, int row, bool)
{
    p.fillRect(r, Silver);
    const QString text = StringGrid3->Cell(col, row);
    const QRect room = r.adjusted(1, 1, 0, 0);
    // A face wider than the one the columns were measured for draws a text
    // narrower rather than cutting it off.
    QFont f = StringGrid3->font();
    const int need = QFontMetrics(f).horizontalAdvance(text);
    if (need > room.width() && need > 0)
        f.setStretch(std::max(60, 100 * room.width() / need));
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void TECU::ShowTroubleCodes(const engine::TroubleCodes &codes)
{
    engine::ShowCodeRows(StringGrid3, codes);
    NoteCodesRead(codes);
}

void TECU::ClearCodeGrid()
{
    engine::ClearCodeRows(StringGrid3);
    NoteCodesCleared();
}
