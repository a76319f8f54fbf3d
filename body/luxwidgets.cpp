/*
 * Paints the body-electronics window pieces with QPainter: the door module picture in a fixed 306
 * × 450 design space scaled to the widget, the status marks in a 32-unit square, and a two-column
 * value editor with drop-down pick lists. Small helpers in the anonymous namespace build the
 * gradients, chevrons and glyphs that the picture, the marks and the editor's button share. The
 * editor keeps m_choices parallel to its grid rows: AddItem appends a row and its choices
 * together, and Choices and SetValue refuse the title row and rows out of range. FitToWidth sizes
 * columns and rows from the same texts, indents and gaps that drawCell later paints, and DropDown
 * writes a pick back through SetValue so the change callbacks run.
 */
#include "body/luxwidgets.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace lux {

namespace {

// Between a text and the edges of its cell, and a value and its button.
constexpr int kTextGap = 2;

// An editor text with its leading blanks as an indent, so a wrapped key's
// further lines line up with its first.
struct Indented {
    // Pixel width of the leading blanks in the font handed to indented, not a count of characters.
    int indent;
    QString text;
};
// Counts only leading spaces, not tabs; "   abc" gives the advance of three spaces and "abc",
// while an all-blank text gives its whole width as indent and an empty text.
Indented indented(const QFontMetrics &fm, const QString &text)
{
    int blanks = 0;
    while (blanks < text.size() && text[blanks] == QLatin1Char(' '))
        ++blanks;
    return {fm.horizontalAdvance(text.left(blanks)), text.mid(blanks)};
}

// The door module's design space.
constexpr double kDesignW = 306, kDesignH = 450;

const QColor kPlasticLight(0x55, 0x59, 0x60);
const QColor kPlasticDark(0x2C, 0x2F, 0x34);
const QColor kEdge(0x17, 0x19, 0x1C);
const QColor kKeyFace(0x3A, 0x3D, 0x43);
const QColor kKeyFaceDark(0x24, 0x26, 0x2A);
const QColor kGlyph(0xB8, 0xBE, 0xC6);
const QColor kMarkGreen(0x3C, 0xFF, 0x70);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// The gradient runs from the rectangle's top edge to its bottom edge, so only the vertical
// position inside the shape changes the colour.
QLinearGradient plastic(const QRectF &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// A key of the module: a rounded, slightly domed face.
void keyFace(QPainter &p, const QRectF &r, double radius)
{
    p.setPen(QPen(kEdge, 1.2));
    p.setBrush(plastic(r, kKeyFace.lighter(125), kKeyFaceDark));
    p.drawRoundedRect(r, radius, radius);
}

// A filled triangle pointing along (dx, dy) with its centre at c.
QPainterPath chevron(QPointF c, double dx, double dy, double size)
{
    // Expects (dx, dy) of unit length: the tip lies 0.55·size ahead of c and the base 0.35·size
    // behind it, so a size of 9 gives a triangle 8.1 units long.
    const QPointF tip = c + QPointF(dx, dy) * size * 0.55;
    // The direction turned a quarter turn, scaled to half the base width; base ± side gives the
    // two rear corners, so the base is 1.1·size wide.
    const QPointF side(-dy * size * 0.55, dx * size * 0.55);
    const QPointF base = c - QPointF(dx, dy) * size * 0.35;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(base + side);
    path.lineTo(base - side);
    path.closeSubpath();
    return path;
}

// A window pane with its slanted front edge, the glyph of the window keys.
void windowGlyph(QPainter &p, QPointF c, double w, bool mirrored)
{
    // The pane is 0.6 as tall as it is wide; s flips every x offset, so a mirrored pane has its
    // slanted corner on the other side.
    const double h = w * 0.6;
    QPainterPath path;
    const double s = mirrored ? -1 : 1;
    path.moveTo(c + QPointF(-s * w / 2, h / 2));
    path.lineTo(c + QPointF(s * w / 2, h / 2));
    path.lineTo(c + QPointF(s * w / 2, -h / 2));
    path.lineTo(c + QPointF(-s * w / 6, -h / 2));
    path.closeSubpath();
    p.setPen(QPen(kGlyph, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A door mirror seen from behind: the glyph of the mirror selectors.
void mirrorGlyph(QPainter &p, QPointF c, double w, bool left)
{
    // s mirrors every x offset, so the left and right selectors are drawn as mirror images of each
    // other.
    const double s = left ? 1 : -1;
    QPainterPath path;
    path.moveTo(c + QPointF(-s * w / 2, -w * 0.3));
    path.cubicTo(c + QPointF(-s * w / 2, -w * 0.45), c + QPointF(s * w / 2, -w * 0.4),
                 c + QPointF(s * w / 2, -w * 0.1));
    path.lineTo(c + QPointF(s * w / 2, w * 0.3));
    path.lineTo(c + QPointF(-s * w / 2, w * 0.3));
    path.closeSubpath();
    p.setPen(QPen(kGlyph, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A padlock: the glyph of the block key, and (lit) the block mark.
void padlock(QPainter &p, QPointF c, double size, const QColor &colour, bool filled)
{
    // The body is 0.76·size wide and 0.5·size tall with its top 0.05·size above c. The 0.52·size
    // shackle arc starts 0.12·size in from the body's left and ends 0.12·size in from its right
    // (0.12 + 0.52 = 0.76 − 0.12), so both legs meet the arc.
    const QRectF body(c.x() - size * 0.38, c.y() - size * 0.05, size * 0.76, size * 0.5);
    QPainterPath shackle;
    shackle.moveTo(body.left() + size * 0.12, body.top());
    shackle.lineTo(body.left() + size * 0.12, body.top() - size * 0.12);
    shackle.arcTo(QRectF(body.left() + size * 0.12, body.top() - size * 0.38, size * 0.52, size * 0.52), 180, -180);
    shackle.lineTo(body.right() - size * 0.12, body.top());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, size * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shackle);
    p.setPen(QPen(colour.darker(160), size * 0.04));
    // Only the lit block mark fills the body; the key glyph leaves it hollow, with a pen darker
    // than the shackle's.
    p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    p.drawRoundedRect(body, size * 0.06, size * 0.06);
}

// With open set, the shackle is lifted 0.12·size and its right leg is left out, so it reads as
// unlocked; the arc spans 0.4·size from 0.1·size inside each edge of the 0.6·size body.
void lockGlyph(QPainter &p, QPointF c, double size, bool open)
{
    const QRectF body(c.x() - size * 0.3, c.y(), size * 0.6, size * 0.42);
    QPainterPath shackle;
    const double lift = open ? size * 0.12 : 0;
    shackle.moveTo(body.left() + size * 0.1, body.top() - lift);
    shackle.arcTo(QRectF(body.left() + size * 0.1, body.top() - size * 0.32 - lift, size * 0.4, size * 0.4), 180, -180);
    if (!open)
        shackle.lineTo(body.right() - size * 0.1, body.top());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGlyph, size * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawRoundedRect(body, size * 0.05, size * 0.05);
}

// A key: ring, shaft and bit.
void keyShape(QPainter &p, QPointF c, double size, const QColor &colour)
{
    // The pen is a darker shade of the fill and scales with size, so the outline keeps its weight
    // at any mark size.
    p.setPen(QPen(colour.darker(170), size * 0.035));
    p.setBrush(colour);
    const double r = size * 0.18;
    const QPointF ring = c + QPointF(-size * 0.22, 0);
    QPainterPath path;
    path.addEllipse(ring, r, r);
    path.addRect(QRectF(ring.x() + r * 0.8, c.y() - size * 0.05, size * 0.48, size * 0.1));
    path.addRect(QRectF(c.x() + size * 0.16, c.y() + size * 0.04, size * 0.07, size * 0.1));
    path.addRect(QRectF(c.x() + size * 0.28, c.y() + size * 0.04, size * 0.07, size * 0.13));
    // Winding fill and simplified() merge the ring, shaft and both bits into one outline, so the
    // pen does not stroke the seams where they overlap; the inner ellipse is then stroked unfilled
    // as the ring's hole.
    path.setFillRule(Qt::WindingFill);
    p.drawPath(path.simplified());
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring, r * 0.45, r * 0.45);
}

// A soft halo behind a lit mark.
void halo(QPainter &p, QPointF c, double radius, const QColor &colour)
{
    // Alpha falls from 150 at the centre to 0 at the radius; every caller draws the halo first so
    // the mark lies on top of it.
    QRadialGradient g(c, radius);
    QColor inner = colour;
    inner.setAlpha(150);
    QColor outer = colour;
    outer.setAlpha(0);
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
}

} // namespace

void PaintPlainCell(QPainter &p, const QRect &r, const QString &text, const QColor &fill)
{
    p.fillRect(r, fill);
    // A long text is drawn narrower rather than cut off.
    QFont f = p.font();
    // Two pixels are kept back for the one-pixel inset at the left and for the right edge.
    const int room = r.width() - 2;
    const int need = QFontMetrics(f).horizontalAdvance(text);
    // need > 0 guards the division. The stretch is room as a percentage of need, floored at 60:
    // room 80 and need 100 give 80, while room 50 gives 60 and the text can still run past the
    // cell.
    if (need > room && need > 0) {
        f.setStretch(std::max(60, 100 * room / need));
        p.setFont(f);
    }
    p.setPen(Qt::black);
    p.drawText(r.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void UseBodyFont(QWidget *w)
{
    QFont f = w->font();
    // Pixel size, so the face keeps the same height on screens of any dot density the fixed layout
    // is measured in.
    f.setPixelSize(11);
    w->setFont(f);
}

// ---------------------------------------------------------------- the door module

TDoorModulePicture::TDoorModulePicture(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TDoorModulePicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // x and y are scaled separately, so a widget of another shape stretches the drawing; a 612 ×
    // 450 widget doubles only the widths.
    p.scale(width() / kDesignW, height() / kDesignH);

    // The mirror control pod.
    const QRectF pod(2, 10, 156, 138);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(plastic(pod, kPlasticLight, kPlasticDark));
    p.drawRoundedRect(pod, 16, 16);
    // Centre of the mirror stick: the four chevrons sit 26 units out on its 38-unit well, and the
    // knob of radius 15 is drawn last over them.
    const QPointF stick(71, 64);
    p.setPen(QPen(kEdge, 1.5));
    QRadialGradient well(stick, 40);
    well.setColorAt(0, kKeyFaceDark);
    well.setColorAt(1, kKeyFace);
    p.setBrush(well);
    p.drawEllipse(stick, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawPath(chevron(stick + QPointF(0, -26), 0, -1, 9));
    p.drawPath(chevron(stick + QPointF(26, 0), 1, 0, 9));
    p.drawPath(chevron(stick + QPointF(0, 26), 0, 1, 9));
    p.drawPath(chevron(stick + QPointF(-26, 0), -1, 0, 9));
    // The highlight centre is set 5 units up and left of the knob's centre to give it a lit
    // top-left.
    QRadialGradient knob(stick - QPointF(5, 5), 20);
    knob.setColorAt(0, kKeyFace.lighter(160));
    knob.setColorAt(1, kKeyFaceDark);
    p.setPen(QPen(kEdge, 1.2));
    p.setBrush(knob);
    p.drawEllipse(stick, 15, 15);
    // The left selector gets left = true and the right one false, so their glyphs come out
    // mirrored.
    for (const auto &[centre, left] : {std::pair{QPointF(19, 112), true}, std::pair{QPointF(125, 111), false}}) {
        keyFace(p, QRectF(centre.x() - 13, centre.y() - 11, 26, 22), 6);
        mirrorGlyph(p, centre, 14, left);
    }

    // The armrest panel with the keys; its upper right stays free.
    QPainterPath panel;
    // The top edge at y = 186 stops at x = 150 and the outline steps down to y = 232 by x = 186;
    // everything right of that step and above y = 232 is left out of the panel.
    panel.moveTo(10, 186);
    panel.lineTo(150, 186);
    panel.quadTo(160, 186, 164, 196);
    panel.lineTo(174, 224);
    panel.quadTo(177, 232, 186, 232);
    panel.lineTo(296, 232);
    panel.quadTo(306, 232, 306, 242);
    panel.lineTo(306, 440);
    panel.quadTo(306, 450, 296, 450);
    panel.lineTo(10, 450);
    panel.quadTo(0, 450, 0, 440);
    panel.lineTo(0, 196);
    panel.quadTo(0, 186, 10, 186);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(plastic(QRectF(0, 186, 306, 264), kPlasticLight, kPlasticDark));
    p.drawPath(panel);

    // Window keys: rockers, front pair above the rear pair, driver's side left.
    for (double y : {227.0, 359.0}) {
        for (double x : {36.0, 105.0}) {
            // A 44 × 58 rocker centred on (x, y), split across its middle; its chevrons sit 19
            // units above and below the split.
            const QRectF rocker(x - 22, y - 29, 44, 58);
            keyFace(p, rocker, 8);
            p.setPen(QPen(kEdge, 1));
            p.drawLine(QPointF(rocker.left() + 4, y), QPointF(rocker.right() - 4, y));
            p.setPen(Qt::NoPen);
            p.setBrush(kGlyph.darker(130));
            p.drawPath(chevron(QPointF(x, y - 19), 0, -1, 7));
            p.drawPath(chevron(QPointF(x, y + 19), 0, 1, 7));
            windowGlyph(p, QPointF(x, y - 7), 16, x > 70);
            windowGlyph(p, QPointF(x, y + 8), 16, x > 70);
        }
    }
    // Dashed line at y = 293 between the front and rear key pairs.
    p.setPen(QPen(kEdge.lighter(150), 1, Qt::DashLine));
    p.drawLine(QPointF(12, 293), QPointF(130, 293));

    // The door pull, the lamp and the three central-locking keys.
    p.setPen(QPen(kEdge, 1.5));
    p.setBrush(plastic(QRectF(186, 246, 110, 40), kKeyFaceDark, kKeyFace));
    p.drawRoundedRect(QRectF(186, 246, 110, 40), 18, 18);
    p.setBrush(QColor(0x50, 0x14, 0x14));
    p.drawEllipse(QPointF(267, 330), 5, 5);
    // Only the third key (i == 2) gets the open lock glyph; the first two are drawn locked.
    const QPointF keys[3] = {QPointF(207, 362), QPointF(236, 406), QPointF(263, 362)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(kEdge, 1.5));
        QRadialGradient face(keys[i] - QPointF(4, 4), 18);
        face.setColorAt(0, kKeyFace.lighter(140));
        face.setColorAt(1, kKeyFaceDark);
        p.setBrush(face);
        p.drawEllipse(keys[i], 15, 15);
        lockGlyph(p, keys[i] - QPointF(0, 3), 18, i == 2);
    }

    // The rear-window block key and the door lock cylinder.
    keyFace(p, QRectF(90, 411, 30, 30), 5);
    windowGlyph(p, QPointF(105, 421), 14, true);
    padlock(p, QPointF(105, 432), 11, kGlyph, false);
    // The gradient's centre lies 4 units up and left of the cylinder's centre (35, 427) for a
    // highlight; the dark 3-unit bar is the key slot.
    QRadialGradient chrome(QPointF(31, 423), 18);
    chrome.setColorAt(0, QColor(0xE8, 0xEA, 0xEE));
    chrome.setColorAt(1, QColor(0x70, 0x74, 0x7A));
    p.setPen(QPen(kEdge, 1.5));
    p.setBrush(chrome);
    p.drawEllipse(QPointF(35, 427), 14, 14);
    p.setBrush(kEdge);
    p.drawRoundedRect(QRectF(33.5, 418, 3, 18), 1.2, 1.2);
}

// ---------------------------------------------------------------- the marks

TStatusMark::TStatusMark(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {}

void TStatusMark::paintEvent(QPaintEvent *)
{
    // An Empty mark paints nothing at all.
    if (m_kind == Kind::Empty)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Every mark is drawn in a 32-unit square scaled to the widget, with (16, 16) as its centre.
    p.scale(width() / 32.0, height() / 32.0);
    const QPointF c(16, 16);
    // Each arrow is a halo, then a green chevron of size 16 centred on c, pointing along (dx, dy).
    auto arrow = [&](double dx, double dy) {
        halo(p, c, 15, kMarkGreen);
        p.setPen(QPen(kMarkGreen.darker(180), 1));
        p.setBrush(kMarkGreen);
        p.drawPath(chevron(c, dx, dy, 16));
    };
    switch (m_kind) {
    case Kind::ArrowUp: arrow(0, -1); break;
    case Kind::ArrowDown: arrow(0, 1); break;
    case Kind::ArrowLeft: arrow(-1, 0); break;
    case Kind::ArrowRight: arrow(1, 0); break;
    case Kind::Ring:
        halo(p, c, 16, kMarkGreen);
        p.setPen(QPen(kMarkGreen, 2.5));
        p.setBrush(Qt::NoBrush);
        // The ring is a 28 × 24 rounded rectangle, so it is wider than it is tall.
        p.drawRoundedRect(QRectF(2, 4, 28, 24), 7, 7);
        break;
    case Kind::Glow:
        halo(p, c, 16, kMarkGreen);
        p.setPen(QPen(kMarkGreen, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 14, 14);
        break;
    case Kind::Lamp:
        halo(p, c, 14, QColor(0xFF, 0x40, 0x30));
        p.setPen(QPen(QColor(0x90, 0x10, 0x10), 1));
        p.setBrush(QColor(0xFF, 0x55, 0x40));
        p.drawEllipse(c, 5.5, 5.5);
        break;
    case Kind::Key:
        halo(p, c, 16, QColor(0xFF, 0xD0, 0x40));
        keyShape(p, c, 30, QColor(0xF2, 0xC4, 0x3A));
        break;
    case Kind::Padlock:
        halo(p, c, 16, QColor(0xFF, 0x50, 0x40));
        padlock(p, c + QPointF(0, 3), 24, QColor(0xE8, 0x36, 0x2C), true);
        break;
    case Kind::Empty: break;
    }
}

void TStatusMark::mousePressEvent(QMouseEvent *e)
{
    // Only a left press on a mark with a handler is consumed; other buttons, or a mark without
    // OnMouseDown, fall through to QWidget's own handling.
    if (OnMouseDown && e->button() == Qt::LeftButton) {
        OnMouseDown();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// ---------------------------------------------------------------- the editor

TValueListEditor::TValueListEditor(QWidget *parent) : TStringGrid(2, parent)
{
    // Row 0 is the title row, so m_choices starts with one empty entry to keep its index equal to
    // the grid row.
    SetRowCount(1);
    SetCell(0, 0, QStringLiteral("Параметр"));
    SetCell(1, 0, QStringLiteral("Значение"));
    m_choices.resize(1);
    setShowGrid(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Every cell of the grid is painted by drawCell rather than by the grid's default look.
    OnDrawCell = [this](QPainter &p, const QRect &r, int col, int row, DrawState st) { drawCell(p, r, col, row, st); };
    // One click on the value column opens its list; on the title row Choices returns nothing, so
    // nothing opens.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == 1)
            DropDown(index.row());
    });
}

void TValueListEditor::AddItem(const QString &key, const QString &value, const QStringList &choices)
{
    // The row and its choices are appended together; the row number equals the m_choices index
    // only as long as rows are added here alone.
    const int row = RowCount();
    SetRowCount(row + 1);
    SetCell(0, row, key);
    SetCell(1, row, value);
    m_choices.push_back(choices);
}

QStringList TValueListEditor::Choices(int item) const
{
    // The title row, negative items and items past the end all give an empty list, which makes
    // DropDown and drawCell skip them.
    return item > 0 && item < int(m_choices.size()) ? m_choices[size_t(item)] : QStringList();
}

void TValueListEditor::SetValue(int item, const QString &value)
{
    // The title row and rows out of range are ignored without running either callback.
    if (item < 1 || item >= RowCount())
        return;
    // Both callbacks are optional and run even when the new value equals the old one.
    if (OnStringsChanging)
        OnStringsChanging();
    SetCell(1, item, value);
    if (OnStringsChange)
        OnStringsChange();
}

void TValueListEditor::DropDown(int item)
{
    const QStringList choices = Choices(item);
    if (choices.isEmpty())
        return;
    QMenu menu(this);
    menu.setFont(font());
    for (const QString &c : choices)
        menu.addAction(c);
    const QRect cell = visualRect(model()->index(item, 1));
    menu.setMinimumWidth(cell.width());
    // The list opens one pixel below the cell; if its bottom would pass the editor's height it
    // opens ending at the cell's top instead. With the cell's bottom at 180, a 60-pixel list and
    // an editor 200 high, 241 > 200, so it opens above.
    QPoint at = viewport()->mapTo(this, cell.bottomLeft() + QPoint(0, 1));
    if (at.y() + menu.sizeHint().height() > height())
        at = viewport()->mapTo(this, cell.topLeft()) - QPoint(0, menu.sizeHint().height());
    // exec blocks until the user picks or dismisses; a dismissal returns null and leaves the value
    // as it was.
    if (QAction *picked = menu.exec(mapToGlobal(at)))
        SetValue(item, picked->text());
}

int TValueListEditor::FitToWidth(int width)
{
    const QFontMetrics fm(font());
    int widest = 0;
    // The widest text counts every choice as well as each current value, so any later pick fits
    // without a new layout.
    for (int row = 1; row < RowCount(); ++row) {
        widest = std::max(widest, fm.horizontalAdvance(Value(row)));
        for (const QString &c : Choices(row))
            widest = std::max(widest, fm.horizontalAdvance(c));
    }
    // A text needs kTextGap at either side: it stands 1 pixel in, and its
    // cell ends at a grid line.
    const int inner = width - 2 * frameWidth();
    // A width of 300 with a 1-pixel frame and a widest text of 100 gives inner 298, values 100 + 4
    // + 16 = 120 and keys 178.
    const int values = widest + 2 * kTextGap + kButtonWidth;
    // The key column keeps at least 1 pixel, so with values wider than the editor the two columns
    // together exceed the given width.
    const int keys = std::max(1, inner - values);
    SetColWidth(0, keys);
    SetColWidth(1, values);
    int total = 2 * frameWidth();
    // The title row is measured too; each key wraps in its column width less both gaps and its
    // indent, and a row is never lower than the grid's default height.
    for (int row = 0; row < RowCount(); ++row) {
        const Indented key = indented(fm, Key(row));
        const QRect text =
            fm.boundingRect(QRect(0, 0, keys - 2 * kTextGap - key.indent, 1 << 16), Qt::TextWordWrap, key.text);
        const int h = std::max(verticalHeader()->defaultSectionSize(), text.height() + kTextGap + 1);
        setRowHeight(row, h);
        total += h;
    }
    return total;
}

void TValueListEditor::keyPressEvent(QKeyEvent *e)
{
    // F4, Return, Enter or Alt+Down open the list of the current row whatever its column; every
    // other key goes to the grid.
    const bool opens = e->key() == Qt::Key_F4 || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter
                       || (e->key() == Qt::Key_Down && e->modifiers().testFlag(Qt::AltModifier));
    if (opens && currentIndex().isValid()) {
        DropDown(currentIndex().row());
        return;
    }
    TStringGrid::keyPressEvent(e);
}

void TValueListEditor::drawCell(QPainter &p, const QRect &r, int col, int row, DrawState st)
{
    // The title row and the selected current cell get the light button face; every other cell is
    // silver.
    const bool current = currentIndex().isValid() && currentIndex().row() == row && currentIndex().column() == col;
    const bool face = row == 0 || (st.selected && current);
    // dropDown also decides the text's right margin, so a value never runs under its button.
    const bool dropDown = col == 1 && row > 0 && !Choices(row).isEmpty();
    p.fillRect(r, face ? kButtonFace : QColor(0xC0, 0xC0, 0xC0));
    // The columns and rows are fitted to the texts (FitToWidth): a key
    // wraps in its taller row, a value stands whole beside its button.
    p.setPen(Qt::black);
    const Indented text = indented(QFontMetrics(p.font()), Cell(col, row));
    p.drawText(r.adjusted(1 + text.indent, 1, dropDown ? -kButtonWidth : 0, 0),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.text);
    if (dropDown) {
        // The drop-down button of an item with choices, always shown.
        const QRect button(r.right() - kButtonWidth + 1, r.top() + 1, kButtonWidth - 1, r.height() - 2);
        p.fillRect(button, kButtonFace);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(button.adjusted(0, 0, -1, -1));
        // Antialiasing is switched on for the chevron only after the text and the button's frame
        // have been drawn.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(chevron(QPointF(button.center()) + QPointF(0.5, 1), 0, 1, 7));
    }
}

} // namespace lux
