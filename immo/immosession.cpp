#include "immo/immosession.h"

#include "link/comport.h"
#include "link/workers.h"

namespace immo {

ImmoSession::ImmoSession(ImmoView *view, QString logName)
    : Session(view), m_view(view), m_logName(std::move(logName))
{
}

bool ImmoSession::Begin()
{
    if (!OpenLink()) {
        End();
        return false;
    }
    const bool logged = Log.Open(m_logName);
    LogFile = Log.Handle();
    const QString port = ComPort.StatusText + ComPort.Settings().port;
    Post([view = m_view, port, logged] {
        view->SessionStarted();
        view->SetPanel(0, port);
        view->SetPanel(1, kConnecting);
        // Told in this window (the main window is hidden while it is open)
        // beside panel 1, which moves on at once; it stays until the
        // session tells something else in panel 2.
        view->SetPanel(2, logged ? kLogOpened : kLogFailed);
    });
    if (SleepOrStop(200)) {
        End();
        return false;
    }
    Connect(kImmobilizer);
    if (!Echoed() || ComPort.LinkUp != 1) {
        End();
        return false;
    }
    return true;
}

Session::Exchanged ImmoSession::Ask(uint8_t target, const uint8_t *request, int n, bool announced,
                                    const Accepts &accepts, const Show &show)
{
    auto decode = [&](kwp::Answer &answer) {
        const bool accepted = accepts(answer);
        // The record is written here, on the session's thread, before the
        // window sees the answer; the log is this thread's alone.
        if (accepted)
            Log.Record(SentFrame(), answer, true);
        if (announced)
            Panel(1, kDataReceived);
        if (accepted && show && !answer.corrupt())
            show(answer);
    };
    return Exchange(target, request, n, decode, HoldAfterDecoding([] { return kHoldMs; }));
}

void ImmoSession::End()
{
    Log.Close();
    LogFile = Log.Handle();
    Finish([this] {
        m_view->SessionEnded();
        m_view->SetPanel(0, PortStatus());
        m_view->SetPanel(1, LinkWasUp() ? kFinished : kNotConnected);
    });
}

} // namespace immo
