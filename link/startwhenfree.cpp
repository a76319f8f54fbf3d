#include "link/startwhenfree.h"

#include "link/sessionview.h"
#include "link/workers.h"

#include <QAbstractButton>
#include <QWidget>

void StartWhenLinkFree(QWidget *window, SessionView *view, std::function<bool()> start)
{
    auto refuse = [view] {
        view->SessionEnded();
        view->SetPanel(1, kLinkBusy);
    };
    const bool freeNow = !AnyWorkerRunning();
    WhenLinkFree(
        window,
        [=, start = std::move(start)] {
            // A window closed while its start waited starts nothing.
            if (!freeNow && !window->isVisible())
                view->SessionEnded();
            else if (!start())
                refuse();
        },
        refuse);
}

void startFromButton(QAbstractButton *button, QWidget *window, SessionView *view, std::function<bool()> start)
{
    if (!button->isEnabled())
        return;
    button->setEnabled(false);
    StartWhenLinkFree(window, view, std::move(start));
}
