// The link's service threads on their own: every wake runs exactly one
// cycle, a stop is never lost however it meets the thread, and a wake whose
// cycle has not begun can be taken back.
#include "link/klinecable.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CountingThread : public kline::LinkServiceThread {
public:
    std::atomic<uint64_t> cycles{0};
    std::atomic<int> holdMs{0};

protected:
    void Cycle(uint64_t number, kline::CableExchange &) override
    {
        cycles = number;
        if (holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
    }
};

} // namespace

class TestLinkThreads : public QObject {
    Q_OBJECT

private slots:
    // Start, wake, stop and join back to back, many times over: a stop that
    // meets the thread just as it finds no work must still end it.
    void stopIsNeverLost()
    {
        const int rounds = qEnvironmentVariableIntValue("MORVANE_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("MORVANE_ROUNDS")
                               : 30000;
        std::atomic<int> done{0};
        std::thread stress([&] {
            for (int i = 0; i < rounds; ++i) {
                CountingThread t;
                t.Start();
                if (i % 2)
                    t.Wake();
                // Stops that come sooner and later, so some meet the new
                // thread just as it tests for work.
                [[maybe_unused]] volatile int sink = 0;
                for (int k = 0; k < (i * 7919) % 60000; ++k)
                    sink = k;
                t.Terminate();
                t.Join();
                done = i + 1;
            }
        });
        // A round takes well under a millisecond; ten seconds without one
        // means a thread parked for ever.
        QElapsedTimer still;
        still.start();
        for (int seen = 0; done < rounds && still.elapsed() < 10000; QThread::msleep(20)) {
            if (done != seen) {
                seen = done;
                still.restart();
            }
        }
        if (done < rounds) {
            stress.detach(); // parked for ever: the fault this test is for
            QFAIL(qPrintable(QStringLiteral("a stop was lost after %1 rounds").arg(done.load())));
        }
        stress.join();
    }

    void eachWakeRunsOneNumberedCycle()
    {
        CountingThread t;
        t.Start();
        uint64_t last = 0;
        for (int i = 0; i < 100; ++i)
            last = t.Wake();
        QCOMPARE(last, uint64_t(100));
        QVERIFY(t.WaitEnded(last, 5000));
        QCOMPARE(t.cycles.load(), uint64_t(100));
        t.Terminate();
        t.Join();
    }

    void wakeTakenBackBeforeItsCycle()
    {
        CountingThread t;
        t.holdMs = 300;
        t.Start();
        const uint64_t busy = t.Wake();
        QTRY_COMPARE(t.cycles.load(), busy); // the first cycle is under way
        const uint64_t queued = t.Wake();
        QVERIFY(t.Withdraw(queued));
        QVERIFY(!t.Withdraw(busy)); // begun: it runs to its end
        QVERIFY(t.WaitEnded(busy, 5000));
        QVERIFY(!t.WaitEnded(queued, 400)); // never runs
        QCOMPARE(t.cycles.load(), busy);
        t.Terminate();
        t.Join();
        QVERIFY(!t.WaitEnded(queued, 5000)); // and says so at once once the thread is gone
    }
};

QTEST_GUILESS_MAIN(TestLinkThreads)
#include "tst_link_threads.moc"
