// Base of every thread that talks to the car. A worker is started by
// startWorker(), runs at once and deletes itself when it ends; callers keep
// a QPointer to it, which becomes null when the thread is gone, so asking a
// finished worker to stop never touches freed memory.
#pragma once

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>

namespace platform {

class Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // A user's stop button ("Закончить", a cancel, "Прервать"): the worker
    // notices it at the check points its window promises (between stages,
    // at the top of a pass, after the address under way) and finishes the
    // step it is in first, requests, wake-up attempts and pacing included.
    void Terminate() { requestInterruption(); }
    bool Terminated() const { return isInterruptionRequested(); }
    // The bounded stop of a window or the program closing: as Terminate,
    // and besides, the worker gives up whatever it is in at its next
    // request, wake-up attempt or pacing slice (only a closing
    // StopCommunication still goes out), so it ends within a bound.
    void StopNow();
    bool StoppingNow() const { return m_now.load(); }
    // Milliseconds since the bounded stop was asked for; -1 before.
    int64_t MsSinceStopNow() const;

    // Runs fn on the UI thread and waits until it has run. From the UI
    // thread itself it simply calls fn. Only where a person must answer (a
    // box) before the worker goes on.
    static void Synchronize(const std::function<void()> &fn);
    // Runs fn on the UI thread after everything posted before it, and
    // returns at once: how a worker hands finished values to its window.
    // Dropped when context (when given) is gone by then.
    static void Post(QObject *context, std::function<void()> fn);

    // Sleeps up to ms, returning early (true) when a stop of either kind is
    // requested: the pauses that are a worker's check points.
    bool SleepOrStop(int ms);
    // Sleeps up to ms inside a step (pacing the bus), returning early (true)
    // only on the bounded stop.
    bool SleepOrStopNow(int ms);

    // run() has returned, the thread has announced it (finished() was
    // emitted) and the UI thread has run everything the worker posted to it
    // (its end step included). isRunning() turns false earlier: "not
    // running" is not yet "ended". Whoever sees true also sees every write
    // of run(). Set on the UI thread, so it needs that thread's events to
    // flow.
    bool Gone() const { return m_gone.load(std::memory_order_acquire); }

    // startWorker's steps right before start() and once finished() reached
    // the UI thread; not for other callers.
    void Starting();
    void Finished();

private:
    bool Sleep(int ms, bool anyStop);
    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_now{false};
    std::atomic<int64_t> m_nowAt{0};
};

// Creates a worker of type T, starts it and hands it to the UI thread's
// clean-up: the object is deleted there once its thread has finished.
template <class T, class... Args>
QPointer<T> startWorker(Args &&...args)
{
    T *t = new T(std::forward<Args>(args)...);
    // Queued onto the UI thread; Gone() there makes the thread's last
    // writes visible to the destructor that runs next.
    // Queued onto the UI thread behind everything the worker posted.
    QObject::connect(t, &QThread::finished, t, [t] {
        t->Finished();
        t->deleteLater();
    });
    t->Starting();
    t->start();
    return QPointer<T>(t);
}

// Asks a worker (if it still runs) for the bounded stop and waits up to
// timeoutMs for it to end (Gone()). Returns true when no worker is left.
bool stopWorker(QPointer<Worker> worker, int timeoutMs);

} // namespace platform
