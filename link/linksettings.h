// The settings the link and the workers read while they run. The settings
// dialog publishes the values in force; any thread may take a copy.
#pragma once

#include <QString>

// What stands between the port and the K-line.
enum class AdapterKind {
    KLine,  // a plain K-line cable: the program frames, wakes and times everything
    Elm327, // an ELM327-class OBD adapter speaking its AT command set
};

struct LinkSettings {
    AdapterKind adapter = AdapterKind::KLine;
    QString port;            // text of the port list: a device path or the simulator entry
    QString speed = "10400"; // text of the speed list
    int initCycle = 0;       // 0..10: the pulse sweep goes this far either side
    int requestInterval = 200;
    int intervalP3 = 55;
    int wakeUpMs = 25;
    // How late the line hands bytes over, where it cannot tell itself (a
    // pty, a network bridge); -1: not given.
    int latencyMs = -1;
};

class LinkSettingsSource {
public:
    virtual ~LinkSettingsSource() = default;
    virtual LinkSettings linkSettings() const = 0;
};
