// The seam between a worker that holds the link and the window (or the
// terminal) it works for. The view implements it; the worker hands it
// finished values through posted calls (Session::Post), so every call runs
// on the UI thread, in the order the worker made them, and the worker never
// waits for one. The worker never touches a widget or a window global.
#pragma once

#include <QObject>
#include <QString>

// What a session tells of its course. A view places each status in a panel
// of its own choosing; standardPanel() is the usual place.
enum class SessionStatus {
    Port,         // the port opened or not, and its name; at the end, the port closed
    Connecting,   // the start of communication with the unit is under way
    Log,          // the session's log opened, or could not be
    DataReceived, // an answer was read and shown
    Progress,     // any other word on the session's course: a lost link's restore, the
                  // line busy, a unit not found; empty at an end that says nothing of the link
    Pending,      // the unit asked for more time (7F .. 78)
    Negative,     // the unit's negative answer, in words
    File,         // a data file saved, or a file that stopped taking lines
    Interval,     // the request interval as measured
    Finished,     // the session ended after the unit had answered
    NotConnected, // the session ended without the unit ever answering
};

// The status bar's panels as most windows use them: 0 the port, 1 the
// session's course, 2 the unit's answers in words and the files, 3 the
// interval.
constexpr int standardPanel(SessionStatus status)
{
    switch (status) {
    case SessionStatus::Port:
        return 0;
    case SessionStatus::Pending:
    case SessionStatus::Negative:
    case SessionStatus::File:
        return 2;
    case SessionStatus::Interval:
        return 3;
    default:
        return 1;
    }
}

// The notice a long session shows while it tries to bring a lost link back.
class LinkNotice {
public:
    virtual ~LinkNotice() = default;
    // Shows the notice (if hidden) with the number of the attempt under way.
    virtual void ShowAttempt(int attempt) = 0;
    virtual void CloseNotice() = 0;
};

class SessionView {
public:
    virtual ~SessionView() = default;
    // A status of the session, for the view to place in its status bar.
    virtual void showStatus(SessionStatus status, const QString &text) = 0;
    // The start step's and the end step's change of the window's buttons:
    // the session runs, or it has ended and its port is closed.
    virtual void SessionStarted() = 0;
    virtual void SessionEnded() = 0;
    // Where the session shows that a lost link is being restored; none by
    // default.
    virtual LinkNotice *Notice() { return nullptr; }
    // The object whose life the view's calls are tied to: a call posted to a
    // view that is gone by then is dropped. None: the calls always run.
    virtual QObject *ViewObject() { return nullptr; }
};
