// The windows' message box behind platform::showMessage.
#pragma once

namespace platform {

// Makes showMessage raise a real box (modal, on top, on the UI thread) from
// then on. The windowed program calls it once at its start; without it
// messages go to stderr.
void installMessageBoxes();

} // namespace platform
