// What the history keeps of a car and of one visit, as plain values: the
// sessions hand these to the journal, the store writes and reads them, and
// the window and morvane-cli show them. Nothing here knows a database.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace history {

// How a car is known: by its VIN where a unit told it, else by the serial
// numbers of its units. Any field may be empty.
struct Identity {
    QString vin;
    QStringList serials;
    QString model;

    bool empty() const { return vin.isEmpty() && serials.isEmpty(); }
    // Whether the two may name the same car: the same VIN when both have
    // one, else a serial in common when both have serials; a side without
    // serials (a VIN read alone) joins the other.
    bool sameCar(const Identity &other) const;
    // This one with what other adds (its VIN where this has none, its
    // serials, its model where this has none).
    void merge(const Identity &other);
};

// A caption and its value: a line of the configuration or of a passport.
struct Line {
    QString unit; // "engine", "immobilizer", "body" (empty for the configuration)
    QString caption;
    QString value;
    bool operator==(const Line &) const = default;
};

struct CodeRow {
    QString code;
    QString description;
    bool operator==(const CodeRow &) const = default;
};

// What happened to a unit's codes at a moment: a reading (one row per code,
// or one row with an empty code when the unit had none), or a clearing.
struct CodeEvent {
    enum class Kind { Read, Cleared };
    QString unit;
    QDateTime at;
    Kind kind = Kind::Read;
    QString code;
    QString description;
};

// One live parameter over a visit.
struct Stat {
    QString unit;
    QString parameter;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    qint64 samples = 0;
};

// A file the visit left: its session log, the live CSV, a report.
struct FileRef {
    QString kind; // "log", "csv", "report"
    QString path;
};

// One visit as a whole: what is sent on from the local file to a server,
// exported as JSON, and shown in the window.
struct Visit {
    qint64 id = -1;
    QString uid; // the same on every database the visit is written to
    QDateTime started;
    QDateTime ended;
    QString adapter;
    QString port;
    QString host;
    Identity car;
    qint64 carId = -1;
    QList<Line> configuration;
    QList<Line> passports;
    QList<CodeEvent> codes;
    QList<Stat> stats;
    QList<FileRef> files;
};

struct CarSummary {
    qint64 id = -1;
    QString vin;
    QStringList serials;
    QString model;
    int visits = 0;
    QDateTime lastVisit;
};

struct VisitSummary {
    qint64 id = -1;
    QString uid;
    QDateTime started;
    QDateTime ended;
    QString adapter;
    QString port;
    int codes = 0; // distinct codes read
};

// A code of one visit as the car's whole history sees it: read; cleared in
// this visit and not read again in it; or returned, read again after an
// earlier clearing (in this visit or an earlier one).
struct CodeStatus {
    enum class Kind { Read, Cleared, Returned };
    QString unit;
    QString code;
    QString description;
    Kind status = Kind::Read;
};
QString statusWord(CodeStatus::Kind kind); // "read", "cleared", "returned"

// A stored text as the window and the terminal show it: control and
// format characters as \xNN escapes, never sent on as they are.
QString printable(const QString &s);

// The statuses of the codes of each visit, from the code events of one car
// in the order of its visits (oldest first): one list per visit.
QList<QList<CodeStatus>> codeStatuses(const QList<QList<CodeEvent>> &visitsOldestFirst);

} // namespace history
