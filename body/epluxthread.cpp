#include "body/epluxthread.h"

#include "body/luxtables.h"
#include "link/comport.h"
#include "link/negresp.h"
#include "link/workers.h"
#include "platform/timing.h"

const QString EPLux_Thread::kLogName = QStringLiteral("LOG/eplux.log");

namespace {

// WriteRequested while the values taken for a write are on their way: a
// press of the write button meanwhile sets it back to 1 and is not lost.
constexpr uint8_t kWriteUnderWay = 2;
// ConfigLoaded while the values are on their way to the editor.
constexpr uint8_t kLoading = 2;

} // namespace

EPLux_Thread::EPLux_Thread(TCOMPortFunc &link, lux::LuxView *view)
    : Session(link, view, QStringLiteral("диагностика электропакета")), m_view(view),
      m_pace(HoldAfterDecoding([this] { return this->link().Settings().intervalP3; }))
{
}

bool EPLux_Thread::Start(TCOMPortFunc &link, lux::LuxView *view)
{
    if (AnyWorkerRunning(link))
        return false;
    // The fields are set before the thread runs, so no click of the window
    // can fall between a start and its reset.
    lux::LuxFields &f = view->Fields();
    f.ConfigLoaded = 0;
    f.WriteRequested = 0;
    f.BlockCommand = 2;
    f.BlockReadRequested = 1; // the block setting is read in the first pass
    LuxSession = platform::startWorker<EPLux_Thread>(link, view).data();
    return true;
}

void EPLux_Thread::run()
{
    StartStep step{.logName = kLogName, .target = lux::kStatusGate, .recorded = true};
    step.shown = [view = m_view] { view->ResetStatus(); };
    if (!beginSession(step)) {
        endSession();
        return;
    }
    ReadSoftware(lux::kController, 0);
    ReadSoftware(lux::kDoorModule, 1);
    // A pass that has begun runs to its end.
    while (!Terminated()) {
        if (m_view->CodesWindowOpen())
            CodesPass();
        else
            OrdinaryPass();
    }
    // Nobody reads the answer: the port closes as soon as the frame is out,
    // so a unit that floods response-pending frames cannot hold the end.
    SendOnly(CurrentTarget, {0x82});
    endSession();
}

void EPLux_Thread::OrdinaryPass()
{
    lux::LuxFields &f = m_view->Fields();
    if (f.BlockReadRequested == 1) {
        CurrentTarget = lux::kDoorModule;
        // Taken before the write goes out: a click meanwhile waits for the
        // next pass, and none is sent twice.
        const int32_t command = f.BlockCommand.exchange(2);
        if (command == 0 || command == 1)
            Plain(lux::kDoorModule, {0x3B, lux::kBlockId, command == 0 ? lux::kBlockOff : lux::kBlockOn});
        StatusExchange(lux::kDoorModule, {0x21, lux::kBlockId}, Unanswered::Skip, false);
    }
    if (m_view->AllParameters()) {
        CurrentTarget = lux::kController;
        StatusExchange(lux::kController, {0x21, 0x33}, Unanswered::Pace, false);
        StatusExchange(lux::kController, {0x21, 0x35}, Unanswered::Pace, false);
    }
    CurrentTarget = lux::kStatusGate;
    if (f.ConfigLoaded == 0 && f.WriteRequested == 1)
        WriteConfig();
    StatusExchange(lux::kStatusGate, {0x21, 0x26}, Unanswered::Skip, true);
    // Names its own target; the current one stays the status gate.
    StatusExchange(lux::kController, {0x21, 0x34}, Unanswered::Pace, false);
}

void EPLux_Thread::WriteConfig()
{
    lux::LuxFields &f = m_view->Fields();
    const lux::ConfigValues values = f.TakeWriteValues();
    f.WriteRequested = kWriteUnderWay;
    for (int row = 2; row <= lux::kConfigRows; ++row) {
        const std::optional<uint8_t> value = lux::ConfigWriteValue(row, values[size_t(row - 1)]);
        if (!value)
            continue; // "---" before the first load: nothing to write
        StatusExchange(lux::kStatusGate, {0x3B, uint8_t(lux::kConfigWriteBase + row), *value}, Unanswered::Pace,
                       false);
    }
    Post([view = m_view] { view->FinishConfigWrite(); });
    uint8_t underWay = kWriteUnderWay;
    f.WriteRequested.compare_exchange_strong(underWay, 0);
}

void EPLux_Thread::CodesPass()
{
    const int32_t command = m_view->TakeCodeCommand();
    if (command >= 1 && command <= int32_t(std::size(lux::kCodeCommands))) {
        Post([view = m_view] { view->ClearErrorGrids(); });
        History.cleared(QStringLiteral("body"));
        History.cleared(QStringLiteral("door"));
        const lux::CodeCommand &c = lux::kCodeCommands[command - 1];
        for (int i = 0; i < c.count; ++i)
            Plain(c.requests[i].target, {c.requests[i].sid, c.requests[i].param});
        return;
    }
    CurrentTarget = lux::kController;
    CodesExchange(lux::kController, {0x13, 0x00});
    CurrentTarget = lux::kDoorModule;
    CodesExchange(lux::kDoorModule, {0x13, 0x00});
    CodesExchange(lux::kDoorModule, {0x21, 0x23});
}

void EPLux_Thread::ReadSoftware(uint8_t target, int row)
{
    CurrentTarget = target;
    Exchange(
        target, {0x1A, 0x80},
        [this, row](kwp::Answer &answer) {
            showStatus(SessionStatus::DataReceived, kDataReceived);
            if (answer.corrupt())
                return;
            const QString text = lux::SoftwareText(answer);
            recordSoftware(row, text);
            Post([view = m_view, row, text] { view->ShowSoftware(row, text); });
        },
        m_pace);
}

void EPLux_Thread::StatusExchange(uint8_t target, std::initializer_list<uint8_t> request, Unanswered unanswered,
                                  bool announced)
{
    const Exchanged x = Exchange(
        target, request,
        [this, announced](kwp::Answer &answer) {
            const lux::StatusUpdate update = lux::DecodeStatus(answer);
            if (update.accepted)
                Log.Record(SentFrame(), answer, true);
            if (announced)
                showStatus(SessionStatus::DataReceived, kDataReceived);
            if (!answer.corrupt())
                ApplyStatus(update);
        },
        m_pace);
    if (x.sent && !x.answered() && unanswered == Unanswered::Pace)
        PaceUnanswered();
}

void EPLux_Thread::CodesExchange(uint8_t target, std::initializer_list<uint8_t> request)
{
    const Exchanged x = Exchange(
        target, request,
        [this](kwp::Answer &answer) {
            const lux::CodesUpdate update = lux::DecodeCodes(answer);
            if (update.grid == lux::CodesUpdate::Grid::None)
                return;
            recordCodes(update);
            Post([view = m_view, update] { view->ShowCodes(update); });
        },
        m_pace);
    if (x.sent && !x.answered())
        PaceUnanswered();
}

void EPLux_Thread::ApplyStatus(const lux::StatusUpdate &u)
{
    if (!u.accepted)
        return;
    lux::LuxFields &f = m_view->Fields();
    if (u.blockChanged)
        f.BlockReadRequested = 1;
    // A click that came while this read was under way still needs its
    // write: the setting stays to be read (and written) next pass.
    if (u.blocked && f.BlockCommand == 2)
        f.BlockReadRequested = 0;
    // The editor takes the unit's values at the first status of a session
    // and after each write, never while the user edits.
    std::optional<lux::ConfigValues> load;
    if (u.config && f.ConfigLoaded == 0 && f.WriteRequested == 0) {
        load = lux::ConfigTexts(*u.config);
        // Loading: no second load meanwhile, and "loaded" only once the
        // editor really holds the values (set there, below).
        f.ConfigLoaded = kLoading;
    }
    Post([view = m_view, u, load] {
        if (u.negative)
            view->showStatus(SessionStatus::Negative, NegativeResponses.ErrorText(*u.negative));
        view->ShowStatus(u);
        if (u.blocked)
            view->ShowBlock(*u.blocked);
        if (load) {
            view->LoadConfig(*load);
            uint8_t loading = kLoading;
            view->Fields().ConfigLoaded.compare_exchange_strong(loading, 1);
        }
    });
}

void EPLux_Thread::PaceUnanswered()
{
    // A request that went out unanswered still gives the bus its P3;
    // nothing came back, so a bounded stop asked for meanwhile owes it no
    // pause (a user's stop lets the pass run on, paced).
    SleepOrStopNow(link().Settings().intervalP3);
}

void EPLux_Thread::recordSoftware(int row, const QString &text)
{
    if (row < 0 || row >= int(m_software.size()) || m_software[size_t(row)] == text)
        return;
    m_software[size_t(row)] = text;
    History.passport(QStringLiteral("body"),
                     {history::Line{{}, QStringLiteral("Контроллер"), m_software[0]},
                      history::Line{{}, QStringLiteral("Модуль двери водителя"), m_software[1]}});
}

void EPLux_Thread::recordCodes(const lux::CodesUpdate &update)
{
    // Each grid is a unit of its own in the history; the LIN grid's one row
    // is the bus's state, not a code.
    if (update.grid == lux::CodesUpdate::Grid::Lin)
        return;
    QList<history::CodeRow> codes;
    for (const auto &[code, text] : update.rows)
        if (!code.trimmed().isEmpty())
            codes.append({code.trimmed(), text.trimmed()});
    History.codes(update.grid == lux::CodesUpdate::Grid::Controller ? QStringLiteral("body") : QStringLiteral("door"),
                  codes);
}
