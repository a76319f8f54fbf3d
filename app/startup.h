// Creating every window of the program once, in the order the program
// relies on, and attaching the link to the settings in force.
#pragma once

void CreateAllWindows();
void DestroyAllWindows();
