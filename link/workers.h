// The workers that may use the link, each remembered while it runs (to be
// asked to stop). Every pointer becomes null by itself when its thread has
// ended and the object is gone, so asking a finished worker to stop is
// always safe. Who holds the line is the link's to say: each worker holds
// its lease (LinkLease) until it is gone.
#pragma once

#include "platform/worker.h"

#include <QPointer>
#include <QString>

#include <functional>

extern QPointer<platform::Worker> DetectionThread;
extern QPointer<platform::Worker> EcuSession;
extern QPointer<platform::Worker> Aps6Session;
extern QPointer<platform::Worker> Aps61Session;
extern QPointer<platform::Worker> LuxSession;
extern QPointer<platform::Worker> InitSearchThread;
extern QPointer<platform::Worker> ResearchThread;
extern QPointer<platform::Worker> ScanThread;

class TCOMPortFunc;

// True while anybody holds the line: a worker until it is Gone(), the
// adapter check while it runs. Only one may use the link at a time: a
// window refuses to start a worker while this holds.
bool AnyWorkerRunning(const TCOMPortFunc &link);

// Starts a worker of type T on args into `held`, unless the line is held.
// UI thread. False when refused.
template <class T, class... Args>
bool startWhenNoWorker(const TCOMPortFunc &link, QPointer<platform::Worker> &held, Args &&...args)
{
    if (AnyWorkerRunning(link))
        return false;
    held = platform::startWorker<T>(std::forward<Args>(args)...).data();
    return true;
}

// Every worker ends within this long of a stop request (its exchange under
// way, a closing StopCommunication to a unit that answers, its log and its
// port closed); the tests hold each of them to it.
inline constexpr int kWorkerStopMs = 2000;

// What a window says when it refuses to start a worker beside another.
inline const QString kLinkBusy = QStringLiteral("Линия занята другим сеансом");

// UI thread. Runs `start` once the link is free: at once when no worker
// runs; when every running worker has already been asked to stop or has
// ended its session (a window just closed, a session just finished), as
// soon as the last of them is gone, at most kWorkerStopMs later. The UI
// thread is never held meanwhile: it keeps serving the workers' end steps.
// Otherwise, or when that time has passed or another wait is already
// pending, runs `refused` instead. Nothing runs once `context` is gone.
void WhenLinkFree(const TCOMPortFunc &link, QObject *context, std::function<void()> start,
                  std::function<void()> refused);

// Asks every running worker to stop and waits (bounded) for all of them,
// serving the UI thread meanwhile, then for their threads to be gone; used
// when the program closes. Returns true when none is left running.
bool StopAllWorkers(int timeoutMs);
