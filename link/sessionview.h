// The seam between a worker that holds the link and the window (or the
// terminal) it works for. The view implements it; the worker hands it
// finished values through posted calls (Session::Post), so every call runs
// on the UI thread, in the order the worker made them, and the worker never
// waits for one. The worker never touches a widget or a window global.
#pragma once

#include <QObject>
#include <QString>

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
    // A panel of the window's status bar.
    virtual void SetPanel(int panel, const QString &text) = 0;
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
