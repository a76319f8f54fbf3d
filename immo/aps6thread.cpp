/*
 * Runs the APS6 session passes against the immobilizer. Each pass takes the window's pending
 * output and clear commands, sends their requests, then reads the chosen input, the trouble codes
 * and the state byte. Answers are decoded on the session thread, and only the decoded copies are
 * posted to the view, so the window changes on its own thread. ShowAnswer turns a general answer
 * into parameter cells, state lines and a negative-response status, and logs the cells under the
 * APS6 parameter names.
 */
#include "immo/immosession.h"

#include "immo/aps_tables.h"
#include "link/workers.h"

using namespace immo;

const QString APS6_Thread::kLogName = QStringLiteral("LOG/aps6.log");
const QString APS6_Thread::kWrongUnit =
    QStringLiteral(" Выбрана диагностика АПС6, \n а на автомобиле установлена АПС6.1 \n Диагностика отменена");

// The base receives the log name and the message for a car that carries an APS6.1 instead.
APS6_Thread::APS6_Thread(TCOMPortFunc &link, ImmoView *view) : ImmoSession(link, view, {kLogName, kWrongUnit, false})
{}

bool APS6_Thread::Start(TCOMPortFunc &link, ImmoView *view)
{
    // Refused, returning false, while another worker still holds the link.
    return startWhenNoWorker<APS6_Thread>(link, Aps6Session, link, view);
}

void APS6_Thread::Pass()
{
    CommandFields &c = m_view->Commands();
    // exchange(0) reads and clears in one step, so each click is carried out in exactly one pass
    // and a click made meanwhile is kept for the next.
    const int32_t command = c.PendingCommand.exchange(0);
    // Values 1 to N pick an output by index command - 1; for example 3 sends the buzzer's on
    // request 30 57 06 03.
    if (command >= 1 && command <= int32_t(kAps6Outputs.size())) {
        const Aps6Output &o = kAps6Outputs[std::size_t(command - 1)];
        AskAnswer(kImmobilizer, o.on, o.onLength, false);
    } else if (command == kAps6ClearCodes) {
        // After the clear request the history is marked cleared and the grids are emptied on the
        // UI thread.
        AskAnswer(kImmobilizer, {0x14, 0x00}, true);
        History.cleared(kHistoryUnit);
        Post([view = m_view] { view->ClearCodeGrids(); });
    }

    // The off request uses the same 1-based numbering, in its own field, so one pass can switch
    // one output on and another off.
    const int32_t off = c.PendingOff.exchange(0);
    if (off >= 1 && off <= int32_t(kAps6Outputs.size())) {
        const Aps6Output &o = kAps6Outputs[std::size_t(off - 1)];
        // The buzzer's off request hands the control back (three bytes):
        // it is sent and its answer dropped unread, with no pause.
        if (o.offLength == 3)
            Plain(kImmobilizer, {o.off[0], o.off[1], o.off[2]});
        else
            AskAnswer(kImmobilizer, o.off, o.offLength, false);
    }

    // Only loaded, never cleared, so the chosen input is read again in every pass; a negative or
    // too large value reads none.
    const int32_t input = c.SelectedInput.load();
    if (input >= 0 && input < int32_t(kAps6Inputs.size())) {
        const uint8_t id = kAps6Inputs[std::size_t(input)].id;
        // The input read is 30 id 01; for ignition that is 30 66 01.
        Ask(kImmobilizer, {0x30, id, 0x01}, false, fromImmobilizer, [this](const kwp::Answer &a) {
            Post([view = m_view, r = DecodeAps6Input(a)] {
                if (r.negative)
                    view->showStatus(SessionStatus::Negative, *r.negative);
                if (r.state)
                    view->ShowInputState(*r.state);
            });
        });
    }

    // Accumulated codes go to the history before posting; the grids change only when both code
    // lists were decoded.
    Ask(kImmobilizer, {0x18, 0x00}, true, fromImmobilizer, [this](const kwp::Answer &a) {
        const Aps6Codes codes = DecodeAps6Codes(a);
        if (codes.accumulated)
            recordCodes(*codes.accumulated);
        Post([view = m_view, r = codes] {
            if (r.negative)
                view->showStatus(SessionStatus::Negative, *r.negative);
            if (r.current && r.accumulated) {
                view->ShowCurrentCodes(*r.current);
                view->ShowCodes(*r.accumulated);
            }
        });
    });

    AskAnswer(kImmobilizer, {0x21, 0x23}, false);
}

void APS6_Thread::ShowAnswer(const kwp::Answer &answer)
{
    // The cells are recorded with the APS6 row names for the log.
    const Aps6Answer decoded = DecodeAps6Answer(answer);
    recordCells(decoded.cells, kAps6ParamNames);
    Post([view = m_view, a = decoded] {
        for (const Cell &cell : a.cells)
            view->ShowParameter(cell.row, cell.text);
        if (a.state)
            view->ShowState(*a.state);
        if (a.negative)
            view->showStatus(SessionStatus::Negative, *a.negative);
    });
}
