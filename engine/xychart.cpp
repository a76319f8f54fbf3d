/*
 * Keeps a bounded series sorted by x, and draws it on a black widget with two axes. Each setter
 * calls update(). paintEvent recomputes PlotArea and the data-to-pixel Mapping on every paint, so
 * resizes and axis changes need no further call. It draws grids, ticks and labels first, then the
 * line, clipped inside the plot area.
 */
#include "engine/xychart.h"

#include "engine/chartaxis.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor GridGrey(0x50, 0x50, 0x50);
constexpr double FarOff = 1e5;
constexpr int TickLength = 4;
constexpr int MinorTickLength = 2;

// Labels carry as many decimals as the increment needs.
int decimalsFor(double increment)
{
    // Multiplies by ten until the value is whole, at most four times. For example, 0.25 becomes
    // 2.5, then 25, giving 2 decimals. An increment of 0 gives 0.
    int d = 0;
    double v = std::fabs(increment);
    while (d < 4 && v > 0 && std::fabs(v - std::round(v)) > 1e-9 * std::max(1.0, v)) {
        v *= 10;
        ++d;
    }
    return d;
}

} // namespace

void TXYSeries::AddXY(double x, double y)
{
    // The oldest point is removed before the insert, so the count never passes m_bound.
    if (int(m_points.size()) >= m_bound) {
        // The oldest point is the one with the smallest age; the series is
        // small enough for a scan to cost less than the redraw.
        auto oldest = std::min_element(m_points.begin(), m_points.end(),
                                       [](const Entry &a, const Entry &b) { return a.age < b.age; });
        m_points.erase(oldest);
    }
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), x,
                                     [](double v, const Entry &e) { return v < e.x; });
    // m_next only grows, so a smaller age always means an earlier arrival.
    m_points.insert(at, Entry{x, y, m_next++});
}

TXYChart::TXYChart(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle black, so the background need not be cleared first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
}

void TXYChart::SetLeftAxis(double minimum, double maximum, double increment)
{
    m_left = {minimum, maximum, increment};
    update();
}

void TXYChart::SetBottomAxis(double minimum, double maximum, double increment)
{
    m_bottom = {minimum, maximum, increment};
    update();
}

void TXYChart::AddXY(double x, double y)
{
    Series1.AddXY(x, y);
    update();
}

void TXYChart::ClearSeries()
{
    Series1.Clear();
    update();
}

QRect TXYChart::PlotArea() const
{
    // Room for the left labels (the widest of both ends) and one line of
    // bottom labels.
    const QFontMetrics fm = fontMetrics();
    const int d = decimalsFor(m_left.Increment);
    const int labelWidth = std::max(fm.horizontalAdvance(engine::AxisLabel(m_left.Minimum, d)),
                                    fm.horizontalAdvance(engine::AxisLabel(m_left.Maximum, d)));
    // The left margin fits the wider of the two end labels, plus the tick and a gap. The top
    // margin leaves room for half of the top label. The right margin leaves room for half of the
    // last bottom label, which is centred on the right edge.
    const int left = labelWidth + TickLength + 6;
    const int top = fm.height() / 2 + 2;
    const int right = fm.horizontalAdvance(engine::AxisLabel(m_bottom.Maximum, decimalsFor(m_bottom.Increment))) / 2 + 4;
    const int bottom = fm.height() + TickLength + 4;
    return QRect(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
}

namespace {

// Data to pixels for one plotting area.
struct Mapping {
    Mapping(const QRectF &a, const TXYChart::Axis &bottom, const TXYChart::Axis &left)
        : x0(bottom.Minimum), y0(left.Minimum), left(a.left()), base(a.bottom())
    {
        const double dx = bottom.Maximum - bottom.Minimum, dy = left.Maximum - left.Minimum;
        // An axis whose minimum equals its maximum gets scale 0, so every point lands on the left
        // edge or on the base.
        sx = dx != 0 ? a.width() / dx : 0;
        sy = dy != 0 ? a.height() / dy : 0;
    }
    QPointF operator()(double x, double y) const
    {
        // Values far off the axes, even infinite ones, become coordinates within ±1e5 that the
        // clip then hides.
        return {std::clamp(left + (x - x0) * sx, -FarOff, FarOff), std::clamp(base - (y - y0) * sy, -FarOff, FarOff)};
    }
    double x0, y0, left, base, sx = 0, sy = 0;
};

} // namespace

QPointF TXYChart::ToPixel(double x, double y) const
{
    // Uses the same mapping as paintEvent, so a point found here matches the drawn line.
    return Mapping(PlotArea(), m_bottom, m_left)(x, y);
}

void TXYChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect area = PlotArea();
    const QFontMetrics fm = fontMetrics();
    const Mapping map(area, m_bottom, m_left);

    // Grid, ticks and labels of both axes; the minor ticks divide each
    // interval into five.
    auto drawAxis = [&](const Axis &axis, bool vertical) {
        const std::vector<double> ticks = engine::AxisTicks(axis.Minimum, axis.Maximum, axis.Increment);
        const int decimals = decimalsFor(axis.Increment);
        // Only one coordinate is mapped; the other is passed as 0 and its result is ignored.
        auto pixel = [&](double v) { return vertical ? map(0, v).y() : map(v, 0).x(); };
        // lo and hi keep the minor-tick range filter correct when Minimum exceeds Maximum.
        const double lo = std::min(axis.Minimum, axis.Maximum), hi = std::max(axis.Minimum, axis.Maximum);
        for (double t : ticks) {
            const int at = int(std::lround(pixel(t)));
            p.setPen(QPen(GridGrey, 1, Qt::DotLine));
            if (vertical)
                p.drawLine(area.left(), at, area.right(), at);
            else
                p.drawLine(at, area.top(), at, area.bottom());
            p.setPen(Silver);
            if (vertical)
                p.drawLine(area.left() - TickLength, at, area.left(), at);
            else
                p.drawLine(at, area.bottom(), at, area.bottom() + TickLength);
            p.setPen(Qt::white);
            const QString text = engine::AxisLabel(t, decimals);
            if (vertical)
                p.drawText(QRect(0, at - fm.height() / 2, area.left() - TickLength - 2, fm.height()),
                           Qt::AlignRight | Qt::AlignVCenter, text);
            else
                p.drawText(QRect(at - 40, area.bottom() + TickLength + 1, 80, fm.height()),
                           Qt::AlignHCenter | Qt::AlignTop, text);
        }
        // Minor ticks are skipped when there are no major ticks or more than 60, which keeps the
        // loop below bounded.
        if (ticks.empty() || ticks.size() > 60)
            return;
        p.setPen(Silver);
        // With MinorTicks 4 and increment 10, the step is 2. The loop runs from one increment
        // below the first major tick to one above the last, so ranges that do not start on a tick
        // also get minor ticks. Anything outside [lo, hi] is dropped.
        const double minor = axis.Increment / (MinorTicks + 1);
        for (double m = ticks.front() - axis.Increment; m <= ticks.back() + axis.Increment; m += minor) {
            if (m < lo - 1e-9 || m > hi + 1e-9)
                continue;
            const int at = int(std::lround(pixel(m)));
            if (vertical)
                p.drawLine(area.left() - MinorTickLength, at, area.left(), at);
            else
                p.drawLine(at, area.bottom(), at, area.bottom() + MinorTickLength);
        }
    };
    drawAxis(m_left, true);
    drawAxis(m_bottom, false);
    p.setPen(Silver);
    // The axis lines are drawn after the dotted grid so they stay on top of it.
    p.drawLine(area.bottomLeft(), area.topLeft());
    p.drawLine(area.bottomLeft(), area.bottomRight());

    // The line, two pixels thick: each segment is drawn a second time one
    // pixel across itself, with the rasteriser's thin-line path. A stroked
    // 2-pixel pen costs ten times as much for a full series of crossing
    // segments (4 ms against 0.3 ms for 2000 points).
    const int n = Series1.Count();
    if (n < 2)
        return;
    std::vector<QLineF> segments;
    // There are n-1 base segments, and SeriesWidth-1 shifted copies of each.
    segments.reserve(size_t(n) * size_t(std::max(1, SeriesWidth)));
    QPointF last = map(Series1.Point(0).x(), Series1.Point(0).y());
    for (int i = 1; i < n; ++i) {
        const QPointF q = map(Series1.Point(i).x(), Series1.Point(i).y());
        segments.emplace_back(last, q);
        last = q;
    }
    const size_t base = segments.size();
    for (int w = 1; w < SeriesWidth; ++w) {
        for (size_t i = 0; i < base; ++i) {
            const QLineF l = segments[i];
            // A mostly vertical segment is shifted sideways, otherwise it is shifted down. For
            // example, dx 3 and dy 10 gives a shift of (w, 0).
            const QPointF across = std::fabs(l.dx()) < std::fabs(l.dy()) ? QPointF(w, 0) : QPointF(0, w);
            segments.emplace_back(l.p1() + across, l.p2() + across);
        }
    }
    // The clip starts one pixel right of the left axis and ends one pixel above the bottom axis,
    // so the line never covers them.
    p.setClipRect(area.adjusted(1, 0, 0, -1));
    // A width-0 pen draws one-pixel cosmetic lines.
    p.setPen(QPen(SeriesColor, 0));
    p.drawLines(segments.data(), int(segments.size()));
}
