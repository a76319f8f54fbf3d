// The initialisation timing search: tries wake-up pulses from 40 ms down to
// 10 ms on the engine unit and keeps the first one it accepts. The dialog
// that started it shows its progress through PulseSearchView.
#pragma once

#include "link/session.h"

#include <atomic>

class PulseSearchView : public SessionView {
public:
    // The dialog's buttons give way to its progress bar (0..steps).
    virtual void SearchStarted(int steps) = 0;
    virtual void SearchStep() = 0;
    // The accepted pulse goes into the settings in force (the hidden
    // wake-up field).
    virtual void PulseFound(int pulseMs) = 0;
    // The port is closed; found: a pulse was accepted (pulseMs).
    virtual void SearchEnded(bool found, int pulseMs) = 0;

    void showStatus(SessionStatus, const QString &) final {}
    void SessionStarted() final {}
    void SessionEnded() final {}
};

class InitParam_Thread : public Session {
    Q_OBJECT
public:
    InitParam_Thread(TCOMPortFunc &link, PulseSearchView *view);

    std::atomic<uint8_t> Found{0};

    static constexpr int kCentreMs = 25;
    static constexpr int kHalfWidthMs = 15;
    static constexpr uint8_t kTarget = 0x10;

    static const QString kPortFailed, kNothingFound;

protected:
    void run() override;

private:
    void EndStep(int pulse);
    PulseSearchView *const m_view;
};
