// Creating every window of the program once, in the order the program
// relies on, and attaching the link to the settings in force.
#pragma once

class TCOMPortFunc;

// link: the program's link, handed to every window that starts a worker;
// it must outlive the windows.
void CreateAllWindows(TCOMPortFunc &link);
void DestroyAllWindows();
