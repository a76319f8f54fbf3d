// What the system knows of its serial ports: which exist, what stands
// behind each (the USB chip, its driver, maker, product and serial number,
// its latency timer), the stable /dev/serial/by-id names that lead to them,
// and who else may be holding one. Read from sysfs, the udev database,
// /dev and /proc; every root is a parameter, so a fake tree in a temporary
// folder stands in for the system in tests.
//
// Nothing here opens a port: a missing or unreadable entry only leaves the
// fact unknown.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {

struct SystemPaths {
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    QString run = QStringLiteral("/run"); // the udev database is run/udev/data
    QString proc = QStringLiteral("/proc");
    // The folders udev reads its rules from.
    QStringList udevRules = {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
                             QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/lib/udev/rules.d")};
};

// The rule the package installs (dist/60-morvane.rules): ttyUSB, ttyACM and
// rfcomm ports for the logged-in user.
inline constexpr char kUdevRuleName[] = "60-morvane.rules";
bool UdevRuleInstalled(const SystemPaths &paths = {});
// A port the rule hands to the logged-in user, by its node's name.
bool UdevRuleCovers(const QString &node);

struct SerialPortInfo {
    QString path;   // the device node: /dev/ttyUSB0
    QString name;   // ttyUSB0
    QString driver; // ftdi_sio, ch341-uart, cp210x, pl2303, cdc_acm, serial
    bool usb = false;
    QString vendorId, productId; // "0403", "6001"
    QString manufacturer, product, serial;
    QStringList byId;           // /dev/serial/by-id names that lead to it
    int latencyTimerMs = -1;    // the chip's latency timer; -1 when it has none
    QString latencyTimerFile;   // the sysfs file that sets it

    // "FT232R USB UART (FTDI)", "USB 1a86:7523"; empty when nothing is known.
    QString description() const;
};

// The serial ports that exist: a tty with a device behind it and a node in
// /dev (a serial-core port with no UART, as most ttyS1..ttyS31 are, is
// none), in name order.
std::vector<SerialPortInfo> ListSerialPorts(const SystemPaths &paths = {});

// What the system knows of the port a path names: the node itself, a
// by-id name or another link to it. Nothing when the path leads to no tty
// the system knows (missing, a link somewhere else, no sysfs entry).
std::optional<SerialPortInfo> DescribeSerialPort(const QString &path, const SystemPaths &paths = {});

// A USB serial chip that is plugged in but has no port: its interface was
// taken from the serial driver (brltty does that to CH340 cables) or never
// got one.
struct PortlessChip {
    QString vendorId, productId, product;
    QString driver; // of its interface: "usbfs" when a program claimed it, empty when unbound
};
std::vector<PortlessChip> PortlessSerialChips(const SystemPaths &paths = {});

// Processes by their command name (comm), and the ones holding a file open
// (those we may look at; others' are hidden to an ordinary user).
bool ProcessRunning(const QString &comm, const SystemPaths &paths = {});
QStringList ProcessesHolding(const QString &node, const SystemPaths &paths = {});

// Who may open a device node, and whether we are among them.
struct NodeAccess {
    bool exists = false;
    bool charDevice = false;
    QString target;  // where a link leads (its final target); empty for no link
    QString group;   // the node's group
    bool mayOpen = false;        // read and write for this process
    bool groupInSession = false; // this process has the node's group
    bool groupInDatabase = false; // the user is listed in it (a new login takes it)
};
NodeAccess AccessOf(const QString &node);

} // namespace platform
