// What morvane-cli prints: results on stdout, a line at a time and flushed
// (a pipe reader sees each pass as it comes), everything else on stderr.
//
// --json prints one object a line, and every line goes through OutJson:
// it carries its "type" and the version of the keys ("schema"), and the
// objects scripts meet inside lines (a value, a trouble code) are made
// here, so a key is spelt in one place. The JSON Schemas of the lines are
// cli/schema/<type>.json, installed under share/morvane/schema/; the
// tests hold every line the simulated car makes against them.
#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace cli {

// The texts a person reads are Russian in the code and go through Qt's
// translation (CliText::tr); what --json writes stays as it is for scripts.
struct CliText {
    Q_DECLARE_TR_FUNCTIONS(CliText)
};

// The version of the keys. A key renamed or dropped, or a value of another
// kind under the same key, makes a new version (and new schemas); a key or
// a line type added keeps it, and is added to the schemas.
inline constexpr int kJsonSchema = 1;

void Out(const QString &line);
// Bytes as they are (a terminal's screen), flushed.
void OutRaw(const QByteArray &bytes);
// stdout's reader went away (`| head`): nothing more is written there, and
// the command ends its session as Ctrl-C would.
bool OutputClosed();
// One line of --json output: `type` names it ("live", "codes", ...), the
// fields are the rest.
void OutJson(const char *type, QJsonObject fields);
// The same for an object that already names its "type".
void OutJson(const QJsonObject &line);
void Err(const QString &line);
// "Caption: value", the captions of a block lined up.
QString Field(const QString &caption, const QString &value);

// A value as scripts see it: its stable ASCII id, the caption without its
// leading blank and its unit, the unit on its own, the number (null where
// the value has none) and the text as the window shows it.
QJsonObject JsonValue(const char *id, const QString &caption, const QJsonValue &number, const QString &text);
// A trouble code: the code, its text, the status byte the unit sent with it
// (null where it did not arrive) and the sender's address as two hex digits.
QJsonObject JsonCode(const QString &code, const QString &text, int status, int sender);

} // namespace cli
