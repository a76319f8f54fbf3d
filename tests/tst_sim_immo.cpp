// The simulated immobilizers: the vehicle-file statement, the answers of
// each kind at given moments of their scene, codes that clear and come
// back, outputs that switch and the input they light, and the door
// module's key reads inside the APS6.1's session only.
#include "sim/immomodel.h"
#include "sim/vehicle.h"

#include <QtTest>

namespace {

// Nanoseconds per second: handleFrame takes its time in nanoseconds.
constexpr int64_t kS = 1'000'000'000;

// Stops the whole run on a bad vehicle text, as every test below depends on it parsing.
std::shared_ptr<sim::Vehicle> vehicle(const char *text)
{
    sim::ParseError e;
    auto d = sim::VehicleDesc::parse(QByteArray(text), &e);
    if (!d)
        qFatal("%s", qPrintable(e.toString()));
    return sim::Vehicle::create(*d);
}

// Three units, one of each immobilizer kind, so each test can address the kind it needs by its
// target byte.
const char *kCar = R"(
unit C0 "APS6"
  immobilizer APS6
end
unit C1 "APS6.1"
  immobilizer APS61
end
unit A1 "Door module"
  immobilizer APS61-DOOR
end
)";

// The answer data (hex, upper case, blank separated) to `data` sent to
// target at `seconds`; "" for silence.
QString ask(sim::Vehicle &v, uint8_t target, const char *data, double seconds)
{
    // With WakePulse::none the frame reaches the unit without a new wake-up, so it counts only if
    // a session is already open.
    const auto frames = v.handleFrame(sim::testerFrame(target, sim::hex(data)), sim::WakePulse::none(),
                                      int64_t(seconds * double(kS)));
    // Silence gives an empty string; answers() relies on this to tell "no answer" from any answer.
    if (frames.empty())
        return {};
    // Only the last frame sent back is decoded; the first three bytes and the final one are
    // dropped, leaving the answer's data.
    const QByteArray f = frames.back().bytes;
    return sim::toHex(f.mid(3, f.size() - 4));
}

// The same within a session started at that moment.
QString askInSession(sim::Vehicle &v, uint8_t target, const char *data, double seconds)
{
    // Sends 81 with an assumed wake-up pulse to open a session at the same moment; its own answer
    // is thrown away.
    v.handleFrame(sim::testerFrame(target, sim::hex("81")), sim::WakePulse::assumed(),
                  int64_t(seconds * double(kS)));
    return ask(v, target, data, seconds);
}

} // namespace

// Each test builds its vehicle afresh, so codes cleared or outputs set in one test never carry
// into another.
class TestSimImmo : public QObject {
    Q_OBJECT
private slots:
    // Error texts name the line of the given text, counted from 1, where parsing stopped.
    void statement_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // empty: parses
        QTest::newRow("APS6") << QByteArray("unit C0\n immobilizer APS6\nend\n") << "";
        QTest::newRow("door part") << QByteArray("unit A1\n immobilizer APS61-DOOR\nend\n") << "";
        QTest::newRow("unknown kind") << QByteArray("unit C0\n immobilizer APS7\nend\n")
                                      << "line 2: unknown immobilizer 'APS7'";
        QTest::newRow("twice") << QByteArray("unit C0\n immobilizer APS6\n immobilizer APS61\nend\n")
                               << "line 3: immobilizer is given twice";
        // The kind must be a bare word; a quoted one is refused with the usage line.
        QTest::newRow("quoted") << QByteArray("unit C0\n immobilizer \"APS6\"\nend\n")
                                << "line 2: usage: immobilizer APS6|APS61|APS61-DOOR";
        QTest::newRow("outside a unit") << QByteArray("immobilizer APS6\n")
                                        << "line 1: 'immobilizer' outside a unit block";
    }
    void statement()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        sim::ParseError e;
        const auto d = sim::VehicleDesc::parse(text, &e);
        QCOMPARE(e.toString(), error);
        QCOMPARE(bool(d), error.isEmpty());
        // Whatever name the parser kept must map back to a known kind.
        if (d)
            QVERIFY(sim::immoKindFromName(d->units.front().immobilizer));
    }

    // Each facts string holds one digit per fact, in the order of the column comment; at 7.0,
    // "11001100" means ignition, key, side lights and low beam on, the doors shut.
    void scene_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("facts"); // ignition key driver right lights beam fog reverse
        QTest::newRow("getting in") << 1.0 << "11100000";
        QTest::newRow("lights on") << 7.0 << "11001100";
        QTest::newRow("passenger door") << 11.0 << "11011100";
        QTest::newRow("reversing") << 15.0 << "11001101";
        QTest::newRow("rear fog lamps") << 18.0 << "11001110";
        QTest::newRow("getting out") << 21.0 << "00100000";
        QTest::newRow("no key") << 25.0 << "10000000";
        // At 31 s the facts equal those at 1 s, so the scene repeats.
        QTest::newRow("next round") << 31.0 << "11100000";
    }
    // The bits are read in the same order as the facts column, so one list fixes both.
    void scene()
    {
        QFETCH(double, t);
        QFETCH(QString, facts);
        const sim::ImmoScene s = sim::ImmoScene::at(t);
        QString got;
        for (bool b : {s.ignition, s.keyInLock, s.driverDoor, s.rightDoor, s.sideLights, s.lowBeam, s.rearFog,
                       s.reverse})
            got += b ? '1' : '0';
        QCOMPARE(got, facts);
    }

    // One request at a moment of the scene, in a fresh car.
    void answers_data()
    {
        // A refused request comes back as 7F, the request's first byte and a code, for example "7F
        // 30 12" for a short or misdirected control request.
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("request");
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("answer");
        QTest::newRow("code id") << 0xC0 << "21 53" << 1.0 << "61 53 5A 3C";
        QTest::newRow("working key in the lock") << 0xC0 << "21 54" << 1.0 << "61 54 04 00 01 8A 41 C2 03";
        QTest::newRow("no key in the lock") << 0xC0 << "21 54" << 22.0 << "61 54 02 00 01 00 00 00 00";
        QTest::newRow("APS6 learnt keys") << 0xC0 << "21 55" << 1.0 << "61 55 03";
        QTest::newRow("APS6 black key 3 not learnt") << 0xC0 << "21 73" << 1.0 << "61 73 00 00 00 00";
        QTest::newRow("APS6 state, disarmed") << 0xC0 << "21 23" << 1.0 << "61 23 45";
        QTest::newRow("APS6 state, parked") << 0xC0 << "21 23" << 22.0 << "61 23 41";
        QTest::newRow("stored codes") << 0xC0 << "18 00" << 1.0 << "58 02 00 40 00 21 00 00";
        QTest::newRow("no key at ignition on") << 0xC0 << "18 00" << 25.0 << "58 03 00 40 C0 20 00 00";
        QTest::newRow("ignition input") << 0xC0 << "30 66 01" << 1.0 << "70 66 01 01";
        QTest::newRow("driver door, closed") << 0xC0 << "30 65 01" << 5.0 << "70 65 01 00";
        // Writing to an input is refused the same way as a request too short to carry an output
        // number.
        QTest::newRow("input written to") << 0xC0 << "30 65 06 01" << 1.0 << "7F 30 12";
        QTest::newRow("buzzer on") << 0xC0 << "30 57 06 03" << 1.0 << "70 57 06 03";
        QTest::newRow("buzzer handed back") << 0xC0 << "30 57 00" << 1.0 << "70 57 00 00";
        QTest::newRow("unknown output") << 0xC0 << "30 99 06 01" << 1.0 << "7F 30 31";
        QTest::newRow("short control request") << 0xC0 << "30 52" << 1.0 << "7F 30 12";
        QTest::newRow("not the immobilizer's") << 0xC0 << "21 26" << 1.0 << "7F 21 11";
        QTest::newRow("APS6.1 error status") << 0xC1 << "21 23" << 1.0 << "61 23 00 05 02 00 02 00";
        QTest::newRow("APS6.1 black key 3") << 0xC1 << "21 73" << 1.0 << "61 73 8A 41 C3 5E";
        QTest::newRow("APS6.1 learnt keys") << 0xC1 << "21 55" << 1.0 << "61 55 04";
        QTest::newRow("APS6.1 buzzer test") << 0xC1 << "31 57" << 1.0 << "71 57";
        QTest::newRow("APS6.1 unknown test") << 0xC1 << "31 99" << 1.0 << "7F 31 31";
        QTest::newRow("APS6.1 reset") << 0xC1 << "11 01" << 1.0 << "51 01";
        QTest::newRow("APS6.1 has no code read") << 0xC1 << "18 00" << 1.0 << "7F 18 11";
        QTest::newRow("door key 2") << 0xA1 << "21 72" << 1.0 << "61 72 8A 41 C2 F7";
        QTest::newRow("door has no code id") << 0xA1 << "21 53" << 1.0 << "7F 21 11";
    }
    // A new car per row: 1A 80 at time 0 starts the scene's clock, so t is the scene's time when
    // the row's request is sent in a fresh session.
    void answers()
    {
        QFETCH(int, target);
        QFETCH(QString, request);
        QFETCH(double, t);
        QFETCH(QString, answer);
        auto v = vehicle(kCar);
        // The scene's clock starts at the first request.
        QVERIFY(!askInSession(*v, uint8_t(target), "1A 80", 0).isEmpty());
        QCOMPARE(askInSession(*v, uint8_t(target), request.toLatin1().constData(), t), answer);
    }

    // Clearing empties the stored codes; the next ignition without a key
    // stores 6002 again.
    void codesClearAndComeBack()
    {
        auto v = vehicle(kCar);
        // Clearing, at 1 s, in a session.
        QCOMPARE(askInSession(*v, 0xC0, "14 00", 1), QStringLiteral("54 00"));
        // Same session, so plain ask is enough; the stored codes now read as empty.
        QCOMPARE(ask(*v, 0xC0, "18 00", 2), QStringLiteral("58 00 00 00 00 00 00 00"));
        // The model counts each clear.
        QCOMPARE(v->immobilizer(0xC0)->clears, 1);
        // At 25 s the scene has the ignition on without a key, which stores a code again; the
        // answer differs from the fresh car's "58 03 00 40 C0 20 00 00" at the same moment.
        QCOMPARE(askInSession(*v, 0xC0, "18 00", 25), QStringLiteral("58 02 00 40 C0 00 00 00"));
        // Three seconds later, in another session, the answer changes again.
        QCOMPARE(askInSession(*v, 0xC0, "18 00", 28), QStringLiteral("58 01 00 40 00 00 00 00"));

        // The APS6.1 clears the same way, and its error status at 2 s shows only zeros.
        QCOMPARE(askInSession(*v, 0xC1, "14 00", 1), QStringLiteral("54 00"));
        QCOMPARE(ask(*v, 0xC1, "21 23", 2), QStringLiteral("61 23 00 00 00 00 00 00"));
        // At 25 s its error status returns, differing from the fresh car's row in one byte.
        QCOMPARE(askInSession(*v, 0xC1, "21 23", 25), QStringLiteral("61 23 00 05 02 00 04 00"));
    }

    // The rear fog output lights the rear fog input; off, or handed back,
    // it goes dark again. A held input wins over the scene.
    void outputsAndInputs()
    {
        auto v = vehicle(kCar);
        // Input 0x50 reads 0 before any output is set.
        QCOMPARE(askInSession(*v, 0xC0, "30 50 01", 1), QStringLiteral("70 50 01 00"));
        // Subfunction 06 with value 01 switches output 0x70 on; the answer is not checked here.
        ask(*v, 0xC0, "30 70 06 01", 1.1);
        // The switched output is kept in the unit's outputs map, keyed by output number.
        QCOMPARE(v->immobilizer(0xC0)->outputs, (std::map<uint8_t, uint8_t>{{0x70, 1}}));
        QCOMPARE(ask(*v, 0xC0, "30 50 01", 1.2), QStringLiteral("70 50 01 01"));
        // Reading the output back returns the value last written.
        QCOMPARE(ask(*v, 0xC0, "30 70 01", 1.3), QStringLiteral("70 70 01 01"));
        // Writing 0 removes the entry rather than storing a zero, so the map is empty afterwards.
        ask(*v, 0xC0, "30 70 06 00", 1.4);
        QVERIFY(v->immobilizer(0xC0)->outputs.empty());
        QCOMPARE(ask(*v, 0xC0, "30 50 01", 1.5), QStringLiteral("70 50 01 00"));

        // changeImmobilizer applies the callback to the unit's state and returns true only when
        // that unit has an immobilizer.
        QVERIFY(v->changeImmobilizer(0xC0, [](sim::ImmoState &s) { s.heldInputs[sim::kInputReverse] = true; }));
        // The scene has no reversing at 1.6 s, yet the held reverse input reads 1.
        QCOMPARE(ask(*v, 0xC0, "30 54 01", 1.6), QStringLiteral("70 54 01 01"));
        // Unit 10 is not in kCar, so there is no immobilizer to change and none to read.
        QVERIFY(!v->changeImmobilizer(0x10, [](sim::ImmoState &) {}));
        QVERIFY(!v->immobilizer(0x10));
    }

    // The door module answers its key reads within the APS6.1's session,
    // not within none, and nothing else of it without its own session.
    void doorModuleSession()
    {
        auto v = vehicle(kCar);
        // With no session at all the door module is silent.
        QCOMPARE(ask(*v, 0xA1, "21 71", 1), QString());
        // Opening a session with the APS6.1 at C1 is what makes the door module's key reads
        // answer.
        askInSession(*v, 0xC1, "21 23", 1);
        QCOMPARE(ask(*v, 0xA1, "21 71", 1.1), QStringLiteral("61 71 8A 41 C2 03"));
        // Within that borrowed session, only key reads get an answer; anything else stays silent.
        QCOMPARE(ask(*v, 0xA1, "21 53", 1.2), QString());
        // The APS6 at C0 does not lend its session.
        auto aps6Only = vehicle("unit C0\n immobilizer APS6\nend\nunit A1\n immobilizer APS61-DOOR\nend\n");
        // An APS6 session at C0 is opened, yet the door module still does not answer.
        askInSession(*aps6Only, 0xC0, "21 23", 1);
        QCOMPARE(ask(*aps6Only, 0xA1, "21 71", 1.1), QString());
        // A silent door module stays silent.
        sim::UnitFaults absent;
        absent.absent = true;
        // setFaults returns true because A1 exists in the car.
        QVERIFY(v->setFaults(0xA1, absent));
        // Being absent overrides the APS6.1 session opened earlier in this test.
        QCOMPARE(ask(*v, 0xA1, "21 71", 1.3), QString());
    }
};

// The simulated vehicle needs no GUI, so the test runs without one.
QTEST_GUILESS_MAIN(TestSimImmo)
#include "tst_sim_immo.moc"
