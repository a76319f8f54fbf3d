// The seam between a worker that holds the link and the window it works
// for. The window implements it; the worker calls it only through its own
// synchronised steps (so always on the UI thread) and never touches a
// widget or a window global itself.
#pragma once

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
};
