/*
 * The engine unit's session thread. run opens the link, then repeats LinkCheck and Pass until it
 * is ended or the link cannot be restored; Pass picks its requests by the page the window shows.
 * Each answer is decoded on this thread and its result posted to the view, and recorded in the
 * log, the data file and the history. Button commands come in through the view's command fields,
 * each taken and cleared in one atomic step. PaceExchange turns each exchange's timings into
 * sleeps and status texts.
 */
#include "engine/ecuthread.h"

#include "engine/catalogue.h"
#include "engine/recording.h"
#include "link/comport.h"
#include "link/workers.h"

namespace engine {

// e is the exchange time and d the decoding time, in ms. p3 and interval come from the link's
// settings. Example: e=40, d=10, p3=25 gives p3SleepMs=15 and passMs=65; HalfInterval with
// interval=200 then sleeps 35 and shows 200 мс, and a pass of t=120 sleeps 0 and shows 240 мс.
PacingStep PaceExchange(Pacing mode, int64_t e, int64_t d, int p3, int interval)
{
    PacingStep s;
    // When P3 outlasts the decoding, the rest of P3 is slept and counted into the pass; otherwise
    // the decoding time is.
    if (p3 > d) {
        s.p3SleepMs = p3 - d;
        s.passMs = e + p3;
    } else {
        s.passMs = e + d;
    }
    const int64_t t = s.passMs;
    const QString ms = QStringLiteral("мс");
    switch (mode) {
    case Pacing::HalfInterval: {
        const int half = interval / 2;
        const bool sleeps = t < half;
        s.intervalSleepMs = sleeps ? half - t : 0;
        s.setsInterval = true;
        // Two requests share the interval, so a pass lasts twice this one.
        s.intervalText = QStringLiteral("Интервал: ") + QString::number(sleeps ? interval : 2 * t) + ms;
        break;
    }
    // One request per interval, so this mode also sets the charts' sample period: with
    // interval=200 and t=65 it sleeps 135 and the period is 0.2 s.
    case Pacing::FullInterval: {
        const bool sleeps = t < interval;
        s.intervalSleepMs = sleeps ? interval - t : 0;
        s.setsInterval = true;
        s.intervalText = QStringLiteral("Интервал: ") + QString::number(sleeps ? interval : t) + ms;
        s.setsSamplePeriod = true;
        s.samplePeriod = double(sleeps ? interval : t) / 1000.0;
        break;
    }
    // Commands are paced but leave the interval text and the sample period as they are.
    case Pacing::CommandPacing:
        s.intervalSleepMs = t < interval ? interval - t : 0;
        break;
    }
    return s;
}

} // namespace engine

const QString ECU_Thread::kLogName = QStringLiteral("LOG/ECU.log");
const QString ECU_Thread::kLinkBreakLog = QStringLiteral("\nОБРЫВ СВЯЗИ\n\n");
const QString ECU_Thread::kReconnecting = QStringLiteral("Обрыв связи. Попытка восстановления ");
const QString ECU_Thread::kReconnected = QStringLiteral("Связь с ЭБУ восстановлена");
const QString ECU_Thread::kCsvSaved = QStringLiteral("Данные записаны: ");

namespace {

// Families listed here answer 0x21 0x01 on the passport page as well, and that answer is decoded
// as equipment.
bool HasPassportRecord(int32_t family)
{
    using namespace engine;
    return family == M154R83 || family == M154E2 || family == J51R83 || family == J51E2 || family == J72E2
           || family == VS51R83 || family == VS51E2;
}

} // namespace

ECU_Thread::ECU_Thread(TCOMPortFunc &link, engine::EcuView *view, int32_t family)
    : Session(link, view, QStringLiteral("диагностика двигателя")), m_view(view), m_family(family)
{
    // Told at the pass whose line did not go in, as the log's failures are.
    m_csv.OnWriteFailed = [this](const QString &path) { showStatus(SessionStatus::File, kLogWriteFailed + path); };
}

ECU_Thread::~ECU_Thread() = default;

// EcuSession is set to the started worker and is what OpenRecordingClick checks before opening a
// recording.
bool ECU_Thread::Start(TCOMPortFunc &link, engine::EcuView *view, int32_t family)
{
    // The lease stays held until the thread has really ended, so the main
    // window's buttons stay refused meanwhile.
    if (AnyWorkerRunning(link))
        return false;
    EcuSession = platform::startWorker<ECU_Thread>(link, view, family).data();
    return true;
}

void ECU_Thread::EndStep()
{
    // The files are closed here, on the session's thread. A data file that
    // lost lines is never called saved (its failure was told at its pass,
    // or by Close), and a failed log write told earlier is not covered up.
    QString saved;
    if (m_csv.IsOpen()) {
        m_csv.Close();
        if (!m_csv.WriteFailed() && !Log.WriteFailed())
            saved = kCsvSaved + m_csv.Path();
    }
    // The closing step captures only the view and the text, not this.
    endSession([view = m_view, saved] {
        if (LinkNotice *notice = view->Notice())
            notice->CloseNotice();
        if (!saved.isEmpty())
            view->showStatus(SessionStatus::File, saved);
    });
}

void ECU_Thread::run()
{
    // opened runs once the link is up. It stamps the start time used to name the data file, and
    // starts the clock behind the statistics and the data file's time column. shown posts the link
    // text to the view.
    StartStep step{.logName = kLogName, .target = kTarget, .recorded = true};
    step.opened = [this] {
        m_started = QDateTime::currentDateTime();
        m_clock.start();
        const LinkSettings s = link().Settings();
        Log.Write(QStringLiteral("Интервал между запросами тестера: ") + QString::number(s.requestInterval)
                  + QStringLiteral("\tИнтервал Р3: ") + QString::number(s.intervalP3) + QStringLiteral("\n\n"));
        m_linkInUse = link().Adapter() ? s.port + QStringLiteral(", ") + link().Adapter()->traits().kind : s.port;
    };
    step.shown = [this] { m_view->ShowLinkInUse(m_linkInUse); };
    // EndStep runs on a failed start too, so the session is still ended through endSession.
    if (!beginSession(step)) {
        EndStep();
        return;
    }
    // Each pass posts a copy of the statistics, so the view never reads the thread's own counters.
    if (link().LinkUp == 1) {
        while (!Terminated()) {
            if (!LinkCheck())
                break;
            Pass();
            ++m_stats.passes;
            m_stats.seconds = double(m_clock.nsecsElapsed()) / 1e9;
            Post([view = m_view, stats = m_stats] {
                view->PassEnded();
                view->ShowExchangeStats(stats);
            });
        }
    }
    // 0x82 is the standard KWP2000 stop-communication request. It is sent only when the link is
    // still up after the loop.
    if (link().LinkUp == 1)
        ExchangeAndDecode({0x82}, Pacing::CommandPacing);
    EndStep();
}

// false ends the session loop; true after a restore lets the next pass run.
bool ECU_Thread::LinkCheck()
{
    // A frame cut short or garbled counts as no answer here.
    if (LastResult().answered())
        return true;
    Log.Write(kLinkBreakLog);
    return RestoreLink(kTarget, kReconnecting, kReconnected);
}

void ECU_Thread::Pass()
{
    // The page is read anew before each step: a page change in the middle
    // of a pass serves the new page at once.
    auto tab = [this] { return m_view->CurrentTab(); };
    // The table page asks for two records at half the interval each, so one pass takes the whole
    // interval.
    if (tab() == engine::EcuView::TablePage) {
        ExchangeAndDecode({0x21, 0x01}, Pacing::HalfInterval);
        ExchangeAndDecode({0x21, 0x03}, Pacing::HalfInterval);
        ActuatorBlock();
    }
    // The graph page asks for one record at full-interval pacing, which also sets the sample
    // period the strip charts use.
    if (tab() == engine::EcuView::GraphPage) {
        ExchangeAndDecode({0x21, 0x01}, Pacing::FullInterval);
        ActuatorBlock();
    }
    if (tab() == engine::EcuView::ErrorsPage) {
        ExchangeAndDecode({0x18, 0x00, 0xFF, 0x00}, Pacing::CommandPacing);
        CodeCommands();
    }
    if (tab() == engine::EcuView::PassportPage) {
        ExchangeAndDecode({0x1A, 0x80}, Pacing::FullInterval);
        // These identification records are the ones DecodeResponse flags as identification for the
        // log.
        for (uint8_t id : {0xA1, 0xA2, 0xA3})
            ExchangeAndDecode({0x21, id}, Pacing::FullInterval);
        if (HasPassportRecord(m_family))
            ExchangeAndDecode({0x21, 0x01}, Pacing::FullInterval);
    }
}

// Runs only when ActuatorPending held exactly 1. Any other value is cleared and dropped. The
// read-back request at the end runs even when no mode was set; its 0x70 answer feeds
// ShowActuatorState.
void ECU_Thread::ActuatorBlock()
{
    engine::EcuCommandFields &c = m_view->Commands();
    // Each field is taken in one step (read and cleared together), so a
    // button pressed while the block runs stays for the next pass.
    if (c.ActuatorPending.exchange(0) != 1)
        return;
    uint8_t previous = c.PreviousActuator.load();
    if (previous != 0) {
        // The previous entry is handed back (parameter 0x00) only when ReturnPrevious was set.
        if (c.ReturnPrevious.exchange(0) == 1)
            ExchangeAndDecode({0x30, previous, 0x00}, Pacing::CommandPacing);
        // Handed back, or not commanded since it last was: either way
        // nothing of it is left to hand back, so the entry the next command
        // takes under control is the one handed back when the user moves
        // on. Only if the user has not chosen another entry meanwhile.
        c.PreviousActuator.compare_exchange_strong(previous, 0);
    }
    const uint8_t current = c.CurrentActuator.load();
    switch (c.ActuatorMode.exchange(0)) {
    case 1:
        ExchangeAndDecode({0x30, current, 0x06, 0xFF}, Pacing::CommandPacing);
        break;
    case 2:
        ExchangeAndDecode({0x30, current, 0x06, 0x00}, Pacing::CommandPacing);
        break;
    case 3:
        // Only the low byte of ActuatorValue is sent: 300 & 0xFF gives 0x2C.
        ExchangeAndDecode({0x30, current, 0x07, uint8_t(c.ActuatorValue.load() & 0xFF)}, Pacing::CommandPacing);
        break;
    default:
        break;
    }
    ExchangeAndDecode({0x30, current, 0x01}, Pacing::CommandPacing);
}

// 1 and 2 send the same clear request with the group bytes 0x00 0x00 and 0xFF 0x00, and both
// record a clearing in the history. 3 is an ECU reset request.
void ECU_Thread::CodeCommands()
{
    // A clear empties the grid at once; a reset leaves it until the next
    // reading.
    switch (m_view->Commands().DtcCommand.exchange(0)) {
    case 1:
        Post([view = m_view] { view->ClearCodeGrid(); });
        ExchangeAndDecode({0x14, 0x00, 0x00}, Pacing::CommandPacing);
        History.cleared(kHistoryUnit);
        break;
    case 2:
        Post([view = m_view] { view->ClearCodeGrid(); });
        ExchangeAndDecode({0x14, 0xFF, 0x00}, Pacing::CommandPacing);
        History.cleared(kHistoryUnit);
        break;
    case 3:
        ExchangeAndDecode({0x11, 0x01}, Pacing::CommandPacing);
        break;
    default:
        break;
    }
}

void ECU_Thread::ExchangeAndDecode(std::initializer_list<uint8_t> request, Pacing mode)
{
    auto decode = [this](kwp::Answer &answer) {
        showStatus(SessionStatus::DataReceived, kDataReceived);
        DecodeResponse(answer);
    };
    // Returns the pass time plus the interval sleep to Exchange, and logs both raw timings first.
    auto pace = [this, mode](int64_t e, int64_t d) {
        Log.Write(QStringLiteral("Время обмена: ") + QString::number(e) + QStringLiteral("\n")
                  + QStringLiteral("Время обработки ответа: ") + QString::number(d) + QStringLiteral("\n\n"));
        const LinkSettings s = link().Settings();
        const engine::PacingStep step = engine::PaceExchange(mode, e, d, s.intervalP3, s.requestInterval);
        if (step.setsSamplePeriod)
            m_view->SetSamplePeriod(step.samplePeriod);
        if (step.setsInterval)
            showStatus(SessionStatus::Interval, step.intervalText);
        return step.passMs + step.intervalSleepMs;
    };
    const Exchanged x = Exchange(kTarget, request, decode, pace);
    // A request that was not sent counts nowhere.
    if (!x.sent)
        return;
    ++m_stats.requests;
    // Exchange time is summed over answered requests only, so dividing by answers gives the mean
    // exchange time.
    if (x.answered()) {
        ++m_stats.answers;
        m_stats.exchangeMsTotal += x.exchangeMs;
    }
}

// Positive answers carry the request's service byte plus 0x40: 0x61 for 0x21, 0x58 for 0x18, 0x5A
// for 0x1A, 0x70 for 0x30.
void ECU_Thread::DecodeResponse(kwp::Answer &answer)
{
    // Answers for the tester from either address of the engine unit; any
    // other is neither logged nor shown.
    if (!answer.from(0x10) && !answer.from(0x11))
        return;
    const engine::RespBytes &Resp = answer.Resp;
    const bool identification =
        Resp[0] == 0x5A || (Resp[0] == 0x61 && (Resp[1] == 0xA1 || Resp[1] == 0xA2 || Resp[1] == 0xA3));
    Log.Record(SentFrame(), answer, identification);
    // A corrupt answer is logged but not decoded.
    if (answer.corrupt())
        return;

    engine::EcuView *const view = m_view;
    // The page is read once per answer, so an answer that arrives after a page change is decoded
    // for the new page.
    const int tab = m_view->CurrentTab();
    const bool dataPage = tab == engine::EcuView::TablePage || tab == engine::EcuView::GraphPage;
    // The same 0x61 0x01 answer means live values on the data pages and equipment on the passport
    // page.
    if (dataPage && Resp[0] == 0x61 && Resp[1] == 0x01) {
        const int rows = engine::DecodeLiveRecord(m_family, Resp, answer.length, m_values);
        if (rows > 0) {
            Post([view, values = m_values, rows] { view->ShowLiveValues(values, rows); });
            const engine::FamilyInfo *info = engine::familyInfo(m_family);
            // m_csvTried allows a single attempt per session, even when opening fails. The file
            // name the view gives is used if set; otherwise one is made in LOG from the start
            // time.
            if (!m_csvTried && info && info->layout) {
                m_csvTried = true;
                // None: the session goes on.
                const QString named = m_view->CsvFile();
                if (named.isEmpty() ? m_csv.Open(QStringLiteral("LOG"), m_started, *info->layout)
                                    : m_csv.OpenFile(named, *info->layout))
                    History.file(QStringLiteral("csv"), m_csv.Path());
            }
            // The time column is seconds since the link opened.
            m_csv.Write(double(m_clock.nsecsElapsed()) / 1e9, m_values, rows);
            recordLive(rows);
        }
    }
    if (dataPage && Resp[0] == 0x61 && Resp[1] == 0x03) {
        const int rows = engine::DecodeConverterRecord(m_family, Resp, answer.length, m_converter);
        if (rows > 0)
            Post([view, values = m_converter, rows] { view->ShowConverterValues(values, rows); });
    }
    if (dataPage && Resp[0] == 0x70)
        Post([view, state = engine::DecodeActuatorState(m_family, Resp, answer.length)] {
            view->ShowActuatorState(state);
        });
    if (tab == engine::EcuView::ErrorsPage && Resp[0] == 0x58) {
        const engine::TroubleCodes codes = engine::DecodeTroubleCodes(m_family, Resp, answer.length);
        recordCodes(codes);
        Post([view, codes] { view->ShowTroubleCodes(codes); });
    }
    if (tab == engine::EcuView::PassportPage) {
        if (Resp[0] == 0x5A && Resp[1] == 0x80) {
            const auto rows = engine::DecodeUnitPassport(m_family, Resp, answer.length);
            recordUnitPassport(rows);
            Post([view, rows] { view->ShowUnitPassport(rows); });
        }
        // DecodeVehiclePassport decides by itself whether the answer is a vehicle passport row.
        if (const auto row = engine::DecodeVehiclePassport(Resp, answer.length)) {
            recordVehiclePassport(row->row, row->text);
            Post([view, row = *row] { view->ShowVehiclePassport(row.row, row.text); });
        }
        if (Resp[0] == 0x61 && Resp[1] == 0x01)
            Post([view, equipment = engine::DecodeEquipment(m_family, Resp, answer.length)] {
                view->ShowEquipment(equipment);
            });
    }
}

// ---------------------------------------------------------------- history

namespace {

// A passport field the unit left empty or unread names nothing.
QString identifying(const QString &text)
{
    // Returns the trimmed text, or an empty string when the field holds NoValueText.
    const QString t = text.trimmed();
    return t == QLatin1String(engine::NoValueText) ? QString() : t;
}

} // namespace

void ECU_Thread::recordCodes(const engine::TroubleCodes &codes)
{
    QList<history::CodeRow> rows;
    for (const engine::TroubleCodeRow &r : codes.rows)
        rows.append({r.code, r.description});
    History.codes(kHistoryUnit, rows);
}

void ECU_Thread::recordUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows)
{
    const engine::FamilyInfo *info = engine::familyInfo(m_family);
    QList<history::Line> lines;
    for (size_t r = 0; r < rows.size(); ++r) {
        // Captions come from the family's identification table; rows beyond it, or a family with
        // no info, get the row number, as "3".
        const QString caption = info && r < info->identification.ecuPassport.size()
                                    ? QString::fromUtf8(info->identification.ecuPassport[r]).trimmed()
                                    : QString::number(r);
        lines.append(history::Line{{}, caption, rows[r].trimmed()});
    }
    // Row 1 is the unit's serial number, row 0 the car's model.
    history::Identity car;
    if (const QString serial = identifying(rows[1]); !serial.isEmpty())
        car.serials << serial;
    car.model = identifying(rows[0]);
    History.identified(car);
    History.passport(kHistoryUnit, lines);
}

// All rows seen so far are kept, and the whole vehicle passport is written to the history again on
// every row.
void ECU_Thread::recordVehiclePassport(int row, const QString &text)
{
    if (row < 0 || row >= engine::VehiclePassportRows)
        return;
    m_vehiclePassport[size_t(row)] = text.trimmed();
    // Row 0 is the body's serial number: the VIN.
    if (row == 0)
        if (const QString vin = identifying(text); !vin.isEmpty())
            History.identified(history::Identity{vin, {}, {}});
    const engine::FamilyInfo *info = engine::familyInfo(m_family);
    QList<history::Line> lines;
    for (size_t r = 0; r < m_vehiclePassport.size(); ++r)
        lines.append(history::Line{{},
                                   info && r < info->identification.vehiclePassport.size()
                                       ? QString::fromUtf8(info->identification.vehiclePassport[r]).trimmed()
                                       : QString::number(r),
                                   m_vehiclePassport[r]});
    History.passport(QStringLiteral("vehicle"), lines);
}

// Only rows up to the layout's count that carry a number go to the history; text-only values are
// skipped.
void ECU_Thread::recordLive(int rows)
{
    if (!History.on())
        return;
    const engine::FamilyInfo *info = engine::familyInfo(m_family);
    if (!info || !info->layout)
        return;
    const int n = std::min(rows, info->layout->rowCount());
    for (int r = 0; r < n; ++r)
        if (const std::optional<double> &v = m_values[size_t(r)].number)
            History.live(kHistoryUnit, info->layout->rows[size_t(r)].shortNameText(), *v);
}
