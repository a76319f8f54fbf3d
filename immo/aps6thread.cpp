#include "immo/aps6thread.h"

#include "immo/aps_tables.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"

using namespace immo;

const QString APS6_Thread::kLogName = QStringLiteral("LOG/aps6.log");
const QString APS6_Thread::kWrongUnit =
    QStringLiteral(" Выбрана диагностика АПС6, \n а на автомобиле установлена АПС6.1 \n Диагностика отменена");

namespace {

bool fromImmobilizer(const kwp::Answer &a)
{
    return a.from(kImmobilizer);
}

// The parameters read once per session, in this order.
constexpr uint8_t kParameters[] = {0x53, 0x54, 0x55, 0x70, 0x71, 0x72, 0x73, 0x74, 0x93, 0x94};

} // namespace

APS6_Thread::APS6_Thread(Aps6View *view) : ImmoSession(view, kLogName), m_view(view) {}

bool APS6_Thread::Start(Aps6View *view)
{
    if (AnyWorkerRunning())
        return false;
    Aps6Session = platform::startWorker<APS6_Thread>(view).data();
    return true;
}

void APS6_Thread::run()
{
    Aps6CommandFields &c = m_view->Commands();
    c.PendingCommand = 0;
    c.PendingOff = 0;
    if (!Begin())
        return;

    bool aps61 = false;
    Ask(kImmobilizer, {0x1A, 0x80}, true, fromImmobilizer, [&](const kwp::Answer &a) {
        aps61 = IdentifiesAps61(a);
        ShowAnswer(DecodeAps6Answer(a));
    });
    // Once the user has ended the session nobody waits for a box.
    if (Terminated()) {
        End();
        return;
    }
    if (aps61) {
        platform::showMessage(platform::kCaptionWarning, kWrongUnit, platform::MsgIcon::Warning);
        End();
        return;
    }
    for (std::size_t i = 0; i < std::size(kParameters); ++i) {
        AskAnswer({0x21, kParameters[i]}, true);
        if (i + 1 < std::size(kParameters) && Terminated()) {
            End();
            return;
        }
    }
    while (!Terminated())
        Pass();
    End();
}

void APS6_Thread::Pass()
{
    Aps6CommandFields &c = m_view->Commands();
    const int32_t command = c.PendingCommand.exchange(0);
    if (command >= 1 && command <= int32_t(kAps6Outputs.size())) {
        const Aps6Output &o = kAps6Outputs[std::size_t(command - 1)];
        AskAnswer(o.on, o.onLength, false);
    } else if (command == kAps6ClearCodes) {
        AskAnswer({0x14, 0x00}, true);
        Post([view = m_view] { view->ClearCodeGrids(); });
    }

    const int32_t off = c.PendingOff.exchange(0);
    if (off >= 1 && off <= int32_t(kAps6Outputs.size())) {
        const Aps6Output &o = kAps6Outputs[std::size_t(off - 1)];
        // The buzzer's off request hands the control back (three bytes):
        // it is sent and its answer dropped unread, with no pause.
        if (o.offLength == 3)
            Plain(kImmobilizer, {o.off[0], o.off[1], o.off[2]});
        else
            AskAnswer(o.off, o.offLength, false);
    }

    const int32_t input = c.SelectedInput.load();
    if (input >= 0 && input < int32_t(kAps6Inputs.size())) {
        const uint8_t id = kAps6Inputs[std::size_t(input)].id;
        Ask(kImmobilizer, {0x30, id, 0x01}, false, fromImmobilizer, [this](const kwp::Answer &a) {
            Post([view = m_view, r = DecodeAps6Input(a)] {
                if (r.negative)
                    view->SetPanel(2, *r.negative);
                if (r.state)
                    view->ShowInputState(*r.state);
            });
        });
    }

    Ask(kImmobilizer, {0x18, 0x00}, true, fromImmobilizer, [this](const kwp::Answer &a) {
        Post([view = m_view, r = DecodeAps6Codes(a)] {
            if (r.negative)
                view->SetPanel(2, *r.negative);
            if (r.current && r.accumulated)
                view->ShowCodes(*r.current, *r.accumulated);
        });
    });

    AskAnswer({0x21, 0x23}, false);
}

Session::Exchanged APS6_Thread::AskAnswer(const uint8_t *request, int n, bool announced)
{
    return Ask(kImmobilizer, request, n, announced, fromImmobilizer,
               [this](const kwp::Answer &a) { ShowAnswer(DecodeAps6Answer(a)); });
}

void APS6_Thread::ShowAnswer(const Aps6Answer &a)
{
    Post([view = m_view, a] {
        for (const Cell &cell : a.cells)
            view->ShowParameter(cell.row, cell.text);
        if (a.state)
            view->ShowState(*a.state);
        if (a.negative)
            view->SetPanel(2, *a.negative);
    });
}
