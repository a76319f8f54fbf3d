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

namespace {

using initsearch::Starter;

// The dialog that started the search, as the search sees it.
class DialogView : public PulseSearchView {
public:
    explicit DialogView(Starter s) : m_starter(s) {}

    QObject *ViewObject() override
    {
        return m_starter == Starter::Settings ? static_cast<QObject *>(OptionBox) : InitOnStart;
    }
    void SearchStarted(int steps) override
    {
        if (m_starter == Starter::Settings) {
            OptionBox->Button6->setEnabled(false);
            OptionBox->BitBtn2->setEnabled(false);
            OptionBox->BitBtn2->hide();
        } else {
            InitOnStart->BitBtn1->hide();
            InitOnStart->Button6->hide();
        }
        QProgressBar *bar = progress();
        bar->setRange(0, steps);
        bar->setValue(0);
        bar->show();
    }
    void SearchStep() override
    {
        QProgressBar *bar = progress();
        bar->setValue(bar->value() + 1);
    }
    void PulseFound(int pulseMs) override { OptionBox->Edit4->setText(QString::number(pulseMs)); }
    void SearchEnded(bool found, int pulseMs) override
    {
        if (m_starter == Starter::Settings) {
            OptionBox->Button6->setEnabled(true);
            OptionBox->BitBtn2->setEnabled(true);
            OptionBox->BitBtn2->show();
            OptionBox->ProgressBar1->hide();
            return;
        }
        InitOnStart->ProgressBar1->hide();
        if (found) {
            // The first settings file: the port the search used, not
            // always the first one.
            KeptSettings k;
            k.WakeUpMs = pulseMs;
            if (!OptionBox->SaveFirstRun(k)) {
                InitOnStart->BitBtn1->show();
                InitOnStart->Button6->show();
                return; // the dialog stays open after the error box
            }
        }
        InitOnStart->accept();
    }

private:
    QProgressBar *progress() const
    {
        return m_starter == Starter::Settings ? OptionBox->ProgressBar1 : InitOnStart->ProgressBar1;
    }
    const Starter m_starter;
};

DialogView g_settingsView(Starter::Settings);
DialogView g_firstRunView(Starter::FirstRun);

} // namespace

void StartInitSearch(Starter starter)
{
    // An ELM327 makes its own wake-up: there is no pulse to search for.
    if (AnyWorkerRunning() || (OptionBox && OptionBox->ChosenAdapter() == AdapterKind::Elm327))
        return;
    InitSearchThread =
        platform::startWorker<InitParam_Thread>(starter == Starter::Settings ? &g_settingsView : &g_firstRunView);
}
