#include "link/initparam.h"

#include "link/comport.h"
#include "platform/msgbox.h"
#include "platform/timing.h"

const QString InitParam_Thread::kPortFailed = QStringLiteral(
    " Не удалось открыть выбраный порт \n \n Возможные причины: \n - порт отсутствует на компьютере  \n - порт занят другим устройством");
const QString InitParam_Thread::kNothingFound = QStringLiteral(
    " Программе не удалось соединиться с ЭБУ, \n или процесс настройки был прерван \n Параметры инициализации оставлены по умолчанию ");

InitParam_Thread::InitParam_Thread(TCOMPortFunc &link, PulseSearchView *view)
    : Session(link, view, QStringLiteral("поиск параметров инициализации")), m_view(view)
{}

void InitParam_Thread::run()
{
    Found = 0;
    Post([view = m_view] { view->SearchStarted(2 * kHalfWidthMs + 1); });
    int pulse = 0;
    // No log and no wake-up here: the search sends its own, each with a
    // pulse of its own length.
    if (!beginSession({.pause = false})) {
        platform::showMessage(platform::kCaptionError, kPortFailed, platform::MsgIcon::Error);
        EndStep(0);
        return;
    }
    platform::sleepMs(200);
    for (int t = kCentreMs + kHalfWidthMs; t >= kCentreMs - kHalfWidthMs && !Terminated(); --t) {
        const LinkResult r = Plain(kTarget, {0x81}, t);
        if (!r.echo)
            break; // no adapter: the user has been told
        if (r.woke) {
            Found = 1;
            pulse = t;
            Post([view = m_view, t] { view->PulseFound(t); });
            platform::sleepMs(100);
            Plain(kTarget, {0x82});
            break;
        }
        platform::sleepMs(100);
        Post([view = m_view] { view->SearchStep(); });
    }
    if (Found == 0)
        platform::showMessage(QStringLiteral("ВНИМАНИЕ!"), kNothingFound, platform::MsgIcon::Warning);
    EndStep(pulse);
}

void InitParam_Thread::EndStep(int pulse)
{
    // The port is closed here, on this thread: the UI thread never waits
    // for the link's threads.
    endSession([view = m_view, found = Found == 1, pulse] { view->SearchEnded(found, pulse); });
}
