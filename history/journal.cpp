/*
 * Runs the history's writer. Posted records queue under a mutex, and one thread started by start()
 * takes them one at a time and hands each to a Writer. The Writer folds the record into the visit
 * under way, which it keeps whole in memory, and writes the change to the server or to the local
 * SQLite file. It decides when a record opens a new visit (a gap of more than two hours, another
 * car). After a failed server write it moves the visit to the local file, and it sends waiting
 * local visits on once the server answers again. flush() waits until the queue is drained and the
 * thread is idle, and the destructor stops the thread only after the queue is empty.
 */
#include "history/journal.h"

#include "history/store.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <atomic>

namespace history {

namespace {

// The program's journal. It is atomic so that sessions on any thread can read it while the UI sets
// or clears it; it holds no ownership.
std::atomic<Journal *> g_program{nullptr};

// Sessions further apart than this are two visits.
constexpr qint64 kVisitGapSeconds = 2 * 3600;
// Another program's visit in the local file is sent on once it has not
// been written for this long (it may still be going on before that).
constexpr qint64 kOthersQuietSeconds = 2 * 3600;
constexpr qint64 kOthersAbandonedSeconds = 12 * 3600;

// Builds one callable out of several lambdas, so that std::visit in apply() calls the lambda that
// takes the record's alternative type.
template <class... T>
struct Overloaded : T... {
    using T::operator()...;
};
// Lets Overloaded{...} be written without template arguments.
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

} // namespace

Journal *Journal::program()
{
    return g_program.load();
}

void Journal::setProgram(Journal *journal)
{
    g_program.store(journal);
}

// Everything the writer thread owns: its connections and the visit under
// way, kept whole in memory so it can be written again elsewhere.
struct Journal::Writer {
    // The journal whose place, local file, retry time, off flag and onNotice the writer uses.
    Journal &j;
    Store server;
    Store local;
    // True while a server connection is open; serverLost() clears it.
    bool serverUp = false;
    // Makes sure the unreachable or lost notice is given once, until the server is reached again.
    bool serverTold = false;
    // Set after the first failed local write and never cleared, so that notice comes at most once
    // per run.
    bool writeFaultTold = false;
    // Before this time tryServer() does not try; it is invalid until the first failure.
    QDateTime retryAt;
    QStringList ownUids; // visits this program wrote into the local file

    // False means the next content record opens a fresh visit through ensureVisit().
    bool hasVisit = false;
    bool visitOnServer = false;
    // The visit's row id in whichever store holds it (server or local file), or -1.
    qint64 visitId = -1;
    Visit visit; // the visit under way as written so far
    QDateTime lastAt;
    // The last SessionBegan; a new visit takes its time, adapter and port.
    std::optional<SessionBegan> session;
    // The last code reading per unit in this visit, used to skip repeated readings; ensureVisit()
    // empties it.
    QHash<QString, QList<CodeRow>> lastCodes;

    explicit Writer(Journal &journal) : j(journal) {}

    // onNotice may be unset; then notices are dropped.
    void tell(const QString &text)
    {
        if (j.onNotice)
            j.onNotice(text);
    }

    // Opens the local file only once. SetAside still counts as opened, since a new history was
    // started. Failed turns history off for the run: after that post() drops records and run() no
    // longer applies them.
    bool openLocal()
    {
        if (local.isOpen())
            return true;
        QString problem, aside;
        Place p;
        p.file = j.m_localFile;
        switch (local.open(p, &problem, &aside)) {
        case Store::Opened::Ok:
            return true;
        case Store::Opened::SetAside:
            tell(QStringLiteral("Файл истории %1 повреждён или записан более новой версией программы: он сохранён "
                                "как %2, начата новая история")
                     .arg(j.m_localFile, aside));
            return true;
        case Store::Opened::Failed:
            break;
        }
        tell(QStringLiteral("История не ведётся: файл %1 недоступен (%2)").arg(j.m_localFile, problem.trimmed()));
        j.m_off = true;
        return false;
    }

    // Without a server only the local file is opened. With one, only the server is tried here, and
    // the local file is opened later, when a visit has to wait there.
    void start()
    {
        if (!j.m_place.server()) {
            openLocal();
            return;
        }
        tryServer();
    }

    // Connects to the server (not more often than the retry time allows)
    // and sends on what waits in the local file.
    bool tryServer()
    {
        if (serverUp)
            return true;
        const QDateTime now = QDateTime::currentDateTime();
        // Tries at most once per retry interval. For example, with 30 seconds, a failure at
        // 10:00:00 makes every call before 10:00:30 return false at once.
        if (retryAt.isValid() && now < retryAt)
            return false;
        QString problem;
        if (server.open(j.m_place, &problem) != Store::Opened::Ok) {
            retryAt = now.addSecs(j.m_retrySeconds);
            if (!serverTold)
                tell(QStringLiteral("Сервер истории %1 недоступен (%2): визиты сохраняются в %3 и будут отправлены "
                                    "позже")
                         .arg(j.m_place.shown(), problem.trimmed(), j.m_localFile));
            serverTold = true;
            return false;
        }
        serverUp = true;
        serverTold = false;
        sendWaiting();
        // sendWaiting() may have lost the server again, so the flag is read after it.
        return serverUp;
    }

    // Closes the connection and schedules the next try; the user is told only if not told already.
    void serverLost()
    {
        server.close();
        serverUp = false;
        retryAt = QDateTime::currentDateTime().addSecs(j.m_retrySeconds);
        if (!serverTold)
            tell(QStringLiteral("Связь с сервером истории %1 потеряна: визит сохраняется в %2 и будет отправлен позже")
                     .arg(j.m_place.shown(), j.m_localFile));
        serverTold = true;
    }

    // The local file's visits that are the server's to keep: each in one
    // transaction there, then removed here.
    void sendWaiting()
    {
        // A local file that does not exist holds nothing to send, and it is not created just to
        // look.
        if (!QFile::exists(j.m_localFile) || !openLocal())
            return;
        const QDateTime now = QDateTime::currentDateTime();
        // The store chooses the visits from this program's own uids and two ages, two and twelve
        // hours before now.
        const QList<qint64> ids =
            local.visitsToSend(ownUids, now.addSecs(-kOthersQuietSeconds), now.addSecs(-kOthersAbandonedSeconds));
        for (qint64 id : ids) {
            const std::optional<Visit> v = local.visit(id);
            if (!v)
                continue;
            if (!server.writeVisit(*v)) {
                serverLost();
                return;
            }
            local.deleteVisit(id);
            // Once a visit is sent, this program no longer holds it in the local file.
            ownUids.removeAll(v->uid);
            // If the visit under way was among those sent, it goes on under the server's id.
            // Without such an id hasVisit drops, and the next content record opens a new visit.
            if (hasVisit && !visitOnServer && v->uid == visit.uid) {
                // The visit under way goes on there.
                visitOnServer = true;
                visitId = server.visitId(v->uid).value_or(-1);
                hasVisit = visitId >= 0;
            }
        }
    }

    Store *target() { return visitOnServer ? &server : &local; }

    // Moves the visit under way to the local file whole, after the server
    // failed a write of it.
    void fallBack()
    {
        // The visit in memory already holds every record applied so far, so writing it whole to
        // the local file loses nothing. If the file cannot be opened or written, the visit is
        // dropped and the next content record starts another.
        serverLost();
        visitOnServer = false;
        if (!openLocal()) {
            hasVisit = false;
            return;
        }
        if (local.writeVisit(visit)) {
            visitId = local.visitId(visit.uid).value_or(-1);
            // Marked as this program's, so that sendWaiting() later hands it to the server.
            ownUids << visit.uid;
        } else {
            hasVisit = false;
        }
    }

    // Opens a visit only when none is under way. It is stamped with a new uid, and with the
    // session's start when a session began (otherwise with the record's time). The server is tried
    // first when the place is a server; if beginVisit fails there, the server is marked lost and
    // the local file takes the visit.
    bool ensureVisit(const QDateTime &at)
    {
        if (hasVisit)
            return true;
        visit = Visit{};
        visit.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        visit.started = session ? session->at : at;
        visit.adapter = session ? session->adapter : QString();
        visit.port = session ? session->port : QString();
        visit.host = QSysInfo::machineHostName();
        // Emptied so that the new visit's first reading of each unit is recorded, even if it
        // equals the last one.
        lastCodes.clear();
        if (j.m_place.server() && tryServer()) {
            if (const auto id = server.beginVisit(visit)) {
                hasVisit = visitOnServer = true;
                visitId = *id;
                return true;
            }
            serverLost();
        }
        if (!openLocal())
            return false;
        const auto id = local.beginVisit(visit);
        if (!id)
            return false;
        visitOnServer = false;
        hasVisit = true;
        visitId = *id;
        // Only a server place sends local visits on; with a plain SQLite place the local file is
        // the history itself.
        if (j.m_place.server())
            ownUids << visit.uid;
        return true;
    }

    // Runs one write on the visit's database; a server that fails it hands
    // the visit to the local file, which has it whole afterwards (the write
    // included, as the visit in memory already holds it).
    void write(const std::function<bool(Store &)> &fn)
    {
        // Without a visit there is nowhere to write, for example a SessionEnded after the visit
        // was dropped.
        if (!hasVisit)
            return;
        if (visitOnServer) {
            if (fn(server))
                return;
            // apply() updates the visit in memory before it calls write(), so fallBack() carries
            // this change along with the rest.
            fallBack();
            return;
        }
        // The visit in memory keeps the change even when the local write fails; only the first
        // such failure is reported.
        if (!fn(local) && !writeFaultTold) {
            writeFaultTold = true;
            tell(QStringLiteral("Запись в историю не удалась: %1").arg(local.lastError().trimmed()));
        }
    }

    void apply(const Record &record)
    {
        // The time handed to ensureVisit() and kept as lastAt.
        const QDateTime now = QDateTime::currentDateTime();
        std::visit(Overloaded{
                       [&](const SessionBegan &r) {
                           // Example: the last record came at 10:00 and a session begins at 12:30,
                           // which is 9000 seconds later and more than 7200, so the next content
                           // record opens a new visit. A session at 11:00 joins the old one.
                           if (hasVisit && lastAt.isValid() && lastAt.secsTo(r.at) > kVisitGapSeconds)
                               hasVisit = false;
                           session = r;
                           if (j.m_place.server() && !serverUp && tryServer() && hasVisit && !visitOnServer)
                               sendWaiting();
                       },
                       [&](const SessionEnded &r) {
                           if (!hasVisit)
                               return;
                           visit.ended = r.at;
                           write([&](Store &s) { return s.endVisit(visitId, r.at); });
                       },
                       [&](const Identified &r) {
                           // A car with no identity and no model gives nothing to store.
                           if (r.car.empty() && r.car.model.isEmpty())
                               return;
                           if (hasVisit && !visit.car.empty() && !visit.car.sameCar(r.car))
                               hasVisit = false; // another car on the line: its own visit
                           if (!ensureVisit(now))
                               return;
                           Identity merged = visit.car;
                           merged.merge(r.car);
                           // Merging added nothing and the car is already stored (carId set), so
                           // nothing is written.
                           if (merged.vin == visit.car.vin && merged.serials == visit.car.serials
                               && merged.model == visit.car.model && visit.carId >= 0)
                               return;
                           visit.car = merged;
                           write([&](Store &s) {
                               const auto id = s.identify(visitId, visit.car);
                               // The id is kept so that a later identical identification is
                               // skipped by the check above.
                               if (id)
                                   visit.carId = *id;
                               return id.has_value();
                           });
                       },
                       [&](const Configured &r) {
                           // An unchanged configuration is not written again.
                           if (!ensureVisit(now) || r.lines == visit.configuration)
                               return;
                           visit.configuration = r.lines;
                           write([&](Store &s) { return s.replaceConfiguration(visitId, r.lines); });
                       },
                       [&](const PassportRead &r) {
                           if (!ensureVisit(now))
                               return;
                           QList<Line> lines = r.lines;
                           // Lines are stamped with their unit, so visit.passports can hold every
                           // unit's lines and be split by unit.
                           for (Line &l : lines)
                               l.unit = r.unit;
                           QList<Line> kept;
                           for (const Line &l : visit.passports)
                               if (l.unit != r.unit)
                                   kept << l;
                           // The lines can only be equal when the unit's count is unchanged.
                           // Example: 10 lines held, 4 of them unit A, and a new A reading of 4
                           // lines: 6 + 4 == 10, so A's old lines are compared in order, and an
                           // identical reading writes nothing.
                           if (kept.size() + lines.size() == visit.passports.size()) {
                               QList<Line> old;
                               for (const Line &l : visit.passports)
                                   if (l.unit == r.unit)
                                       old << l;
                               if (old == lines)
                                   return;
                           }
                           visit.passports = kept + lines;
                           write([&](Store &s) { return s.replacePassport(visitId, r.unit, r.lines); });
                       },
                       [&](const CodesRead &r) {
                           // The errors page reads the codes at every pass:
                           // only a change (or the first reading after a
                           // clearing) is a new reading.
                           if (!ensureVisit(now))
                               return;
                           const auto last = lastCodes.constFind(r.unit);
                           if (last != lastCodes.constEnd() && *last == r.codes)
                               return;
                           lastCodes[r.unit] = r.codes;
                           QList<CodeEvent> events;
                           for (const CodeRow &c : r.codes)
                               events.append(CodeEvent{r.unit, r.at, CodeEvent::Kind::Read, c.code, c.description});
                           // A reading that found no codes is kept as one event with no code, so
                           // the codes' absence is recorded too.
                           if (events.isEmpty())
                               events.append(CodeEvent{r.unit, r.at, CodeEvent::Kind::Read, {}, {}});
                           visit.codes += events;
                           write([&](Store &s) { return s.addCodes(visitId, events); });
                       },
                       [&](const CodesCleared &r) {
                           if (!ensureVisit(now))
                               return;
                           // Forgetting the unit's last reading makes the next reading after the
                           // clearing count as new, even if it lists the same codes.
                           lastCodes.remove(r.unit);
                           const QList<CodeEvent> events{CodeEvent{r.unit, r.at, CodeEvent::Kind::Cleared, {}, {}}};
                           visit.codes += events;
                           write([&](Store &s) { return s.addCodes(visitId, events); });
                       },
                       [&](const StatsTaken &r) {
                           if (!ensureVisit(now))
                               return;
                           // The unit's statistics are replaced whole; other units' are kept.
                           QList<Stat> kept;
                           for (const Stat &s : visit.stats)
                               if (s.unit != r.unit)
                                   kept << s;
                           for (Stat s : r.stats) {
                               s.unit = r.unit;
                               kept << s;
                           }
                           visit.stats = kept;
                           write([&](Store &s) { return s.replaceStats(visitId, r.unit, r.stats); });
                       },
                       [&](const FileKept &r) {
                           if (r.file.path.isEmpty() || !ensureVisit(now))
                               return;
                           // A file already kept with the same kind and path is not added twice.
                           for (const FileRef &f : visit.files)
                               if (f.kind == r.file.kind && f.path == r.file.path)
                                   return;
                           visit.files << r.file;
                           write([&](Store &s) { return s.addFile(visitId, r.file); });
                       },
                   },
                   record);
        // Set after every record, including those that wrote nothing, so the gap is measured from
        // the latest activity.
        lastAt = now;
    }
};

// With a server the given file is where visits wait; otherwise the place's own file is the
// history.
Journal::Journal(const Place &place, const QString &localFile)
    : m_place(place), m_localFile(place.server() ? localFile : place.file)
{
    m_off = place.off();
}

Journal::~Journal()
{
    // The stop flag is set under the lock. run() exits only once the queue is empty, so records
    // already posted are still applied before the join.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void Journal::start()
{
    // No thread is started when history is off, or twice.
    if (m_off || m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void Journal::post(Record record)
{
    if (m_off.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(record));
    }
    m_wake.notify_one();
}

// Also returns when no thread runs or history is off, since no one would then drain the queue.
void Journal::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return (m_queue.empty() && !m_busy) || !m_thread.joinable() || m_off.load(); });
}

void Journal::run()
{
    // The Writer and its connections live and die on this thread only.
    Writer w(*this);
    w.start();
    for (;;) {
        Record r;
        {
            std::unique_lock lock(m_mutex);
            // Marked idle before each wait, so flush() sees the end of every record.
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            // An empty queue here means stopping was asked and everything posted was applied.
            if (m_queue.empty())
                break;
            r = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        // Records taken after history went off are dropped.
        if (!m_off.load())
            w.apply(r);
    }
    // Clears whatever was posted after the loop ended and wakes flush(), whose queue-empty test
    // would otherwise never hold.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_idle.notify_all();
}

} // namespace history
