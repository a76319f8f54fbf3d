/*
 * Main window of the body-electronics diagnostics. It places door-module marks, status lines, a
 * configuration editor overlaid by identification rows, and a parameter grid at fixed positions
 * inside one scrolled content widget. The buttons start and stop an EPLux_Thread session, run the
 * ErrorLUX codes dialog and write a report. Click handlers only set plain request fields
 * (BlockCommand, BlockReadRequested, ConfigLoaded, WriteRequested), while the methods under the
 * session's side carry decoded lux updates and session events into the widgets. Opening hides
 * HomeWindow, and closing stops the session and shows HomeWindow again.
 */
#include "body/epluks.h"

#include "body/epluxthread.h"
#include "body/errorklux.h"
#include "body/luxwidgets.h"
#include "link/comport.h"
#include "link/startwhenfree.h"
#include "link/workers.h"
#include "platform/framedblock.h"
#include "platform/msgbox.h"
#include "platform/reportpdf.h"
#include "platform/statuspanel.h"
#include "platform/stringgrid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

// Global handle to the window; it starts null.
TEPLux *EPLux = nullptr;

namespace {

using lux::TStatusMark;

const QColor kFaceGrey(0xD0, 0xD0, 0xD0);
constexpr int kBarHeight = platform::TitleBarHeight;
constexpr int kConfigRowHeight = 19;
constexpr int kParamRowHeight = 19;
constexpr int kContentW = 1015, kContentH = 548;

const QString kNotRunning = QStringLiteral(" Диагностика электропакета не запущена \n");

// How each mark of lux::kIndicators is drawn.
struct MarkLook {
    const char *name;
    TStatusMark::Kind kind;
};
constexpr MarkLook kLooks[] = {
    {"PPdown", TStatusMark::Kind::ArrowDown}, {"ZPdown", TStatusMark::Kind::ArrowDown},
    {"PPup", TStatusMark::Kind::ArrowUp},     {"ZPup", TStatusMark::Kind::ArrowUp},
    {"RGlass", TStatusMark::Kind::Ring},      {"PLdown", TStatusMark::Kind::ArrowDown},
    {"ZLdown", TStatusMark::Kind::ArrowDown}, {"PLup", TStatusMark::Kind::ArrowUp},
    {"ZLup", TStatusMark::Kind::ArrowUp},     {"Image3", TStatusMark::Kind::Glow},
    {"Image1", TStatusMark::Kind::Glow},      {"Image2", TStatusMark::Kind::Glow},
    {"Image4", TStatusMark::Kind::Lamp},      {"LGlass", TStatusMark::Kind::Ring},
    {"up", TStatusMark::Kind::ArrowUp},       {"right", TStatusMark::Kind::ArrowRight},
    {"down", TStatusMark::Kind::ArrowDown},   {"left", TStatusMark::Kind::ArrowLeft},
    {"key", TStatusMark::Kind::Key},
};
static_assert(std::size(kLooks) == std::size(lux::kIndicators));

} // namespace

TEPLux::TEPLux(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("EPLux");
    setWindowTitle(QString::fromUtf8(" Диагностика электропакета КАЛИНА ЛЮКС"));
    lux::UseBodyFont(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFaceGrey);
    setPalette(pal);
    // Filling the background makes the grey face show behind controls that paint nothing.
    setAutoFillBackground(true);

    // Every control stands where the layout puts it in the client area;
    // on a small screen the area scrolls.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setPalette(pal);
    auto *content = new QWidget;
    // The content has a fixed size, so the scroll area shows scroll bars when the window is
    // smaller than 1015 by 548.
    content->setFixedSize(kContentW, kContentH);
    content->setPalette(pal);
    content->setAutoFillBackground(true);
    scroll->setWidget(content);
    setCentralWidget(scroll);

    // Every tool button sits in the top strip at y 2 with height 25. The x and width values leave
    // 2-pixel gaps, for example 2 + 145 = 147 with the next button at 149.
    auto button = [&](const char *name, const char *caption, int x, int width) {
        auto *b = new QToolButton(content);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setAutoRaise(true);
        b->setGeometry(x, 2, width, 25);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", "Начать диагностику", 2, 145);
    SpeedButton2 = button("SpeedButton2", "Закончить", 149, 89);
    // The stop button stays disabled until SessionStarted swaps the two buttons' states.
    SpeedButton2->setEnabled(false);
    SpeedButton3 = button("SpeedButton3", "Ошибки", 240, 89);
    ReportButton = button("ReportButton", "Отчёт", 331, 70);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(ReportButton, &QToolButton::clicked, this, [this] { ReportButtonClick(); });

    // The order matters. buildConfiguration moves the status labels that buildStatus creates, so
    // buildStatus must run first.
    buildStatus(content);
    buildConfiguration(content);
    buildParameters(content);

    // Wider than 200/200/50: panel 0 names the device after the status
    // text, and a refusal's text does not fit in 50 pixels.
    platform::makeStatusBar(this, {260, 220, 420}, StatusPanel);
    resize(kContentW, kContentH + 25);
}

TEPLux::~TEPLux() = default;

void TEPLux::buildStatus(QWidget *content)
{
    mdv = new lux::TDoorModulePicture(content);
    mdv->setObjectName("mdv");
    mdv->setGeometry(lux::kPictureX, lux::kPictureY, lux::kPictureW, lux::kPictureH);

    // The pointers are listed in kIndicators order, so each named member and Indicators[i] end up
    // holding the same mark.
    lux::TStatusMark **named[] = {&PPdown, &ZPdown, &PPup, &ZPup,   &RGlass, &PLdown, &ZLdown,
                                  &PLup,   &ZLup,   &Image3, &Image1, &Image2, &Image4, &LGlass,
                                  &up,     &right,  &down,  &left,  &key};
    static_assert(std::size(named) == std::size(lux::kIndicators));
    for (size_t i = 0; i < std::size(lux::kIndicators); ++i) {
        const lux::IndicatorRow &row = lux::kIndicators[i];
        Q_ASSERT(qstrcmp(kLooks[i].name, row.name) == 0);
        auto *mark = new TStatusMark(kLooks[i].kind, content);
        mark->setObjectName(QString::fromLatin1(row.name));
        mark->setGeometry(row.x, row.y, lux::kIndicatorSize, lux::kIndicatorSize);
        // Marks start hidden; ShowStatus shows each one only when its mask bits are set in an
        // answer.
        mark->hide();
        *named[i] = mark;
        Indicators[i] = mark;
    }
    block = new TStatusMark(TStatusMark::Kind::Padlock, content);
    block->setObjectName("block");
    Image5 = new TStatusMark(TStatusMark::Kind::Empty, content);
    Image5->setObjectName("Image5");
    // Both marks share one position, and ShowBlock keeps exactly one of them visible. Until a
    // block state arrives, both stay hidden.
    for (TStatusMark *m : {block, Image5}) {
        m->setGeometry(lux::kBlockX, lux::kBlockY, lux::kIndicatorSize, lux::kIndicatorSize);
        m->setCursor(Qt::PointingHandCursor);
        m->hide();
    }
    block->setToolTip(QString::fromUtf8("Блокировка задних стеклоподъемников включена"));
    Image5->setToolTip(QString::fromUtf8("Блокировка задних стеклоподъемников выключена"));
    // Each click handler only records a command for the session and sends nothing itself.
    block->OnMouseDown = [this] { blockMouseDown(); };
    Image5->OnMouseDown = [this] { Image5MouseDown(); };

    for (size_t i = 0; i < std::size(lux::kStatusLabels); ++i) {
        const lux::StatusLabelRow &row = lux::kStatusLabels[i];
        // Rows are spaced kLabelStep apart from kLabelTop; buildConfiguration later shifts them
        // all down by one common amount.
        const int y = lux::kLabelTop + int(i) * lux::kLabelStep;
        auto *value = new QLabel(QString::fromUtf8(lux::kNoValue), content);
        value->setObjectName(QString::fromLatin1(row.value));
        value->setGeometry(lux::kLabelX, y, 33, 17);
        value->setAlignment(Qt::AlignCenter);
        QFont f = value->font();
        f.setBold(true);
        value->setFont(f);
        auto *caption = new QLabel(QString::fromUtf8(row.caption), content);
        caption->setObjectName(QString::fromLatin1(row.captionName));
        constexpr int captionWidth = 218;
        caption->setGeometry(lux::kCaptionX, y, captionWidth, 17);
        // A caption wider than its place is set narrower rather than cut off.
        QFont cf = caption->font();
        const int need = QFontMetrics(cf).horizontalAdvance(caption->text());
        if (need > captionWidth) {
            // The stretch is the percentage that fits, with a floor of 60. For example, a caption
            // needing 300 pixels gets 100 * 218 / 300 = 72.
            cf.setStretch(std::max(60, 100 * captionWidth / need));
            caption->setFont(cf);
        }
        StatusValues[i] = value;
        StatusCaptions[i] = caption;
    }
}

void TEPLux::buildConfiguration(QWidget *content)
{
    // StringGrid1 lies over the editor's title row and first item: the
    // door-unlock mode is read in its row 2.
    constexpr int x = 186, y = 52, w = 404;
    StaticText2 = platform::MakeTitleBar(content, "StaticText2", QString::fromUtf8(" Конфигурация"), x, y - kBarHeight, w);

    ValueListEditor1 = new lux::TValueListEditor(content);
    ValueListEditor1->setObjectName("ValueListEditor1");
    ValueListEditor1->SetDefaultRowHeight(kConfigRowHeight);
    ValueListEditor1->SetColWidth(0, 304);
    ValueListEditor1->SetColWidth(1, 100);
    // Each kConfig row gets one editor item; rows that are not written get no choices to pick
    // from.
    for (const lux::ConfigRow &row : lux::kConfig) {
        const QStringList choices = row.written ? QStringList{QString::fromUtf8(row.set), QString::fromUtf8(row.clear)}
                                                : QStringList{};
        ValueListEditor1->AddItem(QString::fromUtf8(row.key), QString::fromUtf8(lux::kNoValue), choices);
    }
    // The editor starts one row below y. StringGrid1's three rows (3 * 19 + 2 = 59 pixels from y)
    // therefore cover the editor's title row and first item.
    ValueListEditor1->setGeometry(x, y + kConfigRowHeight, w, ValueListEditor1->FitToWidth(w));
    ValueListEditor1->OnStringsChanging = [this] { ValueListEditor1StringsChanging(); };

    StringGrid1 = new TStringGrid(2, content);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->SetDefaultRowHeight(kConfigRowHeight);
    // Copying the editor's column widths keeps the grid's columns aligned with the editor beneath
    // it.
    StringGrid1->SetColWidth(0, ValueListEditor1->columnWidth(0));
    StringGrid1->SetColWidth(1, ValueListEditor1->columnWidth(1));
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->setFocusPolicy(Qt::NoFocus);
    StringGrid1->SetRowCount(int(std::size(lux::kIdentRows)));
    for (int r = 0; r < int(std::size(lux::kIdentRows)); ++r) {
        StringGrid1->SetCell(0, r, QString::fromUtf8(lux::kIdentRows[r]));
        StringGrid1->SetCell(1, r, QString::fromUtf8(lux::kNoValue));
    }
    StringGrid1->setGeometry(x, y, w, 3 * kConfigRowHeight + 2);
    StringGrid1->OnDrawCell = [this](QPainter &p, const QRect &r, int col, int row, TStringGrid::DrawState) {
        lux::PaintPlainCell(p, r, StringGrid1->Cell(col, row));
    };
    StringGrid1->raise();

    BitBtn1 = new QPushButton(QString::fromUtf8("Записать изменения в конфигурации блока"), content);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(x, ValueListEditor1->geometry().bottom() + 4, w, 26);
    // The button is enabled only by an edit (ValueListEditor1StringsChanging). It is disabled
    // again by FinishConfigWrite or by an attempt to write without a session.
    BitBtn1->setEnabled(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    // The status lines under the editor make room for its wrapped keys.
    const int shift = std::max(0, BitBtn1->geometry().bottom() + 4 - lux::kLabelTop);
    for (size_t i = 0; i < std::size(lux::kStatusLabels); ++i) {
        StatusValues[i]->move(StatusValues[i]->x(), StatusValues[i]->y() + shift);
        StatusCaptions[i]->move(StatusCaptions[i]->x(), StatusCaptions[i]->y() + shift);
    }
}

void TEPLux::buildParameters(QWidget *content)
{
    constexpr int x = 605, y = 35, w = 404;
    StaticText3 = platform::MakeTitleBar(content, "StaticText3", QString::fromUtf8(" Параметры ЭП"), x, y, w);
    StringGrid2 = new TStringGrid(2, content);
    StringGrid2->setObjectName("StringGrid2");
    StringGrid2->SetDefaultRowHeight(kParamRowHeight);
    StringGrid2->SetColWidth(0, 340);
    StringGrid2->SetColWidth(1, 60);
    StringGrid2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid2->SetRowCount(lux::kParamRows);
    for (int r = 0; r < lux::kParamRows; ++r) {
        StringGrid2->SetCell(0, r, QString::fromUtf8(lux::kParams[r].name));
        StringGrid2->SetCell(1, r, QString::fromUtf8(lux::kNoValue));
    }
    // The height fits every parameter row plus 2 pixels, and the vertical scroll bar is off, so
    // all rows show at once.
    StringGrid2->setGeometry(x, y + kBarHeight, w, lux::kParamRows * kParamRowHeight + 2);
    StringGrid2->OnDrawCell = [this](QPainter &p, const QRect &r, int col, int row, TStringGrid::DrawState) {
        lux::PaintPlainCell(p, r, StringGrid2->Cell(col, row));
    };
    CheckBox1 = new QCheckBox(QString::fromUtf8("Диагностика всех параметров ЭП"), content);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(x, StringGrid2->geometry().bottom() + 4, w, 20);
    // The check box only sets m_allParameters; nothing here sends a request.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { m_allParameters = on; });
}

void TEPLux::Open()
{
    // Centering over a visible HomeWindow sets the window's position before it is maximized.
    if (HomeWindow && HomeWindow->isVisible())
        move(HomeWindow->frameGeometry().center() - rect().center());
    showMaximized();
    raise();
    activateWindow();
    // The home window stays hidden while this one is open; FormClose shows it again.
    if (HomeWindow)
        HomeWindow->hide();
}

bool TEPLux::SessionRuns() const
{
    // A session object that exists but has finished counts as not running.
    return LuxSession && LuxSession->isRunning();
}

// ---------------------------------------------------------------- handlers

void TEPLux::SpeedButton1Click()
{
    // Creating the session is left to the lambda handed to startFromButton, together with the
    // start button and this window.
    startFromButton(*Link, SpeedButton1, this, this, [this] { return EPLux_Thread::Start(*Link, this); });
}

void TEPLux::SpeedButton2Click()
{
    // Without a session object the click does nothing.
    if (LuxSession)
        LuxSession->Terminate();
}

void TEPLux::SpeedButton3Click()
{
    // exec runs the codes dialog modally; with no ErrorLUX the button does nothing.
    if (ErrorLUX)
        ErrorLUX->exec();
}

void TEPLux::ReportButtonClick()
{
    platform::MakeReport(this, QDateTime::currentDateTime(), [this](const QString &path) { return WriteReport(path); });
}

bool TEPLux::WriteReport(const QString &path) const
{
    // The header names the link's port, or an empty port when there is no link.
    QList<platform::ReportLine> lines =
        platform::ReportHeader(QDateTime::currentDateTime(), Link ? Link->Settings().port : QString());
    lines.append({QStringLiteral("Блок:"), windowTitle()});
    for (size_t i = 0; i < StatusValues.size(); ++i) {
        // Status lines whose value is blank are left out of the report.
        if (StatusCaptions[i] && StatusValues[i] && !StatusValues[i]->text().trimmed().isEmpty())
            lines.append({StatusCaptions[i]->text().trimmed(), StatusValues[i]->text().trimmed()});
    }
    QList<platform::GridSection> sections{{StaticText2->text(), StringGrid1}, {StaticText3->text(), StringGrid2}};
    // The three trouble-code grids are added only when the codes dialog exists.
    if (ErrorLUX)
        sections << platform::GridSection{ErrorLUX->StaticText2->text(), ErrorLUX->StringGrid2}
                 << platform::GridSection{ErrorLUX->StaticText3->text(), ErrorLUX->StringGrid3}
                 << platform::GridSection{ErrorLUX->StaticText1->text(), ErrorLUX->StringGrid1};
    return platform::WriteGridReport(path, QStringLiteral("Отчёт о диагностике электропакета"), lines, sections);
}

void TEPLux::blockMouseDown()
{
    // Without a running session, a click only shows a warning.
    if (!SessionRuns()) {
        platform::showMessage(platform::kCaptionWarning, kNotRunning, platform::MsgIcon::Warning);
        return;
    }
    // Clicking the padlock records command 0, and clicking Image5 records command 1. In both cases
    // the visible mark changes only when ShowBlock is called.
    BlockCommand = 0;
    BlockReadRequested = 1;
}

void TEPLux::Image5MouseDown()
{
    if (!SessionRuns()) {
        platform::showMessage(platform::kCaptionWarning, kNotRunning, platform::MsgIcon::Warning);
        return;
    }
    BlockCommand = 1;
    BlockReadRequested = 1;
}

void TEPLux::BitBtn1Click()
{
    if (SessionRuns()) {
        // With a session running, the editor's current texts are stored via SetWriteValues before
        // the write is requested. The button stays enabled until FinishConfigWrite.
        ConfigLoaded = 0;
        SetWriteValues(EditorValues());
        WriteRequested = 1;
        return;
    }
    platform::showMessage(platform::kCaptionWarning, kNotRunning, platform::MsgIcon::Warning);
    // Without a session the pending changes cannot be written, so the button is disabled.
    BitBtn1->setEnabled(false);
}

void TEPLux::ValueListEditor1StringsChanging()
{
    BitBtn1->setEnabled(true);
}

void TEPLux::closeEvent(QCloseEvent *e)
{
    // The base handler runs first, and FormClose runs only if the close was accepted.
    QMainWindow::closeEvent(e);
    if (e->isAccepted())
        FormClose();
}

void TEPLux::FormClose()
{
    // The session is stopped before the display is reset and the home window returns.
    if (LuxSession)
        LuxSession->StopNow();
    ResetStatus();
    // Panels 0 and 1 are cleared, while panel 2 keeps its text.
    SetPanel(0, QString());
    SetPanel(1, QString());
    if (HomeWindow)
        HomeWindow->show();
}

// ---------------------------------------------------------------- the session's side

bool TEPLux::CodesWindowOpen() const
{
    return ErrorLUX && ErrorLUX->IsOpen();
}

int32_t TEPLux::TakeCodeCommand()
{
    // With no codes dialog, 0 is returned as the command.
    return ErrorLUX ? ErrorLUX->TakeCommand() : 0;
}

void TEPLux::SetPanel(int panel, const QString &text)
{
    // Only panels 0 to 2 exist, matching the three widths given to makeStatusBar; other indices
    // are ignored.
    if (panel >= 0 && panel < 3 && StatusPanel[panel])
        StatusPanel[panel]->setText(text);
}

void TEPLux::SessionStarted()
{
    // The start and stop buttons are always left in opposite states.
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
}

void TEPLux::SessionEnded()
{
    SpeedButton2->setEnabled(false);
    SpeedButton1->setEnabled(true);
}

void TEPLux::ResetStatus()
{
    // The lines of the status answer; those of 21 34 keep their last value.
    for (size_t i = 0; i < std::size(lux::kStatusLabels); ++i)
        if (lux::kStatusLabels[i].localId == 0x26)
            StatusValues[i]->setText(QString::fromUtf8(lux::kNoValue));
    // Every parameter value returns to the placeholder, while the configuration editor and
    // StringGrid1 are left as they are.
    for (int r = 0; r < lux::kParamRows; ++r)
        StringGrid2->SetCell(1, r, QString::fromUtf8(lux::kNoValue));
}

void TEPLux::ShowSoftware(int row, const QString &text)
{
    // Only column 1 of the given StringGrid1 row is written.
    StringGrid1->SetCell(1, row, text);
}

void TEPLux::ShowStatus(const lux::StatusUpdate &u)
{
    // The indices are table rows from DecodeStatus, so they address Indicators, StatusValues and
    // StringGrid2 rows directly. The blocked, negative, config and blockChanged fields are not
    // used here.
    for (const auto &[i, shown] : u.indicators)
        Indicators[size_t(i)]->setVisible(shown);
    for (const auto &[i, text] : u.labels)
        StatusValues[size_t(i)]->setText(text);
    for (const auto &[row, text] : u.params)
        StringGrid2->SetCell(1, row, text);
    if (u.unlockMode)
        StringGrid1->SetCell(1, lux::kUnlockModeRow, *u.unlockMode);
}

void TEPLux::ShowBlock(bool blocked)
{
    // After this call exactly one of the two block marks is visible.
    block->setVisible(blocked);
    Image5->setVisible(!blocked);
}

void TEPLux::LoadConfig(const lux::ConfigValues &values)
{
    // Editor items count from 1 while ConfigValues counts from 0, so item 1 takes values[0].
    for (int item = 1; item <= lux::kConfigRows; ++item)
        ValueListEditor1->SetValue(item, values[size_t(item - 1)]);
}

lux::ConfigValues TEPLux::EditorValues() const
{
    lux::ConfigValues v;
    // Uses the same mapping as LoadConfig: item n goes to v[n - 1].
    for (int item = 1; item <= lux::kConfigRows; ++item)
        v[size_t(item - 1)] = ValueListEditor1->Value(item);
    return v;
}

void TEPLux::FinishConfigWrite()
{
    // The write is finished, so the button waits for the next edit.
    BitBtn1->setEnabled(false);
}

void TEPLux::ClearErrorGrids()
{
    // This and ShowCodes drop the call when there is no codes dialog.
    if (ErrorLUX)
        ErrorLUX->ClearErrorGrids();
}

void TEPLux::ShowCodes(const lux::CodesUpdate &update)
{
    if (ErrorLUX)
        ErrorLUX->ShowCodes(update);
}
