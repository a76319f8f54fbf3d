// The generic OBD-II session: wakes whatever emission-related units the
// car has at the functional address, learns which PIDs each supports, and
// then reads what the task asks (the identification and readiness, the
// live values pass after pass, the codes and the freeze frame, or clears
// the codes). Every answer is kept with its sender's address: one request
// may be answered by the engine and the gearbox alike. What could not be
// read (a PID claimed and then refused, a garbled frame, service 09's
// frames missing or out of order) is skipped and said, once a session.
#pragma once

#include "engine/decode_live.h"
#include "engine/obdpids.h"
#include "engine/obdservices.h"
#include "link/session.h"

#include <QElapsedTimer>
#include <QSet>

#include <map>
#include <vector>

namespace obd {

// One value of one unit.
struct EcuValue {
    uint8_t ecu = 0;
    uint8_t pid = 0;
    engine::LiveValue value;
};

// "10": how the tool and the windows name a unit.
QString ecuText(uint8_t ecu);

// What the session tells its view; every call on the UI thread.
class ObdView : public SessionView {
public:
    // Which wake-up the car answered ("ISO 14230-4, быстрая инициализация").
    virtual void showProtocol(const QString &protocol) = 0;
    // The PIDs of service 01 each unit supports and the program reads.
    virtual void showSupported(uint8_t ecu, const std::vector<uint8_t> &pids) = 0;
    virtual void showValues(const std::vector<EcuValue> &values) = 0;
    virtual void showReadiness(uint8_t ecu, const Readiness &readiness) = 0;
    virtual void showInfo(uint8_t ecu, InfoType type, const InfoResult &info) = 0;
    virtual void showCodes(uint8_t ecu, CodeStatus status, const QStringList &codes) = 0;
    // The freeze frame: the code that stored it, and its values.
    virtual void showFreezeFrame(uint8_t ecu, const QString &code, const std::vector<EcuValue> &values) = 0;
    // The answer to the clearing: the units that confirmed it.
    virtual void showCleared(const std::vector<uint8_t> &ecus) = 0;
    // Something skipped, in the user's words.
    virtual void showNote(const QString &text) = 0;
    virtual void passEnded() = 0;
};

enum class ObdTask { Ident, Live, Codes, ClearCodes };

class ObdSession : public Session {
    Q_OBJECT
public:
    ObdSession(TCOMPortFunc &link, ObdView *view, ObdTask task);

    // Starts a session into EcuSession unless a worker holds the link. UI
    // thread.
    static bool launch(TCOMPortFunc &link, ObdView *view, ObdTask task);

    static const QString kLogName;      // "LOG/obd.log"
    static const QString kFastInit;     // "ISO 14230-4, быстрая инициализация"
    static const QString kNoAnswer;     // what a car that answers no wake-up is told
    static const QString kReconnecting; // "Обрыв связи. Попытка восстановления "

protected:
    void run() override;

private:
    // One request to the functional address; the answers of every unit.
    std::vector<EcuFrame> ask(std::initializer_list<uint8_t> request);
    void note(const QString &text);
    void discover();
    void identify();
    void livePass();
    void readCodes();
    void readFreezeFrame();
    void clearCodes();
    // Joins the frames of a service 09 request per unit; expected: the
    // count request's answer per unit.
    void readInfo(InfoType type, uint8_t countType);

    ObdView *const m_view;
    const ObdTask m_task;
    std::map<uint8_t, SupportedPids> m_supported;
    QSet<QString> m_told;
    int m_silentPasses = 0;
};

} // namespace obd
