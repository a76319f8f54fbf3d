// What the APS6 and APS6.1 sessions share: the start (port, log, the start
// step, the 200 ms pause, the start of communication with 0xC0), one
// exchange as both do it (address check, log record, hand-over to the
// window, 50 ms from the start of decoding to the next request), and the
// end (log and port closed on the session's thread, then the end step).
#pragma once

#include "immo/immoview.h"
#include "link/session.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace immo {

class ImmoSession : public Session {
    Q_OBJECT
public:
    // Handle of the session log: -1 when it could not be created, 0 once
    // it is closed (and before it is opened).
    int32_t LogFile = 0;

    // Pause after the start of decoding before the next request.
    static constexpr int kHoldMs = 50;

protected:
    ImmoSession(ImmoView *view, QString logName);

    // Which answers an exchange accepts (for the tester, from these units).
    using Accepts = std::function<bool(const kwp::Answer &)>;
    // Runs on the session's thread with an accepted, logged answer: it
    // decodes it and posts what the window shows.
    using Show = std::function<void(const kwp::Answer &)>;

    // The steps up to a started communication with 0xC0: open the port,
    // create the log, the start step, 200 ms, StartCommunication. False
    // when the session ends there (End() has then run).
    bool Begin();
    // One exchange with target: when an answer came, panel 1 tells it (if
    // announced), then an accepted answer is logged and shown, and the bus
    // is held 50 ms from the start of decoding. No answer: nothing shown,
    // nothing logged, no pause.
    Exchanged Ask(uint8_t target, const uint8_t *request, int n, bool announced, const Accepts &accepts,
                  const Show &show);
    Exchanged Ask(uint8_t target, std::initializer_list<uint8_t> request, bool announced, const Accepts &accepts,
                  const Show &show)
    {
        return Ask(target, request.begin(), int(request.size()), announced, accepts, show);
    }
    // Closes the log and the port, then posts the end step.
    void End();

private:
    ImmoView *const m_view;
    const QString m_logName;
};

} // namespace immo
