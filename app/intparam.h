// The initialisation timing search as the settings dialog and the
// first-run dialog start it and show it.
#pragma once

#include "link/initparam.h"

namespace initsearch {

// Who started the search decides which dialog shows the progress and
// whether the result is saved.
enum class Starter { Settings, FirstRun };

} // namespace initsearch

// Starts a search unless a worker already uses the link.
void StartInitSearch(initsearch::Starter starter);
