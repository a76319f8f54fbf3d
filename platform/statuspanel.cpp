#include "platform/statuspanel.h"

#include <QVBoxLayout>

#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int Pad = 4; // text to frame, each side

QTextOption wrapping()
{
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

} // namespace

TStatusPanel::TStatusPanel(int nominalWidth, QWidget *parent) : QLabel(parent), m_nominal(nominalWidth)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int TStatusPanel::textRoom(int width) const
{
    return std::max(1, width - 2 * (frameWidth() + Pad));
}

int TStatusPanel::neededWidth() const
{
    return fontMetrics().horizontalAdvance(text()) + 2 * (frameWidth() + Pad) + 1;
}

int TStatusPanel::linesAt(int width) const
{
    const QString t = text();
    if (t.isEmpty())
        return 1;
    QTextLayout layout(t, font());
    layout.setTextOption(wrapping());
    const qreal room = textRoom(width);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

int TStatusPanel::heightFor(int lines) const
{
    return lines * fontMetrics().lineSpacing() + 2 * frameWidth() + 2;
}

int TStatusPanel::heightForWidth(int width) const
{
    return heightFor(linesAt(width));
}

QSize TStatusPanel::sizeHint() const
{
    const int w = std::clamp(neededWidth(), m_nominal, std::max(m_nominal, WidestLine));
    return {w, heightForWidth(w)};
}

QSize TStatusPanel::minimumSizeHint() const
{
    // The status bar takes its height from its panels' minimum heights. It
    // is that of the width the panel has, but never of one narrower than
    // the layout may give it: a panel asked right after a new text, while
    // it still has the width of the old one, would otherwise hold the bar
    // at two lines for a text that fits on one.
    const int w = std::min(neededWidth(), NarrowestWrapped);
    m_reportedLines = linesAt(std::max(width(), w));
    return {w, heightFor(m_reportedLines)};
}

void TStatusPanel::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    // The bar learns at once when the lines it was told of have changed.
    if (linesAt(width()) != m_reportedLines)
        updateGeometry();
}

void TStatusPanel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        updateGeometry();
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QString t = text();
    if (t.isEmpty())
        return;
    QTextLayout layout(t, font());
    layout.setTextOption(wrapping());
    const qreal room = textRoom(width());
    const int lineHeight = fontMetrics().lineSpacing();
    const int total = linesAt(width()) * lineHeight;
    qreal y = std::max(0, (height() - total) / 2);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        line.setPosition(QPointF(frameWidth() + Pad, y));
        y += lineHeight;
    }
    layout.endLayout();
    p.setPen(palette().color(foregroundRole()));
    layout.draw(&p, QPointF(0, 0));
}

namespace platform {

QStatusBar *makeStatusBar(QMainWindow *window, std::initializer_list<int> widths, QLabel **panels)
{
    auto *bar = new QStatusBar(window);
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    int i = 0;
    for (int width : widths) {
        panels[i] = new TStatusPanel(width, bar);
        panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(panels[i]);
        ++i;
    }
    window->setStatusBar(bar);
    return bar;
}

QVBoxLayout *makeWindowBody(QMainWindow *window, const QColor &face)
{
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, face);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    auto *central = new QWidget(window);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    window->setCentralWidget(central);
    return v;
}

} // namespace platform
