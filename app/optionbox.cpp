/*
 * Builds the modal settings dialog (port, speed, init cycle, intervals, adapter kind, history and
 * language) and keeps two copies of its values. Every control change calls Publish, which stores a
 * LinkSettings snapshot under a mutex; worker threads read it through linkSettings. The kept
 * values in Settings come from option.cfg through LoadAtStart, reach the controls through
 * ApplyKept, and are written back by SaveFromControls on "ОК". Showing and closing the dialog
 * reapply the kept values, so edits that were not saved are dropped. The wake-up pulse search
 * reports through SettingsSearchView, and the adapter check runs on its own thread and sends its
 * findings back through a queued signal.
 */
#include "app/optionbox.h"

#include "app/historychoice.h"

#include "app/intparam.h"
#include "app/portlist.h"
#include "link/adaptercheck.h"
#include "link/comport.h"
#include "platform/msgbox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

// FormShow and FormClose reapply the kept values only when CfgHandle is neither -1 (no option.cfg)
// nor 0; CfgResult becomes 24 after a good read, 4 after a good write and -1 after a failure.
SettingsState Settings;
// SettingsSearchView reaches the dialog only through this pointer, so it must point at the dialog
// before a search starts.
TOptionBox *OptionBox = nullptr;

namespace {

// The settings dialog as the search shows itself there: the buttons give
// way to the progress bar, and the pulse found goes into the wake-up field.
class SettingsSearchView : public PulseSearchView {
public:
    QObject *ViewObject() override { return OptionBox; }
    // OK is disabled and the search button is hidden while the search runs; Cancel stays enabled,
    // so BitBtn1Click can stop the search.
    void SearchStarted(int steps) override
    {
        OptionBox->Button6->setEnabled(false);
        OptionBox->BitBtn2->setEnabled(false);
        OptionBox->BitBtn2->hide();
        OptionBox->ProgressBar1->setRange(0, steps);
        OptionBox->ProgressBar1->setValue(0);
        OptionBox->ProgressBar1->show();
    }
    // One step per call: with steps = 31, the bar is full after the 31st call.
    void SearchStep() override { OptionBox->ProgressBar1->setValue(OptionBox->ProgressBar1->value() + 1); }
    // Edit4's textChanged triggers Publish, so the pulse that was found is in force at once and
    // SaveFromControls keeps it as WakeUpMs.
    void PulseFound(int pulseMs) override { OptionBox->Edit4->setText(QString::number(pulseMs)); }
    // Both arguments are ignored; the buttons come back whatever the outcome.
    void SearchEnded(bool, int) override
    {
        OptionBox->Button6->setEnabled(true);
        OptionBox->BitBtn2->setEnabled(true);
        OptionBox->BitBtn2->show();
        OptionBox->ProgressBar1->hide();
    }
};

// The only search view; BitBtn2Click passes it to every search.
SettingsSearchView g_searchView;

} // namespace

const QString TOptionBox::kTypedPortMissing = QStringLiteral(" Нет файла option.port: выберите порт");
const QString TOptionBox::kKLineAdapter = QStringLiteral("K-line адаптер");
const QString TOptionBox::kElm327Adapter = QStringLiteral("ELM327");
// Shown both as the search button's tooltip and as the hint line while ELM327 is chosen.
const QString TOptionBox::kNoPulseHint = QStringLiteral("ELM327 будит блок сам: импульс пробуждения не настраивается");

namespace {
// The value is set after the range, so QSpinBox clamps it: UpDown1 starts at kCycleMin whenever
// kCycleMin is above 0. Wrapping is off, so the arrows stop at the limits.
QSpinBox *makeSpin(QWidget *parent, const char *name, int min, int max, int step, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setWrapping(false);
    s->setValue(value);
    return s;
}
} // namespace

TOptionBox::TOptionBox(QWidget *parent) : QDialog(parent)
{
    using namespace cfgrange;
    setObjectName("OptionBox");
    setWindowTitle(" Настройка параметров");
    setModal(true);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // A by-id name with its chip is long: the list opens as wide as its
    // entries, the field keeps the dialog's width.
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(20);
    // The typed path must be read before FillPortList, so that the list already has its entry.
    m_typed = readTypedPort(kPortFileName);
    FillPortList(ComboBox1, m_typed);
    ComboBox1->setCurrentIndex(defaultPortIndex());

    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    // 10400 is the only speed offered, so BaudIndex can only select this entry.
    ComboBox2->addItem("10400");

    UpDown1 = makeSpin(this, "UpDown1", kCycleMin, kCycleMax, 1, 0);
    UpDown2 = makeSpin(this, "UpDown2", kIntervalMin, kIntervalMax, kIntervalStep, 200);
    UpDown3 = makeSpin(this, "UpDown3", kP3Min, kP3Max, kP3Step, 55);

    // Hidden holder of the wake-up pulse in ms (25 at first); the search writes into it.
    Edit4 = new QLineEdit("25", this);
    Edit4->setObjectName("Edit4");
    Edit4->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    // Placeholder range: SearchStarted sets the real one.
    ProgressBar1->setRange(0, 31);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();

    Button6 = new QPushButton("ОК", this);
    Button6->setObjectName("Button6");
    BitBtn1 = new QPushButton("Отмена", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Настройка параметров инициализации", this);
    BitBtn2->setObjectName("BitBtn2");
    // Enter starts the pulse search; the other buttons are not auto-default, so having focus does
    // not make them take Enter.
    BitBtn2->setDefault(true);
    BitBtn2->setAutoDefault(true);
    CheckButton = new QPushButton("Проверить адаптер", this);
    CheckButton->setObjectName("CheckButton");
    Button6->setAutoDefault(false);
    BitBtn1->setAutoDefault(false);
    CheckButton->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel("Порт:", this), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel("Скорость передачи данных:", this), 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(new QLabel("Цикл инициализации:", this), 2, 0);
    grid->addWidget(UpDown1, 2, 1);
    grid->addWidget(new QLabel("Желаемый интервал \r\nмежду запросами тестера (мс):", this), 3, 0);
    grid->addWidget(UpDown2, 3, 1);
    grid->addWidget(new QLabel("Интервал P3 (мс):", this), 4, 0);
    grid->addWidget(UpDown3, 4, 1);
    // Each builder appends at grid->rowCount(), so this order gives the row order: adapter,
    // history, language.
    BuildAdapterChoice(grid);
    HistoryRows = new HistoryChoice(this, grid);
    BuildLanguageChoice(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addWidget(BitBtn1);

    auto *root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addWidget(ProgressBar1);
    root->addWidget(BitBtn2);
    root->addWidget(CheckButton);
    root->addLayout(buttons);
    // The dialog never resizes after this, which is why the adapter hint keeps its room while
    // empty.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));

    connect(Button6, &QPushButton::clicked, this, &TOptionBox::Button6Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TOptionBox::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TOptionBox::BitBtn2Click);
    connect(CheckButton, &QPushButton::clicked, this, &TOptionBox::CheckButtonClick);
    // adapterChecked is emitted on the check thread; the queued connection runs ShowFindings in
    // the dialog's thread.
    connect(this, &TOptionBox::adapterChecked, this, &TOptionBox::ShowFindings, Qt::QueuedConnection);

    // Only the user's own pick, saved with "ОК", ends the wait for a port;
    // the program's changes of the list do not.
    auto picked = [this] { m_portPicked = true; };
    // activated and textEdited fire only on user action, not on setCurrentIndex or setEditText
    // called by the code.
    connect(ComboBox1, &QComboBox::activated, this, picked);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, picked);

    auto publish = [this] { Publish(); };
    connect(ComboBox1, &QComboBox::currentTextChanged, this, publish);
    connect(ComboBox2, &QComboBox::currentTextChanged, this, publish);
    connect(UpDown1, &QSpinBox::valueChanged, this, publish);
    connect(UpDown2, &QSpinBox::valueChanged, this, publish);
    connect(UpDown3, &QSpinBox::valueChanged, this, publish);
    connect(Edit4, &QLineEdit::textChanged, this, publish);
    // The connections fire only on later changes, so the first snapshot is taken here.
    Publish();
}

// Workers read the settings from their own threads: they get a copy taken
// under a lock, refreshed on the UI thread whenever a control changes.
void TOptionBox::Publish()
{
    // The lock is held only for the assignment; the controls are read beforehand on the UI thread.
    LinkSettings s;
    s.port = PortPathOf(ComboBox1->currentText());
    s.speed = ComboBox2->currentText();
    s.initCycle = UpDown1->value();
    s.requestInterval = UpDown2->value();
    s.intervalP3 = UpDown3->value();
    // A non-number or an empty text becomes 0, because toInt fails.
    s.wakeUpMs = Edit4->text().trimmed().toInt();
    s.adapter = ChosenAdapter();
    // Latency has no control: it always comes from its file, read in BuildAdapterChoice.
    s.latencyMs = m_keptLatency;
    std::lock_guard lock(m_mutex);
    m_inForce = s;
}

LinkSettings TOptionBox::linkSettings() const
{
    // The copy is made under the lock, so a worker never sees a snapshot that Publish has only
    // partly written.
    std::lock_guard lock(m_mutex);
    return m_inForce;
}

int TOptionBox::PortCount() const
{
    return ComboBox1->count();
}

void TOptionBox::SelectPort(int index)
{
    // The index is clamped to the list: index 7 with 5 entries selects 4. The edit text is set as
    // well, because the combo box is editable.
    ComboBox1->setCurrentIndex(std::clamp(index, 0, PortCount() - 1));
    ComboBox1->setEditText(ComboBox1->itemText(ComboBox1->currentIndex()));
}

void TOptionBox::ApplyKept()
{
    // With the typed port missing, index -1 leaves no port selected, so the user has to pick one.
    const KeptSettings k = clampKept(Settings.Kept, PortCount());
    if (m_typedPortMissing)
        ComboBox1->setCurrentIndex(-1);
    else
        SelectPort(k.PortIndex);
    ComboBox2->setCurrentIndex(k.BaudIndex);
    UpDown1->setValue(k.InitCycle);
    UpDown2->setValue(k.RequestInterval);
    UpDown3->setValue(k.IntervalP3);
    Edit4->setText(QString::number(k.WakeUpMs));
    // The adapter comes from its own file, not from option.cfg.
    ComboBox3->setCurrentIndex(int(m_keptAdapter));
    // Called even if no control changed, when the signals would not have fired.
    Publish();
}

// Returns false only when option.cfg is missing; on a failed read it returns true and leaves the
// controls at their defaults.
bool TOptionBox::LoadAtStart()
{
    KeptSettings k;
    switch (readOptionCfg(kCfgFileName, &k)) {
    case CfgReadResult::Missing:
        Settings.CfgHandle = -1;
        return false;
    case CfgReadResult::Failed:
        Settings.CfgHandle = 1;
        Settings.CfgResult = -1;
        return true;
    case CfgReadResult::Ok:
        break;
    }
    Settings.CfgHandle = 1;
    Settings.CfgResult = 24;
    Settings.Kept = clampKept(k, PortCount());
    // A typed port's index past the list: its path went with option.port.
    // The simulator or a device would be a guess; the index stays kept.
    m_typedPortMissing = k.PortIndex > kSimulatorIndex && TypedIndex() < 0;
    if (m_typedPortMissing)
        Settings.Kept.PortIndex = k.PortIndex;
    else if (k.PortIndex > kSimulatorIndex)
        Settings.Kept.PortIndex = TypedIndex();
    ApplyKept();
    return true;
}

// Example: a typed /dev/ttyUSB3 that is not in the list gives FindPort -1 with a non-empty path,
// so it becomes m_typed, the list is refilled, and the path is written to kPortFileName. An empty
// path falls back to currentIndex, which may be -1.
int TOptionBox::CurrentPortIndex()
{
    // A typed device path becomes an entry of its own and is remembered
    // beside option.cfg, which keeps only its index.
    // So is a port the system listed past the simulator: option.cfg keeps
    // the one entry after it.
    const QString path = PortPathOf(ComboBox1->currentText());
    int index = FindPort(ComboBox1, path);
    if (index > kSimulatorIndex || (index < 0 && !path.isEmpty())) {
        m_typed = path;
        FillPortList(ComboBox1, m_typed);
        index = TypedIndex();
        ComboBox1->setCurrentIndex(index);
        writeTypedPort(kPortFileName, path);
    }
    if (index < 0)
        index = ComboBox1->currentIndex();
    return index;
}

bool TOptionBox::WriteKept()
{
    QString error;
    // On failure CfgHandle is left as it was and the error is shown.
    if (!writeOptionCfg(kCfgFileName, Settings.Kept, &error)) {
        Settings.CfgResult = -1;
        platform::showMessage(platform::kCaptionError, error, platform::MsgIcon::Error);
        return false;
    }
    Settings.CfgHandle = 1;
    Settings.CfgResult = 4;
    return true;
}

bool TOptionBox::SaveFromControls()
{
    // A missing typed port keeps its stored index through "ОК" unless the user picked a port in
    // this showing.
    if (!m_typedPortMissing || m_portPicked) {
        Settings.Kept.PortIndex = CurrentPortIndex();
        m_typedPortMissing = false;
    }
    Settings.Kept.BaudIndex = ComboBox2->currentIndex();
    Settings.Kept.InitCycle = UpDown1->value();
    Settings.Kept.RequestInterval = UpDown2->value();
    Settings.Kept.IntervalP3 = UpDown3->value();
    Settings.Kept.WakeUpMs = Edit4->text().trimmed().toInt();
    m_keptAdapter = ChosenAdapter();
    // Writes go in order adapter, language, option.cfg; the first failure stops the later writes
    // and keeps the dialog open.
    if (!writeAdapterKind(kAdapterFileName, m_keptAdapter)) {
        platform::showMessage(platform::kCaptionError, kCannotSave, platform::MsgIcon::Error);
        return false;
    }
    // Kept only once the user changes it: until then the locale decides.
    const Language language = m_languageBox->currentIndex() == 1 ? Language::English : Language::Russian;
    if (language != m_keptLanguage) {
        if (!writeLanguage(kLanguageFileName, language)) {
            platform::showMessage(platform::kCaptionError, kCannotSave, platform::MsgIcon::Error);
            return false;
        }
        m_keptLanguage = language;
    }
    return WriteKept();
}

bool TOptionBox::SaveFirstRun(KeptSettings k)
{
    // Only the port comes from the controls; everything else is the caller's. The controls are
    // updated only after a good write.
    k.PortIndex = CurrentPortIndex();
    Settings.Kept = k;
    if (!WriteKept())
        return false;
    ApplyKept();
    return true;
}

void TOptionBox::Button6Click()
{
    // Short-circuit: history is saved only if the settings were saved, and the dialog closes only
    // when both succeed.
    if (SaveFromControls() && HistoryRows->save())
        accept();
}

void TOptionBox::BitBtn1Click()
{
    // done then runs FormClose, which calls StopNow a second time.
    if (InitSearchThread)
        InitSearchThread->StopNow();
    reject();
}

void TOptionBox::BitBtn2Click()
{
    StartInitSearch(*Link, &g_searchView, ChosenAdapter());
}

void TOptionBox::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Ports may have come or gone while the dialog was hidden, so the list is rebuilt and watched
    // on every showing.
    RefillPorts();
    WatchPorts(true);
    FormShow();
}

void TOptionBox::FormShow()
{
    // A pick from an earlier showing must not end the wait for a port.
    m_portPicked = false;
    if (Settings.CfgHandle == -1)
        return;
    if (Settings.CfgHandle != 0)
        ApplyKept();
}

void TOptionBox::done(int r)
{
    // Every close (OK, Cancel, Esc) passes here; the stop flag makes a running adapter check's
    // stop callback return true.
    WatchPorts(false);
    m_checkStop = true;
    FormClose();
    QDialog::done(r);
}

void TOptionBox::FormClose()
{
    if (InitSearchThread)
        InitSearchThread->StopNow();
    // After Cancel this puts the kept values back into the controls, and through Publish back into
    // the snapshot, so workers stop using unsaved edits.
    if (Settings.CfgHandle != -1 && Settings.CfgHandle != 0)
        ApplyKept();
}

// ---------------------------------------------------------------- ports

int TOptionBox::TypedIndex() const
{
    // -1 when there is no typed path, or when the path matches a listed port at or before the
    // simulator, that is, when it has no entry of its own.
    const int index = m_typed.isEmpty() ? -1 : FindPort(ComboBox1, m_typed);
    return index > kSimulatorIndex ? index : -1;
}

void TOptionBox::RefillPorts()
{
    FillPortList(ComboBox1, m_typed);
    // The popup is as wide as its widest entry plus 8 px, while the field keeps the dialog's
    // width.
    ComboBox1->view()->setMinimumWidth(ComboBox1->view()->sizeHintForColumn(0) + 8);
    Publish();
}

void TOptionBox::WatchPorts(bool on)
{
    if (!on) {
        // Turning off drops only the watcher; the settle timer stays for the next showing.
        delete m_portWatch;
        m_portWatch = nullptr;
        return;
    }
    if (!m_portSettle) {
        m_portSettle = new QTimer(this);
        m_portSettle->setSingleShot(true);
        // Each directory change restarts the 300 ms timer, so a burst of changes refills the list
        // once, 300 ms after the last one.
        m_portSettle->setInterval(300);
        connect(m_portSettle, &QTimer::timeout, this, [this] {
            RefillPorts();
            WatchPorts(true); // /dev/serial/by-id may have come or gone
        });
    }
    if (!m_portWatch) {
        m_portWatch = new QFileSystemWatcher(this);
        connect(m_portWatch, &QFileSystemWatcher::directoryChanged, m_portSettle, qOverload<>(&QTimer::start));
    }
    for (const QString &dir : {QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")})
        if (QFileInfo(dir).isDir() && !m_portWatch->directories().contains(dir))
            m_portWatch->addPath(dir);
}

// ---------------------------------------------------------------- adapter check

TOptionBox::~TOptionBox()
{
    // The check thread uses this, so it is told to stop and then joined before the dialog goes.
    m_checkStop = true;
    if (m_check.joinable())
        m_check.join();
}

void TOptionBox::CheckButtonClick()
{
    // The button stays disabled until ShowFindings, which follows the emit, so at most the
    // thread's last steps remain to wait for.
    if (m_check.joinable())
        m_check.join(); // the last one has told its findings: it has ended
    kline::CheckRequest request;
    request.settings = linkSettings();
    m_checkStop = false;
    // The request is copied into the thread; its stop callback reads the atomic flag that done and
    // the destructor set.
    request.stop = [this] { return m_checkStop.load(); };
    CheckButton->setEnabled(false);
    // The check waits on the line; the dialog stays live meanwhile.
    m_check = std::thread([this, request] {
        // Runs on the check thread and talks through Link for as long as the check lasts.
        const QStringList lines = kline::FindingLines(kline::CheckAdapter(*Link, request));
        emit adapterChecked(lines);
    });
}

void TOptionBox::ShowFindings(const QStringList &lines)
{
    CheckButton->setEnabled(true);
    // The button is re-enabled even when the findings are dropped.
    if (!isVisible())
        return; // the dialog was closed meanwhile, which cut the check short
    auto *box = new QDialog(this);
    box->setObjectName("AdapterCheckBox");
    box->setWindowTitle(" Проверка адаптера");
    // open() is non-blocking, and the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *text = new QPlainTextEdit(box);
    text->setObjectName("Findings");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setPlainText(lines.join(QLatin1Char('\n')));
    auto *close = new QPushButton("Закрыть", box);
    connect(close, &QPushButton::clicked, box, &QDialog::reject);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addWidget(close, 0, Qt::AlignRight);
    box->resize(640, 320);
    box->open();
}

// The adapter kind sits below the link settings; the pulse settings it
// makes meaningless are switched off rather than hidden, so the user sees
// why the dialog changed.
void TOptionBox::BuildAdapterChoice(QGridLayout *grid)
{
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName("ComboBox3");
    ComboBox3->addItems({kKLineAdapter, kElm327Adapter});
    m_keptAdapter = readAdapterKind(kAdapterFileName);
    // Latency only passes into the snapshot in Publish; this dialog never changes it.
    m_keptLatency = readPortLatency(kLatencyFileName);
    ComboBox3->setCurrentIndex(int(m_keptAdapter));
    // The hint's room is kept while it is empty: the dialog's size is fixed.
    AdapterHint = new QLabel(this);
    AdapterHint->setObjectName("AdapterHint");
    AdapterHint->setWordWrap(true);
    // Two lines are kept free so that kNoPulseHint fits without the fixed-size dialog growing.
    AdapterHint->setMinimumHeight(2 * AdapterHint->fontMetrics().lineSpacing());
    const int row = grid->rowCount();
    grid->addWidget(new QLabel("Адаптер:", this), row, 0);
    grid->addWidget(ComboBox3, row, 1);
    grid->addWidget(AdapterHint, row + 1, 0, 1, 2);
    // Publish runs at once, so workers get the new adapter kind before "ОК"; closing reverts it if
    // it is not saved.
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] {
        ShowAdapterKind();
        Publish();
    });
    ShowAdapterKind();
}

// The language of the texts, taken at the next start (the windows are
// made once, in the language in force then).
void TOptionBox::BuildLanguageChoice(QGridLayout *grid)
{
    m_languageBox = new QComboBox(this);
    m_languageBox->setObjectName("LanguageBox");
    m_languageBox->addItems({QStringLiteral("Русский"), QStringLiteral("English")});
    // Without a language file the locale decides; SaveFromControls writes a file only when the
    // choice differs from this value.
    m_keptLanguage = readLanguage(kLanguageFileName).value_or(languageOfLocale());
    m_languageBox->setCurrentIndex(m_keptLanguage == Language::English ? 1 : 0);
    m_languageBox->setToolTip(tr("Язык меняется при следующем запуске программы"));
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(tr("Язык интерфейса:"), this), row, 0);
    grid->addWidget(m_languageBox, row, 1);
}

AdapterKind TOptionBox::ChosenAdapter() const
{
    // Any index other than ELM327's, -1 included, counts as the K-line adapter.
    return ComboBox3->currentIndex() == int(AdapterKind::Elm327) ? AdapterKind::Elm327 : AdapterKind::KLine;
}

void TOptionBox::ShowAdapterKind()
{
    // ELM327 disables the init cycle and the pulse search; Edit4 is hidden either way.
    const bool pulse = ChosenAdapter() != AdapterKind::Elm327;
    UpDown1->setEnabled(pulse);
    BitBtn2->setEnabled(pulse);
    BitBtn2->setToolTip(pulse ? QString() : kNoPulseHint);
    AdapterHint->setText(pulse ? QString() : kNoPulseHint);
}
