// Base of every thread that talks to the car. A worker is started by
// startWorker(), runs at once and deletes itself when it ends; callers keep
// a QPointer to it, which becomes null when the thread is gone, so asking a
// finished worker to stop never touches freed memory.
#pragma once

#include <QPointer>
#include <QThread>
#include <functional>

namespace platform {

class Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // The termination request; the worker notices it between requests.
    void Terminate() { requestInterruption(); }
    bool Terminated() const { return isInterruptionRequested(); }

    // Runs fn on the UI thread and waits until it has run. From the UI
    // thread itself it simply calls fn.
    static void Synchronize(const std::function<void()> &fn);

    // Sleeps up to ms, returning early (true) when termination is requested.
    bool SleepOrStop(int ms);
};

// Creates a worker of type T, starts it and hands it to the UI thread's
// clean-up: the object is deleted there once its thread has finished.
template <class T, class... Args>
QPointer<T> startWorker(Args &&...args)
{
    T *t = new T(std::forward<Args>(args)...);
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    return QPointer<T>(t);
}

// Asks a worker (if it still runs) to stop and waits up to timeoutMs for
// its thread to end. Returns true when no thread is left running.
bool stopWorker(QPointer<Worker> worker, int timeoutMs);

} // namespace platform
