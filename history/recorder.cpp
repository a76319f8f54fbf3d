/*
 * Turns a session's events into journal records. Files named before the first content record are
 * held and posted right after it. Live values fold into sums per unit and parameter, which
 * postStats() posts as StatsTaken when a value arrives ten seconds or more after the last post,
 * and when the session ends.
 */
#include "history/recorder.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace history {

namespace {

// Live statistics reach the database this often while a session runs, so
// a program killed mid-session keeps them as far as they went.
constexpr qint64 kStatsEveryMs = 10000;

} // namespace

// The journal is taken once; a journal that is already off makes this recorder do nothing.
Recorder::Recorder() : m_journal(Journal::program())
{
    if (m_journal && !m_journal->keeping())
        m_journal = nullptr;
}

void Recorder::post(Record r)
{
    if (m_journal)
        m_journal->post(std::move(r));
}

void Recorder::content(Record r)
{
    if (!m_journal)
        return;
    post(std::move(r));
    // The first content record releases the held files after it, so a session that read nothing
    // leaves none.
    if (!m_read) {
        m_read = true;
        for (const FileRef &f : std::exchange(m_files, {}))
            post(FileKept{f});
    }
}

void Recorder::began(const QString &adapter, const QString &port)
{
    post(SessionBegan{QDateTime::currentDateTime(), adapter, port});
}

void Recorder::ended()
{
    postStats();
    post(SessionEnded{QDateTime::currentDateTime()});
}

void Recorder::identified(const Identity &car)
{
    content(Identified{car});
}

void Recorder::configured(const QList<Line> &lines)
{
    content(Configured{lines});
}

void Recorder::passport(const QString &unit, const QList<Line> &lines)
{
    content(PassportRead{unit, lines});
}

void Recorder::codes(const QString &unit, const QList<CodeRow> &codes)
{
    content(CodesRead{unit, QDateTime::currentDateTime(), codes});
}

void Recorder::cleared(const QString &unit)
{
    content(CodesCleared{unit, QDateTime::currentDateTime()});
}

void Recorder::file(const QString &kind, const QString &path)
{
    if (path.isEmpty() || !m_journal)
        return;
    const FileRef f{kind, QFileInfo(path).absoluteFilePath()};
    if (m_read)
        post(FileKept{f});
    else
        m_files << f;
}

void Recorder::live(const QString &unit, const QString &parameter, double value)
{
    if (!m_journal)
        return;
    // m_at maps each parameter to its index in m_sums, keeping the parameters in first-seen order
    // while finding them by name.
    QHash<QString, qsizetype> &at = m_at[unit];
    QList<QPair<QString, Sum>> &sums = m_sums[unit];
    auto found = at.constFind(parameter);
    if (found == at.constEnd()) {
        found = at.insert(parameter, sums.size());
        // The first value sets the minimum and maximum to itself, and total and samples are added
        // below. Example: 3 then 5 give minimum 3, maximum 5, total 8, samples 2, mean 4.
        sums.append({parameter, Sum{value, value, 0, 0}});
    }
    Sum &s = sums[*found].second;
    s.minimum = std::min(s.minimum, value);
    s.maximum = std::max(s.maximum, value);
    s.total += value;
    ++s.samples;
    m_dirty = true;
    // The timer starts at the first value; later values post once ten seconds have passed.
    if (!m_sincePosted.isValid())
        m_sincePosted.start();
    else if (m_sincePosted.elapsed() >= kStatsEveryMs)
        postStats();
}

void Recorder::postStats()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    m_sincePosted.start();
    for (auto unit = m_sums.constBegin(); unit != m_sums.constEnd(); ++unit) {
        QList<Stat> stats;
        for (const auto &[name, s] : unit.value())
            stats.append(
                Stat{unit.key(), name, s.minimum, s.maximum, s.samples ? s.total / double(s.samples) : 0, s.samples});
        // Goes through content(), so held files are released here too. Each unit is posted with
        // all its parameters, replacing that unit's statistics.
        content(StatsTaken{unit.key(), stats});
    }
}

} // namespace history
