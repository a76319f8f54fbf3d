#include "engine/graphpage.h"

#include "engine/catalogue.h"
#include "engine/digitface.h"
#include "engine/pagelayout.h"
#include "engine/pagewidgets.h"
#include "engine/stripchart.h"
#include "link/comport.h"
#include "platform/framedblock.h"
#include "platform/msgbox.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace engine {

const QString GraphPage::kTooManyCharts = QStringLiteral(" Выбрано максимально возможное количество графиков");

namespace {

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

GraphPage::GraphPage(QWidget *page, EcuData &data, EcuCommandFields &commands, const DigitFace &digits,
                     QLabel *userSetText)
    : m_data(data), m_digits(digits)
{
    // The column right of the charts is as wide as the actuator list needs
    // to show its longest entry, and the state beside the two buttons its
    // longest text.
    const int bar = platform::TitleBarHeight;
    const int state = ActuatorPanel::stateTextWidth(page->font());
    ActuatorFrame2 = platform::MakeBlock(page, QString::fromUtf8(" Управление ИМ"), 773, 168, 220, 86);
    ActuatorFrame2->setObjectName("ActuatorFrame2");
    m_actuators = std::make_unique<ActuatorPanel>(
        ActuatorFrame2, ActuatorPanel::Arrangement::Under,
        ActuatorPanel::Names{"ComboBox6", "Button14", "Button13", "RxSlider2", "Label4"}, data, commands);
    QComboBox *list = m_actuators->list;
    m_sideWidth = std::max({m_sideWidth, list->width() + 14, ActuatorPanel::kUnderStateX + state + 4});
    ActuatorFrame2->resize(m_sideWidth, 86);
    ActuatorFrame2->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)->resize(m_sideWidth - 2, bar);
    list->resize(m_sideWidth - 14, list->height());
    m_actuators->buildControls();

    auto *chooser = new QFrame(page);
    chooser->setFrameStyle(QFrame::Panel | QFrame::Raised);
    chooser->setGeometry(773, 4, m_sideWidth, 160);
    const int inner = m_sideWidth - 15;
    auto *title = new QLabel(QString::fromUtf8("Выбор отображаемых параметров"), chooser);
    title->setGeometry(7, 2, inner + 1, 17);
    title->setFont(fitCaption(title->font(), title->text(), inner + 1));
    ComboBox5 = makeSetChooser(chooser, "ComboBox5", 7, 20, inner);
    CheckParamList1 = makeCheckList(chooser, "CheckParamList1", 7, 45, inner, 83);
    m_userSet = std::make_unique<UserSetList>(CheckParamList1, userSetText, data.ParamSet[EcuData::kGraphUserSet],
                                              GraphPanels);
    buildStripCharts(page, chooser);
}

void GraphPage::buildStripCharts(QWidget *page, QFrame *chooser)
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
    pal.setColor(QPalette::Window, kFaceGrey);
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
        Parametr[k]->setText(QString::fromLatin1(NoValueText));

        ParText[k] = new TCaptionLabel(Panel[k]);
        ParText[k]->setObjectName(QStringLiteral("ParText%1").arg(k + 1));
        ParText[k]->setFont(captionFace());
        ParText[k]->setWordWrap(true);
        ParText[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        Graph[k] = new TStripChart(Panel[k]);
        Graph[k]->setObjectName(QStringLiteral("Graph%1").arg(k + 1));
        Graph[k]->setToolTip(QString::fromUtf8("Двойной щелчок: крупнее / мельче"));
        QObject::connect(Graph[k], &TStripChart::doubleClicked, Graph[k], [this, k] { GraphDblClick(k); });
        Panel[k]->hide();
    }
    Graph[0]->Draggable = true;

    host->Place = [this, chooser](const QSize &s) {
        const int column = s.width() - m_sideWidth - 12; // 4 to spare at the right edge
        GraphScroll->setGeometry(0, 0, column + 4, s.height());
        chooser->move(column + 8, 4);
        ActuatorFrame2->move(column + 8, 168);
    };

    QObject::connect(ComboBox5, &QComboBox::currentIndexChanged, ComboBox5, [this] { ApplyGraphSet(); });
    QObject::connect(CheckParamList1, &QListWidget::itemChanged, CheckParamList1, [this] {
        if (!m_userSet->updating())
            CheckParamList1ClickCheck();
    });
    QObject::connect(Button10, &QPushButton::clicked, Button10, [this] { Button10Click(); });
}

// The shown panels stack from the top at their nominal heights (chart 90
// or 200 plus the frame); room left below them is shared out in proportion
// to those heights, so the charts grow with the window and an enlarged one
// stays the larger.
void GraphPage::placeGraphColumn(const QSize &size)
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

void GraphPage::resetCharts()
{
    const double low = -0.11 * RequestIntervalMs();
    for (TStripChart *g : Graph) {
        g->ClearList();
        g->SetTimeAxis(low, 0);
    }
    // Like the values, the readouts start afresh: a reading left from the
    // last session would pass for a new one.
    for (QLabel *r : Parametr)
        r->setText(QString::fromLatin1(NoValueText));
    std::fill(std::begin(m_graphGap), std::end(m_graphGap), false);
}

const RowSet *GraphPage::chosenSet() const
{
    // The graph page's user set is the one after the predefined sets.
    const int s = ComboBox5->currentIndex();
    return s >= 0 && s <= PredefinedSetCount ? &m_data.ParamSet[size_t(s)] : nullptr;
}

void GraphPage::ApplyGraphSet()
{
    if (!chosenSet())
        return;
    const RowSet &set = *chosenSet();
    const int n = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    m_userSet->showChecks(set);
    for (int k = n; k < GraphPanels; ++k)
        Panel[k]->hide();
    for (int k = 0; k < std::min(n, int(GraphPanels)); ++k) {
        const int r = set[size_t(k) + 1];
        if (r < 0 || r >= EcuData::kRows)
            continue;
        Panel[k]->show();
        ParText[k]->setText(m_data.ParamCaption[size_t(r)]);
        TStripChart *g = Graph[k];
        g->ClearList();
        const ParamScale &sc = m_data.ParamScale[size_t(r)];
        g->SetValueAxis(sc.Low, sc.High, sc.Step, int(sc.Decimals));
        g->MoveTo(g->TimeLow(), 0);
        m_graphGap[k] = false;
    }
    const bool user = ComboBox5->currentIndex() == PredefinedSetCount;
    CheckParamList1->setEnabled(user);
    Button10->setEnabled(user);
    // The column is as tall as its shown panels at their nominal heights;
    // below that the scroll bar takes over.
    m_graphColumn->Minimum = QSize(ChartLeft + 104, 0);
    for (int k = 0; k < GraphPanels; ++k)
        if (!Panel[k]->isHidden())
            m_graphColumn->Minimum.rheight() += GraphNominalHeight(k) + PanelHeightExtra;
    m_graphColumn->updateGeometry();
    m_graphColumn->Relayout();
}

void GraphPage::CheckParamList1ClickCheck()
{
    m_userSet->takeChecks(
        [] { platform::showMessage(CaptionWarningBang, kTooManyCharts, platform::MsgIcon::Error); });
    ApplyGraphSet();
}

void GraphPage::Button10Click()
{
    m_userSet->clear();
    ApplyGraphSet();
}

void GraphPage::SpeedButton3Click()
{
    ChartsPaused = 0;
}

void GraphPage::SpeedButton4Click()
{
    ChartsPaused = 1;
}

void GraphPage::SpeedButton5Click()
{
    if (ZoomSteps >= MaxZoomSteps)
        return;
    for (TStripChart *g : Graph)
        g->SetTimeAxis(g->TimeLow(), g->TimeHigh() - ZoomSeconds);
    ++ZoomSteps;
}

void GraphPage::SpeedButton6Click()
{
    if (ZoomSteps <= 0)
        return;
    for (TStripChart *g : Graph)
        g->SetTimeAxis(g->TimeLow(), g->TimeHigh() + ZoomSeconds);
    --ZoomSteps;
}

void GraphPage::GraphDblClick(int k)
{
    if (k < 0 || k >= GraphPanels)
        return;
    m_graphEnlarged[k] = !m_graphEnlarged[k];
    ApplyGraphSet();
}

void GraphPage::refresh()
{
    if (!chosenSet())
        return;
    const RowSet &set = *chosenSet();
    if (ChartsPaused == 1)
        return;
    const double interval = RequestIntervalMs() * 0.001;
    // Until the session has timed a pass the nominal interval stands in,
    // so the first points do not pile up on one x.
    const double period = m_data.SamplePeriod > 0 ? m_data.SamplePeriod.load() : interval;
    for (int k = 0; k < GraphPanels; ++k) {
        if (Panel[k]->isHidden())
            continue;
        const int r = set[size_t(k) + 1];
        if (r < 0 || r >= EcuData::kRows)
            continue;
        TStripChart *g = Graph[k];
        g->SetTimeAxis(g->TimeLow() - period, g->TimeHigh() - period);
        const double x = g->TimeLow();
        const std::optional<double> v = m_data.ParamNumber[size_t(r)];
        if (v) {
            const bool gap = m_graphGap[k];
            auto penTo = [g, gap](double px, double py) { gap ? g->MoveTo(px, py) : g->LineTo(px, py); };
            // A value outside the user's limits stands out on its curve.
            const bool alarm = m_data.Limits.outside(r, *v);
            auto mark = [g, alarm](double px, double py) { alarm ? g->alarmMark(px, py) : g->PointMark(px, py); };
            if (m_data.ParamScale[size_t(r)].IsFlag == 1.0) {
                // A step: across at the old level was drawn last time, so
                // up or down here, then along at the new level.
                penTo(x + interval, *v);
                g->LineTo(x, *v);
                mark(x, *v);
                if (g->ItemCount() > FlagItems)
                    for (int i = 0; i < 3; ++i)
                        g->DeleteItem(1);
            } else {
                penTo(x, *v);
                mark(x, *v);
                if (g->ItemCount() > AnalogueItems)
                    for (int i = 0; i < 2; ++i)
                        g->DeleteItem(1);
            }
        }
        m_graphGap[k] = !v;
        Parametr[k]->setText(m_data.ParamValue[size_t(r)]);
    }
}

} // namespace engine
