// The history's figures, on SQLite and on a PostgreSQL server of the
// bench's own (tests/pgserver.sh) in one run: one visit's writes as the
// journal's writer makes them (median and max, ms) and what posting them
// costs the session's thread (µs); the "История" window opening on 10,000
// visits of 1,000 cars; one car's code history across its visits.
#include "bench/benchutil.h"
#include "history/historyform.h"
#include "history/journal.h"
#include "history/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableWidget>

#include <cstdio>

using namespace history;

namespace {

// Builds n Line records whose name is `what` followed by the index and whose value carries the
// same index; lines(3, "Блок ") gives the names "Блок 0", "Блок 1" and "Блок 2", and the first
// field is left default.
QList<Line> lines(int n, const QString &what)
{
    QList<Line> out;
    for (int i = 0; i < n; ++i)
        out.append(Line{{}, what + QString::number(i), QStringLiteral("значение %1").arg(i)});
    return out;
}

// Each Stat belongs to the "engine" unit and gets its own name and a value field of 100 + i; the
// other three numbers are the same for every record.
QList<Stat> stats(int n)
{
    QList<Stat> out;
    for (int i = 0; i < n; ++i)
        out.append(Stat{QStringLiteral("engine"), QStringLiteral("Параметр %1").arg(i), 0, 100 + i, 50, 600});
    return out;
}

// Gives one Read event per code at `at`; an empty list still gives a single Read event with an
// empty code and description.
QList<CodeEvent> reading(const QDateTime &at, const QStringList &codes)
{
    QList<CodeEvent> out;
    for (const QString &c : codes)
        out.append(CodeEvent{QStringLiteral("engine"), at, CodeEvent::Kind::Read, c, QStringLiteral("описание")});
    if (codes.isEmpty())
        out.append(CodeEvent{QStringLiteral("engine"), at, CodeEvent::Kind::Read, {}, {}});
    return out;
}

// One visit's writes, each its own transaction, as the writer makes them
// for a detection and an engine session: ms.
double writeOneVisit(Store &s, int n)
{
    QElapsedTimer t;
    t.start();
    Visit v;
    // The process id and n make each uid distinct within a run and from an earlier run's
    // leftovers.
    v.uid = QStringLiteral("bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
    v.started = QDateTime::currentDateTime();
    v.adapter = QStringLiteral("K-line");
    v.port = QStringLiteral("/dev/ttyUSB0");
    // If beginVisit yields no id, -1 goes to every later call, and those calls are still run and
    // timed.
    const qint64 id = s.beginVisit(v).value_or(-1);
    // arg(n, 9, 10, '0') pads n to nine digits, so n = 7 gives "XTA21124000000007" and each visit
    // names its own car.
    s.identify(id, Identity{QStringLiteral("XTA21124%1").arg(n, 9, 10, QLatin1Char('0')),
                            {QStringLiteral("SN%1").arg(n)},
                            QStringLiteral("ВАЗ-21124")});
    s.replaceConfiguration(id, lines(12, QStringLiteral("Блок ")));
    s.replacePassport(id, QStringLiteral("engine"), lines(8, QStringLiteral("Поле ")));
    s.replacePassport(id, QStringLiteral("vehicle"), lines(3, QStringLiteral("Поле ")));
    const QDateTime now = QDateTime::currentDateTime();
    s.addCodes(id, reading(now, {QStringLiteral("P0171"), QStringLiteral("P0135"), QStringLiteral("P0327")}));
    // A clearing and then, one second later, a reading with no codes, as two separate addCodes
    // calls.
    s.addCodes(id, {CodeEvent{QStringLiteral("engine"), now, CodeEvent::Kind::Cleared, {}, {}}});
    s.addCodes(id, reading(now.addSecs(1), {}));
    s.replaceStats(id, QStringLiteral("engine"), stats(35));
    s.addFile(id, FileRef{QStringLiteral("log"), QStringLiteral("/tmp/LOG/ECU.log")});
    s.addFile(id, FileRef{QStringLiteral("csv"), QStringLiteral("/tmp/LOG/ECU.csv")});
    s.endVisit(id, QDateTime::currentDateTime());
    return double(t.nsecsElapsed()) / 1e6;
}

// The same visit's records posted to a journal: what the session's thread
// pays, µs.
double postOneVisit(Journal &j, int n)
{
    // Only the posting is timed; the journal's writes are waited for by flush in run, outside
    // these figures.
    QElapsedTimer t;
    t.start();
    const QDateTime now = QDateTime::currentDateTime();
    j.post(SessionBegan{now, QStringLiteral("K-line"), QStringLiteral("/dev/ttyUSB0")});
    j.post(Identified{Identity{{}, {QStringLiteral("POST%1").arg(n)}, {}}});
    j.post(Configured{lines(12, QStringLiteral("Блок "))});
    j.post(PassportRead{QStringLiteral("engine"), lines(8, QStringLiteral("Поле "))});
    j.post(CodesRead{QStringLiteral("engine"), now, {{QStringLiteral("P0171"), {}}}});
    j.post(CodesCleared{QStringLiteral("engine"), now});
    j.post(StatsTaken{QStringLiteral("engine"), stats(35)});
    j.post(SessionEnded{now});
    return double(t.nsecsElapsed()) / 1e3;
}

// 1,000 cars of 10 visits each, a few codes a visit, in batches.
void fill(Store &s)
{
    // Visits start 400 days back: car c is offset by c hours and visit k by k × 30 days, so car
    // 999's tenth visit falls 999 hours plus 270 days after the start.
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    QList<Visit> batch;
    for (int car = 0; car < 1000; ++car) {
        for (int k = 0; k < 10; ++k) {
            Visit v;
            v.uid = QStringLiteral("fill-%1-%2").arg(car).arg(k);
            v.started = start.addSecs(qint64(car) * 3600 + qint64(k) * 86400 * 30);
            v.ended = v.started.addSecs(1200);
            v.adapter = QStringLiteral("K-line");
            v.port = QStringLiteral("/dev/ttyUSB0");
            v.car = Identity{QStringLiteral("XTA2112400%1").arg(car, 7, 10, QLatin1Char('0')),
                             {QStringLiteral("S%1").arg(car)},
                             QStringLiteral("ВАЗ-2112")};
            // The first code cycles through P0300, P0301 and P0302 with k % 3, and every even
            // visit also gets a clearing 60 s after it started.
            v.codes = reading(v.started, {QStringLiteral("P0%1").arg(300 + k % 3), QStringLiteral("P0171")});
            if (k % 2 == 0)
                v.codes.append(
                    CodeEvent{QStringLiteral("engine"), v.started.addSecs(60), CodeEvent::Kind::Cleared, {}, {}});
            v.stats = stats(5);
            batch.append(v);
        }
        // Each car adds 10 visits, so a batch of 500 is written after every 50 cars; since 10,000
        // is a multiple of 500, the final write below gets an empty batch.
        if (batch.size() >= 500) {
            s.writeVisits(batch);
            batch.clear();
        }
    }
    s.writeVisits(batch);
}

void figure(const char *name, const char *suffix, double value)
{
    std::printf("%s_%s: %.3f\n", name, suffix, value);
}

void emptyStore(Store &s)
{
    // Deletes every car cars() lists; run calls this at its start and end, so figures are taken on
    // a known set of cars.
    for (const CarSummary &c : s.cars())
        s.deleteCar(c.id);
}

// In order: 40 timed direct visit writes, 40 timed journal posts, then a refill to 10,000 visits
// for the window and code-history timings.
void run(const char *suffix, const Place &place, const QString &localFile)
{
    Store s;
    if (s.open(place) != Store::Opened::Ok) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", suffix, qPrintable(place.shown()), qPrintable(s.lastError()));
        return;
    }
    emptyStore(s);
    std::vector<double> write;
    for (int i = 0; i < 40; ++i)
        write.push_back(writeOneVisit(s, i));
    figure("visit_write_ms_median", suffix, bench::median(write));
    figure("visit_write_ms_max", suffix, *std::max_element(write.begin(), write.end()));
    {
        // The braces end the journal before the store is emptied and refilled.
        Journal j(place, localFile);
        j.start();
        std::vector<double> post;
        for (int i = 0; i < 40; ++i)
            post.push_back(postOneVisit(j, i));
        j.flush();
        figure("visit_post_us_median", suffix, bench::median(post));
    }
    emptyStore(s);
    fill(s);

    std::vector<double> open;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        HistoryForm form;
        form.openPlace(place);
        form.show();
        QCoreApplication::processEvents();
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        // fill made 1,000 distinct serials, so any other count is reported on stderr.
        if (form.cars()->rowCount() != 1000)
            std::fprintf(stderr, "%s: the window lists %d cars\n", suffix, form.cars()->rowCount());
    }
    figure("window_open_ms_10k", suffix, bench::median(open));

    // "S500" is the serial fill gives car 500, which has 10 visits; if it is not found the loop
    // below does not run.
    const auto car = s.car(QStringLiteral("S500"));
    std::vector<double> codes;
    for (int i = 0; car && i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        const Store::CodeHistory h = s.codeHistory(car->id);
        codes.push_back(double(t.nsecsElapsed()) / 1e6);
        if (h.visits.size() != 10)
            std::fprintf(stderr, "%s: %d visits in the code history\n", suffix, int(h.visits.size()));
    }
    figure("code_history_ms", suffix, bench::median(codes));
    emptyStore(s);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Place sqlite;
    sqlite.file = dir.filePath(QStringLiteral("history.db"));
    run("sqlite", sqlite, sqlite.file);

    // A server of the bench's own, as the tests make theirs.
    const QString script = QStringLiteral(MORVANE_SOURCE_DIR "/tests/pgserver.sh");
    const QString env = dir.filePath(QStringLiteral("pgserver.env"));
    // The script starts the server and writes its connection details to `env`; a nonzero exit
    // leaves out the PostgreSQL run.
    if (QProcess::execute(script, {QStringLiteral("start"), env}) != 0) {
        std::fprintf(stderr, "no PostgreSQL server: the _pg figures are left out\n");
        return 0;
    }
    QFile f(env);
    Place pg;
    // "PG_URL=" is 7 bytes and "PG_PASSFILE=" 12, which the mid calls strip; the password file
    // reaches the client through the PGPASSFILE variable.
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("PG_URL="))
                parsePlace(QString::fromUtf8(line.mid(7)), &pg, nullptr);
            if (line.startsWith("PG_PASSFILE="))
                qputenv("PGPASSFILE", line.mid(12));
        }
    // The journal keeps its local file beside the server run as outbox.db.
    run("pg", pg, dir.filePath(QStringLiteral("outbox.db")));
    QProcess::execute(script, {QStringLiteral("stop"), env});
    return 0;
}
