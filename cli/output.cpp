#include "cli/output.h"

#include <QJsonDocument>

#include <cstdio>

namespace cli {

namespace {
void put(std::FILE *f, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}
} // namespace

void Out(const QString &line)
{
    put(stdout, line.toUtf8());
}

void OutJson(const QJsonObject &object)
{
    put(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Err(const QString &line)
{
    put(stderr, QByteArrayLiteral("morvane-cli: ") + line.toUtf8());
}

QString Field(const QString &caption, const QString &value)
{
    return QStringLiteral("  ") + caption.leftJustified(24) + QLatin1Char(' ') + value;
}

} // namespace cli
