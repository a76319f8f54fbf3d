// morvane-cli: the program's diagnosis without windows. The same sessions
// as the windows run on the link; what they hand their view is printed,
// in Russian for a person or as one JSON object a line for a script.
#pragma once

#include "engine/reportcontent.h"
#include "link/linksettings.h"

#include <QString>
#include <QStringList>

namespace cli {

// The exit statuses a script can tell apart.
enum Exit {
    kDone = 0,
    kUnitFailed = 1, // a unit did not answer or refused
    kBadUsage = 2,
    kNoAdapter = 3,  // the port cannot be opened or the adapter does not answer
};

struct Options {
    QString port; // empty: the port of option.cfg / option.port
    AdapterKind adapter = AdapterKind::KLine;
    bool adapterGiven = false; // else the kind kept beside option.cfg
    bool json = false;
    bool lines = false; // live: a line a pass even on a terminal
    QString lang;       // --lang: "ru" or "en"; empty: the locale's
    QString family; // empty: from detection
    bool gaz = false;
    QString command;
    QStringList args; // the command's own words (not its options)
    int intervalMs = -1;
    int latencyMs = -1; // --latency: the port's own, where it cannot tell
    double durationS = -1;
    QString csv;
    QString from;     // report --from: the recording the report is made of
    double speed = 0; // play --speed: times the recorded pace; 0 prints at once
    bool noInit = false;
    QString history; // --history: where the history is kept
    bool historyGiven = false;
    QString car;        // history --car
    QString exportFile; // history --export
    bool help = false;
    bool version = false;
};

// Reads the words after the program's name; on a fault *error says what
// was wrong (the usage goes to stderr with it, status kBadUsage).
bool ParseArguments(const QStringList &words, Options *options, QString *error);

// The help text: the whole program's, or one command's.
QString HelpText(const QString &command = {});

// Runs one command with a QCoreApplication already made; returns the exit
// status.
int Run(const Options &options);

// Writes a report as a PDF; false when the file could not be written.
using ReportWriter = bool (*)(const QString &path, const engine::ReportContent &content);
// Set by the program that can draw (morvane-cli-report); without it the
// report command hands itself over to that program, found beside this one.
void setReportWriter(ReportWriter writer);

// The history command: the cars, one car's visits, or an export.
int runHistory(const Options &options);

// The whole program after its application object is made: the words,
// --help and --version, then the command. name: the program's name.
int runProgram(const char *name, const char *version);

} // namespace cli
