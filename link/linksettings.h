// The settings the link and the workers read while they run. The settings
// dialog publishes the values in force; any thread may take a copy.
#pragma once

#include <QString>

struct LinkSettings {
    QString port;            // text of the port list: a device path or the simulator entry
    QString speed = "10400"; // text of the speed list
    int initCycle = 0;       // 0..10: the pulse sweep goes this far either side
    int requestInterval = 200;
    int intervalP3 = 55;
    int wakeUpMs = 25;
};

class LinkSettingsSource {
public:
    virtual ~LinkSettingsSource() = default;
    virtual LinkSettings linkSettings() const = 0;
};
