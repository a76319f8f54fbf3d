// How a unit window starts its session when the link is free (the windows'
// side of WhenLinkFree, link/workers.h).
#pragma once

#include <functional>

class QWidget;
class SessionView;

// A unit window's press on its start button, the button already disabled:
// `start` (which starts the window's session) runs once the link is free.
// Refused, or when `start` declines, the button comes back (view's
// SessionEnded) and panel 1 says kLinkBusy; a window closed while its start
// waited only gets its button back.
void StartWhenLinkFree(QWidget *window, SessionView *view, std::function<bool()> start);
