/*
 * Runs configuration detection on a worker thread. run opens a session, probes the engine unit and
 * then each further unit in a fixed order. Each stage connects at one or more addresses, sends its
 * requests and closes with 0x82. Answers are decoded on this thread by DetectionDecoder, and each
 * finding is stored in m_found and also posted to the view, so the window follows the same order.
 * At the end the findings go to the history and the session ends, clearing DetectionThread.
 */
#include "detect/defineecu.h"

#include "link/comport.h"
#include "link/workers.h"

#include <algorithm>

const QString Define_ECU::kEngineNotFound = QStringLiteral("Не удалось соединиться с ЭБУ");
const QString Define_ECU::kLogPath = QStringLiteral("LOG/define.log");

using detect::Field;
using detect::Unit;

namespace {

const QString kAbsent = QStringLiteral("Отсутствует");
constexpr int kUnitPauseMs = 200;

} // namespace

// m_gas is read from the view here in the constructor, so the walk itself never touches the
// window.
Define_ECU::Define_ECU(TCOMPortFunc &link, DetectionView *view)
    : Session(link, view, QStringLiteral("определение конфигурации")), m_view(view), m_gas(view->GasChosen())
{}

// ---------------------------------------------------------------- window

void Define_ECU::showFinding(detect::Slot slot, const QString &text)
{
    // Stored on this thread before posting, so recordConfiguration sees the text whether or not
    // the view has shown it yet.
    m_found.setText(slot, text);
    Post([this, slot, text] { m_view->showFinding(slot, text); });
}

void Define_ECU::showFound(detect::Unit unit, bool found)
{
    m_found.setFound(unit, found);
    Post([this, unit, found] { m_view->showFound(unit, found); });
}

void Define_ECU::Progress(int steps)
{
    Post([this, steps] { m_view->AdvanceProgress(steps); });
}

void Define_ECU::recordConfiguration()
{
    // Lines come in configurationLines order, with the first member of each history line left
    // default.
    QList<history::Line> lines;
    for (const platform::ReportLine &l : detect::configurationLines(m_found))
        lines.append(history::Line{{}, l.caption, l.value});
    // A walk that found nothing leaves no visit.
    if (lines.isEmpty())
        return;
    // The car is named only by the engine unit's serial and model; with both empty, identified is
    // skipped but the configuration is still recorded.
    history::Identity car;
    if (const QString serial = m_found.text({Unit::Engine, Field::Serial}); !serial.isEmpty())
        car.serials << serial;
    car.model = m_found.text({Unit::Engine, Field::Model});
    if (!car.empty() || !car.model.isEmpty())
        History.identified(car);
    History.configured(lines);
}

void Define_ECU::EndStep()
{
    // Runs on every exit of run, so the history gets whatever was found even when the walk stopped
    // early.
    recordConfiguration();
    // The walk's end tells nothing of a link: the panel says which units
    // answered.
    endSession(
        [this] {
            // Cleared only if it still names this worker, so a pointer to a later detection is
            // left alone.
            if (DetectionThread == this)
                DetectionThread = nullptr;
        },
        false);
}

bool Define_ECU::PauseOrStop()
{
    return SleepOrStop(kUnitPauseMs);
}

// ---------------------------------------------------------------- exchanges

void Define_ECU::DecodeDetection(uint8_t target, const kwp::Answer &answer)
{
    // The sent frame is passed so that the logged record shows the request next to its answer.
    const detect::DetectionDecoder::Outcome o = m_decoder.Decode(target, answer, reinterpret_cast<const uint8_t *>(SentFrame().constData()),
                                                                 int(SentFrame().size()));
    // A 0xC1 answer marks the port's link as up.
    if (o.linkUp)
        link().LinkUp = 1;
    Log.WriteBytes(o.log);
    if (o.negative)
        showStatus(SessionStatus::Negative, *o.negative);
    if (o.findings.empty())
        return;
    for (const detect::Finding &f : o.findings)
        m_found.setText(f.slot, f.text);
    // The findings are copied into the lambda because o is gone by the time the UI thread runs it.
    Post([this, findings = o.findings] {
        for (const detect::Finding &f : findings)
            m_view->showFinding(f.slot, f.text);
    });
}

void Define_ECU::Request(uint8_t target, std::initializer_list<uint8_t> bytes)
{
    // After a bounded stop only the StopCommunication that closes the unit's
    // session still goes out (Session::Exchange sees to it).
    auto pace = [this](int64_t e, int64_t d) {
        showStatus(SessionStatus::Interval, QString::number(d));
        return e + std::max<int64_t>(link().Settings().intervalP3, d);
    };
    Exchange(target, bytes, [this, target](kwp::Answer &answer) { DecodeDetection(target, answer); }, pace);
}

uint8_t Define_ECU::TryAddresses(std::initializer_list<uint8_t> addresses)
{
    // Addresses are tried in the order given and the first that connects wins. A stop returns 0
    // just like a miss, and callers tell the two apart with StoppingNow.
    for (uint8_t a : addresses) {
        if (StoppingNow())
            return 0;
        if (Connect(a))
            return a;
    }
    return 0;
}

// The progress counts passed in equal the steps the stage takes when its unit is found, so the bar
// ends at the same place: a climate unit counts 1+1+1 when found and 3 when not.
void Define_ECU::notFound(int progress, detect::Unit unit, const QString &status, const QString &log)
{
    Progress(progress);
    showFound(unit, false);
    showFinding({unit, detect::Field::Type}, kAbsent);
    showStatus(SessionStatus::Progress, status);
    Log.Write(log);
}

// ---------------------------------------------------------------- stages

bool Define_ECU::EngineStage()
{
    // The engine unit is tried at 0x10, then at 0x11.
    uint8_t target = 0x10;
    bool up = Connect(target);
    // No echo: no adapter on the line, and the user has been told.
    if (!up && !Echoed())
        return false;
    if (!up && !StoppingNow()) {
        target = 0x11;
        up = Connect(target);
    }
    if (!up) {
        // Stopped (bounded) before both addresses were tried: nothing is known.
        if (StoppingNow())
            return false;
        const QString &text = kEngineNotFound;
        // Seven steps, as a found engine unit counts: 1 for the connect, 4 identification
        // requests, then 1 each for 0x21 0xA0 and 0x82. The walk goes on to the further units.
        Progress(7);
        showFinding({Unit::Engine, Field::Type}, text);
        showStatus(SessionStatus::Progress, QStringLiteral(" ") + text);
        Log.Write(text + QStringLiteral(" \n\n"));
        return true;
    }
    Progress(1);
    Log.Write(QStringLiteral("Блок управления двигателем \n\n"));
    // Identification decodes these four answers as model, serial, vehicle and firmware, and the
    // firmware answer also sets the controller type.
    for (uint8_t id : {0x90, 0x91, 0x97, 0x9A}) {
        Request(target, {0x1A, id});
        Progress(1);
    }
    // With ГАЗ chosen, eight more options are asked with no progress step, so the bar's total
    // doesn't depend on the choice. Identification has no rule for them, so their answers are only
    // logged.
    if (m_gas)
        for (uint8_t id : {0x80, 0x92, 0x93, 0x94, 0x95, 0x96, 0x98, 0x99})
            Request(target, {0x1A, id});
    // Data decodes its 0x61 answer into the immobilizer's state.
    Request(target, {0x21, 0xA0});
    Progress(1);
    Request(target, {0x82});
    Progress(1);
    return true;
}

void Define_ECU::ImmobilizerStage()
{
    if (!Connect(0xC0)) {
        if (StoppingNow())
            return;
        notFound(3, Unit::Immobilizer, QStringLiteral(" АПС не найден"), QStringLiteral("АПС не найден \n\n"));
        return;
    }
    Progress(1);
    showFound(Unit::Immobilizer, true);

    // The type comes from a plain exchange: not decoded, not logged.
    const LinkResult plain = Plain(0xC0, {0x1A, 0x80});
    // ImmobilizerTypeOf gives an empty type unless the answer is a positive 0x5A of at least three
    // bytes; an empty type skips the log line and the finding.
    const QString type = detect::ImmobilizerTypeOf(plain.answered(), plain.answer);
    Progress(1);
    if (!type.isEmpty()) {
        Log.Write(type + QStringLiteral(" \n\n"));
        showFinding({Unit::Immobilizer, Field::Type}, type);
        // Only АПС6 is asked option 0x91, so the stage counts 4 steps for it and 3 otherwise.
        if (type == QStringLiteral("АПС6")) {
            Request(0xC0, {0x1A, 0x91});
            Progress(1);
        }
    }
    Request(0xC0, {0x82});
    Progress(1);
}

void Define_ECU::BodyStage()
{
    // The address that answers decides the body type; 0x41, 0xA1 and 0xA0 are tried in that order.
    const uint8_t a = TryAddresses({0x41, 0xA1, 0xA0});
    if (a == 0) {
        if (StoppingNow())
            return;
        notFound(3, Unit::Body, QStringLiteral(" Электропакет не найден"),
                 QStringLiteral("Электропакет не найден \n\n"));
        return;
    }
    Progress(1);
    showFound(Unit::Body, true);
    if (a == 0x41) {
        Log.Write(QStringLiteral("Электропакет ПРИОРА \n\n"));
        showFinding({Unit::Body, Field::Type}, QStringLiteral("PRIORA"));
        // This overrides whatever ImmobilizerStage set for the immobilizer, because the stages run
        // in order.
        showFinding({Unit::Immobilizer, Field::Type}, QStringLiteral("АПС PRIORA"));
        showFound(Unit::Immobilizer, true);
    } else if (a == 0xA0) {
        Log.Write(QStringLiteral("Электропакет Калина НОРМА \n\n"));
        showFinding({Unit::Body, Field::Type}, QStringLiteral("Калина НОРМА"));
    } else {
        Log.Write(QStringLiteral("Электропакет Калина ЛЮКС \n\n"));
        showFinding({Unit::Body, Field::Type}, QStringLiteral("Калина ЛЮКС"));
        // The body controller answers only StopCommunication here; its
        // identifier is read from the immobilizer part at 0xC0.
        Request(0xA1, {0x82});
        // If 0xC0 doesn't connect, the stage ends without the identifier and without its last two
        // progress steps.
        if (!Connect(0xC0))
            return;
    }
    // Identification reads 7 characters from byte 2 of an answer from 0xC0 or 0xA0, and 16 from
    // byte 21 of an answer from 0x41.
    const uint8_t idUnit = a == 0xA1 ? 0xC0 : a;
    Request(idUnit, {0x1A, 0x80});
    Progress(1);
    Request(idUnit, {0x82});
    Progress(1);
}

void Define_ECU::ClimateStage()
{
    if (!Connect(0xB1)) {
        if (StoppingNow())
            return;
        notFound(3, Unit::Climate, QStringLiteral(" САУО/САУКУ не найден"),
                 QStringLiteral("САУО/САУКУ не найден \n\n"));
        return;
    }
    Progress(1);
    Log.Write(QStringLiteral("САУО/САУКУ \n\n"));
    showFound(Unit::Climate, true);
    Request(0xB1, {0x1A, 0x80});
    Progress(1);
    Request(0xB1, {0x82});
    Progress(1);
}

void Define_ECU::SteeringStage()
{
    // A unit at 0x04 is sent no 0x1A, only the 0x21 0x80 read, which Data judges with MandoTypeOf.
    // That takes 3 steps; 0x30 or 0x60 take 4.
    const uint8_t a = TryAddresses({0x04, 0x30, 0x60});
    if (a == 0) {
        if (StoppingNow())
            return;
        notFound(3, Unit::Steering, QStringLiteral(" ЭУР не найден"), QStringLiteral("ЭМУР не найден \n\n"));
        return;
    }
    Progress(1);
    Log.Write(QStringLiteral("ЭМУР \n\n"));
    showFound(Unit::Steering, true);
    if (a != 0x04) {
        Request(a, {0x1A, 0x80});
        Progress(1);
    }
    Request(a, {0x21, 0x80});
    Progress(1);
    Request(a, {0x82});
    Progress(1);
}

void Define_ECU::AbsStage()
{
    uint8_t a = 0x22;
    bool up = Connect(a);
    Progress(1);
    if (!up && !StoppingNow()) {
        // Only 0x22 has rules in Identification, so a unit at 0x1F is logged and marked found but
        // sets no text.
        a = 0x1F;
        up = Connect(a);
    }
    if (!up) {
        if (StoppingNow())
            return;
        // The step after the first address already counted.
        notFound(2, Unit::Abs, QStringLiteral(" ABS не найдена"), QStringLiteral("ABS не найдена \n\n"));
        return;
    }
    Log.Write(QStringLiteral("ABS \n\n"));
    showFound(Unit::Abs, true);
    Request(a, {0x1A, 0x80});
    Progress(1);
    Request(a, {0x82});
    Progress(1);
}

void Define_ECU::AirbagStage()
{
    if (!Connect(0x2C)) {
        if (StoppingNow())
            return;
        notFound(3, Unit::Airbag, QStringLiteral(" Блок подушек безопасности не найден"),
                 QStringLiteral("Блок подушек безопасности не найден \n\n"));
        return;
    }
    Progress(1);
    Log.Write(QStringLiteral("Подушки безопасности \n\n"));
    showFound(Unit::Airbag, true);
    // Data turns this answer into the part number and the channel count.
    Request(0x2C, {0x21, 0x80});
    Progress(1);
    Request(0x2C, {0x82});
    Progress(1);
}

// ---------------------------------------------------------------- walk

void Define_ECU::run()
{
    StartStep step{.logName = kLogPath, .pause = false, .recorded = true};
    step.shown = [view = m_view] { view->showStatus(SessionStatus::Interval, QString()); };
    // A session that fails to begin still goes through EndStep, so DetectionThread is cleared.
    if (!beginSession(step)) {
        EndStep();
        return;
    }
    Progress(1);

    // The pause comes before the engine stage too. A false from EngineStage ends the walk without
    // trying the further units.
    if (PauseOrStop() || !EngineStage()) {
        EndStep();
        return;
    }
    using Stage = void (Define_ECU::*)();
    // The order matters: BodyStage can overwrite the immobilizer findings that ImmobilizerStage
    // wrote.
    const Stage stages[] = {&Define_ECU::ImmobilizerStage, &Define_ECU::BodyStage, &Define_ECU::ClimateStage,
                            &Define_ECU::SteeringStage,    &Define_ECU::AbsStage,  &Define_ECU::AirbagStage};
    for (Stage s : stages) {
        // A user's cancel is noticed here, between units: the stage in
        // progress has been finished. Closing the window (the bounded stop)
        // is noticed inside a stage too, between its addresses, wake-up
        // attempts and requests: the unit in progress is then only sent its
        // StopCommunication.
        if (PauseOrStop())
            break;
        (this->*s)();
    }
    EndStep();
}

void StartDefineEcu(TCOMPortFunc &link, DetectionView *view)
{
    // A null view, or any worker already running on the link, makes this a no-op, so this call
    // never starts a second worker.
    if (!view || AnyWorkerRunning(link))
        return;
    view->SetLinkButtonsEnabled(false);
    // The raw pointer from data() is kept in DetectionThread until EndStep clears it.
    DetectionThread = platform::startWorker<Define_ECU>(link, view).data();
}
