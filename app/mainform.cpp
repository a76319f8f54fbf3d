/*
 * Builds the main window, which also shows a detection run. Its labels and yes/no marks hold the
 * vehicle, the engine unit and the further units, and are found from detect's slots through
 * labelOf and markOf. ConfigurationLines reads them back into a report. Most unit-opening actions
 * go through OpenWhenLinkFree, so a unit window waits until the link's current session ends. The
 * window's size follows its layout and is widened by an event filter to fit the status bar.
 * FormShow loads the settings or runs the first-run dialog, and closing the window stops every
 * worker.
 */
#include "app/mainform.h"

#include "history/historyform.h"

#include "detect/configuration.h"

#include "app/about.h"
#include "app/initstart.h"
#include "app/optionbox.h"
#include "body/epluks.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "immo/immoform.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "platform/statuspanel.h"
#include "research/kwpform.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

TMainForm *MainForm = nullptr;

// The base handler runs first, then the signal tells the main window, which opens the unit the
// label names.
void TClickLabel::mouseDoubleClickEvent(QMouseEvent *e)
{
    QLabel::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

namespace {

// A flat, text-only tool button. The object name lets tests and styles find it.
QToolButton *makeButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The yes and no marks: a green tick and a red cross, drawn here.
QPixmap drawMark(bool yes)
{
    // Drawn at twice the resolution and marked as such, so the 16x16 logical mark stays sharp on
    // high-density screens.
    const qreal dpr = 2.0;
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(yes ? QColor(0, 150, 0) : QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (yes) {
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return pm;
}

QLabel *makeMark(QWidget *parent, const char *name, bool yes)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(drawMark(yes));
    l->setFixedSize(16, 16);
    // Marks start hidden; showFound shows one mark of each pair.
    l->hide();
    return l;
}

// L defaults to QLabel; TClickLabel is passed for the labels that open unit windows on a double
// click.
template <class L = QLabel>
L *makeValue(QWidget *parent, const char *name, bool bold = false)
{
    auto *l = new L(parent);
    l->setObjectName(name);
    // The minimum width keeps a value's column when SessionStarted clears its text.
    l->setMinimumWidth(120);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A framed area headed by a dark bar with its title.
QFrame *makeArea(QWidget *parent, const QString &title, QGridLayout **grid)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 6);
    auto *bar = new QLabel(title, frame);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    QFont f = bar->font();
    f.setBold(true);
    bar->setFont(f);
    bar->setMinimumHeight(20);
    v->addWidget(bar);
    *grid = new QGridLayout;
    (*grid)->setContentsMargins(8, 2, 8, 0);
    v->addLayout(*grid);
    return frame;
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    setWindowTitle(" Morvane 1.0 - Диагностика автомобилей российского производства");
    auto *central = new QWidget(this);

    auto *row = new QHBoxLayout;
    SpeedButton1 = makeButton(central, "SpeedButton1", "Определение комплектации", "Определение комплектации автомобиля");
    SpeedButton6 = makeButton(central, "SpeedButton6", "Отменить опр. комплектации",
                              "Отменить процесс определения комплектации автомобиля");
    SpeedButton6->hide();
    SpeedButton2 = makeButton(central, "SpeedButton2", "Выбор блока", "Выбор блока для диагностики");
    SpeedButton5 = makeButton(central, "SpeedButton5", "Реверсинг протокола", QString());
    SpeedButton3 = makeButton(central, "SpeedButton3", "Настройки", "Настройки программы");
    SpeedButton4 = makeButton(central, "SpeedButton4", "О программе", "Информация о программе");
    HistoryButton = makeButton(central, "HistoryButton", "История", "История автомобилей и визитов");
    for (QToolButton *b :
         {SpeedButton1, SpeedButton6, SpeedButton2, SpeedButton5, SpeedButton3, HistoryButton, SpeedButton4})
        row->addWidget(b);
    row->addStretch();

    // 1. The vehicle.
    QGridLayout *g1;
    QFrame *area1 = makeArea(central, "   Автомобиль ", &g1);
    RadioButton1 = new QRadioButton("ВАЗ", area1);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton("ГАЗ", area1);
    RadioButton2->setObjectName("RadioButton2");
    Label9 = makeValue(area1, "Label9", true);
    Label16 = makeValue(area1, "Label16");
    g1->addWidget(RadioButton1, 0, 0);
    g1->addWidget(RadioButton2, 0, 1);
    g1->addWidget(Label9, 0, 2);
    // Only the second entry of the vehicle table gets a caption here; Label9 in column 2 has none.
    g1->addWidget(new QLabel(QString::fromUtf8(detect::kVehicleFields[1].caption), area1), 0, 3, Qt::AlignRight);
    g1->addWidget(Label16, 0, 4);
    g1->setColumnStretch(2, 1);
    g1->setColumnStretch(4, 1);

    // 2. The engine unit.
    QGridLayout *g2;
    QFrame *area2 = makeArea(central, "   Блок управления  двигателем", &g2);
    Label11 = makeValue<TClickLabel>(area2, "Label11", true);
    Label11->setCursor(Qt::PointingHandCursor);
    Label12 = makeValue(area2, "Label12");
    Label14 = makeValue(area2, "Label14");
    // One row per engine field, in the table's order. labelOf must give a label for every field in
    // the table, since the engine's Number slot has none.
    for (int i = 0; const detect::ConfigurationField &f : detect::kEngineFields) {
        g2->addWidget(new QLabel(QString::fromUtf8(f.caption), area2), i, 0);
        g2->addWidget(labelOf({detect::Unit::Engine, f.field}), i++, 1);
    }
    g2->setColumnStretch(1, 1);

    // 3. Further equipment: title, mark, type, right-hand caption, value.
    QGridLayout *g3;
    QFrame *area3 = makeArea(central, "   Дополнительное оборудование", &g3);
    Label17 = makeValue<TClickLabel>(area3, "Label17");
    Label17->setCursor(Qt::PointingHandCursor);
    Label18 = makeValue<TClickLabel>(area3, "Label18");
    Label18->setCursor(Qt::PointingHandCursor);
    Label19 = makeValue(area3, "Label19");
    Label20 = makeValue(area3, "Label20");
    Label21 = makeValue(area3, "Label21");
    Label22 = makeValue(area3, "Label22");
    Label29 = makeValue(area3, "Label29");
    Label30 = makeValue(area3, "Label30");
    Label31 = makeValue(area3, "Label31");
    Label32 = makeValue(area3, "Label32");
    Label33 = makeValue(area3, "Label33");
    Label34 = makeValue(area3, "Label34");
    YesIMMO = makeMark(area3, "YesIMMO", true);
    NoIMMO = makeMark(area3, "NoIMMO", false);
    YesEL = makeMark(area3, "YesEL", true);
    NoEL = makeMark(area3, "NoEL", false);
    YesSAUO = makeMark(area3, "YesSAUO", true);
    NoSAUO = makeMark(area3, "NoSAUO", false);
    YesEUR = makeMark(area3, "YesEUR", true);
    NoEUR = makeMark(area3, "NoEUR", false);
    YesABS = makeMark(area3, "YesABS", true);
    NoABS = makeMark(area3, "NoABS", false);
    YesPB = makeMark(area3, "YesPB", true);
    NoPB = makeMark(area3, "NoPB", false);
    int r = 0;
    // Each row's widgets come from labelOf and markOf, so every unit in kEquipmentRows must be one
    // of the further units those methods index.
    for (const detect::EquipmentRow &row : detect::kEquipmentRows) {
        struct {
            QLabel *yes, *no, *type;
            const char *right;
            QLabel *value;
        } x{markOf(row.unit, true), markOf(row.unit, false), labelOf({row.unit, detect::Field::Type}), row.right,
            labelOf({row.unit, detect::Field::Number})};
        g3->addWidget(new QLabel(row.title, area3), r, 0);
        auto *marks = new QHBoxLayout;
        marks->setSpacing(0);
        marks->addWidget(x.yes);
        marks->addWidget(x.no);
        // Both marks share one fixed 18x18 box and at most one is shown, so the column keeps its
        // width whether no mark, yes or no shows.
        auto *markBox = new QWidget(area3);
        markBox->setFixedSize(18, 18);
        markBox->setLayout(marks);
        marks->setContentsMargins(0, 0, 0, 0);
        g3->addWidget(markBox, r, 1);
        g3->addWidget(x.type, r, 2);
        g3->addWidget(new QLabel(x.right, area3), r, 3, Qt::AlignRight);
        g3->addWidget(x.value, r, 4);
        ++r;
    }
    g3->setColumnStretch(2, 1);
    g3->setColumnStretch(4, 1);

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName("ProgressBar1");
    // SessionStarted re-ranges the bar on every run; this range holds only until the first one.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
    Label10 = new QLabel("Подождите! Процесс определения ЭБУ и дополнительного оборудования  займет некоторое время",
                         central);
    Label10->setObjectName("Label10");
    Label10->setAlignment(Qt::AlignCenter);
    Label10->hide();

    auto *root = new QVBoxLayout(central);
    root->addLayout(row);
    root->addWidget(area1);
    root->addWidget(area2);
    root->addWidget(area3);
    root->addWidget(ProgressBar1);
    root->addWidget(Label10);
    root->addStretch();
    setCentralWidget(central);

    // Each panel widens to its text (a long device path) and the window
    // with it.
    const int widths[3] = {180, 300, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new TStatusPanel(widths[i], this);
        StatusPanel[i]->setObjectName(QString("StatusPanel%1").arg(i));
        statusBar()->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
    statusBar()->setSizeGripEnabled(false);

    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TMainForm::SpeedButton6Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TMainForm::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TMainForm::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TMainForm::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TMainForm::SpeedButton5Click);
    connect(HistoryButton, &QToolButton::clicked, this, &TMainForm::HistoryButtonClick);
    connect(Label11, &TClickLabel::doubleClicked, this, &TMainForm::Label11DblClick);
    connect(Label17, &TClickLabel::doubleClicked, this, &TMainForm::Label17DblClick);
    connect(Label18, &TClickLabel::doubleClicked, this, &TMainForm::Label18DblClick);

    // The window cannot be resized by the user but follows its contents:
    // it grows for the progress bar and the wait notice while detection
    // runs (the equipment rows keep their room) and for a wide status text.
    central->setMinimumWidth(MinimumWidth);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The filter widens the central widget whenever the status bar lays itself out again; see
    // eventFilter.
    statusBar()->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *e)
{
    // The window's own layout does not widen for its status bar: the
    // panels' texts set the width of the window from here.
    if (watched == statusBar() && e->type() == QEvent::LayoutRequest)
        centralWidget()->setMinimumWidth(std::max(MinimumWidth, statusBar()->sizeHint().width()));
    return QMainWindow::eventFilter(watched, e);
}

void TMainForm::SetPanel(int panel, const QString &text)
{
    // Panel numbers outside 0..2 are ignored.
    if (panel >= 0 && panel < 3)
        StatusPanel[panel]->setText(text);
}

void TMainForm::showStatus(SessionStatus status, const QString &text)
{
    // Maps the standard panel to ours: 2 goes to panel 1 and 3 to panel 2, while 0 and 1 stay. A
    // status on standard panel 2 therefore shares panel 1 with panel 1's, and numbers past 3 are
    // dropped by SetPanel.
    const int panel = standardPanel(status);
    SetPanel(panel == 2 ? 1 : panel == 3 ? 2 : panel, text);
}

void TMainForm::SessionStarted()
{
    // From zero on every run: a bar left full by the last run would claim
    // the new one is nearly done.
    ProgressBar1->setRange(0, 31);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    Label10->show();
    const std::initializer_list<QLabel *> texts = {Label9,  Label11, Label12, Label14, Label16, Label17,
                                                   Label18, Label19, Label20, Label21, Label22, Label29,
                                                   Label30, Label31, Label32, Label33, Label34};
    // Every text and mark is cleared so nothing from the last run shows, and the cancel button
    // takes the start button's place.
    for (QLabel *l : texts)
        l->clear();
    for (QLabel *m : {YesIMMO, NoIMMO, YesEL, NoEL, YesSAUO, NoSAUO, YesEUR, NoEUR, YesABS, NoABS, YesPB, NoPB})
        m->hide();
    SpeedButton1->hide();
    SpeedButton6->show();
}

void TMainForm::SessionEnded()
{
    ProgressBar1->hide();
    Label10->hide();
    SpeedButton6->hide();
    SpeedButton1->show();
    // SessionStarted does not disable these buttons itself; here they are enabled again in any
    // case.
    SetLinkButtonsEnabled(true);
}

QLabel *TMainForm::labelOf(detect::Slot slot) const
{
    using detect::Field;
    if (slot.unit == detect::Unit::Engine) {
        switch (slot.field) {
        case Field::Vehicle:
            return Label9;
        case Field::Model:
            return Label16;
        case Field::Type:
            return Label11;
        case Field::Serial:
            return Label12;
        case Field::Firmware:
            return Label14;
        case Field::Number:
            // The engine unit has no number label.
            return nullptr;
        }
        return nullptr;
    }
    // The further units in the order of detect::Unit.
    QLabel *const types[] = {Label17, Label18, Label19, Label20, Label21, Label22};
    QLabel *const numbers[] = {Label29, Label30, Label31, Label32, Label33, Label34};
    const int i = int(slot.unit) - int(detect::Unit::Immobilizer);
    if (slot.field == Field::Type)
        return types[i];
    // Fields other than Type and Number have no label on a further unit.
    return slot.field == Field::Number ? numbers[i] : nullptr;
}

QLabel *TMainForm::markOf(detect::Unit unit, bool found) const
{
    QLabel *const yes[] = {YesIMMO, YesEL, YesSAUO, YesEUR, YesABS, YesPB};
    QLabel *const no[] = {NoIMMO, NoEL, NoSAUO, NoEUR, NoABS, NoPB};
    // The engine has no marks; the other units index the same way as in labelOf.
    if (unit == detect::Unit::Engine)
        return nullptr;
    const int i = int(unit) - int(detect::Unit::Immobilizer);
    return found ? yes[i] : no[i];
}

QList<engine::ReportLine> TMainForm::ConfigurationLines() const
{
    // What the labels and marks show now: a test or a user's earlier run
    // may have left them.
    detect::Configuration c;
    // Slots without a label are skipped.
    auto take = [&](detect::Slot slot) {
        if (const QLabel *l = labelOf(slot))
            c.setText(slot, l->text());
    };
    for (const detect::ConfigurationField &f : detect::kVehicleFields)
        take({detect::Unit::Engine, f.field});
    for (const detect::ConfigurationField &f : detect::kEngineFields)
        take({detect::Unit::Engine, f.field});
    for (const detect::EquipmentRow &row : detect::kEquipmentRows) {
        take({row.unit, detect::Field::Type});
        take({row.unit, detect::Field::Number});
        // A shown no mark wins over a shown yes mark. With both hidden, the unit's found state
        // stays as Configuration leaves it.
        if (!markOf(row.unit, false)->isHidden())
            c.setFound(row.unit, false);
        else if (!markOf(row.unit, true)->isHidden())
            c.setFound(row.unit, true);
    }
    return detect::configurationLines(c);
}

void TMainForm::showFinding(detect::Slot slot, const QString &text)
{
    // Text for a slot without a label, such as the engine's number, is dropped.
    if (QLabel *l = labelOf(slot))
        l->setText(text);
}

void TMainForm::showFound(detect::Unit unit, bool found)
{
    if (unit == detect::Unit::Engine)
        return;
    // One mark is shown and the other hidden, so the box holds only the latest answer.
    markOf(unit, found)->show();
    markOf(unit, !found)->hide();
}

void TMainForm::AdvanceProgress(int steps)
{
    // Capped at the maximum: a value of 29 plus 5 steps on a 0..31 bar gives 31.
    ProgressBar1->setValue(std::min(ProgressBar1->value() + steps, ProgressBar1->maximum()));
}

bool TMainForm::GasChosen() const
{
    return RadioButton2->isChecked();
}

void TMainForm::SetLinkButtonsEnabled(bool enabled)
{
    for (QToolButton *b : {SpeedButton2, SpeedButton3, SpeedButton5})
        b->setEnabled(enabled);
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Centred once, on the first showing.
    static bool centred = false;
    // The flag is static, so centring happens once per process. With no screen yet, the next
    // showing tries again.
    if (!centred && screen()) {
        centred = true;
        move(screen()->availableGeometry().center() - rect().center());
    }
    // The first-run dialog is modal: let the main window paint first.
    QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
}

void TMainForm::FormShow()
{
    // Relative to the working folder, which main may have moved to the user data folder; folders
    // that already exist are left alone.
    QDir().mkpath("INI");
    QDir().mkpath("LOG");
    // No settings were loaded: the first-run dialog runs modally, and the typed-port notice and
    // the ECU step wait until a later showing.
    if (!OptionBox->LoadAtStart()) {
        InitOnStart->exec();
        return;
    }
    // Told once: the window is shown again after every unit window, and
    // what it says by then may be news of its own.
    if (OptionBox->TypedPortMissing() && !m_typedPortTold) {
        m_typedPortTold = true;
        SetPanel(1, TOptionBox::kTypedPortMissing);
    }
    if (ECU)
        ECU->PropStorageActive = false;
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // No worker may outlive the windows it writes to, and none waits for a
    // person any more: every box of a stopping worker counts as answered.
    platform::setClosing(true);
    // Waits up to twice the usual stop time for all workers before the window's own close
    // handling.
    StopAllWorkers(2 * kWorkerStopMs);
    QMainWindow::closeEvent(e);
}

void TMainForm::SpeedButton1Click()
{
    // StartDetection may be unset. When it is set, it runs once the link is free; the last
    // callback puts the busy text in panel 1.
    if (StartDetection)
        WhenLinkFree(*Link, this, StartDetection, [this] { SetPanel(1, kLinkBusy); });
}

void TMainForm::SpeedButton6Click()
{
    // Only asks the running detection worker to end; nothing happens when no detection runs.
    if (DetectionThread)
        DetectionThread->Terminate();
}

void TMainForm::OpenWhenLinkFree(std::function<void()> open)
{
    // A unit window starts sessions: it opens only once the session of the
    // window just closed has ended, so none of that session's texts lands
    // in it and its start is not refused.
    WhenLinkFree(*Link, this, std::move(open), [this] { SetPanel(1, kLinkBusy); });
}

void TMainForm::SpeedButton2Click()
{
    OpenWhenLinkFree([] { ChoiceECUBox->exec(); });
}

void TMainForm::SpeedButton3Click()
{
    // The settings, about and protocol windows open at once, without waiting for the link.
    OptionBox->exec();
}

void TMainForm::SpeedButton4Click()
{
    AboutBox->exec();
}

void TMainForm::SpeedButton5Click()
{
    KWPForm->exec();
}

void TMainForm::Label11DblClick()
{
    // Zero means no family matches the detected name, and nothing opens.
    const int32_t family = engine::familyForDetectedName(Label11->text());
    if (family == 0)
        return;
    // The family is copied into the lambda, since the label's text may change before the link is
    // free.
    OpenWhenLinkFree([family] {
        ChoiceECUBox->EcuFamily = family;
        ChoiceECUBox->choiceRUN();
    });
}

void TMainForm::Label17DblClick()
{
    const QString t = Label17->text();
    // Only the two exact unit names open a window; any other text does nothing.
    if (t == "АПС6.1")
        OpenWhenLinkFree([] { APS61->Open(); });
    else if (t == "АПС6")
        OpenWhenLinkFree([] { APS6->Open(); });
}

void TMainForm::Label18DblClick()
{
    const QString t = Label18->text();
    // This name opens its window through OpenWhenLinkFree; the other names below only give a
    // notice.
    if (t == "Калина ЛЮКС") {
        OpenWhenLinkFree([] { EPLux->Open(); });
        return;
    }
    // A notice of a unit not diagnosed yet is not shown while a worker runs.
    if (AnyWorkerRunning(*Link))
        return;
    if (t == "Калина НОРМА")
        platform::showMessage(platform::kCaptionWarning, " Диагностика электропакета Калина НОРМА \nпока не реализована",
                              platform::MsgIcon::Warning);
    else if (t == "PRIORA")
        platform::showMessage(platform::kCaptionWarning, " Диагностика электропакета PRIORA \nпока не реализована",
                              platform::MsgIcon::Warning);
}

void TMainForm::HistoryButtonClick()
{
    history::Place place;
    QString error;
    // With an empty first argument placeInForce gives the place now in force. An error goes to
    // panel 1 with the leading space the other panel texts use.
    if (!history::placeInForce({}, &place, &error)) {
        SetPanel(1, QStringLiteral(" ") + error);
        return;
    }
    if (place.off()) {
        SetPanel(1, QStringLiteral(" История не ведётся (Настройки)"));
        return;
    }
    // Made on first use as a child of the window and kept; each click opens it again on the place
    // placeInForce gives at that moment.
    if (!m_history)
        m_history = new history::HistoryForm(this);
    m_history->openPlace(place);
    m_history->show();
    m_history->raise();
}
