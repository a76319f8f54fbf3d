// morvane-cli's commands on a recording instead of the line: play prints a
// data file or a session log as live would, report --from draws the report
// of one. Neither opens a port.
#pragma once

#include "cli/cli.h"

namespace cli {

int runPlay(const Options &options);
int runReportFrom(const Options &options, ReportWriter writer);

} // namespace cli
