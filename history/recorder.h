// A session's side of the history: what it read, handed to the program's
// journal as it goes. Every call returns at once (the journal's writer
// thread does the writing); without a journal (history off, a test) every
// call does nothing. Live values are summed here, on the session's thread,
// and their minimum, maximum and mean handed over now and then and at the
// end.
#pragma once

#include "history/journal.h"

#include <QElapsedTimer>
#include <QHash>

namespace history {

class Recorder {
public:
    Recorder();
    bool on() const { return m_journal != nullptr; }

    void began(const QString &adapter, const QString &port);
    void ended();
    void identified(const Identity &car);
    void configured(const QList<Line> &lines);
    void passport(const QString &unit, const QList<Line> &lines);
    void codes(const QString &unit, const QList<CodeRow> &codes);
    void cleared(const QString &unit);
    // A file of the visit (its path made absolute). Kept back until the
    // session has read something: a session that reached no unit leaves
    // no visit behind.
    void file(const QString &kind, const QString &path);
    // One value of a live parameter.
    void live(const QString &unit, const QString &parameter, double value);

private:
    void post(Record r);
    void content(Record r);
    void postStats();

    struct Sum {
        double minimum = 0;
        double maximum = 0;
        double total = 0;
        qint64 samples = 0;
    };
    Journal *m_journal;
    QHash<QString, QList<QPair<QString, Sum>>> m_sums; // by unit, parameters in their order
    QHash<QString, QHash<QString, qsizetype>> m_at;
    QElapsedTimer m_sincePosted;
    bool m_dirty = false;
    bool m_read = false;
    QList<FileRef> m_files;
};

} // namespace history
