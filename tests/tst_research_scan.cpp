// The address scanner run headless against simulated vehicles: which
// addresses it wakes and in what order, what it writes into the log, and how
// it ends.
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "research/kwpform.h"
#include "research/scan.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/bounds.h"
#include "support/fixtures.h"
#include "support/researchdialog.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <mutex>

namespace {

// A silent address costs four wake-up attempts (about 4.6 s); these
// vehicles keep the silent ones few.
const char *kUnitsFDtoFF = "unit FD \"A\"\nend\nunit FE \"B\"\nend\nunit FF \"C\"\nend\n";
const char *kUnits0Eto12 = "unit 0E \"A\"\nend\nunit 0F \"B\"\nend\nunit 10 \"C\"\nend\n"
                           "unit 11 \"D\"\nend\nunit 12 \"E\"\nend\n";
const char *kNoAdapter = "no-adapter\n";

QStringList header(const QString &address)
{
    return {ScanAddr::kTitle, ScanAddr::kDuration, QString(), ScanAddr::kScanning + address, QString()};
}

QStringList found(std::initializer_list<const char *> addresses)
{
    QStringList out;
    for (const char *a : addresses)
        out << ScanAddr::kFound + a;
    return out;
}

QStringList closing() { return {QString(), ScanAddr::kDone}; }

QStringList wakes(const char *target, int n) { return QStringList(n, QString(target) + ":81"); }

} // namespace

class TestResearchScan : public QObject {
    Q_OBJECT
    testing::ResearchDialog m_dialog;

    QStringList sent() const { return m_dialog.sent(); }

private slots:
    void initTestCase() { m_dialog.start(); }
    void cleanupTestCase() { m_dialog.stop(); }
    void init()
    {
        m_dialog.open();
        m_dialog.link.settings.initCycle = 0;
        m_dialog.form->show();
    }
    void cleanup() { QVERIFY(m_dialog.close(15000)); }

    // stopAt: the address (as line 3 names it) during whose wake-up the scan
    // is asked to stop. A unit that answers is still finished (its
    // StopCommunication sent); a silent one is left at the next wake-up
    // attempt, not after all four, so the scan ends within the stop bound.
    // frames: what the vehicle saw; after a stop, the repeated wake-ups of
    // the silent address count as one.
    void scan_data()
    {
        QTest::addColumn<QByteArray>("vehicle"); // empty: the default car
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<bool>("byClosing");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("boxes");

        QTest::newRow("start FF: one address")
            << QByteArray() << "FF" << "" << false << header("FF") + closing() << wakes("ff", 4) << 0;
        QTest::newRow("ends after FF, never 00")
            << QByteArray(kUnitsFDtoFF) << "fd" << "" << false << header("FF") + found({"FD", "FE", "FF"}) + closing()
            << QStringList{"fd:81", "fd:82", "fe:81", "fe:82", "ff:81", "ff:82"} << 0;
        QTest::newRow("unit at 10, stopped at silent 11")
            << QByteArray() << "10" << "11" << false << header("11") + found({"10"}) + closing()
            << QStringList{"10:81", "10:82"} + wakes("11", 4) << 0;
        QTest::newRow("stopped by closing the dialog")
            << QByteArray(kUnits0Eto12) << "0E" << "10" << true << header("10") + found({"E", "F", "10"}) + closing()
            << QStringList{"0e:81", "0e:82", "0f:81", "0f:82", "10:81", "10:82"} << 0;
        QTest::newRow("no adapter: ends at once") << QByteArray(kNoAdapter) << "10" << "" << false << header("10")
                                                  << QStringList{} << 1;
    }
    void scan()
    {
        QFETCH(QByteArray, vehicle);
        QFETCH(QString, start);
        QFETCH(QString, stopAt);
        QFETCH(bool, byClosing);
        QFETCH(QStringList, log);
        QFETCH(QStringList, frames);
        QFETCH(int, boxes);
        if (vehicle.isEmpty()) {
            m_dialog.link.vehicle = sim::Vehicle::create();
        } else {
            sim::ParseError err;
            const auto desc = sim::VehicleDesc::parse(vehicle, &err);
            QVERIFY2(desc, qPrintable(err.toString()));
            m_dialog.link.vehicle = sim::Vehicle::create(*desc);
        }
        m_dialog.form->AddLine("left from before"); // the scan starts a log of its own
        m_dialog.form->Edit1->setText(start);
        m_dialog.form->Button3Click();
        QVERIFY(ScanThread);
        if (!stopAt.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_dialog.form->Lines().value(3), ScanAddr::kScanning + stopAt, 10000);
            if (byClosing)
                m_dialog.form->close();
            else
                m_dialog.form->Button2Click();
        }
        QElapsedTimer stopping;
        stopping.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ScanThread, 15000);
        // Closing is the bounded stop; "Прервать" lets the address under
        // way finish its wake-up attempts.
        if (byClosing)
            QVERIFY2(stopping.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(ComPort.PortHandle, 0);
        QCOMPARE(m_dialog.form->Lines(), log);
        QStringList seen = sent();
        if (byClosing) {
            int repeats = 0;
            while (seen.size() >= 2 && seen.last() == seen[seen.size() - 2]) {
                seen.removeLast();
                ++repeats;
            }
            QVERIFY(repeats < 3);
        }
        QCOMPARE(seen, frames);
        const QStringList shown = m_dialog.boxes.texts();
        QCOMPARE(shown.size(), boxes);
        if (boxes)
            QCOMPARE(shown.first(), TCOMPortFunc::kNoAnswer);
    }
};

QTEST_MAIN(TestResearchScan)
#include "tst_research_scan.moc"
