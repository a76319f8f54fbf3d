// The initialisation timing search as the settings dialog and the
// first-run dialog start it. Each dialog shows the search's progress
// through a view of its own, so the search knows neither dialog.
#pragma once

#include "link/initparam.h"
#include "link/linksettings.h"

// Starts a search unless a worker already uses the link or the adapter
// makes its own wake-up (an ELM327: there is no pulse to search for).
void StartInitSearch(TCOMPortFunc &link, PulseSearchView *view, AdapterKind adapter);
