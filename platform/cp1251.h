// Windows-1251, the code page of every Russian text the adapters, the
// configuration files and the logs carry. Kept here rather than taken from
// the system's converters so the program behaves the same wherever it runs.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Characters outside the code page become '?' (a character outside the
// Basic Multilingual Plane gives one '?', not two).
QByteArray toCp1251(const QString &text);

// 0x98, the one byte the code page leaves unassigned, decodes as U+FFFD.
QString fromCp1251(const QByteArray &bytes);
QString fromCp1251(const char *data, int len);

} // namespace platform
