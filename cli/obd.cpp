/*
 * Runs the generic OBD-II commands. runObd chooses a task from the command name, launches an
 * ObdSession with an ObdPrinter as its view, waits for the link workers, and then prints from what
 * the printer gathered and turns that into an exit status. ObdPrinter prints live passes as they
 * arrive. For ident and the code commands it only collects protocol, supported PIDs, readiness,
 * info, codes and freeze frames, which printIdent and printCodes print once the session has ended.
 * Codes go into two sets, before and after a clearing, and showCleared switches between them.
 */
#include "cli/obd.h"

#include "cli/output.h"
#include "engine/obdcodetexts.h"
#include "engine/obdpids.h"
#include "engine/obdsession.h"
#include "link/comport.h"
#include "link/workers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <set>

namespace cli {

namespace {

using namespace obd;

// When the PID has no table row, caption and unit stay empty, and a value without a number is
// written as null.
QJsonObject valueJson(const EcuValue &v)
{
    const PidRow *row = findPid(v.pid);
    QJsonObject o{{"pid", pidText(v.pid)},
                  {"ecu", ecuText(v.ecu)},
                  {"caption", row ? row->captionText() : QString()},
                  {"value", v.value.number ? QJsonValue(*v.value.number) : QJsonValue()},
                  {"unit", row ? row->unitText() : QString()},
                  {"text", v.value.text}};
    return o;
}

QString valueLine(const EcuValue &v)
{
    const PidRow *row = findPid(v.pid);
    // The unit and its leading space are added only when the row exists and its unit text is not
    // empty.
    const QString unit = row && *row->unit ? QStringLiteral(" ") + row->unitText() : QString();
    return QStringLiteral("%1 %2 %3: %4%5")
        .arg(ecuText(v.ecu), pidText(v.pid), row ? row->captionText() : QString(), v.value.text, unit);
}

class ObdPrinter : public ObdView {
public:
    ObdPrinter(const Options &o) : m_json(o.json), m_command(o.command), m_durationS(o.durationS) { m_clock.start(); }

    void showStatus(SessionStatus status, const QString &text) override
    {
        // Only panels 1 and 2 matter here: the text for panel 1 is kept, and non-empty text for
        // panel 2 goes to stderr.
        const int panel = standardPanel(status);
        if (panel == 1)
            lastPanel1 = text;
        if (panel == 2 && !text.isEmpty())
            Err(text.trimmed());
    }
    void SessionStarted() override {}
    void SessionEnded() override {}

    void showProtocol(const QString &p) override { protocol = p; }
    void showSupported(uint8_t ecu, const std::vector<uint8_t> &pids) override { supported[ecu] = pids; }
    void showValues(const std::vector<EcuValue> &values) override
    {
        // passes counts every call, empty ones included, so the pass numbers in the output skip
        // passes that had no values.
        ++passes;
        if (values.empty())
            return;
        anyValue = true;
        if (m_json) {
            QJsonArray list;
            for (const EcuValue &v : values)
                list.append(valueJson(v));
            OutJson(QJsonObject{{"type", "live"},
                                {"pass", passes},
                                {"time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                                {"t", double(m_clock.elapsed()) / 1000.0},
                                {"protocol", protocol},
                                {"values", list}});
        } else {
            Out(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
            for (const EcuValue &v : values)
                Out(QStringLiteral("  ") + valueLine(v));
        }
        // With a duration set, the first pass with values that reaches it ends the session:
        // durationS 2.5 stops at the first such pass at or after 2500 ms.
        if (m_durationS > 0 && m_clock.elapsed() >= qint64(m_durationS * 1000) && EcuSession)
            EcuSession->Terminate();
    }
    void showReadiness(uint8_t ecu, const Readiness &r) override { readiness[ecu].push_back(r); }
    void showInfo(uint8_t ecu, InfoType type, const InfoResult &info) override { this->info[ecu][type] = info; }
    void showCodes(uint8_t ecu, CodeStatus status, const QStringList &list) override
    {
        // Codes reported after showCleared go into the second set, which keeps the readings before
        // and after a clear-codes apart.
        codes[m_cleared ? 1 : 0][ecu][status] = list;
    }
    void showFreezeFrame(uint8_t ecu, const QString &code, const std::vector<EcuValue> &values) override
    {
        // Each unit keeps one freeze frame, and a later frame replaces the earlier one.
        freeze[ecu] = {code, values};
    }
    void showCleared(const std::vector<uint8_t> &ecus) override
    {
        m_cleared = true;
        cleared = ecus;
    }
    void showNote(const QString &text) override
    {
        notes << text;
        // Notes are kept for runObd's no-answer check as well as printed.
        Err(text);
    }
    void passEnded() override {}

    QString protocol;
    QString lastPanel1;
    int passes = 0;
    bool anyValue = false;
    std::map<uint8_t, std::vector<uint8_t>> supported;
    std::map<uint8_t, std::vector<Readiness>> readiness;
    std::map<uint8_t, std::map<InfoType, InfoResult>> info;
    std::map<uint8_t, std::map<CodeStatus, QStringList>> codes[2]; // before and after a clearing
    std::map<uint8_t, std::pair<QString, std::vector<EcuValue>>> freeze;
    std::vector<uint8_t> cleared;
    QStringList notes;

private:
    const bool m_json;
    const QString m_command;
    const double m_durationS;
    bool m_cleared = false;
    QElapsedTimer m_clock;
};

QJsonArray monitorsJson(const Readiness &r)
{
    QJsonArray list;
    for (const Monitor &m : r.monitors)
        list.append(QJsonObject{{"caption", m.nameText()}, {"status", m.stateWord()}, {"text", m.stateText()}});
    return list;
}

void printIdent(const ObdPrinter &p, bool json)
{
    // Every unit that reported supported PIDs, readiness or info gets an entry, in ascending
    // address order because a std::set is used.
    std::set<uint8_t> ecus;
    for (const auto &[ecu, s] : p.supported)
        ecus.insert(ecu);
    for (const auto &[ecu, r] : p.readiness)
        ecus.insert(ecu);
    for (const auto &[ecu, i] : p.info)
        ecus.insert(ecu);
    QString vin;
    QJsonArray units;
    if (!json)
        Out(Field(QStringLiteral("Протокол"), p.protocol));
    for (uint8_t ecu : ecus) {
        const auto info = p.info.count(ecu) ? p.info.at(ecu) : std::map<InfoType, InfoResult>{};
        const auto get = [&](InfoType t) { return info.count(t) ? info.at(t) : InfoResult{}; };
        const InfoResult v = get(InfoType::Vin), cal = get(InfoType::CalibrationIds), cvn = get(InfoType::Cvn);
        // The top-level VIN is the first non-empty one found in address order.
        if (vin.isEmpty())
            vin = v.vin;
        QJsonObject readiness;
        QJsonArray pids;
        if (p.supported.count(ecu))
            for (uint8_t pid : p.supported.at(ecu))
                pids.append(pidText(pid));
        if (!json) {
            Out(QStringLiteral("Блок %1").arg(ecuText(ecu)));
            Out(Field(QStringLiteral("  VIN"), v.vin));
            Out(Field(QStringLiteral("  Калибровка"), cal.texts.join(QStringLiteral(", "))));
            Out(Field(QStringLiteral("  CVN"), cvn.texts.join(QStringLiteral(", "))));
        }
        if (p.readiness.count(ecu)) {
            for (const Readiness &r : p.readiness.at(ecu)) {
                // A readiness without thisCycle fills mil, count, ignition and monitors, while one
                // with thisCycle adds only its monitors, so both kinds merge into one object per
                // unit.
                if (!r.thisCycle) {
                    readiness["mil"] = r.mil;
                    readiness["count"] = r.codeCount;
                    readiness["ignition"] = r.diesel ? "compression" : "spark";
                    readiness["monitors"] = monitorsJson(r);
                } else {
                    readiness["thisCycle"] = monitorsJson(r);
                }
                if (!json) {
                    if (!r.thisCycle) {
                        Out(Field(QStringLiteral("  Лампа неисправности"),
                                  r.mil ? QStringLiteral("горит") : QStringLiteral("не горит")));
                        Out(Field(QStringLiteral("  Кодов"), QString::number(r.codeCount)));
                    }
                    Out(r.thisCycle ? QStringLiteral("  Мониторы в этом цикле")
                                    : QStringLiteral("  Мониторы с момента стирания кодов"));
                    for (const Monitor &m : r.monitors)
                        Out(Field(QStringLiteral("    ") + m.nameText(), m.stateText()));
                }
            }
        }
        units.append(QJsonObject{{"ecu", ecuText(ecu)},
                                 {"vin", v.vin.isEmpty() ? QJsonValue() : QJsonValue(v.vin)},
                                 {"calibration", QJsonArray::fromStringList(cal.texts)},
                                 {"cvn", QJsonArray::fromStringList(cvn.texts)},
                                 {"pids", pids},
                                 {"readiness", readiness}});
    }
    if (json) {
        QJsonObject readiness;
        // The top-level readiness is copied from the first unit by address whose readiness is not
        // empty, and tagged with that unit's ecu.
        for (const QJsonValue &u : units)
            if (!u[QStringLiteral("readiness")].toObject().isEmpty()) {
                readiness = u[QStringLiteral("readiness")].toObject();
                readiness["ecu"] = u[QStringLiteral("ecu")];
                break;
            }
        OutJson(QJsonObject{{"type", "ident"},
                            {"family", "OBD2"},
                            {"protocol", p.protocol},
                            {"vin", vin.isEmpty() ? QJsonValue() : QJsonValue(vin)},
                            {"readiness", readiness},
                            {"ecus", units}});
    }
}

void printCodes(const ObdPrinter &p, int when, bool json)
{
    QJsonArray rows;
    int count = 0;
    // when is 0 for the codes read before any clearing and 1 for those read after; count totals
    // every code of every unit and status.
    for (const auto &[ecu, byStatus] : p.codes[when]) {
        for (const auto &[status, list] : byStatus) {
            for (const QString &code : list) {
                ++count;
                const QString text = codeDescription(code);
                if (json)
                    rows.append(QJsonObject{
                        {"code", code}, {"status", statusWord(status)}, {"ecu", ecuText(ecu)}, {"text", text}});
                else
                    Out(QStringLiteral("  %1  %2  %3 (%4)").arg(ecuText(ecu), code, text, statusText(status)));
            }
        }
    }
    QJsonArray freeze;
    // Freeze frames are printed only with the listing made before a clearing.
    if (when == 0) {
        for (const auto &[ecu, frame] : p.freeze) {
            QJsonArray values;
            if (!json)
                Out(QStringLiteral("Стоп-кадр блока %1, записан кодом %2").arg(ecuText(ecu), frame.first));
            for (const EcuValue &v : frame.second) {
                if (json)
                    values.append(valueJson(v));
                else
                    Out(QStringLiteral("  ") + valueLine(v));
            }
            freeze.append(QJsonObject{{"ecu", ecuText(ecu)}, {"code", frame.first}, {"values", values}});
        }
    }
    if (json)
        OutJson(QJsonObject{{"type", "codes"},
                            {"when", when == 0 ? "before" : "after"},
                            {"count", count},
                            {"codes", rows},
                            {"freezeFrames", freeze}});
    else if (count == 0)
        Out(QStringLiteral("Нет ошибок"));
}

} // namespace

bool isObdFamily(const QString &family)
{
    return family.compare(QStringLiteral("OBD2"), Qt::CaseInsensitive) == 0
           || family.compare(QStringLiteral("OBD-II"), Qt::CaseInsensitive) == 0;
}

int runObd(const Options &o, const ObdRun &run)
{
    const QString &c = o.command;
    // Unknown commands map to Codes here, but the check below rejects them before the task is
    // used.
    const ObdTask task = c == "live"          ? ObdTask::Live
                         : c == "ident"       ? ObdTask::Ident
                         : c == "clear-codes" ? ObdTask::ClearCodes
                                              : ObdTask::Codes;
    if (c != "live" && c != "ident" && c != "codes" && c != "clear-codes") {
        Err(QStringLiteral("команда %1 не для семейства OBD2").arg(c));
        return kBadUsage;
    }
    ObdPrinter p(o);
    // A failed launch is reported as a busy link.
    if (!ObdSession::launch(run.link, &p, task)) {
        Err(kLinkBusy);
        return kNoAdapter;
    }
    // Blocks until the session's workers finish, so everything after this reads what the printer
    // collected.
    run.waitForWorkers();
    if (run.adapterFailed())
        return kNoAdapter;
    // No protocol means no unit answered, and the no-answer text is printed only when the session
    // has not already sent it through showNote.
    if (p.protocol.isEmpty()) {
        if (!p.notes.contains(ObdSession::kNoAnswer))
            Err(ObdSession::kNoAnswer);
        return kUnitFailed;
    }
    switch (task) {
    case ObdTask::Ident:
        printIdent(p, o.json);
        // ident fails only when no unit gave info or readiness, live fails only when no pass had a
        // value, and codes fails when no unit reported codes.
        return p.info.empty() && p.readiness.empty() ? kUnitFailed : kDone;
    case ObdTask::Live:
        return p.anyValue ? kDone : kUnitFailed;
    case ObdTask::Codes:
        printCodes(p, 0, o.json);
        return p.codes[0].empty() ? kUnitFailed : kDone;
    case ObdTask::ClearCodes:
        // clear-codes prints the codes before, then the clearing, then the codes read afterwards,
        // and it fails only when no unit is listed as cleared.
        printCodes(p, 0, o.json);
        if (o.json) {
            QJsonArray ecus;
            for (uint8_t e : p.cleared)
                ecus.append(ecuText(e));
            OutJson(QJsonObject{{"type", "cleared"},
                                {"time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                                {"ecus", ecus}});
        } else {
            Out(QStringLiteral("Коды стёрты"));
        }
        printCodes(p, 1, o.json);
        return p.cleared.empty() ? kUnitFailed : kDone;
    }
    return kDone;
}

} // namespace cli
