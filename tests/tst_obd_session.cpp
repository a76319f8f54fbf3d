// The generic OBD-II session on the simulated line: it wakes the units at
// the functional address, keeps every answer with its sender, skips and
// says what it cannot read, and clears the codes as the engine units'
// clearing does.
#include "engine/obdsession.h"
#include "link/workers.h"
#include "support/fixtures.h"
#include "support/programlink.h"

#include <QtTest>

using namespace obd;

namespace {

class Recorder : public ObdView {
public:
    // Only what the assertions read is kept; status, start, end and pass-end calls are ignored.
    void showStatus(SessionStatus, const QString &) override {}
    void SessionStarted() override {}
    void SessionEnded() override {}
    void showProtocol(const QString &p) override { protocol = p; }
    void showSupported(uint8_t ecu, const std::vector<uint8_t> &pids) override { supported[ecu] = pids; }
    void showValues(const std::vector<EcuValue> &v) override
    {
        passes.push_back(v);
        // Live reading goes on until stopped, so after the chosen number of passes the recorder
        // ends the running session itself.
        if (stopAfterPasses > 0 && int(passes.size()) >= stopAfterPasses && EcuSession)
            EcuSession->Terminate();
    }
    void showReadiness(uint8_t ecu, const Readiness &r) override
    {
        // Readiness is kept only from the report that is not for this cycle, so mil and codeCount
        // come from the report that carries them.
        if (!r.thisCycle)
            readiness[ecu] = r;
    }
    void showInfo(uint8_t ecu, InfoType type, const InfoResult &i) override
    {
        if (type == InfoType::Vin)
            vin[ecu] = i.vin;
    }
    void showCodes(uint8_t ecu, CodeStatus status, const QStringList &list) override
    {
        for (const QString &c : list)
            codes << QStringLiteral("%1 %2 %3").arg(ecuText(ecu), c, statusWord(status));
    }
    void showFreezeFrame(uint8_t ecu, const QString &code, const std::vector<EcuValue> &values) override
    {
        freeze << QStringLiteral("%1 %2 %3").arg(ecuText(ecu), code).arg(values.size());
    }
    void showCleared(const std::vector<uint8_t> &ecus) override
    {
        // cleared records how many units confirmed, and the "cleared" marker splits the codes read
        // before clearing from those read after.
        cleared = int(ecus.size());
        codes << QStringLiteral("cleared");
    }
    void showNote(const QString &text) override { notes << text; }
    void passEnded() override {}

    QString protocol;
    std::map<uint8_t, std::vector<uint8_t>> supported;
    std::vector<std::vector<EcuValue>> passes;
    int stopAfterPasses = 0;
    std::map<uint8_t, Readiness> readiness;
    std::map<uint8_t, QString> vin;
    QStringList codes, freeze, notes;
    int cleared = -1;
};

QStringList valuesOf(const std::vector<EcuValue> &pass)
{
    QStringList out;
    for (const EcuValue &v : pass)
        out << ecuText(v.ecu) + QLatin1Char(':') + pidText(v.pid);
    return out;
}

} // namespace

class TestObdSession : public QObject {
    Q_OBJECT
    testing::SimulatedLink m_sim;
    testing::WorkingFolder m_folder;

    bool run(Recorder &r, ObdTask task)
    {
        // launch returns false when the session could not start; otherwise the test waits up to 30
        // s for every worker on the port to finish.
        if (!ObdSession::launch(ComPort, &r, task))
            return false;
        return QTest::qWaitFor([] { return !AnyWorkerRunning(ComPort); }, 30000);
    }
    // Frames are counted as the simulated vehicle logged them, address and data in hex, so
    // "33:0100" is the request 01 00 to the functional address 33.
    int sent(const QString &frame) const { return int(testing::sentFrames(*m_sim.vehicle).count(frame)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        m_sim.attach();
    }
    void cleanupTestCase()
    {
        m_sim.detach();
        m_folder.leave();
    }
    void init()
    {
        m_sim.reset(testing::vehicleFile("obd_kwp_fast"));
        // A short P3 interval and initCycle 0 keep each run quick.
        m_sim.settings.intervalP3 = 20;
        m_sim.settings.initCycle = 0;
    }

    void identifiesEachUnit()
    {
        Recorder r;
        QVERIFY(run(r, ObdTask::Ident));
        QCOMPARE(r.protocol, ObdSession::kFastInit);
        QCOMPARE(r.vin[0x10], QString("VF1BB0A0H24567890"));
        QCOMPARE(r.vin[0x18], QString("VF1BB0A0H24567890"));
        QVERIFY(r.readiness[0x10].mil);
        QCOMPARE(r.readiness[0x10].codeCount, 2);
        QCOMPARE(r.readiness[0x18].codeCount, 1);
        // Bitmaps asked range by range, only as far as a unit claims more.
        QCOMPARE(sent("33:0100"), 1);
        QCOMPARE(sent("33:0140"), 1);
        QCOMPARE(sent("33:0160"), 0);
        QCOMPARE(r.supported[0x18], (std::vector<uint8_t>{0x0D, 0x1C}));
        QVERIFY(r.notes.isEmpty());
    }

    // A EURO3 unit of the tables, built for EOBD, answers generic requests
    // beside its own services.
    void theEuro3UnitAnswersGenericRequests()
    {
        m_sim.reset(testing::vehicleFile("session_m797e3"));
        m_sim.settings.intervalP3 = 20;
        Recorder r;
        QVERIFY(run(r, ObdTask::Ident));
        QCOMPARE(r.vin[0x10], QString("XTA21703080123456"));
        QCOMPARE(r.readiness[0x10].codeCount, 1);
    }

    void liveKeepsSendersAndDropsARefusedPid()
    {
        // Two units with few PIDs, so two passes are quick; the first
        // claims a PID it then refuses.
        m_sim.reset("unit 10\n obd gearbox\n obd-refuse 1E\nend\nunit 18\n obd gearbox\nend\n");
        m_sim.settings.intervalP3 = 20;
        Recorder r;
        r.stopAfterPasses = 2;
        QVERIFY(run(r, ObdTask::Live));
        QVERIFY(r.passes.size() >= 2);
        // Values come ordered by PID and then by unit, and each pass asks the same set.
        QCOMPARE(valuesOf(r.passes[0]), (QStringList{"10:0D", "18:0D", "10:1C", "18:1C"}));
        QCOMPARE(valuesOf(r.passes[1]), valuesOf(r.passes[0]));
        // Claimed, refused once, said once, never asked again.
        QCOMPARE(sent("33:011e"), 1);
        QCOMPARE(r.notes.size(), 1);
        QVERIFY2(r.notes[0].contains("1E") && r.notes[0].contains("7F 01 12"), qPrintable(r.notes[0]));
    }

    void codesWithTheirFreezeFrame()
    {
        Recorder r;
        QVERIFY(run(r, ObdTask::Codes));
        // Stored codes of every unit come first, then pending, then permanent; each freeze entry
        // gives the unit, the code it holds and how many values it carried.
        QCOMPARE(r.codes, (QStringList{"10 P0301 stored", "10 P0420 stored", "18 P0730 stored", "10 P0171 pending",
                                       "10 P0301 permanent"}));
        QCOMPARE(r.freeze, (QStringList{"10 P0301 10", "18 P0730 1"}));
    }

    void clearingAsksTwiceAndReadsAgain()
    {
        Recorder r;
        QVERIFY(run(r, ObdTask::ClearCodes));
        // The clear request 04 is sent twice and two units confirm; the codes read after the
        // marker show what is left.
        QCOMPARE(sent("33:04"), 2);
        QCOMPARE(r.cleared, 2);
        const qsizetype at = r.codes.indexOf("cleared");
        QVERIFY(at > 0);
        // A permanent code outlives the clearing.
        QCOMPARE(r.codes.mid(at + 1), QStringList{"10 P0301 permanent"});
    }

    void badAnswersAreSkippedAndSaid_data()
    {
        QTest::addColumn<QByteArray>("vehicle");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("woke");
        QByteArray garbled = testing::vehicleFile("obd_kwp_fast");
        // A bad-checksum fault added after the gearbox line garbles that unit's frames only, so
        // the other unit is still read in full.
        garbled.replace("obd gearbox", "obd gearbox\n  fault bad-checksum");
        QTest::newRow("one unit's frames garbled") << garbled << "Искажённый ответ" << true;
        QTest::newRow("no unit answers the functional address")
            << testing::vehicleFile("default") << ObdSession::kNoAnswer << false;
    }
    void badAnswersAreSkippedAndSaid()
    {
        QFETCH(QByteArray, vehicle);
        QFETCH(QString, note);
        QFETCH(bool, woke);
        m_sim.reset(vehicle);
        m_sim.settings.intervalP3 = 20;
        m_sim.settings.initCycle = 0;
        Recorder r;
        QVERIFY(run(r, ObdTask::Ident));
        QCOMPARE(!r.protocol.isEmpty(), woke);
        QVERIFY2(!r.notes.filter(note).isEmpty(), qPrintable(r.notes.join('\n')));
        if (woke) {
            // The unit that answered whole frames is read in full; nothing of the other.
            QCOMPARE(r.vin[0x10], QString("VF1BB0A0H24567890"));
            QVERIFY(!r.vin.count(0x18));
        }
    }
};

QTEST_GUILESS_MAIN(TestObdSession)
#include "tst_obd_session.moc"
