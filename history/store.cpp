/*
 * Keeps the visit history in a SQLite file or on a PostgreSQL server through Qt SQL, each Store on
 * its own named connection. open() picks the dialect from the Place and brings the schema up to
 * kSchemaVersion by running the missing steps of kSteps in one transaction; a SQLite file that is
 * damaged or carries a newer schema is renamed aside and a new file takes its path. A live session
 * calls beginVisit, identify, the replace and add methods and endVisit as data arrives, while
 * writeVisits copies whole Visit values and replaces any visit with the same uid. The read methods
 * rebuild the record types, and codeHistory passes a car's code events, oldest visit first, to
 * codeStatuses. Every failure is reported by the return value, with its text kept in m_lastError.
 */
#include "history/store.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>

namespace history {

namespace {

// Times are kept as UTC text with milliseconds: the same on both databases,
// and ordered as text.
QVariant timeValue(const QDateTime &t)
{
    // An invalid time becomes a NULL typed as a string, which only visits.ended accepts.
    // Fixed-width UTC text compares as text in time order, and both the last_visit < ? test in
    // findOrMakeCar and the ORDER BY on started rely on that.
    return t.isValid() ? QVariant(t.toUTC().toString(Qt::ISODateWithMs)) : QVariant(QMetaType(QMetaType::QString));
}

// A NULL column gives an invalid QDateTime. The stored text carries its UTC marker, so the parsed
// time is turned into local time for display; text that does not parse stays invalid.
QDateTime timeOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime() : t;
}

// An empty text is kept as an empty text, never as NULL (a NULL never
// equals anything in a query).
QVariant textValue(const QString &s)
{
    // Only a null QString is changed; a non-null empty one is passed through as it is. The columns
    // are NOT NULL, and findOrMakeCar's `? = ''` test needs a real empty text.
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// The word kept in visit_codes.event. Reads compare it only against "cleared", so any other stored
// word comes back as Read.
const char *kindWord(CodeEvent::Kind k)
{
    return k == CodeEvent::Kind::Cleared ? "cleared" : "read";
}

// The steps from each version to the next; "%ID%" is the dialect's
// self-numbering key. A new version appends its step and never edits an
// earlier one.
const std::initializer_list<std::initializer_list<const char *>> kSteps = {
    {
        "CREATE TABLE cars (id %ID%, vin TEXT NOT NULL, model TEXT NOT NULL, first_seen TEXT NOT NULL,"
        " last_visit TEXT NOT NULL)",
        "CREATE INDEX cars_vin ON cars (vin)",
        "CREATE INDEX cars_last ON cars (last_visit)",
        "CREATE TABLE car_serials (car_id BIGINT NOT NULL REFERENCES cars (id), serial TEXT NOT NULL,"
        " PRIMARY KEY (car_id, serial))",
        "CREATE INDEX car_serials_serial ON car_serials (serial)",
        "CREATE TABLE visits (id %ID%, uid TEXT NOT NULL UNIQUE, car_id BIGINT REFERENCES cars (id),"
        " started TEXT NOT NULL, ended TEXT, adapter TEXT NOT NULL, port TEXT NOT NULL, host TEXT NOT NULL)",
        "CREATE INDEX visits_car ON visits (car_id, started)",
        "CREATE TABLE visit_lines (visit_id BIGINT NOT NULL REFERENCES visits (id), what TEXT NOT NULL,"
        " unit TEXT NOT NULL, seq INTEGER NOT NULL, caption TEXT NOT NULL, value TEXT NOT NULL)",
        "CREATE INDEX visit_lines_visit ON visit_lines (visit_id)",
        "CREATE TABLE visit_codes (visit_id BIGINT NOT NULL REFERENCES visits (id), seq INTEGER NOT NULL,"
        " unit TEXT NOT NULL, at TEXT NOT NULL, event TEXT NOT NULL, code TEXT NOT NULL, description TEXT NOT NULL)",
        "CREATE INDEX visit_codes_visit ON visit_codes (visit_id)",
        "CREATE TABLE visit_stats (visit_id BIGINT NOT NULL REFERENCES visits (id), unit TEXT NOT NULL,"
        " parameter TEXT NOT NULL, minimum DOUBLE PRECISION NOT NULL, maximum DOUBLE PRECISION NOT NULL,"
        " mean DOUBLE PRECISION NOT NULL, samples BIGINT NOT NULL)",
        "CREATE INDEX visit_stats_visit ON visit_stats (visit_id)",
        "CREATE TABLE visit_files (visit_id BIGINT NOT NULL REFERENCES visits (id), kind TEXT NOT NULL,"
        " path TEXT NOT NULL)",
        "CREATE INDEX visit_files_visit ON visit_files (visit_id)",
    },
};

// Every table whose rows hang on visits.id; removeVisit empties each of them before it deletes the
// visit row those rows reference.
const char *kChildTables[] = {"visit_lines", "visit_codes", "visit_stats", "visit_files"};

// True means "go ahead and open it": a missing or zero-length file becomes a new database, and a
// file that cannot be read is left for the driver to report on. Otherwise the first 16 bytes must
// equal the SQLite header, trailing NUL included; a shorter file fails the comparison.
bool looksLikeSqlite(const QString &path)
{
    QFile f(path);
    if (!f.exists() || f.size() == 0)
        return true; // a new file, or one SQLite left empty
    if (!f.open(QIODevice::ReadOnly))
        return true; // the open will say why
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Qt keys connections by name for the whole process, so each Store takes a distinct name and never
// shares or removes another Store's connection. The counter is atomic so Stores made on different
// threads still differ; the first name ends in "-0".
QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("morvane-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

// One prepared statement with its values bound in order.
struct Statement {
    QSqlQuery q;
    bool ok = false;
    // Prepares, binds the values by position in list order and runs the statement; ok is false
    // when either step fails, with the reason in q.lastError(). Forward-only because every reader
    // walks the rows once with next(), and every caller checks ok before reading.
    Statement(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values) : q(db)
    {
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return;
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
};

} // namespace

// Each control or format character becomes \x and at least two hex digits: a tab gives "\x09", and
// a zero-width space, a format character, gives "\x200b". Everything else is copied as it is.
QString printable(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The Read case and any value outside the enum fall through to "read".
QString statusWord(CodeStatus::Kind kind)
{
    switch (kind) {
    case CodeStatus::Kind::Cleared:
        return QStringLiteral("cleared");
    case CodeStatus::Kind::Returned:
        return QStringLiteral("returned");
    case CodeStatus::Kind::Read:
        break;
    }
    return QStringLiteral("read");
}

// Example: {no VIN, serials [A]} and {VIN V, no serials} give true, as the side without serials
// joins the other; {no VIN, [A]} and {no VIN, [B]} give false; two different VINs give false
// whatever serials they share.
bool Identity::sameCar(const Identity &other) const
{
    if (!vin.isEmpty() && !other.vin.isEmpty())
        return vin == other.vin;
    // Without two VINs to compare, only two sets of serials that share none
    // tell two cars apart (a VIN read after the serials is the same car's).
    if (serials.isEmpty() || other.serials.isEmpty())
        return true;
    for (const QString &s : serials)
        if (other.serials.contains(s))
            return true;
    return false;
}

// Serials from other are appended in their order, skipping those already present, so merging the
// same identity twice adds nothing.
void Identity::merge(const Identity &other)
{
    if (vin.isEmpty())
        vin = other.vin;
    for (const QString &s : other.serials)
        if (!serials.contains(s))
            serials << s;
    if (model.isEmpty())
        model = other.model;
}

// Two pieces of state run across all visits: clearedBefore, every (unit, code) cleared so far, and
// lastReading, each unit's latest set of codes, which may come from an earlier visit. Each visit
// gets a fresh list whose entries are in the order their codes first appear in it, and the result
// has one list per input list, in the same order.
QList<QList<CodeStatus>> codeStatuses(const QList<QList<CodeEvent>> &visits)
{
    using Key = QPair<QString, QString>; // unit, code
    QSet<Key> clearedBefore;             // cleared at some earlier moment
    QHash<QString, QList<CodeRow>> lastReading;
    QList<QList<CodeStatus>> out;
    for (const QList<CodeEvent> &events : visits) {
        QList<CodeStatus> codes;
        QHash<Key, qsizetype> at;
        // Finds the entry for this unit and code, or appends one that starts as Read with this
        // row's description; `at` maps the key to its position in codes.
        auto status = [&](const QString &unit, const CodeRow &row) -> CodeStatus & {
            const Key key{unit, row.code};
            if (!at.contains(key)) {
                at[key] = codes.size();
                codes.append(CodeStatus{unit, row.code, row.description, CodeStatus::Kind::Read});
            }
            return codes[at[key]];
        };
        for (qsizetype i = 0; i < events.size();) {
            const CodeEvent &e = events[i];
            // A clearing marks the codes of the unit's last reading, even one taken in an earlier
            // visit: if visit 1 reads engine P1 and P2 and visit 2 only clears the engine, visit
            // 2's list gets P1 and P2 as Cleared. An entry already Returned keeps that status.
            if (e.kind == CodeEvent::Kind::Cleared) {
                for (const CodeRow &row : lastReading.value(e.unit)) {
                    CodeStatus &s = status(e.unit, row);
                    if (s.status == CodeStatus::Kind::Read)
                        s.status = CodeStatus::Kind::Cleared;
                    clearedBefore.insert({e.unit, row.code});
                }
                // Dropping the reading means a second clearing with no reading in between marks
                // nothing.
                lastReading.remove(e.unit);
                ++i;
                continue;
            }
            // One reading: the rows of the unit taken at the same moment.
            QList<CodeRow> reading;
            // A reading is the run of consecutive Read events of one unit at the same moment. The
            // row with an empty code, meaning the unit had none, adds nothing, so such a reading
            // is empty and a later clearing of that unit marks no code.
            qsizetype j = i;
            for (; j < events.size() && events[j].kind == CodeEvent::Kind::Read && events[j].unit == e.unit
                   && events[j].at == e.at;
                 ++j)
                if (!events[j].code.isEmpty())
                    reading.append({events[j].code, events[j].description});
            // Trace: visit 1 reads engine P1 and then clears it, so P1 ends Cleared; visit 2 reads
            // P1 and finds it in clearedBefore, so it is Returned. Within one visit, read, clear
            // and read again takes P1 from Read to Cleared to Returned.
            for (const CodeRow &row : reading) {
                CodeStatus &s = status(e.unit, row);
                if (clearedBefore.contains({e.unit, row.code}))
                    s.status = CodeStatus::Kind::Returned;
                else if (s.status == CodeStatus::Kind::Cleared)
                    s.status = CodeStatus::Kind::Returned;
            }
            // This reading replaces the unit's previous one; i jumps past every row it consumed.
            lastReading[e.unit] = reading;
            i = j;
        }
        out.append(codes);
    }
    return out;
}

// The name is the path plus ".damaged-" and the local time to the second; while that name exists,
// or is a symlink, which QFileInfo::exists does not report when it dangles, "-2", "-3" and so on
// are appended until a free name is found.
QString asideName(const QString &path)
{
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Only the connection name is fixed here; nothing is opened until open().
Store::Store() : m_name(nextConnectionName())
{}

Store::~Store()
{
    close();
}

bool Store::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

// The own handle is dropped before removeDatabase, since Qt warns and keeps the connection while a
// QSqlDatabase still refers to it. On a Store that was never opened, or is already closed, this
// does nothing.
void Store::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

// Only records the text; what the caller sees is the return value, and the text stays until the
// next failure or open().
void Store::fail(const QString &what)
{
    m_lastError = what;
}

// For SQL without values; the driver's error text is recorded on failure.
bool Store::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    fail(q.lastError().text());
    return false;
}

bool Store::begin()
{
    // SQLite: take the write lock at the start, so a second writer waits
    // its time-out here instead of failing when its read turns into a write.
    if (!m_server)
        return exec(QStringLiteral("BEGIN IMMEDIATE"));
    // On the server, Qt's own transaction calls are used.
    if (m_db.transaction())
        return true;
    fail(m_db.lastError().text());
    return false;
}

// On SQLite exec has already recorded the error. A failed commit is rolled back at once so the
// connection is never left inside a transaction; the callers' own rollback after this is then a
// second, harmless call.
bool Store::commit()
{
    const bool ok = m_server ? m_db.commit() : exec(QStringLiteral("COMMIT"));
    if (!ok) {
        if (m_server)
            fail(m_db.lastError().text());
        rollback();
    }
    return ok;
}

// Errors are ignored, so this can follow a failed commit or a failed begin without overwriting the
// error recorded first.
void Store::rollback()
{
    if (m_server)
        m_db.rollback();
    else
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

// Any earlier connection is closed and the old error cleared first. On failure *problem gets the
// reason; *asideAs gets the new name of a SQLite file moved aside.
Store::Opened Store::open(const Place &place, QString *problem, QString *asideAs)
{
    close();
    m_lastError.clear();
    return place.server() ? openServer(place, problem) : openSqlite(place, problem, asideAs);
}

Store::Opened Store::openServer(const Place &place, QString *problem)
{
    m_server = true;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    m_db.setHostName(place.host);
    m_db.setPort(place.port);
    m_db.setDatabaseName(place.database);
    m_db.setUserName(place.user);
    // No password of ours: libpq reads ~/.pgpass. A server that does not
    // answer is given up quickly; the session's visit then stays local.
    m_db.setConnectOptions(QStringLiteral("connect_timeout=3"));
    // Stays 0 unless migrate read a schema row.
    int found = 0;
    if (!m_db.open()) {
        fail(m_db.lastError().text());
    } else if (!exec(QStringLiteral("SET statement_timeout = 5000"))
               || !exec(QStringLiteral("SET client_min_messages = warning")) || !migrate(&found)) {
        // Only a newer schema gets its own message, saying the server's history was written by a
        // newer version of the program; any other failure keeps the driver's text.
        if (found > kSchemaVersion)
            fail(QStringLiteral("история на сервере записана более новой версией программы (схема %1)").arg(found));
    } else {
        return Opened::Ok;
    }
    if (problem)
        *problem = m_lastError;
    // A failed open leaves no connection behind, so isOpen() is false.
    close();
    return Opened::Failed;
}

Store::Opened Store::openSqlite(const Place &place, QString *problem, QString *asideAs)
{
    m_server = false;
    const QString path = place.file;
    bool setAside = false;
    // At most two passes: the first on the file as found; if that file is moved aside, the second
    // on a new empty file at the same path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool damaged = !looksLikeSqlite(path);
        if (!damaged) {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            m_db.setDatabaseName(path);
            // Another process writing (the window and morvane-cli at once):
            // wait for it rather than fail.
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!m_db.open()) {
                fail(m_db.lastError().text());
                if (problem)
                    *problem = m_lastError;
                close();
                return Opened::Failed;
            }
            QSqlQuery check(m_db);
            // The first read tells a file that is no database; the check a
            // damaged one.
            if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
                || check.value(0).toString() != QLatin1String("ok")) {
                damaged = true;
                // A check that ran but did not answer "ok" leaves the query's error empty, so the
                // recorded text may be empty.
                fail(check.lastError().text());
            }
            check.finish();
            int found = 0;
            if (!damaged) {
                // The results are not checked; the open goes on with the journal and sync modes
                // SQLite had.
                exec(QStringLiteral("PRAGMA journal_mode=WAL"));
                exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
                if (migrate(&found))
                    return setAside ? Opened::SetAside : Opened::Ok;
                if (found <= kSchemaVersion) {
                    // Not damaged, not newer: the folder or the file cannot
                    // be written.
                    if (problem)
                        *problem = m_lastError;
                    close();
                    return Opened::Failed;
                }
                // A file with a newer schema is handled like a damaged one: moved aside and
                // replaced by a new file, so its data stays whole under the aside name.
                damaged = true;
            }
            close();
        }
        // A second pass that fails again falls through to Failed with the last recorded error.
        if (!damaged || attempt > 0)
            break;
        // Kept whole under a new name (with its journal), never overwritten.
        const QString aside = asideName(path);
        // If the file cannot be renamed no new file is made; the message says the history file at
        // that path cannot be renamed.
        if (!QFile::rename(path, aside)) {
            if (problem)
                *problem = QStringLiteral("файл истории %1 нельзя переименовать").arg(path);
            return Opened::Failed;
        }
        // The -wal file may hold committed pages not yet copied into the main file, so it follows
        // the file to its new name; -shm only holds an index SQLite rebuilds, so it is deleted.
        if (QFile::exists(path + QStringLiteral("-wal")))
            QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        if (asideAs)
            *asideAs = aside;
        setAside = true;
    }
    if (problem)
        *problem = m_lastError;
    close();
    return Opened::Failed;
}

// *found gets the stored schema number, 0 when there is none, even on failure, so openServer and
// openSqlite can tell a newer schema from other errors. The meta table is made outside the
// transaction, and IF NOT EXISTS makes that step harmless on every later open.
bool Store::migrate(int *found)
{
    *found = 0;
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS morvane_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return false;
    if (!begin())
        return false;
    // Two programs opening a new database at once: one makes the schema,
    // the other waits and finds it made.
    if (m_server && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(7391039)"))) {
        rollback();
        return false;
    }
    {
        Statement s(m_db, QStringLiteral("SELECT value FROM morvane_meta WHERE key = ?"), {QStringLiteral("schema")});
        if (!s.ok) {
            fail(s.q.lastError().text());
            // The statement is finished before the rollback so it no longer holds an open read.
            s.q.finish();
            rollback();
            return false;
        }
        if (s.q.next())
            *found = s.q.value(0).toInt();
    }
    // Checked before the version is used as an offset into kSteps below.
    if (*found > kSchemaVersion) {
        rollback();
        fail(QStringLiteral("schema %1 is newer than %2").arg(*found).arg(kSchemaVersion));
        return false;
    }
    // The dialect's self-numbering key replaces %ID% in each step's SQL.
    const QString id = m_server ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    int version = *found;
    // With one step in kSteps, found 0 runs step 0 and ends at version 1; found 1 runs nothing and
    // no meta row is written.
    for (auto step = kSteps.begin() + version; step != kSteps.end(); ++step, ++version)
        for (const char *sql : *step)
            if (!exec(QString::fromLatin1(sql).replace(QLatin1String("%ID%"), id))) {
                rollback();
                return false;
            }
    if (version != *found) {
        // INSERT when no schema row existed, otherwise UPDATE. The INSERT names value before key
        // so both statements take the same two values in the same order.
        Statement s(m_db,
                    *found == 0 ? QStringLiteral("INSERT INTO morvane_meta (value, key) VALUES (?, ?)")
                                : QStringLiteral("UPDATE morvane_meta SET value = ? WHERE key = ?"),
                    {QString::number(version), QStringLiteral("schema")});
        if (!s.ok) {
            fail(s.q.lastError().text());
            rollback();
            return false;
        }
    }
    return commit();
}

// ------------------------------------------------------------ writes

std::optional<qint64> Store::insertVisit(const Visit &v)
{
    // Inserts only the visit row, with no car; RETURNING gives the new id on both dialects. uid is
    // UNIQUE, so a second visit with the same uid fails here. There is no transaction of its own;
    // callers provide one.
    Statement s(m_db,
                QStringLiteral("INSERT INTO visits (uid, started, ended, adapter, port, host) VALUES (?, ?, ?, ?, ?, ?)"
                               " RETURNING id"),
                {v.uid, timeValue(v.started), v.ended.isValid() ? timeValue(v.ended) : QVariant(), textValue(v.adapter),
                 textValue(v.port), textValue(v.host)});
    if (!s.ok || !s.q.next()) {
        fail(s.q.lastError().text());
        return std::nullopt;
    }
    return s.q.value(0).toLongLong();
}

// Writes just the visit row in its own transaction, so the visit exists before anything else is
// known; car_id stays NULL until identify.
std::optional<qint64> Store::beginVisit(const Visit &visit)
{
    if (!begin())
        return std::nullopt;
    const auto id = insertVisit(visit);
    if (!id || !commit()) {
        rollback();
        return std::nullopt;
    }
    return id;
}

// Sorted by serial; a failed query gives an empty list.
QStringList Store::serialsOf(qint64 carId)
{
    QStringList out;
    Statement s(m_db, QStringLiteral("SELECT serial FROM car_serials WHERE car_id = ? ORDER BY serial"), {carId});
    while (s.ok && s.q.next())
        out << s.q.value(0).toString();
    return out;
}

// Looks the car up by VIN first, then by each serial in turn, and makes a new car only when both
// fail. Example: a car stored with VIN X and serial S; an identity with VIN Y and serial S finds
// no VIN match and, because both sides have a VIN, no serial match either, so a new car is made.
// Runs inside the caller's transaction.
std::optional<qint64> Store::findOrMakeCar(const Identity &car, const QDateTime &seen)
{
    std::optional<qint64> id;
    if (!car.vin.isEmpty()) {
        Statement s(m_db, QStringLiteral("SELECT id FROM cars WHERE vin = ? ORDER BY id LIMIT 1"), {car.vin});
        if (s.ok && s.q.next())
            id = s.q.value(0).toLongLong();
    }
    for (qsizetype i = 0; !id && i < car.serials.size(); ++i) {
        // A serial of a car known by another VIN is not this car.
        Statement s(m_db,
                    QStringLiteral("SELECT c.id FROM car_serials s JOIN cars c ON c.id = s.car_id"
                                   " WHERE s.serial = ? AND (c.vin = '' OR ? = '') ORDER BY c.id LIMIT 1"),
                    {car.serials[i], textValue(car.vin)});
        if (s.ok && s.q.next())
            id = s.q.value(0).toLongLong();
    }
    if (!id) {
        Statement s(m_db,
                    QStringLiteral("INSERT INTO cars (vin, model, first_seen, last_visit) VALUES (?, ?, ?, ?)"
                                   " RETURNING id"),
                    {textValue(car.vin), textValue(car.model), timeValue(seen), timeValue(seen)});
        if (!s.ok || !s.q.next()) {
            fail(s.q.lastError().text());
            return std::nullopt;
        }
        id = s.q.value(0).toLongLong();
    } else {
        // Fills the VIN only where the stored one is empty, replaces the model only with a
        // non-empty one, and moves last_visit only forward, by the text order of the stored times.
        Statement s(
            m_db,
            QStringLiteral("UPDATE cars SET vin = CASE WHEN vin = '' THEN ? ELSE vin END,"
                           " model = CASE WHEN ? <> '' THEN ? ELSE model END,"
                           " last_visit = CASE WHEN last_visit < ? THEN ? ELSE last_visit END WHERE id = ?"),
            {textValue(car.vin), textValue(car.model), textValue(car.model), timeValue(seen), timeValue(seen), *id});
        if (!s.ok) {
            fail(s.q.lastError().text());
            return std::nullopt;
        }
    }
    // New serials are added to the car, skipping empty ones and those already stored, so the car
    // collects every serial its visits reported.
    const QStringList known = serialsOf(*id);
    for (const QString &serial : car.serials) {
        if (serial.isEmpty() || known.contains(serial))
            continue;
        Statement s(m_db, QStringLiteral("INSERT INTO car_serials (car_id, serial) VALUES (?, ?)"), {*id, serial});
        if (!s.ok) {
            fail(s.q.lastError().text());
            return std::nullopt;
        }
    }
    return id;
}

// The visit's own start time stands for when the car was seen; if the visit row is not found, the
// current time is used. Finding or making the car and linking the visit share one transaction.
std::optional<qint64> Store::identify(qint64 visitId, const Identity &car)
{
    if (!begin())
        return std::nullopt;
    QDateTime started;
    {
        Statement s(m_db, QStringLiteral("SELECT started FROM visits WHERE id = ?"), {visitId});
        if (s.ok && s.q.next())
            started = timeOf(s.q.value(0));
    }
    const auto carId = findOrMakeCar(car, started.isValid() ? started : QDateTime::currentDateTime());
    bool ok = carId.has_value();
    if (ok) {
        Statement s(m_db, QStringLiteral("UPDATE visits SET car_id = ? WHERE id = ?"), {*carId, visitId});
        ok = s.ok;
        if (!ok)
            fail(s.q.lastError().text());
    }
    if (!ok || !commit()) {
        rollback();
        return std::nullopt;
    }
    return carId;
}

// A single UPDATE with no explicit transaction; an unknown id updates no row and still returns
// true.
bool Store::endVisit(qint64 visitId, const QDateTime &ended)
{
    Statement s(m_db, QStringLiteral("UPDATE visits SET ended = ? WHERE id = ?"), {timeValue(ended), visitId});
    if (!s.ok)
        fail(s.q.lastError().text());
    return s.ok;
}

namespace {

// seq counts from 0 within each call and keeps the list's order when read back with ORDER BY what,
// unit, seq.
bool insertLines(const QSqlDatabase &db, qint64 visitId, const char *what, const QList<Line> &lines, QString *error)
{
    int seq = 0;
    for (const Line &l : lines) {
        Statement s(
            db,
            QStringLiteral("INSERT INTO visit_lines (visit_id, what, unit, seq, caption, value)"
                           " VALUES (?, ?, ?, ?, ?, ?)"),
            {visitId, QString::fromLatin1(what), textValue(l.unit), seq++, textValue(l.caption), textValue(l.value)});
        if (!s.ok) {
            *error = s.q.lastError().text();
            return false;
        }
    }
    return true;
}

// firstSeq lets a later batch continue after the rows already stored, so ORDER BY seq keeps the
// order the events arrived in.
bool insertCodes(const QSqlDatabase &db, qint64 visitId, int firstSeq, const QList<CodeEvent> &events, QString *error)
{
    int seq = firstSeq;
    for (const CodeEvent &e : events) {
        Statement s(db,
                    QStringLiteral("INSERT INTO visit_codes (visit_id, seq, unit, at, event, code, description)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {visitId, seq++, textValue(e.unit), timeValue(e.at), QString::fromLatin1(kindWord(e.kind)),
                     textValue(e.code), textValue(e.description)});
        if (!s.ok) {
            *error = s.q.lastError().text();
            return false;
        }
    }
    return true;
}

bool insertStats(const QSqlDatabase &db, qint64 visitId, const QList<Stat> &stats, QString *error)
{
    for (const Stat &st : stats) {
        Statement s(
            db,
            QStringLiteral("INSERT INTO visit_stats (visit_id, unit, parameter, minimum, maximum, mean, samples)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {visitId, textValue(st.unit), textValue(st.parameter), st.minimum, st.maximum, st.mean, st.samples});
        if (!s.ok) {
            *error = s.q.lastError().text();
            return false;
        }
    }
    return true;
}

bool insertFiles(const QSqlDatabase &db, qint64 visitId, const QList<FileRef> &files, QString *error)
{
    for (const FileRef &f : files) {
        Statement s(db, QStringLiteral("INSERT INTO visit_files (visit_id, kind, path) VALUES (?, ?, ?)"),
                    {visitId, textValue(f.kind), textValue(f.path)});
        if (!s.ok) {
            *error = s.q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

// The delete and the inserts share one transaction, so a reader sees either the old configuration
// or the new one; an empty list just removes it.
bool Store::replaceConfiguration(qint64 visitId, const QList<Line> &lines)
{
    if (!begin())
        return false;
    Statement del(m_db, QStringLiteral("DELETE FROM visit_lines WHERE visit_id = ? AND what = ?"),
                  {visitId, QStringLiteral("configuration")});
    if (!del.ok || !insertLines(m_db, visitId, "configuration", lines, &m_lastError) || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// Each line's unit is overwritten with the given unit, so the next replacement of that unit's
// passport deletes exactly these rows.
bool Store::replacePassport(qint64 visitId, const QString &unit, const QList<Line> &lines)
{
    if (!begin())
        return false;
    Statement del(m_db, QStringLiteral("DELETE FROM visit_lines WHERE visit_id = ? AND what = ? AND unit = ?"),
                  {visitId, QStringLiteral("passport"), textValue(unit)});
    QList<Line> withUnit = lines;
    for (Line &l : withUnit)
        l.unit = unit;
    if (!del.ok || !insertLines(m_db, visitId, "passport", withUnit, &m_lastError) || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// Appends after the visit's existing events: with rows seq 0 to 4 stored, next is 5; with none,
// COALESCE gives 0. If the query fails, numbering starts at 0.
bool Store::addCodes(qint64 visitId, const QList<CodeEvent> &events)
{
    if (!begin())
        return false;
    int next = 0;
    {
        Statement s(m_db, QStringLiteral("SELECT COALESCE(MAX(seq) + 1, 0) FROM visit_codes WHERE visit_id = ?"),
                    {visitId});
        if (s.ok && s.q.next())
            next = s.q.value(0).toInt();
    }
    if (!insertCodes(m_db, visitId, next, events, &m_lastError) || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// Replaces only the given unit's statistics; each Stat's unit is overwritten so later replacements
// find them.
bool Store::replaceStats(qint64 visitId, const QString &unit, const QList<Stat> &stats)
{
    if (!begin())
        return false;
    Statement del(m_db, QStringLiteral("DELETE FROM visit_stats WHERE visit_id = ? AND unit = ?"),
                  {visitId, textValue(unit)});
    QList<Stat> withUnit = stats;
    for (Stat &s : withUnit)
        s.unit = unit;
    if (!del.ok || !insertStats(m_db, visitId, withUnit, &m_lastError) || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// A single insert with no explicit transaction.
bool Store::addFile(qint64 visitId, const FileRef &file)
{
    Statement s(m_db, QStringLiteral("INSERT INTO visit_files (visit_id, kind, path) VALUES (?, ?, ?)"),
                {visitId, textValue(file.kind), textValue(file.path)});
    if (!s.ok)
        fail(s.q.lastError().text());
    return s.ok;
}

// Child rows go first because they reference the visit row. It opens no transaction, so callers
// wrap it in one.
bool Store::removeVisit(qint64 visitId)
{
    for (const char *table : kChildTables) {
        Statement s(m_db, QStringLiteral("DELETE FROM %1 WHERE visit_id = ?").arg(QLatin1String(table)), {visitId});
        if (!s.ok) {
            fail(s.q.lastError().text());
            return false;
        }
    }
    Statement s(m_db, QStringLiteral("DELETE FROM visits WHERE id = ?"), {visitId});
    if (!s.ok)
        fail(s.q.lastError().text());
    return s.ok;
}

// Expects an open transaction, which writeVisits provides. A visit already stored under the same
// uid is removed with all its rows and written again, so it gets a new id. Code events are
// numbered from 0 here, as the whole visit is written at once.
bool Store::putVisit(const Visit &v)
{
    bool ok = true;
    {
        Statement s(m_db, QStringLiteral("SELECT id FROM visits WHERE uid = ?"), {v.uid});
        std::optional<qint64> old;
        if (s.ok && s.q.next())
            old = s.q.value(0).toLongLong();
        // The select is finished before the deletes run on the same connection.
        s.q.finish();
        if (old)
            ok = removeVisit(*old);
    }
    std::optional<qint64> id = ok ? insertVisit(v) : std::nullopt;
    ok = id.has_value();
    if (ok && !v.car.empty()) {
        const auto carId = findOrMakeCar(v.car, v.started);
        ok = carId.has_value();
        if (ok) {
            Statement s(m_db, QStringLiteral("UPDATE visits SET car_id = ? WHERE id = ?"), {*carId, *id});
            ok = s.ok;
        }
    }
    QList<Line> passports = v.passports;
    ok = ok && insertLines(m_db, *id, "configuration", v.configuration, &m_lastError)
         && insertLines(m_db, *id, "passport", passports, &m_lastError)
         && insertCodes(m_db, *id, 0, v.codes, &m_lastError) && insertStats(m_db, *id, v.stats, &m_lastError)
         && insertFiles(m_db, *id, v.files, &m_lastError);
    return ok;
}

// One visit goes through the same all-or-nothing path as many.
bool Store::writeVisit(const Visit &visit)
{
    return writeVisits({visit});
}

// All visits land in one transaction: if any fails, none of them is kept.
bool Store::writeVisits(const QList<Visit> &visits)
{
    if (!begin())
        return false;
    for (const Visit &v : visits)
        if (!putVisit(v)) {
            rollback();
            return false;
        }
    if (!commit()) {
        rollback();
        return false;
    }
    return true;
}

// The car id is read before the visit row is deleted; afterwards the car, with its serials, is
// removed only if it has no visits left.
bool Store::deleteVisit(qint64 visitId)
{
    if (!begin())
        return false;
    std::optional<qint64> carId;
    {
        Statement s(m_db, QStringLiteral("SELECT car_id FROM visits WHERE id = ?"), {visitId});
        if (s.ok && s.q.next() && !s.q.value(0).isNull())
            carId = s.q.value(0).toLongLong();
    }
    bool ok = removeVisit(visitId);
    // A car left without visits goes too: its VIN names its owner.
    if (ok && carId) {
        int left = 0;
        {
            Statement s(m_db, QStringLiteral("SELECT COUNT(*) FROM visits WHERE car_id = ?"), {*carId});
            if (s.ok && s.q.next())
                left = s.q.value(0).toInt();
        }
        if (left == 0) {
            Statement a(m_db, QStringLiteral("DELETE FROM car_serials WHERE car_id = ?"), {*carId});
            Statement b(m_db, QStringLiteral("DELETE FROM cars WHERE id = ?"), {*carId});
            ok = a.ok && b.ok;
        }
    }
    if (!ok || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// Removes each of the car's visits with its rows, then its serials and the car itself, all in one
// transaction.
bool Store::deleteCar(qint64 carId)
{
    if (!begin())
        return false;
    QList<qint64> ids;
    {
        Statement s(m_db, QStringLiteral("SELECT id FROM visits WHERE car_id = ?"), {carId});
        while (s.ok && s.q.next())
            ids << s.q.value(0).toLongLong();
    }
    bool ok = true;
    for (qint64 id : ids)
        ok = ok && removeVisit(id);
    if (ok) {
        Statement a(m_db, QStringLiteral("DELETE FROM car_serials WHERE car_id = ?"), {carId});
        Statement b(m_db, QStringLiteral("DELETE FROM cars WHERE id = ?"), {carId});
        ok = a.ok && b.ok;
        if (!ok)
            fail(b.q.lastError().text());
    }
    if (!ok || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// ------------------------------------------------------------ reads

QList<CarSummary> Store::cars(const QString &filter, int limit)
{
    // The visit count comes from a subquery per car, so cars without visits show 0.
    QString sql = QStringLiteral("SELECT c.id, c.vin, c.model, c.last_visit,"
                                 " (SELECT COUNT(*) FROM visits v WHERE v.car_id = c.id) FROM cars c");
    QString pattern;
    if (!filter.isEmpty()) {
        // The filter is lowercased and %, _ and the backslash are escaped with a backslash, then
        // wrapped in %: "A_1" becomes "%a\_1%", matching that text anywhere in the VIN, the model
        // or any serial.
        QString escaped = filter.toLower();
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('%'), QLatin1String("\\%"))
            .replace(QLatin1Char('_'), QLatin1String("\\_"));
        pattern = QLatin1Char('%') + escaped + QLatin1Char('%');
        sql += QStringLiteral(" WHERE lower(c.vin) LIKE ? ESCAPE '\\' OR lower(c.model) LIKE ? ESCAPE '\\'"
                              " OR EXISTS (SELECT 1 FROM car_serials s WHERE s.car_id = c.id"
                              " AND lower(s.serial) LIKE ? ESCAPE '\\')");
    }
    sql += QStringLiteral(" ORDER BY c.last_visit DESC, c.id DESC");
    // A negative limit means no limit.
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    QList<CarSummary> out;
    QHash<qint64, qsizetype> index;
    {
        // Without a filter the query has no placeholders, so no values are bound.
        Statement s(m_db, sql,
                    filter.isEmpty() ? std::initializer_list<QVariant>{}
                                     : std::initializer_list<QVariant>{pattern, pattern, pattern});
        if (!s.ok)
            fail(s.q.lastError().text());
        while (s.ok && s.q.next()) {
            CarSummary c;
            c.id = s.q.value(0).toLongLong();
            c.vin = s.q.value(1).toString();
            c.model = s.q.value(2).toString();
            c.lastVisit = timeOf(s.q.value(3));
            c.visits = s.q.value(4).toInt();
            index[c.id] = out.size();
            out.append(c);
        }
    }
    if (out.isEmpty())
        return out;
    // The serials in one pass, not a query a car.
    Statement s(m_db, QStringLiteral("SELECT car_id, serial FROM car_serials ORDER BY car_id, serial"), {});
    while (s.ok && s.q.next()) {
        // Serial rows of cars outside this result, cut by the filter or the limit, are skipped.
        const auto at = index.constFind(s.q.value(0).toLongLong());
        if (at != index.constEnd())
            out[*at].serials << s.q.value(1).toString();
    }
    return out;
}

// An exact match on a VIN or on a serial; the first id the query yields is used. Serials are read
// with a separate query after the car row is finished.
std::optional<CarSummary> Store::car(const QString &vinOrSerial)
{
    std::optional<qint64> id;
    {
        Statement s(m_db,
                    QStringLiteral("SELECT id FROM cars WHERE vin = ? UNION SELECT car_id FROM car_serials"
                                   " WHERE serial = ?"),
                    {vinOrSerial, vinOrSerial});
        if (s.ok && s.q.next())
            id = s.q.value(0).toLongLong();
    }
    if (!id)
        return std::nullopt;
    Statement s(m_db,
                QStringLiteral("SELECT c.vin, c.model, c.last_visit,"
                               " (SELECT COUNT(*) FROM visits v WHERE v.car_id = c.id) FROM cars c WHERE c.id = ?"),
                {*id});
    if (!s.ok || !s.q.next())
        return std::nullopt;
    CarSummary c;
    c.id = *id;
    c.vin = s.q.value(0).toString();
    c.model = s.q.value(1).toString();
    c.lastVisit = timeOf(s.q.value(2));
    c.visits = s.q.value(3).toInt();
    s.q.finish();
    c.serials = serialsOf(*id);
    return c;
}

// Newest first; the code count is of distinct non-empty codes from readings, so clearings and the
// "no codes" rows are not counted.
QList<VisitSummary> Store::visits(qint64 carId)
{
    QList<VisitSummary> out;
    Statement s(m_db,
                QStringLiteral("SELECT v.id, v.uid, v.started, v.ended, v.adapter, v.port,"
                               " (SELECT COUNT(DISTINCT code) FROM visit_codes c WHERE c.visit_id = v.id"
                               " AND c.event = 'read' AND c.code <> '')"
                               " FROM visits v WHERE v.car_id = ? ORDER BY v.started DESC, v.id DESC"),
                {carId});
    if (!s.ok)
        fail(s.q.lastError().text());
    while (s.ok && s.q.next()) {
        VisitSummary v;
        v.id = s.q.value(0).toLongLong();
        v.uid = s.q.value(1).toString();
        v.started = timeOf(s.q.value(2));
        v.ended = timeOf(s.q.value(3));
        v.adapter = s.q.value(4).toString();
        v.port = s.q.value(5).toString();
        v.codes = s.q.value(6).toInt();
        out.append(v);
    }
    return out;
}

// Rebuilds a whole Visit from its rows: car fields only when car_id is set, configuration and
// passport lines split by their what column, code events in seq order, stats by unit and
// parameter, files by kind and path. nullopt only when the visit row itself is missing.
std::optional<Visit> Store::visit(qint64 visitId)
{
    Visit v;
    {
        Statement s(m_db,
                    QStringLiteral("SELECT uid, started, ended, adapter, port, host, car_id FROM visits WHERE id = ?"),
                    {visitId});
        if (!s.ok || !s.q.next())
            return std::nullopt;
        v.id = visitId;
        v.uid = s.q.value(0).toString();
        v.started = timeOf(s.q.value(1));
        v.ended = timeOf(s.q.value(2));
        v.adapter = s.q.value(3).toString();
        v.port = s.q.value(4).toString();
        v.host = s.q.value(5).toString();
        v.carId = s.q.value(6).isNull() ? -1 : s.q.value(6).toLongLong();
    }
    if (v.carId >= 0) {
        {
            Statement s(m_db, QStringLiteral("SELECT vin, model FROM cars WHERE id = ?"), {v.carId});
            if (s.ok && s.q.next()) {
                v.car.vin = s.q.value(0).toString();
                v.car.model = s.q.value(1).toString();
            }
        }
        v.car.serials = serialsOf(v.carId);
    }
    {
        Statement s(m_db,
                    QStringLiteral("SELECT what, unit, caption, value FROM visit_lines WHERE visit_id = ?"
                                   " ORDER BY what, unit, seq"),
                    {visitId});
        while (s.ok && s.q.next()) {
            const Line l{s.q.value(1).toString(), s.q.value(2).toString(), s.q.value(3).toString()};
            (s.q.value(0).toString() == QLatin1String("configuration") ? v.configuration : v.passports).append(l);
        }
    }
    {
        Statement s(m_db,
                    QStringLiteral("SELECT unit, at, event, code, description FROM visit_codes WHERE visit_id = ?"
                                   " ORDER BY seq"),
                    {visitId});
        while (s.ok && s.q.next())
            v.codes.append(CodeEvent{s.q.value(0).toString(), timeOf(s.q.value(1)),
                                     s.q.value(2).toString() == QLatin1String("cleared") ? CodeEvent::Kind::Cleared
                                                                                         : CodeEvent::Kind::Read,
                                     s.q.value(3).toString(), s.q.value(4).toString()});
    }
    {
        Statement s(m_db,
                    QStringLiteral("SELECT unit, parameter, minimum, maximum, mean, samples FROM visit_stats"
                                   " WHERE visit_id = ? ORDER BY unit, parameter"),
                    {visitId});
        while (s.ok && s.q.next())
            v.stats.append(Stat{s.q.value(0).toString(), s.q.value(1).toString(), s.q.value(2).toDouble(),
                                s.q.value(3).toDouble(), s.q.value(4).toDouble(), s.q.value(5).toLongLong()});
    }
    {
        Statement s(m_db, QStringLiteral("SELECT kind, path FROM visit_files WHERE visit_id = ? ORDER BY kind, path"),
                    {visitId});
        while (s.ok && s.q.next())
            v.files.append(FileRef{s.q.value(0).toString(), s.q.value(1).toString()});
    }
    return v;
}

// h.visits and h.codes line up: both run oldest visit first, with one status list per visit.
Store::CodeHistory Store::codeHistory(qint64 carId)
{
    CodeHistory h;
    QList<VisitSummary> newestFirst = visits(carId);
    QHash<qint64, qsizetype> index;
    // visits() returns newest first, so walking it backwards gives the oldest-first order
    // codeStatuses needs; index maps each visit id to its position in that order.
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        index[newestFirst[i].id] = h.visits.size();
        h.visits.append(newestFirst[i]);
    }
    QList<QList<CodeEvent>> events(h.visits.size());
    Statement s(m_db,
                QStringLiteral("SELECT c.visit_id, c.unit, c.at, c.event, c.code, c.description FROM visit_codes c"
                               " JOIN visits v ON v.id = c.visit_id WHERE v.car_id = ? ORDER BY c.visit_id, c.seq"),
                {carId});
    if (!s.ok)
        fail(s.q.lastError().text());
    while (s.ok && s.q.next()) {
        const auto at = index.constFind(s.q.value(0).toLongLong());
        // Rows of a visit missing from the list are skipped.
        if (at == index.constEnd())
            continue;
        events[*at].append(CodeEvent{s.q.value(1).toString(), timeOf(s.q.value(2)),
                                     s.q.value(3).toString() == QLatin1String("cleared") ? CodeEvent::Kind::Cleared
                                                                                         : CodeEvent::Kind::Read,
                                     s.q.value(4).toString(), s.q.value(5).toString()});
    }
    h.codes = codeStatuses(events);
    return h;
}

// Ids in id order of the visits worth sending on: any whose uid is in own, any that ended before
// endedBefore, and any that started before startedBefore, even with no end, as a program that
// stopped without ending its visit never writes one.
QList<qint64> Store::visitsToSend(const QStringList &own, const QDateTime &endedBefore, const QDateTime &startedBefore)
{
    QList<qint64> out;
    // Our own visits always; another program's only once it has long
    // stopped writing them.
    Statement w(m_db, QStringLiteral("SELECT id, uid, ended, started FROM visits ORDER BY id"), {});
    while (w.ok && w.q.next()) {
        const QString uid = w.q.value(1).toString();
        const QDateTime ended = timeOf(w.q.value(2));
        const QDateTime started = timeOf(w.q.value(3));
        if (own.contains(uid) || (ended.isValid() && ended < endedBefore) || started < startedBefore)
            out << w.q.value(0).toLongLong();
    }
    return out;
}

// The local id of the visit with that uid, or nullopt when none is stored or the query fails.
std::optional<qint64> Store::visitId(const QString &uid)
{
    Statement s(m_db, QStringLiteral("SELECT id FROM visits WHERE uid = ?"), {uid});
    if (s.ok && s.q.next())
        return s.q.value(0).toLongLong();
    return std::nullopt;
}

// A failed query also gives 0.
int Store::visitCount()
{
    Statement s(m_db, QStringLiteral("SELECT COUNT(*) FROM visits"), {});
    return s.ok && s.q.next() ? s.q.value(0).toInt() : 0;
}

} // namespace history
