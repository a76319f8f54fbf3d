// The APS6 session: reads the immobilizer's identification and key data
// once, then in every pass carries out the window's output and clear
// commands, reads the chosen input, the trouble codes and the state byte,
// and logs every accepted answer to LOG/aps6.log.
#pragma once

#include "immo/immosession.h"

namespace immo {
class Aps6View;
}

class APS6_Thread : public immo::ImmoSession {
    Q_OBJECT
public:
    explicit APS6_Thread(immo::Aps6View *view);

    // Starts a session into Aps6Session unless a worker still holds the
    // link. UI thread. False when refused.
    static bool Start(immo::Aps6View *view);

    static const QString kLogName;     // "LOG/aps6.log"
    static const QString kWrongUnit;   // the box when the car carries an APS6.1

protected:
    void run() override;

private:
    void Pass();
    // The three answer decoders, each handing its result to the window.
    Exchanged AskAnswer(const uint8_t *request, int n, bool announced);
    Exchanged AskAnswer(std::initializer_list<uint8_t> request, bool announced)
    {
        return AskAnswer(request.begin(), int(request.size()), announced);
    }
    void ShowAnswer(const immo::Aps6Answer &a);

    immo::Aps6View *const m_view;
};
