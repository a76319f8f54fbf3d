#include "engine/ecuform.h"

#include "engine/catalogue.h"
#include "platform/framedblock.h"
#include "engine/pagelayout.h"
#include "engine/propstorage.h"
#include "engine/stripchart.h"
#include "engine/xychart.h"
#include "platform/statuspanel.h"
#include "platform/stringgrid.h"
#include "link/startwhenfree.h"
#include "link/workers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QToolButton>
#include <QVBoxLayout>

TECU *ECU = nullptr;

int32_t TableFocusSeen = 0;
int32_t AdcFocusSeen = 0;
int32_t PassportFocusSeen = 0;
int32_t CarPassportFocusSeen = 0;
int32_t ZoomSteps = 0;
int32_t ChartsPaused = 0;

namespace {

const QColor FaceGrey(0xD0, 0xD0, 0xD0);
const QColor Lime(0x00, 0xFF, 0x00);

constexpr int RowHeight = 22;
constexpr int BarHeight = platform::TitleBarHeight;

QComboBox *makeList(QWidget *parent, const char *name, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, 22);
    return c;
}

// A long entry wraps onto a further line rather than running out of view.
QListWidget *makeCheckList(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    l->setWordWrap(true);
    l->setTextElideMode(Qt::ElideNone);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return l;
}

// The entries any family puts into the actuator lists, and into the chart
// lists: a list is made wide enough for all of them, whichever family the
// window shows.
QStringList everyActuator()
{
    QStringList out;
    for (const engine::FamilyInfo &f : engine::families())
        for (const engine::Actuator &a : f.actuators)
            out << QString::fromUtf8(a.caption);
    return out;
}

QStringList everyChartRow()
{
    QStringList out;
    for (const engine::FamilyInfo &f : engine::families()) {
        if (!f.layout)
            continue;
        for (int r = 0; r < std::min(f.layout->plottableCount(), TECU::kRows); ++r)
            out << f.layout->rows[size_t(r)].shortNameText();
    }
    return out;
}

// Widens a list, where its design width is too narrow, to show the widest
// of the entries whole in its own face and style.
void fitList(QComboBox *c, const QStringList &entries)
{
    int widest = 0;
    for (const QString &e : entries)
        widest = std::max(widest, c->fontMetrics().horizontalAdvance(e));
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    const QSize need =
        c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, c->fontMetrics().height()), c);
    c->resize(std::max(c->width(), need.width()), c->height());
}

TStringGrid *makeGrid(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *g = new TStringGrid(2, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
}

// A caption-and-value grid of the table page: the value cells are drawn
// by the window, so the grid only knows its geometry and its columns.
TStringGrid *makeValueGrid(QWidget *parent, const char *name, const QString &hint, int w, int h, int captionWidth,
                           std::function<void(QPainter &, const QRect &, int, int, bool)> draw)
{
    TStringGrid *g = makeGrid(parent, name, 2, BarHeight + 2, w, h);
    g->setToolTip(hint);
    g->SetColWidth(0, captionWidth);
    g->SetColWidth(1, 70);
    g->SetDefaultRowHeight(RowHeight);
    g->OnDrawCell = [draw = std::move(draw)](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        draw(p, r, c, row, st.focused);
    };
    return g;
}

QFont captionFont(bool bold)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    f.setBold(bold);
    return f;
}

// Long captions are drawn narrower rather than cut off.
QFont fitCaption(QFont f, const QString &text, int width)
{
    const int need = QFontMetrics(f).horizontalAdvance(text);
    if (need > width && need > 0)
        f.setStretch(std::max(60, 100 * width / need));
    return f;
}

void resetHandOver(TECU &w)
{
    w.ActuatorPending = 1;
    w.ActuatorMode = 0;
    w.ReturnPrevious = 0;
    w.ActuatorValue = 0;
    w.PreviousActuator = 0;
}

// On the table or the graph page, the start button and a change of page
// begin that page's actuator hand-over afresh.
void restartHandOver(TECU &w)
{
    const int tab = w.CurrentTab();
    if (tab != TECU::TablePage && tab != TECU::GraphPage)
        return;
    resetHandOver(w);
    if (tab == TECU::TablePage)
        w.ApplyActuatorChoice();
    else
        w.ApplyGraphActuatorChoice();
}

} // namespace

QWidget *EngineHomeWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainForm"))
            return w;
    }
    return nullptr;
}

QSize TOwnerTabBar::tabSizeHint(int index) const
{
    QSize s = QTabBar::tabSizeHint(index);
    s.setWidth(TabWidth);
    s.setHeight(std::max(s.height(), fontMetrics().height() + 8));
    return s;
}

void TOwnerTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        const QRect r = tabRect(i);
        p.fillRect(r, FaceGrey);
        p.setPen(i == currentIndex() ? Qt::black : Qt::gray);
        p.drawRect(r.adjusted(0, 0, -1, i == currentIndex() ? 0 : -1));
        QFont f = font();
        f.setBold(i == currentIndex());
        p.setFont(fitCaption(f, tabText(i), r.width() - 6));
        p.setPen(Qt::black);
        p.drawText(r.adjusted(0, 1, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, tabText(i));
    }
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new TOwnerTabBar(this));
}

TECU::TECU(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("ECU");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceGrey);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    buildToolBar();
    v->addWidget(ToolBar1);

    PageControl2 = new TPageControl(central);
    PageControl2->setObjectName("PageControl2");
    PageControl2->setDocumentMode(true);
    v->addWidget(PageControl2, 1);
    setCentralWidget(central);

    const char *const captions[7] = {"Переменные (список)", "Параметры (график)", "Ошибки", "Паспорт",
                                     "Об.УОЗ", "Пропуски Заж.", "Парам.Экспл."};
    for (int i = 0; i < 7; ++i) {
        TabSheet[i] = new QWidget;
        TabSheet[i]->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        TabSheet[i]->setAutoFillBackground(true);
        TabSheet[i]->setPalette(pal);
        PageControl2->addTab(TabSheet[i], QString::fromUtf8(captions[i]));
    }
    // The last three pages belong to functions this program does not offer.
    for (int i = VisiblePages; i < 7; ++i)
        PageControl2->setTabVisible(i, false);
    buildTablePage(TabSheet[TablePage]);
    buildGraphPage(TabSheet[GraphPage]);
    buildErrorsPage(TabSheet[ErrorsPage]);
    buildPassportPage(TabSheet[PassportPage]);
    buildPassportGrids();
    buildActuatorPanels();
    buildHiddenPages();
    PageControl2->setCurrentIndex(TablePage);
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // The classic widths are where the panels start: each widens to its
    // text (a device path, "Интервал: 1000мс") and wraps when the window
    // has no more room, so no status text is ever cut. The negative-answer
    // panel, empty most of the time, gives way first.
    const int widths[4] = {200, 200, 500, 50};
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i] = new TStatusPanel(widths[i], StatusBar1);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
    setStatusBar(StatusBar1);

    m_digitFont = QFont(m_digits.family());
    if (m_digits.isCrystal())
        m_digitFont.setPointSize(15);
    else
        m_digitFont.setPixelSize(16);
    m_digitFont.setBold(true);

    // The restored size; the window itself opens maximized.
    resize(1024, 612);
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    setWindowState(Qt::WindowMaximized);
}

TECU::~TECU() = default;

void TECU::buildToolBar()
{
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setFixedHeight(29);
    auto *h = new QHBoxLayout(ToolBar1);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(2);
    auto button = [&](const char *name, const char *caption, int width) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setAutoRaise(true);
        b->setFixedSize(width, 25);
        h->addWidget(b);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", "Начать диагностику", 145);
    SpeedButton2 = button("SpeedButton2", "Закончить", 89);
    SpeedButton2->setEnabled(false);
    ComboList9 = new QLabel(ToolBar1);
    ComboList9->setObjectName("ComboList9");
    ComboList9->hide();
    ComboList10 = new QLabel(ToolBar1);
    ComboList10->setObjectName("ComboList10");
    ComboList10->hide();
    SpeedButton3 = button("SpeedButton3", "Старт", 70);
    SpeedButton4 = button("SpeedButton4", "Пауза  ", 70);
    SpeedButton5 = button("SpeedButton5", "Шире  ", 70);
    SpeedButton6 = button("SpeedButton6", "Уже  ", 70);
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->hide();
    ReportButton = button("ReportButton", "Отчёт", 70);
    h->addStretch(1);
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
}

void TECU::buildTablePage(QWidget *page)
{
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(0, 0, 0, 0);
    pageBox->addWidget(scroll);
    // The blocks stand where the design puts them at 1000 x 486; a larger
    // page gives its extra height to the parameter grid and the XY chart
    // and its extra width to the XY chart. Smaller, the page scrolls.
    auto *content = new TPlacedWidget;
    content->Minimum = QSize(1000, 486);
    scroll->setWidget(content);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, FaceGrey);
    scroll->setPalette(pal);
    content->setPalette(pal);
    content->setAutoFillBackground(true);

    QFrame *params = platform::MakeBlock(content, QString::fromUtf8(" Параметры ЭБУ"), 4, 4, 447, 481);
    StringGrid1 = makeValueGrid(params, "StringGrid1", QString::fromUtf8("Параметры ЭБУ"), 443, 460, 355,
                                [this](QPainter &p, const QRect &r, int c, int row, bool focused) {
                                    StringGrid1DrawCell(p, r, c, row, focused);
                                });

    auto *chooser = new QFrame(content);
    chooser->setObjectName("ChooserField");
    chooser->setFrameStyle(QFrame::Panel | QFrame::Raised);
    chooser->setGeometry(455, 4, 220, 160);
    auto *title = new QLabel(QString::fromUtf8("Выбор отображаемых параметров"), chooser);
    title->setGeometry(7, 2, 206, 17);
    title->setFont(fitCaption(title->font(), title->text(), 206));
    ComboBox4 = makeList(chooser, "ComboBox4", 7, 20, 205);
    {
        QFont f = ComboBox4->font();
        f.setBold(true);
        ComboBox4->setFont(f);
        QPalette cp = ComboBox4->palette();
        cp.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
        cp.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
        cp.setColor(QPalette::ButtonText, Qt::black);
        ComboBox4->setPalette(cp);
    }
    for (int i = 1; i <= engine::PredefinedSetCount; ++i)
        ComboBox4->addItem(QString::fromUtf8("Набор параметров %1").arg(i));
    ComboBox4->addItem(QString::fromUtf8("Пользовательский "));
    CheckParamList = makeCheckList(chooser, "CheckParamList", 7, 45, 205, 83);
    Button6 = new QPushButton(QString::fromUtf8("Выбрать ВСЕ"), chooser);
    Button6->setObjectName("Button6");
    Button6->setGeometry(7, 131, 101, 25);
    Button7 = new QPushButton(QString::fromUtf8("Убрать ВСЕ"), chooser);
    Button7->setObjectName("Button7");
    Button7->setGeometry(111, 131, 101, 25);
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updatingLists)
            ComboBox4Change();
    });
    connect(CheckParamList, &QListWidget::itemChanged, this, [this] {
        if (!m_updatingLists)
            CheckParamListClickCheck();
    });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

    QFrame *adc = platform::MakeBlock(content, QString::fromUtf8(" Параметры АЦП"), 679, 4, 313, 159);
    StringGrid2 = makeValueGrid(adc, "StringGrid2", QString::fromUtf8("Коды АЦП"), 309, 138, 221,
                                [this](QPainter &p, const QRect &r, int c, int row, bool focused) {
                                    StringGrid2DrawCell(p, r, c, row, focused);
                                });

    ActuatorFrame = platform::MakeBlock(content, QString::fromUtf8(" Управление ИМ"), 455, 168, 541, 53);
    ActuatorFrame->setObjectName("ActuatorFrame");
    ComboBox1 = makeList(ActuatorFrame, "ComboBox1", 8, BarHeight + 6, 241);
    fitList(ComboBox1, everyActuator());

    XYFrame = platform::MakeBlock(content, QString::fromUtf8(" График y=F(x)"), 455, 225, 541, 255);
    XYFrame->setObjectName("XYFrame");
    // The lists and the note form one column at the frame's right edge.
    m_xyLists = new QWidget(XYFrame);
    ComboBox2 = makeList(m_xyLists, "ComboBox2", 0, BarHeight + 28, 210);
    ComboBox3 = makeList(m_xyLists, "ComboBox3", 0, BarHeight + 78, 210);
    fitList(ComboBox2, everyChartRow());
    fitList(ComboBox3, everyChartRow());
    const int lists = ComboBox2->width();
    m_xyListsWidth = std::max(m_xyListsWidth, lists + 9);
    auto *vert = new QLabel(QString::fromUtf8("По вертикали"), m_xyLists);
    vert->setGeometry(0, BarHeight + 10, lists, 17);
    auto *horz = new QLabel(QString::fromUtf8("По горизонтали"), m_xyLists);
    horz->setGeometry(0, BarHeight + 60, lists, 17);
    auto *note = new QLabel(QString::fromUtf8("Построение графика зависимости одного параметра от другого."), m_xyLists);
    note->setGeometry(0, BarHeight + 120, lists, 60);
    note->setWordWrap(true);
    buildXYChart(XYFrame);
    // makeBlock's title bar spans the frame as it was made; it follows the
    // frame's width.
    QLabel *xyBar = XYFrame->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);

    content->Place = [=, this](const QSize &s) {
        params->setGeometry(4, 4, 447, s.height() - 5);
        StringGrid1->resize(443, s.height() - 5 - BarHeight - 4);
        XYFrame->setGeometry(455, 225, s.width() - 459, s.height() - 231);
        xyBar->resize(XYFrame->width() - 2, BarHeight);
        placeXYFrame(XYFrame->size());
    };
}

void TECU::buildGraphPage(QWidget *page)
{
    // The column right of the charts is as wide as the actuator list needs
    // to show its longest entry, and the state beside the two buttons its
    // longest text.
    const int state = StateTextWidth();
    ActuatorFrame2 = platform::MakeBlock(page, QString::fromUtf8(" Управление ИМ"), 773, 168, 220, 86);
    ActuatorFrame2->setObjectName("ActuatorFrame2");
    ComboBox6 = makeList(ActuatorFrame2, "ComboBox6", 6, BarHeight + 6, 206);
    fitList(ComboBox6, everyActuator());
    m_sideWidth = std::max({m_sideWidth, ComboBox6->width() + 14, GraphStateX + state + 4});
    ActuatorFrame2->resize(m_sideWidth, 86);
    ActuatorFrame2->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)->resize(m_sideWidth - 2, BarHeight);
    ComboBox6->resize(m_sideWidth - 14, ComboBox6->height());

    auto *chooser = new QFrame(page);
    chooser->setFrameStyle(QFrame::Panel | QFrame::Raised);
    chooser->setGeometry(773, 4, m_sideWidth, 160);
    const int inner = m_sideWidth - 15;
    auto *title = new QLabel(QString::fromUtf8("Выбор отображаемых параметров"), chooser);
    title->setGeometry(7, 2, inner + 1, 17);
    title->setFont(fitCaption(title->font(), title->text(), inner + 1));
    ComboBox5 = makeList(chooser, "ComboBox5", 7, 20, inner);
    for (int i = 0; i < ComboBox4->count(); ++i)
        ComboBox5->addItem(ComboBox4->itemText(i));
    ComboBox5->setFont(ComboBox4->font());
    ComboBox5->setPalette(ComboBox4->palette());
    CheckParamList1 = makeCheckList(chooser, "CheckParamList1", 7, 45, inner, 83);
    buildStripCharts(page, chooser);
}

void TECU::buildPassportPage(QWidget *page)
{
    QFrame *unit = platform::MakeBlock(page, QString::fromUtf8("  Паспорт ЭБУ"), 4, 4, 454, 212);
    StringGrid4 = makeGrid(unit, "StringGrid4", 2, BarHeight + 2, 450, 192);
    StringGrid4->SetDefaultRowHeight(23);
    StringGrid4->SetRowCount(8);
    CarPassportFrame = platform::MakeBlock(page, QString::fromUtf8("  Паспорт автомобиля"), 4, 220, 454, 92);
    StringGrid5 = makeGrid(CarPassportFrame, "StringGrid5", 2, BarHeight + 2, 450, 72);
    StringGrid5->SetDefaultRowHeight(23);
    StringGrid5->SetRowCount(3);
    Shape10 = platform::MakeBlock(page, QString::fromUtf8("  Комплектация"), 462, 4, 354, 316);
    Shape10->setObjectName("Shape10");
    StaticText12 = Shape10->findChild<QLabel *>();
    StaticText12->setObjectName("StaticText12");
    StringGrid9 = makeGrid(Shape10, "StringGrid9", 2, BarHeight + 2, 350, 295);
    StringGrid9->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid9->setSelectionMode(QAbstractItemView::NoSelection);
    for (TStringGrid *g : {StringGrid4, StringGrid5, StringGrid9}) {
        g->SetColWidth(0, engine::PassportColumnWidths[0]);
        g->SetColWidth(1, engine::PassportColumnWidths[1]);
    }
}

void TECU::SetPanel(int panel, const QString &text)
{
    if (panel >= 0 && panel < 4 && StatusPanel[panel])
        StatusPanel[panel]->setText(text);
}

void TECU::SessionStarted()
{
    ForgetReportReadings();
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
}

void TECU::SessionEnded()
{
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
}

void TECU::ShowLiveValues(const engine::LiveValues &values, int rows)
{
    for (int r = 0; r < std::clamp(rows, 0, kRows); ++r) {
        ParamValue[size_t(r)] = values[size_t(r)].text;
        ParamNumber[size_t(r)] = values[size_t(r)].number;
    }
    m_liveSeen = true;
    m_chartsSeen = m_chartsSeen || m_tab == GraphPage;
    RefreshView();
}

void TECU::ShowConverterValues(const engine::ConverterValues &values, int rows)
{
    for (int i = 0; i < std::clamp(rows, 0, engine::ConverterRows); ++i)
        StringGrid2->SetCell(1, i, values[size_t(i)].text);
}

void TECU::SetPage(int index)
{
    if (index < 0 || index >= VisiblePages)
        index = TablePage;
    {
        const QSignalBlocker block(PageControl2);
        PageControl2->setCurrentIndex(index);
    }
    m_tab = index;
}

void TECU::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // The stored layout and choices come first, so the start works on
        // them and the window appears where it was left.
        if (PropStorageActive)
            engine::restoreProperties(*this, PropStorageFile);
        QMainWindow::setVisible(true);
        FormShow();
        return;
    }
    QMainWindow::setVisible(visible);
}

void TECU::closeEvent(QCloseEvent *e)
{
    if (PropStorageActive)
        engine::saveProperties(*this, PropStorageFile);
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void TECU::FormShow()
{
    DtcCommand = 0;
    resetHandOver(*this);
    ZoomSteps = 0;
    ChartsPaused = 0;
    TableFocusSeen = 0;
    AdcFocusSeen = 0;
    PassportFocusSeen = 0;
    CarPassportFocusSeen = 0;
    for (QString &v : ParamValue)
        v = QString::fromLatin1(engine::NoValueText);
    ParamNumber.fill(0.0); // what "---" plots as
    for (int r = 0; r < 8; ++r)
        StringGrid4->SetCell(1, r, QString::fromLatin1(engine::NoValueText));
    for (int r = 0; r < 3; ++r)
        StringGrid5->SetCell(1, r, QString::fromLatin1(engine::NoValueText));
    ResetStripCharts();
    readUserSets();
    m_tab = PageControl2->currentIndex();
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->setVisible(m_tab == GraphPage);
    ApplyTableSet();
    ApplyGraphSet();
    ApplyActuatorChoice();
    ApplyXYVertical();
    ApplyXYHorizontal();
    ApplyGraphActuatorChoice();
}

// A stored text that does not describe a set of this layout is dropped
// whole: half a set would show rows the user never chose.
void TECU::readUserSets()
{
    struct Source {
        QLabel *text;
        int set;
        int rowLimit;
        int maxEntries;
    };
    const Source sources[] = {
        {ComboList9, 9, CheckParamList1->count(), 8},
        {ComboList10, 10, CheckParamList->count(), CheckParamList->count()},
    };
    for (const Source &s : sources) {
        std::vector<int> rows;
        if (!engine::parseUserSet(s.text->text(), s.rowLimit, s.maxEntries, &rows)) {
            s.text->clear();
            rows.clear();
        }
        if (s.text->text().isEmpty())
            continue;
        auto &set = ParamSet[s.set];
        set.fill(0);
        set[0] = int32_t(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            set[k + 1] = rows[k];
    }
}

void TECU::FormClose()
{
    if (EcuSession)
        EcuSession->StopNow();
    if (QWidget *home = EngineHomeWindow())
        home->show();
}

void TECU::SpeedButton1Click()
{
    // Disabled from the press until the session has ended: one worker on
    // the link at a time.
    if (!SpeedButton1->isEnabled() || !StartSession)
        return;
    SpeedButton1->setEnabled(false);
    StartWhenLinkFree(this, this, [this] {
        restartHandOver(*this);
        return StartSession();
    });
}

void TECU::SpeedButton2Click()
{
    if (EcuSession)
        EcuSession->Terminate();
}

void TECU::PageControl2Change()
{
    m_tab = PageControl2->currentIndex();
    for (QToolButton *b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
        b->setVisible(m_tab == GraphPage);
    restartHandOver(*this);
}

void TECU::ComboBox4Change()
{
    ApplyTableSet();
}

const std::array<int32_t, TECU::kRows> &TECU::chosenTableSet() const
{
    static const std::array<int32_t, kRows> none{};
    const int s = ComboBox4->currentIndex();
    if (s >= 0 && s < engine::PredefinedSetCount)
        return ParamSet[s];
    if (s == engine::PredefinedSetCount)
        return ParamSet[10];
    return none;
}

void TECU::ApplyTableSet()
{
    const int s = ComboBox4->currentIndex();
    if (s < 0 || s > engine::PredefinedSetCount)
        return;
    const auto &set = chosenTableSet();
    const int items = CheckParamList->count();
    m_updatingLists = true;
    for (int i = 0; i < items; ++i)
        CheckParamList->item(i)->setCheckState(Qt::Unchecked);
    for (int row = 0; row < std::min(items, StringGrid1->RowCount()); ++row) {
        StringGrid1->SetCell(0, row, QString());
        StringGrid1->SetCell(1, row, QString());
    }
    const int count = std::clamp<int>(set[0], 0, kRows - 1);
    int written = 0;
    for (int k = 1; k <= count; ++k) {
        const int r = set[k];
        if (r < 0 || r >= items)
            continue;
        CheckParamList->item(r)->setCheckState(Qt::Checked);
        StringGrid1->SetRowCount(written + 1);
        StringGrid1->SetCell(0, written, ParamCaption[r]);
        StringGrid1->SetCell(1, written, ParamValue[r]);
        ++written;
    }
    StringGrid1->SetRowCount(written);
    const bool user = s == engine::PredefinedSetCount;
    StringGrid1->setVisible(!(user && written == 0));
    CheckParamList->setEnabled(user);
    Button6->setEnabled(user);
    Button7->setEnabled(user);
    m_updatingLists = false;
}

void TECU::CheckParamListClickCheck()
{
    auto &set = ParamSet[10];
    for (int i = 0; i < CheckParamList->count(); ++i) {
        const bool checked = CheckParamList->item(i)->checkState() == Qt::Checked;
        const int count = std::clamp<int>(set[0], 0, kRows - 1);
        const auto begin = set.begin() + 1, end = set.begin() + 1 + count;
        const auto at = std::find(begin, end, i);
        if (checked && at == end && count < kRows - 1) {
            set[count + 1] = i;
            set[0] = count + 1;
        } else if (!checked && at != end) {
            std::move(at + 1, end, at);
            set[count] = 0;
            set[0] = count - 1;
        }
    }
    ComboList10->setText(engine::userSetText(set.data()));
    ApplyTableSet();
}

void TECU::Button6Click()
{
    auto &set = ParamSet[10];
    const int items = std::min(CheckParamList->count(), kRows - 1);
    m_updatingLists = true;
    for (int i = 0; i < CheckParamList->count(); ++i)
        CheckParamList->item(i)->setCheckState(Qt::Checked);
    m_updatingLists = false;
    set.fill(0);
    set[0] = items;
    for (int i = 0; i < items; ++i)
        set[i + 1] = i;
    ComboList10->setText(engine::userSetText(set.data()));
    TableFocusSeen = 0;
    ApplyTableSet();
}

void TECU::Button7Click()
{
    ParamSet[10].fill(0);
    m_updatingLists = true;
    for (int i = 0; i < CheckParamList->count(); ++i)
        CheckParamList->item(i)->setCheckState(Qt::Unchecked);
    m_updatingLists = false;
    ComboList10->clear();
    TableFocusSeen = 0;
    ApplyTableSet();
}

void TECU::ChooseActuator(int item)
{
    if (item < 0 || item >= int(ActuatorIds.size()))
        return;
    PreviousActuator = CurrentActuator.load();
    CurrentActuator = ActuatorIds[item];
    showActuatorKinds();
}

void TECU::ApplyActuatorChoice()
{
    ChooseActuator(ComboBox1->currentIndex());
}

void TECU::ApplyGraphActuatorChoice()
{
    ChooseActuator(ComboBox6->currentIndex());
}

void TECU::RefreshView()
{
    if (m_tab == TablePage) {
        const auto &set = chosenTableSet();
        const int count = std::clamp<int>(set[0], 0, kRows - 1);
        for (int k = 0; k < count; ++k) {
            const int r = set[k + 1];
            if (r >= 0 && r < kRows)
                StringGrid1->SetCell(1, k, ParamValue[r]);
        }
        AddXYPoint();
    } else if (m_tab == GraphPage) {
        RefreshGraphs();
    }
}

void TECU::drawValueGrid(QPainter &p, const QRect &r, int col, int row, bool focused,
                         int32_t &focusSeen, const TStringGrid *grid, int valueWidth)
{
    if (focused)
        focusSeen = 1;
    const bool lit = focusSeen == 1 && row == grid->Row();
    const QString text = grid->Cell(col, row);
    if (col == 0) {
        p.fillRect(r, lit ? QColor(Qt::yellow) : FaceGrey);
        const QRect textRect = r.adjusted(2, 0, -2, 0);
        QHash<QString, QFont> &fonts = m_captionFonts[lit ? 1 : 0];
        auto font = fonts.constFind(text);
        if (font == fonts.constEnd())
            font = fonts.insert(text, fitCaption(captionFont(lit), text, textRect.width()));
        p.setFont(*font);
        p.setPen(Qt::black);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    p.fillRect(r, Qt::black);
    const QColor ink = lit ? QColor(Qt::yellow) : Lime;
    const QRect cell(r.left(), r.top(), std::min(valueWidth, r.width()), r.height());
    engine::DrawDigitText(p, cell, text, m_digitFont, ink, !m_digits.isCrystal());
}

void TECU::StringGrid1DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused)
{
    drawValueGrid(p, r, col, row, focused, TableFocusSeen, StringGrid1, 70);
}

void TECU::StringGrid2DrawCell(QPainter &p, const QRect &r, int col, int row, bool focused)
{
    drawValueGrid(p, r, col, row, focused, AdcFocusSeen, StringGrid2, 70);
}
