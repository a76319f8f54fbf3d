#include "app/intparam.h"

#include "app/initstart.h"
#include "app/optionbox.h"
#include "link/comport.h"
#include "link/frame.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "platform/timing.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstring>

const QString InitParam_Thread::kPortFailed = QStringLiteral(
    " Не удалось открыть выбраный порт \n \n Возможные причины: \n - порт отсутствует на компьютере  \n - порт занят другим устройством");
const QString InitParam_Thread::kNothingFound = QStringLiteral(
    " Программе не удалось соединиться с ЭБУ, \n или процесс настройки был прерван \n Параметры инициализации оставлены по умолчанию ");

InitParam_Thread::InitParam_Thread(Starter starter) : Session(nullptr), StartedBy(starter) {}

void StartInitSearch(InitParam_Thread::Starter starter)
{
    // An ELM327 makes its own wake-up: there is no pulse to search for.
    if (AnyWorkerRunning() || (OptionBox && OptionBox->ChosenAdapter() == AdapterKind::Elm327))
        return;
    InitSearchThread = platform::startWorker<InitParam_Thread>(starter);
}

namespace {
QProgressBar *progressOf(InitParam_Thread::Starter s)
{
    return s == InitParam_Thread::Starter::Settings ? OptionBox->ProgressBar1 : InitOnStart->ProgressBar1;
}
} // namespace

void InitParam_Thread::StartStep()
{
    Synchronize([this] {
        if (StartedBy == Starter::Settings) {
            OptionBox->Button6->setEnabled(false);
            OptionBox->BitBtn2->setEnabled(false);
            OptionBox->BitBtn2->hide();
        } else {
            InitOnStart->BitBtn1->hide();
            InitOnStart->Button6->hide();
        }
        QProgressBar *bar = progressOf(StartedBy);
        bar->setRange(0, 2 * kHalfWidthMs + 1);
        bar->setValue(0);
        bar->show();
    });
}

void InitParam_Thread::ProgressStep()
{
    Synchronize([this] {
        QProgressBar *bar = progressOf(StartedBy);
        bar->setValue(bar->value() + 1);
    });
}

void InitParam_Thread::run()
{
    Found = 0;
    StartStep();
    int pulse = 0;
    if (!OpenLink()) {
        platform::showMessage(platform::kCaptionError, kPortFailed, platform::MsgIcon::Error);
        EndStep(0);
        return;
    }
    platform::sleepMs(200);
    for (int t = kCentreMs + kHalfWidthMs; t >= kCentreMs - kHalfWidthMs && !Terminated(); --t) {
        const LinkResult r = Plain(kTarget, {0x81}, t);
        if (!r.echo)
            break; // no adapter: the user has been told
        if (r.answered() && kwp::StartAccepted(r.answer)) {
            Found = 1;
            pulse = t;
            Synchronize([t] { OptionBox->Edit4->setText(QString::number(t)); });
            platform::sleepMs(100);
            Plain(kTarget, {0x82});
            break;
        }
        platform::sleepMs(100);
        ProgressStep();
    }
    if (Found == 0)
        platform::showMessage(QStringLiteral("ВНИМАНИЕ!"), kNothingFound, platform::MsgIcon::Warning);
    EndStep(pulse);
}

void InitParam_Thread::EndStep(int pulse)
{
    // The port is closed here, on this thread: the UI thread never waits
    // for the link's threads.
    CloseLink();
    Synchronize([this, pulse] {
        if (StartedBy == Starter::Settings) {
            OptionBox->Button6->setEnabled(true);
            OptionBox->BitBtn2->setEnabled(true);
            OptionBox->BitBtn2->show();
            OptionBox->ProgressBar1->hide();
            return;
        }
        InitOnStart->ProgressBar1->hide();
        if (Found == 1) {
            // The first settings file: the port the search used, not
            // always the first one.
            KeptSettings k;
            k.WakeUpMs = pulse;
            if (!OptionBox->SaveFirstRun(k)) {
                InitOnStart->BitBtn1->show();
                InitOnStart->Button6->show();
                return; // the dialog stays open after the error box
            }
        }
        InitOnStart->accept();
    });
}
