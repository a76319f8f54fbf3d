#include "engine/stripchart.h"

#include "engine/chartaxis.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor Lime(0x00, 0xFF, 0x00);
const QColor GridGrey(0x80, 0x80, 0x80);
const QColor FrameGrey(0xA0, 0xA0, 0xA0);
// Red that reads on the black plot and beside the lime curve.
const QColor kAlarmColour(0xFF, 0x30, 0x30);

// The labels sit left of the plotting area; every chart of the page keeps
// the same margin, so their time scales line up one under the other.
constexpr int LabelMargin = 44;
constexpr int Edge = 6;
constexpr double FarOff = 1e5;

QFont labelFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(10);
    return f;
}

} // namespace

TStripChart::TStripChart(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(labelFont());
    rebuildLabels();
}

void TStripChart::ClearList()
{
    m_items.clear();
    update();
}

void TStripChart::MoveTo(double x, double y)
{
    m_items.push_back({ItemKind::Move, x, y});
    update();
}

void TStripChart::LineTo(double x, double y)
{
    m_items.push_back({ItemKind::Line, x, y});
    update();
}

void TStripChart::PointMark(double x, double y)
{
    m_items.push_back({ItemKind::Mark, x, y});
    update();
}

void TStripChart::alarmMark(double x, double y)
{
    m_items.push_back({ItemKind::AlarmMark, x, y});
    update();
}

void TStripChart::DeleteItem(int index)
{
    if (index < 0 || index >= ItemCount())
        return;
    m_items.erase(m_items.begin() + index);
    update();
}

void TStripChart::SetTimeAxis(double low, double high)
{
    m_timeLow = low;
    m_timeHigh = high;
    update();
}

void TStripChart::SetValueAxis(double low, double high, double step, int decimals)
{
    m_valueLow = low;
    m_valueHigh = high;
    m_step = step;
    m_decimals = decimals;
    rebuildLabels();
    update();
}

void TStripChart::rebuildLabels()
{
    m_ticks = engine::AxisTicks(m_valueLow, m_valueHigh, m_step);
    m_labels.clear();
    for (double v : m_ticks)
        m_labels << engine::AxisLabel(v, m_decimals);
}

QRect TStripChart::PlotArea(const QSize &size) const
{
    return QRect(LabelMargin, Edge, std::max(1, size.width() - LabelMargin - 2),
                 std::max(1, size.height() - 2 * Edge));
}

QPointF TStripChart::ToPixel(double x, double y) const
{
    return ToPixel(PlotArea(), x, y);
}

QPointF TStripChart::ToPixel(const QRectF &a, double x, double y) const
{
    const double dx = m_timeHigh - m_timeLow, dy = m_valueHigh - m_valueLow;
    const double px = dx != 0 ? a.left() + (x - m_timeLow) / dx * a.width() : a.left();
    const double py = dy != 0 ? a.bottom() - (y - m_valueLow) / dy * a.height() : a.bottom();
    return {px, py};
}

void TStripChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Paint(p, size());
}

void TStripChart::Paint(QPainter &p, const QSize &size) const
{
    p.setFont(font());
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    const QRect area = PlotArea(size);

    // The value axis: dotted grid lines and white labels at its multiples.
    QPen grid(GridGrey, 1, Qt::DotLine);
    const QFontMetrics fm = fontMetrics();
    for (size_t i = 0; i < m_ticks.size(); ++i) {
        const int y = int(std::lround(ToPixel(area, 0, m_ticks[i]).y()));
        p.setPen(grid);
        p.drawLine(area.left(), y, area.right(), y);
        p.setPen(Qt::white);
        const QRect label(0, y - fm.height() / 2, LabelMargin - 4, fm.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, m_labels[int(i)]);
    }
    p.setPen(FrameGrey);
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // The display list inside the frame: lines from the pen and marks as
    // small dots. A value beyond either end of the value axis is drawn on
    // that edge, so a curve above its range runs along the top rather than
    // leaving nothing but the line that climbed out.
    const QRect inside = area.adjusted(1, 1, -1, -1);
    p.setClipRect(inside);
    std::vector<QLineF> lines;
    std::vector<QPointF> marks;
    lines.reserve(m_items.size());
    marks.reserve(m_items.size() / 2 + 1);
    std::vector<QPointF> alarms;
    const QRectF a = area;
    const double dx = m_timeHigh - m_timeLow, dy = m_valueHigh - m_valueLow;
    const double sx = dx != 0 ? a.width() / dx : 0, sy = dy != 0 ? a.height() / dy : 0;
    QPointF pen = ToPixel(a, 0, 0);
    const double top = inside.top(), bottom = inside.bottom();
    for (const Item &it : m_items) {
        // A time far off the axis is drawn leaving the chart, at a distance
        // the rasteriser still handles exactly.
        const double y = a.bottom() - (it.y - m_valueLow) * sy;
        const QPointF q(std::clamp(a.left() + (it.x - m_timeLow) * sx, -FarOff, FarOff),
                        std::clamp(y, top, bottom));
        switch (it.kind) {
        case ItemKind::Move:
            pen = q;
            break;
        case ItemKind::Line:
            lines.emplace_back(pen, q);
            pen = q;
            break;
        case ItemKind::Mark:
            marks.push_back(q);
            break;
        case ItemKind::AlarmMark:
            alarms.push_back(q);
            break;
        }
    }
    p.setPen(QPen(Lime, 1));
    if (!lines.empty())
        p.drawLines(lines.data(), int(lines.size()));
    p.setPen(QPen(Lime, 3, Qt::SolidLine, Qt::SquareCap));
    if (!marks.empty())
        p.drawPoints(marks.data(), int(marks.size()));
    if (!alarms.empty()) {
        p.setPen(QPen(kAlarmColour, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawPoints(alarms.data(), int(alarms.size()));
    }
}

void TStripChart::mouseDoubleClickEvent(QMouseEvent *e)
{
    QWidget::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

void TStripChart::mousePressEvent(QMouseEvent *e)
{
    if (Draggable && e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragLastX = e->position().x();
        setCursor(Qt::SizeHorCursor);
    }
    QWidget::mousePressEvent(e);
}

void TStripChart::mouseMoveEvent(QMouseEvent *e)
{
    if (m_dragging) {
        const double px = e->position().x() - m_dragLastX;
        m_dragLastX = e->position().x();
        // The curve follows the mouse: the axis moves the other way.
        const double dx = px * (m_timeHigh - m_timeLow) / std::max(1, PlotArea().width());
        SetTimeAxis(m_timeLow - dx, m_timeHigh - dx);
    }
    QWidget::mouseMoveEvent(e);
}

void TStripChart::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_dragging && e->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(e);
}
