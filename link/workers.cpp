#include "link/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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

bool AnyWorkerRunning()
{
    // Until Gone(): a worker whose thread is finishing still counts, so
    // nobody starts another beside it or deletes what it may still touch.
    for (auto *p : kAll)
        if (*p && !(*p)->Gone())
            return true;
    return false;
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
        left = AnyWorkerRunning();
        if (!left)
            break;
        // A worker may be waiting for the UI thread (a synchronised step or
        // a message box): keep serving it while we wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (AnyWorkerRunning())
        return false;
    // Gone() comes as the thread finishes: let each one really end, so no
    // thread of ours outlives what the caller deletes next.
    for (auto *p : kAll)
        if (*p)
            (*p)->wait();
    return true;
}
