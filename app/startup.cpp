#include "app/startup.h"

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
#include "immo/aps61form.h"
#include "immo/aps6form.h"
#include "link/comport.h"
#include "link/workers.h"
#include "research/kwpform.h"

#include <cstdio>
#include <cstdlib>

void CreateAllWindows()
{
    MainForm = new TMainForm;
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
    MainForm->StartDetection = [] { StartDefineEcu(MainForm); };
    ECU->StartSession = [] { ECU_Thread::Start(ECU, ChoiceECUBox->EcuFamily); };
    ECU->LinkNoticeWindow = Warning;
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

    ComPort.SetSettingsSource(OptionBox);
    ComPort.SetLineFactory(OpenLine);
}

void DestroyAllWindows()
{
    // A worker finishes its current step before it sees the request to
    // stop; a detection stage with silent units takes up to ~15 s. If one
    // still runs after that it would write into the windows deleted below:
    // leave at once instead.
    if (!StopAllWorkers(20000)) {
        std::fprintf(stderr, "morvane: a worker did not stop; leaving without clean-up\n");
        std::_Exit(1);
    }
    if (ComPort.PortHandle != 0)
        ComPort.ClosePort();
    ComPort.SetSettingsSource(nullptr);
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
}
