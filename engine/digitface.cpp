/*
 * Registers a seven-segment face for this process and draws value texts in it. DigitFace tries the
 * Crystal file, then the installed substitutes. It keeps the first one that yields a family and
 * drops that registration on destruction. DrawDigitText fits a text into a cell and, where needed,
 * paints the decimal separator itself; TDigitReadout paints through it on black.
 */
#include "engine/digitface.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>

namespace engine {

namespace {
const char *const SubstituteFiles[] = {
    "/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf",
    "/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf",
};
} // namespace

DigitFace::DigitFace()
{
    // The first candidate that registers wins, and only the first file counts as Crystal.
    QStringList candidates{QStringLiteral("INI/Crystal.ttf")};
    for (const char *f : SubstituteFiles)
        candidates << QString::fromLatin1(f);
    for (const QString &file : candidates) {
        if (!QFile::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A file that registers but names no family is unregistered again so it does not linger.
        if (families.isEmpty()) {
            QFontDatabase::removeApplicationFont(id);
            continue;
        }
        m_id = id;
        m_family = families.first();
        m_crystal = (file == candidates.first());
        return;
    }
}

DigitFace::~DigitFace()
{
    if (m_id >= 0)
        QFontDatabase::removeApplicationFont(m_id);
}

} // namespace engine

namespace engine {

namespace {

// Shrinks the pixel size in proportion to the shortfall, never below 7: a 40 px text needing 200
// of 100 pixels becomes 20 px.
QFont fitted(QFont f, int need, int room)
{
    if (need > room && need > 0) {
        // A point-sized font reports no pixel size, so its line height stands in.
        const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
        f.setPixelSize(std::max(7, px * room / need));
    }
    return f;
}

} // namespace

void DrawDigitText(QPainter &p, const QRect &r, const QString &text, QFont font, const QColor &ink,
                   bool ownSeparator)
{
    const int room = std::max(1, r.width() - 4);
    int sep = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('.') || text[i] == QLatin1Char(',')) {
            sep = i;
            break;
        }
    }
    p.setPen(ink);
    // With no separator, or one the face can draw and the caller did not ask to replace, the text
    // is drawn whole.
    if (sep < 0 || (!ownSeparator && QFontMetrics(font).inFontUcs4(text[sep].unicode()))) {
        font = fitted(font, QFontMetrics(font).horizontalAdvance(text), room);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    // The separator gets a place of its own, as wide as a third of a digit.
    const QString whole = text.left(sep), fraction = text.mid(sep + 1);
    const bool comma = text[sep] == QLatin1Char(',');
    QFontMetrics fm(font);
    auto markWidth = [](const QFontMetrics &m) { return std::max(4, m.horizontalAdvance(QLatin1Char('0')) / 3); };
    // Measured at the given size first; after fitting, the metrics are taken again so the layout
    // uses the smaller font.
    const int need = fm.horizontalAdvance(whole) + fm.horizontalAdvance(fraction) + markWidth(fm);
    font = fitted(font, need, room);
    p.setFont(font);
    fm = QFontMetrics(font);
    const int mark = markWidth(fm);
    const int w1 = fm.horizontalAdvance(whole), w2 = fm.horizontalAdvance(fraction);
    const int x = r.left() + (r.width() - (w1 + mark + w2)) / 2;
    const int base = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
    p.drawText(x, base, whole);
    // A square dot, an eighth of the ascent and at least 2 px, centred in the mark's space and
    // sitting on the baseline.
    const int dot = std::max(2, fm.ascent() / 8);
    const int dx = x + w1 + (mark - dot) / 2;
    p.fillRect(dx, base - dot, dot, dot, ink);
    if (comma) {
        // The tail under the dot, leaning left.
        QPainterPath tail;
        tail.moveTo(dx + dot, base - 1);
        tail.lineTo(dx + dot, base + dot / 2);
        tail.lineTo(dx - dot / 2, base + 3 * dot / 2 + 1);
        tail.lineTo(dx, base - 1);
        tail.closeSubpath();
        // Antialiasing is on for the slanted tail only; save and restore leave the digits drawn as
        // before.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(tail, ink);
        p.restore();
    }
    p.drawText(x + w1 + mark, base, fraction);
}

} // namespace engine

TDigitReadout::TDigitReadout(const engine::DigitFace &face, int pixelSize, QWidget *parent)
    : QLabel(parent), m_ownSeparator(!face.isCrystal())
{
    QFont f(face.family());
    f.setPixelSize(pixelSize);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(false);
    // paintEvent fills the whole rectangle black, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDigitReadout::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    engine::DrawDigitText(p, contentsRect(), text(), font(), QColor(0x00, 0xFF, 0x00), m_ownSeparator);
}
