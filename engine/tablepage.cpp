/*
 * Builds and drives the engine window's table page: a scrolled content widget holding the
 * parameter grid with its statistics columns and strip, the set chooser, the converter grid, the
 * actuator panel and the XY chart. The chooser's combo picks a predefined set or the user's set;
 * ApplyTableSet rebuilds the grid from that RowSet, refresh then rewrites only the value and
 * statistics cells, and rowOf maps a grid row back to its parameter by ApplyTableSet's own
 * skipping rule. drawValueCell paints every cell, and while painting tells TableStats which
 * parameter's limits to show. TableStats calls back through Changed to refresh the grid.
 */
#include "engine/tablepage.h"

#include "engine/digitface.h"
#include "engine/pagelayout.h"
#include "engine/pagewidgets.h"
#include "engine/tablestats.h"
#include "platform/framedblock.h"
#include "platform/stringgrid.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace engine {

namespace {

// Ink of a value that is neither lit nor in alarm.
const QColor Lime(0x00, 0xFF, 0x00);
// Row height of both grids.
constexpr int RowHeight = 22;
// The caption column gives up some of its width to the statistics.
constexpr int kCaptionWidth = 270;
// The width the statistics add: all their columns less the 85 pixels (355 − 270) the caption
// column gives up.
constexpr int kStatsWidth = TableStats::kColumns * TableStats::kColumnWidth - (355 - kCaptionWidth);
// Height of the column-title label above the parameter grid; the grid starts below it.
constexpr int kTitlesHeight = 16;
constexpr int BarHeight = platform::TitleBarHeight;

// A caption-and-value grid: the value cells are drawn by the page, so the
// grid only knows its geometry and its columns.
TStringGrid *makeValueGrid(QWidget *parent, const char *name, const QString &hint, int w, int h, int captionWidth,
                           int columns = 2)
{
    // Column 0 takes the caption width, column 1 the 70 of the value, and any further column a
    // statistics width; the converter grid keeps the default two columns.
    auto *g = new TStringGrid(columns, parent);
    g->setObjectName(QString::fromLatin1(name));
    // Just under the block's title bar; the parameter grid is placed again by Place.
    g->setGeometry(2, BarHeight + 2, w, h);
    g->setToolTip(hint);
    g->SetColWidth(0, captionWidth);
    g->SetColWidth(1, 70);
    for (int c = 2; c < columns; ++c)
        g->SetColWidth(c, TableStats::kColumnWidth);
    g->SetDefaultRowHeight(RowHeight);
    return g;
}

} // namespace

TablePage::TablePage(QWidget *page, EcuData &data, EcuCommandFields &commands, const DigitFace &digits,
                     QLabel *userSetText)
    : m_data(data), m_digits(digits)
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
    // The design size widened by the statistics; below it the scroll area scrolls.
    content->Minimum = QSize(1000 + kStatsWidth, 486);
    scroll->setWidget(content);
    // The grey goes on both the scroll area and the content, and autofill makes the content paint
    // it.
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, kFaceGrey);
    scroll->setPalette(pal);
    content->setPalette(pal);
    content->setAutoFillBackground(true);

    // The statistics widen the parameter block; the blocks right of it move
    // over by as much.
    QFrame *params = platform::MakeBlock(content, QString::fromUtf8(" Параметры ЭБУ"), 4, 4, 447 + kStatsWidth, 481);
    // The value column is followed by TableStats::kColumns statistics columns.
    StringGrid1 = makeValueGrid(params, "StringGrid1", QString::fromUtf8("Параметры ЭБУ"), 443 + kStatsWidth, 460,
                                kCaptionWidth, 2 + TableStats::kColumns);
    auto *columnTitles = new QLabel(params);
    columnTitles->setObjectName("StatsTitles");
    // Starts at the caption column's right edge and spans the value and statistics columns, so
    // each title sits over its column.
    columnTitles->setGeometry(2 + kCaptionWidth, BarHeight + 1, 70 + TableStats::kColumns * TableStats::kColumnWidth,
                              kTitlesHeight);
    {
        QString titles;
        // Only the first title (empty titles) gets the value's 70 pixels; the others take a
        // statistics width.
        for (const char *t : {"Значение", "Мин.", "Макс.", "Сред."})
            titles += QStringLiteral("<td width=%1 align=center>%2</td>")
                          .arg(titles.isEmpty() ? 70 : TableStats::kColumnWidth)
                          .arg(QString::fromUtf8(t));
        columnTitles->setText(QStringLiteral("<table cellspacing=0 cellpadding=0><tr>") + titles
                              + QStringLiteral("</tr></table>"));
    }
    // SelectedRow gives the parameter of the grid's current row (-1 when none); Changed rewrites
    // values without adding an XY point and repaints the grid.
    m_stats = std::make_unique<TableStats>(params, data);
    m_stats->SelectedRow = [this] { return rowOf(StringGrid1->Row()); };
    m_stats->Changed = [this] {
        refresh(false);
        StringGrid1->update();
    };
    // TableFocusSeen goes by reference, so a focused paint latches it.
    StringGrid1->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawValueCell(p, r, c, row, st.focused, TableFocusSeen, StringGrid1);
    };

    auto *chooser = new QFrame(content);
    chooser->setObjectName("ChooserField");
    chooser->setFrameStyle(QFrame::Panel | QFrame::Raised);
    chooser->setGeometry(455 + kStatsWidth, 4, 220, 160);
    auto *title = new QLabel(QString::fromUtf8("Выбор отображаемых параметров"), chooser);
    title->setGeometry(7, 2, 206, 17);
    title->setFont(fitCaption(title->font(), title->text(), 206));
    ComboBox4 = makeSetChooser(chooser, "ComboBox4", 7, 20, 205);
    CheckParamList = makeCheckList(chooser, "CheckParamList", 7, 45, 205, 83);
    Button6 = makeButton(chooser, "Button6", "Выбрать ВСЕ", {7, 131, 101, 25});
    Button7 = makeButton(chooser, "Button7", "Убрать ВСЕ", {111, 131, 101, 25});
    m_userSet = std::make_unique<UserSetList>(CheckParamList, userSetText, data.ParamSet[EcuData::kTableUserSet],
                                              EcuData::kRows - 1);
    QObject::connect(ComboBox4, &QComboBox::currentIndexChanged, ComboBox4, [this] { ApplyTableSet(); });
    // Filling the check list in code fires itemChanged too; the updating guard keeps those from
    // being taken as the user's checks.
    QObject::connect(CheckParamList, &QListWidget::itemChanged, CheckParamList, [this] {
        if (!m_userSet->updating())
            CheckParamListClickCheck();
    });
    QObject::connect(Button6, &QPushButton::clicked, Button6, [this] { Button6Click(); });
    QObject::connect(Button7, &QPushButton::clicked, Button7, [this] { Button7Click(); });

    QFrame *adc = platform::MakeBlock(content, QString::fromUtf8(" Параметры АЦП"), 679 + kStatsWidth, 4, 313, 159);
    // The converter grid keeps two columns, with a 221-pixel caption.
    StringGrid2 = makeValueGrid(adc, "StringGrid2", QString::fromUtf8("Коды АЦП"), 309, 138, 221);
    StringGrid2->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawValueCell(p, r, c, row, st.focused, AdcFocusSeen, StringGrid2);
    };

    ActuatorFrame = platform::MakeBlock(content, QString::fromUtf8(" Управление ИМ"), 455 + kStatsWidth, 168, 541, 53);
    ActuatorFrame->setObjectName("ActuatorFrame");
    // The panel's controls are built only after it is made.
    m_actuators = std::make_unique<ActuatorPanel>(
        ActuatorFrame, ActuatorPanel::Arrangement::Beside,
        ActuatorPanel::Names{"ComboBox1", "Button1", "Button11", "RxSlider1", "Label3"}, data, commands);
    m_actuators->buildControls();

    XYFrame = platform::MakeBlock(content, QString::fromUtf8(" График y=F(x)"), 455 + kStatsWidth, 225, 541, 255);
    XYFrame->setObjectName("XYFrame");
    m_xy = std::make_unique<XYPanel>(XYFrame, data);
    // MakeBlock's title bar spans the frame as it was made; it follows the
    // frame's width.
    QLabel *xyBar = XYFrame->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);

    // Runs at each size. The grid's height is what the block leaves after the title bar, the
    // column titles and the statistics strip, which goes right below it. At the design size the XY
    // frame gets 1000 + kStatsWidth − 459 − kStatsWidth = 541 wide and 486 − 231 = 255 high, as
    // first made.
    content->Place = [=, this](const QSize &s) {
        params->setGeometry(4, 4, 447 + kStatsWidth, s.height() - 5);
        const int gridHeight = s.height() - 5 - BarHeight - 4 - kTitlesHeight - TableStats::kStripHeight;
        StringGrid1->setGeometry(2, BarHeight + 2 + kTitlesHeight, 443 + kStatsWidth, gridHeight);
        m_stats->place(4, BarHeight + 4 + kTitlesHeight + gridHeight, 443 + kStatsWidth - 4);
        XYFrame->setGeometry(455 + kStatsWidth, 225, s.width() - 459 - kStatsWidth, s.height() - 231);
        xyBar->resize(XYFrame->width() - 2, BarHeight);
        m_xy->place(XYFrame->size());
    };

    // The crystal face is sized in points, other faces in pixels; both bold.
    m_digitFont = QFont(digits.family());
    if (digits.isCrystal())
        m_digitFont.setPointSize(15);
    else
        m_digitFont.setPixelSize(16);
    m_digitFont.setBold(true);
}

// Combo index below PredefinedSetCount: that predefined set; equal to it: the user set; anything
// else (-1 with nothing chosen) falls to a static value-initialised set.
const RowSet &TablePage::chosenSet() const
{
    static const RowSet none{};
    const int s = ComboBox4->currentIndex();
    if (s >= 0 && s < PredefinedSetCount)
        return m_data.ParamSet[size_t(s)];
    if (s == PredefinedSetCount)
        return m_data.ParamSet[EcuData::kTableUserSet];
    return none;
}

void TablePage::ApplyTableSet()
{
    const int s = ComboBox4->currentIndex();
    // Nothing changes for an index outside the predefined sets and the user set.
    if (s < 0 || s > PredefinedSetCount)
        return;
    const RowSet &set = chosenSet();
    const int items = CheckParamList->count();
    m_userSet->showChecks(set);
    // Old texts are wiped before the rows are rebuilt, as far as both the list and the grid reach.
    for (int row = 0; row < std::min(items, StringGrid1->RowCount()); ++row) {
        for (int c = 0; c < StringGrid1->ColCount(); ++c)
            StringGrid1->SetCell(c, row, QString());
    }
    // A RowSet holds its count at [0] and its rows from [1]; the count is clamped so the reads
    // stay in the set. Set {3, 5, 99, 2} with 40 list items shows rows 5 and 2: 99 is skipped and
    // written ends at 2.
    const int count = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    int written = 0;
    for (int k = 1; k <= count; ++k) {
        const int r = set[size_t(k)];
        if (r < 0 || r >= items)
            continue;
        // The grid grows a row before each write, and the last SetRowCount trims what the earlier
        // set left.
        StringGrid1->SetRowCount(written + 1);
        StringGrid1->SetCell(0, written, m_data.ParamCaption[size_t(r)]);
        StringGrid1->SetCell(1, written, m_data.ParamValue[size_t(r)]);
        const QStringList stats = m_stats->texts(r);
        for (int c = 0; c < TableStats::kColumns; ++c)
            StringGrid1->SetCell(TableStats::kFirstColumn + c, written, stats[c]);
        ++written;
    }
    StringGrid1->SetRowCount(written);
    // A predefined set cannot be edited.
    const bool user = s == PredefinedSetCount;
    // An empty user set hides the grid; an empty predefined set leaves it shown.
    StringGrid1->setVisible(!(user && written == 0));
    CheckParamList->setEnabled(user);
    Button6->setEnabled(user);
    Button7->setEnabled(user);
}

void TablePage::CheckParamListClickCheck()
{
    // The checks become the user set first, then the grid shows it.
    m_userSet->takeChecks();
    ApplyTableSet();
}

void TablePage::Button6Click()
{
    m_userSet->checkAll();
    // The highlight waits until the grid is focused again.
    TableFocusSeen = 0;
    ApplyTableSet();
}

void TablePage::Button7Click()
{
    m_userSet->clear();
    TableFocusSeen = 0;
    ApplyTableSet();
}

// Grid row k takes the set's entry k + 1; an entry outside 0 to kRows − 1 leaves its grid row as
// it was.
void TablePage::refresh(bool xyPoint)
{
    const RowSet &set = chosenSet();
    const int count = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    for (int k = 0; k < count; ++k) {
        const int r = set[size_t(k) + 1];
        if (r >= 0 && r < EcuData::kRows) {
            StringGrid1->SetCell(1, k, m_data.ParamValue[size_t(r)]);
            const QStringList stats = m_stats->texts(r);
            for (int c = 0; c < TableStats::kColumns; ++c)
                StringGrid1->SetCell(TableStats::kFirstColumn + c, k, stats[c]);
        }
    }
    // The XY point is taken after the values are written.
    if (xyPoint)
        m_xy->addPoint();
}

// Skips exactly the entries ApplyTableSet skips, so grid row n is the n-th shown parameter: with
// the set above, row 1 gives parameter 2; beyond the last, -1.
int TablePage::rowOf(int gridRow) const
{
    const RowSet &set = chosenSet();
    const int count = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    const int items = CheckParamList->count();
    int shown = 0;
    for (int k = 1; k <= count; ++k) {
        const int r = set[size_t(k)];
        if (r < 0 || r >= items)
            continue;
        if (shown++ == gridRow)
            return r;
    }
    return -1;
}

void TablePage::showConverterValues(const ConverterValues &values, int rows)
{
    // Only column 1 is written, for at most ConverterRows rows.
    for (int i = 0; i < std::clamp(rows, 0, ConverterRows); ++i)
        StringGrid2->SetCell(1, i, values[size_t(i)].text);
}

// Three kinds of cell: caption, statistics, value. focusSeen latches at the first focused paint
// and stays until a set button resets it; from then on the grid's current row is lit.
void TablePage::drawValueCell(QPainter &p, const QRect &r, int col, int row, bool focused, int32_t &focusSeen,
                              const TStringGrid *grid)
{
    if (focused)
        focusSeen = 1;
    const bool lit = focusSeen == 1 && row == grid->Row();
    const QString text = grid->Cell(col, row);
    if (col == 0) {
        p.fillRect(r, lit ? QColor(Qt::yellow) : kFaceGrey);
        const QRect textRect = r.adjusted(2, 0, -2, 0);
        // Fitted fonts are kept per text, apart for lit and unlit captions, so a caption is fitted
        // once rather than at every repaint.
        QHash<QString, QFont> &fonts = m_captionFonts[lit ? 1 : 0];
        auto font = fonts.constFind(text);
        if (font == fonts.constEnd())
            font = fonts.insert(text, fitCaption(captionFont(lit), text, textRect.width()));
        p.setFont(*font);
        p.setPen(Qt::black);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    // Right-aligned grey on black, without the digit face.
    if (col >= TableStats::kFirstColumn) {
        // The statistics: quieter than the value they stand beside.
        p.fillRect(r, Qt::black);
        p.setFont(captionFont(false));
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    // showLimits is called only when the lit parameter changes, remembered in m_limitsShown.
    if (grid == StringGrid1 && lit) {
        const int param = rowOf(row);
        if (param != m_limitsShown) {
            m_limitsShown = param;
            m_stats->showLimits(param);
        }
    }
    // Only the parameter grid can show an alarm.
    const bool alarm = grid == StringGrid1 && m_stats->outside(rowOf(row));
    p.fillRect(r, alarm ? kAlarmCell : QColor(Qt::black));
    const QColor ink = alarm ? QColor(Qt::white) : lit ? QColor(Qt::yellow) : Lime;
    // The digits stay within the value column's 70 pixels.
    const QRect cell(r.left(), r.top(), std::min(70, r.width()), r.height());
    DrawDigitText(p, cell, text, m_digitFont, ink, !m_digits.isCrystal());
}

} // namespace engine
