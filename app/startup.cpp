#include "app/startup.h"

#include "app/about.h"
#include "app/initstart.h"
#include "app/lines.h"
#include "app/mainform.h"
#include "app/optionbox.h"
#include "app/warn.h"
#include "body/epluks.h"
#include "body/errorklux.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "immo/aps61form.h"
#include "immo/aps6form.h"
#include "link/comport.h"
#include "link/workers.h"
#include "research/kwpform.h"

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

    ComPort.SetSettingsSource(OptionBox);
    ComPort.SetLineFactory(OpenLine);
}

void DestroyAllWindows()
{
    StopAllWorkers(5000);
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
