// The research dialog (the request explorer and the address scanner) on a
// simulated line: the link attached and the boxes captured for the whole
// test (start/stop), and a dialog of its own for each case (open/close).
#pragma once

#include "fixtures.h"

#include "link/workers.h"
#include "research/kwpform.h"

#include <QtTest>

namespace testing {

class ResearchDialog {
public:
    SimulatedLink link;
    MessageLog boxes;
    TKWPForm *form = nullptr;

    QStringList sent() const { return sentFrames(*link.vehicle); }

    void start()
    {
        boxes.install();
        link.attach();
    }
    void stop()
    {
        link.detach();
        boxes.uninstall();
    }
    // A fresh vehicle (the default one, or the one described) and settings,
    // no boxes yet, and a new dialog (not shown).
    void open(const QByteArray &vehicle = {})
    {
        link.reset(vehicle);
        boxes.clear();
        form = new TKWPForm;
        form->Link = &ComPort;
    }
    // Every worker the dialog may have started stopped, the dialog gone and
    // the port closed. False when a worker did not stop within stopMs.
    [[nodiscard]] bool close(int stopMs)
    {
        for (QPointer<platform::Worker> *p : {&ResearchThread, &ScanThread, &EcuSession}) {
            if (!platform::stopWorker(*p, stopMs))
                return false;
        }
        if (!QTest::qWaitFor([] { return !ResearchThread && !ScanThread && !EcuSession; }))
            return false;
        delete form;
        form = nullptr;
        if (ComPort.PortHandle != 0)
            ComPort.ClosePort();
        return true;
    }
};

} // namespace testing
