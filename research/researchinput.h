// The request explorer's fields as the user typed them, checked and turned
// into the run's input. A pure function of the texts, so the dialog's
// checks can be tried on any text without a window.
#pragma once

#include "link/comport.h"

#include <QString>
#include <array>
#include <cstdint>

// What the dialog held when the run was started, taken on the UI thread and
// already checked there; the worker never reads a control.
struct ResearchInput {
    uint8_t address = 0; // the unit, never 0
    bool init = false;   // StartCommunication first, StopCommunication after
    bool loop = false;
    // Bytes sent per request: half the length of the typed text (blanks
    // included), 1..25. Bytes counted but not typed go out as 0.
    int count = 0;
    std::array<uint8_t, TCOMPortFunc::kRequestSize> data{};
    int iterationIndex = 0; // 1-based byte to step, 1..count; 0 = no stepping
};

// Which check a set of fields failed, in the order the dialog checks them.
enum class ResearchFieldError {
    None,
    BadAddress,        // not two hex digits, or 00
    RequestEmpty,      // no digit pair at all
    RequestTooLong,    // more than 25 bytes counted
    BadIterationIndex, // not a number from 1 to the request's byte count
};

struct ResearchFields {
    QString address; // Edit1
    QString request; // Edit2
    QString index;   // Edit3; blank: no stepping
    bool init = false;
    bool loop = false;
};

// Checks the fields; on None *input holds the run's input. *input is
// untouched by a failed address check and partly filled otherwise (its
// count is what kBadIterationIndex names).
ResearchFieldError CheckResearchFields(const ResearchFields &fields, ResearchInput *input);
// The address alone, as the address scanner reads it.
bool ReadResearchAddress(const QString &text, uint8_t *address);
