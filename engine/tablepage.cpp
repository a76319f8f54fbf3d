#include "engine/tablepage.h"

#include "engine/digitface.h"
#include "engine/pagelayout.h"
#include "engine/pagewidgets.h"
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

const QColor Lime(0x00, 0xFF, 0x00);
constexpr int RowHeight = 22;
constexpr int BarHeight = platform::TitleBarHeight;

// A caption-and-value grid: the value cells are drawn by the page, so the
// grid only knows its geometry and its columns.
TStringGrid *makeValueGrid(QWidget *parent, const char *name, const QString &hint, int w, int h, int captionWidth)
{
    auto *g = new TStringGrid(2, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(2, BarHeight + 2, w, h);
    g->setToolTip(hint);
    g->SetColWidth(0, captionWidth);
    g->SetColWidth(1, 70);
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
    content->Minimum = QSize(1000, 486);
    scroll->setWidget(content);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, kFaceGrey);
    scroll->setPalette(pal);
    content->setPalette(pal);
    content->setAutoFillBackground(true);

    QFrame *params = platform::MakeBlock(content, QString::fromUtf8(" Параметры ЭБУ"), 4, 4, 447, 481);
    StringGrid1 = makeValueGrid(params, "StringGrid1", QString::fromUtf8("Параметры ЭБУ"), 443, 460, 355);
    StringGrid1->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawValueCell(p, r, c, row, st.focused, TableFocusSeen, StringGrid1);
    };

    auto *chooser = new QFrame(content);
    chooser->setObjectName("ChooserField");
    chooser->setFrameStyle(QFrame::Panel | QFrame::Raised);
    chooser->setGeometry(455, 4, 220, 160);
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
    QObject::connect(CheckParamList, &QListWidget::itemChanged, CheckParamList, [this] {
        if (!m_userSet->updating())
            CheckParamListClickCheck();
    });
    QObject::connect(Button6, &QPushButton::clicked, Button6, [this] { Button6Click(); });
    QObject::connect(Button7, &QPushButton::clicked, Button7, [this] { Button7Click(); });

    QFrame *adc = platform::MakeBlock(content, QString::fromUtf8(" Параметры АЦП"), 679, 4, 313, 159);
    StringGrid2 = makeValueGrid(adc, "StringGrid2", QString::fromUtf8("Коды АЦП"), 309, 138, 221);
    StringGrid2->OnDrawCell = [this](QPainter &p, const QRect &r, int c, int row, TStringGrid::DrawState st) {
        drawValueCell(p, r, c, row, st.focused, AdcFocusSeen, StringGrid2);
    };

    ActuatorFrame = platform::MakeBlock(content, QString::fromUtf8(" Управление ИМ"), 455, 168, 541, 53);
    ActuatorFrame->setObjectName("ActuatorFrame");
    m_actuators = std::make_unique<ActuatorPanel>(
        ActuatorFrame, ActuatorPanel::Arrangement::Beside,
        ActuatorPanel::Names{"ComboBox1", "Button1", "Button11", "RxSlider1", "Label3"}, data, commands);
    m_actuators->buildControls();

    XYFrame = platform::MakeBlock(content, QString::fromUtf8(" График y=F(x)"), 455, 225, 541, 255);
    XYFrame->setObjectName("XYFrame");
    m_xy = std::make_unique<XYPanel>(XYFrame, data);
    // MakeBlock's title bar spans the frame as it was made; it follows the
    // frame's width.
    QLabel *xyBar = XYFrame->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);

    content->Place = [=, this](const QSize &s) {
        params->setGeometry(4, 4, 447, s.height() - 5);
        StringGrid1->resize(443, s.height() - 5 - BarHeight - 4);
        XYFrame->setGeometry(455, 225, s.width() - 459, s.height() - 231);
        xyBar->resize(XYFrame->width() - 2, BarHeight);
        m_xy->place(XYFrame->size());
    };

    m_digitFont = QFont(digits.family());
    if (digits.isCrystal())
        m_digitFont.setPointSize(15);
    else
        m_digitFont.setPixelSize(16);
    m_digitFont.setBold(true);
}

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
    if (s < 0 || s > PredefinedSetCount)
        return;
    const RowSet &set = chosenSet();
    const int items = CheckParamList->count();
    m_userSet->showChecks(set);
    for (int row = 0; row < std::min(items, StringGrid1->RowCount()); ++row) {
        StringGrid1->SetCell(0, row, QString());
        StringGrid1->SetCell(1, row, QString());
    }
    const int count = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    int written = 0;
    for (int k = 1; k <= count; ++k) {
        const int r = set[size_t(k)];
        if (r < 0 || r >= items)
            continue;
        StringGrid1->SetRowCount(written + 1);
        StringGrid1->SetCell(0, written, m_data.ParamCaption[size_t(r)]);
        StringGrid1->SetCell(1, written, m_data.ParamValue[size_t(r)]);
        ++written;
    }
    StringGrid1->SetRowCount(written);
    // A predefined set cannot be edited.
    const bool user = s == PredefinedSetCount;
    StringGrid1->setVisible(!(user && written == 0));
    CheckParamList->setEnabled(user);
    Button6->setEnabled(user);
    Button7->setEnabled(user);
}

void TablePage::CheckParamListClickCheck()
{
    m_userSet->takeChecks();
    ApplyTableSet();
}

void TablePage::Button6Click()
{
    m_userSet->checkAll();
    TableFocusSeen = 0;
    ApplyTableSet();
}

void TablePage::Button7Click()
{
    m_userSet->clear();
    TableFocusSeen = 0;
    ApplyTableSet();
}

void TablePage::refresh()
{
    const RowSet &set = chosenSet();
    const int count = std::clamp<int>(set[0], 0, EcuData::kRows - 1);
    for (int k = 0; k < count; ++k) {
        const int r = set[size_t(k) + 1];
        if (r >= 0 && r < EcuData::kRows)
            StringGrid1->SetCell(1, k, m_data.ParamValue[size_t(r)]);
    }
    m_xy->addPoint();
}

void TablePage::showConverterValues(const ConverterValues &values, int rows)
{
    for (int i = 0; i < std::clamp(rows, 0, ConverterRows); ++i)
        StringGrid2->SetCell(1, i, values[size_t(i)].text);
}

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
    const QRect cell(r.left(), r.top(), std::min(70, r.width()), r.height());
    DrawDigitText(p, cell, text, m_digitFont, ink, !m_digits.isCrystal());
}

} // namespace engine
