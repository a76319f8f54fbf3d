#include "worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace platform {

Worker::Worker(QObject *parent) : QThread(parent) {}
Worker::~Worker() = default;

void Worker::Synchronize(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

bool Worker::SleepOrStop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!Terminated()) {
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
    worker->Terminate();
    // The worker may be waiting in a Synchronize() call on us: keep the UI
    // thread's events flowing while we wait for it.
    QElapsedTimer t;
    t.start();
    while (worker && worker->isRunning() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker->wait(5);
    }
    return !worker || !worker->isRunning();
}

} // namespace platform
