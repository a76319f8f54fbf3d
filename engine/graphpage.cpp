// The engine window's two chart displays: the graph page's eight strip
// charts with their readouts, set chooser, zoom, pause and enlarging, and
// the table page's XY chart. Both are fed by RefreshView, once per decoded
// live record, and take their ranges from the layout's chart scales.
#include "engine/ecuform.h"

#include "engine/catalogue.h"
#include "engine/pagelayout.h"
#include "engine/propstorage.h"
#include "engine/stripchart.h"
#include "engine/xychart.h"
#include "link/comport.h"
#include "platform/msgbox.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const QString TECU::kTooManyCharts = QStringLiteral(" Выбрано максимально возможное количество графиков");

namespace {

const QColor FaceGrey(0xD0, 0xD0, 0xD0);
const QString CaptionWarningBang = QStringLiteral("ВНИМАНИЕ!");

// Display-list bounds: about 120 updates per chart, the starting pen move
// included.
constexpr int AnalogueItems = 240;
constexpr int FlagItems = 360;
// One press of "Шире  " / "Уже  " moves the right end of the time axes by
// this many seconds, at most MaxZoomSteps times.
constexpr double ZoomSeconds = 2.0;
constexpr int MaxZoomSteps = 5;

// Design sizes of the graph page (1024 x 612 window): the column of panels
// and, right of it, the chooser and the actuator frame. Below them the page
// scrolls sideways; a right column widened for its texts (m_sideWidth)
// narrows the charts instead.
constexpr int ColumnWidth = 769;
constexpr int RightColumn = 220;
constexpr int PanelHeightExtra = 2; // panel = chart + frame
constexpr int ChartLeft = 150;      // readout and caption left of the chart

// A caption that wraps in its box and gets a smaller face rather than
// being cut when its box is too small for it.
class TCaptionLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect box = contentsRect();
        QFont f = font();
        int px = f.pixelSize() > 0 ? f.pixelSize() : 11;
        for (; px > 7; --px) {
            f.setPixelSize(px);
            if (heightFor(f, box.width()) <= box.height())
                break;
        }
        f.setPixelSize(px);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    int heightFor(const QFont &f, int width) const
    {
        return QFontMetrics(f).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text()).height();
    }
};

QFont captionFace()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

} // namespace

double TECU::RequestIntervalMs() const
{
    return ComPort.Settings().requestInterval;
}

// ------------------------------------------------------------ graph page

void TECU::buildStripCharts(QWidget *page, QFrame *chooser)
{
    Button10 = new QPushButton(QString::fromUtf8("Убрать ВСЕ"), chooser);
    Button10->setObjectName("Button10");
    Button10->setGeometry(chooser->width() - 109, 131, 101, 25);

    // The page scrolls sideways only when the window is narrower than its
    // design; the column of panels scrolls up and down on its own.
    auto *outer = new QScrollArea(page);
    outer->setFrameShape(QFrame::NoFrame);
    outer->setWidgetResizable(true);
    auto *pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(0, 0, 0, 0);
    pageBox->addWidget(outer);
    auto *host = new TPlacedWidget;
    host->setObjectName("GraphPageArea");
    host->Minimum = QSize(ColumnWidth + 4 + RightColumn + 4, 260);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, FaceGrey);
    host->setPalette(pal);
    host->setAutoFillBackground(true);
    outer->setPalette(pal);
    outer->setWidget(host);
    chooser->setParent(host);
    ActuatorFrame2->setParent(host);

    GraphScroll = new QScrollArea(host);
    GraphScroll->setObjectName("GraphScroll");
    GraphScroll->setFrameShape(QFrame::NoFrame);
    GraphScroll->setWidgetResizable(true);
    GraphScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GraphScroll->setPalette(pal);
    m_graphColumn = new TPlacedWidget;
    m_graphColumn->setObjectName("GraphColumn");
    m_graphColumn->setPalette(pal);
    m_graphColumn->setAutoFillBackground(true);
    m_graphColumn->Place = [this](const QSize &s) { placeGraphColumn(s); };
    GraphScroll->setWidget(m_graphColumn);

    for (int k = 0; k < GraphPanels; ++k) {
        Panel[k] = new QFrame(m_graphColumn);
        Panel[k]->setObjectName(QStringLiteral("Panel%1").arg(k + 1));
        Panel[k]->setFrameStyle(QFrame::Panel | QFrame::Raised);
        Panel[k]->setAutoFillBackground(true);
        Panel[k]->setPalette(pal);

        auto *readout = new QFrame(Panel[k]);
        readout->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        readout->setLineWidth(2);
        readout->setGeometry(14, 3, 119, 44);
        Parametr[k] = new TDigitReadout(m_digits, 32, readout);
        Parametr[k]->setObjectName(QStringLiteral("Parametr%1").arg(k + 1));
        Parametr[k]->setGeometry(2, 2, 115, 40);
        Parametr[k]->setText(QString::fromLatin1(engine::NoValueText));

        ParText[k] = new TCaptionLabel(Panel[k]);
        ParText[k]->setObjectName(QStringLiteral("ParText%1").arg(k + 1));
        ParText[k]->setFont(captionFace());
        ParText[k]->setWordWrap(true);
        ParText[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        Graph[k] = new TStripChart(Panel[k]);
        Graph[k]->setObjectName(QStringLiteral("Graph%1").arg(k + 1));
        Graph[k]->setToolTip(QString::fromUtf8("Двойной щелчок: крупнее / мельче"));
        connect(Graph[k], &TStripChart::doubleClicked, this, [this, k] { GraphDblClick(k); });
        Panel[k]->hide();
    }
    Graph[0]->Draggable = true;

    host->Place = [this, chooser](const QSize &s) {
        const int column = s.width() - m_sideWidth - 12; // 4 to spare at the right edge
        GraphScroll->setGeometry(0, 0, column + 4, s.height());
        chooser->move(column + 8, 4);
        ActuatorFrame2->move(column + 8, 168);
    };

    connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updatingLists)
            ComboBox5Change();
    });
    connect(CheckParamList1, &QListWidget::itemChanged, this, [this] {
        if (!m_updatingLists)
            CheckParamList1ClickCheck();
    });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { SpeedButton6Click(); });
}

// The shown panels stack from the top at their nominal heights (chart 90
// or 200 plus the frame); room left below them is shared out in proportion
// to those heights, so the charts grow with the window and an enlarged one
// stays the larger.
void TECU::placeGraphColumn(const QSize &size)
{
    int nominal = 0;
    for (int k = 0; k < GraphPanels; ++k)
        if (!Panel[k]->isHidden())
            nominal += GraphNominalHeight(k) + PanelHeightExtra;
    const int spare = std::max(0, size.height() - nominal);
    const int width = std::max(ChartLeft + 100, size.width() - 4);
    int y = 0, shared = 0, acc = 0;
    for (int k = 0; k < GraphPanels; ++k) {
        if (Panel[k]->isHidden())
            continue;
        const int own = GraphNominalHeight(k) + PanelHeightExtra;
        // Rounded on the running sum, so the panels end at the bottom.
        acc += own;
        const int extra = nominal > 0 ? int(std::lround(double(spare) * acc / nominal)) - shared : 0;
        shared += extra;
        const int h = own + extra;
        Panel[k]->setGeometry(2, y, width, h);
        ParText[k]->setGeometry(13, 49, 121, std::max(41, h - 51));
        Graph[k]->setGeometry(ChartLeft, 1, width - ChartLeft - 1, h - PanelHeightExtra);
        y += h;
    }
}

void TECU::ResetStripCharts()
{
    const double low = -0.11 * RequestIntervalMs();
    for (TStripChart *g : Graph) {
        g->ClearList();
        g->SetTimeAxis(low, 0);
    }
    // Like the values, the readouts start afresh: a reading left from the
    // last session would pass for a new one.
    for (QLabel *r : Parametr)
        r->setText(QString::fromLatin1(engine::NoValueText));
    std::fill(std::begin(m_graphGap), std::end(m_graphGap), false);
}

void TECU::ApplyGraphSet()
{
    const int s = ComboBox5->currentIndex();
    if (s < 0 || s > engine::PredefinedSetCount)
        return;
    const auto &set = ParamSet[s];
    const int items = CheckParamList1->count();
    const int n = std::clamp<int>(set[0], 0, kRows - 1);
    m_updatingLists = true;
    for (int i = 0; i < items; ++i)
        CheckParamList1->item(i)->setCheckState(Qt::Unchecked);
    for (int k = n; k < GraphPanels; ++k)
        Panel[k]->hide();
    for (int k = 0; k < n; ++k) {
        const int r = set[k + 1];
        if (r < 0 || r >= kRows)
            continue;
        if (r < items)
            CheckParamList1->item(r)->setCheckState(Qt::Checked);
        if (k >= GraphPanels)
            continue;
        Panel[k]->show();
        ParText[k]->setText(ParamCaption[r]);
        TStripChart *g = Graph[k];
        g->ClearList();
        const engine::ParamScale &sc = ParamScale[r];
        g->SetValueAxis(sc.Low, sc.High, sc.Step, int(sc.Decimals));
        g->MoveTo(g->TimeLow(), 0);
        m_graphGap[k] = false;
    }
    const bool user = s == engine::PredefinedSetCount;
    CheckParamList1->setEnabled(user);
    Button10->setEnabled(user);
    m_updatingLists = false;
    // The column is as tall as its shown panels at their nominal heights;
    // below that the scroll bar takes over.
    m_graphColumn->Minimum = QSize(ChartLeft + 104, 0);
    for (int k = 0; k < GraphPanels; ++k)
        if (!Panel[k]->isHidden())
            m_graphColumn->Minimum.rheight() += GraphNominalHeight(k) + PanelHeightExtra;
    m_graphColumn->updateGeometry();
    m_graphColumn->Relayout();
}

void TECU::ComboBox5Change()
{
    ApplyGraphSet();
}

void TECU::CheckParamList1ClickCheck()
{
    auto &set = ParamSet[9];
    for (int i = 0; i < CheckParamList1->count(); ++i) {
        const bool checked = CheckParamList1->item(i)->checkState() == Qt::Checked;
        const int count = std::clamp<int>(set[0], 0, kRows - 1);
        const auto begin = set.begin() + 1, end = set.begin() + 1 + count;
        const auto at = std::find(begin, end, i);
        if (checked && at == end) {
            if (count >= GraphPanels) {
                platform::showMessage(CaptionWarningBang, kTooManyCharts, platform::MsgIcon::Error);
                break;
            }
            set[count + 1] = i;
            set[0] = count + 1;
        } else if (!checked && at != end) {
            std::move(at + 1, end, at);
            set[count] = 0;
            set[0] = count - 1;
        }
    }
    ComboList9->setText(engine::userSetText(set.data()));
    ApplyGraphSet();
}

void TECU::Button10Click()
{
    ParamSet[9].fill(0);
    m_updatingLists = true;
    for (int i = 0; i < CheckParamList1->count(); ++i)
        CheckParamList1->item(i)->setCheckState(Qt::Unchecked);
    m_updatingLists = false;
    ComboList9->clear();
    ApplyGraphSet();
}

void TECU::SpeedButton3Click()
{
    ChartsPaused = 0;
}

void TECU::SpeedButton4Click()
{
    ChartsPaused = 1;
}

void TECU::SpeedButton5Click()
{
    if (ZoomSteps >= MaxZoomSteps)
        return;
    for (TStripChart *g : Graph)
        g->SetTimeAxis(g->TimeLow(), g->TimeHigh() - ZoomSeconds);
    ++ZoomSteps;
}

void TECU::SpeedButton6Click()
{
    if (ZoomSteps <= 0)
        return;
    for (TStripChart *g : Graph)
        g->SetTimeAxis(g->TimeLow(), g->TimeHigh() + ZoomSeconds);
    --ZoomSteps;
}

void TECU::GraphDblClick(int k)
{
    if (k < 0 || k >= GraphPanels)
        return;
    m_graphEnlarged[k] = !m_graphEnlarged[k];
    ApplyGraphSet();
}

void TECU::RefreshGraphs()
{
    const int s = ComboBox5->currentIndex();
    if (s < 0 || s > engine::PredefinedSetCount)
        return;
    const auto &set = ParamSet[s];
    if (ChartsPaused == 1)
        return;
    const double interval = RequestIntervalMs() * 0.001;
    // Until the session has timed a pass the nominal interval stands in,
    // so the first points do not pile up on one x.
    const double period = SamplePeriod > 0 ? SamplePeriod.load() : interval;
    for (int k = 0; k < GraphPanels; ++k) {
        if (Panel[k]->isHidden())
            continue;
        const int r = set[k + 1];
        if (r < 0 || r >= kRows)
            continue;
        TStripChart *g = Graph[k];
        g->SetTimeAxis(g->TimeLow() - period, g->TimeHigh() - period);
        const double x = g->TimeLow();
        const std::optional<double> v = ParamNumber[r];
        if (v) {
            const bool gap = m_graphGap[k];
            auto penTo = [g, gap](double px, double py) { gap ? g->MoveTo(px, py) : g->LineTo(px, py); };
            if (ParamScale[r].IsFlag == 1.0) {
                // A step: across at the old level was drawn last time, so
                // up or down here, then along at the new level.
                penTo(x + interval, *v);
                g->LineTo(x, *v);
                g->PointMark(x, *v);
                if (g->ItemCount() > FlagItems)
                    for (int i = 0; i < 3; ++i)
                        g->DeleteItem(1);
            } else {
                penTo(x, *v);
                g->PointMark(x, *v);
                if (g->ItemCount() > AnalogueItems)
                    for (int i = 0; i < 2; ++i)
                        g->DeleteItem(1);
            }
        }
        m_graphGap[k] = !v;
        Parametr[k]->setText(ParamValue[r]);
    }
}

// ------------------------------------------------------------- XY chart

void TECU::buildXYChart(QFrame *frame)
{
    Chart1 = new TXYChart(frame);
    Chart1->setObjectName("Chart1");
    Series1 = &Chart1->Series1;
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updatingLists)
            ComboBox2Change();
    });
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updatingLists)
            ComboBox3Change();
    });
}

void TECU::placeXYFrame(const QSize &size)
{
    // Chart left, the lists' column right; at the design size 541 x 255,
    // with lists of their design width, the chart is 309 x 234.
    const int lists = m_xyListsWidth;
    Chart1->setGeometry(2, 19, size.width() - lists - 13, size.height() - 21);
    m_xyLists->setGeometry(size.width() - lists, 0, lists - 2, size.height() - 2);
}

void TECU::ComboBox2Change()
{
    ApplyXYVertical();
}

void TECU::ComboBox3Change()
{
    ApplyXYHorizontal();
}

void TECU::ApplyXYVertical()
{
    const int i = ComboBox2->currentIndex();
    if (i < 0 || i >= kRows)
        return;
    const engine::ParamScale &sc = ParamScale[i];
    Chart1->SetLeftAxis(sc.Low, sc.High, sc.Step);
    Chart1->ClearSeries();
}

void TECU::ApplyXYHorizontal()
{
    const int i = ComboBox3->currentIndex();
    if (i < 0 || i >= kRows)
        return;
    const engine::ParamScale &sc = ParamScale[i];
    Chart1->SetBottomAxis(sc.Low, sc.High, sc.Step);
    Chart1->ClearSeries();
}

void TECU::AddXYPoint()
{
    const int ix = ComboBox3->currentIndex(), iy = ComboBox2->currentIndex();
    if (ix < 0 || iy < 0 || ix >= kRows || iy >= kRows)
        return;
    const std::optional<double> x = ParamNumber[ix];
    const std::optional<double> y = ParamNumber[iy];
    if (x && y)
        Chart1->AddXY(*x, *y);
}
