// The immobilizer sessions. The APS6 and the APS6.1 share the whole
// session but its pass and its decoder: the start (port, log, the start
// step, the 200 ms pause, the start of communication with 0xC0), the
// identification and the check that the car carries the immobilizer the
// window is for, the key and identification reads (for an APS6.1 the black
// keys from the door module too), the passes until a stop, and the end (log
// and port closed on the session's thread, then the end step). One
// exchange is done as both do it: address check, log record, hand-over to
// the window, 50 ms from the start of decoding to the next request.
#pragma once

#include "immo/immoview.h"
#include "link/session.h"

#include "immo/decode_aps.h"

#include <QString>

#include <map>
#include <span>

#include <cstdint>
#include <functional>

namespace immo {

class ImmoSession : public Session {
    Q_OBJECT
public:
    // Pause after the start of decoding before the next request.
    static constexpr int kHoldMs = 50;

protected:
    // What differs between the two sessions besides their passes.
    struct Variant {
        QString logName;
        // The box when the identification names the other immobilizer.
        QString wrongUnit;
        // An APS6.1: its identification starts with I, and the door module
        // answers for the black keys too.
        bool aps61;
    };
    ImmoSession(TCOMPortFunc &link, ImmoView *view, Variant variant);

    // Which answers an exchange accepts (for the tester, from these units).
    using Accepts = std::function<bool(const kwp::Answer &)>;
    // Runs on the session's thread with an accepted, logged answer: it
    // decodes it and posts what the window shows.
    using Show = std::function<void(const kwp::Answer &)>;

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
    // An exchange whose answer goes to ShowAnswer, accepted from the units
    // this session asks.
    Exchanged AskAnswer(uint8_t target, const uint8_t *request, int n, bool announced);
    Exchanged AskAnswer(uint8_t target, std::initializer_list<uint8_t> request, bool announced)
    {
        return AskAnswer(target, request.begin(), int(request.size()), announced);
    }
    static bool fromImmobilizer(const kwp::Answer &a) { return a.from(kImmobilizer); }

    // Decodes an identification, key or parameter answer and posts it.
    virtual void ShowAnswer(const kwp::Answer &answer) = 0;
    // One polling pass: the window's commands, then the status reads.
    virtual void Pass() = 0;

    ImmoView *const m_view;

    // The history's side: the parameter grid (captions by row) as the
    // immobilizer's passport, and each reading of its code grid.
    void recordCells(const std::vector<Cell> &cells, std::span<const char *const> names);
    void recordCodes(const GridLines &lines);
    static inline const QString kHistoryUnit = QStringLiteral("immobilizer");

private:
    void run() override;
    bool fromAskedUnit(const kwp::Answer &a) const;

    const Variant m_variant;
    std::map<int, QString> m_cells;
};

} // namespace immo

// The APS6 session: after the identification and key data, every pass
// carries out the window's output and clear commands, reads the chosen
// input, the trouble codes and the state byte; LOG/aps6.log.
class APS6_Thread : public immo::ImmoSession {
    Q_OBJECT
public:
    APS6_Thread(TCOMPortFunc &link, immo::ImmoView *view);

    // Starts a session into Aps6Session unless a worker still holds the
    // link. UI thread. False when refused.
    static bool Start(TCOMPortFunc &link, immo::ImmoView *view);

    static const QString kLogName;   // "LOG/aps6.log"
    static const QString kWrongUnit; // the box when the car carries an APS6.1

private:
    void ShowAnswer(const kwp::Answer &answer) override;
    void Pass() override;
};

// The APS6.1 session: after the identification and key data (the black
// keys also from the driver door module at 0xA1), every pass carries out
// the window's command and reads the error status; LOG/aps61.log.
class APS61_Thread : public immo::ImmoSession {
    Q_OBJECT
public:
    APS61_Thread(TCOMPortFunc &link, immo::ImmoView *view);

    // Starts a session into Aps61Session unless a worker still holds the
    // link. UI thread. False when refused.
    static bool Start(TCOMPortFunc &link, immo::ImmoView *view);

    static const QString kLogName;   // "LOG/aps61.log"
    static const QString kWrongUnit; // the box when the car carries another immobilizer

private:
    void ShowAnswer(const kwp::Answer &answer) override;
    void Pass() override;
};
