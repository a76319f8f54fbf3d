/*
 * Runs the two commands that work on a recording. play replays it pass by pass through the same
 * printers a live session uses. report --from builds a report's content from it and hands that to
 * the writer it is given. Both open the file through openNamed, which resolves --family, tells on
 * stderr why nothing could be read and passes the exit status back through its out parameter. The
 * recording's family code then selects the FamilyInfo that captions everything printed.
 */
#include "cli/recorded.h"

#include "cli/liveprint.h"
#include "cli/output.h"
#include "engine/catalogue.h"
#include "engine/recording.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// The recording named on the command line, or the status that says why
// there is none (told on stderr). family: --family, when given.
std::optional<engine::Recording> openNamed(const QString &path, const QString &familyName, int *status)
{
    // NoFamily means no family is forced; a log that names none is then answered by the NoFamily
    // status below, which asks for --family.
    int32_t family = engine::NoFamily;
    if (!familyName.isEmpty()) {
        // The name is matched without case against either the family's name or its choice caption,
        // and only among families that open the engine window. When several families match, the
        // last one in families() wins.
        for (const engine::FamilyInfo &f : engine::families())
            if (f.opens == engine::FamilyWindow::Engine
                && (familyName.compare(QString::fromUtf8(f.name), Qt::CaseInsensitive) == 0
                    || (f.choiceCaption
                        && familyName.compare(QString::fromUtf8(f.choiceCaption), Qt::CaseInsensitive) == 0)))
                family = f.code;
        // A name that matched nothing is a usage error, told before any file is opened.
        if (family == engine::NoFamily) {
            Err(QStringLiteral("неизвестное семейство ЭБУ '%1'").arg(familyName));
            *status = kBadUsage;
            return std::nullopt;
        }
    }
    engine::RecordingRead read = engine::openRecording(path, family);
    using Status = engine::RecordingRead::Status;
    // Each failing status only prints its message here; the exit status is decided below by
    // whether a recording came back at all.
    switch (read.status) {
    case Status::Ok:
        break;
    case Status::CannotOpen:
        Err(QStringLiteral("не удалось открыть файл ") + path);
        break;
    case Status::NotRecording:
        Err(QStringLiteral("%1: не запись параметров (ни файл CSV программы, ни журнал сеанса ЭБУ)").arg(path));
        break;
    case Status::OtherFamily:
        Err(QStringLiteral("%1: запись другого семейства ЭБУ: %2").arg(path, read.otherFamily));
        break;
    case Status::NoFamily:
        Err(QStringLiteral("%1: журнал не называет семейство ЭБУ, укажите --family").arg(path));
        break;
    }
    if (!read.recording) {
        *status = kBadUsage;
        return std::nullopt;
    }
    // Said once, whatever is printed after it.
    if (read.recording->skipped > 0)
        Err(QStringLiteral("пропущено строк: %1").arg(read.recording->skipped));
    // cut: the file held more than one read takes, and the count printed is the number of passes
    // kept.
    if (read.recording->cut)
        Err(QStringLiteral("запись длиннее, чем читается за раз: показано её начало, %1 проходов")
                .arg(read.recording->passCount()));
    return std::move(read.recording);
}

QString clockText(double seconds)
{
    // Negative times count as zero, and milliseconds are rounded: 3725.4996 s gives 3725500 ms,
    // shown as 01:02:05. QTime holds a single day, so times past 24 hours wrap around.
    return QTime(0, 0).addMSecs(int(std::lround(std::max(0.0, seconds) * 1000))).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

int runPlay(const Options &o)
{
    int status = kDone;
    // The file is the first positional argument; with none, value(0) gives an empty path.
    const std::optional<engine::Recording> rec = openNamed(o.args.value(0), o.family, &status);
    if (!rec)
        return status;
    const engine::FamilyInfo *family = engine::familyInfo(rec->family);
    engine::LiveValues values;
    engine::LiveStats stats;
    int rows = 0;
    for (int pass = 0; pass < rec->passCount(); ++pass) {
        // A speed of 0 or below plays as fast as it prints. Otherwise the wait is the gap to the
        // previous pass divided by speed, clamped to 0..60 s: a 3 s gap at speed 2 sleeps 1.5 s,
        // and a time going backwards sleeps not at all.
        if (o.speed > 0 && pass > 0) {
            const double wait = (rec->time(pass) - rec->time(pass - 1)) / o.speed;
            QThread::usleep(static_cast<unsigned long>(std::clamp(wait, 0.0, 60.0) * 1e6));
        }
        // rows is how many entries of values this pass filled; stats gathers every pass for the
        // closing summary.
        rows = rec->values(pass, values);
        stats.add(values, rows);
        printLive(*family, {.values = &values, .rows = rows, .pass = pass + 1, .t = rec->time(pass)}, o.json);
    }
    printSummary(*family, stats, rec->rows(), o.json);
    return kDone;
}

int runReportFrom(const Options &o, ReportWriter writer)
{
    int status = kDone;
    const std::optional<engine::Recording> rec = openNamed(o.from, o.family, &status);
    if (!rec)
        return status;
    const engine::FamilyInfo *family = engine::familyInfo(rec->family);
    const engine::Layout &layout = *rec->layout;
    // For an empty recording last is -1; every use of it below is guarded by empty().
    const int last = rec->passCount() - 1;

    engine::ReportContent c;
    c.made = QDateTime::currentDateTime();
    c.unit = family->windowCaptionText();
    // The recording line gives the file name and the times of the first and last pass, both
    // 00:00:00 when the recording is empty.
    c.recording = QFileInfo(o.from).fileName() + QStringLiteral(", ") + clockText(rec->empty() ? 0 : rec->time(0))
                  + QStringLiteral(" - ") + clockText(rec->empty() ? 0 : rec->time(last));
    // The window's first set on both pages, as it opens.
    constexpr size_t kGraphPanels = 8;
    // The entries of the set are indices into layout.rows and into the values of a pass.
    const std::span<const int> set = layout.sets[0];
    if (!rec->empty()) {
        engine::LiveValues values;
        // The values shown are those of the last pass, and the statistics span pass 0 to last
        // inclusive.
        const int rows = rec->values(last, values);
        const engine::LiveStats stats = rec->stats(0, last);
        // An index outside the last pass's row count is skipped, so that parameter is left out
        // rather than read past values.
        for (int r : set)
            if (r >= 0 && r < rows)
                c.params.append(engine::reportParam(layout.rows[size_t(r)].captionText(), values[size_t(r)].text,
                                                    stats.of(r), layout.rows[size_t(r)].source));
        // At most kGraphPanels rows of the set are charted: a 12-row set charts its first 8.
        c.charts = rec->charts(set.first(std::min(set.size(), kGraphPanels)), 0, last);
    }
    const QString path = o.args.value(0);
    // A failed write returns kBadUsage and prints nothing on stdout.
    if (!writer(path, c)) {
        Err(QStringLiteral("не удалось записать отчёт в файл ") + path);
        return kBadUsage;
    }
    if (o.json)
        OutJson(QJsonObject{{"type", "report"}, {"file", path}, {"passes", rec->passCount()}});
    else
        Out(QStringLiteral("Отчёт записан в файл ") + path);
    return kDone;
}

} // namespace cli
