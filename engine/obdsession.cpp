/*
 * Runs one OBD-II diagnosis on a worker over the functional address: run opens the session,
 * discover gathers each unit's supported-PID bitmaps into m_supported, then the chosen task reads
 * identification, reads codes and the freeze frame, clears codes, or polls live values until
 * stopped. Every request goes through ask, which exchanges it, splits the answers by sending unit
 * and logs them. Results reach the view only through Post. note shows each distinct warning once,
 * and m_silentPasses counts answerless live passes to decide when the link is restored.
 */
#include "engine/obdsession.h"

#include "engine/obdpids.h"
#include "link/frame.h"
#include "link/hex.h"
#include "link/workers.h"

#include <algorithm>
#include <set>

namespace obd {

const QString ObdSession::kLogName = QStringLiteral("LOG/obd.log");
const QString ObdSession::kFastInit = QStringLiteral("ISO 14230-4, быстрая инициализация");
const QString ObdSession::kNoAnswer =
    QStringLiteral("Ни один блок не ответил на функциональный адрес 33: пробовали быструю инициализацию ISO 14230-4");
const QString ObdSession::kReconnecting = QStringLiteral("Обрыв связи. Попытка восстановления ");

namespace {

constexpr uint8_t kAddress = kwp::kFunctionalObd;
// Passes without a single answer before the link counts as lost.
constexpr int kSilentPassesLost = 2;

} // namespace

// Units are named the same way as PIDs, by two upper-case hex digits.
QString ecuText(uint8_t ecu)
{
    return pidText(ecu);
}

ObdSession::ObdSession(TCOMPortFunc &link, ObdView *view, ObdTask task)
    : Session(link, view, QStringLiteral("Диагностика OBD-II")), m_view(view), m_task(task)
{}

bool ObdSession::launch(TCOMPortFunc &link, ObdView *view, ObdTask task)
{
    // Refuses while another worker is running on the link; the caller learns it from the false
    // return.
    if (AnyWorkerRunning(link))
        return false;
    EcuSession = platform::startWorker<ObdSession>(link, view, task).data();
    return true;
}

void ObdSession::note(const QString &text)
{
    // m_told keeps every text already given, so a warning raised on each live pass is logged and
    // shown only the first time.
    if (m_told.contains(text))
        return;
    m_told.insert(text);
    Log.Write(text + QStringLiteral("\n\n"));
    Post([view = m_view, text] { view->showNote(text); });
}

std::vector<EcuFrame> ObdSession::ask(std::initializer_list<uint8_t> request)
{
    const int p3 = link().Settings().intervalP3;
    const Exchanged x =
        Exchange(kAddress, request.begin(), int(request.size()), {}, HoldAfterDecoding([p3] { return p3; }));
    if (!x.link.heard())
        return {};
    int garbled = 0;
    // What came after the first answer is in gathered and is split along with it, so every unit
    // that answered within the hold is returned.
    std::vector<EcuFrame> frames = splitAnswers(x.link.received + x.link.gathered, &garbled);
    Log.Write(QStringLiteral("Запрос:\t") + QString::fromLatin1(x.link.request.toHex(' ')) + QStringLiteral("\n"));
    for (const EcuFrame &f : frames)
        Log.Write(QStringLiteral("Ответ %1:\t").arg(ecuText(f.ecu)) + QString::fromLatin1(f.data.toHex(' '))
                  + QStringLiteral("\n"));
    Log.Write(QStringLiteral("\n"));
    // Garbled frames are only reported; the frames that did parse are still returned.
    if (garbled > 0)
        note(QStringLiteral("Искажённый ответ на запрос %1 (несколько блоков сразу?): пропущен")
                 .arg(QString::fromLatin1(
                          QByteArray(reinterpret_cast<const char *>(request.begin()), qsizetype(request.size()))
                              .toHex(' '))
                          .toUpper()));
    return frames;
}

void ObdSession::run()
{
    StartStep step{.logName = kLogName};
    step.target = kAddress;
    if (!beginSession(step)) {
        if (Echoed())
            Post([view = m_view] { view->showNote(kNoAnswer); });
        endSession();
        return;
    }
    Post([view = m_view] { view->showProtocol(kFastInit); });
    discover();
    switch (m_task) {
    case ObdTask::Ident:
        identify();
        break;
    case ObdTask::Codes:
        readCodes();
        readFreezeFrame();
        break;
    case ObdTask::ClearCodes:
        clearCodes();
        break;
    case ObdTask::Live:
        // After two passes in a row with no answer the link is restored; a failed restore ends
        // polling.
        while (!Terminated()) {
            livePass();
            if (m_silentPasses >= kSilentPassesLost && !RestoreLink(kAddress, kReconnecting, QString()))
                break;
        }
        break;
    }
    Post([view = m_view] { view->passEnded(); });
    // Service 82 (ISO 14230 stop communication) is sent only while LinkUp is 1; endSession runs
    // either way.
    if (link().LinkUp == 1)
        ask({0x82});
    endSession();
}

void ObdSession::discover()
{
    // Ranges are asked 00, 20, ... E0, and the walk stops at the first range no unit claims: a
    // unit whose 00 map sets the bit for 20 makes it ask 01 20 next.
    for (int base = 0; base <= 0xE0 && !Terminated(); base += 0x20) {
        bool more = false;
        for (const EcuFrame &f : ask({0x01, uint8_t(base)})) {
            if (f.data.size() < 2 || uint8_t(f.data[0]) != 0x41 || uint8_t(f.data[1]) != base)
                continue;
            // A unit enters m_supported with its first positive answer for this base, even when
            // add then refuses its bytes.
            SupportedPids &s = m_supported[f.ecu];
            if (s.add(uint8_t(base), reinterpret_cast<const uint8_t *>(f.data.constData()) + 2, int(f.data.size()) - 2))
                more = more || s.claimsNext(uint8_t(base));
        }
        if (!more)
            break;
    }
    for (const auto &[ecu, s] : m_supported) {
        const std::vector<uint8_t> unknown = s.unknown();
        if (!unknown.empty()) {
            QStringList pids;
            for (uint8_t p : unknown)
                pids << pidText(p);
            note(QStringLiteral(
                     "Блок %1 заявляет параметры, которых нет в J1979 для этой программы: %2 (не опрашиваются)")
                     .arg(ecuText(ecu), pids.join(QStringLiteral(", "))));
        }
        // Each unit's readable list is posted, even when empty.
        Post([view = m_view, ecu, pids = s.readable()] { view->showSupported(ecu, pids); });
    }
    if (m_supported.empty())
        note(QStringLiteral("Ни один блок не ответил на запрос поддерживаемых параметров (01 00)"));
}

void ObdSession::livePass()
{
    // PIDs of all units are merged and sorted so each is asked once per pass; the functional
    // request brings the answer of every unit that has it.
    std::vector<uint8_t> pids;
    for (const auto &[ecu, s] : m_supported)
        for (uint8_t p : s.readable())
            if (std::find(pids.begin(), pids.end(), p) == pids.end())
                pids.push_back(p);
    std::sort(pids.begin(), pids.end());
    std::vector<EcuValue> values;
    bool heard = false;
    for (uint8_t pid : pids) {
        if (Terminated())
            break;
        const PidRow *row = findPid(pid);
        for (const EcuFrame &f : ask({0x01, pid})) {
            heard = true;
            const auto *d = reinterpret_cast<const uint8_t *>(f.data.constData());
            if (f.data.size() >= 3 && d[0] == 0x7F && d[1] == 0x01) {
                note(QStringLiteral("Блок %1 заявил параметр %2, но отказал в нём (7F 01 %3): больше не опрашивается")
                         .arg(ecuText(f.ecu), pidText(pid), pidText(d[2])));
                // Only this unit forgets the PID; it is still asked while another unit claims it.
                m_supported[f.ecu].forget(pid);
                continue;
            }
            // A positive answer for another PID, or for a PID with no row, is dropped.
            if (f.data.size() < 2 || d[0] != 0x41 || d[1] != pid || !row)
                continue;
            const engine::LiveValue v = decodePid(*row, d + 2, int(f.data.size()) - 2);
            if (v.text.isEmpty()) {
                note(QStringLiteral("Блок %1: ответ на параметр %2 короче, чем положено: пропущен")
                         .arg(ecuText(f.ecu), pidText(pid)));
                continue;
            }
            values.push_back({f.ecu, pid, v});
        }
    }
    // Any answer, a refusal included, resets the count, and so does a pass with nothing to ask;
    // two silent passes in a row reach kSilentPassesLost.
    m_silentPasses = heard || pids.empty() ? 0 : m_silentPasses + 1;
    // A pass the stop cut before its first answer shows nothing.
    if (values.empty() && Terminated())
        return;
    Post([view = m_view, values = std::move(values)] {
        view->showValues(values);
        view->passEnded();
    });
    // With nothing left to ask, the session stops itself after showing the pass, which ends run's
    // loop.
    if (pids.empty())
        Terminate();
}

void ObdSession::identify()
{
    for (const uint8_t pid : {uint8_t(0x01), uint8_t(0x41)}) {
        for (const EcuFrame &f : ask({0x01, pid})) {
            const auto *d = reinterpret_cast<const uint8_t *>(f.data.constData());
            if (f.data.size() < 2 || d[0] != 0x41 || d[1] != pid)
                continue;
            if (const std::optional<Readiness> r = decodeReadiness(pid, d + 2, int(f.data.size()) - 2))
                Post([view = m_view, ecu = f.ecu, r = *r] { view->showReadiness(ecu, r); });
        }
        // This drive cycle's monitors only from a unit that claims them.
        bool any41 = false;
        for (const auto &[ecu, s] : m_supported)
            any41 = any41 || s.has(0x41);
        // Breaking here after the 01 round skips 41.
        if (!any41)
            break;
    }
    // Each type is preceded by its count request, 01, 03 or 05, whose answer gives the frame count
    // joinInfo checks.
    readInfo(InfoType::Vin, 0x01);
    readInfo(InfoType::CalibrationIds, 0x03);
    readInfo(InfoType::Cvn, 0x05);
}

void ObdSession::readInfo(InfoType type, uint8_t countType)
{
    std::map<uint8_t, int> expected;
    for (const EcuFrame &f : ask({0x09, countType}))
        if (f.data.size() >= 3 && uint8_t(f.data[0]) == 0x49 && uint8_t(f.data[1]) == countType)
            expected[f.ecu] = uint8_t(f.data[2]);
    std::map<uint8_t, std::vector<QByteArray>> frames;
    for (const EcuFrame &f : ask({0x09, uint8_t(type)}))
        frames[f.ecu].push_back(f.data);
    for (const auto &[ecu, list] : frames) {
        // A unit answering with a single negative frame does not give this type and is passed over
        // without a note.
        if (list.size() == 1 && list.front().size() >= 2 && uint8_t(list.front()[0]) == 0x7F)
            continue;
        // A unit that gave no count is joined with 0, which skips the count check.
        const InfoResult r = joinInfo(type, list, expected.count(ecu) ? expected[ecu] : 0);
        if (!r.ok) {
            // Indexed by the InfoType value, 2, 4 or 6.
            static const char *const kWhat[] = {"", "", "VIN", "", "идентификаторы калибровки", "", "CVN"};
            note(QStringLiteral("Блок %1: %2 не прочитаны: %3")
                     .arg(ecuText(ecu), QString::fromUtf8(kWhat[size_t(type)]), r.error));
            continue;
        }
        Post([view = m_view, ecu, type, r] { view->showInfo(ecu, type, r); });
    }
}

void ObdSession::readCodes()
{
    for (const CodeStatus status : {CodeStatus::Stored, CodeStatus::Pending, CodeStatus::Permanent}) {
        std::map<uint8_t, QStringList> codes;
        std::map<uint8_t, bool> answered;
        // One unit's answers are merged, as its codes may come in several frames; a unit is shown
        // if any frame was a positive answer of this service, even with no codes.
        for (const EcuFrame &f : ask({codeService(status)})) {
            const auto got =
                decodeCodes(status, reinterpret_cast<const uint8_t *>(f.data.constData()), int(f.data.size()));
            if (!got)
                continue;
            answered[f.ecu] = true;
            codes[f.ecu] += *got;
        }
        for (const auto &[ecu, on] : answered)
            Post([view = m_view, ecu, status, list = codes[ecu]] { view->showCodes(ecu, status, list); });
    }
}

void ObdSession::readFreezeFrame()
{
    // Which unit stored a freeze frame, by which code; then their freeze
    // frames' PIDs, each asked once for every unit that has it.
    std::map<uint8_t, QString> stored;
    // 02 02 00 asks PID 02 of freeze frame 0; units answering 00 00 stored none and are left out.
    for (const EcuFrame &f : ask({0x02, 0x02, 0x00})) {
        const std::optional<QString> code =
            decodeFreezeCode(reinterpret_cast<const uint8_t *>(f.data.constData()), int(f.data.size()));
        if (code && !code->isEmpty())
            stored[f.ecu] = *code;
    }
    if (stored.empty())
        return;
    std::map<uint8_t, SupportedPids> freeze;
    for (int base = 0; base <= 0xE0 && !Terminated(); base += 0x20) {
        bool more = false;
        for (const EcuFrame &b : ask({0x02, uint8_t(base), 0x00}))
            if (stored.count(b.ecu) && b.data.size() >= 7 && uint8_t(b.data[0]) == 0x42 && uint8_t(b.data[1]) == base
                && freeze[b.ecu].add(uint8_t(base), reinterpret_cast<const uint8_t *>(b.data.constData()) + 3,
                                     int(b.data.size()) - 3))
                more = more || freeze[b.ecu].claimsNext(uint8_t(base));
        if (!more)
            break;
    }
    std::set<uint8_t> pids;
    for (const auto &[ecu, s] : freeze)
        for (uint8_t pid : s.readable())
            if (const PidRow *row = findPid(pid); row && row->kind != PidKind::FreezeCode)
                pids.insert(pid);
    std::map<uint8_t, std::vector<EcuValue>> values;
    for (uint8_t pid : pids) {
        if (Terminated())
            break;
        for (const EcuFrame &v : ask({0x02, pid, 0x00})) {
            const auto *d = reinterpret_cast<const uint8_t *>(v.data.constData());
            if (!stored.count(v.ecu) || v.data.size() < 3 || d[0] != 0x42 || d[1] != pid)
                continue;
            // findPid is not null here, as only PIDs with a row entered the set.
            const engine::LiveValue value = decodePid(*findPid(pid), d + 3, int(v.data.size()) - 3);
            if (!value.text.isEmpty())
                values[v.ecu].push_back({v.ecu, pid, value});
        }
    }
    // Every unit with a stored code is shown, with an empty list when none of its PIDs decoded.
    for (const auto &[ecu, code] : stored)
        Post([view = m_view, ecu, code, list = values[ecu]] { view->showFreezeFrame(ecu, code, list); });
}

void ObdSession::clearCodes()
{
    // Codes are read before and after clearing, so the view shows what was there and what remains.
    readCodes();
    // Asked twice, as the engine units' own clearing is: a unit busy with
    // the first may take the second.
    std::vector<uint8_t> confirmed;
    // A unit that answers 44 to both requests is still listed once.
    for (int i = 0; i < 2; ++i)
        for (const EcuFrame &f : ask({0x04}))
            if (!f.data.isEmpty() && uint8_t(f.data[0]) == 0x44
                && std::find(confirmed.begin(), confirmed.end(), f.ecu) == confirmed.end())
                confirmed.push_back(f.ecu);
    Post([view = m_view, confirmed] { view->showCleared(confirmed); });
    readCodes();
}

} // namespace obd
