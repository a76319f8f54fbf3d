// The table page's XY chart " График y=F(x)": one chosen row plotted
// against another, a point per update while the table page is shown. A
// change of either list sets that axis from the row's chart scale and
// starts the series afresh.
#pragma once

#include "engine/ecudata.h"

#include <QSize>

class QComboBox;
class QFrame;
class QWidget;
class TXYChart;
class TXYSeries;

namespace engine {

class XYPanel {
public:
    XYPanel(QFrame *frame, const EcuData &data);

    QComboBox *ComboBox2 = nullptr; // vertical
    QComboBox *ComboBox3 = nullptr; // horizontal
    TXYChart *Chart1 = nullptr;
    TXYSeries *Series1 = nullptr;   // Chart1's

    void ApplyXYVertical();
    void ApplyXYHorizontal();
    // RefreshView on the table page.
    void addPoint();
    // Chart left, the lists' column right.
    void place(const QSize &size);

private:
    const EcuData &m_data;
    QWidget *m_lists = nullptr;
    // The design width of the lists' column, or what the longest entries need.
    int m_listsWidth = 219;
};

} // namespace engine
