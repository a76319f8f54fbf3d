#include "worker.h"

#include "platform/timing.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace platform {

Worker::Worker(QObject *parent) : QThread(parent)
{
    // Both run on the worker's own thread. started: everything the starter
    // wrote before start() is seen by run(). finished: run() has returned;
    // its writes are handed over with the queued call to Finished().
    connect(this, &QThread::started, this, [] { tsanAcquire(&tsanHandOver); }, Qt::DirectConnection);
    connect(this, &QThread::finished, this, [] { tsanRelease(&tsanHandOver); }, Qt::DirectConnection);
}

void Worker::Finished()
{
    tsanAcquire(&tsanHandOver);
    m_gone.store(true, std::memory_order_release);
}

Worker::~Worker() = default;

void Worker::Starting()
{
    tsanRelease(&tsanHandOver);
}

void Worker::Synchronize(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // The blocking queued call waits on a semaphore inside Qt: the worker's
    // writes before the call are seen by fn, and fn's by the worker after.
    tsanRelease(&tsanHandOver);
    const TsanCarried<const std::function<void()> *> carried(&fn);
    QMetaObject::invokeMethod(
        app,
        [carried] {
            tsanAcquire(&tsanHandOver);
            (*carried.value)();
            tsanRelease(&tsanHandOver);
        },
        Qt::BlockingQueuedConnection);
    tsanAcquire(&tsanHandOver);
}

void Worker::StopNow()
{
    if (!m_now.load()) {
        m_nowAt.store(nowTicks());
        m_now.store(true);
    }
    requestInterruption();
}

int64_t Worker::MsSinceStopNow() const
{
    return m_now.load() ? (nowTicks() - m_nowAt.load()) / (kTicksPerSecond / 1000) : -1;
}

void Worker::Post(QObject *context, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    tsanRelease(&tsanHandOver);
    const TsanCarried<std::shared_ptr<std::function<void()>>> carried(
        std::make_shared<std::function<void()>>(std::move(fn)));
    QMetaObject::invokeMethod(
        context ? context : app,
        [carried] {
            tsanAcquire(&tsanHandOver);
            (*carried.value)();
        },
        Qt::QueuedConnection);
}

bool Worker::SleepOrStop(int ms)
{
    return Sleep(ms, true);
}

bool Worker::SleepOrStopNow(int ms)
{
    return Sleep(ms, false);
}

bool Worker::Sleep(int ms, bool anyStop)
{
    QElapsedTimer t;
    t.start();
    while (!(anyStop ? Terminated() : StoppingNow())) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(std::min<qint64>(left, 10));
    }
    return true;
}

bool stopWorker(QPointer<Worker> worker, int timeoutMs)
{
    if (!worker)
        return true;
    worker->StopNow();
    // The worker may be waiting in a Synchronize() call on us: keep the UI
    // thread's events flowing while we wait for it.
    QElapsedTimer t;
    t.start();
    while (worker && !worker->Gone() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Those events may have deleted it.
        if (worker)
            worker->wait(5);
    }
    return !worker || worker->Gone();
}

} // namespace platform
