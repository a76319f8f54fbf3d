// The link of a test program, as the program's own start-up makes one and
// hands it to every window and worker. A test that needs more links (two
// simulated lines at once) makes its own beside it.
#pragma once

#include "link/comport.h"

inline TCOMPortFunc ComPort;

#include "platform/worker.h"

namespace testing {

// A worker of a test's own that holds the line as the program's workers do,
// from its creation until its thread has finished, so the windows see the
// line taken.
class LeasingWorker : public platform::Worker {
public:
    LeasingWorker() : m_lease(ComPort.take(QStringLiteral("тестовый сеанс")))
    {
        connect(this, &QThread::finished, this, [this] { m_lease.release(); });
    }

private:
    LinkLease m_lease;
};

} // namespace testing
