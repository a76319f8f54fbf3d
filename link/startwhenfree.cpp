/*
 * Turns a start-button press into a session start that waits for the link through WhenLinkFree. A
 * refused start, or one that `start` declines, ends the session in the view and shows kLinkBusy as
 * the Progress status.
 */
#include "link/startwhenfree.h"

#include "link/sessionview.h"
#include "link/workers.h"

#include <QAbstractButton>
#include <QWidget>

void StartWhenLinkFree(const TCOMPortFunc &link, QWidget *window, SessionView *view, std::function<bool()> start)
{
    auto refuse = [view] {
        view->SessionEnded();
        view->showStatus(SessionStatus::Progress, kLinkBusy);
    };
    // This is read before any wait, so a start that runs at once never checks whether the window
    // is visible.
    const bool freeNow = !AnyWorkerRunning(link);
    WhenLinkFree(
        link, window,
        [=, start = std::move(start)] {
            // A window closed while its start waited starts nothing.
            if (!freeNow && !window->isVisible())
                view->SessionEnded();
            else if (!start())
                refuse();
        },
        refuse);
}

void startFromButton(const TCOMPortFunc &link, QAbstractButton *button, QWidget *window, SessionView *view,
                     std::function<bool()> start)
{
    if (!button->isEnabled())
        return;
    button->setEnabled(false);
    StartWhenLinkFree(link, window, view, std::move(start));
}
