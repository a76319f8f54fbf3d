// The user sets as the property file keeps them: written by the window,
// read back from a file anyone may have edited.
#include "engine/propstorage.h"

#include <QStringList>

#include <algorithm>

namespace engine {

QString userSetText(const int32_t *set)
{
    const int count = std::clamp<int>(set[0], 0, UserSetRows - 1);
    QString text = QString::number(count) + QLatin1Char(',');
    for (int k = 1; k <= count; ++k)
        text += QString::number(set[k]) + QLatin1Char(',');
    return text;
}

bool parseUserSet(const QString &text, int rowLimit, int maxEntries, std::vector<int> *rows)
{
    rows->clear();
    if (text.isEmpty())
        return true;
    if (text.size() > UserSetTextLimit)
        return false;
    QStringList parts = text.split(QLatin1Char(','));
    // The writer ends every number with a comma.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    std::vector<int> numbers;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.trimmed().toInt(&ok);
        if (!ok)
            return false;
        numbers.push_back(n);
    }
    const int count = numbers.front();
    if (count < 0 || count > maxEntries || count != int(numbers.size()) - 1)
        return false;
    // Taken whole or not at all: a refused text leaves no rows behind.
    std::vector<bool> seen(std::max(rowLimit, 0), false);
    std::vector<int> taken;
    for (int k = 1; k <= count; ++k) {
        const int r = numbers[k];
        if (r < 0 || r >= rowLimit || seen[r])
            return false;
        seen[r] = true;
        taken.push_back(r);
    }
    *rows = std::move(taken);
    return true;
}

} // namespace engine
