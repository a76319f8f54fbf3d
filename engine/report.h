// The diagnosis report a mechanic hands over: one A4 PDF of what a
// session gathered (engine/reportcontent.h), laid out with the page flow
// every unit window's report shares and the strip charts' own painter.
#pragma once

#include "engine/reportcontent.h"

#include <QString>

namespace engine {

// Writes the report; false when the file could not be written.
[[nodiscard]] bool WriteReportPdf(const QString &path, const ReportContent &content);

} // namespace engine
