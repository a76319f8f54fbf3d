/*
 * Writes all program output: results go to stdout, messages go to stderr with a fixed prefix, and
 * every write is flushed at once. When a flush to stdout fails with EPIPE, a shared atomic flag is
 * set, later stdout writes are dropped, and OutputClosed reports the flag. The JSON helpers add
 * the type and schema keys to every line and build the shared value and code objects.
 */
#include "cli/output.h"

#include "engine/reportcontent.h"

#include <QJsonDocument>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace cli {

namespace {

std::atomic<bool> g_outputClosed{false};

void put(std::FILE *f, const QByteArray &bytes, bool newline = true)
{
    // Once the reader is gone, writes to stdout are dropped, while stderr still receives messages.
    if (f == stdout && g_outputClosed)
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    if (newline)
        std::fputc('\n', f);
    // SIGPIPE is ignored (Run), so a reader gone shows here as EPIPE.
    if (std::fflush(f) != 0 && f == stdout && errno == EPIPE)
        g_outputClosed = true;
}

} // namespace

void Out(const QString &line)
{
    put(stdout, line.toUtf8());
}

void OutRaw(const QByteArray &bytes)
{
    put(stdout, bytes, false);
}

bool OutputClosed()
{
    return g_outputClosed;
}

void OutJson(const char *type, QJsonObject fields)
{
    // type and schema are set last and overwrite any fields of the same name.
    fields[QStringLiteral("type")] = QString::fromLatin1(type);
    fields[QStringLiteral("schema")] = kJsonSchema;
    put(stdout, QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

void OutJson(const QJsonObject &line)
{
    Q_ASSERT(line.value(QStringLiteral("type")).isString());
    // The object is passed on with its own type key, which the other overload sets again to the
    // same text.
    OutJson(qPrintable(line.value(QStringLiteral("type")).toString()), line);
}

void Err(const QString &line)
{
    put(stderr, QByteArrayLiteral("morvane-cli: ") + line.toUtf8());
}

QString Field(const QString &caption, const QString &value)
{
    // Captions are padded to 24 characters, and a longer caption pushes the value right rather
    // than being cut.
    return QStringLiteral("  ") + caption.leftJustified(24) + QLatin1Char(' ') + value;
}

QJsonObject JsonValue(const char *id, const QString &caption, const QJsonValue &number, const QString &text)
{
    // SplitUnit supplies the caption and unit keys, while the number and the full text pass
    // through unchanged.
    const engine::ReportParam split = engine::SplitUnit(caption, text);
    return QJsonObject{{"id", QString::fromLatin1(id)},
                       {"caption", split.caption},
                       {"unit", split.unit},
                       {"value", number},
                       {"text", text}};
}

QJsonObject JsonCode(const QString &code, const QString &text, int status, int sender)
{
    return QJsonObject{{"code", code},
                       {"text", text},
                       {"status", status >= 0 ? QJsonValue(status) : QJsonValue()},
                       {"sender", QString::asprintf("%02X", sender & 0xFF)}};
}

} // namespace cli
