// What the request explorer and the address scanner need of their dialog:
// its log, line by line. The dialog implements it; the workers post every
// change to it (Session::Post) and never touch a widget.
#pragma once

#include "link/sessionview.h"

#include <QString>

class ResearchView : public SessionView {
public:
    virtual void AddLine(const QString &line) = 0;
    // Adds empty lines up to index when the log is shorter.
    virtual void SetLine(int index, const QString &line) = 0;
    virtual void ClearLog() = 0;

    // The dialog has no status bar and no start step of its own.
    void showStatus(SessionStatus, const QString &) final {}
    void SessionStarted() final {}
    void SessionEnded() final {}
};
