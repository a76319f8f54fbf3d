// The whole program on a simulated line, for tests of its windows: a
// working folder of the test's own holding option.cfg (so showing the main
// window opens no first-run dialog), every box captured, every window made
// and the link attached to a simulated vehicle. A window test calls start()
// in initTestCase and stop() in cleanupTestCase, and picks its vehicle with
// link.reset().
#pragma once

#include "fixtures.h"

#include "app/optioncfg.h"
#include "app/startup.h"

namespace testing {

class SimulatedProgram {
public:
    WorkingFolder folder;
    SimulatedLink link;
    MessageLog boxes;

    sim::Vehicle &car() { return *link.vehicle; }

    // False when the folder or option.cfg could not be made.
    [[nodiscard]] bool start(const KeptSettings &settings = {})
    {
        if (!folder.enter() || !writeOptionCfg(kCfgFileName, settings, nullptr))
            return false;
        boxes.install();
        link.reset();
        CreateAllWindows(ComPort);
        link.attach();
        return true;
    }
    // The windows go first: a session a window still runs ends on the link.
    void stop()
    {
        DestroyAllWindows();
        link.detach();
        boxes.uninstall();
        folder.leave();
    }
};

} // namespace testing
