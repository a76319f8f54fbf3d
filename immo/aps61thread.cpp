/*
 * Runs the APS6.1 immobilizer session on its own thread. Each pass first takes the window's
 * pending command and sends it, then reads the error status, while ShowAnswer turns a parameter
 * answer into grid cells. Decoded results go into the history first and then to the window through
 * Post.
 */
#include "immo/immosession.h"

#include "immo/aps_tables.h"
#include "link/workers.h"

using namespace immo;

const QString APS61_Thread::kLogName = QStringLiteral("LOG/aps61.log");
const QString APS61_Thread::kWrongUnit = QStringLiteral(
    " Выбрана диагностика АПС6.1, \n а на автомобиле установлен другой иммобилайзер \n Диагностика отменена");

APS61_Thread::APS61_Thread(TCOMPortFunc &link, ImmoView *view) : ImmoSession(link, view, {kLogName, kWrongUnit, true})
{}

bool APS61_Thread::Start(TCOMPortFunc &link, ImmoView *view)
{
    return startWhenNoWorker<APS61_Thread>(link, Aps61Session, link, view);
}

void APS61_Thread::Pass()
{
    // exchange(0) takes the command and clears it in one step, so each press runs once and a press
    // made during this pass waits for the next one; 0 means none.
    const int32_t command = m_view->Commands().PendingCommand.exchange(0);
    // Values from 1 to the table size name an output, so command 3 sends the routine of
    // kAps61Outputs[2].
    if (command >= 1 && command <= int32_t(kAps61Outputs.size())) {
        AskAnswer(kImmobilizer, {0x31, kAps61Outputs[std::size_t(command - 1)].routine}, true);
    } else if (command == kAps61ClearCodes) {
        AskAnswer(kImmobilizer, {0x14, 0x00}, true);
        History.cleared(kHistoryUnit);
        Post([view = m_view] { view->ClearCodeGrids(); });
    } else if (command == kAps61ResetUnit) {
        AskAnswer(kImmobilizer, {0x11, 0x01}, true);
    }

    Ask(kImmobilizer, {0x21, 0x23}, true, fromImmobilizer, [this](const kwp::Answer &a) {
        const Aps61Errors errors = DecodeAps61Errors(a);
        if (errors.lines)
            recordCodes(*errors.lines);
        Post([view = m_view, r = errors] {
            if (r.negative)
                view->showStatus(SessionStatus::Negative, *r.negative);
            if (r.lines)
                view->ShowCodes(*r.lines);
        });
    });
}

void APS61_Thread::ShowAnswer(const kwp::Answer &answer)
{
    const Aps61Answer decoded = DecodeAps61Answer(answer);
    recordCells(decoded.cells, kAps61ParamNames);
    Post([view = m_view, r = decoded] {
        for (const Cell &cell : r.cells)
            view->ShowParameter(cell.row, cell.text);
        if (r.negative)
            view->showStatus(SessionStatus::Negative, *r.negative);
    });
}
