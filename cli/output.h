// What morvane-cli prints: results on stdout, a line at a time and flushed
// (a pipe reader sees each pass as it comes), everything else on stderr.
#pragma once

#include <QJsonObject>
#include <QString>

namespace cli {

void Out(const QString &line);
void OutJson(const QJsonObject &object);
void Err(const QString &line);
// "Caption: value", the captions of a block lined up.
QString Field(const QString &caption, const QString &value);

} // namespace cli
