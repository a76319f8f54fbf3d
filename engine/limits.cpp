/*
 * Keeps the user's bounds for each row and moves them to and from their text file. Every bound
 * passes through set, whether it comes from the window or from parse, so a stored Limit is always
 * finite and ordered. text writes the lines that parse reads back, and load and save wrap them
 * with the size-capped read and the whole-file replace from platform/safefile.
 */
#include "engine/limits.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <cmath>
#include <utility>

namespace engine {

namespace {

// Far more than a file of 300 rows needs: anything larger is no file of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// A bound that is not set becomes an empty field. Twelve significant digits keep a typed bound
// such as 0.1 written as "0.1".
QByteArray bound(const std::optional<double> &v)
{
    return v ? QByteArray::number(*v, 'g', 12) : QByteArray();
}

// A blank field is a bound not set and still counts as read. Text that is not a number, or a
// number that is infinite or NaN, fails the whole line.
std::optional<double> readBound(const QByteArray &field, bool *ok)
{
    *ok = true;
    if (field.trimmed().isEmpty())
        return std::nullopt;
    const double v = field.trimmed().toDouble(ok);
    *ok = *ok && std::isfinite(v);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// A row outside 0..kRows-1 gets one shared empty Limit, so outside() is false for it.
const Limit &ParamLimits::of(int row) const
{
    static const Limit kNone;
    return row >= 0 && row < kRows ? m_rows[size_t(row)] : kNone;
}

void ParamLimits::set(int row, const Limit &limit)
{
    // A row out of range is dropped with no report.
    if (row < 0 || row >= kRows)
        return;
    Limit l = limit;
    if (l.low && !std::isfinite(*l.low))
        l.low.reset();
    if (l.high && !std::isfinite(*l.high))
        l.high.reset();
    // Example: low 90 with high 10 is stored as low 10, high 90.
    if (l.low && l.high && *l.low > *l.high)
        std::swap(l.low, l.high);
    m_rows[size_t(row)] = l;
}

// Only rows that have a bound get a line. Row 5 with just a lower bound of 10 gives "5;10;".
QByteArray ParamLimits::text() const
{
    QByteArray out;
    for (int r = 0; r < kRows; ++r)
        if (m_rows[size_t(r)].any())
            out +=
                QByteArray::number(r) + ';' + bound(m_rows[size_t(r)].low) + ';' + bound(m_rows[size_t(r)].high) + '\n';
    return out;
}

ParamLimits ParamLimits::parse(const QByteArray &text)
{
    ParamLimits out;
    for (const QByteArray &line : text.split('\n')) {
        // Trimming first drops a CR before the newline. A line that does not split into exactly
        // three fields is skipped, as is one whose row or bound fails to read. A row number past
        // the table reaches set and is dropped there. A row that appears twice keeps its last
        // line.
        const QList<QByteArray> f = line.trimmed().split(';');
        if (f.size() != 3)
            continue;
        bool rowOk = false, lowOk = false, highOk = false;
        const int row = f[0].toInt(&rowOk);
        const std::optional<double> low = readBound(f[1], &lowOk);
        const std::optional<double> high = readBound(f[2], &highOk);
        if (rowOk && lowOk && highOk)
            out.set(row, {low, high});
    }
    return out;
}

QString ParamLimits::fileFor(const QString &iniFile)
{
    const QFileInfo i(iniFile);
    // completeBaseName keeps all before the last dot, so the limits file sits in the INI file's
    // own folder.
    return QDir(i.path()).filePath(i.completeBaseName() + QStringLiteral(".limits"));
}

ParamLimits ParamLimits::load(const QString &path)
{
    QByteArray bytes;
    // A missing, oversized or unreadable file gives an empty ParamLimits, not an error.
    if (path.isEmpty() || platform::readSmallFile(path, kMaxFileBytes, &bytes) != platform::SmallFile::Ok)
        return {};
    return parse(bytes);
}

bool ParamLimits::save(const QString &path) const
{
    if (path.isEmpty())
        return false;
    // The folder is made if it is absent. Its result is not checked, so a failure shows only
    // through replaceFile's result.
    QDir().mkpath(QFileInfo(path).path());
    return platform::replaceFile(path, text()) == platform::Replaced::Ok;
}

} // namespace engine
