#include "immo/aps61thread.h"

#include "immo/aps_tables.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"

using namespace immo;

const QString APS61_Thread::kLogName = QStringLiteral("LOG/aps61.log");
const QString APS61_Thread::kWrongUnit = QStringLiteral(
    " Выбрана диагностика АПС6.1, \n а на автомобиле установлен другой иммобилайзер \n Диагностика отменена");

namespace {

bool fromImmobilizer(const kwp::Answer &a)
{
    return a.from(kImmobilizer);
}

// Key and parameter answers come from the immobilizer or, for the black
// keys, from the door module.
bool fromEither(const kwp::Answer &a)
{
    return a.from(kImmobilizer) || a.from(kDoorModule);
}

} // namespace

APS61_Thread::APS61_Thread(Aps61View *view) : ImmoSession(view, kLogName), m_view(view) {}

bool APS61_Thread::Start(Aps61View *view)
{
    if (AnyWorkerRunning())
        return false;
    Aps61Session = platform::startWorker<APS61_Thread>(view).data();
    return true;
}

void APS61_Thread::run()
{
    m_view->Commands().PendingCommand = 0;
    if (!Begin())
        return;

    bool aps61 = false;
    Ask(kImmobilizer, {0x1A, 0x80}, true, fromEither, [&](const kwp::Answer &a) {
        aps61 = IdentifiesAps61(a);
        if (const Aps61Answer r = DecodeAps61Answer(a); r.negative)
            Panel(2, *r.negative);
    });
    // Also when nothing came back: no APS6.1 said who it is. Once the user
    // has ended the session, the identification may not even have been
    // asked, and nobody waits for a box about it.
    if (Terminated()) {
        End();
        return;
    }
    if (!aps61) {
        platform::showMessage(platform::kCaptionWarning, kWrongUnit, platform::MsgIcon::Warning);
        End();
        return;
    }

    // Each step is one read, or for the black keys the immobilizer's read
    // and then the door module's; a stop is noticed between steps.
    struct Step {
        uint8_t id;
        bool doorToo;
    };
    constexpr Step kSteps[] = {{0x53, false}, {0x54, false}, {0x55, false}, {0x70, false}, {0x71, true},
                               {0x72, true},  {0x73, true},  {0x74, true},  {0x93, false}, {0x94, false}};
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        AskAnswer(kImmobilizer, {0x21, kSteps[i].id});
        if (kSteps[i].doorToo)
            AskAnswer(kDoorModule, {0x21, kSteps[i].id});
        if (i + 1 < std::size(kSteps) && Terminated()) {
            End();
            return;
        }
    }
    while (!Terminated())
        Pass();
    End();
}

void APS61_Thread::Pass()
{
    const int32_t command = m_view->Commands().PendingCommand.exchange(0);
    if (command >= 1 && command <= int32_t(kAps61Outputs.size())) {
        AskAnswer(kImmobilizer, {0x31, kAps61Outputs[std::size_t(command - 1)].routine});
    } else if (command == kAps61ClearErrors) {
        AskAnswer(kImmobilizer, {0x14, 0x00});
        Post([view = m_view] { view->ClearCodeGrids(); });
    } else if (command == kAps61Reset) {
        AskAnswer(kImmobilizer, {0x11, 0x01});
    }

    Ask(kImmobilizer, {0x21, 0x23}, true, fromImmobilizer, [this](const kwp::Answer &a) {
        Post([view = m_view, r = DecodeAps61Errors(a)] {
            if (r.negative)
                view->SetPanel(2, *r.negative);
            if (r.lines)
                view->ShowErrors(*r.lines);
        });
    });
}

Session::Exchanged APS61_Thread::AskAnswer(uint8_t target, std::initializer_list<uint8_t> request)
{
    return Ask(target, request, true, fromEither, [this](const kwp::Answer &a) {
        Post([view = m_view, r = DecodeAps61Answer(a)] {
            for (const Cell &cell : r.cells)
                view->ShowParameter(cell.row, cell.text);
            if (r.negative)
                view->SetPanel(2, *r.negative);
        });
    });
}
