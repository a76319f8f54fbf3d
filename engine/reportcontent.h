// What the engine diagnosis report holds: the unit, the codes as first
// read and after each clearing, the live values, the charts of the last
// minutes and the exchange counts. Plain data, gathered by the engine
// window or by morvane-cli from what the session handed them; the report
// never asks the unit for anything.
#pragma once

#include "engine/decode_codes.h"
#include "engine/ecuview.h"
#include "engine/livehistory.h"
#include "engine/livestats.h"
#include "platform/reportline.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace engine {

using ReportLine = platform::ReportLine;

struct ReportParam {
    QString caption;
    QString value;
    QString unit;
    // Minimum, maximum and mean over the passes the table counted; empty
    // when it counted none.
    QString min;
    QString max;
    QString mean;
};

// A reading of the stored codes: the first of the session, or the first
// after a clearing (at: the clearing's time; codes: none when no reading
// followed it).
struct ReportCodes {
    QDateTime at;
    std::optional<TroubleCodes> codes;
};

// An empty list or an absent value is reported as not read.
struct ReportContent {
    QDateTime made;
    QString port;
    QString unit;                        // the window's caption
    QList<ReportLine> configuration;     // as detection found it
    QList<ReportLine> unitPassport;
    QList<ReportLine> vehiclePassport;
    std::optional<ReportCodes> firstCodes;
    QList<ReportCodes> afterClearing;
    QList<ReportParam> params;           // the chosen set, in its order
    std::vector<HistoryChart> charts;    // the session's last minutes
    std::optional<ExchangeStats> stats;
    // The recording the report was made from, and what span of it ("файл,
    // 00:01:00 - 00:05:00"); empty for a session on the line.
    QString recording;
};

// A table caption " Скорость вращения двигателя (об/мин)" as the
// parameter's name and its unit (empty when the caption names none).
ReportParam SplitUnit(const QString &caption, const QString &value);
// The same with the row's statistics beside the value.
ReportParam reportParam(const QString &caption, const QString &value, const std::optional<ValueStats> &stats,
                        const ValueSource &source);

} // namespace engine
