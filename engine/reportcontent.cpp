#include "engine/reportcontent.h"

#include <QRegularExpression>

namespace engine {

ReportParam SplitUnit(const QString &caption, const QString &value)
{
    static const QRegularExpression unit(QStringLiteral("^\\s*(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = unit.match(caption);
    if (m.hasMatch())
        return {m.captured(1), value, m.captured(2)};
    return {caption.trimmed(), value, QString()};
}

} // namespace engine
