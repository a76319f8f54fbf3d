// Pieces of the fault tests that several programs share: the faults a
// table row names, as a simulated unit carries them; how long the UI thread
// stopped answering; whether a session log on disk is whole; and whether
// this process still holds a file open.
#pragma once

#include "platform/cp1251.h"
#include "sim/vehicle.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace testing {

// The faults of a unit a row names ("silent", "pending flood", "300-byte
// answer", "bad checksum", "wrong sender", "late answer", "garbage", "unit
// absent"). "none", "no adapter" and "unplugged" are no fault of the unit:
// nothing is set for them. The faults are short ones, so a table of them
// stays quick: a late answer misses the reader's second by half a second, a
// flood of pending frames fills the receive buffer.
inline sim::UnitFaults unitFault(const QString &fault)
{
    sim::UnitFaults f;
    if (fault == QLatin1String("unit absent"))
        f.absent = true;
    else if (fault == QLatin1String("silent"))
        f.silentAfter = 0;
    else if (fault == QLatin1String("pending flood"))
        f.pendingFrames = 40;
    else if (fault == QLatin1String("300-byte answer"))
        f.longAnswer = true;
    else if (fault == QLatin1String("bad checksum"))
        f.badChecksum = true;
    else if (fault == QLatin1String("wrong sender"))
        f.wrongSource = true;
    else if (fault == QLatin1String("late answer"))
        f.lateAnswerMs = 1500;
    else if (fault == QLatin1String("garbage"))
        f.garbage = true;
    return f;
}

// The UI thread's longest pause between two ticks of a 10 ms timer while
// it lives: how long the window would not have answered a click.
class Responsiveness : public QObject {
public:
    Responsiveness()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// A log as the program must leave it however the session ended: CR LF line
// ends only, every request line followed by its answer line, and nothing
// cut off in the middle of a line.
inline bool logIsWhole(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (bytes.count('\n') != bytes.count("\r\n") || bytes.count('\r') != bytes.count("\r\n") || !bytes.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray request = platform::toCp1251(QStringLiteral("Запрос:\t"));
    const QByteArray answer = platform::toCp1251(QStringLiteral("Ответ:\t"));
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(request) && (i + 1 >= lines.size() || !lines[i + 1].startsWith(answer)))
            return false;
    return true;
}

// The answer frames of a log's records whose checksum fails, as their hex
// text stands in the log.
inline QStringList corruptAnswers(const QByteArray &log)
{
    QStringList out;
    const QByteArray answer = platform::toCp1251(QStringLiteral("Ответ:\t"));
    for (QByteArray line : log.split('\n')) {
        if (!line.startsWith(answer))
            continue;
        line = line.mid(answer.size()).trimmed();
        const QByteArray hex = line.left(line.indexOf('\t') < 0 ? line.size() : line.indexOf('\t')).trimmed();
        const QByteArray frame = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
        // Only a whole frame has a checksum to judge.
        if (frame.size() < 4 || uint8_t(frame[0]) < 0x80)
            continue;
        const int header = uint8_t(frame[0]) == 0x80 ? 4 : 3;
        const int claimed = header == 4 ? uint8_t(frame[3]) : uint8_t(frame[0]) - 0x80;
        if (frame.size() != header + claimed + 1)
            continue;
        uint8_t sum = 0;
        for (int i = 0; i + 1 < frame.size(); ++i)
            sum = uint8_t(sum + uint8_t(frame[i]));
        if (sum != uint8_t(frame.back()))
            out << QString::fromLatin1(hex);
    }
    return out;
}

// True while this process holds the file open.
inline bool heldOpen(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fi : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (fi.symLinkTarget() == target)
            return true;
    }
    return false;
}

} // namespace testing
