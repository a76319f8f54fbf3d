#include "link/workers.h"

#include "link/comport.h"
#include "link/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

QPointer<platform::Worker> DetectionThread;
QPointer<platform::Worker> EcuSession;
QPointer<platform::Worker> Aps6Session;
QPointer<platform::Worker> Aps61Session;
QPointer<platform::Worker> LuxSession;
QPointer<platform::Worker> InitSearchThread;
QPointer<platform::Worker> ResearchThread;
QPointer<platform::Worker> ScanThread;

namespace {
QPointer<platform::Worker> *const kAll[] = {&DetectionThread, &EcuSession,       &Aps6Session,    &Aps61Session,
                                            &LuxSession,      &InitSearchThread, &ResearchThread, &ScanThread};
}

bool AnyWorkerRunning(const TCOMPortFunc &link)
{
    return link.leased();
}

namespace {

// Until Gone(): a worker whose thread is finishing still counts, so nobody
// deletes what it may still touch.
bool anyWorkerLeft()
{
    for (auto *p : kAll)
        if (*p && !(*p)->Gone())
            return true;
    return false;
}

// Its session is over or was asked to end: it only has its end to run.
bool Ending(const platform::Worker &w)
{
    const auto *s = qobject_cast<const Session *>(&w);
    return w.Terminated() || (s && s->Ended());
}

bool AllEnding()
{
    for (auto *p : kAll)
        if (*p && !(*p)->Gone() && !Ending(**p))
            return false;
    return true;
}

// The one start that waits for the link, while it waits.
QPointer<QTimer> g_waiting;

} // namespace

void WhenLinkFree(const TCOMPortFunc &link, QObject *context, std::function<void()> start,
                  std::function<void()> refused)
{
    if (!AnyWorkerRunning(link)) {
        start();
        return;
    }
    if ((g_waiting && g_waiting->isActive()) || !AllEnding()) {
        refused();
        return;
    }
    auto *poll = new QTimer(context);
    g_waiting = poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, context,
                     [=, &link, start = std::move(start), refused = std::move(refused)] {
                         const bool free = !AnyWorkerRunning(link);
                         if (!free && AllEnding() && waited.elapsed() < kWorkerStopMs)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (free)
                             start();
                         else
                             refused();
                     });
    poll->start(10);
}

bool StopAllWorkers(int timeoutMs)
{
    for (auto *p : kAll)
        if (*p)
            (*p)->StopNow();
    QElapsedTimer t;
    t.start();
    bool left = true;
    while (t.elapsed() < timeoutMs) {
        left = anyWorkerLeft();
        if (!left)
            break;
        // A worker may be waiting for the UI thread (a synchronised step or
        // a message box): keep serving it while we wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (anyWorkerLeft())
        return false;
    // Gone() comes as the thread finishes: let each one really end, so no
    // thread of ours outlives what the caller deletes next.
    for (auto *p : kAll)
        if (*p)
            (*p)->wait();
    return true;
}
