// The adapter check: what works and what does not between the program and
// the car, told in plain Russian, one finding a line, each a line a user
// can copy into a forum post as it stands. The settings dialog's
// "Проверить адаптер" shows the lines; a command-line tool prints them.
//
// First what the system knows of the port (the chip and its driver, who
// may open it, whether another program holds it or took the chip away),
// then the port is opened through the link and checked as its adapter's
// kind asks: each kind has its own check function and its row in the
// table of adaptercheck.cpp.
#pragma once

#include "link/answerreader.h"
#include "link/linksettings.h"
#include "platform/serialports.h"

#include <QStringList>

#include <memory>
#include <vector>

class TCOMPortFunc;

namespace platform {
class SerialLine;
}

namespace kline {

struct Finding {
    enum class Verdict {
        Ok,      // works
        Warning, // works, but not as well as it could, or only another way
        Fault,   // does not work: what to do about it
        Info,    // what was found, neither good nor bad
    };
    Verdict verdict = Verdict::Info;
    QString text;
};

struct CheckRequest {
    LinkSettings settings;       // the port, the adapter's kind, the wake-up pulse
    platform::SystemPaths paths; // where the system's facts are read
    StopFn stop;                 // ends the check within about 10 ms (its port closed)
};

// Opens the port through the link (refused while a worker holds it), runs
// the checks and closes it again. Runs on a thread that may wait.
std::vector<Finding> CheckAdapter(TCOMPortFunc &link, const CheckRequest &request);

// What is told when this process may not open the port: the group to
// join, named as this system names it, and whether the udev rule that
// hands the port to the logged-in user is missing (ruleCovers: the port is
// of a kind the rule hands over).
std::vector<Finding> PermissionFindings(const QString &port, const platform::NodeAccess &access, bool ruleCovers,
                                        bool ruleInstalled);

// One line per finding, its verdict in brackets first.
QStringList FindingLines(const std::vector<Finding> &findings);

// What the check of one kind of adapter works with: the link with the
// port open, the request, and where its findings go.
struct CheckContext {
    TCOMPortFunc &link;
    const CheckRequest &request;
    std::vector<Finding> &findings;

    void add(Finding::Verdict verdict, const QString &text) { findings.push_back({verdict, text}); }
    bool stopped() const { return request.stop && request.stop(); }
};

// The check of a plain K-line cable: its latency, the echo of a few bytes,
// the break by its echo, and a wake-up of the engine unit.
void CheckKLineCable(CheckContext &c);
// The check of an ELM327-class adapter (link/elm327.cpp): what it is, the
// commands it lacks, ATFI asked outright, its keep-alive.
void CheckElm327(CheckContext &c);

// The ELM327's own part (link/elm327check.cpp): the findings for what the
// adapter told of itself, and the check on an open line (the adapter found
// and set up, ATFI asked; without a car it answers "BUS INIT: ...ERROR",
// which still shows it has the command).
struct ElmIdentity;
std::vector<Finding> elmFindings(const ElmIdentity &id);
std::vector<Finding> elmNotFound(); // no ELM327 answered on the port
QStringList elmCheck(std::unique_ptr<platform::SerialLine> line);

} // namespace kline
