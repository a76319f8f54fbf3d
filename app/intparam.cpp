/*
 * Starts the initialisation pulse search as a worker on the link and keeps it in InitSearchThread.
 */
#include "app/intparam.h"

#include "link/workers.h"

void StartInitSearch(TCOMPortFunc &link, PulseSearchView *view, AdapterKind adapter)
{
    if (AnyWorkerRunning(link) || adapter == AdapterKind::Elm327)
        return;
    InitSearchThread = platform::startWorker<InitParam_Thread>(link, view);
}
