// How a unit window starts its session when the link is free (the windows'
// side of WhenLinkFree, link/workers.h).
#pragma once

#include <functional>

class QAbstractButton;
class QWidget;
class SessionView;
class TCOMPortFunc;

// A unit window's press on its start button, the button already disabled:
// `start` (which starts the window's session) runs once the link is free.
// Refused, or when `start` declines, the button comes back (view's
// SessionEnded) and panel 1 says kLinkBusy; a window closed while its start
// waited only gets its button back.
void StartWhenLinkFree(const TCOMPortFunc &link, QWidget *window, SessionView *view, std::function<bool()> start);

// A press on a unit window's start button: none while the button is
// disabled (a session starts or runs); otherwise the button is disabled
// from the press until the session has ended, one session on the link at
// a time, and `start` runs as StartWhenLinkFree says.
void startFromButton(const TCOMPortFunc &link, QAbstractButton *button, QWidget *window, SessionView *view,
                     std::function<bool()> start);
