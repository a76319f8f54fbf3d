// morvane-cli --family OBD2: generic OBD-II through the same link, printed
// per answering unit.
#pragma once

#include "cli/cli.h"

#include <functional>

class TCOMPortFunc;

namespace cli {

// The family name that selects generic OBD-II.
bool isObdFamily(const QString &family);

// What the OBD-II commands need of the tool around them.
struct ObdRun {
    TCOMPortFunc &link;
    std::function<void()> waitForWorkers;
    std::function<bool()> adapterFailed;
};

// ident, live, codes or clear-codes; returns the exit status.
int runObd(const Options &o, const ObdRun &run);

} // namespace cli
