// A line of a report: a caption and its value. Plain data, so what a
// report holds can be gathered where no drawing is at hand (the command
// line) and laid out elsewhere.
#pragma once

#include <QString>

namespace platform {

struct ReportLine {
    QString caption;
    QString value;
};

} // namespace platform
