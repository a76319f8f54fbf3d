// The settings dialog's port list from a fake system: the fixed entries
// keep their places, the kept port follows the simulator, the ports the
// system has (and their by-id names) come after with their chips, and a
// refill after a cable came or went keeps what the user chose.
#include "app/optioncfg.h"
#include "app/portlist.h"
#include "support/fakesystem.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
const testing::FakeSystem::Usb kFtdi{"1-2", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", 16};
const testing::FakeSystem::Usb kAcm{"1-4", "cdc_acm", "2341", "0043", "Arduino", "Uno", {}, -1};
} // namespace

class TstPortList : public QObject {
    Q_OBJECT

    static QStringList items(const QComboBox &list)
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }

private slots:
    void pathOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::newRow("with its chip") << "/dev/ttyUSB0 — FT232R USB UART (FTDI)" << "/dev/ttyUSB0";
        QTest::newRow("a path alone") << " /dev/pts/4 " << "/dev/pts/4";
        QTest::newRow("the simulator") << kSimulatorPort << kSimulatorPort;
    }
    void pathOfAText()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QCOMPARE(PortPathOf(text), path);
    }

    void listsWhatTheSystemHas_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after"); // the entries past the simulator ({dev}: the fake /dev)
        const QStringList found = {"{dev}/ttyACM0 — Uno (Arduino)", "{dev}/ttyUSB0 — FT232R USB UART (FTDI)",
                                   "{dev}/serial/by-id/usb-FTDI_A50285BI — FT232R USB UART (FTDI)"};
        QTest::newRow("no kept port") << "" << found;
        QTest::newRow("a kept port comes first") << "/dev/pts/77" << QStringList{"/dev/pts/77"} + found;
        QTest::newRow("a kept port the system has is listed once")
            << "{dev}/ttyUSB0"
            << QStringList{"{dev}/ttyUSB0 — FT232R USB UART (FTDI)", "{dev}/ttyACM0 — Uno (Arduino)",
                           "{dev}/serial/by-id/usb-FTDI_A50285BI — FT232R USB UART (FTDI)"};
        QTest::newRow("a kept fixed entry adds nothing") << "/dev/ttyS1" << found;
    }
    void listsWhatTheSystemHas()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        testing::FakeSystem sys;
        sys.usbDevice(kFtdi, "ttyUSB0");
        sys.node("ttyUSB0");
        sys.link(sys.paths.dev + "/serial/by-id/usb-FTDI_A50285BI", "../../ttyUSB0");
        sys.usbDevice(kAcm, "ttyACM0");
        sys.node("ttyACM0");
        for (QString &s : after)
            s.replace("{dev}", sys.paths.dev);
        typed.replace("{dev}", sys.paths.dev);

        QComboBox list;
        list.setEditable(true);
        FillPortList(&list, typed, sys.paths);
        const QStringList all = items(list);
        QCOMPARE(all.mid(0, kSimulatorIndex + 1), standardPorts());
        QCOMPARE(all.mid(kSimulatorIndex + 1), after);
    }

    // A cable unplugged and plugged in again while the dialog is open: the
    // chosen port stays chosen (as typed while it is gone), and nothing
    // tells the dialog the user picked anything.
    void aRefillKeepsTheChoice()
    {
        testing::FakeSystem sys;
        sys.usbDevice(kFtdi, "ttyUSB0");
        sys.node("ttyUSB0");
        const QString port = sys.paths.dev + "/ttyUSB0";
        QComboBox list;
        list.setEditable(true);
        FillPortList(&list, {}, sys.paths);
        list.setCurrentIndex(FindPort(&list, port));
        QCOMPARE(list.currentText(), port + " — FT232R USB UART (FTDI)");

        int changes = 0;
        connect(&list, &QComboBox::currentIndexChanged, this, [&] { ++changes; });
        sys.removeNode("ttyUSB0");
        FillPortList(&list, {}, sys.paths);
        QCOMPARE(FindPort(&list, port), -1);
        QCOMPARE(PortPathOf(list.currentText()), port);

        sys.node("ttyUSB0");
        FillPortList(&list, {}, sys.paths);
        QCOMPARE(PortPathOf(list.currentText()), port);
        QCOMPARE(changes, 0);

        // The simulator stays where it is, whatever comes and goes.
        list.setCurrentIndex(kSimulatorIndex);
        sys.removeNode("ttyUSB0");
        FillPortList(&list, {}, sys.paths);
        QCOMPARE(list.currentIndex(), int(kSimulatorIndex));
        QCOMPARE(list.count(), kSimulatorIndex + 1);
    }
};

QTEST_MAIN(TstPortList)
#include "tst_portlist.moc"
