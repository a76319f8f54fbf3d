// The body-electronics session: the worker that talks to the Kalina LUX
// units for the body-electronics window. It starts communication with the
// status gate (C0), reads the software of the controller (A0) and of the
// driver door module (A1), then polls their status every pass (or, while the
// trouble-code window is open, their codes and the LIN state), carries out
// the block setting, the configuration write and the code commands the
// windows leave, logs every decoded status answer to LOG/eplux.log and paces
// the bus by the P3 setting.
#pragma once

#include "body/luxtables.h"
#include "body/luxview.h"
#include "link/session.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <initializer_list>

class EPLux_Thread : public Session {
    Q_OBJECT
public:
    EPLux_Thread(TCOMPortFunc &link, lux::LuxView *view);

    // The address of the requests that do not name a fixed one; the
    // StopCommunication at the end goes there.
    std::atomic<uint8_t> CurrentTarget{lux::kStatusGate};

    // Resets the window's fields and starts a session into LuxSession unless
    // a worker still holds the link. UI thread. False when refused.
    static bool Start(TCOMPortFunc &link, lux::LuxView *view);

    static const QString kLogName; // "LOG/eplux.log"

protected:
    void run() override;

private:
    // The history's side: the two units' software identifications as the
    // body's passport, and each reading of the controller's and the door
    // module's code grids.
    void recordSoftware(int row, const QString &text);
    void recordCodes(const lux::CodesUpdate &update);
    std::array<QString, 2> m_software;

    enum class Unanswered { Skip, Pace }; // what an exchange without an answer still costs

    void OrdinaryPass();
    void CodesPass();
    void WriteConfig();
    void ReadSoftware(uint8_t target, int row);
    void StatusExchange(uint8_t target, std::initializer_list<uint8_t> request, Unanswered unanswered,
                        bool announced);
    void CodesExchange(uint8_t target, std::initializer_list<uint8_t> request);
    void ApplyStatus(const lux::StatusUpdate &update); // UI thread
    void PaceUnanswered();

    lux::LuxView *const m_view;
    const Pacer m_pace;
};
