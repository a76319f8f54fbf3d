// The engine window's errors page: the grid the session fills with the
// unit's stored trouble codes, and the three buttons that leave a clear or
// reset command for the session (carried out while this page is shown).
#include "engine/decode_codes.h"
#include "engine/ecuform.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPainter>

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

} // namespace

void TECU::buildErrorsPage(QWidget *page)
{
    QFrame *block = platform::MakeBlock(page, QString::fromUtf8("  Ошибки ЭБУ"), 4, 4, 584, 325);
    block->setObjectName("ErrorsFrame");
    StringGrid3 = new TStringGrid(2, block);
    StringGrid3->setObjectName("StringGrid3");
    StringGrid3->setGeometry(2, platform::TitleBarHeight + 2, 580, 304);
    StringGrid3->SetColWidth(0, 70);
    StringGrid3->SetColWidth(1, 510);
    StringGrid3->SetDefaultRowHeight(18);
    StringGrid3->setFocusPolicy(Qt::NoFocus);
    StringGrid3->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid3->setShowGrid(false);
    StringGrid3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = StringGrid3->palette();
    pal.setColor(QPalette::Base, Silver);
    StringGrid3->setPalette(pal);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    StringGrid3->setFont(font);
    StringGrid3->SetRowCount(1);
    StringGrid3->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        StringGrid3DrawCell(p, r, c, row, st.focused);
    };

    const int x = 4 + 584 + 8;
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
}

void TECU::ClearCodeGrid()
{
    engine::ClearCodeRows(StringGrid3);
}
