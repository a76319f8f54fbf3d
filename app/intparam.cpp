#include "app/intparam.h"

#include "link/workers.h"

void StartInitSearch(PulseSearchView *view, AdapterKind adapter)
{
    if (AnyWorkerRunning() || adapter == AdapterKind::Elm327)
        return;
    InitSearchThread = platform::startWorker<InitParam_Thread>(view);
}
