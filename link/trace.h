// The link's trace: every frame sent and received, the echo, the wake-up
// pulses and the line's failures, each with its time in ms, for a field
// report. Switched on by QT_LOGGING_RULES="morvane.link.debug=true".
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace kline {

// Milliseconds since the program started.
double TraceMs();
// The bytes as the logs print them (lower-case pairs and blanks).
QString TraceHex(const uint8_t *bytes, int n);

} // namespace kline
