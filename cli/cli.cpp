/*
 * Runs one command-line command against a car's electronics over a single serial link and maps its
 * outcome to an exit status. Run builds the link settings from option.cfg and the command line,
 * installs one link as the program link, sends every message box to stderr and dispatches the
 * command. Detection, engine, report and raw commands start a worker session on its own thread,
 * and the main thread serves an event loop until no worker is left. The view classes keep what the
 * sessions show, and an engine session's end of pass is where a command moves to another page or
 * stops it. The exit status comes from what was told on stderr (g_told), the link's state and what
 * the views received. Signals become a byte in a pipe that the UI thread reads and acts on.
 */
#include "cli/cli.h"

#include "app/language.h"
#include "app/lines.h"
#include "app/optioncfg.h"
#include "cli/liveprint.h"
#include "cli/liveview.h"
#include "cli/obd.h"
#include "cli/output.h"
#include "cli/recorded.h"
#include "detect/configuration.h"
#include "detect/defineecu.h"
#include "engine/catalogue.h"
#include "engine/ecuthread.h"
#include "history/journal.h"
#include "link/adaptercheck.h"
#include "link/comport.h"
#include "link/elm327.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "platform/serialports.h"
#include "research/research.h"
#include "research/researchinput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

// ------------------------------------------------------------ the link

// The settings the link reads: option.cfg of the working folder (or the
// defaults the first run would offer), then what the command line says.
class Settings : public LinkSettingsSource {
public:
    // Builds the settings in order: built-in defaults, then option.cfg, then the command line, so
    // each later source wins. A negative interval or latency in the options means the option was
    // not given.
    explicit Settings(const Options &o)
    {
        // Starts from the values a first run would offer, used whenever option.cfg is absent or
        // cannot be read.
        KeptSettings k;
        k.PortIndex = defaultPortIndex();
        // A port typed by hand is appended after the standard ones, so its index is one past the
        // last standard port.
        QStringList ports = standardPorts();
        const QString typed = readTypedPort(kPortFileName);
        if (!typed.isEmpty())
            ports << typed;
        KeptSettings read;
        // Only a read that returns Ok replaces the defaults, and clampKept is given the number of
        // ports including the typed one.
        if (readOptionCfg(kCfgFileName, &read) == CfgReadResult::Ok)
            k = clampKept(read, int(ports.size()));
        // QStringList::value returns its second argument for an index outside the list, so a
        // stored index with no matching port selects the simulator.
        m_s.port = ports.value(k.PortIndex, kSimulatorPort);
        m_s.initCycle = k.InitCycle;
        m_s.requestInterval = k.RequestInterval;
        m_s.intervalP3 = k.IntervalP3;
        m_s.wakeUpMs = k.WakeUpMs;
        // The adapter kind on the command line is used only when it was given explicitly;
        // otherwise it is read from its own file.
        m_s.adapter = o.adapterGiven ? o.adapter : readAdapterKind(kAdapterFileName);
        m_s.latencyMs = o.latencyMs >= 0 ? o.latencyMs : readPortLatency(kLatencyFileName);
        // A port on the command line overrides the one from option.cfg, and the word "sim" selects
        // the simulator port.
        if (!o.port.isEmpty())
            m_s.port = o.port == "sim" ? kSimulatorPort : o.port;
        if (o.intervalMs >= 0)
            m_s.requestInterval = o.intervalMs;
    }
    // Returned by value, so callers get a copy of settings that are fixed once construction ends.
    LinkSettings linkSettings() const override { return m_s; }

private:
    LinkSettings m_s;
};

// What the sessions told through their boxes: printed on stderr at once
// (nobody is there to press OK), and kept to choose the exit status.
struct Told {
    // Taken by every access to texts: tellOnStderr appends under it, and has and hasStart read
    // under it.
    std::mutex mutex;
    QStringList texts;
    // Needs the whole text to match, so it suits only messages sent with nothing added.
    bool has(const QString &text)
    {
        std::lock_guard lock(mutex);
        return texts.contains(text);
    }
    // A prefix match, for messages that begin with a fixed text and carry details after it.
    bool hasStart(const QString &start)
    {
        std::lock_guard lock(mutex);
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(start); });
    }
};
Told g_told;

// Installed by Run as the message hook for the length of a command. It records the text before
// printing it and answers kOk, as if OK had been pressed, so the session goes on. The icon is
// ignored.
int tellOnStderr(const QString &caption, const QString &text, platform::MsgIcon)
{
    {
        std::lock_guard lock(g_told.mutex);
        g_told.texts << text;
    }
    // simplified() turns line breaks and runs of whitespace into single spaces, so each message
    // stays on one stderr line.
    QString oneLine = text.simplified();
    Err(caption.trimmed() + QStringLiteral(": ") + oneLine);
    return platform::kOk;
}

// The tool's one link, made by Run() for the command it runs and handed to
// every worker it starts.
TCOMPortFunc *g_link = nullptr;
// Valid only while Run holds g_link set. It dereferences the pointer without a check, so a call
// before Run sets it or after Run clears it has no link to return.
TCOMPortFunc &programLink()
{
    return *g_link;
}

// Ctrl-C and SIGTERM: the first asks the running session to end as its stop
// button would (StopCommunication, the log closed); a second one stops it
// at once. The handler only writes a byte; the UI thread does the rest.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write one byte, leaving all the work for the notifier on the UI thread. A
// failed write is ignored because the pipe is non-blocking.
void onSignal(int)
{
    const char b = 1;
    (void)!write(g_signalPipe[1], &b, 1);
}

class Interrupts {
public:
    // If the pipe cannot be made, neither the notifier nor the handlers are installed: the signals
    // keep their default action and interrupted() stays false.
    Interrupts()
    {
        if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier.emplace(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, [this] {
            char b[16];
            // Drains every byte waiting, so several signals that arrive before the notifier runs
            // count as a single wake-up.
            while (read(g_signalPipe[0], b, sizeof b) > 0) {
            }
            // Counts wake-ups, not signals. The first asks the running workers to Terminate, and
            // any later one asks them to StopNow.
            ++m_count;
            // A worker pointer that is null (not started or already gone) is skipped.
            for (QPointer<platform::Worker> *w : {&DetectionThread, &EcuSession, &ResearchThread})
                if (*w)
                    m_count == 1 ? (*w)->Terminate() : (*w)->StopNow();
        });
        // Installed only after the pipe and notifier exist, so every byte the handler writes has a
        // reader.
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    bool interrupted() const { return m_count > 0; }

private:
    std::optional<QSocketNotifier> m_notifier;
    int m_count = 0;
};

// The reader of stdout went away: the one line stderr gets for it, with
// what the session had to say at its end (the CSV kept) beside it.
void tellOutputClosed(const QString &also = {})
{
    // Only the first call prints. Later calls, such as the one Run makes after runEngine has
    // already told, say nothing more.
    static bool told = false;
    if (std::exchange(told, true))
        return;
    Err(CliText::tr("вывод закрыт читателем: сеанс завершён")
        + (also.isEmpty() ? QString() : QStringLiteral("; ") + also));
}

// Serves the UI thread until no worker is left.
void waitForWorkers()
{
    // Polls every 10 ms instead of blocking, because the nested event loop must keep running the
    // calls the workers post to this thread. There is no timeout: it returns only once
    // AnyWorkerRunning says no worker is left, and on the first tick when none was started.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!AnyWorkerRunning(programLink()))
            loop.quit();
    });
    poll.start(10);
    loop.exec();
}

// What a session told of the adapter: no echo, no bytes taken, an adapter
// that did not answer when the port opened or stopped answering later.
bool adapterTold()
{
    // Compares against the link's and the adapter's own message texts. The silent-adapter message
    // is matched by its start because details follow it.
    return g_told.has(TCOMPortFunc::kNoAnswer) || g_told.has(TCOMPortFunc::kWriteError)
           || g_told.has(TCOMPortFunc::kPortNotResponding) || g_told.hasStart(TCOMPortFunc::kAdapterSilent)
           || g_told.has(kline::Elm327::kStopped);
}

// The adapter's part of the exit status: the port did not open or could
// not be set up, or the adapter did not answer.
bool adapterFailed()
{
    // A port whose handle stays 0 while its setup did not end Ok also counts, in addition to an
    // open that failed and anything a session reported about the adapter.
    const TCOMPortFunc &link = programLink();
    return link.openFailed() || (link.PortHandle == 0 && link.lastSetup() != kline::Adapter::Setup::Ok)
           || adapterTold();
}

// A busy port is reported in the link's own words with the port name added; any other failure gets
// the generic open-failed text followed by the port.
QString portFailureText(const TCOMPortFunc &link, const LinkSettings &s)
{
    if (link.StatusText.startsWith(TCOMPortFunc::kPortBusy))
        return link.StatusText.trimmed() + QStringLiteral(" (") + s.port + QStringLiteral(")");
    return TCOMPortFunc::kOpenFailed.trimmed() + QStringLiteral(" ") + s.port;
}

// ------------------------------------------------------------ detection

class DetectPrinter : public DetectionView {
public:
    // Keeps only the findings and the found or not-found flags. Progress, buttons, status and
    // session start and end are ignored, and GasChosen answers with the gas choice given to the
    // constructor.
    explicit DetectPrinter(bool gaz) : m_gaz(gaz) {}
    void showFinding(detect::Slot slot, const QString &text) override { m_found.setText(slot, text); }
    void showFound(detect::Unit unit, bool found) override { m_found.setFound(unit, found); }
    void AdvanceProgress(int) override {}
    bool GasChosen() const override { return m_gaz; }
    void SetLinkButtonsEnabled(bool) override {}
    void showStatus(SessionStatus, const QString &) override {}
    void SessionStarted() override {}
    void SessionEnded() override {}

    const detect::Configuration &configuration() const { return m_found; }
    // Reads one cell of the findings. A cell that was never filled is read through
    // Configuration::text.
    QString text(detect::Unit unit, detect::Field field) const { return m_found.text({unit, field}); }
    QString engine(detect::Field field) const { return text(detect::Unit::Engine, field); }
    // The engine's Type field, which engineFamily and the detect command use to pick the family or
    // to judge whether an engine was found.
    QString controller() const { return engine(detect::Field::Type); }

private:
    const bool m_gaz;
    detect::Configuration m_found;
};

// JSON output is one "detect" object: vehicle fields at the top level, engine fields plus a family
// name under "engine", and one row per equipment unit. Text output prints the same data in three
// headed sections.
void printDetection(const DetectPrinter &d, bool json)
{
    if (json) {
        QJsonObject o;
        for (const auto &f : detect::kVehicleFields)
            o[f.key] = d.engine(f.field);
        QJsonObject engine;
        for (const auto &f : detect::kEngineFields)
            engine[f.key] = d.engine(f.field);
        const engine::FamilyInfo *family = engine::familyInfo(engine::familyForDetectedName(d.controller()));
        // The family name is null in JSON when the controller maps to no family or to NoFamily.
        engine["family"] = family && family->code != engine::NoFamily ? QJsonValue(QString::fromUtf8(family->name))
                                                                      : QJsonValue();
        o["engine"] = engine;
        QJsonArray units;
        for (const auto &row : detect::kEquipmentRows) {
            const std::optional<bool> found = d.configuration().found(row.unit);
            // The title and value captions lose their last character in JSON but are printed whole
            // in text. "found" is null for a unit that was not polled.
            units.append(QJsonObject{{"unit", row.key},
                                     {"title", QString::fromUtf8(row.title).chopped(1)},
                                     {"found", found ? QJsonValue(*found) : QJsonValue()},
                                     {"model", d.text(row.unit, detect::Field::Type)},
                                     {"caption", QString::fromUtf8(row.right).chopped(1)},
                                     {"value", d.text(row.unit, detect::Field::Number)}});
        }
        o["equipment"] = units;
        OutJson("detect", o);
        return;
    }
    Out(CliText::tr("Автомобиль"));
    for (const auto &f : detect::kVehicleFields)
        Out(Field(QString::fromUtf8(f.caption), d.engine(f.field)));
    Out(CliText::tr("Блок управления двигателем"));
    for (const auto &f : detect::kEngineFields)
        Out(Field(QString::fromUtf8(f.caption), d.engine(f.field)));
    Out(CliText::tr("Дополнительное оборудование"));
    for (const auto &row : detect::kEquipmentRows) {
        const std::optional<bool> found = d.configuration().found(row.unit);
        // found has three states: present, absent, or not polled (nullopt); the model and the
        // number are added after it only when they are non-empty.
        QString line = found ? (*found ? CliText::tr("есть") : CliText::tr("нет")) : CliText::tr("не опрошен");
        const QString type = d.text(row.unit, detect::Field::Type);
        const QString number = d.text(row.unit, detect::Field::Number);
        if (!type.isEmpty())
            line += QStringLiteral(", ") + type;
        if (!number.isEmpty())
            line += QStringLiteral(", ") + QString::fromUtf8(row.right) + QStringLiteral(" ") + number;
        Out(Field(QString::fromUtf8(row.title), line));
    }
}

// Runs detection; false when it could not run at all (the port, the adapter).
bool detect(DetectPrinter &d)
{
    // Blocks until the detection worker ends, so the printer is complete when this returns. A run
    // that found no engine still returns true; callers check controller() for that.
    StartDefineEcu(programLink(), &d);
    waitForWorkers();
    return !adapterFailed();
}

// ------------------------------------------------------------ the engine

const engine::FamilyInfo *familyNamed(const QString &name)
{
    // Only families that open the engine window qualify. The name or the choice caption must match
    // without regard to case, and the first such family in the list wins.
    for (const engine::FamilyInfo &f : engine::families()) {
        if (f.opens != engine::FamilyWindow::Engine)
            continue;
        if (name.compare(QString::fromUtf8(f.name), Qt::CaseInsensitive) == 0
            || (f.choiceCaption && name.compare(QString::fromUtf8(f.choiceCaption), Qt::CaseInsensitive) == 0))
            return &f;
    }
    return nullptr;
}

QString familyList()
{
    QStringList names;
    // Lists only engine families that have a choice caption, one per line as "  caption (name)",
    // for the unknown-family error.
    for (const engine::FamilyInfo &f : engine::families())
        if (f.opens == engine::FamilyWindow::Engine && f.choiceCaption)
            names << QStringLiteral("  %1 (%2)").arg(QString::fromUtf8(f.choiceCaption), QString::fromUtf8(f.name));
    return names.join('\n');
}

class EnginePrinter : public engine::EcuView {
public:
    // The clock starts at construction, so the times kept in history are seconds since this
    // printer was made.
    EnginePrinter(int page, QString csv) : m_page(page), m_csv(std::move(csv)) { m_clock.start(); }

    // The session reads the page at the start of each pass; the report
    // moves it on from the main thread.
    int CurrentTab() const override { return m_page; }
    void setPage(int page) { m_page = page; }
    engine::EcuCommandFields &Commands() override { return m_commands; }
    void SetSamplePeriod(double) override {}
    QString CsvFile() const override { return m_csv; }

    // Keeps only the latest pass for display but feeds every pass into history and the statistics;
    // nsecsElapsed divided by 1e9 gives seconds, e.g. 2 500 000 000 ns is 2.5 s.
    void ShowLiveValues(const engine::LiveValues &values, int rows) override
    {
        values_ = values;
        liveRows = rows;
        history.add(double(m_clock.nsecsElapsed()) / 1e9, values, rows);
        liveStats.add(values, rows);
    }
    void ShowConverterValues(const engine::ConverterValues &values, int rows) override
    {
        converter = values;
        converterRows = rows;
    }
    void ShowTroubleCodes(const engine::TroubleCodes &c) override
    {
        // firstCodesAt is stamped only on the first read, which is the one a report shows as its
        // first codes; later reads only append.
        if (codes.empty())
            firstCodesAt = QDateTime::currentDateTime();
        codes.push_back(c);
    }
    void ClearCodeGrid() override { cleared = QDateTime::currentDateTime(); }
    void ShowUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows) override { unitPassport = rows; }
    // Rows outside the fixed passport array are dropped without notice.
    void ShowVehiclePassport(int row, const QString &text) override
    {
        if (row >= 0 && row < engine::VehiclePassportRows)
            vehiclePassport[size_t(row)] = text;
    }
    void ShowEquipment(const engine::Equipment &e) override { equipment = e; }
    void ShowActuatorState(const engine::ActuatorState &) override {}
    void ShowLinkInUse(const QString &link) override { linkInUse = link; }
    void ShowExchangeStats(const engine::ExchangeStats &s) override { stats = s; }
    // passes is incremented before onPass runs, so the callback sees the pass that just ended,
    // e.g. passes is 2 at the end of the second pass.
    void PassEnded() override
    {
        ++passes;
        if (onPass)
            onPass();
    }
    // standardPanel maps a status to a panel number. Only panels 1 and 2 are kept, and panel 2
    // keeps its last non-empty text.
    void showStatus(SessionStatus status, const QString &text) override
    {
        // Kept as the window's panels would keep them: the last word on the
        // session's course, the last of the unit's answers in words.
        const int panel = standardPanel(status);
        if (panel == 1)
            lastPanel1 = text;
        // A file that stopped taking lines is said the moment it happens,
        // once, not left for the end of a long run.
        if (panel == 2 && text.startsWith(Session::kLogWriteFailed))
            Err(text.trimmed());
        else if (panel == 2 && !text.isEmpty())
            lastPanel2 = text;
    }
    void SessionStarted() override {}
    void SessionEnded() override {}
    LinkNotice *Notice() override { return &m_notice; }
    // Empty until a reconnect attempt has been shown; the terminal view then shows this text in
    // place of panel 1.
    QString reconnecting() const { return m_notice.last; }

    engine::LiveValues values_;
    int liveRows = 0;
    int livePrinted = 0; // live lines printed
    // The converter values of the last pass and their row count, handed to printLive beside the
    // live values.
    engine::ConverterValues converter;
    int converterRows = 0;
    std::vector<engine::TroubleCodes> codes;
    QDateTime firstCodesAt;
    std::optional<QDateTime> cleared;
    std::optional<std::array<QString, engine::UnitPassportRows>> unitPassport;
    std::array<QString, engine::VehiclePassportRows> vehiclePassport;
    std::optional<engine::Equipment> equipment;
    int passes = 0;
    // Set by the command before the session starts and run at the end of every pass; when it is
    // empty, passes are only counted.
    std::function<void()> onPass;
    QString lastPanel1, lastPanel2;
    QString linkInUse;
    // Empty until the session sends its exchange statistics; the live error message then uses it
    // for the request counts.
    std::optional<engine::ExchangeStats> stats;
    engine::LiveHistory history;
    engine::LiveStats liveStats;

private:
    // A lost link being restored: said once an attempt on stderr.
    struct Notice : LinkNotice {
        // Builds "reconnecting N" from the attempt number, keeps it in last for the terminal view
        // and prints it at once.
        void ShowAttempt(int attempt) override
        {
            last = ECU_Thread::kReconnecting.trimmed() + QStringLiteral(" ") + QString::number(attempt);
            Err(last);
        }
        QString last;
        void CloseNotice() override {}
    } m_notice;

    // Atomic because the session reads it at the start of each pass while the main thread's pass
    // callbacks change it; a change takes effect on the next pass.
    std::atomic<int> m_page;
    const QString m_csv;
    QElapsedTimer m_clock;
    engine::EcuCommandFields m_commands;
};

// JSON carries the label, the count the unit claimed and each decoded row. Text shows the claimed
// count in its header and the decoded rows under it, or the no-codes text when no row was decoded.
void printCodes(const engine::TroubleCodes &c, const QString &when, bool json)
{
    if (json) {
        QJsonArray rows;
        for (const auto &r : c.rows)
            rows.append(JsonCode(r.code, r.description, r.status, ECU_Thread::kTarget));
        OutJson("codes", QJsonObject{{"when", when}, {"count", c.claimed}, {"codes", rows}});
        return;
    }
    if (c.rows.empty()) {
        Out(QString::fromUtf8(engine::NoCodesText));
        return;
    }
    Out(CliText::tr("Коды неисправностей: %1").arg(c.claimed));
    for (const auto &r : c.rows)
        Out(QStringLiteral("  ") + r.code + QStringLiteral("  ") + r.description);
}

// One loop serves both formats: text prints a heading and one field per row, while JSON fills
// arrays that go out as one "ident" object at the end.
void printIdent(const EnginePrinter &v, const engine::FamilyInfo &family, bool json)
{
    const engine::IdentificationRows &id = family.identification;
    QJsonArray unit, vehicle, equipment;
    if (!json)
        Out(CliText::tr("Паспорт ЭБУ"));
    // Bounded by both the family's captions and the fixed row count. Without a unit passport every
    // row prints with empty text.
    for (size_t r = 0; r < id.ecuPassport.size() && r < engine::UnitPassportRows; ++r) {
        const QString caption = QString::fromUtf8(id.ecuPassport[r]);
        const QString text = v.unitPassport ? (*v.unitPassport)[r].trimmed() : QString();
        json ? unit.append(QJsonObject{{"caption", caption}, {"text", text}}) : Out(Field(caption, text));
    }
    if (id.vehiclePassportShown) {
        if (!json)
            Out(CliText::tr("Паспорт автомобиля"));
        for (size_t r = 0; r < id.vehiclePassport.size() && r < engine::VehiclePassportRows; ++r) {
            const QString caption = QString::fromUtf8(id.vehiclePassport[r]);
            const QString text = v.vehiclePassport[r].trimmed();
            json ? vehicle.append(QJsonObject{{"caption", caption}, {"text", text}}) : Out(Field(caption, text));
        }
    }
    // Equipment is shown only when the family shows it and the session sent it, and only up to the
    // number of rows the unit filled.
    if (id.equipmentShown && v.equipment) {
        if (!json)
            Out(CliText::tr("Комплектация"));
        for (size_t r = 0; r < id.equipment.size() && int(r) < v.equipment->rows; ++r) {
            const QString caption = QString::fromUtf8(id.equipment[r]);
            const std::optional<bool> present = v.equipment->present[r];
            json ? equipment.append(QJsonObject{{"caption", caption},
                                                {"present", present ? QJsonValue(*present) : QJsonValue()}})
                 : Out(Field(caption, present ? engine::FlagText(*present) : QString()));
        }
    }
    if (json)
        OutJson("ident", QJsonObject{{"family", QString::fromUtf8(family.name)},
                                     {"unit", unit},
                                     {"vehicle", vehicle},
                                     {"equipment", equipment}});
}

// live on a terminal: the screen drawn after each pass, the codes read
// on a pass of their own now and then, a resize drawn at once.
class LiveTerminal {
public:
    // The content points at the printer's values and at this object's extremes, so a LiveTerminal
    // must not outlive the printer it was given. The 100 ms timer redraws only when the terminal
    // size changed.
    LiveTerminal(EnginePrinter &v, const engine::FamilyInfo &family) : m_v(v)
    {
        m_content.family = family.choiceCaption ? QStringLiteral("%1 (%2)").arg(QString::fromUtf8(family.choiceCaption),
                                                                                QString::fromUtf8(family.name))
                                                : QString::fromUtf8(family.name);
        m_content.rows = family.layout->rows;
        m_content.values = &v.values_;
        m_content.extremes = &m_extremes;
        QObject::connect(&m_resize, &QTimer::timeout, [this] { m_screen.redrawIfResized(); });
        m_resize.start(100);
    }

    // Called after every pass with the milliseconds since the command started. A pass on the error
    // page takes the newest codes and switches back to the table. A table pass with live values
    // records extremes and its time, and asks for codes when none were asked yet or 15 s have
    // passed. Since the session reads the page at the start of a pass, each switch takes effect on
    // the next pass.
    void pass(qint64 ms)
    {
        if (m_v.CurrentTab() == engine::EcuView::ErrorsPage) {
            if (m_v.codes.size() > m_codesSeen) {
                m_codesSeen = m_v.codes.size();
                const engine::TroubleCodes &now = m_v.codes.back();
                // The first read is never a change; later reads count as changed only when the
                // count or the codes differ from those on screen.
                m_content.codesChanged = m_content.codes && !sameCodes(*m_content.codes, now);
                m_content.codes = now;
                m_content.codesAt = QDateTime::currentDateTime();
            }
            m_v.setPage(engine::EcuView::TablePage);
            m_codesAskedAt = ms;
        } else if (m_v.liveRows > 0) {
            m_extremes.add(m_v.values_, m_v.liveRows);
            m_passTimes.push_back(ms);
            // Keeps pass times from the last 5 s only, so the rate follows recent passes rather
            // than the whole run.
            while (!m_passTimes.empty() && m_passTimes.front() < ms - kRateWindowMs)
                m_passTimes.pop_front();
            if (m_codesAskedAt < 0 || ms - m_codesAskedAt >= kCodesEveryMs)
                m_v.setPage(engine::EcuView::ErrorsPage);
        }
        const qint64 span = m_passTimes.size() > 1 ? m_passTimes.back() - m_passTimes.front() : 0;
        // The rate is intervals over span: 11 passes spanning 5000 ms give 10 * 1000 / 5000 = 2
        // passes a second. A single pass gives 0.
        m_content.passRate = span > 0 ? double(m_passTimes.size() - 1) * 1000.0 / double(span) : 0;
        // The link line shows the link in use, then the reconnect notice or panel 1, then panel 2
        // when it has text; empty parts are removed before joining.
        QStringList link{m_v.linkInUse};
        link << (m_v.reconnecting().isEmpty() ? m_v.lastPanel1.trimmed() : m_v.reconnecting());
        if (!m_v.lastPanel2.trimmed().isEmpty())
            link << m_v.lastPanel2.trimmed();
        link.removeAll(QString());
        m_content.link = link.join(QStringLiteral(", "));
        m_content.valueRows = m_v.liveRows;
        m_screen.draw(m_content);
    }

private:
    static constexpr qint64 kRateWindowMs = 5000;
    static constexpr qint64 kCodesEveryMs = 15000;

    // Compares the claimed count and the codes in order; descriptions are not compared.
    static bool sameCodes(const engine::TroubleCodes &a, const engine::TroubleCodes &b)
    {
        if (a.claimed != b.claimed || a.rows.size() != b.rows.size())
            return false;
        for (size_t i = 0; i < a.rows.size(); ++i)
            if (a.rows[i].code != b.rows[i].code)
                return false;
        return true;
    }

    EnginePrinter &m_v;
    LiveScreen m_screen;
    LiveScreenContent m_content;
    LiveExtremes m_extremes;
    std::deque<qint64> m_passTimes;
    size_t m_codesSeen = 0;
    // -1 means codes were never asked for, so the first table pass with values asks for them at
    // once.
    qint64 m_codesAskedAt = -1;
    QTimer m_resize;
};

// The engine family: --family, or what detection found (then, when asked,
// what it found as the lines of a report).
const engine::FamilyInfo *engineFamily(const Options &o, int *status,
                                       QList<engine::ReportLine> *configuration = nullptr)
{
    // --family wins and skips detection entirely, so configuration is left untouched. An unknown
    // name yields kBadUsage together with the list of known names.
    if (!o.family.isEmpty()) {
        const engine::FamilyInfo *f = familyNamed(o.family);
        if (!f) {
            Err(CliText::tr("неизвестное семейство ЭБУ '%1'; известны:\n%2").arg(o.family, familyList()));
            *status = kBadUsage;
        }
        return f;
    }
    DetectPrinter d(o.gaz);
    // An adapter that failed during detection ends the command with kNoAdapter before any family
    // lookup.
    if (!detect(d)) {
        *status = kNoAdapter;
        return nullptr;
    }
    if (configuration)
        *configuration = detect::configurationLines(d.configuration());
    const int32_t code = engine::familyForDetectedName(d.controller());
    const engine::FamilyInfo *f = engine::familyInfo(code);
    // A controller that maps to no family, or to one that opens another window, yields
    // kUnitFailed. The message is the not-found text when detection named no engine, and otherwise
    // asks for --family.
    if (!f || f->opens != engine::FamilyWindow::Engine) {
        Err(d.controller().isEmpty() || d.controller() == Define_ECU::kEngineNotFound
                ? Define_ECU::kEngineNotFound
                : CliText::tr("ЭБУ двигателя: %1 - семейство не определено, укажите --family").arg(d.controller()));
        *status = kUnitFailed;
        return nullptr;
    }
    return f;
}

// One engine session for the printer to the end; kDone when the unit took
// part, else the status that says why not.
int runSession(EnginePrinter &v, const engine::FamilyInfo &family)
{
    // Start returns false when the link is taken by another session; that is reported as link-busy
    // with kNoAdapter.
    if (!ECU_Thread::Start(programLink(), &v, family.code)) {
        Err(kLinkBusy);
        return kNoAdapter;
    }
    waitForWorkers();
    // Adapter trouble is checked before the panel text, so a dead adapter is never reported as a
    // unit that did not connect.
    if (adapterFailed())
        return kNoAdapter;
    // Needs the exact not-connected text as panel 1's last word.
    if (v.lastPanel1 == Session::kNotConnected) {
        Err(CliText::tr("ЭБУ двигателя: ") + Session::kNotConnected);
        return kUnitFailed;
    }
    return kDone;
}

int runEngine(const Options &o, const Interrupts &interrupts)
{
    // Set by engineFamily only on failure, when it returns nullptr.
    int status = kDone;
    const engine::FamilyInfo *family = engineFamily(o, &status);
    if (!family)
        return status;
    // A signal during detection ends the command without starting a session, with success.
    if (interrupts.interrupted())
        return kDone;

    const QString &c = o.command;
    // live starts on the table page, ident on the passport page, and the code commands on the
    // error page.
    const int page = c == "live" ? engine::EcuView::TablePage
                     : c == "ident" ? engine::EcuView::PassportPage
                                    : engine::EcuView::ErrorsPage;
    EnginePrinter v(page, o.csv);
    QElapsedTimer clock;
    clock.start();
    // Asks the session to end as its stop button would; it does nothing when no session is
    // running.
    auto stop = [] {
        if (EcuSession)
            EcuSession->Terminate();
    };
    if (c == "clear-codes")
        v.Commands().DtcCommand = 1; // read, clear, then read again
    std::optional<LiveTerminal> terminal;
    // The full-screen view is used only for live text output to a terminal: JSON, --lines or piped
    // output print a line per pass.
    if (c == "live" && !o.json && !o.lines && StdoutIsTerminal())
        terminal.emplace(v, *family);
    // Decides per pass when the session has what the command needs. ident and codes stop after
    // their first pass; clear-codes stops after its second, once the read, clear and read again
    // are done.
    v.onPass = [&] {
        // A reader that went away stops the session at the next pass instead of writing into a
        // closed stream.
        if (OutputClosed())
            stop();
        if (c == "live") {
            if (terminal)
                terminal->pass(clock.elapsed());
            if (v.liveRows > 0) {
                if (!terminal)
                    printLive(*family,
                              {.values = &v.values_,
                               .rows = v.liveRows,
                               .converter = &v.converter,
                               .converterRows = v.converterRows,
                               .pass = v.passes,
                               .t = double(clock.elapsed()) / 1000.0,
                               .time = QDateTime::currentDateTime()},
                              o.json);
                ++v.livePrinted;
            }
            // A duration of 0 or less means no limit; 2.5 s gives a stop at the first pass ending
            // at or after 2500 ms.
            if (o.durationS > 0 && clock.elapsed() >= qint64(o.durationS * 1000))
                stop();
        } else if (c == "ident" || c == "codes" || (c == "clear-codes" && v.passes >= 2)) {
            stop();
        }
    };
    if (const int status = runSession(v, *family); status != kDone)
        return status;
    // The screen the terminal view drew is given back whole: the summary is
    // for a log or a script.
    const bool onTerminal = terminal.has_value();
    terminal.reset();
    if (c == "ident") {
        printIdent(v, *family, o.json);
        if (!v.unitPassport)
            return kUnitFailed;
    } else if (c == "codes" || c == "clear-codes") {
        // Both code commands need at least one read, and clear-codes also needs a second read to
        // show what is left after clearing.
        if (v.codes.empty()) {
            Err(CliText::tr("ЭБУ двигателя не передал коды неисправностей"));
            return kUnitFailed;
        }
        printCodes(v.codes.front(), QStringLiteral("before"), o.json);
        if (c == "clear-codes") {
            if (v.codes.size() < 2)
                return kUnitFailed;
            if (o.json)
                OutJson("cleared",
                        QJsonObject{{"time", v.cleared ? v.cleared->toString(Qt::ISODateWithMs) : QString()}});
            else
                Out(CliText::tr("Коды стёрты ")
                    + (v.cleared ? v.cleared->toString(QStringLiteral("hh:mm:ss")) : QString()));
            printCodes(v.codes.back(), QStringLiteral("after"), o.json);
        }
    } else if (v.passes == 0 && !interrupts.interrupted()) {
        return kUnitFailed;
    } else if (c == "live" && v.livePrinted == 0 && !interrupts.interrupted()) {
        // Passes that never brought a whole live record are no success.
        const bool elm = programLink().Settings().adapter == AdapterKind::Elm327;
        // Reports how many requests were sent and how many got no complete answer. For an ELM327
        // adapter it adds a hint that long answers get cut off.
        Err(CliText::tr("ЭБУ двигателя: ни один ответ с параметрами не пришёл целиком (запросов: %1, "
                        "без целого ответа: %2)%3")
                .arg(v.stats ? v.stats->requests : 0)
                .arg(v.stats ? v.stats->unanswered() : 0)
                .arg(elm ? CliText::tr(": адаптер обрезает длинные ответы, если не принял ATAL (см. check)")
                         : QString()));
        return kUnitFailed;
    } else if (c == "live") {
        // After the terminal view the summary is skipped, as the screen already showed the
        // extremes.
        if (!onTerminal)
            printSummary(*family, v.liveStats, v.liveRows, o.json);
    }
    // A closed output is reported once together with panel 2's last text; otherwise that text goes
    // to stderr in text mode only.
    if (OutputClosed())
        tellOutputClosed(v.lastPanel2.trimmed());
    else if (!v.lastPanel2.isEmpty() && !o.json)
        Err(v.lastPanel2.trimmed());
    return kDone;
}

// ------------------------------------------------------------ the report

ReportWriter s_reportWriter = nullptr;

// morvane-cli draws nothing: the report is made by its sibling linked to
// Qt's drawing, run in its place with the same words.
int handOverReport()
{
    // The helper is looked for in this executable's own folder.
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli-report");
    std::vector<QByteArray> words{QFile::encodeName(helper)};
    const QStringList given = QCoreApplication::arguments();
    // The same arguments are passed on, with the helper's path as argv[0].
    for (qsizetype i = 1; i < given.size(); ++i)
        words.push_back(given[i].toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Both streams are flushed because execv replaces the process and would drop anything still
    // buffered.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(argv[0], argv.data());
    // Reached only when execv failed; the error names the helper and the system's reason, with
    // kBadUsage.
    Err(CliText::tr("отчёт рисует программа %1: %2").arg(helper, QString::fromLocal8Bit(std::strerror(errno))));
    return kBadUsage;
}

// The passport rows the unit filled in, under their captions.
QList<engine::ReportLine> readRows(std::span<const char *const> captions, const QString *values, size_t count)
{
    // Pairs captions with values up to the shorter of the two, skipping empty values and the
    // no-value text, with both sides trimmed.
    QList<engine::ReportLine> out;
    for (size_t r = 0; r < captions.size() && r < count; ++r) {
        const QString value = values[r].trimmed();
        if (!value.isEmpty() && value != QLatin1String(engine::NoValueText))
            out.append({QString::fromUtf8(captions[r]).trimmed(), value});
    }
    return out;
}

// One session over the pages a report needs: the passports, the codes,
// then the live values for the time asked. A page the unit leaves
// unanswered is given up after a few passes, and the report says what
// was not read.
int runReport(const Options &o, const Interrupts &interrupts)
{
    int status = kDone;
    QList<engine::ReportLine> configuration;
    // Detection lines go into the report only when detection ran, that is when no --family was
    // given.
    const engine::FamilyInfo *family = engineFamily(o, &status, o.family.isEmpty() ? &configuration : nullptr);
    if (!family)
        return status;
    if (interrupts.interrupted())
        return kDone;

    constexpr int kPassesPerPage = 3;
    constexpr size_t kGraphPanels = 8; // the charts the graph page shows at once
    // The live part lasts --duration seconds, or 10 s by default, counted from entering the table
    // page rather than from the session's start.
    const double seconds = o.durationS > 0 ? o.durationS : 10;
    EnginePrinter v(engine::EcuView::PassportPage, o.csv);
    int onPage = 0;
    QElapsedTimer live;
    // Moves to a page and resets the count of passes on it; entering the table starts the live
    // clock.
    auto next = [&](int page) {
        v.setPage(page);
        onPage = 0;
        if (page == engine::EcuView::TablePage)
            live.start();
    };
    // Walks passport, then codes, then live values. Each page is left once it is answered or after
    // 3 passes on it. For example, a passport answered on pass 1 and codes never sent move to live
    // values at the end of pass 4.
    v.onPass = [&] {
        ++onPage;
        switch (v.CurrentTab()) {
        case engine::EcuView::PassportPage:
            if (v.unitPassport || onPage >= kPassesPerPage)
                next(engine::EcuView::ErrorsPage);
            break;
        case engine::EcuView::ErrorsPage:
            if (!v.codes.empty() || onPage >= kPassesPerPage)
                next(engine::EcuView::TablePage);
            break;
        default:
            // live is valid only once the table page was entered, so the first two pages never end
            // the session by time.
            if (live.isValid() && live.elapsed() >= qint64(seconds * 1000) && EcuSession)
                EcuSession->Terminate();
        }
    };
    if (const int status = runSession(v, *family); status != kDone)
        return status;

    engine::ReportContent c;
    c.made = QDateTime::currentDateTime();
    c.port = v.linkInUse;
    c.unit = family->windowCaptionText();
    c.configuration = configuration;
    const engine::IdentificationRows &id = family->identification;
    // Missing parts stay empty in the report content.
    if (v.unitPassport)
        c.unitPassport = readRows(id.ecuPassport, v.unitPassport->data(), v.unitPassport->size());
    if (id.vehiclePassportShown)
        c.vehiclePassport = readRows(id.vehiclePassport, v.vehiclePassport.data(), v.vehiclePassport.size());
    if (!v.codes.empty())
        c.firstCodes = engine::ReportCodes{v.firstCodesAt, v.codes.front()};
    // The window's first set on both pages, as it opens.
    const engine::Layout &layout = *family->layout;
    const std::span<const int> set = layout.sets[0];
    // Rows of the first set are used only when they are non-negative and below both the number of
    // rows received and the number of rows in the layout.
    for (int r : set)
        if (r >= 0 && r < v.liveRows && r < layout.rowCount())
            c.params.append(engine::SplitUnit(layout.rows[size_t(r)].captionText(), v.values_[size_t(r)].text));
    // Charts are drawn for at most the first 8 rows of that set.
    c.charts = v.history.charts(layout, set.first(std::min<size_t>(set.size(), kGraphPanels)));
    c.stats = v.stats;

    const QString path = o.args.value(0);
    // A write that fails ends with kBadUsage, and the report is then neither recorded in the
    // journal nor announced.
    if (!s_reportWriter(path, c)) {
        Err(CliText::tr("не удалось записать отчёт в файл ") + path);
        return kBadUsage;
    }
    // A written report is posted to the journal, when one is running, with its absolute path.
    if (history::Journal *journal = history::Journal::program())
        journal->post(
            history::FileKept{history::FileRef{QStringLiteral("report"), QFileInfo(path).absoluteFilePath()}});
    if (o.json)
        OutJson("report", QJsonObject{{"file", path}, {"passes", v.passes}});
    else
        Out(CliText::tr("Отчёт записан в файл ") + path);
    return kDone;
}

// ------------------------------------------------------------ raw

class RawPrinter : public ResearchView {
public:
    void AddLine(const QString &line) override { lines << line; }
    // Pads the list with empty lines up to the index, so SetLine(3, x) on one line adds three and
    // replaces the last.
    void SetLine(int index, const QString &line) override
    {
        while (lines.size() <= index)
            lines << QString();
        lines[index] = line;
    }
    void ClearLog() override { lines.clear(); }
    QStringList lines;
};

int runRaw(const Options &o)
{
    ResearchFields fields;
    // The first argument is the address and the rest joined by spaces is the request. The
    // handshake is done unless --no-init was given.
    fields.address = o.args.first();
    fields.request = o.args.mid(1).join(' ');
    fields.init = !o.noInit;
    ResearchInput input;
    // Every field error ends with kBadUsage and a message that names the offending input.
    switch (CheckResearchFields(fields, &input)) {
    case ResearchFieldError::None:
        break;
    case ResearchFieldError::BadAddress:
        Err(CliText::tr("адрес '%1': нужны две шестнадцатеричные цифры, не 00").arg(fields.address));
        return kBadUsage;
    case ResearchFieldError::RequestEmpty:
    case ResearchFieldError::RequestTooLong:
    case ResearchFieldError::BadIterationIndex:
        Err(CliText::tr("запрос '%1': от 1 до 25 байтов двумя шестнадцатеричными цифрами").arg(fields.request));
        return kBadUsage;
    }
    RawPrinter view;
    ResearchThread = platform::startWorker<Research>(programLink(), input, &view);
    // Blocks until the explorer ends, so its lines are complete for the scan below.
    waitForWorkers();
    if (adapterFailed())
        return kNoAdapter;

    QString answer;
    bool refused = false;
    for (const QString &line : view.lines) {
        // Each matching line overwrites answer, so the last answer line wins.
        if (line.startsWith(Research::kAnswerPrefix))
            answer = line.mid(Research::kAnswerPrefix.size()).trimmed();
        // The explorer tells a refusal for bad arguments instead of its frame.
        refused = refused || line.startsWith(Research::kBadArguments.trimmed());
    }
    const QByteArray frame = QByteArray::fromHex(answer.toLatin1());
    const kwp::Answer parsed = kwp::ParseFrame(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    // A frame that parses without corruption and starts with the byte 0x7F also counts as a
    // refusal.
    refused = refused || (!parsed.corrupt() && parsed.length > 0 && parsed.Resp[0] == 0x7F);
    // The request is echoed as the bytes the explorer was given, in hex with spaces.
    const QString request =
        QByteArray(reinterpret_cast<const char *>(input.data.data()), input.count).toHex(' ');
    if (o.json) {
        OutJson("raw", QJsonObject{{"address", QString::asprintf("%02X", input.address)},
                                   {"request", request},
                                   {"answered", !answer.isEmpty() || refused},
                                   {"answer", answer.isEmpty() ? QJsonValue() : QJsonValue(answer)},
                                   {"refused", refused}});
    } else {
        for (const QString &line : view.lines)
            if (!line.trimmed().isEmpty())
                Out(line);
    }
    // No answer and a refusal both end with kUnitFailed.
    return answer.isEmpty() || refused ? kUnitFailed : kDone;
}

// ------------------------------------------------------------ ports, check

int runPorts(bool json)
{
    // JSON output is one object per port. Text output gives the path, its description and driver,
    // then its by-id aliases indented.
    const auto ports = platform::ListSerialPorts();
    for (const platform::SerialPortInfo &p : ports) {
        if (json) {
            OutJson("port", QJsonObject{{"path", p.path},
                                        {"description", p.description()},
                                        {"driver", p.driver},
                                        {"usb", p.usb},
                                        {"byId", QJsonArray::fromStringList(p.byId)}});
            continue;
        }
        QStringList what;
        if (!p.description().isEmpty())
            what << p.description();
        if (!p.driver.isEmpty())
            what << p.driver;
        Out(p.path + (what.isEmpty() ? QString() : QStringLiteral("  ") + what.join(QStringLiteral(", "))));
        for (const QString &id : p.byId)
            Out(QStringLiteral("    ") + id);
    }
    // An empty list is reported only in text mode and still ends with kDone.
    if (ports.empty() && !json)
        Err(CliText::tr("Последовательных портов не найдено"));
    return kDone;
}

int runCheck(const Settings &settings, bool json)
{
    kline::CheckRequest request;
    request.settings = settings.linkSettings();
    std::vector<kline::Finding> findings;
    // The check waits on the line on a thread of its own; this thread
    // keeps serving the link's posted calls meanwhile.
    std::atomic<bool> done{false};
    // findings is written on the other thread before done is set and read here only after join.
    std::thread t([&] {
        findings = kline::CheckAdapter(programLink(), request);
        done = true;
    });
    // Processes events for up to 20 ms at a time until the check ends, so the link's posted calls
    // still run.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    bool fault = false;
    // Any finding with a fault verdict makes the exit status kNoAdapter.
    for (const kline::Finding &f : findings)
        fault = fault || f.verdict == kline::Finding::Verdict::Fault;
    if (json) {
        QJsonArray rows;
        // Indexed by the verdict's value, so its order must follow the Verdict enum.
        static const char *verdicts[] = {"ok", "warning", "fault", "info"};
        for (const kline::Finding &f : findings)
            rows.append(QJsonObject{{"verdict", verdicts[int(f.verdict)]}, {"text", f.text}});
        OutJson("check", QJsonObject{{"port", request.settings.port}, {"findings", rows}});
    } else {
        for (const QString &line : kline::FindingLines(findings))
            Out(line);
    }
    return fault ? kNoAdapter : kDone;
}

} // namespace

void setReportWriter(ReportWriter writer)
{
    // While no writer is set, every report command, including one with --from, is handed over to
    // the helper program.
    s_reportWriter = writer;
}

// The journal morvane-cli's sessions write the history through, for the
// commands that read a car; none for the others or when the history is off.
std::unique_ptr<history::Journal> startJournal(const Options &o)
{
    // Only commands that read a car record history; all the others get no journal.
    static const QStringList kRecorded = {"detect", "ident", "live", "codes", "clear-codes", "report"};
    if (!kRecorded.contains(o.command))
        return nullptr;
    history::Place place;
    QString error, warning;
    // --history is used only when given. A place that cannot be used is reported and the command
    // runs without history.
    if (!history::placeInForce(o.historyGiven ? o.history : QString(), &place, &error, &warning)) {
        Err(error);
        return nullptr;
    }
    if (!warning.isEmpty())
        Err(warning);
    if (place.off())
        return nullptr;
    auto journal = std::make_unique<history::Journal>(place);
    // The journal's notices go to stderr, as the messages of the sessions do.
    journal->onNotice = [](const QString &text) { Err(text); };
    journal->start();
    // Made the program's journal so that runReport can post to it; Run clears this before
    // returning, before the journal is destroyed.
    history::Journal::setProgram(journal.get());
    return journal;
}

int Run(const Options &o)
{
    // Checked first so the handover happens before any link, journal or signal handler is set up.
    if (o.command == "report" && !s_reportWriter)
        return handOverReport();
    if (o.command == "history")
        return runHistory(o);
    // Declared before the link, so it is destroyed after the link.
    const std::unique_ptr<history::Journal> journal = startJournal(o);
    Settings settings(o);
    TCOMPortFunc ComPort; // NOLINT(readability-identifier-naming)
    // Set before any worker starts, since every worker reaches the link through programLink.
    g_link = &ComPort;
    // The link reads settings through the source; it is cleared below before the settings are
    // destroyed.
    ComPort.SetSettingsSource(&settings);
    useProgramLines(ComPort);
    platform::setMessageHook(tellOnStderr);
    Interrupts interrupts;
    // A reader that goes away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);

    int status = kDone;
    const QString &c = o.command;
    if (c == "ports") {
        status = runPorts(o.json);
    } else if (c == "check") {
        status = runCheck(settings, o.json);
    } else if (c == "detect") {
        DetectPrinter d(o.gaz);
        if (!detect(d)) {
            status = kNoAdapter;
        } else {
            printDetection(d, o.json);
            // Detection that ran but named no engine still prints its findings and exits with
            // kUnitFailed.
            if (d.controller().isEmpty() || d.controller() == Define_ECU::kEngineNotFound)
                status = kUnitFailed;
        }
    } else if (c == "raw") {
        status = runRaw(o);
    } else if (c == "play") {
        status = runPlay(o);
    } else if (c == "report" && !o.from.isEmpty()) {
        status = runReportFrom(o, s_reportWriter);
    } else if (c == "report") {
        status = runReport(o, interrupts);
    } else if (isObdFamily(o.family)) {
        // Any command not matched above goes to the OBD path when the family is an OBD one, and
        // otherwise to an engine session.
        status = runObd(o, {ComPort, waitForWorkers, adapterFailed});
    } else {
        status = runEngine(o, interrupts);
    }
    // Exit 3 says why, once: the port's own failure, or that the adapter
    // does not answer where no session has said so (the check's findings
    // say it themselves).
    if (status == kNoAdapter && programLink().openFailed())
        Err(portFailureText(programLink(), settings.linkSettings()));
    else if (status == kNoAdapter && c != "check" && !adapterTold())
        Err(TCOMPortFunc::kAdapterSilent.trimmed() + QStringLiteral(": ") + programLink().StatusText.trimmed()
            + QStringLiteral(" (") + settings.linkSettings().port + QStringLiteral(")"));
    if (OutputClosed()) {
        tellOutputClosed();
        // A reader that went away is not counted a failure, so the status becomes kDone whatever
        // the command returned.
        status = kDone;
    }
    // Teardown runs in reverse of setup: the hook first, then the port, the settings source and
    // the program link.
    platform::setMessageHook({});
    ComPort.ClosePort();
    ComPort.SetSettingsSource(nullptr);
    g_link = nullptr;
    history::Journal::setProgram(nullptr);
    return status;
}

int runProgram(const char *name, const char *version)
{
    QStringList words = QCoreApplication::arguments();
    words.removeFirst();
    Options options;
    QString error;
    // The language first, so that even a fault in the words is told in it.
    std::optional<Language> asked;
    // Scans every word before parsing, in both the "--lang X" and the "--lang=X" form; when it is
    // given more than once, the last one wins.
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("--lang") && i + 1 < words.size())
            asked = parseLanguage(words[i + 1]);
        else if (words[i].startsWith(QLatin1String("--lang=")))
            asked = parseLanguage(words[i].mid(7));
    }
    QString note;
    // Falls back to the locale's language when none was asked for; a language that cannot be
    // installed is only noted.
    if (!installLanguage(asked.value_or(languageOfLocale()), &note))
        Err(note);
    const bool parsed = ParseArguments(words, &options, &error);
    if (!parsed) {
        Err(error);
        // After a parse error, the help for the command parsed so far goes to stderr, and the
        // status is kBadUsage.
        std::fputs(qPrintable(HelpText(options.command)), stderr);
        return kBadUsage;
    }
    // Version and help are handled before Run, so they need no link or settings.
    if (options.version) {
        std::printf("%s %s\n", name, version);
        return kDone;
    }
    if (options.help) {
        std::fputs(HelpText(options.command).toUtf8().constData(), stdout);
        return kDone;
    }
    return Run(options);
}

} // namespace cli
