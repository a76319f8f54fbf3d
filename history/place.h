// Where the history is kept: off, a SQLite file (history.db in the working
// folder by default) or a PostgreSQL server named by a URL. The place comes
// from option.history beside option.cfg, and morvane-cli's --history and
// the environment's MORVANE_HISTORY override it.
#pragma once

#include <QString>

namespace history {

inline const QString kDefaultFile = QStringLiteral("history.db");
inline const QString kPlaceFileName = QStringLiteral("option.history");
inline const QString kPlaceVariable = QStringLiteral("MORVANE_HISTORY");

struct Place {
    enum class Kind { Off, Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString file = kDefaultFile; // Sqlite
    // Postgres: no password ever; libpq takes it from ~/.pgpass (or the
    // file PGPASSFILE names).
    QString host;
    int port = 5432;
    QString database;
    QString user;

    bool off() const { return kind == Kind::Off; }
    bool server() const { return kind == Kind::Postgres; }
    // The text that names this place again (option.history, --history).
    QString text() const;
    // For messages: the file, or user@host:port/database.
    QString shown() const;
};

// Reads one place text: empty for the default file, "off", a
// postgresql://user@host:port/db URL (a password in it is dropped and
// *warning says so), or a file path. False (and *error) for a URL it
// cannot use.
bool parsePlace(const QString &text, Place *place, QString *error, QString *warning = nullptr);

// option.history's first line; empty when the file is missing.
QString readPlaceFile(const QString &path);
bool writePlaceFile(const QString &path, const Place &place);

// The place in force: given (--history) when set, else MORVANE_HISTORY,
// else option.history in the working folder.
bool placeInForce(const QString &given, Place *place, QString *error, QString *warning = nullptr);

} // namespace history
