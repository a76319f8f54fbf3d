// The initialisation timing search: tries wake-up pulses from 40 ms down to
// 10 ms on the engine unit and keeps the first one it accepts.
#pragma once

#include "link/session.h"

#include <atomic>

class InitParam_Thread : public Session {
    Q_OBJECT
public:
    // Who started the search decides which dialog shows the progress and
    // whether the result is saved.
    enum class Starter { Settings, FirstRun };

    explicit InitParam_Thread(Starter starter);

    std::atomic<uint8_t> Found{0};
    const Starter StartedBy;

    static constexpr int kCentreMs = 25;
    static constexpr int kHalfWidthMs = 15;
    static constexpr uint8_t kTarget = 0x10;

    static const QString kPortFailed, kNothingFound;

protected:
    void run() override;

private:
    void StartStep();
    void ProgressStep();
    void EndStep(int pulse);
};

// Starts a search unless a worker already uses the link.
void StartInitSearch(InitParam_Thread::Starter starter);
