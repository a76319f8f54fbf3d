// morvane-cli history: the cars the history knows, newest visit first; one
// car's visits with their codes (read, cleared, or returned after a
// clearing) and live statistics; or a car's whole history (every car's
// without --car) written as one JSON document.
#include "cli/cli.h"
#include "cli/output.h"
#include "history/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace cli {

namespace {

using history::printable;

// An invalid time becomes an empty string rather than toString's output, so every JSON time field
// is a string; valid times are written as ISO 8601.
QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

// Used both for each line of the car listing and as the head of every car in an export, so both
// share the same field names.
QJsonObject carObject(const history::CarSummary &c)
{
    return QJsonObject{{"type", "car"},    {"vin", c.vin},       {"serials", QJsonArray::fromStringList(c.serials)},
                       {"model", c.model}, {"visits", c.visits}, {"last_visit", timeText(c.lastVisit)}};
}

// The unit goes out under "system" and the parameter under "caption", the same keys that
// codesArray and linesArray use.
QJsonArray statsArray(const QList<history::Stat> &stats)
{
    QJsonArray out;
    for (const history::Stat &s : stats)
        out.append(QJsonObject{{"system", s.unit},
                               {"caption", s.parameter},
                               {"min", s.minimum},
                               {"max", s.maximum},
                               {"mean", s.mean},
                               {"samples", s.samples}});
    return out;
}

// The status word comes from history::statusWord, so JSON and the text listing show the same word
// for read, cleared or returned codes.
QJsonArray codesArray(const QList<history::CodeStatus> &codes)
{
    QJsonArray out;
    for (const history::CodeStatus &c : codes)
        out.append(QJsonObject{
            {"system", c.unit}, {"code", c.code}, {"text", c.description}, {"status", history::statusWord(c.status)}});
    return out;
}

QJsonArray linesArray(const QList<history::Line> &lines)
{
    QJsonArray out;
    for (const history::Line &l : lines)
        out.append(QJsonObject{{"system", l.unit}, {"caption", l.caption}, {"text", l.value}});
    return out;
}

// The codes are passed in separately because they come from the store's code history, which judges
// each code across all visits, not from the visit alone. Only an export passes whole as true,
// adding host, configuration, passports, raw code events and files.
QJsonObject visitObject(const history::Visit &v, const QList<history::CodeStatus> &codes, bool whole)
{
    QJsonObject o{
        {"type", "visit"},      {"id", v.uid},    {"started", timeText(v.started)}, {"ended", timeText(v.ended)},
        {"adapter", v.adapter}, {"port", v.port}, {"codes", codesArray(codes)},     {"stats", statsArray(v.stats)}};
    if (whole) {
        o["host"] = v.host;
        o["configuration"] = linesArray(v.configuration);
        o["passports"] = linesArray(v.passports);
        QJsonArray events;
        for (const history::CodeEvent &e : v.codes)
            events.append(QJsonObject{{"system", e.unit},
                                      {"time", timeText(e.at)},
                                      {"event", e.kind == history::CodeEvent::Kind::Cleared ? "cleared" : "read"},
                                      {"code", e.code},
                                      {"text", e.description}});
        o["code_events"] = events;
        QJsonArray files;
        for (const history::FileRef &f : v.files)
            files.append(QJsonObject{{"kind", f.kind}, {"path", f.path}});
        o["files"] = files;
    }
    return o;
}

// One car with every visit, oldest first.
QJsonObject wholeCar(history::Store &store, const history::CarSummary &car)
{
    QJsonObject o = carObject(car);
    const history::Store::CodeHistory h = store.codeHistory(car.id);
    QJsonArray visits;
    // h.visits and h.codes are matched by index; value(i) yields an empty list when codes is
    // shorter, so such a visit still gets an empty "codes" array. A visit the store cannot load is
    // left out of the list.
    for (qsizetype i = 0; i < h.visits.size(); ++i)
        if (const auto v = store.visit(h.visits[i].id))
            visits.append(visitObject(*v, h.codes.value(i), true));
    o["visit_list"] = visits;
    return o;
}

void printCar(const history::CarSummary &c)
{
    // The four strings go in one arg call and the visit count in a second, numeric one. A missing
    // VIN or missing serials show as "-", while the model is printed even when empty.
    Out(CliText::tr("%1  VIN %2  номера %3  %4  визитов %5")
            .arg(c.lastVisit.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                 c.vin.isEmpty() ? QStringLiteral("-") : printable(c.vin),
                 c.serials.isEmpty() ? QStringLiteral("-") : printable(c.serials.join(QStringLiteral(", "))),
                 printable(c.model))
            .arg(c.visits));
}

} // namespace

int runHistory(const Options &o)
{
    history::Place place;
    QString error, warning;
    // The path goes through only when --history was given, so an empty string leaves the choice to
    // placeInForce. A failure here counts as bad usage, and a warning is printed without stopping.
    if (!history::placeInForce(o.historyGiven ? o.history : QString(), &place, &error, &warning)) {
        Err(error);
        return kBadUsage;
    }
    if (!warning.isEmpty())
        Err(warning);
    // With the history switched off there is nothing to read, which counts as a failure, not as an
    // empty history.
    if (place.off()) {
        Err(CliText::tr("история не ведётся (--history off)"));
        return kUnitFailed;
    }
    history::Store store;
    QString problem, aside;
    // After SetAside the store goes on with a fresh, empty history, so the command continues. Only
    // Failed stops it.
    switch (store.open(place, &problem, &aside)) {
    case history::Store::Opened::Ok:
        break;
    case history::Store::Opened::SetAside:
        Err(CliText::tr("Файл истории %1 повреждён или записан более новой версией программы: он сохранён как %2, "
                        "начата новая история")
                .arg(place.shown(), aside));
        break;
    case history::Store::Opened::Failed:
        Err(CliText::tr("история %1 недоступна: %2").arg(place.shown(), problem.trimmed()));
        return kUnitFailed;
    }

    std::optional<history::CarSummary> car;
    // An unknown --car fails before any export or listing is attempted.
    if (!o.car.isEmpty()) {
        car = store.car(o.car);
        if (!car) {
            Err(CliText::tr("в истории нет автомобиля %1").arg(printable(o.car)));
            return kUnitFailed;
        }
    }

    // An export takes precedence over listing: only the chosen car with --car, otherwise every car
    // from store.cars().
    if (!o.exportFile.isEmpty()) {
        QJsonArray cars;
        if (car)
            cars.append(wholeCar(store, *car));
        else
            for (const history::CarSummary &c : store.cars())
                cars.append(wholeCar(store, c));
        // QSaveFile replaces the target only on commit, so a failed open, write or commit leaves
        // an existing file as it was; any of them returns kBadUsage.
        QSaveFile f(o.exportFile);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QJsonDocument(QJsonObject{{"type", "history"}, {"cars", cars}}).toJson()) < 0 || !f.commit()) {
            Err(CliText::tr("не удалось записать файл %1").arg(o.exportFile));
            return kBadUsage;
        }
        if (o.json)
            OutJson(QJsonObject{{"type", "export"}, {"file", o.exportFile}, {"cars", cars.size()}});
        else
            Out(CliText::tr("История записана в файл ") + o.exportFile);
        return kDone;
    }

    // Without --car the cars are listed one per line. "История пуста" is printed only in text
    // mode; in JSON mode an empty history prints nothing.
    if (!car) {
        const QList<history::CarSummary> cars = store.cars();
        for (const history::CarSummary &c : cars)
            o.json ? OutJson(carObject(c)) : printCar(c);
        if (cars.isEmpty() && !o.json)
            Out(CliText::tr("История пуста"));
        return kDone;
    }

    // One car: its visits, newest first, each with its codes as the whole
    // history sees them.
    const history::Store::CodeHistory h = store.codeHistory(car->id);
    // In JSON mode the car line is skipped; each visit object stands alone on its own line.
    if (!o.json)
        printCar(*car);
    // Walking the indexes backward reverses the oldest-first order that wholeCar keeps.
    for (qsizetype i = h.visits.size() - 1; i >= 0; --i) {
        const std::optional<history::Visit> v = store.visit(h.visits[i].id);
        if (!v)
            continue;
        // The codes are taken by the same index i as the visit, which keeps the pairing intact
        // while walking backward.
        const QList<history::CodeStatus> &codes = h.codes.value(i);
        if (o.json) {
            OutJson(visitObject(*v, codes, false));
            continue;
        }
        Out(CliText::tr("Визит %1  %2 %3")
                .arg(v->started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), printable(v->adapter),
                     printable(v->port)));
        for (const history::CodeStatus &c : codes)
            Out(QStringLiteral("  %1  %2  %3")
                    .arg(printable(c.code), history::statusWord(c.status), printable(c.description)));
        // Only the mean is fixed to two decimals; the minimum and maximum use arg's default number
        // format.
        for (const history::Stat &s : v->stats)
            Out(CliText::tr("  %1: мин %2  макс %3  среднее %4")
                    .arg(printable(s.parameter))
                    .arg(s.minimum)
                    .arg(s.maximum)
                    .arg(s.mean, 0, 'f', 2));
    }
    return kDone;
}

} // namespace cli
