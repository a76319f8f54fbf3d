#include "app/startup.h"

#include "history/journal.h"
#include "platform/msgbox.h"
#include "platform/worker.h"

#include <memory>

#include "app/about.h"
#include "app/initstart.h"
#include "app/lines.h"
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/warn.h"
#include "body/epluks.h"
#include "body/errorklux.h"
#include "detect/defineecu.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "engine/propstorage.h"
#include "immo/immoform.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "research/kwpform.h"

#include <QCoreApplication>

namespace {

// The program's history journal: its sessions post to it from the start
// until every worker has stopped.
std::unique_ptr<history::Journal> g_journal;

void startHistory()
{
    history::Place place;
    QString error, warning;
    if (!history::placeInForce({}, &place, &error, &warning) || place.off())
        return;
    g_journal = std::make_unique<history::Journal>(place);
    // Said once, on the UI thread, without holding up the writer.
    g_journal->onNotice = [](const QString &text) {
        platform::Worker::Post(MainForm, [text] {
            platform::showMessage(platform::kCaptionWarning, QStringLiteral(" ") + text, platform::MsgIcon::Warning);
        });
    };
    g_journal->start();
    history::Journal::setProgram(g_journal.get());
}

} // namespace

void CreateAllWindows(TCOMPortFunc &link)
{
    platform::setClosing(false);
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
    MainForm = new TMainForm;
    startHistory();
    OptionBox = new TOptionBox(MainForm);
    ChoiceECUBox = new TChoiceECUBox(MainForm);
    ECU = new TECU;
    AboutBox = new TAboutBox(MainForm);
    KWPForm = new TKWPForm(MainForm);
    EPLux = new TEPLux;
    InitOnStart = new TInitOnStart(MainForm);
    ErrorLUX = new TErrorLUX;
    APS61 = new TAPS61;
    APS6 = new TAPS6;
    Warning = new TWarning(MainForm);
    for (TCOMPortFunc **held : {&MainForm->Link, &OptionBox->Link, &ECU->Link, &KWPForm->Link, &EPLux->Link,
                                &InitOnStart->Link, &APS61->Link, &APS6->Link})
        *held = &link;
    MainForm->StartDetection = [&link] { StartDefineEcu(link, MainForm); };
    ECU->StartSession = [&link] { return ECU_Thread::Start(link, ECU, ChoiceECUBox->EcuFamily); };
    ECU->LinkNoticeWindow = Warning;
    ECU->Configuration = [] { return MainForm->ConfigurationLines(); };
    // The engine window is closing when its file fails to save; the main
    // window it gives way to says so.
    engine::setSaveFailedHandler([](const QString &file) {
        if (MainForm)
            MainForm->SetPanel(1, Session::kLogWriteFailed + file);
    });
    ECU->HomeWindow = MainForm;
    APS6->HomeWindow = MainForm;
    APS61->HomeWindow = MainForm;
    EPLux->HomeWindow = MainForm;
    ChoiceECUBox->OpenUnitWindow = [](int32_t family) {
        if (family == engine::aps6)
            APS6->Open();
        else if (family == engine::aps61)
            APS61->Open();
        else if (family == engine::EPKLux)
            EPLux->Open();
    };

    link.SetSettingsSource(OptionBox);
    useProgramLines(link);
}

void DestroyAllWindows()
{
    // Every worker honours a stop within kWorkerStopMs (between its
    // exchanges, wake-up attempts and pacing slices; its boxes no longer
    // wait for a person), so this wait ends long before its bound. Should
    // it ever be exceeded, deleting the windows under a running worker
    // would be worse than stopping here loudly.
    platform::setClosing(true);
    if (!StopAllWorkers(2 * kWorkerStopMs))
        qFatal("morvane: a worker did not stop within %d ms", 2 * kWorkerStopMs);
    // The link the windows were handed.
    if (TCOMPortFunc *link = MainForm ? MainForm->Link : nullptr) {
        if (link->PortHandle != 0)
            link->ClosePort();
        link->SetSettingsSource(nullptr);
    }
    engine::setSaveFailedHandler({});
    // What the sessions posted is written before the program goes.
    history::Journal::setProgram(nullptr);
    g_journal.reset();
    delete APS6;
    delete APS61;
    delete ErrorLUX;
    delete EPLux;
    delete ECU;
    delete MainForm; // and the dialogs it owns
    APS6 = nullptr;
    APS61 = nullptr;
    ErrorLUX = nullptr;
    EPLux = nullptr;
    ECU = nullptr;
    MainForm = nullptr;
    OptionBox = nullptr;
    ChoiceECUBox = nullptr;
    AboutBox = nullptr;
    KWPForm = nullptr;
    InitOnStart = nullptr;
    Warning = nullptr;
    platform::setClosing(false);
}
