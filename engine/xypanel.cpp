/*
 * Builds the XY frame: a column of two parameter lists with their captions and a note, plus the
 * chart. ComboBox2 chooses the vertical parameter and ComboBox3 the horizontal one. Changing
 * either sets that axis from the parameter's scale and empties the series. addPoint appends the
 * two current numbers, and place sizes the column and the chart to the frame.
 */
#include "engine/xypanel.h"

#include "engine/pagewidgets.h"
#include "engine/xychart.h"
#include "platform/framedblock.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>

#include <algorithm>

namespace engine {

XYPanel::XYPanel(QFrame *frame, const EcuData &data) : m_data(data)
{
    const int bar = platform::TitleBarHeight;
    // The lists and the note form one column at the frame's right edge.
    m_lists = new QWidget(frame);
    ComboBox2 = makeList(m_lists, "ComboBox2", 0, bar + 28, 210);
    ComboBox3 = makeList(m_lists, "ComboBox3", 0, bar + 78, 210);
    fitList(ComboBox2, everyChartRow());
    fitList(ComboBox3, everyChartRow());
    const int lists = ComboBox2->width();
    // The column width grows to the fitted lists plus 9 pixels and keeps its larger value.
    m_listsWidth = std::max(m_listsWidth, lists + 9);
    auto *vert = new QLabel(QString::fromUtf8("По вертикали"), m_lists);
    vert->setGeometry(0, bar + 10, lists, 17);
    auto *horz = new QLabel(QString::fromUtf8("По горизонтали"), m_lists);
    horz->setGeometry(0, bar + 60, lists, 17);
    auto *note = new QLabel(QString::fromUtf8("Построение графика зависимости одного параметра от другого."), m_lists);
    note->setGeometry(0, bar + 120, lists, 60);
    note->setWordWrap(true);

    Chart1 = new TXYChart(frame);
    Chart1->setObjectName("Chart1");
    // Series1 refers to the chart's own series, so its points are the ones drawn.
    Series1 = &Chart1->Series1;
    QObject::connect(ComboBox2, &QComboBox::currentIndexChanged, ComboBox2, [this] { ApplyXYVertical(); });
    QObject::connect(ComboBox3, &QComboBox::currentIndexChanged, ComboBox3, [this] { ApplyXYHorizontal(); });
}

void XYPanel::place(const QSize &size)
{
    // At the design size 541 x 255, with lists of their design width, the
    // chart is 309 x 234.
    Chart1->setGeometry(2, 19, size.width() - m_listsWidth - 13, size.height() - 21);
    m_lists->setGeometry(size.width() - m_listsWidth, 0, m_listsWidth - 2, size.height() - 2);
}

void XYPanel::ApplyXYVertical()
{
    const int i = ComboBox2->currentIndex();
    if (i < 0 || i >= EcuData::kRows)
        return;
    const ParamScale &sc = m_data.ParamScale[size_t(i)];
    // Low, High and Step become the axis minimum, maximum and increment. Points drawn against the
    // old axis are cleared.
    Chart1->SetLeftAxis(sc.Low, sc.High, sc.Step);
    Chart1->ClearSeries();
}

void XYPanel::ApplyXYHorizontal()
{
    const int i = ComboBox3->currentIndex();
    if (i < 0 || i >= EcuData::kRows)
        return;
    const ParamScale &sc = m_data.ParamScale[size_t(i)];
    Chart1->SetBottomAxis(sc.Low, sc.High, sc.Step);
    Chart1->ClearSeries();
}

void XYPanel::addPoint()
{
    // A point needs both lists chosen and a number for both parameters; otherwise nothing is
    // added.
    const int ix = ComboBox3->currentIndex(), iy = ComboBox2->currentIndex();
    if (ix < 0 || iy < 0 || ix >= EcuData::kRows || iy >= EcuData::kRows)
        return;
    const std::optional<double> x = m_data.ParamNumber[size_t(ix)];
    const std::optional<double> y = m_data.ParamNumber[size_t(iy)];
    if (x && y)
        Chart1->AddXY(*x, *y);
}

} // namespace engine
