// A strip chart of the engine window's graph page: a display list of pen
// moves, lines and point marks in data coordinates (x in seconds, y in the
// parameter's unit), drawn within a time axis and a value axis that the
// page moves. The list is the chart's whole memory: the page bounds it, so
// a long session costs no more than a short one.
#pragma once

#include <QWidget>

#include <deque>

class TStripChart : public QWidget {
    Q_OBJECT
public:
    // AlarmMark: a point mark of a value outside the user's limits.
    enum class ItemKind : unsigned char { Move, Line, Mark, AlarmMark };
    struct Item {
        ItemKind kind;
        double x;
        double y;
    };

    explicit TStripChart(QWidget *parent = nullptr);

    // The display list. Every change repaints the chart.
    void ClearList();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void PointMark(double x, double y);
    // A point mark that stands out: the value left the user's limits.
    void alarmMark(double x, double y);
    int ItemCount() const { return int(m_items.size()); }
    const Item &ItemAt(int index) const { return m_items[size_t(index)]; }
    // Later items move up by one; an index outside the list does nothing.
    void DeleteItem(int index);

    // The time axis runs from TimeLow (left edge) to TimeHigh (right
    // edge) and is not drawn.
    void SetTimeAxis(double low, double high);
    double TimeLow() const { return m_timeLow; }
    double TimeHigh() const { return m_timeHigh; }

    // The value axis on the left: its ends, the grid and label interval
    // and the label decimals.
    void SetValueAxis(double low, double high, double step, int decimals);
    double ValueLow() const { return m_valueLow; }
    double ValueHigh() const { return m_valueHigh; }

    // The mouse drags the curve along the time axis.
    bool Draggable = false;

    // Where a point in data coordinates falls, in widget pixels (a value
    // beyond the value axis is drawn on the plotting area's edge).
    QPointF ToPixel(double x, double y) const;
    // The plotting area inside the label margin and the frame.
    QRect PlotArea() const { return PlotArea(size()); }

    // Draws the chart as it shows on screen into a rectangle of `size` at
    // the painter's origin; the window's repaint and the report both draw
    // through it, so a printed chart is the same vector drawing.
    void Paint(QPainter &p, const QSize &size) const;

    QSize sizeHint() const override { return {614, 90}; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QRect PlotArea(const QSize &size) const;
    QPointF ToPixel(const QRectF &area, double x, double y) const;
    void rebuildLabels();

    std::deque<Item> m_items;
    double m_timeLow = -22;
    double m_timeHigh = 0;
    double m_valueLow = 0;
    double m_valueHigh = 1;
    double m_step = 1;
    int m_decimals = 0;
    // The value axis's grid values and label texts, worked out when the
    // axis changes rather than at every repaint.
    std::vector<double> m_ticks;
    QStringList m_labels;
    bool m_dragging = false;
    double m_dragLastX = 0;
};
