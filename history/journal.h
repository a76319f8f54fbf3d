// The program's history writer. Sessions post what they read (posting
// takes a lock for a moment and never touches the database); one writer
// thread of the journal writes each record as its own transaction, so
// neither the UI thread nor a session ever waits for the database, however
// busy or slow it is.
//
// The records of one program run on one car make one visit: a session that
// starts within a while of the last one joins its visit, and a session
// that identifies another car starts a new one. With a PostgreSQL server,
// a visit the server cannot take (unreachable, the login refused, the
// connection dropped, too slow) goes on in the local SQLite file whole, and
// is sent on when the server answers again: by its uid, so it is never
// there twice.
#pragma once

#include "history/place.h"
#include "history/records.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace history {

struct SessionBegan {
    QDateTime at;
    QString adapter;
    QString port;
};
struct SessionEnded {
    QDateTime at;
};
struct Identified {
    Identity car;
};
struct Configured {
    QList<Line> lines;
};
struct PassportRead {
    QString unit;
    QList<Line> lines;
};
struct CodesRead {
    QString unit;
    QDateTime at;
    QList<CodeRow> codes;
};
struct CodesCleared {
    QString unit;
    QDateTime at;
};
struct StatsTaken {
    QString unit;
    QList<Stat> stats;
};
struct FileKept {
    FileRef file;
};
using Record = std::variant<SessionBegan, SessionEnded, Identified, Configured, PassportRead, CodesRead, CodesCleared,
                            StatsTaken, FileKept>;

class Journal {
public:
    // localFile: the SQLite file of the default place, and where a server's
    // visits wait when it cannot take them.
    explicit Journal(const Place &place, const QString &localFile = kDefaultFile);
    // Writes what was posted, then ends the writer.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // What the user should hear once (a file set aside, history off for
    // the run, a server not reached); called on the writer thread. Set
    // before start().
    std::function<void(const QString &text)> onNotice;
    // How long a lost server is left alone before it is tried again.
    void setRetrySeconds(int seconds) { m_retrySeconds = seconds; }
    void start();

    // Any thread; returns at once. Dropped when the history is off.
    void post(Record record);
    // Waits until everything posted so far is written (or given up).
    void flush();
    // Whether the history is being kept at all (false once it was found
    // unusable for the run).
    bool keeping() const { return !m_off.load(); }
    Place place() const { return m_place; }

    // The program's journal, reached by its sessions; none: no history.
    static Journal *program();
    static void setProgram(Journal *journal);

private:
    struct Writer;
    void run();

    const Place m_place;
    const QString m_localFile;
    int m_retrySeconds = 30;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Record> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<bool> m_off{false};
    std::thread m_thread;
};

} // namespace history
