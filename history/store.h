// One connection to a history database, SQLite or PostgreSQL through Qt
// SQL, with the same schema and the same statements on both. Every write is
// its own transaction and every statement takes its values as bound
// parameters. A Store belongs to the thread that opened it (Qt SQL's rule
// for a connection).
//
// The schema is versioned: morvane_meta holds its number, and opening runs
// every step from the file's version up to ours. A SQLite file that is no
// database, is damaged or comes from a newer version is set aside under a
// new name and a new one started; a server with a newer schema is not
// written to.
#pragma once

#include "history/place.h"
#include "history/records.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace history {

inline constexpr int kSchemaVersion = 1;

class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    enum class Opened { Ok, SetAside, Failed };
    // Opens (creating where needed) and brings the schema up to date. On
    // SetAside the damaged or newer file was renamed to *asideAs and a new
    // one started; on Failed *problem says why (an unwritable folder, a
    // server that cannot be reached or refused the login).
    Opened open(const Place &place, QString *problem = nullptr, QString *asideAs = nullptr);
    bool isOpen() const;
    bool server() const { return m_server; }
    void close();
    // The last database error, for a message.
    QString lastError() const { return m_lastError; }

    // ---- writes (each one transaction; false when it did not happen)
    std::optional<qint64> beginVisit(const Visit &visit);
    // Finds the car (by VIN, else by a serial), creates it when new, adds
    // what the identity brings, and ties the visit to it.
    std::optional<qint64> identify(qint64 visitId, const Identity &car);
    bool endVisit(qint64 visitId, const QDateTime &ended);
    bool replaceConfiguration(qint64 visitId, const QList<Line> &lines);
    bool replacePassport(qint64 visitId, const QString &unit, const QList<Line> &lines);
    bool addCodes(qint64 visitId, const QList<CodeEvent> &events);
    bool replaceStats(qint64 visitId, const QString &unit, const QList<Stat> &stats);
    bool addFile(qint64 visitId, const FileRef &file);
    // The whole visit in one transaction, in place of any visit of the same
    // uid (a visit sent on again after a break is never there twice).
    bool writeVisit(const Visit &visit);
    // Several whole visits in one transaction (a file's visits imported,
    // many sent on at once).
    bool writeVisits(const QList<Visit> &visits);
    bool deleteVisit(qint64 visitId);
    bool deleteCar(qint64 carId);

    // ---- reads
    // Cars, newest visit first; filter matches part of a VIN, a serial or
    // the model (case-insensitive), empty: all. limit < 0: no limit.
    QList<CarSummary> cars(const QString &filter = {}, int limit = -1);
    // The car a VIN or a serial names.
    std::optional<CarSummary> car(const QString &vinOrSerial);
    QList<VisitSummary> visits(qint64 carId);
    std::optional<Visit> visit(qint64 visitId);
    // The code events of each visit of the car, oldest visit first, with
    // those visits.
    struct CodeHistory {
        QList<VisitSummary> visits;
        QList<QList<CodeStatus>> codes;
    };
    CodeHistory codeHistory(qint64 carId);
    // Visits of a local file to send to the server: this program's own
    // (by uid), and another's once it ended before endedBefore or started
    // before startedBefore (a program killed mid-visit).
    QList<qint64> visitsToSend(const QStringList &own, const QDateTime &endedBefore, const QDateTime &startedBefore);
    std::optional<qint64> visitId(const QString &uid);
    int visitCount();

private:
    bool exec(const QString &sql);
    bool begin();
    bool commit();
    void rollback();
    bool migrate(int *found);
    std::optional<qint64> insertVisit(const Visit &visit);
    std::optional<qint64> findOrMakeCar(const Identity &car, const QDateTime &seen);
    bool insertChildren(qint64 visitId, const Visit &visit);
    bool removeVisit(qint64 visitId);
    bool putVisit(const Visit &visit);
    QStringList serialsOf(qint64 carId);
    Opened openSqlite(const Place &place, QString *problem, QString *asideAs);
    Opened openServer(const Place &place, QString *problem);
    void fail(const QString &what);

    QString m_name;
    QSqlDatabase m_db;
    bool m_server = false;
    QString m_lastError;
};

// The name a damaged file is moved to: path + ".damaged-<date>", with a
// number added when that is taken; never an existing file.
QString asideName(const QString &path);

} // namespace history
