// The APS6.1 session: reads the immobilizer's identification and key data
// once (the black keys also from the driver door module at 0xA1), then in
// every pass carries out the window's command and reads the error status,
// logging every accepted answer to LOG/aps61.log.
#pragma once

#include "immo/immosession.h"

namespace immo {
class Aps61View;
}

class APS61_Thread : public immo::ImmoSession {
    Q_OBJECT
public:
    explicit APS61_Thread(immo::Aps61View *view);

    // Starts a session into Aps61Session unless a worker still holds the
    // link. UI thread. False when refused.
    static bool Start(immo::Aps61View *view);

    static const QString kLogName;   // "LOG/aps61.log"
    static const QString kWrongUnit; // the box when the car carries another immobilizer

protected:
    void run() override;

private:
    void Pass();
    Exchanged AskAnswer(uint8_t target, std::initializer_list<uint8_t> request);

    immo::Aps61View *const m_view;
};
