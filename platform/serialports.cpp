/*
 * Finds serial ports and the facts needed to diagnose them by reading sysfs, udev's runtime data,
 * the device folder and the process table, all under the roots in SystemPaths. describeTty does
 * the core work. From a tty's sysfs entry it climbs the device tree with upwards, takes the first
 * driver that is not a serial-core layer and the USB strings of the nearest USB device. It then
 * adds udev's database names, the latency timer and matching by-id links. ListSerialPorts and
 * DescribeSerialPort both go through it. The other functions look for USB serial chips without a
 * port, processes using a node, the node's permissions and the udev rule.
 */
#include "platform/serialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A sysfs attribute or a small text file, trimmed; empty when unreadable.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 4096 bytes are read. An unopenable file and an empty one both give an empty string,
    // which callers take as absent.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

QString canonical(const QString &path)
{
    // canonicalFilePath resolves every link and is empty when the path does not exist.
    return QFileInfo(path).canonicalFilePath();
}

// The serial core of newer kernels puts devices of its own ("port", and
// its "ctrl" above it) between a tty and the driver of its UART.
bool serialCoreLayer(const QString &driver)
{
    return driver == QLatin1String("port") || driver == QLatin1String("ctrl");
}

// dir and its parents up to (not including) the sysfs root.
QStringList upwards(QString dir, const QString &sysRoot)
{
    QStringList out;
    // The result runs deepest first, and sysRoot itself is left out. For example,
    // sysRoot/devices/a/b gives b, then a, then devices.
    while (!dir.isEmpty() && dir != sysRoot && dir.startsWith(sysRoot + QLatin1Char('/'))) {
        out << dir;
        dir = QFileInfo(dir).path();
    }
    return out;
}

QString driverOf(const QString &dir)
{
    // The driver link's last component is the driver's name. A folder with no driver link gives an
    // empty string.
    const QString d = canonical(dir + QStringLiteral("/driver"));
    return d.isEmpty() ? QString() : QFileInfo(d).fileName();
}

// Fills the USB device's facts from the first folder up the tree that has them.
void readUsbDevice(const QStringList &chain, SerialPortInfo *info)
{
    // The chain runs deepest first, so the nearest ancestor with idVendor supplies all five
    // strings. USB interface folders have no idVendor and are passed over.
    for (const QString &dir : chain) {
        const QString vendor = readText(dir + QStringLiteral("/idVendor"));
        if (vendor.isEmpty())
            continue;
        info->usb = true;
        info->vendorId = vendor;
        info->productId = readText(dir + QStringLiteral("/idProduct"));
        info->manufacturer = readText(dir + QStringLiteral("/manufacturer"));
        info->product = readText(dir + QStringLiteral("/product"));
        info->serial = readText(dir + QStringLiteral("/serial"));
        return;
    }
}

// The names udev found in its hardware database, for chips that do not say
// who made them.
void readUdevNames(const QString &ttyDir, const SystemPaths &paths, SerialPortInfo *info)
{
    // The dev attribute holds major:minor, and udev keeps its data for a character device in a
    // file named c followed by those numbers.
    const QString dev = readText(ttyDir + QStringLiteral("/dev"));
    if (dev.isEmpty())
        return;
    const QString data = readText(paths.run + QStringLiteral("/udev/data/c") + dev);
    for (const QString &line : data.split(QLatin1Char('\n'))) {
        // Database names fill only fields the device left empty, so the device's own strings take
        // precedence.
        if (info->manufacturer.isEmpty() && line.startsWith(QLatin1String("E:ID_VENDOR_FROM_DATABASE=")))
            info->manufacturer = line.section(QLatin1Char('='), 1);
        if (info->product.isEmpty() && line.startsWith(QLatin1String("E:ID_MODEL_FROM_DATABASE=")))
            info->product = line.section(QLatin1Char('='), 1);
    }
}

// The tty's facts from its sysfs entry; nothing without one.
std::optional<SerialPortInfo> describeTty(const QString &name, const SystemPaths &paths)
{
    const QString ttyDir = paths.sys + QStringLiteral("/class/tty/") + name;
    const QString device = canonical(ttyDir + QStringLiteral("/device"));
    if (device.isEmpty())
        return std::nullopt; // a virtual terminal, a pty, or no entry at all
    SerialPortInfo info;
    info.name = name;
    info.path = paths.dev + QLatin1Char('/') + name;
    const QStringList chain = upwards(device, canonical(paths.sys));
    for (const QString &dir : chain) {
        const QString driver = driverOf(dir);
        // The port and ctrl layers are skipped, so the driver reported is the one bound below
        // them.
        if (!driver.isEmpty() && !serialCoreLayer(driver)) {
            info.driver = driver;
            break;
        }
    }
    readUsbDevice(chain, &info);
    readUdevNames(ttyDir, paths, &info);
    bool ok = false;
    // When no latency_timer exists, readText gives an empty string, toInt fails, and both latency
    // fields keep their defaults.
    const int latency = readText(device + QStringLiteral("/latency_timer")).toInt(&ok);
    if (ok) {
        info.latencyTimerMs = latency;
        info.latencyTimerFile = device + QStringLiteral("/latency_timer");
    }
    const QString node = canonical(info.path);
    const QDir byId(paths.dev + QStringLiteral("/serial/by-id"));
    for (const QString &link : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString linkPath = byId.filePath(link);
        // A link counts when it resolves to the same node as the port. An unresolvable node
        // matches nothing.
        if (!node.isEmpty() && canonical(linkPath) == node)
            info.byId << linkPath;
    }
    return info;
}

} // namespace

QString SerialPortInfo::description() const
{
    // Both names give "Cable (Maker)", and one name alone is returned as it is. A USB chip without
    // names gives "USB " with its vendor and product ids around a colon. Anything else gives an
    // empty string.
    if (!product.isEmpty() && !manufacturer.isEmpty())
        return product + QStringLiteral(" (") + manufacturer + QLatin1Char(')');
    if (!product.isEmpty() || !manufacturer.isEmpty())
        return product + manufacturer;
    if (usb)
        return QStringLiteral("USB ") + vendorId + QLatin1Char(':') + productId;
    return {};
}

std::vector<SerialPortInfo> ListSerialPorts(const SystemPaths &paths)
{
    std::vector<SerialPortInfo> out;
    const QDir ttys(paths.sys + QStringLiteral("/class/tty"));
    QStringList names = ttys.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // ttyS2 before ttyS10.
    static const QRegularExpression number(QStringLiteral("^(.*?)(\\d*)$"));
    // The regular expression splits a name into a prefix and trailing digits. Prefixes compare as
    // text, then the digits compare as numbers, so ttyS2 comes before ttyS10. A name without
    // digits counts as 0.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QRegularExpressionMatch ma = number.match(a), mb = number.match(b);
        if (ma.captured(1) != mb.captured(1))
            return ma.captured(1) < mb.captured(1);
        return ma.captured(2).toInt() < mb.captured(2).toInt();
    });
    for (const QString &name : names) {
        // A serial-core port with no UART behind it says so by its type.
        if (readText(ttys.filePath(name) + QStringLiteral("/type")) == QLatin1String("0"))
            continue;
        std::optional<SerialPortInfo> info = describeTty(name, paths);
        // A port is kept only if its node also exists under the device folder.
        if (info && QFileInfo::exists(info->path))
            out.push_back(std::move(*info));
    }
    return out;
}

std::optional<SerialPortInfo> DescribeSerialPort(const QString &path, const SystemPaths &paths)
{
    const QString node = canonical(path);
    const QString devRoot = canonical(paths.dev);
    // Only a node lying directly in the device folder is taken. A by-id link resolving to a tty
    // there passes, while a node in a subfolder such as pts does not.
    if (node.isEmpty() || devRoot.isEmpty() || QFileInfo(node).path() != devRoot)
        return std::nullopt;
    std::optional<SerialPortInfo> info = describeTty(QFileInfo(node).fileName(), paths);
    // The tty found under the node's name must lead back to the same node, or nothing is returned.
    if (info && canonical(info->path) != node)
        return std::nullopt;
    return info;
}

std::vector<PortlessChip> PortlessSerialChips(const SystemPaths &paths)
{
    // The chips K-line cables are made of.
    static const QStringList kSerialChips = {
        QStringLiteral("0403:6001"), QStringLiteral("0403:6015"), // FTDI FT232R, FT230X
        QStringLiteral("1a86:7523"), QStringLiteral("1a86:5523"), // WCH CH340, CH341
        QStringLiteral("067b:2303"),                              // Prolific PL2303
        QStringLiteral("10c4:ea60"),                              // Silicon Labs CP210x
    };
    std::vector<PortlessChip> out;
    const QDir usb(paths.sys + QStringLiteral("/bus/usb/devices"));
    for (const QString &entry : usb.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Interface entries carry a colon in their name, and whole-device entries carry none.
        if (!entry.contains(QLatin1Char(':')))
            continue; // a device, not one of its interfaces
        const QString iface = canonical(usb.filePath(entry));
        // The interface's parent folder is its USB device, which holds the ids. The ids are
        // matched as vendor:product text against the list.
        const QString device = QFileInfo(iface).path();
        const QString id = readText(device + QStringLiteral("/idVendor")) + QLatin1Char(':')
                           + readText(device + QStringLiteral("/idProduct"));
        if (iface.isEmpty() || !kSerialChips.contains(id))
            continue;
        // A port of its own: a ttyUSBn below the interface, or a tty class entry.
        const QDir below(iface);
        // Any tty entry under the interface means a driver already made a port for it.
        if (!below.entryList({QStringLiteral("tty*")}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            continue;
        const QString driver = driverOf(iface);
        if (!driver.isEmpty() && driver != QLatin1String("usbfs"))
            continue; // some other driver of its own kind
        // The id is split at its colon into vendor and product, followed by the product string and
        // the driver name, which may be empty.
        out.push_back({id.section(QLatin1Char(':'), 0, 0), id.section(QLatin1Char(':'), 1),
                       readText(device + QStringLiteral("/product")), driver});
    }
    return out;
}

bool ProcessRunning(const QString &comm, const SystemPaths &paths)
{
    const QDir proc(paths.proc);
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        // Only numeric folders are processes. comm is compared whole after readText trims it.
        if (numeric && readText(proc.filePath(pid) + QStringLiteral("/comm")) == comm)
            return true;
    }
    return false;
}

QStringList ProcessesHolding(const QString &node, const SystemPaths &paths)
{
    const QString target = canonical(node);
    QStringList out;
    if (target.isEmpty())
        return out;
    const QDir proc(paths.proc);
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        // The program's own process is skipped, so its own open port is never reported.
        if (!numeric || pid.toLongLong() == ::getpid())
            continue;
        const QDir fds(proc.filePath(pid) + QStringLiteral("/fd"));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // Each fd entry is a link to what the process opened. A process whose fd folder cannot
            // be listed simply contributes nothing.
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) {
                const QString comm = readText(proc.filePath(pid) + QStringLiteral("/comm"));
                if (!out.contains(comm))
                    out << comm;
                // The scan stops at the first matching descriptor of each process, and a command
                // name already listed is not repeated.
                break;
            }
        }
    }
    return out;
}

NodeAccess AccessOf(const QString &node)
{
    NodeAccess a;
    const QFileInfo fi(node);
    if (fi.isSymLink())
        a.target = fi.canonicalFilePath().isEmpty() ? fi.symLinkTarget() : fi.canonicalFilePath();
    struct stat st {};
    const QByteArray path = QFile::encodeName(node);
    // stat follows links. If it fails, exists stays false and every other field keeps its default.
    if (::stat(path.constData(), &st) != 0)
        return a;
    a.exists = true;
    a.charDevice = S_ISCHR(st.st_mode);
    a.mayOpen = ::access(path.constData(), R_OK | W_OK) == 0;
    if (const group *g = ::getgrgid(st.st_gid))
        a.group = QString::fromLocal8Bit(g->gr_name);
    // groupInSession means the process already has the node's group, either as its effective group
    // or as a supplementary one. getgroups with 0 only returns the count.
    a.groupInSession = ::getegid() == st.st_gid;
    std::vector<gid_t> mine(size_t(std::max(::getgroups(0, nullptr), 0)));
    if (!mine.empty() && ::getgroups(int(mine.size()), mine.data()) >= 0)
        a.groupInSession = a.groupInSession || std::find(mine.begin(), mine.end(), st.st_gid) != mine.end();
    if (const passwd *pw = ::getpwuid(::getuid())) {
        int n = 64;
        std::vector<gid_t> listed(static_cast<size_t>(n));
        // getgrouplist fails when 64 entries are too few, and it sets n to the count needed, so
        // the second call gets a list large enough.
        if (::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &n) < 0) {
            listed.resize(size_t(n));
            ::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &n);
        }
        listed.resize(size_t(std::max(n, 0)));
        // groupInDatabase means the group database lists the user in the node's group, even when
        // the current session does not have it.
        a.groupInDatabase = std::find(listed.begin(), listed.end(), st.st_gid) != listed.end();
    }
    return a;
}

bool UdevRuleInstalled(const SystemPaths &paths)
{
    // The rule counts as installed when its file exists in any of the listed rule folders.
    for (const QString &dir : paths.udevRules)
        if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(kUdevRuleName)))
            return true;
    return false;
}

bool UdevRuleCovers(const QString &node)
{
    // Only these name families followed by at least one digit match. ttyUSB0 matches, while ttyS0
    // and a bare ttyUSB do not.
    static const QRegularExpression covered(QStringLiteral("^(ttyUSB|ttyACM|rfcomm)[0-9]+$"));
    return covered.match(QFileInfo(node).fileName()).hasMatch();
}

} // namespace platform
