// A system's sysfs, /dev, udev database and /proc in a temporary folder,
// laid out as Linux lays them out for the serial ports a K-line user may
// have: USB chips (an FTDI cable with its latency timer and by-id name, a
// CH340, a CDC-ACM device), a built-in UART behind the serial core's port
// and ctrl devices, a serial-core port with no UART, a virtual terminal.
#pragma once

#include "platform/serialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace testing {

class FakeSystem {
public:
    FakeSystem()
    {
        const QString root = m_dir.path();
        paths.sys = root + "/sys";
        paths.dev = root + "/dev";
        paths.run = root + "/run";
        paths.proc = root + "/proc";
        for (const QString &d : {paths.sys, paths.dev, paths.run, paths.proc})
            QDir().mkpath(d);
    }

    platform::SystemPaths paths;

    void file(const QString &path, const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text + "\n");
    }
    // A symbolic link at `at` to `to`, written as given (relative or not).
    void link(const QString &at, const QString &to) const
    {
        QDir().mkpath(QFileInfo(at).path());
        QFile::remove(at);
        QFile::link(to, at);
    }
    void node(const QString &name) const { file(paths.dev + "/" + name, {}); }
    void removeNode(const QString &name) const { QFile::remove(paths.dev + "/" + name); }

    struct Usb {
        QString bus;    // "1-2"
        QString driver; // ftdi_sio, ch341-uart, cdc_acm
        QByteArray vendor, product;
        QByteArray manufacturer, productName, serial; // empty: the chip does not say
        int latencyMs = -1;
    };
    // A USB chip on the bus with its interface; tty "" leaves it without a
    // port (its interface taken by `ifaceDriver`, or unbound when empty).
    void usbDevice(const Usb &u, const QString &tty, const QString &ifaceDriver = {}) const
    {
        const QString dev = paths.sys + "/devices/pci0000:00/0000:00:14.0/usb1/" + u.bus;
        file(dev + "/idVendor", u.vendor);
        file(dev + "/idProduct", u.product);
        if (!u.manufacturer.isEmpty())
            file(dev + "/manufacturer", u.manufacturer);
        if (!u.productName.isEmpty())
            file(dev + "/product", u.productName);
        if (!u.serial.isEmpty())
            file(dev + "/serial", u.serial);
        const QString iface = dev + "/" + u.bus + ":1.0";
        QDir().mkpath(iface);
        link(paths.sys + "/bus/usb/devices/" + u.bus + ":1.0", iface);
        const bool acm = tty.startsWith("ttyACM");
        if (!ifaceDriver.isEmpty() || acm)
            driverLink(iface, acm ? u.driver : ifaceDriver);
        if (tty.isEmpty())
            return;
        QString portDir = iface;
        if (!acm) {
            // usb-serial: a port device of its own below the interface.
            portDir = iface + "/" + tty;
            QDir().mkpath(portDir);
            driverLink(portDir, u.driver);
            if (u.latencyMs >= 0)
                file(portDir + "/latency_timer", QByteArray::number(u.latencyMs));
        }
        ttyEntry(tty, portDir, acm ? "166:0" : "188:0");
    }
    // A UART behind the serial core's port and ctrl devices; type 0: none there.
    void builtinPort(const QString &tty, int type, const QString &pnp) const
    {
        const QString uart = paths.sys + "/devices/pnp0/" + pnp;
        const QString ctrl = uart + "/" + pnp + ":0";
        const QString port = ctrl + "/" + pnp + ":0.0";
        QDir().mkpath(port);
        driverLink(uart, "serial");
        driverLink(ctrl, "ctrl");
        driverLink(port, "port");
        ttyEntry(tty, port, "4:64");
        file(paths.sys + "/class/tty/" + tty + "/type", QByteArray::number(type));
    }
    // A terminal with no device behind it (tty0, a console).
    void virtualTty(const QString &tty) const
    {
        const QString dir = paths.sys + "/devices/virtual/tty/" + tty;
        file(dir + "/dev", "4:0");
        link(paths.sys + "/class/tty/" + tty, dir);
    }
    void process(int pid, const QByteArray &comm, const QString &holds = {}) const
    {
        file(paths.proc + "/" + QString::number(pid) + "/comm", comm);
        if (!holds.isEmpty())
            link(paths.proc + "/" + QString::number(pid) + "/fd/3", holds);
    }

private:
    void driverLink(const QString &dir, const QString &driver) const
    {
        const QString d = paths.sys + "/bus/drivers/" + driver;
        QDir().mkpath(d);
        link(dir + "/driver", d);
    }
    void ttyEntry(const QString &tty, const QString &deviceDir, const QByteArray &devNumber) const
    {
        const QString entry = deviceDir + "/tty/" + tty;
        file(entry + "/dev", devNumber);
        link(entry + "/device", QDir(entry).relativeFilePath(deviceDir));
        link(paths.sys + "/class/tty/" + tty, QDir(paths.sys + "/class/tty").relativeFilePath(entry));
    }

    QTemporaryDir m_dir;
};

} // namespace testing
