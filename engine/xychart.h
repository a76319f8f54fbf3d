// The table page's XY chart: one parameter plotted against another as a
// line through points kept sorted by x, so it reads as y = F(x). The series
// keeps only the most recent points, so a session of any length costs the
// same memory and the same redraw time.
#pragma once

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <vector>

// The line series of the chart: points in ascending x (a point with the
// same x as earlier ones goes after them), bounded by the number of points
// kept; past the bound the oldest point leaves first.
class TXYSeries {
public:
    static constexpr int DefaultBound = 2000;

    explicit TXYSeries(int bound = DefaultBound) : m_bound(std::max(1, bound)) {}

    void AddXY(double x, double y);
    void Clear() { m_points.clear(); }
    int Count() const { return int(m_points.size()); }
    int Bound() const { return m_bound; }
    // Point i in ascending x.
    QPointF Point(int i) const { return {m_points[size_t(i)].x, m_points[size_t(i)].y}; }

private:
    struct Entry {
        double x;
        double y;
        uint64_t age; // order of arrival
    };
    std::vector<Entry> m_points;
    uint64_t m_next = 0;
    int m_bound;
};

class TXYChart : public QWidget {
    Q_OBJECT
public:
    struct Axis {
        double Minimum = 0;
        double Maximum = 1;
        double Increment = 1; // labels and major ticks at its multiples
    };

    explicit TXYChart(QWidget *parent = nullptr);

    TXYSeries Series1;
    // Blue, as the form's 4259584, but light enough to be seen on the
    // black plot area: that dark blue (0, 0, 65) all but vanishes there.
    QColor SeriesColor{0x20, 0x80, 0xFF};
    int SeriesWidth = 2;
    static constexpr int MinorTicks = 4;

    const Axis &LeftAxis() const { return m_left; }
    const Axis &BottomAxis() const { return m_bottom; }
    void SetLeftAxis(double minimum, double maximum, double increment);
    void SetBottomAxis(double minimum, double maximum, double increment);

    // The points are added and cleared through these so the chart repaints.
    void AddXY(double x, double y);
    void ClearSeries();

    QRect PlotArea() const;
    QPointF ToPixel(double x, double y) const;

    QSize sizeHint() const override { return {309, 234}; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    Axis m_left, m_bottom;
};
