// The diagnosis report a mechanic hands over: one A4 PDF of what the
// engine window holds at the moment it is made (the unit, the codes as
// first read and after each clearing, the live values, the strip charts
// and the exchange counts). The window gathers the values; this file only
// lays them out, so a report never asks the unit for anything.
#pragma once

#include "engine/decode_codes.h"
#include "engine/ecuview.h"
#include "platform/reportpdf.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TStripChart;

namespace engine {

using ReportLine = platform::ReportLine;

struct ReportParam {
    QString caption;
    QString value;
    QString unit;
};

// A reading of the stored codes: the first of the session, or the first
// after a clearing (at: the clearing's time; codes: none when no reading
// followed it).
struct ReportCodes {
    QDateTime at;
    std::optional<TroubleCodes> codes;
};

struct ReportChart {
    QString title;
    const TStripChart *chart = nullptr;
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
    QList<ReportChart> charts;
    std::optional<ExchangeStats> stats;
};

// A table caption " Скорость вращения двигателя (об/мин)" as the
// parameter's name and its unit (empty when the caption names none).
ReportParam SplitUnit(const QString &caption, const QString &value);

// Writes the report; false when the file could not be written.
[[nodiscard]] bool WriteReportPdf(const QString &path, const ReportContent &content);

} // namespace engine
