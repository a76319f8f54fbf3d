// The system's serial ports as sysfs, /dev, the udev database and /proc
// tell them, read from a fake tree: which ports exist, what stands behind
// each, where a path leads, which chip has no port and who holds one.
#include "platform/serialports.h"
#include "support/fakesystem.h"

#include <QtTest>

namespace {

using Usb = testing::FakeSystem::Usb;

// Each entry gives, in order, the USB bus position, the driver bound to it, vendor id, product id,
// manufacturer, product, serial and latency timer in ms; an empty field or -1 means the tree has
// no such file, and describesAPort checks that a latency of -1 comes back as -1.
const Usb kFtdi{"1-2", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", 16};
const Usb kCh340{"1-3", "ch341-uart", "1a86", "7523", {}, "USB Serial", {}, -1};
const Usb kAcm{"1-4", "cdc_acm", "2341", "0043", {}, {}, {}, -1};

} // namespace

// One fake tree, built once in initTestCase and only read by the tests that follow; tests that
// must change files build a FakeSystem of their own.
class TstSerialPorts : public QObject {
    Q_OBJECT
    testing::FakeSystem m_sys;
    // Full path of the by-id link made in initTestCase; theCableInFull and accessOfANode expect
    // exactly this path back.
    QString m_byId;

private slots:
    void initTestCase()
    {
        m_sys.usbDevice(kFtdi, "ttyUSB0");
        m_sys.node("ttyUSB0");
        m_byId = m_sys.paths.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        // The link target is relative, as udev writes it, so resolving it must go from the link's
        // own folder: two levels up from serial/by-id lands in the fake /dev.
        m_sys.link(m_byId, "../../ttyUSB0");
        m_sys.usbDevice(kAcm, "ttyACM0");
        m_sys.node("ttyACM0");
        // What udev found for the chip that names nobody.
        m_sys.file(m_sys.paths.run + "/udev/data/c166:0",
                   "E:ID_VENDOR_FROM_DATABASE=Arduino SA\nE:ID_MODEL_FROM_DATABASE=Uno (CDC ACM)");
        // brltty took the CH340's interface: a chip without a port.
        m_sys.usbDevice(kCh340, {}, "usbfs");
        // The second argument is what makes a built-in port real: ttyS0 and ttyS10 pass it as 4
        // and are listed, while ttyS1 passes 0 and is left out.
        m_sys.builtinPort("ttyS0", 4, "00:00");
        m_sys.node("ttyS0");
        m_sys.builtinPort("ttyS1", 0, "00:01"); // no UART behind it
        m_sys.node("ttyS1");
        // ttyS10 lets the listing's order show: it comes right after ttyS0, an order by name as
        // text.
        m_sys.builtinPort("ttyS10", 4, "00:0a");
        m_sys.node("ttyS10");
        m_sys.virtualTty("tty0");
        m_sys.node("tty0");
        m_sys.node("ttyUSB9"); // a node sysfs knows nothing of
        m_sys.usbDevice({"1-5", "pl2303", "067b", "2303", {}, {}, {}, -1}, "ttyUSB1"); // no node in /dev
        m_sys.link(m_sys.paths.dev + "/odd", m_sys.paths.sys + "/class/tty/ttyUSB0/dev"); // a link out of /dev
    }

    // Of the ports made in initTestCase, five are left out: ttyS1 with no UART, the virtual tty0,
    // ttyUSB9 unknown to sysfs, ttyUSB1 with no node, and the CH340 that has no tty at all.
    void listsThePortsThatExist()
    {
        QStringList names;
        for (const platform::SerialPortInfo &p : platform::ListSerialPorts(m_sys.paths))
            names << p.name;
        QCOMPARE(names, (QStringList{"ttyACM0", "ttyS0", "ttyS10", "ttyUSB0"}));
    }

    // Each row gives a path below the fake /dev and what DescribeSerialPort should report; an
    // empty node means no result is expected at all.
    void describesAPort_data()
    {
        QTest::addColumn<QString>("path"); // below the fake /dev
        QTest::addColumn<QString>("node"); // "": nothing known
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("byId");
        QTest::newRow("an FTDI cable") << "ttyUSB0" << "ttyUSB0" << "ftdi_sio" << "FT232R USB UART (FTDI)" << 16 << 1;
        // The by-id link resolves to the same ttyUSB0 entry, so every field matches the row above.
        QTest::newRow("its by-id name") << "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << "ttyUSB0"
                                        << "ftdi_sio" << "FT232R USB UART (FTDI)" << 16 << 1;
        // With no manufacturer or product file, the names come from the udev data file written for
        // major 166, minor 0; description() again puts the product first and the vendor in
        // brackets.
        QTest::newRow("names from the udev database") << "ttyACM0" << "ttyACM0" << "cdc_acm"
                                                      << "Uno (CDC ACM) (Arduino SA)" << -1 << 0;
        // The driver reported is "serial" and not one of the serial core's inner layers; no
        // product is known, so the description is empty.
        QTest::newRow("a built-in UART, past the serial core's layers") << "ttyS0" << "ttyS0" << "serial" << ""
                                                                        << -1 << 0;
        QTest::newRow("a node sysfs knows nothing of") << "ttyUSB9" << "" << "" << "" << -1 << 0;
        QTest::newRow("a link out of /dev") << "odd" << "" << "" << "" << -1 << 0;
        QTest::newRow("nothing there") << "ttyUSB7" << "" << "" << "" << -1 << 0;
        QTest::newRow("a terminal with no device") << "tty0" << "" << "" << "" << -1 << 0;
    }
    void describesAPort()
    {
        QFETCH(QString, path);
        QFETCH(QString, node);
        QFETCH(QString, driver);
        QFETCH(QString, description);
        QFETCH(int, latencyMs);
        QFETCH(int, byId);
        // Callers pass a full path, which may be a link; the result is empty when no serial device
        // stands behind it.
        const auto info = platform::DescribeSerialPort(m_sys.paths.dev + "/" + path, m_sys.paths);
        QCOMPARE(bool(info), !node.isEmpty());
        if (!info)
            return;
        // The path is always reported as the real node, never the name the caller used.
        QCOMPARE(info->path, m_sys.paths.dev + "/" + node);
        QCOMPARE(info->driver, driver);
        QCOMPARE(info->description(), description);
        QCOMPARE(info->latencyTimerMs, latencyMs);
        QCOMPARE(int(info->byId.size()), byId);
        // Only ttyUSB and ttyACM nodes in these rows are USB, so the flag is checked from the
        // node's name.
        QCOMPARE(info->usb, node.startsWith("ttyUSB") || node.startsWith("ttyACM"));
    }

    void theCableInFull()
    {
        const auto info = platform::DescribeSerialPort(m_sys.paths.dev + "/ttyUSB0", m_sys.paths);
        QVERIFY(info);
        QCOMPARE(info->vendorId + ":" + info->productId, QString("0403:6001"));
        QCOMPARE(info->serial, QString("A50285BI"));
        QCOMPARE(info->byId, QStringList{m_byId});
        QVERIFY(info->latencyTimerFile.endsWith("/ttyUSB0/latency_timer"));
        // The latency timer file sits in the fake sysfs, so this also shows the path points into
        // paths.sys and not into the live /sys.
        QVERIFY(QFile::exists(info->latencyTimerFile));
    }

    // A chip the system knows only by its ids says so.
    void aChipThatNamesNobody()
    {
        // A tree of its own, because this test deletes a file the shared tree's other tests rely
        // on.
        testing::FakeSystem sys;
        sys.usbDevice(kCh340, "ttyUSB0");
        sys.node("ttyUSB0");
        const auto info = platform::DescribeSerialPort(sys.paths.dev + "/ttyUSB0", sys.paths);
        QVERIFY(info);
        QCOMPARE(info->description(), QString("USB Serial"));
        // With the product file gone nothing names the chip, so description() falls back to "USB "
        // followed by vendor and product id.
        QFile::remove(sys.paths.sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-3/product");
        QCOMPARE(platform::DescribeSerialPort(sys.paths.dev + "/ttyUSB0", sys.paths)->description(),
                 QString("USB 1a86:7523"));
    }

    // Only the CH340 counts: the pl2303 has a tty name though no /dev node, so it is not portless
    // here.
    void chipsWithoutAPort()
    {
        const auto chips = platform::PortlessSerialChips(m_sys.paths);
        QCOMPARE(int(chips.size()), 1);
        QCOMPARE(chips[0].vendorId + ":" + chips[0].productId, QString("1a86:7523"));
        QCOMPARE(chips[0].driver, QString("usbfs"));
        QCOMPARE(chips[0].product, QString("USB Serial"));
    }

    // Each process is given a pid, a name and optionally one open file; ProcessesHolding names
    // only processes whose open file is the path asked.
    void processes()
    {
        testing::FakeSystem sys;
        sys.node("ttyUSB0");
        sys.process(100, "brltty");
        sys.process(200, "minicom", sys.paths.dev + "/ttyUSB0");
        sys.process(300, "bash", sys.paths.dev + "/tty0");
        QVERIFY(platform::ProcessRunning("brltty", sys.paths));
        QVERIFY(!platform::ProcessRunning("gpsd", sys.paths));
        QCOMPARE(platform::ProcessesHolding(sys.paths.dev + "/ttyUSB0", sys.paths), QStringList{"minicom"});
        // A path no process holds, and which has no node either, gives an empty list rather than
        // an error.
        QCOMPARE(platform::ProcessesHolding(sys.paths.dev + "/ttyUSB3", sys.paths), QStringList());
    }

    // /dev/null is read from the live system, being a character device everyone may open; the fake
    // nodes are plain files, so charDevice is false for them.
    void accessOfANode()
    {
        const platform::NodeAccess null = platform::AccessOf("/dev/null");
        QVERIFY(null.exists && null.charDevice && null.mayOpen);
        QVERIFY(null.target.isEmpty());
        const platform::NodeAccess file = platform::AccessOf(m_sys.paths.dev + "/ttyUSB0");
        QVERIFY(file.exists && !file.charDevice);
        const platform::NodeAccess byId = platform::AccessOf(m_byId);
        // For a link, target holds the resolved node; for /dev/null, which is no link, it stays
        // empty.
        QCOMPARE(byId.target, m_sys.paths.dev + "/ttyUSB0");
        QVERIFY(!platform::AccessOf(m_sys.paths.dev + "/ttyUSB7").exists);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstSerialPorts)
#include "tst_serialports.moc"
