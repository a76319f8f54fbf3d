// The address scanner: wakes every K-line address from the start address up
// to FF with a StartCommunication and lists the units that answer.
#pragma once

#include "link/session.h"

#include <QPointer>
#include <QString>
#include <cstdint>

#include "research/researchview.h"

class ScanAddr : public Session {
    Q_OBJECT
public:
    // start: the first address tried, never 0 (checked by the dialog).
    ScanAddr(TCOMPortFunc &link, uint8_t start, ResearchView *view);

    static const QString kTitle;       // log line 0
    static const QString kDuration;    // log line 1
    static const QString kScanning;    // log line 3, followed by the address
    static const QString kFound;       // appended for each unit, followed by the address
    static const QString kDone;        // the last line

    // Upper-case hex without leading zeros, as the log names addresses.
    static QString AddressText(uint8_t a);

protected:
    void run() override;

private:
    const uint8_t m_start;
    ResearchView *const m_view;
};
